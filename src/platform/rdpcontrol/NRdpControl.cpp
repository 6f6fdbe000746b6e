#include "platform/rdpcontrol/NRdpControl.h"

#include <freerdp/input.h>

#include "foundation/core/NLog.h"
#include "foundation/core/NObject.h"
#include "platform/rdpcontrol/NRdpCertificates.h"
#include "platform/rdpcontrol/NRdpDisconnectReasons.h"
#include "platform/rdpcontrol/NRdpLibraries.h"
#include "platform/rdpcontrol/NRdpSession.h"

const NComGUID MRdpControlHosting::kIID = {
    0x5D9C0100u, 0x7E31, 0x4A52, {0x9B, 0x0C, 0x52, 0xD9, 0x00, 0x00, 0x0D, 0x9C}};

static_assert(kNRdpPointerWheelNegative == PTR_FLAGS_WHEEL_NEGATIVE && kNRdpPointerWheel == PTR_FLAGS_WHEEL &&
                  kNRdpPointerHorizontalWheel == PTR_FLAGS_HWHEEL && kNRdpPointerMove == PTR_FLAGS_MOVE &&
                  kNRdpPointerDown == PTR_FLAGS_DOWN && kNRdpPointerLeft == PTR_FLAGS_BUTTON1 &&
                  kNRdpPointerRight == PTR_FLAGS_BUTTON2 && kNRdpPointerMiddle == PTR_FLAGS_BUTTON3 &&
                  kNRdpPointerExtendedDown == PTR_XFLAGS_DOWN &&
                  kNRdpPointerExtendedBack == PTR_XFLAGS_BUTTON1 &&
                  kNRdpPointerExtendedForward == PTR_XFLAGS_BUTTON2,
              "the pointer flags are the RDP input event's");

