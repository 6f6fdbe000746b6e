// The platform's RDP client control as the RDP viewer calls it: the control's interfaces with their
// properties and methods, the values they take, the disconnect reasons it reports and the argument
// records of its generic event. Our own declarations over the COM-style base (platform/com/NCom.h),
// written from what the viewer does with the control; the control behind them (NRdpControl.h) does the
// protocol work through FreeRDP.
//
// Rules of the platform kept here: every call answers a result code (negative for a failure, 1 for
// "false" answers); strings go in as zero-terminated UTF-16 and come out as task memory the caller
// frees with ncomTaskMemFree; booleans are NVariantBool (-1 true, 0 false) unless a property takes 1
// or 0. Every interface is reached from the one control object through queryInterface, or from the
// settings getters of IMsRdpClient and its later versions; getters hand out a reference the caller
// releases. The control and everything it hands out belong to the GUI thread.
#pragma once

#include <cstdint>
#include <string>

#include "platform/com/NCom.h"

// ---- the control's class id: {7cacbd7b-0d99-468f-ac33-22e495c0afe5} ----
extern const NComGUID kNRdpControlClassId;
constexpr char kNRdpControlClassIdText[] = "{7cacbd7b-0d99-468f-ac33-22e495c0afe5}";

// ---- booleans of the automation kind ----
using NVariantBool = int16_t;
constexpr NVariantBool kNVariantTrue = -1;
constexpr NVariantBool kNVariantFalse = 0;
inline NVariantBool nvariantBool(bool value) {
    return value ? kNVariantTrue : kNVariantFalse;
}

// ---- results the control answers besides the base's ----
// A value of the wrong type for a named property.
constexpr NComResult kNRdpTypeMismatch = static_cast<int32_t>(0x80020005u);

// ---- values of the properties ----
enum : int32_t {
    kNRdpKeyboardHookLocal = 0,       // key combinations act on this computer
    kNRdpKeyboardHookRemote = 1,      // they go to the remote computer while the control has the focus
    kNRdpKeyboardHookFullScreen = 2,  // only in full screen
};
enum : uint32_t {
    kNRdpAudioPlayLocally = 0,   // the remote computer's sound plays here
    kNRdpAudioPlayRemotely = 1,  // it stays on the remote computer
    kNRdpAudioNone = 2,
};
enum : uint32_t {
    kNRdpAudioQualityDynamic = 0,
    kNRdpAudioQualityMedium = 1,
    kNRdpAudioQualityHigh = 2,
};
enum : uint32_t {
    kNRdpConnectionTypeModem = 1,
    kNRdpConnectionTypeBroadbandLow = 2,
    kNRdpConnectionTypeSatellite = 3,
    kNRdpConnectionTypeBroadbandHigh = 4,
    kNRdpConnectionTypeWAN = 5,
    kNRdpConnectionTypeLAN = 6,
    kNRdpConnectionTypeAutoDetect = 7,
};
// The performance flags of the RDP client info (bits the server honours).
enum : int32_t {
    kNRdpPerformanceDisableWallpaper = 0x01,
    kNRdpPerformanceDisableFullWindowDrag = 0x02,
    kNRdpPerformanceDisableMenuAnimations = 0x04,
    kNRdpPerformanceDisableTheming = 0x08,
    kNRdpPerformanceDisableCursorShadow = 0x20,
    kNRdpPerformanceDisableCursorSettings = 0x40,
    kNRdpPerformanceEnableFontSmoothing = 0x80,
    kNRdpPerformanceEnableDesktopComposition = 0x100,
};
// RD gateway: when to use it, and where its credentials come from.
enum : uint32_t {
    kNRdpGatewayNoneDirect = 0,  // never
    kNRdpGatewayDirect = 1,      // always
    kNRdpGatewayDetect = 2,      // except for addresses on the local network
    kNRdpGatewayDefault = 3,
    kNRdpGatewayNoneDetect = 4,
};
enum : uint32_t {
    kNRdpGatewayCredsUserPassword = 0,
    kNRdpGatewayCredsSmartCard = 1,
    kNRdpGatewayCredsAny = 4,
};
enum : uint32_t {
    kNRdpGatewayProfileDefault = 0,
    kNRdpGatewayProfileExplicit = 1,
};

