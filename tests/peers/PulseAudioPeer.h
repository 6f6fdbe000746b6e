// A PulseAudio daemon of the test's own: a child process with its own runtime folder under a temporary
// folder, no configuration but ours (the native protocol on a socket in that folder and one null sink,
// the default, whose monitor is the default source), waited for with `pactl info`, killed at the end.
// Runs as root as well (its own HOME and runtime folder, --system=no). Clients reach it through
// `server()` ("unix:<folder>/native"), or `environment()` for the command-line tools.
#pragma once

#include <string>
#include <vector>

#include "peers/PeerProcess.h"

namespace peers {

class PulseAudioPeer {
public:
    PulseAudioPeer() = default;
    ~PulseAudioPeer() { stop(); }
    PulseAudioPeer(const PulseAudioPeer&) = delete;
    PulseAudioPeer& operator=(const PulseAudioPeer&) = delete;

    // Starts the daemon with a null sink of that name and rate (2 channels, 16 bits) and waits until
    // it answers: false when it does not within `seconds` (its log tells why).
    bool start(const std::string& sinkName = "ci", int rate = 48000, double seconds = 20.0);
    void stop();

    std::string server() const { return "unix:" + folder_.file("native"); }
    std::vector<std::string> environment() const;
    // Runs a PulseAudio command-line tool (pactl, ...) against the daemon.
    CommandResult tool(const std::vector<std::string>& arguments, double seconds = 20.0) const;
    // Starts parec recording the sink's monitor as raw 16-bit stereo at the rate into `file`, and
    // waits until it is recording; it is handed the sound every 200 ms (by default every 2 s).
    bool startRecording(PeerProcess& recorder, const std::string& file, double seconds = 20.0) const;
    std::string folder() const { return folder_.path(); }
    std::string log() const { return daemon_.log(); }

private:
    TempDir folder_;
    PeerProcess daemon_;
    std::string sinkName_;
    int rate_ = 48000;
};

}  // namespace peers