namespace {

constexpr char kNRdpControlTag[] = "RDPControl";

enum ConnectionState : int32_t { kIdle = 0, kConnecting = 1, kConnected = 2 };

template <class T>
NComResult storeString(const char16_t* text, T& target) {
    target = nrdpString(text);
    return kNComOK;
}

NComResult giveString(const std::u16string& text, char16_t** out) {
    if (!out) return kNComPointer;
    *out = nrdpTaskString(text);
    return *out ? kNComOK : kNComOutOfMemory;
}

template <class T, class V>
NComResult giveValue(const V& value, T* out) {
    if (!out) return kNComPointer;
    *out = static_cast<T>(value);
    return kNComOK;
}

NComResult giveBool(bool value, NVariantBool* out) {
    if (!out) return kNComPointer;
    *out = nvariantBool(value);
    return kNComOK;
}

bool isTrue(NVariantBool value) {
    return value != kNVariantFalse;
}

class NRdpControl final
    : public NComObject<IMsRdpClient, IMsRdpClient2, IMsRdpClient5, IMsRdpClient6, IMsRdpClient7,
                        IMsRdpClient8, IMsRdpClient9, IMsTscSecuredSettings, IMsTscAdvancedSettings,
                        IMsRdpClientAdvancedSettings, IMsRdpClientSecuredSettings,
                        IMsRdpClientAdvancedSettings2, IMsRdpClientAdvancedSettings5,
                        IMsRdpClientAdvancedSettings7, IMsRdpClientAdvancedSettings8,
                        IMsRdpClientTransportSettings, IMsRdpClientTransportSettings2,
                        IMsRdpClientNonScriptable2, IMsRdpClientNonScriptable3, IMsRdpClientNonScriptable4,
                        IMsRdpClientNonScriptable5, IMsRdpExtendedSettings, MRdpControlHosting> {
public:
    NRdpControl() : frames_(std::make_shared<NRdpFrameBuffer>()) {
        nlog(kNRdpControlTag, this, kNLogLevelDebug, "ctor.");
    }

    // ---- IMsRdpClient ----
    NComResult put_Server(const char16_t* server) override {
        return whileIdle([&] { return storeString(server, p_.server); });
    }
    NComResult get_Server(char16_t** server) override { return giveString(p_.server, server); }
    NComResult put_Domain(const char16_t* domain) override {
        return whileIdle([&] { return storeString(domain, p_.domain); });
    }
    NComResult get_Domain(char16_t** domain) override { return giveString(p_.domain, domain); }
    NComResult put_UserName(const char16_t* user) override {
        return whileIdle([&] { return storeString(user, p_.userName); });
    }
    NComResult get_UserName(char16_t** user) override { return giveString(p_.userName, user); }
    NComResult put_DesktopWidth(int32_t width) override {
        return whileIdle(
            [&] { return checked(nrdpCheckDesktopSize(width), [&] { p_.desktopWidth = width; }); });
    }
    NComResult get_DesktopWidth(int32_t* width) override { return giveValue(p_.desktopWidth, width); }
    NComResult put_DesktopHeight(int32_t height) override {
        return whileIdle(
            [&] { return checked(nrdpCheckDesktopSize(height), [&] { p_.desktopHeight = height; }); });
    }
    NComResult get_DesktopHeight(int32_t* height) override { return giveValue(p_.desktopHeight, height); }
    NComResult put_ColorDepth(int32_t bits) override {
        return whileIdle([&] { return checked(nrdpCheckColorDepth(bits), [&] { p_.colorDepth = bits; }); });
    }
    NComResult get_ColorDepth(int32_t* bits) override { return giveValue(p_.colorDepth, bits); }
    NComResult put_FullScreenTitle(const char16_t* title) override {
        p_.fullScreenTitle = nrdpString(title);
        shown(NRdpShownProperty::kFullScreenTitle);
        return kNComOK;
    }
    NComResult get_FullScreenTitle(char16_t** title) override {
        return giveString(p_.fullScreenTitle, title);
    }
    NComResult put_FullScreen(NVariantBool fullScreen) override {
        if (isTrue(fullScreen) == fullScreen_) return kNComOK;
        fullScreen_ = isTrue(fullScreen);
        shown(NRdpShownProperty::kFullScreen);
        return kNComOK;
    }
    NComResult get_FullScreen(NVariantBool* fullScreen) override { return giveBool(fullScreen_, fullScreen); }
    NComResult get_ExtendedDisconnectReason(int32_t* reason) override {
        return giveValue(lastExtended_, reason);
    }
    NComResult get_SecuredSettings(IMsTscSecuredSettings** settings) override { return hand(this, settings); }
    NComResult get_AdvancedSettings(IMsTscAdvancedSettings** settings) override {
        return hand(this, settings);
    }
    NComResult get_ClientAdvancedSettings(IMsRdpClientAdvancedSettings** settings) override {
        return hand(this, settings);
    }
    NComResult get_ClientSecuredSettings(IMsRdpClientSecuredSettings** settings) override {
        return hand(this, settings);
    }
    NComResult Connect() override;
    NComResult Disconnect() override {
        if (state_ == kIdle || !link_) return kNComOK;
        nlog(kNRdpControlTag, this, kNLogLevelInfo, "disconnecting.");
        link_->requestStop();
        return kNComOK;
    }

    // ---- IMsRdpClient2 to 9 ----
    NComResult get_AdvancedSettings2(IMsRdpClientAdvancedSettings2** settings) override {
        return hand(this, settings);
    }
    NComResult get_AdvancedSettings5(IMsRdpClientAdvancedSettings5** settings) override {
        return hand(this, settings);
    }
    NComResult get_TransportSettings(IMsRdpClientTransportSettings** settings) override {
        return hand(this, settings);
    }
    NComResult get_RemoteProgram(ITSRemoteProgram** remoteProgram) override {
        if (!remoteProgram) return kNComPointer;
        *remoteProgram = nullptr;  // RemoteApp programs are not offered by this control
        return kNComNotImplemented;
    }
    NComResult GetErrorDescription(uint32_t reason, uint32_t extended, char16_t** description) override {
        return giveString(nrdpUTF16(nrdpErrorDescription(reason, extended, lastReason_, lastDescription_)),
                          description);
    }
    NComResult get_TransportSettings2(IMsRdpClientTransportSettings2** settings) override {
        return hand(this, settings);
    }
    NComResult get_AdvancedSettings7(IMsRdpClientAdvancedSettings7** settings) override {
        return hand(this, settings);
    }
    NComResult get_AdvancedSettings8(IMsRdpClientAdvancedSettings8** settings) override {
        return hand(this, settings);
    }
    NComResult UpdateSessionDisplaySettings(uint32_t width, uint32_t height, uint32_t physicalWidth,
                                            uint32_t physicalHeight, uint32_t orientation,
                                            uint32_t desktopScale, uint32_t deviceScale) override {
        if (NComResult r = nrdpCheckSessionDisplaySize(width, height); r != kNComOK) return r;
        if (NComResult r = nrdpCheckOrientation(orientation); r != kNComOK) return r;
        if (NComResult r = nrdpCheckDesktopScaleFactor(desktopScale); r != kNComOK) return r;
        if (NComResult r = nrdpCheckDeviceScaleFactor(deviceScale); r != kNComOK) return r;
        if (state_ != kConnected || !link_) return kNComUnexpected;
        NRdpDisplayLayout layout{width,       height,       physicalWidth, physicalHeight,
                                 orientation, desktopScale, deviceScale};
        return link_->requestDisplayLayout(layout) ? kNComOK
                                                   : kNComUnexpected;  // the channel is not open yet
    }

    // ---- the settings interfaces ----
    NComResult put_StartProgram(const char16_t* program) override {
        return whileIdle([&] { return storeString(program, p_.startProgram); });
    }
    NComResult get_StartProgram(char16_t** program) override { return giveString(p_.startProgram, program); }
    NComResult put_WorkDir(const char16_t* folder) override {
        return whileIdle([&] { return storeString(folder, p_.workDir); });
    }
    NComResult get_WorkDir(char16_t** folder) override { return giveString(p_.workDir, folder); }
    NComResult put_DisableRdpdr(int32_t disable) override {
        return whileIdle([&] {
            return checked(nrdpCheckZeroOrOne(uint32_t(disable)), [&] { p_.disableRdpdr = disable; });
        });
    }
    NComResult get_DisableRdpdr(int32_t* disable) override { return giveValue(p_.disableRdpdr, disable); }
    NComResult put_Compress(int32_t compress) override {
        return whileIdle(
            [&] { return checked(nrdpCheckZeroOrOne(uint32_t(compress)), [&] { p_.compress = compress; }); });
    }
    NComResult get_Compress(int32_t* compress) override { return giveValue(p_.compress, compress); }
    NComResult put_ContainerHandledFullScreen(int32_t handled) override {
        return whileIdle([&] {
            p_.containerHandledFullScreen = handled != 0 ? 1 : 0;
            shown(NRdpShownProperty::kContainerHandledFullScreen);
            return kNComOK;
        });
    }
    NComResult get_ContainerHandledFullScreen(int32_t* handled) override {
        return giveValue(p_.containerHandledFullScreen, handled);
    }
    NComResult put_ClearTextPassword(const char16_t* password) override {
        return whileIdle([&] { return storeString(password, p_.password); });
    }
    NComResult put_RDPPort(int32_t port) override {
        return whileIdle([&] { return checked(nrdpCheckPort(port), [&] { p_.rdpPort = port; }); });
    }
    NComResult get_RDPPort(int32_t* port) override { return giveValue(p_.rdpPort, port); }
    NComResult put_ConnectToServerConsole(NVariantBool console) override {
        return whileIdle([&] { return set(p_.connectToServerConsole, isTrue(console)); });
    }
    NComResult get_ConnectToServerConsole(NVariantBool* console) override {
        return giveBool(p_.connectToServerConsole, console);
    }
    NComResult put_DisableCtrlAltDel(int32_t disable) override {
        return whileIdle([&] {
            return checked(nrdpCheckZeroOrOne(uint32_t(disable)), [&] { p_.disableCtrlAltDel = disable; });
        });
    }
    NComResult get_DisableCtrlAltDel(int32_t* disable) override {
        return giveValue(p_.disableCtrlAltDel, disable);
    }
    NComResult put_RedirectPrinters(NVariantBool redirect) override {
        return whileIdle([&] { return set(p_.redirectPrinters, isTrue(redirect)); });
    }
    NComResult get_RedirectPrinters(NVariantBool* redirect) override {
        return giveBool(p_.redirectPrinters, redirect);
    }
    NComResult put_RedirectDrives(NVariantBool redirect) override {
        return whileIdle([&] { return set(p_.redirectDrives, isTrue(redirect)); });
    }
    NComResult get_RedirectDrives(NVariantBool* redirect) override {
        return giveBool(p_.redirectDrives, redirect);
    }
    NComResult put_PerformanceFlags(int32_t flags) override {
        return whileIdle([&] { return set(p_.performanceFlags, flags); });
    }
    NComResult get_PerformanceFlags(int32_t* flags) override { return giveValue(p_.performanceFlags, flags); }
    NComResult put_KeyboardHookMode(int32_t mode) override {
        return checked(nrdpCheckKeyboardHookMode(mode), [&] {
            p_.keyboardHookMode = mode;
            shown(NRdpShownProperty::kKeyboardHookMode);
        });
    }
    NComResult get_KeyboardHookMode(int32_t* mode) override { return giveValue(p_.keyboardHookMode, mode); }
    NComResult put_EnableAutoReconnect(NVariantBool enable) override {
        return whileIdle([&] { return set(p_.enableAutoReconnect, isTrue(enable)); });
    }
    NComResult get_EnableAutoReconnect(NVariantBool* enable) override {
        return giveBool(p_.enableAutoReconnect, enable);
    }
    NComResult put_SmartSizing(NVariantBool on) override {
        p_.smartSizing = isTrue(on);
        shown(NRdpShownProperty::kSmartSizing);
        return kNComOK;
    }
    NComResult get_SmartSizing(NVariantBool* on) override { return giveBool(p_.smartSizing, on); }
    NComResult put_RedirectClipboard(NVariantBool redirect) override {
        return whileIdle([&] { return set(p_.redirectClipboard, isTrue(redirect)); });
    }
    NComResult get_RedirectClipboard(NVariantBool* redirect) override {
        return giveBool(p_.redirectClipboard, redirect);
    }
    NComResult put_PublicMode(NVariantBool on) override {
        return whileIdle([&] { return set(p_.publicMode, isTrue(on)); });
    }
    NComResult get_PublicMode(NVariantBool* on) override { return giveBool(p_.publicMode, on); }
    NComResult put_AudioRedirectionMode(uint32_t mode) override {
        return whileIdle([&] {
            return checked(nrdpCheckAudioRedirectionMode(mode), [&] { p_.audioRedirectionMode = mode; });
        });
    }
    NComResult get_AudioRedirectionMode(uint32_t* mode) override {
        return giveValue(p_.audioRedirectionMode, mode);
    }
    NComResult put_AudioQualityMode(uint32_t mode) override {
        return whileIdle(
            [&] { return checked(nrdpCheckAudioQualityMode(mode), [&] { p_.audioQualityMode = mode; }); });
    }
    NComResult get_AudioQualityMode(uint32_t* mode) override { return giveValue(p_.audioQualityMode, mode); }
    NComResult put_AudioCaptureRedirectionMode(NVariantBool on) override {
        return whileIdle([&] { return set(p_.audioCaptureRedirection, isTrue(on)); });
    }
    NComResult get_AudioCaptureRedirectionMode(NVariantBool* on) override {
        return giveBool(p_.audioCaptureRedirection, on);
    }
    NComResult put_NetworkConnectionType(uint32_t type) override {
        return whileIdle([&] {
            return checked(nrdpCheckNetworkConnectionType(type), [&] { p_.networkConnectionType = type; });
        });
    }
    NComResult get_NetworkConnectionType(uint32_t* type) override {
        return giveValue(p_.networkConnectionType, type);
    }
    NComResult put_BandwidthDetection(NVariantBool on) override {
        return whileIdle([&] { return set(p_.bandwidthDetection, isTrue(on)); });
    }
    NComResult get_BandwidthDetection(NVariantBool* on) override {
        return giveBool(p_.bandwidthDetection, on);
    }

    // ---- the RD gateway ----
    NComResult get_GatewayIsSupported(int32_t* supported) override { return giveValue(1, supported); }
    NComResult put_GatewayUsageMethod(uint32_t method) override {
        return whileIdle([&] {
            return checked(nrdpCheckGatewayUsageMethod(method), [&] { p_.gatewayUsageMethod = method; });
        });
    }
    NComResult get_GatewayUsageMethod(uint32_t* method) override {
        return giveValue(p_.gatewayUsageMethod, method);
    }
    NComResult put_GatewayHostname(const char16_t* host) override {
        return whileIdle([&] {
            std::u16string text = nrdpString(host);
            std::string name;
            int32_t port = 0;
            if (!text.empty() && !nrdpParseGatewayHost(nrdpUTF8(text), &name, &port))
                return kNComInvalidArgument;
            p_.gatewayHostname = text;
            return kNComOK;
        });
    }
    NComResult get_GatewayHostname(char16_t** host) override { return giveString(p_.gatewayHostname, host); }
    NComResult put_GatewayCredsSource(uint32_t source) override {
        return whileIdle([&] {
            return checked(nrdpCheckGatewayCredsSource(source), [&] { p_.gatewayCredsSource = source; });
        });
    }
    NComResult get_GatewayCredsSource(uint32_t* source) override {
        return giveValue(p_.gatewayCredsSource, source);
    }
    NComResult put_GatewayUserSelectedCredsSource(uint32_t source) override {
        return whileIdle([&] {
            return checked(nrdpCheckGatewayCredsSource(source),
                           [&] { p_.gatewayUserSelectedCredsSource = source; });
        });
    }
    NComResult get_GatewayUserSelectedCredsSource(uint32_t* source) override {
        return giveValue(p_.gatewayUserSelectedCredsSource, source);
    }
    NComResult put_GatewayProfileUsageMethod(uint32_t method) override {
        return whileIdle([&] {
            return checked(nrdpCheckZeroOrOne(method), [&] { p_.gatewayProfileUsageMethod = method; });
        });
    }
    NComResult get_GatewayProfileUsageMethod(uint32_t* method) override {
        return giveValue(p_.gatewayProfileUsageMethod, method);
    }
    NComResult put_GatewayUsername(const char16_t* user) override {
        return whileIdle([&] { return storeString(user, p_.gatewayUsername); });
    }
    NComResult get_GatewayUsername(char16_t** user) override { return giveString(p_.gatewayUsername, user); }
    NComResult put_GatewayPassword(const char16_t* password) override {
        return whileIdle([&] { return storeString(password, p_.gatewayPassword); });
    }
    NComResult put_GatewayDomain(const char16_t* domain) override {
        return whileIdle([&] { return storeString(domain, p_.gatewayDomain); });
    }
    NComResult get_GatewayDomain(char16_t** domain) override { return giveString(p_.gatewayDomain, domain); }
    NComResult put_GatewayCredSharing(uint32_t sharing) override {
        return whileIdle(
            [&] { return checked(nrdpCheckZeroOrOne(sharing), [&] { p_.gatewayCredSharing = sharing; }); });
    }
    NComResult get_GatewayCredSharing(uint32_t* sharing) override {
        return giveValue(p_.gatewayCredSharing, sharing);
    }
    NComResult put_GatewayPreAuthRequirement(uint32_t requirement) override {
        // Pre-authentication to the gateway is not offered: only "none".
        if (requirement != 0) return kNComNotImplemented;
        return whileIdle([&] { return set(p_.gatewayPreAuthRequirement, requirement); });
    }
    NComResult get_GatewayPreAuthRequirement(uint32_t* requirement) override {
        return giveValue(p_.gatewayPreAuthRequirement, requirement);
    }

    // ---- the non-scriptable interfaces ----
    NComResult put_UIParentWindowHandle(int64_t window) override { return set(p_.uiParentWindow, window); }
    NComResult get_UIParentWindowHandle(int64_t* window) override {
        return giveValue(p_.uiParentWindow, window);
    }
    NComResult put_ConnectionBarText(const char16_t* text) override {
        p_.connectionBarText = nrdpString(text);
        shown(NRdpShownProperty::kConnectionBarText);
        return kNComOK;
    }
    NComResult get_ConnectionBarText(char16_t** text) override {
        return giveString(p_.connectionBarText, text);
    }
    NComResult put_EnableCredSspSupport(NVariantBool enable) override {
        return whileIdle([&] { return set(p_.enableCredSspSupport, isTrue(enable)); });
    }
    NComResult get_EnableCredSspSupport(NVariantBool* enable) override {
        return giveBool(p_.enableCredSspSupport, enable);
    }
    // This control never asks for credentials nor keeps them.
    NComResult put_PromptForCredentials(NVariantBool prompt) override { return onlyFalse(prompt); }
    NComResult get_PromptForCredentials(NVariantBool* prompt) override { return giveBool(false, prompt); }
    NComResult put_RedirectDynamicDrives(NVariantBool redirect) override {
        return whileIdle([&] { return set(p_.redirectDynamicDrives, isTrue(redirect)); });
    }
    NComResult get_RedirectDynamicDrives(NVariantBool* redirect) override {
        return giveBool(p_.redirectDynamicDrives, redirect);
    }
    NComResult put_AllowCredentialSaving(NVariantBool allow) override { return onlyFalse(allow); }
    NComResult get_AllowCredentialSaving(NVariantBool* allow) override { return giveBool(false, allow); }
    NComResult put_PromptForCredsOnClient(NVariantBool prompt) override { return onlyFalse(prompt); }
    NComResult get_PromptForCredsOnClient(NVariantBool* prompt) override { return giveBool(false, prompt); }
    NComResult put_AllowPromptingForCredentials(NVariantBool allow) override { return onlyFalse(allow); }
    NComResult get_AllowPromptingForCredentials(NVariantBool* allow) override {
        return giveBool(false, allow);
    }
    NComResult put_UseMultimon(NVariantBool on) override {
        return whileIdle([&] { return set(p_.useMultimon, isTrue(on)); });
    }
    NComResult get_UseMultimon(NVariantBool* on) override { return giveBool(p_.useMultimon, on); }

    // ---- IMsRdpExtendedSettings ----
    NComResult put_Property(const char16_t* name, const NRdpVariant* value) override;
    NComResult get_Property(const char16_t* name, NRdpVariant* value) override;

    // ---- MRdpControlHosting ----
    void attachHost(MRdpControlHost* host) override {
        host_ = host;
        if (link_) link_->setWaker(wakerFor(host));
    }
    std::vector<NRdpEvent> takeEvents() override;
    std::shared_ptr<NRdpFrameBuffer> frameBuffer() override { return frames_; }
    const NRdpControlProperties& properties() const override { return p_; }
    int32_t connectionState() const override { return state_; }
    void setMonitors(const std::vector<NRdpMonitor>& monitors) override { p_.monitors = monitors; }
    void sendKey(uint32_t scancode, bool down) override {
        if (scancode == 0) return;
        send(NRdpInput{NRdpInput::kKey, uint16_t(down ? 1 : 0), uint16_t(scancode & 0x1FF), 0});
    }
    void sendUnicode(char16_t unit, bool down) override {
        send(NRdpInput{NRdpInput::kUnicode, uint16_t(down ? 0 : KBD_FLAGS_RELEASE), uint16_t(unit), 0});
    }
    void sendMouse(uint16_t flags, int32_t x, int32_t y) override {
        send(NRdpInput{NRdpInput::kMouse, flags, clampCoordinate(x), clampCoordinate(y)});
    }
    void sendExtendedMouse(uint16_t flags, int32_t x, int32_t y) override {
        send(NRdpInput{NRdpInput::kExtendedMouse, flags, clampCoordinate(x), clampCoordinate(y)});
    }
    void synchronizeKeyboard(uint32_t lockKeys) override {
        send(NRdpInput{NRdpInput::kSynchronize, uint16_t(lockKeys), 0, 0});
    }
    void setLocalClipboardText(const std::u16string& text) override {
        // The text this control put on the local clipboard itself is the server's already.
        if (text == lastRemoteClipboard_) return;
        localClipboard_ = text;
        if (link_ && p_.redirectClipboard) link_->setLocalClipboardText(text);
    }
    NRdpCertificateQuestion certificateQuestion() override {
        return link_ ? link_->question() : NRdpCertificateQuestion{};
    }
    void answerCertificateQuestion(uint64_t id, bool accept) override {
        if (link_) link_->answerQuestion(id, accept);
    }
    NRdpPointer pointer() override { return link_ ? link_->pointer() : NRdpPointer{}; }
    void leaveFullScreenFromContainer() override { fullScreen_ = false; }

protected:
    ~NRdpControl() override {
        if (link_) {
            link_->setWaker(nullptr);
            link_->requestStop();
        }
        nlog(kNRdpControlTag, this, kNLogLevelDebug, "dtor.");
    }

    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == IMsRdpClient::kIID) return static_cast<IMsRdpClient*>(this);
        if (iid == IMsRdpClient2::kIID) return static_cast<IMsRdpClient2*>(this);
        if (iid == IMsRdpClient5::kIID) return static_cast<IMsRdpClient5*>(this);
        if (iid == IMsRdpClient6::kIID) return static_cast<IMsRdpClient6*>(this);
        if (iid == IMsRdpClient7::kIID) return static_cast<IMsRdpClient7*>(this);
        if (iid == IMsRdpClient8::kIID) return static_cast<IMsRdpClient8*>(this);
        if (iid == IMsRdpClient9::kIID) return static_cast<IMsRdpClient9*>(this);
        if (iid == IMsTscSecuredSettings::kIID) return static_cast<IMsTscSecuredSettings*>(this);
        if (iid == IMsTscAdvancedSettings::kIID) return static_cast<IMsTscAdvancedSettings*>(this);
        if (iid == IMsRdpClientAdvancedSettings::kIID)
            return static_cast<IMsRdpClientAdvancedSettings*>(this);
        if (iid == IMsRdpClientSecuredSettings::kIID) return static_cast<IMsRdpClientSecuredSettings*>(this);
        if (iid == IMsRdpClientAdvancedSettings2::kIID)
            return static_cast<IMsRdpClientAdvancedSettings2*>(this);
        if (iid == IMsRdpClientAdvancedSettings5::kIID)
            return static_cast<IMsRdpClientAdvancedSettings5*>(this);
        if (iid == IMsRdpClientAdvancedSettings7::kIID)
            return static_cast<IMsRdpClientAdvancedSettings7*>(this);
        if (iid == IMsRdpClientAdvancedSettings8::kIID)
            return static_cast<IMsRdpClientAdvancedSettings8*>(this);
        if (iid == IMsRdpClientTransportSettings::kIID)
            return static_cast<IMsRdpClientTransportSettings*>(this);
        if (iid == IMsRdpClientTransportSettings2::kIID)
            return static_cast<IMsRdpClientTransportSettings2*>(this);
        if (iid == IMsRdpClientNonScriptable2::kIID) return static_cast<IMsRdpClientNonScriptable2*>(this);
        if (iid == IMsRdpClientNonScriptable3::kIID) return static_cast<IMsRdpClientNonScriptable3*>(this);
        if (iid == IMsRdpClientNonScriptable4::kIID) return static_cast<IMsRdpClientNonScriptable4*>(this);
        if (iid == IMsRdpClientNonScriptable5::kIID) return static_cast<IMsRdpClientNonScriptable5*>(this);
        if (iid == IMsRdpExtendedSettings::kIID) return static_cast<IMsRdpExtendedSettings*>(this);
        if (iid == MRdpControlHosting::kIID) return static_cast<MRdpControlHosting*>(this);
        return nullptr;
    }

