// RDP computers: defaults, key lists, credentials in the keychain, the inline gateway, the desktop
// size profiles, the RDP URL parameters, the editor's descriptors and the checks before saving.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/RDPSettings.h"

using namespace settingstest;

namespace {

NRef<RDPSettings> rdp(NKeychain* keychain = nullptr) {
    return newComputer<RDPSettings>(kQDConnectionTypeRDP, keychain);
}

std::string shown(NObject* value) {
    if (!value) return "<null>";
    if (NString* string = ncast<NString>(value)) return text(string);
    if (NNumber* number = ncast<NNumber>(value)) return std::to_string(number->longLongValue());
    return "<other>";
}

std::string valueOf(QDSettingsModel* settings, const char* key) {
    return shown(settings->objectForKey(str(key).get()).get());
}

struct KeyValue {
    const char* key;
    const char* expected;
};

}  // namespace

TEST(RDPSettings, DefaultsOfANewComputer) {
    NRef<RDPSettings> settings = rdp();
    ASSERT_NE(settings, nullptr);
    const KeyValue cases[] = {
        {"rdp.port", "<null>"},
        {"rdp.needStoreAuth", "1"},
        {"rdp.tsgNeedStoreAuth", "1"},
        {"rdp.tsgEnabled", "<null>"},
        {"rdp.remoteAppMode", "0"},
        {"rdp.tsmfEnabled", "0"},
        {"rdp.desktopSizeProfile", "rdp.desktopSizeProfileAutofit"},
        {"rdp.desktopScaleProfile", "rdp.desktopScaleProfileAuto"},
        {"rdp.desktopWidth", "1024"},
        {"rdp.desktopHeight", "768"},
        {"rdp.useMultimon", "0"},
        {"rdp.consoleSession", "0"},
        {"rdp.performanceProfile", "rdp.performanceProfileAuto"},
        {"rdp.colorDepth", "32"},
        {"rdp.enableWallpaper", "1"},
        {"rdp.enableFullWindowDrag", "1"},
        {"rdp.enableMenuAnimations", "1"},
        {"rdp.enableTheming", "1"},
        {"rdp.enableCursorShadow", "1"},
        {"rdp.enableCursorSettings", "1"},
        {"rdp.enableFontSmoothing", "1"},
        {"rdp.enableDesktopComposition", "0"},
        {"rdp.keyboardMode", "vnc.keyboardModeUnicode"},
        {"rdp.optimizeForRetina", "0"},
        {"rdp.redirectSound", "rdp.redirectSoundQualityDynamic"},
        {"rdp.redirectSoundRecording", "0"},
        {"rdp.redirectPrinters", "0"},
        {"rdp.redirectFilesMode", "rdp.redirectDisksMode.none"},
        {"rdp.compression", "0"},
        {"rdp.enableNSCodec", "0"},
        {"rdp.enableRemoteFX", "0"},
        {"rdp.RemoteFXMode", "rdp.RemoteFXMode.video"},
        {"rdp.enableEGFX", "0"},
        {"rdp.disableEGFXH264", "<null>"},
        {"rdp.enableUSBDR", "0"},
        {"rdp.enableNLA", "1"},
        {"rdp.ignoreCert", "<null>"},
        {"clipboard.isAutoSyncEnabled", "1"},
        {"rdp.username", "<null>"},
    };
    for (const KeyValue& c : cases) EXPECT_EQ(valueOf(settings.get(), c.key), c.expected) << c.key;
    EXPECT_EQ(settings->port(), 3389);
    EXPECT_TRUE(settings->needStoreAuth());
    EXPECT_EQ(text(settings->protocolTitle()), "RDP");
    EXPECT_FALSE(settings->supportsDisplaySelection());
    EXPECT_TRUE(settings->handlesConnectionType(kQDConnectionTypeRDP));
    EXPECT_FALSE(settings->handlesConnectionType(kQDConnectionTypeVNC));
    EXPECT_FALSE(settings->handlesConnectionType(nullptr));
    // The class answers to the tokens of its bases.
    EXPECT_NE(ncast<RFBServerSettings>(settings.get()), nullptr);
    EXPECT_NE(ncast<QDSettingsModel>(settings.get()), nullptr);
}

