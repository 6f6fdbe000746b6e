#include "peers/TrayHostPeer.h"

#include <vector>

namespace peers {

bool TrayHostPeer::start(const std::string& display, const std::string& folder, double seconds) {
    problem_.clear();
    const auto deadline = pollDeadlineAfter(seconds);
    const std::vector<std::string> command = {
        "env",   "DISPLAY=" + display, "trayer", "--edge",  "top", "--align",
        "right", "--widthtype",        "pixel",  "--width", "160", "--height",
        "32"};
    if (!process_.start(command, folder + "/trayer.log")) {
        problem_ = "\ntrayer could not be started (package trayer)";
        return false;
    }
    const bool mapped = pollUntil(
        deadline,
        [&] {
            CommandResult found = runCommand({"xdotool", "search", "--onlyvisible", "--name", "^panel$"},
                                             std::string(), 30.0, {"DISPLAY=" + display});
            return found.ok() && !found.output.empty();
        },
        [&] { return process_.running(); });
    if (!mapped) {
        problem_ = "\ntrayer's panel did not appear";
        process_.stop();
    }
    return mapped;
}

}  // namespace peers