// ---- disconnect reasons (the argument of OnDisconnected) ----
// 0 to 2 end a session gracefully; the logon-failure family (0x807 and the codes that end in 0x07 of
// the same kind) means the credentials were refused. Where a reason has a more exact cause,
// GetErrorDescription gives its text.
enum : int32_t {
    kNRdpDisconnectNoInfo = 0,
    kNRdpDisconnectLocal = 1,         // this side ended the session (Disconnect, the close button)
    kNRdpDisconnectRemoteByUser = 2,  // the remote user logged off or disconnected
    kNRdpDisconnectByServer = 3,      // the server ended it; ExtendedDisconnectReason says why
    kNRdpDisconnectDNSLookupFailed = 0x104,
    kNRdpDisconnectConnectionTimedOut = 0x108,
    kNRdpDisconnectSocketConnectFailed = 0x204,
    kNRdpDisconnectInternalError = 0x408,
    kNRdpDisconnectLogonFailed = 0x807,
    kNRdpDisconnectSocketClosed = 0x904,
    kNRdpDisconnectSecurityFailed = 0xB07,      // TLS or the network-level authentication failed
    kNRdpDisconnectCertificateRefused = 0xC07,  // the server's certificate was not trusted
    kNRdpDisconnectNoAuthority = 0x1807,        // no authority could be contacted for authentication
    kNRdpDisconnectPasswordExpired = 0x1F07,    // logon failure: the password must be changed
    kNRdpDisconnectAccountRestricted = 0x2107,  // logon failure: the account may not log on now
};
// True for reasons of the logon-failure family.
bool nrdpIsLogonFailure(int32_t reason);

// Extended disconnect reasons (ExtendedDisconnectReason): the server's error-info codes, kept as sent.
enum : int32_t {
    kNRdpExtendedNoInfo = 0,
    kNRdpExtendedAPIInitiatedDisconnect = 1,
    kNRdpExtendedAPIInitiatedLogoff = 2,
    kNRdpExtendedServerIdleTimeout = 3,
    kNRdpExtendedServerLogonTimeout = 4,
    kNRdpExtendedReplacedByOtherConnection = 5,
    kNRdpExtendedOutOfMemory = 6,
    kNRdpExtendedServerDeniedConnection = 7,
    kNRdpExtendedServerDeniedConnectionFips = 8,
    kNRdpExtendedServerInsufficientPrivileges = 9,
    kNRdpExtendedServerFreshCredsRequired = 10,
    kNRdpExtendedRpcInitiatedDisconnectByUser = 11,
    kNRdpExtendedLogoffByUser = 12,
};

// Codes of OnFatalError.
enum : int32_t {
    kNRdpFatalUnknown = 0,
    kNRdpFatalOutOfMemory = 2,
    kNRdpFatalWindowCreation = 3,  // the drawing surface could not be made
    kNRdpFatalThreadCreation = 4,
};

// ---- the variant of named properties and of the generic event's arguments ----
struct NRdpVariant {
    enum Type : uint16_t {
        kEmpty = 0,
        kInt32 = 3,
        kString = 8,
        kBool = 11,
        kUInt32 = 19,
        kInt64 = 20,
        kByReference = 0x4000,  // or-ed with kBool: `boolReference` points at the value
    };
    uint16_t type = kEmpty;
    int32_t int32 = 0;
    uint32_t uint32 = 0;
    int64_t int64 = 0;
    NVariantBool boolean = kNVariantFalse;
    NVariantBool* boolReference = nullptr;
    std::u16string text;