TEST(RDPSettings, SharedAndLocalKeysFollowTheSwitches) {
    struct Case {
        bool gateway;
        bool remoteApp;
        std::vector<std::string> own;  // the RDP part of the shared keys
    };
    const std::vector<std::string> tail = {"rdp.tsmfEnabled", "rdp.alternateShell",
                                           "rdp.shellWorkingDirectory", "droid.keyboardType"};
    const Case cases[] = {
        {false, false, {"rdp.port", "rdp.tsgEnabled", "rdpTsg.UID", "rdp.remoteAppMode"}},
        {true,
         false,
         {"rdp.port", "rdp.tsgEnabled", "rdp.tsgHost", "rdp.tsgPort", "rdp.tsgBypassLocal",
          "rdp.tsgUseSameCredentials", "rdpTsg.UID", "rdp.remoteAppMode"}},
        {false,
         true,
         {"rdp.port", "rdp.tsgEnabled", "rdpTsg.UID", "rdp.remoteAppMode", "rdp.remoteAppProgram",
          "rdp.remoteAppCmdLine", "rdp.remoteAppWorkDir"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.gateway ? "gateway " : "") + (c.remoteApp ? "remote app" : ""));
        NRef<RDPSettings> settings = rdp();
        (void)settings->setBoolForKey(c.gateway, kRDPKeyTsgEnabled);
        (void)settings->setBoolForKey(c.remoteApp, kRDPKeyRemoteAppMode);
        NRef<NMutableArray> keys = NMutableArray::array();
        settings->addSharedKeys(keys.get());
        std::vector<std::string> expected = c.own;
        expected.insert(expected.end(), tail.begin(), tail.end());
        EXPECT_EQ(strings(keys.get()), expected);
    }
    NRef<NMutableArray> local = NMutableArray::array();
    rdp()->addLocalKeys(local.get());
    std::vector<std::string> localKeys = strings(local.get());
    ASSERT_EQ(localKeys.size(), 27u);
    EXPECT_EQ(localKeys.front(), "rdp.tsgNeedStoreAuth");
    EXPECT_EQ(localKeys.back(), "rdp.compression");
    // Kept in memory only: never in what is saved.
    NRef<RDPSettings> settings = rdp();
    settings->setNeedStoreAuth(false);
    (void)settings->setBoolForKey(true, kRDPKeyEnableNLA);
    (void)settings->setObjectForKey(kRDPSizeFullscreen, kRDPKeyDesktopSizeProfile);
    NRef<NMutableDictionary> stored = settings->dictionaryRepresentation();
    EXPECT_EQ(stored->objectForKey(kRDPKeyNeedStoreAuth), nullptr);
    EXPECT_EQ(stored->objectForKey(kRDPKeyEnableNLA), nullptr);
    EXPECT_EQ(text(stored->stringForKey(kRDPKeyDesktopSizeProfile)), "rdp.desktopSizeProfileFullscreen");
}

TEST(RDPSettings, PortAndCombinedUserName) {
    NRef<RDPSettings> settings = rdp();
    bool modified = settings->secretsModified();
    settings->setPort(3390);
    EXPECT_EQ(settings->port(), 3390);
    EXPECT_EQ(settings->secretsModified(), modified);
    struct Case {
        const char* domain;  // null: absent
        const char* user;
        const char* expected;
    };
    const Case cases[] = {
        {"CORP", "alice", "CORP\\alice"}, {"", "alice", "alice"},       {nullptr, "alice", "alice"},
        {"CORP", nullptr, "<null>"},      {nullptr, nullptr, "<null>"},
    };
    for (const Case& c : cases) {
        NRef<RDPSettings> one = rdp();
        if (c.domain) (void)one->setObjectForKey(str(c.domain).get(), kRDPKeyDomain);
        if (c.user) (void)one->setObjectForKey(str(c.user).get(), kRDPKeyUsername);
        EXPECT_EQ(shown(one->username().get()), c.expected);
    }
    // A string where a flag belongs reads as "keep the credentials".
    (void)settings->setObjectForKey(NSTR("no"), kRDPKeyNeedStoreAuth);
    EXPECT_TRUE(settings->needStoreAuth());
}

