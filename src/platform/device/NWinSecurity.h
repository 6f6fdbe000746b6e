// The account and privilege services the device identifiers use, answered from this system.
//
// - Sessions: a process's session is its login session (/proc/<pid>/sessionid). The session of the
//   running process belongs to the account the process runs as; its domain is the computer's name,
//   as for a local account. Other sessions are not known here (NResultNotFound).
// - Accounts: "domain\user" (or "user") names a user of the user database; its security identifier
//   is the usual one for a Unix user, "S-1-22-1-<uid>", of type kNSidTypeUser.
// - Privileges: a privilege is the capability that grants the same power ("SeTakeOwnershipPrivilege"
//   is CAP_FOWNER, the right to change files one does not own); the process token is the process's
//   own capability sets. Enabling raises a capability the process is permitted to use; one it is not
//   permitted fails with NResultNoPermission, as enabling a privilege the token does not hold fails.
#pragma once

#include <cstdint>
#include <string>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NDeviceFacts;
class NString;

constexpr int32_t kNSidTypeUser = 1;

class NWTSApiHelper : public NObject {
    N_OBJECT(NWTSApiHelper)
public:
    NWTSApiHelper();
    explicit NWTSApiHelper(NDeviceFacts* facts);
    void* cast(const char* token) override;

    // The class factory's shared helper, retained; null when the class is not registered.
    static NRef<NWTSApiHelper> shared();
    // The factory function of the class registration (the running system's facts).
    static NObject* create();

    NResult userNameForSession(uint32_t session, NRef<NString>* userName);
    NResult domainForSession(uint32_t session, NRef<NString>* domain);
    // The session of the running process.
    NResult sessionOfCurrentProcess(uint32_t* session);

protected:
    ~NWTSApiHelper() override = default;

private:
    NRef<NDeviceFacts> facts_;
};

namespace nplatform {

// The security identifier of an account, as text, and its type.
NResult lookupAccountName(NDeviceFacts* facts, const std::string& account, std::string* sid, int32_t* type);

// The running process's capability sets standing in for its access token.
class NProcessToken : public NObject {
    N_OBJECT(NProcessToken)
public:
    NProcessToken() = default;
    void* cast(const char* token) override;

    // The privilege's number, or NResultNotFound for a name this system has no equivalent of.
    static NResult lookupPrivilegeValue(const char* name, uint32_t* value);
    // Whether the privilege is in force; a failure when the sets cannot be read.
    NResult privilegeCheck(uint32_t value, bool* enabled);
    // Puts the privilege in force or out of it.
    NResult adjustPrivilege(uint32_t value, bool enable);

protected:
    ~NProcessToken() override = default;
};

// The token of the running process.
NResult openProcessToken(NRef<NProcessToken>* token);

struct WinHelper {
    // Enables or disables the named privilege on the token; negative when the token does not hold it.
    static NResult enablePrivilege(NProcessToken* token, const char* name, bool enable);
};

}  // namespace nplatform
