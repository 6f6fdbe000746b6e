// A scripted RDP control for the viewer's tests: it answers the control's interfaces, records every
// property set and method called ("Name=value", in order), and answers as the test scripts it (a
// result per property, interfaces it does not have, the extended disconnect reason and the error
// description). The container's own needs (MRdpControlHosting) are served by a real control behind
// it, which never connects. Registered under the control's class id in place of the real one.
//
// GUI thread only, like the control.
#pragma once

#include <atomic>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/rdpcontrol/NRdpControl.h"
#include "platform/rdpcontrol/NRdpControlApi.h"

struct FakeRdpScript {
    std::map<std::string, NComResult> results;  // property or method name -> its answer
    std::set<std::string> missing;              // interface names the control does not have
    int32_t extendedReason = 0;
    std::u16string errorDescription;
    int32_t gatewaySupported = 1;
    std::vector<std::string> calls;  // what the viewer did, in order (passwords as "<set>")
    std::u16string password;         // the last ClearTextPassword
    std::u16string gatewayPassword;  // the last GatewayPassword
    int made = 0;                    // controls made with this script
};

// The script the next controls use (the test owns it; null: answer everything with S_OK).
void fakeRdpSetScript(FakeRdpScript* script);
// Registers the fake under the control's class id (and `restore` puts the real control back).
void fakeRdpRegister();
void fakeRdpRestore();

#define FAKE_PUT_INT(Name, T)                                                \
    NComResult put_##Name(T value) override {                                \
        return record(#Name, std::to_string(static_cast<long long>(value))); \
    }                                                                        \
    NComResult get_##Name(T* value) override {                               \
        *value = 0;                                                          \
        return kNComOK;                                                      \
    }
#define FAKE_PUT_TEXT(Name)                                 \
    NComResult put_##Name(const char16_t* value) override { \
        return record(#Name, nrdpUTF8(nrdpString(value)));  \
    }                                                       \
    NComResult get_##Name(char16_t** value) override {      \
        *value = nullptr;                                   \
        return kNComOK;                                     \
    }