    static NRdpVariant ofInt32(int32_t value);
    static NRdpVariant ofUInt32(uint32_t value);
    static NRdpVariant ofInt64(int64_t value);
    static NRdpVariant ofBool(bool value);
    static NRdpVariant ofString(const std::u16string& value);
    static NRdpVariant ofBoolReference(NVariantBool* value);
};

// ---- the settings objects ----
class IMsTscSecuredSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    // The program the session runs in place of the desktop, and its working folder.
    virtual NComResult put_StartProgram(const char16_t* program) = 0;
    virtual NComResult get_StartProgram(char16_t** program) = 0;
    virtual NComResult put_WorkDir(const char16_t* folder) = 0;
    virtual NComResult get_WorkDir(char16_t** folder) = 0;
};

class IMsTscAdvancedSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    // 1 keeps every device redirection off, whatever the other properties say.
    virtual NComResult put_DisableRdpdr(int32_t disable) = 0;
    virtual NComResult get_DisableRdpdr(int32_t* disable) = 0;
    // 1 compresses the protocol's data.
    virtual NComResult put_Compress(int32_t compress) = 0;
    virtual NComResult get_Compress(int32_t* compress) = 0;
    // Non-zero: the container makes its window full screen itself and the control asks it to through
    // events; zero: the control shows a full-screen window of its own.
    virtual NComResult put_ContainerHandledFullScreen(int32_t handled) = 0;
    virtual NComResult get_ContainerHandledFullScreen(int32_t* handled) = 0;
};

class IMsRdpClientAdvancedSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    // Write only.
    virtual NComResult put_ClearTextPassword(const char16_t* password) = 0;
    // 1 to 65535.
    virtual NComResult put_RDPPort(int32_t port) = 0;
    virtual NComResult get_RDPPort(int32_t* port) = 0;
    virtual NComResult put_ConnectToServerConsole(NVariantBool console) = 0;
    virtual NComResult get_ConnectToServerConsole(NVariantBool* console) = 0;
    // 0 or 1: whether the logon screen asks for Ctrl+Alt+Del (the server decides in the end).
    virtual NComResult put_DisableCtrlAltDel(int32_t disable) = 0;
    virtual NComResult get_DisableCtrlAltDel(int32_t* disable) = 0;
    virtual NComResult put_RedirectPrinters(NVariantBool redirect) = 0;
    virtual NComResult get_RedirectPrinters(NVariantBool* redirect) = 0;
    virtual NComResult put_RedirectDrives(NVariantBool redirect) = 0;
    virtual NComResult get_RedirectDrives(NVariantBool* redirect) = 0;
    // The kNRdpPerformance* bits.
    virtual NComResult put_PerformanceFlags(int32_t flags) = 0;
    virtual NComResult get_PerformanceFlags(int32_t* flags) = 0;
};

class IMsRdpClientSecuredSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    // kNRdpKeyboardHook*.
    virtual NComResult put_KeyboardHookMode(int32_t mode) = 0;
    virtual NComResult get_KeyboardHookMode(int32_t* mode) = 0;
};

class IMsRdpClientAdvancedSettings2 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult put_EnableAutoReconnect(NVariantBool enable) = 0;
    virtual NComResult get_EnableAutoReconnect(NVariantBool* enable) = 0;
    // The remote desktop is scaled to the control's size (also while connected).
    virtual NComResult put_SmartSizing(NVariantBool on) = 0;
    virtual NComResult get_SmartSizing(NVariantBool* on) = 0;
};

class IMsRdpClientAdvancedSettings5 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult put_RedirectClipboard(NVariantBool redirect) = 0;
    virtual NComResult get_RedirectClipboard(NVariantBool* redirect) = 0;
    // Public computers: nothing of the session is kept on this computer (no persistent bitmap cache).
    virtual NComResult put_PublicMode(NVariantBool on) = 0;
    virtual NComResult get_PublicMode(NVariantBool* on) = 0;
    // kNRdpAudio*.
    virtual NComResult put_AudioRedirectionMode(uint32_t mode) = 0;
    virtual NComResult get_AudioRedirectionMode(uint32_t* mode) = 0;
};

