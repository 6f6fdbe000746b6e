#include "peers/PulseAudioPeer.h"

#include <sys/stat.h>

namespace peers {

bool PulseAudioPeer::start(const std::string& sinkName, int rate, double seconds) {
    if (!folder_.valid()) return false;
    sinkName_ = sinkName;
    rate_ = rate;
    std::string run = folder_.file("run"), home = folder_.file("home");
    if (mkdir(run.c_str(), 0700) != 0 || mkdir(home.c_str(), 0700) != 0) return false;
    std::string script =
        "load-module module-native-protocol-unix auth-anonymous=1 socket=" + folder_.file("native") +
        "\nload-module module-null-sink sink_name=" + sinkName + " rate=" + std::to_string(rate) +
        " channels=2 norewinds=1\nset-default-sink " + sinkName + "\nset-default-source " + sinkName +
        ".monitor\n";
    if (!writeFile(folder_.file("default.pa"), script)) return false;
    bool started = daemon_.start(
        {"env", "HOME=" + home, "XDG_RUNTIME_DIR=" + run, "PULSE_RUNTIME_PATH=" + run, "pulseaudio", "-n",
         "-F", folder_.file("default.pa"), "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
         "--system=no", "--disallow-exit", "--log-target=stderr", "--log-level=info",
         "--enable-memfd=no"},  // memfd blocks do not reach a second client (parec)
        folder_.file("pulseaudio.log"));
    if (!started) return false;
    return pollUntil(
        pollDeadlineAfter(seconds),
        [this] {
            return tool({"pactl", "info"}, 5.0).ok();
        },
        [this] { return daemon_.running(); });
}

void PulseAudioPeer::stop() {
    if (daemon_.running()) (void)daemon_.stop();
}

std::vector<std::string> PulseAudioPeer::environment() const {
    return {"PULSE_SERVER=" + server(), "HOME=" + folder_.file("home"),
            "XDG_RUNTIME_DIR=" + folder_.file("run"), "PULSE_RUNTIME_PATH=" + folder_.file("run")};
}

CommandResult PulseAudioPeer::tool(const std::vector<std::string>& arguments, double seconds) const {
    return runCommand(arguments, std::string(), seconds, environment());
}

bool PulseAudioPeer::startRecording(PeerProcess& recorder, const std::string& file, double seconds) const {
    std::vector<std::string> arguments = {"env"};
    for (const std::string& variable : environment()) arguments.push_back(variable);
    std::string command = "exec parec --latency-msec=200 --device=" + sinkName_ +
                          ".monitor --format=s16le --rate=" + std::to_string(rate_) +
                          " --channels=2 --raw > '" + file + "'";
    arguments.insert(arguments.end(), {"sh", "-c", command});
    if (!recorder.start(arguments, file + ".log")) return false;
    return pollUntil(
        pollDeadlineAfter(seconds),
        [&] {
            CommandResult outputs = tool({"pactl", "list", "short", "source-outputs"}, 5.0);
            return outputs.ok() && !outputs.output.empty();
        },
        [&] { return recorder.running(); });
}

}  // namespace peers
