#include "platform/device/NWinSecurity.h"

#include <cstdlib>

#include "foundation/NClassFactory.h"
#include "foundation/text/NString.h"
#include "platform/device/NDeviceFacts.h"
#include "platform/device/NSystemFacts.h"

namespace {

bool readSession(NDeviceFacts* facts, const std::string& path, uint32_t* session) {
    std::string text;
    if (facts->readFile(path, &text) != NDeviceFactsRead::kRead) return false;
    text = NSystemFacts::trim(text);
    if (text.empty() || text.size() > 10 || text.find_first_not_of("0123456789") != std::string::npos)
        return false;
    uint64_t value = std::strtoull(text.c_str(), nullptr, 10);
    if (value > UINT32_MAX) return false;
    *session = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

NWTSApiHelper::NWTSApiHelper() : facts_(NDeviceFacts::createSystem()) {}

NWTSApiHelper::NWTSApiHelper(NDeviceFacts* facts) : facts_(facts) {}

void* NWTSApiHelper::cast(const char* token) {
    N_CAST_AS(NWTSApiHelper)
    return NObject::cast(token);
}

NRef<NWTSApiHelper> NWTSApiHelper::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NWTSApiHelper>(NWTSApiHelper::kClass) : nullptr;
}

NObject* NWTSApiHelper::create() {
    return new NWTSApiHelper;
}

NResult NWTSApiHelper::sessionOfCurrentProcess(uint32_t* session) {
    if (!facts_) return NResultFail;
    return readSession(facts_.get(), "/proc/self/sessionid", session) ? NResultOK : NResultNotFound;
}

NResult NWTSApiHelper::userNameForSession(uint32_t session, NRef<NString>* userName) {
    uint32_t own = 0;
    NDeviceFactsUser user;
    if (!facts_ || !readSession(facts_.get(), "/proc/self/sessionid", &own) || own != session)
        return NResultNotFound;
    if (!facts_->currentUser(&user)) return NResultNotFound;
    *userName = NString::stringWithUTF8String(user.name.c_str());
    return *userName ? NResultOK : NResultFail;
}

NResult NWTSApiHelper::domainForSession(uint32_t session, NRef<NString>* domain) {
    uint32_t own = 0;
    if (!facts_ || !readSession(facts_.get(), "/proc/self/sessionid", &own) || own != session)
        return NResultNotFound;
    NSystemFacts system(facts_.get());
    *domain = NString::stringWithUTF8String(system.hostName().c_str());
    return *domain ? NResultOK : NResultFail;
}

namespace nplatform {

NResult lookupAccountName(NDeviceFacts* facts, const std::string& account, std::string* sid, int32_t* type) {
    size_t slash = account.find('\\');
    std::string name = slash == std::string::npos ? account : account.substr(slash + 1);
    NDeviceFactsUser user;
    if (!facts || !facts->userNamed(name, &user)) return NResultNotFound;
    *sid = "S-1-22-1-" + std::to_string(user.uid);
    *type = kNSidTypeUser;
    return NResultOK;
}

void* NProcessToken::cast(const char* token) {
    N_CAST_AS(NProcessToken)
    return NObject::cast(token);
}

NResult openProcessToken(NRef<NProcessToken>* token) {
    *token = nnew<NProcessToken>();
    return NResultOK;
}

NResult WinHelper::enablePrivilege(NProcessToken* token, const char* name, bool enable) {
    uint32_t value = 0;
    if (!token) return NResultInvalidArguments;
    NResult found = NProcessToken::lookupPrivilegeValue(name, &value);
    if (found != NResultOK) return found;
    return token->adjustPrivilege(value, enable);
}

}  // namespace nplatform