class IMsRdpClientAdvancedSettings7 : public MComUnknown {
public:
    static const NComGUID kIID;
    // kNRdpAudioQuality*.
    virtual NComResult put_AudioQualityMode(uint32_t mode) = 0;
    virtual NComResult get_AudioQualityMode(uint32_t* mode) = 0;
    // This computer's microphone is offered to the remote computer.
    virtual NComResult put_AudioCaptureRedirectionMode(NVariantBool on) = 0;
    virtual NComResult get_AudioCaptureRedirectionMode(NVariantBool* on) = 0;
    // kNRdpConnectionType*.
    virtual NComResult put_NetworkConnectionType(uint32_t type) = 0;
    virtual NComResult get_NetworkConnectionType(uint32_t* type) = 0;
};

class IMsRdpClientAdvancedSettings8 : public MComUnknown {
public:
    static const NComGUID kIID;
    // The network's bandwidth and latency are measured with the server.
    virtual NComResult put_BandwidthDetection(NVariantBool on) = 0;
    virtual NComResult get_BandwidthDetection(NVariantBool* on) = 0;
};

class IMsRdpClientTransportSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    // Non-zero: this control can connect through an RD gateway.
    virtual NComResult get_GatewayIsSupported(int32_t* supported) = 0;
    // kNRdpGateway* usage.
    virtual NComResult put_GatewayUsageMethod(uint32_t method) = 0;
    virtual NComResult get_GatewayUsageMethod(uint32_t* method) = 0;
    // "host" or "host:port".
    virtual NComResult put_GatewayHostname(const char16_t* host) = 0;
    virtual NComResult get_GatewayHostname(char16_t** host) = 0;
    virtual NComResult put_GatewayCredsSource(uint32_t source) = 0;
    virtual NComResult get_GatewayCredsSource(uint32_t* source) = 0;
    virtual NComResult put_GatewayUserSelectedCredsSource(uint32_t source) = 0;
    virtual NComResult get_GatewayUserSelectedCredsSource(uint32_t* source) = 0;
    // kNRdpGatewayProfile*.
    virtual NComResult put_GatewayProfileUsageMethod(uint32_t method) = 0;
    virtual NComResult get_GatewayProfileUsageMethod(uint32_t* method) = 0;
};

class IMsRdpClientTransportSettings2 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult put_GatewayUsername(const char16_t* user) = 0;
    virtual NComResult get_GatewayUsername(char16_t** user) = 0;
    // Write only.
    virtual NComResult put_GatewayPassword(const char16_t* password) = 0;
    virtual NComResult put_GatewayDomain(const char16_t* domain) = 0;
    virtual NComResult get_GatewayDomain(char16_t** domain) = 0;
    // 1: the gateway takes the session's own credentials.
    virtual NComResult put_GatewayCredSharing(uint32_t sharing) = 0;
    virtual NComResult get_GatewayCredSharing(uint32_t* sharing) = 0;
    // 0: no pre-authentication.
    virtual NComResult put_GatewayPreAuthRequirement(uint32_t requirement) = 0;
    virtual NComResult get_GatewayPreAuthRequirement(uint32_t* requirement) = 0;
};

// RemoteApp programs. Declared for the viewer's code; this control does not offer it (see
// IMsRdpClient5::get_RemoteProgram).
class ITSRemoteProgram : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult put_RemoteProgramMode(NVariantBool on) = 0;
    virtual NComResult get_RemoteProgramMode(NVariantBool* on) = 0;
    virtual NComResult ServerStartProgram(const char16_t* program, const char16_t* filePath,
                                          const char16_t* workingDirectory,
                                          NVariantBool expandWorkingDirectory, const char16_t* arguments,
                                          NVariantBool expandArguments) = 0;
};