private:
    // Connection-time settings change only between connections.
    template <class F>
    NComResult whileIdle(F&& change) {
        if (state_ != kIdle) return kNComFail;
        return change();
    }
    template <class F>
    static NComResult checked(NComResult check, F&& store) {
        if (check != kNComOK) return check;
        store();
        return kNComOK;
    }
    template <class T>
    static NComResult set(T& target, T value) {
        target = value;
        return kNComOK;
    }
    template <class T>
    NComResult hand(NRdpControl* self, T** out) {
        if (!out) return kNComPointer;
        *out = static_cast<T*>(self);
        addRef();
        return kNComOK;
    }
    static NComResult onlyFalse(NVariantBool value) { return isTrue(value) ? kNComNotImplemented : kNComOK; }
    static uint16_t clampCoordinate(int32_t value) {
        return uint16_t(value < 0 ? 0 : value > 0xFFFF ? 0xFFFF : value);
    }
    void shown(NRdpShownProperty property) {
        if (host_) host_->controlPropertyChanged(property);
    }
    void send(const NRdpInput& input) {
        if (link_ && state_ == kConnected) link_->postInput(input);
    }
    static std::function<void()> wakerFor(MRdpControlHost* host) {
        if (!host) return nullptr;
        return [host] { host->controlHasWork(); };
    }

    NRdpControlProperties p_;
    MRdpControlHost* host_ = nullptr;
    std::shared_ptr<NRdpFrameBuffer> frames_;
    std::shared_ptr<NRdpLink> link_;
    int32_t state_ = kIdle;
    bool fullScreen_ = false;
    int32_t lastReason_ = -1;
    int32_t lastExtended_ = 0;
    std::string lastDescription_;
    std::u16string localClipboard_;
    std::u16string lastRemoteClipboard_;
};

