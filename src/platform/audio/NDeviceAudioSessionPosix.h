// The device audio session on this system: before playback it looks for a sound output the audio
// output can reach, so a session does not start playback on a machine without one.
//
// A sound output is any of: a sound server named by $PULSE_SERVER; the socket of a PulseAudio or
// PipeWire server in the user's runtime folder ($XDG_RUNTIME_DIR/pulse/native,
// $XDG_RUNTIME_DIR/pipewire-0); an ALSA device that plays (a "playback" line in /proc/asound/pcm).
// `configure(2, 0)` answers 0 when one is there and NResultNotFound when there is none; other modes
// ask nothing of this system and answer 0. Nothing is kept between calls: each call looks again.
// No lock: every call works on its own object.
#pragma once

#include <string>

#include "platform/audio/NDeviceAudioSession.h"

class NDeviceAudioSessionPosix final : public NDeviceAudioSession {
    N_OBJECT(NDeviceAudioSessionPosix)
public:
    // Where the session looks; by default the environment of the moment and /proc/asound.
    struct Places {
        std::string pulseServer;    // the sound server named by the user, or empty
        std::string runtimeFolder;  // the user's runtime folder, or empty
        std::string asoundFolder;   // the ALSA information folder
    };
    static Places placesFromEnvironment();

    NDeviceAudioSessionPosix() = default;
    void* cast(const char* token) override;

    NResult configure(int32_t mode, int32_t options) override;

    // Tests point the session at folders of their own.
    void setPlaces(const Places& places);
    // Which output was found ("pulse server", "pulse socket", "pipewire socket", "alsa"), or empty.
    static std::string findOutput(const Places& places);

protected:
    ~NDeviceAudioSessionPosix() override = default;

private:
    bool hasPlaces_ = false;
    Places places_;
};