// ---- the control ----
class IMsRdpClient : public MComUnknown {
public:
    static const NComGUID kIID;
    // The computer's host name or address (required before Connect).
    virtual NComResult put_Server(const char16_t* server) = 0;
    virtual NComResult get_Server(char16_t** server) = 0;
    virtual NComResult put_Domain(const char16_t* domain) = 0;
    virtual NComResult get_Domain(char16_t** domain) = 0;
    virtual NComResult put_UserName(const char16_t* user) = 0;
    virtual NComResult get_UserName(char16_t** user) = 0;
    // 200 to 8192 pixels; fixed at Connect (UpdateSessionDisplaySettings changes a running session).
    virtual NComResult put_DesktopWidth(int32_t width) = 0;
    virtual NComResult get_DesktopWidth(int32_t* width) = 0;
    virtual NComResult put_DesktopHeight(int32_t height) = 0;
    virtual NComResult get_DesktopHeight(int32_t* height) = 0;
    // 8, 15, 16, 24 or 32 bits a pixel.
    virtual NComResult put_ColorDepth(int32_t bitsPerPixel) = 0;
    virtual NComResult get_ColorDepth(int32_t* bitsPerPixel) = 0;
    // The title of the control's own full-screen window.
    virtual NComResult put_FullScreenTitle(const char16_t* title) = 0;
    virtual NComResult get_FullScreenTitle(char16_t** title) = 0;
    virtual NComResult put_FullScreen(NVariantBool fullScreen) = 0;
    virtual NComResult get_FullScreen(NVariantBool* fullScreen) = 0;
    // Why the last session ended, as the server said (kNRdpExtended*, or the server's other codes).
    virtual NComResult get_ExtendedDisconnectReason(int32_t* reason) = 0;
    // The settings objects.
    virtual NComResult get_SecuredSettings(IMsTscSecuredSettings** settings) = 0;
    virtual NComResult get_AdvancedSettings(IMsTscAdvancedSettings** settings) = 0;
    virtual NComResult get_ClientAdvancedSettings(IMsRdpClientAdvancedSettings** settings) = 0;
    virtual NComResult get_ClientSecuredSettings(IMsRdpClientSecuredSettings** settings) = 0;
    // Starts connecting and answers at once; the events tell how it goes. Unexpected while connected.
    virtual NComResult Connect() = 0;
    // Ends the session from this side (OnDisconnected with kNRdpDisconnectLocal).
    virtual NComResult Disconnect() = 0;
};

class IMsRdpClient2 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult get_AdvancedSettings2(IMsRdpClientAdvancedSettings2** settings) = 0;
};

class IMsRdpClient5 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult get_AdvancedSettings5(IMsRdpClientAdvancedSettings5** settings) = 0;
    virtual NComResult get_TransportSettings(IMsRdpClientTransportSettings** settings) = 0;
    virtual NComResult get_RemoteProgram(ITSRemoteProgram** remoteProgram) = 0;
    // A text for the disconnect reason and extended reason; empty where the caller has its own message
    // for them (the logon failures, the graceful reasons, the extended reasons 1 to 12).
    virtual NComResult GetErrorDescription(uint32_t disconnectReason, uint32_t extendedReason,
                                           char16_t** description) = 0;
};

class IMsRdpClient6 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult get_TransportSettings2(IMsRdpClientTransportSettings2** settings) = 0;
};

class IMsRdpClient7 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult get_AdvancedSettings7(IMsRdpClientAdvancedSettings7** settings) = 0;
};

class IMsRdpClient8 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult get_AdvancedSettings8(IMsRdpClientAdvancedSettings8** settings) = 0;
};