NComResult NRdpControl::Connect() {
    if (state_ != kIdle) return kNComUnexpected;
    if (p_.server.empty()) return kNComFail;
    // FreeRDP is loaded by the first connection (NRdpLibraries.h); without it none can be made.
    std::string missing;
    if (!nrdpLoadLibraries(&missing)) {
        nlog(kNRdpControlTag, this, kNLogLevelWarn, "FreeRDP cannot be loaded: %s.", missing.c_str());
        return kNComFail;
    }
    auto link = std::make_shared<NRdpLink>();
    link->setFrameBuffer(frames_);
    if (p_.redirectClipboard && !localClipboard_.empty()) link->setLocalClipboardText(localClipboard_);
    link->setWaker(wakerFor(host_));
    NRef<NRdpSession> session = nnew<NRdpSession>(link, p_, NRdpTrustStore::defaultPath());
    if (!session || !session->start()) {
        nlog(kNRdpControlTag, this, kNLogLevelWarn, "connection thread not started.");
        return kNComOutOfMemory;
    }
    link_ = std::move(link);
    state_ = kConnecting;
    lastExtended_ = 0;
    nlog(kNRdpControlTag, this, kNLogLevelInfo, "connect.");
    return kNComOK;
}

std::vector<NRdpEvent> NRdpControl::takeEvents() {
    if (!link_) return {};
    std::shared_ptr<NRdpLink> link = link_;  // the last event lets the link go
    std::vector<NRdpEvent> events = link->takeEvents();
    for (const NRdpEvent& event : events) {
        switch (event.kind) {
            case NRdpEvent::kConnected:
            case NRdpEvent::kAutoReconnected:
                state_ = kConnected;
                break;
            case NRdpEvent::kDisconnected:
                state_ = kIdle;
                lastReason_ = event.values[0];
                lastExtended_ = event.values[1];
                lastDescription_ = nrdpUTF8(event.text);
                link->setWaker(nullptr);
                if (link_ == link) link_.reset();
                break;
            case NRdpEvent::kRemoteClipboardText:
                lastRemoteClipboard_ = event.text;
                break;
            default:
                break;
        }
    }
    return events;
}

