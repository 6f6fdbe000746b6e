// For test programs over the program's shared services (they link `servers`): the process's shared
// server list started over a storage folder of the tests' own, and the cloud policy switched for a
// while.
#pragma once

#include <gtest/gtest.h>

#include "foundation/containers/NData.h"
#include "security/NKeychainGeneric.h"
#include "servers/QDServerList.h"
#include "settings/QDGlobalPolicy.h"
#include "support/TestFiles.h"

// Configures the process's shared server list over `folder` (its storage and a keychain of its own;
// the device identifiers are `device`) and starts it; null when there is none. `keychain`, when given,
// receives the list's keychain. The class factory keeps the list.
inline QDServerList* startSharedServerList(const TempFolder& folder, const char* device,
                                           NRef<NKeychainGeneric>* keychain = nullptr) {
    NRef<QDServerList> shared = QDServerList::shared();
    EXPECT_TRUE(shared);
    if (!shared) return nullptr;
    NRef<NKeychainGeneric> store = nnew<NKeychainGeneric>();
    store->setDefaultKeyPath(folder.nfile("default.key").get());
    NRef<NData> legacyKey = NData::dataWithBytes("0123456789abcdef", 16);
    EXPECT_EQ(NResultOK, store->setKeychainFilePath(folder.nfile("keychain.plist").get(), legacyKey.get(),
                                                    folder.nfile("keychain.key").get()));
    QDServerList::Services services;
    services.keychain = store;
    services.deviceUID = NString::stringWithUTF8String(device);
    services.deviceUIDSoftware = services.deviceUID;
    NRef<QDServerStorageNames> names = QDServerStorageNames::defaultNames();
    shared->setDefersCloudStart(true);
    shared->configureCloudWithServices(folder.nfile("storage").get(), names.get(), nullptr, nullptr,
                                       NSTR("com.quendal.client"), NSTR("QD"), NSTR("1.0"), services);
    shared->start();
    if (keychain) *keychain = store;
    return shared.get();
}

// Switches whether the cloud policy allows cloud use for the life of the object, then back.
class CloudAllowedGuard {
public:
    explicit CloudAllowedGuard(bool allowed) : policy_(QDGlobalPolicy::shared()) {
        if (!policy_) return;
        before_ = policy_->cloudAllowed();
        policy_->setCloudAllowed(allowed);
    }
    ~CloudAllowedGuard() {
        if (policy_) policy_->setCloudAllowed(before_);
    }
    CloudAllowedGuard(const CloudAllowedGuard&) = delete;
    CloudAllowedGuard& operator=(const CloudAllowedGuard&) = delete;

private:
    NRef<QDGlobalPolicy> policy_;
    bool before_ = true;
};