class IMsRdpClient9 : public MComUnknown {
public:
    static const NComGUID kIID;
    // Asks the running session for a new desktop size and scale: widths and heights of 200 to 8192
    // (the width even), orientation 0, 90, 180 or 270, desktop scale 100 to 500 percent, device scale
    // 100, 140 or 180. Unexpected before the session's display channel is open.
    virtual NComResult UpdateSessionDisplaySettings(uint32_t desktopWidth, uint32_t desktopHeight,
                                                    uint32_t physicalWidth, uint32_t physicalHeight,
                                                    uint32_t orientation, uint32_t desktopScaleFactor,
                                                    uint32_t deviceScaleFactor) = 0;
};

class IMsRdpClientNonScriptable2 : public MComUnknown {
public:
    static const NComGUID kIID;
    // The native window that the control's own dialogs belong to.
    virtual NComResult put_UIParentWindowHandle(int64_t window) = 0;
    virtual NComResult get_UIParentWindowHandle(int64_t* window) = 0;
};

class IMsRdpClientNonScriptable3 : public MComUnknown {
public:
    static const NComGUID kIID;
    // The text of the full-screen connection bar.
    virtual NComResult put_ConnectionBarText(const char16_t* text) = 0;
    virtual NComResult get_ConnectionBarText(char16_t** text) = 0;
    // Network-level authentication may be used.
    virtual NComResult put_EnableCredSspSupport(NVariantBool enable) = 0;
    virtual NComResult get_EnableCredSspSupport(NVariantBool* enable) = 0;
    // This control never asks the user for credentials: only false is taken.
    virtual NComResult put_PromptForCredentials(NVariantBool prompt) = 0;
    virtual NComResult get_PromptForCredentials(NVariantBool* prompt) = 0;
    virtual NComResult put_RedirectDynamicDrives(NVariantBool redirect) = 0;
    virtual NComResult get_RedirectDynamicDrives(NVariantBool* redirect) = 0;
};

class IMsRdpClientNonScriptable4 : public MComUnknown {
public:
    static const NComGUID kIID;
    // This control keeps no credentials: only false is taken.
    virtual NComResult put_AllowCredentialSaving(NVariantBool allow) = 0;
    virtual NComResult get_AllowCredentialSaving(NVariantBool* allow) = 0;
    // Only false is taken (see PromptForCredentials).
    virtual NComResult put_PromptForCredsOnClient(NVariantBool prompt) = 0;
    virtual NComResult get_PromptForCredsOnClient(NVariantBool* prompt) = 0;
};

class IMsRdpClientNonScriptable5 : public MComUnknown {
public:
    static const NComGUID kIID;
    // Only false is taken (see PromptForCredentials).
    virtual NComResult put_AllowPromptingForCredentials(NVariantBool allow) = 0;
    virtual NComResult get_AllowPromptingForCredentials(NVariantBool* allow) = 0;
    // The session spans every monitor of this computer (in full screen).
    virtual NComResult put_UseMultimon(NVariantBool on) = 0;
    virtual NComResult get_UseMultimon(NVariantBool* on) = 0;
};

// Named properties: "DesktopScaleFactor" and "DeviceScaleFactor" (kUInt32 percent, fixed at Connect),
// "EnableZoom" (kBool) and "ZoomLevel" (kUInt32 percent: 100, 125, 150, 175, 200, 250, 300, 400 or 500;
// only while zoom is enabled). Unknown names are invalid arguments, wrong types kNRdpTypeMismatch.
class IMsRdpExtendedSettings : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult put_Property(const char16_t* name, const NRdpVariant* value) = 0;
    virtual NComResult get_Property(const char16_t* name, NRdpVariant* value) = 0;
};

// ---- helpers for the strings of the interfaces ----
// A task-memory copy of the text (null for null).
char16_t* nrdpTaskString(const std::u16string& text);
// The text of a zero-terminated UTF-16 string (empty for null).
std::u16string nrdpString(const char16_t* text);
// UTF-16 to UTF-8 and back; invalid sequences become U+FFFD.
std::string nrdpUTF8(const std::u16string& text);
std::u16string nrdpUTF16(const std::string& text);
