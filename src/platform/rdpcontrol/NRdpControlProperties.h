// The values the RDP control's properties hold (NRdpControlApi.h), their checks, and how they become
// the settings of a FreeRDP connection.
//
// A plain value: the control keeps one on the GUI thread and hands a copy to its connection when
// Connect is called; nothing here is shared between threads. docs/rdp-control.md has the table of
// properties, accepted values and FreeRDP settings.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/NCom.h"

struct rdp_settings;

// One monitor of this computer, in virtual-desktop pixels.
struct NRdpMonitor {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    bool primary = false;
};

struct NRdpControlProperties {
    // ---- IMsRdpClient ----
    std::u16string server;
    std::u16string domain;
    std::u16string userName;
    int32_t desktopWidth = 1024;
    int32_t desktopHeight = 768;
    int32_t colorDepth = 32;
    std::u16string fullScreenTitle;
    // ---- IMsTscSecuredSettings ----
    std::u16string startProgram;
    std::u16string workDir;
    // ---- IMsTscAdvancedSettings ----
    int32_t disableRdpdr = 0;
    int32_t compress = 1;
    int32_t containerHandledFullScreen = 0;
    // ---- IMsRdpClientAdvancedSettings ----
    std::u16string password;
    int32_t rdpPort = 3389;
    bool connectToServerConsole = false;
    int32_t disableCtrlAltDel = 1;
    bool redirectPrinters = false;
    bool redirectDrives = false;
    int32_t performanceFlags = 0;
    // ---- IMsRdpClientSecuredSettings ----
    int32_t keyboardHookMode = 2;  // kNRdpKeyboardHookFullScreen
    // ---- IMsRdpClientAdvancedSettings2 ----
    bool enableAutoReconnect = true;
    bool smartSizing = false;
    // ---- IMsRdpClientAdvancedSettings5 ----
    bool redirectClipboard = true;
    bool publicMode = false;
    uint32_t audioRedirectionMode = 0;  // kNRdpAudioPlayLocally
    // ---- IMsRdpClientAdvancedSettings7 ----
    uint32_t audioQualityMode = 0;  // kNRdpAudioQualityDynamic
    bool audioCaptureRedirection = false;
    uint32_t networkConnectionType = 0;  // 0: not set, the library's choice
    // ---- IMsRdpClientAdvancedSettings8 ----
    bool bandwidthDetection = false;
    // ---- IMsRdpClientTransportSettings and 2 ----
    uint32_t gatewayUsageMethod = 0;  // kNRdpGatewayNoneDirect
    std::u16string gatewayHostname;
    uint32_t gatewayCredsSource = 0;
    uint32_t gatewayUserSelectedCredsSource = 0;
    uint32_t gatewayProfileUsageMethod = 0;
    std::u16string gatewayUsername;
    std::u16string gatewayPassword;
    std::u16string gatewayDomain;
    uint32_t gatewayCredSharing = 0;
    uint32_t gatewayPreAuthRequirement = 0;
    // ---- the non-scriptable interfaces ----
    int64_t uiParentWindow = 0;
    std::u16string connectionBarText;
    bool enableCredSspSupport = true;
    bool redirectDynamicDrives = false;
    bool useMultimon = false;
    // ---- IMsRdpExtendedSettings ----
    uint32_t desktopScaleFactor = 100;
    uint32_t deviceScaleFactor = 100;
    bool enableZoom = false;
    uint32_t zoomLevel = 100;
    // The computer whose certificate the connection meets, when Server and RDPPort name a local entry
    // point to it (a tunnel): its certificate is kept and asked about under this name and port
    // ("CertificateHost", "CertificatePort"; empty: Server and RDPPort).
    std::u16string certificateHost;
    uint32_t certificatePort = 0;

    // ---- given by the container, not a property ----
    std::vector<NRdpMonitor> monitors;
};

// ---- the checks of the property setters: kNComOK or kNComInvalidArgument ----
NComResult nrdpCheckDesktopSize(int32_t pixels);
NComResult nrdpCheckColorDepth(int32_t bitsPerPixel);
NComResult nrdpCheckPort(int32_t port);
NComResult nrdpCheckKeyboardHookMode(int32_t mode);
NComResult nrdpCheckAudioRedirectionMode(uint32_t mode);
NComResult nrdpCheckAudioQualityMode(uint32_t mode);
NComResult nrdpCheckNetworkConnectionType(uint32_t type);
NComResult nrdpCheckGatewayUsageMethod(uint32_t method);
NComResult nrdpCheckGatewayCredsSource(uint32_t source);
NComResult nrdpCheckZeroOrOne(uint32_t value);
NComResult nrdpCheckDesktopScaleFactor(uint32_t percent);
NComResult nrdpCheckDeviceScaleFactor(uint32_t percent);
NComResult nrdpCheckZoomLevel(uint32_t percent);
// A name to keep a certificate under: empty, or at most 255 characters without blanks or control
// characters (the trusted certificates file separates its fields by blanks, one entry a line).
NComResult nrdpCheckCertificateHost(const std::u16string& name);
// A size for the running session (UpdateSessionDisplaySettings).
NComResult nrdpCheckSessionDisplaySize(uint32_t width, uint32_t height);
NComResult nrdpCheckOrientation(uint32_t degrees);

// The gateway's host and port from "host" or "host:port" (443 without one, and "[v6]:port" for IPv6
// addresses); false for an empty host or a port outside 1 to 65535.
bool nrdpParseGatewayHost(const std::string& text, std::string* host, int32_t* port);

// The process-wide choices the properties leave to this computer (set once at start-up or by tests):
// the sound output and input systems of the sound channels ("pulse", "alsa", "fake"; empty: the
// library's default).
void nrdpSetAudioSubsystems(const std::string& output, const std::string& input);

// Writes the properties into a connection's FreeRDP settings: false when a value could not be set
// (out of memory). The password goes nowhere else.
bool nrdpApplyProperties(const NRdpControlProperties& properties, rdp_settings* settings);
