// A computer's secrets in its keychain item: round trips through a keychain on a temporary folder,
// the older item name, removal when nothing is left to keep, the item's attributes.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "foundation/io/NPropertyList.h"
#include "support/LogCapture.h"

using namespace settingstest;

namespace {

constexpr char kPassword[] = "s3cret-pass";
constexpr char kPassphrase[] = "key phrase";

// A computer with an inline SSH tunnel of the auth type, kept secrets or not.
NRef<RFBServerSettings> secretsTunnelled(NKeychain* keychain, NString* authType, bool needStoreAuth) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeSSH, NSTR("Box"), NSTR("box.example"), keychain);
    (void)settings->setBoolForKey(true, kRFBKeySSHUseTunnel);
    (void)settings->setBoolForKey(needStoreAuth, kRFBKeySSHTunnelNeedStoreAuth);
    (void)settings->setObjectForKey(authType, kRFBKeySSHTunnelAuthType);
    return settings;
}

// The object the storage would load: the stored views merged, this keychain, nothing loaded.
NRef<RFBServerSettings> reload(RFBServerSettings* saved, NKeychain* keychain) {
    NRef<RFBServerSettings> loaded = RFBServerSettings::settingsWithDictionary(
        saved->sharedSettingsDictionary().get(), saved->localSettingsDictionary().get(), false);
    loaded->setKeychain(keychain);
    return loaded;
}

NRef<NDictionary> itemDictionary(NKeychain* keychain, NString* uid) {
    NRef<NData> data = keychain->dataForService(uid);
    if (!data) return nullptr;
    NRef<NObject> root = NPropertyList::propertyListWithData(data.get());
    return NRef<NDictionary>(ncast<NDictionary>(root.get()));
}

}  // namespace

TEST(SettingsSecrets, RoundTripByAuthType) {
    struct Case {
        NString* authType;
        bool needStoreAuth;
        std::vector<std::string> itemKeys;  // empty: no item
    };
    const Case cases[] = {
        {kRFBSSHAuthTypePasswordOrInteractive, true, {"sshPassword"}},
        {kRFBSSHAuthTypePublicKey, true, {"sshPassphrase"}},
        {kRFBSSHAuthTypePublicKey, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.authType) + (c.needStoreAuth ? " kept" : " not kept"));
        TempKeychain keychain;
        NRef<RFBServerSettings> settings = secretsTunnelled(keychain.get(), c.authType, c.needStoreAuth);
        (void)settings->setObjectForKey(str(kPassword).get(), kRFBKeySSHTunnelPassword);
        (void)settings->setObjectForKey(str(kPassphrase).get(), kRFBKeySSHTunnelPublicKeyPassphrase);
        EXPECT_TRUE(settings->secretsModified());
        settings->saveSecrets();

        NRef<NDictionary> item = itemDictionary(keychain.get(), settings->serverUid().get());
        if (c.itemKeys.empty()) {
            EXPECT_EQ(item, nullptr);
            continue;
        }
        ASSERT_NE(item, nullptr);
        EXPECT_EQ(sortedKeys(item.get()), c.itemKeys);

        NRef<RFBServerSettings> loaded = reload(settings.get(), keychain.get());
        EXPECT_FALSE(loaded->secretsLoaded());
        EXPECT_EQ(loaded->dictionary()->objectForKey(kRFBKeySSHTunnelPassword), nullptr);
        bool password = c.authType->isEqual(kRFBSSHAuthTypePasswordOrInteractive);
        EXPECT_EQ(text(loaded->stringForKey(kRFBKeySSHTunnelPassword)), password ? kPassword : "<null>");
        EXPECT_EQ(text(loaded->stringForKey(kRFBKeySSHTunnelPublicKeyPassphrase)),
                  password ? "<null>" : kPassphrase);
        EXPECT_TRUE(loaded->secretsLoaded());
        // Loading SSH secrets marks the object modified: the next save rewrites the item.
        EXPECT_TRUE(loaded->secretsModified());
        EXPECT_TRUE(loaded->isEqual(settings.get()));
    }
}

