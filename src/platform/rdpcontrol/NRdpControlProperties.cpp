#include "platform/rdpcontrol/NRdpControlProperties.h"

#include <freerdp/client/cmdline.h>
#include <freerdp/settings.h>

#include <algorithm>
#include <mutex>

#include "platform/rdpcontrol/NRdpControlApi.h"
#include "platform/rdpcontrol/NRdpKeyboard.h"
#include "platform/rdpcontrol/NRdpLibraries.h"

namespace {

// The process-wide sound systems (see nrdpSetAudioSubsystems).
struct AudioSubsystems {
    std::mutex lock;
    std::string output;
    std::string input;
};

AudioSubsystems& audioSubsystems() {
    static AudioSubsystems* subsystems = new AudioSubsystems;  // kept for the whole process
    return *subsystems;
}

// An empty text leaves the setting as a new connection has it (unset).
bool setText(rdpSettings* settings, size_t id, const std::u16string& text) {
    if (text.empty()) return true;
    return NRDP(freerdp_settings_set_string)(settings, id, nrdpUTF8(text).c_str());
}

// A channel of the static or dynamic list with its arguments ("name", "key:value", ...).
bool addChannel(rdpSettings* settings, bool dynamic, std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    return dynamic ? NRDP(freerdp_client_add_dynamic_channel)(settings, pointers.size(), pointers.data())
                   : NRDP(freerdp_client_add_static_channel)(settings, pointers.size(), pointers.data());
}

bool addDevice(rdpSettings* settings, std::vector<std::string> arguments) {
    std::vector<char*> pointers;
    for (std::string& argument : arguments) pointers.push_back(argument.data());
    return NRDP(freerdp_client_add_device_channel)(settings, pointers.size(), pointers.data());
}

const char* audioQualityName(uint32_t mode) {
    switch (mode) {
        case kNRdpAudioQualityMedium:
            return "medium";
        case kNRdpAudioQualityHigh:
            return "high";
        default:
            return "dynamic";
    }
}

}  // namespace

// ---- checks ----

