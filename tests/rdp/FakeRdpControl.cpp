#include "FakeRdpControl.h"

namespace {

FakeRdpScript* gScript = nullptr;

NComResult createFake(const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    auto* control = new FakeRdpControl(gScript);
    const NComResult result = control->queryInterface(iid, out);
    control->release();
    return result;
}

struct Face {
    const NComGUID* iid;
    const char* name;
};

}  // namespace

void fakeRdpSetScript(FakeRdpScript* script) {
    gScript = script;
}

void fakeRdpRegister() {
    ncomRegisterClass(kNRdpControlClassId, &createFake);
}

void fakeRdpRestore() {
    ncomRegisterClass(kNRdpControlClassId, &nrdpCreateControl);
}

FakeRdpControl::FakeRdpControl(FakeRdpScript* script) : script_(script ? script : &quiet_) {
    ++script_->made;
    (void)nrdpCreateControl(IMsRdpClient::kIID, inner_.putVoid());
}

FakeRdpControl::~FakeRdpControl() = default;

bool FakeRdpControl::has(const char* name) const {
    return script_->missing.count(name) == 0;
}

NComResult FakeRdpControl::record(const char* name, const std::string& value) {
    script_->calls.push_back(value.empty() ? std::string(name) : std::string(name) + "=" + value);
    auto found = script_->results.find(name);
    return found == script_->results.end() ? kNComOK : found->second;
}

NComResult FakeRdpControl::queryInterface(const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    *out = nullptr;
    if (iid == MRdpControlHosting::kIID) return inner_->queryInterface(iid, out);
#define FAKE_FACE(T)                           \
    if (iid == T::kIID) {                      \
        if (!has(#T)) return kNComNoInterface; \
        *out = static_cast<T*>(this);          \
        addRef();                              \
        return kNComOK;                        \
    }
    if (iid == MComUnknown::kIID) {
        *out = static_cast<IMsRdpClient*>(this);
        addRef();
        return kNComOK;
    }
    FAKE_FACE(IMsRdpClient)
    FAKE_FACE(IMsRdpClient2)
    FAKE_FACE(IMsRdpClient5)
    FAKE_FACE(IMsRdpClient6)
    FAKE_FACE(IMsRdpClient7)
    FAKE_FACE(IMsRdpClient8)
    FAKE_FACE(IMsRdpClient9)
    FAKE_FACE(IMsRdpClientNonScriptable2)
    FAKE_FACE(IMsRdpClientNonScriptable3)
    FAKE_FACE(IMsRdpClientNonScriptable4)
    FAKE_FACE(IMsRdpClientNonScriptable5)
    FAKE_FACE(IMsRdpExtendedSettings)
#undef FAKE_FACE
    return kNComNoInterface;
}

template <class T>
NComResult FakeRdpControl::handOut(const char* name, T** out) {
    *out = nullptr;
    if (!has(name)) return kNComNoInterface;
    *out = static_cast<T*>(this);
    addRef();
    return kNComOK;
}

NComResult FakeRdpControl::get_ExtendedDisconnectReason(int32_t* reason) {
    *reason = script_->extendedReason;
    return kNComOK;
}
NComResult FakeRdpControl::get_SecuredSettings(IMsTscSecuredSettings** s) {
    return handOut("IMsTscSecuredSettings", s);
}
NComResult FakeRdpControl::get_AdvancedSettings(IMsTscAdvancedSettings** s) {
    return handOut("IMsTscAdvancedSettings", s);
}
NComResult FakeRdpControl::get_ClientAdvancedSettings(IMsRdpClientAdvancedSettings** s) {
    return handOut("IMsRdpClientAdvancedSettings", s);
}
NComResult FakeRdpControl::get_ClientSecuredSettings(IMsRdpClientSecuredSettings** s) {
    return handOut("IMsRdpClientSecuredSettings", s);
}
NComResult FakeRdpControl::get_AdvancedSettings2(IMsRdpClientAdvancedSettings2** s) {
    return handOut("IMsRdpClientAdvancedSettings2", s);
}
NComResult FakeRdpControl::get_AdvancedSettings5(IMsRdpClientAdvancedSettings5** s) {
    return handOut("IMsRdpClientAdvancedSettings5", s);
}
NComResult FakeRdpControl::get_TransportSettings(IMsRdpClientTransportSettings** s) {
    return handOut("IMsRdpClientTransportSettings", s);
}
NComResult FakeRdpControl::get_RemoteProgram(ITSRemoteProgram** s) {
    return handOut("ITSRemoteProgram", s);
}
NComResult FakeRdpControl::get_TransportSettings2(IMsRdpClientTransportSettings2** s) {
    return handOut("IMsRdpClientTransportSettings2", s);
}
NComResult FakeRdpControl::get_AdvancedSettings7(IMsRdpClientAdvancedSettings7** s) {
    return handOut("IMsRdpClientAdvancedSettings7", s);
}
NComResult FakeRdpControl::get_AdvancedSettings8(IMsRdpClientAdvancedSettings8** s) {
    return handOut("IMsRdpClientAdvancedSettings8", s);
}

NComResult FakeRdpControl::GetErrorDescription(uint32_t, uint32_t, char16_t** description) {
    *description = nrdpTaskString(script_->errorDescription);
    return kNComOK;
}

NComResult FakeRdpControl::get_GatewayIsSupported(int32_t* supported) {
    *supported = script_->gatewaySupported;
    return kNComOK;
}

NComResult FakeRdpControl::put_Property(const char16_t* name, const NRdpVariant* value) {
    std::string text;
    if (value->type == NRdpVariant::kUInt32) text = std::to_string(value->uint32);
    if (value->type == NRdpVariant::kBool) text = value->boolean ? "true" : "false";
    return record(nrdpUTF8(nrdpString(name)).c_str(), text);
}
