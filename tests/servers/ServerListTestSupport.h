// What the server list tests share: a list configured the way every test configures it.
#pragma once

#include <string>

#include "ServersTestSupport.h"
#include "servers/QDServerList.h"

namespace serverstest {

// A server list over the folder with the keychain and the device identifiers "dev-1", not yet
// started. With appIdentity the client's id, code and version are given; names default to the usual
// ones; the policy and gateway session come from `services` (its keychain and device identifiers are
// replaced).
inline NRef<QDServerList> newServerList(const std::string& folder, NKeychain* keychain,
                                        bool appIdentity = true, QDServerStorageNames* names = nullptr,
                                        QDServerList::Services services = {}) {
    NRef<QDServerList> list = nnew<QDServerList>();
    services.keychain = NRef<NKeychain>(keychain);
    services.deviceUID = NRef<NString>(NSTR("dev-1"));
    services.deviceUIDSoftware = NRef<NString>(NSTR("dev-1"));
    NRef<QDServerStorageNames> usual = names ? nullptr : QDServerStorageNames::defaultNames();
    list->configureCloudWithServices(str(folder).get(), names ? names : usual.get(), nullptr, nullptr,
                                     appIdentity ? NSTR("com.quendal.client") : nullptr,
                                     appIdentity ? NSTR("QD") : nullptr, appIdentity ? NSTR("1.2") : nullptr,
                                     services);
    return list;
}

}  // namespace serverstest