TEST(SettingsSecrets, ItemAttributes) {
    struct Case {
        const char* address;
        const char* label;
    };
    const Case cases[] = {{"box.example", "Quendal Computer: box.example"}, {nullptr, "<null>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        TempKeychain keychain;
        NRef<RFBServerSettings> settings =
            secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
        settings->setAddress(c.address ? str(c.address).get() : nullptr);
        (void)settings->setObjectForKey(str(kPassword).get(), kRFBKeySSHTunnelPassword);
        settings->saveSecrets();
        NRef<NDictionary> attributes = keychain.get()->firstItemForService(settings->serverUid().get());
        ASSERT_NE(attributes, nullptr);
        EXPECT_EQ(text(attributes->stringForKey(kNKeychainAttrLabel)), c.label);
        // The base class has no user name: no account.
        EXPECT_EQ(attributes->objectForKey(kNKeychainAttrAccount), nullptr);
        EXPECT_EQ(attributes->objectForKey(kNKeychainAttrData), nullptr);
    }
}

TEST(SettingsSecrets, OlderItemIsReadAndRemovedWithTheComputer) {
    TempKeychain keychain;
    NRef<RFBServerSettings> settings =
        secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
    NRef<NString> uid = settings->serverUid();
    NRef<NDictionary> secrets =
        NDictionary::dictionaryWithObjectForKey(str(kPassword).get(), NSTR("sshPassword"));
    NRef<NData> data = NPropertyList::dataWithPropertyList(secrets.get());
    NRef<NString> oldAccount = NString::stringWithFormat(NSTR("server_%N"), uid.get());
    ASSERT_EQ(keychain.get()->setDataForAccount(data.get(), oldAccount.get()), NResultOK);

    NRef<RFBServerSettings> loaded = reload(settings.get(), keychain.get());
    EXPECT_EQ(text(loaded->stringForKey(kRFBKeySSHTunnelPassword)), kPassword);

    loaded->removeSecrets();
    EXPECT_EQ(keychain.get()->dataForAccount(oldAccount.get()), nullptr);
    EXPECT_EQ(keychain.get()->dataForService(uid.get()), nullptr);
}

TEST(SettingsSecrets, AnEmptyValueRemovesTheItem) {
    const char* emptied[] = {"", nullptr};
    for (const char* value : emptied) {
        SCOPED_TRACE(value ? "empty string" : "removed");
        TempKeychain keychain;
        NRef<RFBServerSettings> settings =
            secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
        (void)settings->setObjectForKey(str(kPassword).get(), kRFBKeySSHTunnelPassword);
        settings->saveSecrets();
        NRef<NString> uid = settings->serverUid();
        ASSERT_NE(keychain.get()->dataForService(uid.get()), nullptr);

        NRef<NString> newValue = value ? str(value) : nullptr;
        (void)settings->setObjectForKey(newValue.get(), kRFBKeySSHTunnelPassword);
        settings->saveSecrets();
        EXPECT_EQ(keychain.get()->dataForService(uid.get()), nullptr);
    }
}

TEST(SettingsSecrets, NothingWrittenUnlessChanged) {
    TempKeychain keychain;
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeSSH, NSTR("Box"), NSTR("box"), keychain.get());
    EXPECT_FALSE(settings->secretsModified());
    settings->saveSecrets();
    NRef<NArray> items;
    ASSERT_EQ(keychain.get()->itemsMatching(NDictionary::dictionary().get(), &items), NResultOK);
    EXPECT_EQ(items->count(), 0u);
}

TEST(SettingsSecrets, SecretsInAnOlderFileMoveToTheKeychain) {
    TempKeychain keychain;
    NRef<NMutableDictionary> stored =
        dict({{"connectionType", "connectionTypeSSH"},
              {"serverUid", "UID-OLD"},
              {"ssh.tunnelAuthType", "ssh.tunnelAuthType.passwordOrInteractive"},
              {"ssh.tunnelPassword", kPassword}});
    stored->setBoolForKey(true, kRFBKeySSHUseTunnel);
    stored->setBoolForKey(true, kRFBKeySSHTunnelNeedStoreAuth);
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithDictionary(stored.get(), nullptr, false);
    EXPECT_TRUE(settings->secretsModified());
    EXPECT_EQ(settings->sharedSettingsDictionary()->objectForKey(kRFBKeySSHTunnelPassword), nullptr);
    settings->setKeychain(keychain.get());
    settings->saveSecrets();
    NRef<NDictionary> item = itemDictionary(keychain.get(), NSTR("UID-OLD"));
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(text(item->stringForKey(NSTR("sshPassword"))), kPassword);
}

TEST(SettingsSecrets, DamagedItemsCountAsNone) {
    TempKeychain keychain;
    NRef<RFBServerSettings> settings =
        secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
    NRef<NString> uid = settings->serverUid();
    struct Case {
        const char* name;
        NRef<NData> data;
    };
    const Case cases[] = {
        {"array", NPropertyList::dataWithPropertyList(NArray::arrayWithObject(NSTR("x")).get())},
        {"not a property list", NData::dataWithBytes("garbage", 7)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture log;
        ASSERT_EQ(keychain.get()->setDataForService(uid.get(), nullptr, c.data.get()), NResultOK);
        EXPECT_EQ(settings->keychainItemForUid(uid.get()), nullptr);
        NRef<RFBServerSettings> loaded = reload(settings.get(), keychain.get());
        EXPECT_EQ(loaded->stringForKey(kRFBKeySSHTunnelPassword), nullptr);
    }
}

TEST(SettingsSecrets, UnstoredSecretsAreDroppedFromTheItem) {
    TempKeychain keychain;
    NRef<RFBServerSettings> settings =
        secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
    (void)settings->setObjectForKey(str(kPassword).get(), kRFBKeySSHTunnelPassword);
    settings->saveSecrets();
    NRef<NString> uid = settings->serverUid();
    ASSERT_NE(keychain.get()->dataForService(uid.get()), nullptr);

    settings->clearAllCredentials();
    EXPECT_FALSE(settings->sshTunnelNeedStoreAuth());
    // The password stays in memory for this session, but the item goes.
    EXPECT_EQ(text(settings->stringForKey(kRFBKeySSHTunnelPassword)), kPassword);
    settings->clearUnstoredSecrets();
    settings->saveSecrets();
    EXPECT_EQ(keychain.get()->dataForService(uid.get()), nullptr);
}

TEST(SettingsSecrets, SecretsNeverReachTheLog) {
    TempKeychain keychain;
    LogCapture log;
    NRef<RFBServerSettings> settings =
        secretsTunnelled(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive, true);
    (void)settings->setObjectForKey(str(kPassword).get(), kRFBKeySSHTunnelPassword);
    settings->saveSecrets();
    NRef<RFBServerSettings> loaded = reload(settings.get(), keychain.get());
    EXPECT_EQ(text(loaded->stringForKey(kRFBKeySSHTunnelPassword)), kPassword);
    (void)loaded->setObjectForKey(nullptr, kRFBKeySSHTunnelPassword);
    loaded->saveSecrets();
    EXPECT_TRUE(log.mentions("removing keychain info for item " + text(settings->serverUid())));
    EXPECT_FALSE(log.mentions(kPassword)) << log.text();
}
