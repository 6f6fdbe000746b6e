#include "platform/audio/NDeviceAudioSessionPosix.h"

#include <sys/stat.h>

#include <cstdlib>
#include <fstream>

#include "foundation/core/NLog.h"

namespace {

constexpr char kNDeviceAudioSessionPosixTag[] = "AudioSession";

bool isSocket(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISSOCK(info.st_mode);
}

std::string variable(const char* name) {
    const char* value = std::getenv(name);
    return value ? value : "";
}

// True when a line of the ALSA device list names a device that plays ("00-00: name : name :
// playback 1 : capture 1").
bool alsaPlays(const std::string& asoundFolder) {
    std::ifstream list(asoundFolder + "/pcm");
    std::string line;
    while (std::getline(list, line))
        if (line.find(": playback ") != std::string::npos) return true;
    return false;
}

}  // namespace

void* NDeviceAudioSessionPosix::cast(const char* token) {
    N_CAST_AS(NDeviceAudioSessionPosix)
    N_CAST_AS(NDeviceAudioSession)
    return NObject::cast(token);
}

NDeviceAudioSessionPosix::Places NDeviceAudioSessionPosix::placesFromEnvironment() {
    Places places;
    places.pulseServer = variable("PULSE_SERVER");
    places.runtimeFolder = variable("XDG_RUNTIME_DIR");
    places.asoundFolder = "/proc/asound";
    return places;
}

void NDeviceAudioSessionPosix::setPlaces(const Places& places) {
    places_ = places;
    hasPlaces_ = true;
}

std::string NDeviceAudioSessionPosix::findOutput(const Places& places) {
    if (!places.pulseServer.empty()) return "pulse server";
    if (!places.runtimeFolder.empty() && places.runtimeFolder[0] == '/') {
        if (isSocket(places.runtimeFolder + "/pulse/native")) return "pulse socket";
        if (isSocket(places.runtimeFolder + "/pipewire-0")) return "pipewire socket";
    }
    if (!places.asoundFolder.empty() && alsaPlays(places.asoundFolder)) return "alsa";
    return "";
}

NResult NDeviceAudioSessionPosix::configure(int32_t mode, int32_t options) {
    (void)options;  // no option changes what playback needs here
    if (mode != kModePlayback) return NResultOK;
    std::string output = findOutput(hasPlaces_ ? places_ : placesFromEnvironment());
    if (output.empty()) {
        nlog(kNDeviceAudioSessionPosixTag, this, kNLogLevelInfo, "no sound output found.");
        return NResultNotFound;
    }
    nlog(kNDeviceAudioSessionPosixTag, this, kNLogLevelDebug, "sound output [%s].", output.c_str());
    return NResultOK;
}