NComResult NRdpControl::put_Property(const char16_t* name, const NRdpVariant* value) {
    if (!name || !value) return kNComPointer;
    const std::u16string key = name;
    if (key == u"DesktopScaleFactor" || key == u"DeviceScaleFactor") {
        if (value->type != NRdpVariant::kUInt32) return kNRdpTypeMismatch;
        return whileIdle([&] {
            if (key == u"DesktopScaleFactor")
                return checked(nrdpCheckDesktopScaleFactor(value->uint32),
                               [&] { p_.desktopScaleFactor = value->uint32; });
            return checked(nrdpCheckDeviceScaleFactor(value->uint32),
                           [&] { p_.deviceScaleFactor = value->uint32; });
        });
    }
    if (key == u"EnableZoom") {
        if (value->type != NRdpVariant::kBool) return kNRdpTypeMismatch;
        p_.enableZoom = isTrue(value->boolean);
        if (!p_.enableZoom) p_.zoomLevel = 100;
        shown(NRdpShownProperty::kZoom);
        return kNComOK;
    }
    if (key == u"ZoomLevel") {
        if (value->type != NRdpVariant::kUInt32) return kNRdpTypeMismatch;
        if (!p_.enableZoom) return kNComUnexpected;
        return checked(nrdpCheckZoomLevel(value->uint32), [&] {
            p_.zoomLevel = value->uint32;
            shown(NRdpShownProperty::kZoom);
        });
    }
    if (key == u"CertificateHost") {
        if (value->type != NRdpVariant::kString) return kNRdpTypeMismatch;
        return whileIdle([&] {
            return checked(nrdpCheckCertificateHost(value->text), [&] { p_.certificateHost = value->text; });
        });
    }
    if (key == u"CertificatePort") {
        if (value->type != NRdpVariant::kUInt32) return kNRdpTypeMismatch;
        return whileIdle([&] {
            if (value->uint32 > 0xffff) return kNComInvalidArgument;
            p_.certificatePort = value->uint32;
            return kNComOK;
        });
    }
    return kNComInvalidArgument;
}

