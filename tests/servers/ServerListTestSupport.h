// What the server list tests share: a list configured the way every test configures it.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "ServersTestSupport.h"
#include "servers/QDServerList.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"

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

// Gives the list's VNC computer `uid` a saved password (a keychain secret) and a screenshot file in
// `folder`: with the device part its folder brings, the local remains of a computer that a change
// from another device must keep until the computer is truly gone.
inline void giveLocalRemains(QDServerList* list, const std::string& folder, const char* uid) {
    RFBServerSettings* stored = serverWithUid(list->servers().get(), uid);
    ASSERT_TRUE(stored);
    NRef<RFBServerSettings> edited = RFBServerSettings::settingsCopy(stored);
    RFBSettings* vnc = ncast<RFBSettings>(edited.get());
    ASSERT_TRUE(vnc);
    vnc->setSecurityType(kRFBSecurityVNCPassword);
    vnc->setNeedStoreAuth(true);
    vnc->setVNCPassword(NSTR("s3cret"));
    NResult saved = NResultFail;
    (void)list->saveServer(edited.get(), &saved);
    ASSERT_EQ(NResultOK, saved);
    std::filesystem::create_directories(folder + "/screenshots");
    std::ofstream(folder + "/screenshots/thumb_" + uid + ".png") << "png";
}

}  // namespace serverstest