NComResult nrdpCheckDesktopSize(int32_t pixels) {
    return pixels >= 200 && pixels <= 8192 ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckColorDepth(int32_t bitsPerPixel) {
    switch (bitsPerPixel) {
        case 8:
        case 15:
        case 16:
        case 24:
        case 32:
            return kNComOK;
        default:
            return kNComInvalidArgument;
    }
}

NComResult nrdpCheckPort(int32_t port) {
    return port >= 1 && port <= 65535 ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckKeyboardHookMode(int32_t mode) {
    return mode >= kNRdpKeyboardHookLocal && mode <= kNRdpKeyboardHookFullScreen ? kNComOK
                                                                                 : kNComInvalidArgument;
}

NComResult nrdpCheckAudioRedirectionMode(uint32_t mode) {
    return mode <= kNRdpAudioNone ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckAudioQualityMode(uint32_t mode) {
    return mode <= kNRdpAudioQualityHigh ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckNetworkConnectionType(uint32_t type) {
    return type >= kNRdpConnectionTypeModem && type <= kNRdpConnectionTypeAutoDetect ? kNComOK
                                                                                     : kNComInvalidArgument;
}

NComResult nrdpCheckGatewayUsageMethod(uint32_t method) {
    return method <= kNRdpGatewayNoneDetect ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckGatewayCredsSource(uint32_t source) {
    return source == kNRdpGatewayCredsUserPassword || source == kNRdpGatewayCredsSmartCard ||
                   source == kNRdpGatewayCredsAny
               ? kNComOK
               : kNComInvalidArgument;
}

NComResult nrdpCheckZeroOrOne(uint32_t value) {
    return value <= 1 ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckDesktopScaleFactor(uint32_t percent) {
    return percent >= 100 && percent <= 500 ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckDeviceScaleFactor(uint32_t percent) {
    return percent == 100 || percent == 140 || percent == 180 ? kNComOK : kNComInvalidArgument;
}

NComResult nrdpCheckCertificateHost(const std::u16string& name) {
    if (name.size() > 255) return kNComInvalidArgument;
    for (char16_t c : name)
        if (c <= u' ' || c == 0x7f) return kNComInvalidArgument;
    return kNComOK;
}

NComResult nrdpCheckZoomLevel(uint32_t percent) {
    switch (percent) {
        case 100:
        case 125:
        case 150:
        case 175:
        case 200:
        case 250:
        case 300:
        case 400:
        case 500:
            return kNComOK;
        default:
            return kNComInvalidArgument;
    }
}

NComResult nrdpCheckSessionDisplaySize(uint32_t width, uint32_t height) {
    // The display channel takes even widths only.
    if (width < 200 || width > 8192 || (width & 1) || height < 200 || height > 8192)
        return kNComInvalidArgument;
    return kNComOK;
}

NComResult nrdpCheckOrientation(uint32_t degrees) {
    return degrees == 0 || degrees == 90 || degrees == 180 || degrees == 270 ? kNComOK : kNComInvalidArgument;
}

bool nrdpParseGatewayHost(const std::string& text, std::string* host, int32_t* port) {
    std::string name = text;
    int32_t number = 443;
    std::string portText;
    if (!name.empty() && name.front() == '[') {
        size_t close = name.find(']');
        if (close == std::string::npos) return false;
        std::string rest = name.substr(close + 1);
        name = name.substr(1, close - 1);
        if (!rest.empty()) {
            if (rest.front() != ':') return false;
            portText = rest.substr(1);
            if (portText.empty()) return false;
        }
    } else {
        size_t colon = name.rfind(':');
        if (colon != std::string::npos) {
            if (name.find(':') != colon) return false;  // a bare IPv6 address needs brackets
            portText = name.substr(colon + 1);
            name = name.substr(0, colon);
            if (portText.empty()) return false;
        }
    }
    if (!portText.empty()) {
        if (portText.size() > 5 || !std::all_of(portText.begin(), portText.end(), ::isdigit)) return false;
        number = std::stoi(portText);
    }
    if (name.empty() || number < 1 || number > 65535) return false;
    *host = name;
    *port = number;
    return true;
}

void nrdpSetAudioSubsystems(const std::string& output, const std::string& input) {
    AudioSubsystems& subsystems = audioSubsystems();
    std::lock_guard<std::mutex> hold(subsystems.lock);
    subsystems.output = output;
    subsystems.input = input;
}

// ---- the settings ----

bool nrdpApplyProperties(const NRdpControlProperties& p, rdpSettings* settings) {
    bool ok = true;
    // Connection and credentials.
    ok &= setText(settings, FreeRDP_ServerHostname, p.server);
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_ServerPort, static_cast<uint32_t>(p.rdpPort));
    ok &= setText(settings, FreeRDP_Username, p.userName);
    ok &= setText(settings, FreeRDP_Domain, p.domain);
    ok &= setText(settings, FreeRDP_Password, p.password);
    // With a password the server logs the user on without asking again.
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_AutoLogonEnabled, !p.password.empty());
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_ConsoleSession, p.connectToServerConsole);

    // Security: TLS, and network-level authentication where allowed. The old RDP security layer
    // authenticates no server, so it is never offered. The server's certificate is checked by the
    // connection itself (trust on first use, NRdpTrustStore), never skipped.
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_NegotiateSecurityLayer, TRUE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_TlsSecurity, TRUE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_NlaSecurity, p.enableCredSspSupport);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_RdpSecurity, FALSE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_IgnoreCertificate, FALSE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_AutoAcceptCertificate, FALSE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_ExternalCertificateManagement, TRUE);

    // The desktop.
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_DesktopWidth,
                                            static_cast<uint32_t>(p.desktopWidth));
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_DesktopHeight,
                                            static_cast<uint32_t>(p.desktopHeight));
    ok &=
        NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_ColorDepth, static_cast<uint32_t>(p.colorDepth));
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_DesktopScaleFactor, p.desktopScaleFactor);
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_DeviceScaleFactor, p.deviceScaleFactor);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_SoftwareGdi, TRUE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_SupportDisplayControl, TRUE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_SupportDynamicChannels, TRUE);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_DesktopResize, TRUE);
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_KeyboardLayout, nrdpKeyboardLayout());
    if (p.useMultimon && p.monitors.size() > 1 && settings->MonitorDefArray) {
        uint32_t count =
            static_cast<uint32_t>(std::min<size_t>(p.monitors.size(), settings->MonitorDefArraySize));
        // The server wants the primary monitor at (0, 0): every monitor moves by the primary's origin.
        int32_t shiftX = 0, shiftY = 0;
        for (const NRdpMonitor& monitor : p.monitors)
            if (monitor.primary) shiftX = monitor.x, shiftY = monitor.y;
        for (uint32_t i = 0; i < count; ++i) {
            const NRdpMonitor& monitor = p.monitors[i];
            rdpMonitor& target = settings->MonitorDefArray[i];
            target = rdpMonitor{};
            target.x = monitor.x - shiftX;
            target.y = monitor.y - shiftY;
            target.width = monitor.width;
            target.height = monitor.height;
            target.is_primary = monitor.primary ? 1 : 0;
            target.orig_screen = i;
        }
        ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_MonitorCount, count);
        ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_UseMultimon, TRUE);
    } else {
        ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_UseMultimon, FALSE);
    }

    // The session's program.
    ok &= setText(settings, FreeRDP_AlternateShell, p.startProgram);
    ok &= setText(settings, FreeRDP_ShellWorkingDirectory, p.workDir);

    // Transport and performance.
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_CompressionEnabled, p.compress != 0);
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_PerformanceFlags,
                                            static_cast<uint32_t>(p.performanceFlags));
    NRDP(freerdp_performance_flags_split)(settings);
    if (p.networkConnectionType != 0)
        ok &= NRDP(freerdp_set_connection_type)(settings, p.networkConnectionType);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_NetworkAutoDetect, p.bandwidthDetection);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_AutoReconnectionEnabled, p.enableAutoReconnect);
    ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_AutoReconnectMaxRetries, 20);
    // Nothing of the session is kept on this computer in public mode, and this control keeps no
    // bitmap cache on disk in any mode.
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_BitmapCachePersistEnabled, FALSE);

    // Sound.
    std::string output, input;
    {
        AudioSubsystems& subsystems = audioSubsystems();
        std::lock_guard<std::mutex> hold(subsystems.lock);
        output = subsystems.output;
        input = subsystems.input;
    }
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_AudioPlayback,
                                          p.audioRedirectionMode == kNRdpAudioPlayLocally);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_RemoteConsoleAudio,
                                          p.audioRedirectionMode == kNRdpAudioPlayRemotely);
    if (p.audioRedirectionMode == kNRdpAudioPlayLocally) {
        std::vector<std::string> arguments = {"rdpsnd",
                                              std::string("quality:") + audioQualityName(p.audioQualityMode)};
        if (!output.empty()) arguments.push_back("sys:" + output);
        ok &= addChannel(settings, false, arguments);
    }
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_AudioCapture, p.audioCaptureRedirection);
    if (p.audioCaptureRedirection) {
        std::vector<std::string> arguments = {"audin"};
        if (!input.empty()) arguments.push_back("sys:" + input);
        ok &= addChannel(settings, true, arguments);
    }

    // Redirection.
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_RedirectClipboard, p.redirectClipboard);
    bool devices = p.disableRdpdr == 0;
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_RedirectPrinters, devices && p.redirectPrinters);
    ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_RedirectDrives, devices && p.redirectDrives);
    if (devices && p.redirectPrinters) ok &= addDevice(settings, {"printer"});
    if (devices && p.redirectDrives) ok &= addDevice(settings, {"drive", "*", "*"});
    if (devices && p.redirectDynamicDrives)
        ok &= addDevice(settings, {"drive", "DynamicDrives", "DynamicDrives"});
    ok &= NRDP(freerdp_settings_set_bool)(
        settings, FreeRDP_DeviceRedirection,
        devices && (p.redirectPrinters || p.redirectDrives || p.redirectDynamicDrives ||
                    p.audioRedirectionMode == kNRdpAudioPlayLocally));

    // The RD gateway.
    bool gateway =
        (p.gatewayUsageMethod == kNRdpGatewayDirect || p.gatewayUsageMethod == kNRdpGatewayDetect) &&
        !p.gatewayHostname.empty();
    if (gateway) {
        std::string host;
        int32_t port = 443;
        if (!nrdpParseGatewayHost(nrdpUTF8(p.gatewayHostname), &host, &port)) return false;
        ok &= NRDP(freerdp_set_gateway_usage_method)(settings, p.gatewayUsageMethod);
        ok &= NRDP(freerdp_settings_set_string)(settings, FreeRDP_GatewayHostname, host.c_str());
        ok &= NRDP(freerdp_settings_set_uint32)(settings, FreeRDP_GatewayPort, static_cast<uint32_t>(port));
        ok &= NRDP(freerdp_settings_set_uint32)(
            settings, FreeRDP_GatewayCredentialsSource,
            p.gatewayCredsSource == kNRdpGatewayCredsAny ? TSC_PROXY_CREDS_MODE_ANY : p.gatewayCredsSource);
        bool same = p.gatewayCredSharing != 0;
        ok &= NRDP(freerdp_settings_set_bool)(settings, FreeRDP_GatewayUseSameCredentials, same);
        if (!same) {
            ok &= setText(settings, FreeRDP_GatewayUsername, p.gatewayUsername);
            ok &= setText(settings, FreeRDP_GatewayPassword, p.gatewayPassword);
            ok &= setText(settings, FreeRDP_GatewayDomain, p.gatewayDomain);
        }
    } else {
        ok &= NRDP(freerdp_set_gateway_usage_method)(settings, TSC_PROXY_MODE_NONE_DIRECT);
    }
    return ok;
}