NComResult NRdpControl::get_Property(const char16_t* name, NRdpVariant* value) {
    if (!name || !value) return kNComPointer;
    const std::u16string key = name;
    if (key == u"DesktopScaleFactor")
        *value = NRdpVariant::ofUInt32(p_.desktopScaleFactor);
    else if (key == u"DeviceScaleFactor")
        *value = NRdpVariant::ofUInt32(p_.deviceScaleFactor);
    else if (key == u"EnableZoom")
        *value = NRdpVariant::ofBool(p_.enableZoom);
    else if (key == u"ZoomLevel")
        *value = NRdpVariant::ofUInt32(p_.zoomLevel);
    else if (key == u"CertificateHost")
        *value = NRdpVariant::ofString(p_.certificateHost);
    else if (key == u"CertificatePort")
        *value = NRdpVariant::ofUInt32(p_.certificatePort);
    else
        return kNComInvalidArgument;
    return kNComOK;
}

}  // namespace

NComResult nrdpCreateControl(const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    auto* control = new NRdpControl;
    NComResult result = control->queryInterface(iid, out);
    control->release();  // the creator's reference; the answer holds its own
    return result;
}

void nrdpControlRegisterClasses() {
    ncomRegisterClass(kNRdpControlClassId, &nrdpCreateControl);
}