TEST(RDPSettings, CredentialsInTheKeychain) {
    struct Case {
        bool needStoreAuth;
        bool gateway;
        bool gatewayStore;
        std::vector<std::string> itemKeys;
    };
    const Case cases[] = {
        {true, false, true, {"rdpDomain", "rdpPassword", "rdpUsername"}},
        {true,
         true,
         true,
         {"rdpDomain", "rdpGatewayDomain", "rdpGatewayPassword", "rdpGatewayUsername", "rdpPassword",
          "rdpUsername"}},
        {true, true, false, {"rdpDomain", "rdpPassword", "rdpUsername"}},
        {false, true, true, {"rdpGatewayDomain", "rdpGatewayPassword", "rdpGatewayUsername"}},
        {false, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.needStoreAuth) + std::to_string(c.gateway) +
                     std::to_string(c.gatewayStore));
        TempKeychain keychain;
        NRef<RDPSettings> settings = rdp(keychain.get());
        (void)settings->setBoolForKey(c.gateway, kRDPKeyTsgEnabled);
        (void)settings->setBoolForKey(c.gatewayStore, kRDPKeyTsgNeedStoreAuth);
        settings->setNeedStoreAuth(c.needStoreAuth);
        const KeyValue values[] = {{"rdp.username", "alice"},   {"rdp.password", "pa55"},
                                   {"rdp.domain", "CORP"},      {"rdp.tsgUsername", "gw"},
                                   {"rdp.tsgPassword", "gwpw"}, {"rdp.tsgDomain", "GWD"}};
        for (const KeyValue& v : values)
            (void)settings->setObjectForKey(str(v.expected).get(), str(v.key).get());
        settings->clearUnstoredSecrets();
        settings->saveSecrets();
        EXPECT_EQ(keychainItemKeys(keychain.get(), settings.get()), c.itemKeys);
        // Unstored passwords leave the object; user names and domains stay.
        EXPECT_EQ(valueOf(settings.get(), "rdp.password"), c.needStoreAuth ? "pa55" : "<null>");
        EXPECT_EQ(valueOf(settings.get(), "rdp.tsgPassword"), c.gatewayStore ? "gwpw" : "<null>");
        EXPECT_EQ(valueOf(settings.get(), "rdp.username"), "alice");
        EXPECT_EQ(valueOf(settings.get(), "rdp.tsgDomain"), "GWD");
        NRef<NMutableDictionary> stored = settings->dictionaryRepresentation();
        for (const KeyValue& v : values) EXPECT_EQ(stored->objectForKey(str(v.key).get()), nullptr) << v.key;
    }
}