class FakeRdpControl : public IMsRdpClient,
                       public IMsRdpClient2,
                       public IMsRdpClient5,
                       public IMsRdpClient6,
                       public IMsRdpClient7,
                       public IMsRdpClient8,
                       public IMsRdpClient9,
                       public IMsTscSecuredSettings,
                       public IMsTscAdvancedSettings,
                       public IMsRdpClientAdvancedSettings,
                       public IMsRdpClientSecuredSettings,
                       public IMsRdpClientAdvancedSettings2,
                       public IMsRdpClientAdvancedSettings5,
                       public IMsRdpClientAdvancedSettings7,
                       public IMsRdpClientAdvancedSettings8,
                       public IMsRdpClientTransportSettings,
                       public IMsRdpClientTransportSettings2,
                       public ITSRemoteProgram,
                       public IMsRdpClientNonScriptable2,
                       public IMsRdpClientNonScriptable3,
                       public IMsRdpClientNonScriptable4,
                       public IMsRdpClientNonScriptable5,
                       public IMsRdpExtendedSettings {
public:
    explicit FakeRdpControl(FakeRdpScript* script);

    NComResult queryInterface(const NComGUID& iid, void** out) override;
    uint32_t addRef() override { return ++count_; }
    uint32_t release() override {
        const uint32_t left = --count_;
        if (left == 0) delete this;
        return left;
    }

    // IMsRdpClient
    FAKE_PUT_TEXT(Server)
    FAKE_PUT_TEXT(Domain)
    FAKE_PUT_TEXT(UserName)
    FAKE_PUT_INT(DesktopWidth, int32_t)
    FAKE_PUT_INT(DesktopHeight, int32_t)
    FAKE_PUT_INT(ColorDepth, int32_t)
    FAKE_PUT_TEXT(FullScreenTitle)
    FAKE_PUT_INT(FullScreen, NVariantBool)
    NComResult get_ExtendedDisconnectReason(int32_t* reason) override;
    NComResult get_SecuredSettings(IMsTscSecuredSettings** settings) override;
    NComResult get_AdvancedSettings(IMsTscAdvancedSettings** settings) override;
    NComResult get_ClientAdvancedSettings(IMsRdpClientAdvancedSettings** settings) override;
    NComResult get_ClientSecuredSettings(IMsRdpClientSecuredSettings** settings) override;
    NComResult Connect() override { return record("Connect", ""); }
    NComResult Disconnect() override { return record("Disconnect", ""); }
    // 2, 5 to 9
    NComResult get_AdvancedSettings2(IMsRdpClientAdvancedSettings2** settings) override;
    NComResult get_AdvancedSettings5(IMsRdpClientAdvancedSettings5** settings) override;
    NComResult get_TransportSettings(IMsRdpClientTransportSettings** settings) override;
    NComResult get_RemoteProgram(ITSRemoteProgram** program) override;
    NComResult GetErrorDescription(uint32_t reason, uint32_t extended, char16_t** description) override;
    NComResult get_TransportSettings2(IMsRdpClientTransportSettings2** settings) override;
    NComResult get_AdvancedSettings7(IMsRdpClientAdvancedSettings7** settings) override;
    NComResult get_AdvancedSettings8(IMsRdpClientAdvancedSettings8** settings) override;
    NComResult UpdateSessionDisplaySettings(uint32_t w, uint32_t h, uint32_t, uint32_t, uint32_t, uint32_t ds,
                                            uint32_t dv) override {
        return record("UpdateSessionDisplaySettings", std::to_string(w) + "x" + std::to_string(h) + "," +
                                                          std::to_string(ds) + "," + std::to_string(dv));
    }
    // settings objects
    FAKE_PUT_TEXT(StartProgram)
    FAKE_PUT_TEXT(WorkDir)
    FAKE_PUT_INT(DisableRdpdr, int32_t)
    FAKE_PUT_INT(Compress, int32_t)
    FAKE_PUT_INT(ContainerHandledFullScreen, int32_t)
    NComResult put_ClearTextPassword(const char16_t* value) override {
        script_->password = nrdpString(value);
        return record("ClearTextPassword", "<set>");
    }
    FAKE_PUT_INT(RDPPort, int32_t)
    FAKE_PUT_INT(ConnectToServerConsole, NVariantBool)
    FAKE_PUT_INT(DisableCtrlAltDel, int32_t)
    FAKE_PUT_INT(RedirectPrinters, NVariantBool)
    FAKE_PUT_INT(RedirectDrives, NVariantBool)
    FAKE_PUT_INT(PerformanceFlags, int32_t)
    FAKE_PUT_INT(KeyboardHookMode, int32_t)
    FAKE_PUT_INT(EnableAutoReconnect, NVariantBool)
    FAKE_PUT_INT(SmartSizing, NVariantBool)
    FAKE_PUT_INT(RedirectClipboard, NVariantBool)
    FAKE_PUT_INT(PublicMode, NVariantBool)
    FAKE_PUT_INT(AudioRedirectionMode, uint32_t)
    FAKE_PUT_INT(AudioQualityMode, uint32_t)
    FAKE_PUT_INT(AudioCaptureRedirectionMode, NVariantBool)
    FAKE_PUT_INT(NetworkConnectionType, uint32_t)
    FAKE_PUT_INT(BandwidthDetection, NVariantBool)
    NComResult get_GatewayIsSupported(int32_t* supported) override;
    FAKE_PUT_INT(GatewayUsageMethod, uint32_t)
    FAKE_PUT_TEXT(GatewayHostname)
    FAKE_PUT_INT(GatewayCredsSource, uint32_t)
    FAKE_PUT_INT(GatewayUserSelectedCredsSource, uint32_t)
    FAKE_PUT_INT(GatewayProfileUsageMethod, uint32_t)
    FAKE_PUT_TEXT(GatewayUsername)
    NComResult put_GatewayPassword(const char16_t* value) override {
        script_->gatewayPassword = nrdpString(value);
        return record("GatewayPassword", "<set>");
    }
    FAKE_PUT_TEXT(GatewayDomain)
    FAKE_PUT_INT(GatewayCredSharing, uint32_t)
    FAKE_PUT_INT(GatewayPreAuthRequirement, uint32_t)
    FAKE_PUT_INT(RemoteProgramMode, NVariantBool)
    NComResult ServerStartProgram(const char16_t* program, const char16_t*, const char16_t* dir, NVariantBool,
                                  const char16_t* arguments, NVariantBool) override {
        return record("ServerStartProgram", nrdpUTF8(nrdpString(program)) + "|" +
                                                nrdpUTF8(nrdpString(arguments)) + "|" +
                                                nrdpUTF8(nrdpString(dir)));
    }
    FAKE_PUT_INT(UIParentWindowHandle, int64_t)
    FAKE_PUT_TEXT(ConnectionBarText)
    FAKE_PUT_INT(EnableCredSspSupport, NVariantBool)
    FAKE_PUT_INT(PromptForCredentials, NVariantBool)
    FAKE_PUT_INT(RedirectDynamicDrives, NVariantBool)
    FAKE_PUT_INT(AllowCredentialSaving, NVariantBool)
    FAKE_PUT_INT(PromptForCredsOnClient, NVariantBool)
    FAKE_PUT_INT(AllowPromptingForCredentials, NVariantBool)
    FAKE_PUT_INT(UseMultimon, NVariantBool)
    NComResult put_Property(const char16_t* name, const NRdpVariant* value) override;
    NComResult get_Property(const char16_t*, NRdpVariant*) override { return kNComOK; }

private:
    ~FakeRdpControl();
    NComResult record(const char* name, const std::string& value);
    bool has(const char* name) const;
    template <class T>
    NComResult handOut(const char* name, T** out);

    std::atomic<uint32_t> count_{1};
    FakeRdpScript* script_;
    FakeRdpScript quiet_;
    NComPtr<IMsRdpClient> inner_;  // the real control behind, for the container
};

#undef FAKE_PUT_INT
#undef FAKE_PUT_TEXT
