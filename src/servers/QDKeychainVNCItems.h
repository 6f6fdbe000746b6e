// What a keychain offers when it keeps the VNC accounts a desktop stores for computers it found on
// the local network: the item of a service name and the password of an account of that service.
// The keychains of this platform do not offer it, so the server list's Bonjour credentials come
// only from a keychain object that does (a test's own, or a future platform keychain).
//
// Threads: as the keychain that offers it.
#pragma once

#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

// The item attribute that names the account.
#define kQDKeychainVNCItemAccountKey NSTR("acct")

class MKeychainVNCStuff : public virtual MObject {
    N_INTERFACE(MKeychainVNCStuff)
public:
    // The item of the service name (a dictionary whose "acct" names the account), or null.
    virtual NRef<NDictionary> vncItemForServiceName(NString* serviceName) = 0;
    // The password bytes of the account of the service name, or null.
    virtual NRef<NData> vncPasswordData(NString* account, NString* serviceName) = 0;

protected:
    MKeychainVNCStuff() = default;
    ~MKeychainVNCStuff() override = default;
};