TEST(RDPSettings, CredentialsLoadBackAndClear) {
    TempKeychain keychain;
    NRef<RDPSettings> saved = rdp(keychain.get());
    (void)saved->setBoolForKey(true, kRDPKeyTsgEnabled);
    saved->applyURLParameters(dict({{"rdpUsername", "alice"},
                                    {"rdpPassword", "pa55"},
                                    {"rdpDomain", "CORP"},
                                    {"rdgUsername", "gw"},
                                    {"rdgPassword", "gwpw"}})
                                  .get());
    saved->saveSecrets();
    NRef<NDictionary> attributes = keychain.get()->firstItemForService(saved->serverUid().get());
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(text(attributes->stringForKey(kNKeychainAttrAccount)), "CORP\\alice");

    NRef<RDPSettings> loaded = reloaded<RDPSettings>(saved.get(), keychain.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(valueOf(loaded.get(), "rdp.password"), "pa55");
    EXPECT_EQ(valueOf(loaded.get(), "rdp.tsgPassword"), "gwpw");
    loaded->clearCredentials();
    EXPECT_TRUE(loaded->secretsModified());
    const KeyValue after[] = {{"rdp.password", "<null>"},
                              {"rdp.tsgPassword", "<null>"},
                              {"rdp.username", "alice"},
                              {"rdp.domain", "CORP"},
                              {"rdp.tsgUsername", "gw"}};
    for (const KeyValue& c : after) EXPECT_EQ(valueOf(loaded.get(), c.key), c.expected) << c.key;

    // Without the inline gateway its entries are not read; entries of another kind are ignored.
    NRef<RDPSettings> other = rdp();
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(num(7).get(), kRDPItemUsername);
    item->setObjectForKey(NSTR("pw"), kRDPItemPassword);
    item->setObjectForKey(NSTR("gw"), kRDPItemGatewayUsername);
    other->loadSecretsFromKeychainItem(item.get());
    EXPECT_EQ(other->dictionary()->objectForKey(kRDPKeyUsername), nullptr);
    EXPECT_EQ(text(other->dictionary()->stringForKey(kRDPKeyPassword)), "pw");
    EXPECT_EQ(other->dictionary()->objectForKey(kRDPKeyTsgUsername), nullptr);
}

TEST(RDPSettings, InlineGatewayItem) {
    TempKeychain keychain;
    NRef<RDPSettings> settings = rdp();
    EXPECT_EQ(settings->inlineGatewaySettings(keychain.get()), nullptr);
    (void)settings->setBoolForKey(true, kRDPKeyTsgEnabled);
    (void)settings->setObjectForKey(NSTR("gw.example"), kRDPKeyTsgHost);
    (void)settings->setIntForKey(8443, kRDPKeyTsgPort);
    (void)settings->setObjectForKey(NSTR("gw"), kRDPKeyTsgUsername);
    (void)settings->setObjectForKey(NSTR("gwpw"), kRDPKeyTsgPassword);
    NRef<RDGServerSettings> item = settings->inlineGatewaySettings(keychain.get());
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(valueOf(item.get(), "rdp.tsgHost"), "gw.example");
    EXPECT_EQ(valueOf(item.get(), "rdp.tsgPort"), "8443");
    // The computer holds no flags, so the item's own initial ones are removed.
    EXPECT_EQ(item->dictionary()->objectForKey(kRDPKeyTsgUseSameCredentials), nullptr);
    EXPECT_EQ(item->dictionary()->objectForKey(kRDPKeyTsgBypassLocal), nullptr);
    EXPECT_EQ(valueOf(item.get(), "rdp.tsgUsername"), "gw");
    EXPECT_EQ(valueOf(item.get(), "rdp.tsgPassword"), "gwpw");
    // With the RDP credentials the gateway's own are not copied.
    (void)settings->setBoolForKey(true, kRDPKeyTsgUseSameCredentials);
    item = settings->inlineGatewaySettings(keychain.get());
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->usesSameCredentials());
    EXPECT_EQ(item->dictionary()->objectForKey(kRDPKeyTsgPassword), nullptr);
}

TEST(RDPSettings, DesktopSizeByProfile) {
    struct Case {
        const char* profile;  // null: the default
        int32_t width;        // 0: no custom width stored
        int32_t height;
        NResult status;
        int64_t expectedWidth;
        int64_t expectedHeight;
    };
    const Case cases[] = {
        {nullptr, 0, 0, NResultFail, 1, 2},
        {"rdp.desktopSizeProfileFullscreen", 0, 0, NResultFail, 1, 2},
        {"rdp.desktopSizeProfileFullscreenPortrait", 0, 0, NResultFail, 1, 2},
        {"rdp.desktopSizeProfile1600x900", 0, 0, NResultFail, 1, 2},
        {"rdp.desktopSizeProfile2732x2048", 0, 0, NResultOK, 2732, 2048},
        {"rdp.desktopSizeProfile2208x1242", 0, 0, NResultOK, 2208, 1242},
        {"rdp.desktopSizeProfile1920x1080", 0, 0, NResultOK, 1920, 1080},
        {"rdp.desktopSizeProfile800x600", 0, 0, NResultOK, 800, 600},
        {"rdp.desktopSizeProfileCustom", 0, 0, NResultOK, 1024, 768},
        {"rdp.desktopSizeProfileCustom", 1600, 900, NResultOK, 1600, 900},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile ? c.profile : "default");
        NRef<RDPSettings> settings = rdp();
        if (c.profile) (void)settings->setObjectForKey(str(c.profile).get(), kRDPKeyDesktopSizeProfile);
        if (c.width) (void)settings->setIntForKey(c.width, kRDPKeyDesktopWidth);
        if (c.height) (void)settings->setIntForKey(c.height, kRDPKeyDesktopHeight);
        RDPDesktopSize size{1, 2};
        EXPECT_EQ(settings->desktopSize(&size), c.status);
        EXPECT_EQ(size.width, c.expectedWidth);
        EXPECT_EQ(size.height, c.expectedHeight);
    }
    NRef<RDPSettings> settings = rdp();
    (void)settings->setObjectForKey(num(5).get(), kRDPKeyDesktopSizeProfile);
    RDPDesktopSize size{1, 2};
    EXPECT_EQ(settings->desktopSize(&size), NResultFail);
}
