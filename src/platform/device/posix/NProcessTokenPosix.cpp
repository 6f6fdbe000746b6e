// The process token's privileges as Linux capabilities (capget/capset on the calling thread).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstring>

#include "platform/device/NWinSecurity.h"

namespace {

struct Capabilities {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[_LINUX_CAPABILITY_U32S_3]{};
};

bool readCapabilities(Capabilities* sets) {
    return ::syscall(SYS_capget, &sets->header, sets->data) == 0;
}

}  // namespace

namespace nplatform {

NResult NProcessToken::lookupPrivilegeValue(const char* name, uint32_t* value) {
    if (name && std::strcmp(name, "SeTakeOwnershipPrivilege") == 0) {
        *value = CAP_FOWNER;
        return NResultOK;
    }
    return NResultNotFound;
}

NResult NProcessToken::privilegeCheck(uint32_t value, bool* enabled) {
    Capabilities sets;
    if (value >= 32 * _LINUX_CAPABILITY_U32S_3 || !readCapabilities(&sets)) return NResultFail;
    *enabled = (sets.data[value / 32].effective & (1u << (value % 32))) != 0;
    return NResultOK;
}

NResult NProcessToken::adjustPrivilege(uint32_t value, bool enable) {
    Capabilities sets;
    if (value >= 32 * _LINUX_CAPABILITY_U32S_3 || !readCapabilities(&sets)) return NResultFail;
    uint32_t bit = 1u << (value % 32);
    __user_cap_data_struct& word = sets.data[value / 32];
    if (enable && (word.permitted & bit) == 0) return NResultNoPermission;
    if (((word.effective & bit) != 0) == enable) return NResultOK;
    word.effective = enable ? (word.effective | bit) : (word.effective & ~bit);
    return ::syscall(SYS_capset, &sets.header, sets.data) == 0 ? NResultOK : NResultNoPermission;
}

}  // namespace nplatform
