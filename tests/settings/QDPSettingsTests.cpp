// QDP computers: defaults, key lists, credentials per authentication type in the keychain, the QDP
// URL parameters, the editor's descriptors and port check, the display list and the per-display mode
// keys.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/QDPSettings.h"

using namespace settingstest;

namespace {

NRef<QDPSettings> qdp(NKeychain* keychain = nullptr) {
    return newComputer<QDPSettings>(kQDConnectionTypeQDP, keychain);
}

std::string valueText(NObject* value) {
    if (!value) return "<null>";
    if (NString* string = ncast<NString>(value)) return text(string);
    if (NNumber* number = ncast<NNumber>(value)) return std::to_string(number->longLongValue());
    return "<other>";
}

std::vector<std::string> values(NDictionary* descriptor, NString* entry) {
    std::vector<std::string> out;
    NArray* list = descriptor ? ncast<NArray>(descriptor->objectForKeyNoRetain(entry)) : nullptr;
    for (uint64_t i = 0; list && i < list->count(); ++i)
        out.push_back(valueText(list->objectAtIndexNoRetain(i)));
    return out;
}

}  // namespace

TEST(QDPSettings, DefaultsOfANewComputer) {
    NRef<QDPSettings> settings = qdp();
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* key;
        const char* expected;
    };
    const Case cases[] = {
        {"clipboard.isAutoSyncEnabled", "1"},
        {"qdp.authType", "-1"},
        {"qdp.enableH264", "1"},
        {"qdp.disableH264HWDec", "0"},
        {"qdp.disableH264HWEnc", "0"},
        {"qdp.enableHEVC", "1"},
        {"qdp.disableHEVCHWDec", "0"},
        {"qdp.disableHEVCHWEnc", "0"},
        {"qdp.enableScaling", "1"},
        {"qdp.enableSound", "1"},
        {"qdp.keyboardMode", "qdp.keyboardModeUnicode"},
        {"qdp.qualityLevel", "qdp.qualityLevel.balanced"},
        {"qdp.activeDisplayID", "4294967295"},
        {"qdp.enablePrinting", "0"},
        {"qdp.needStoreAuth", "1"},
        {"qdp.protocol", "qdp.protocol.tcp"},
        {"qdp.port", "<null>"},
        {"qdp.configURL", "<null>"},
        {"qdp.display.list", "<null>"},
        {"qdp.display0ModeID", "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(valueText(settings->objectForKey(str(c.key).get()).get()), c.expected) << c.key;
    EXPECT_EQ(settings->port(), 5850);
    EXPECT_TRUE(settings->needStoreAuth());
    EXPECT_EQ(settings->activeDisplayID(), 0xFFFFFFFFu);
    EXPECT_EQ(text(settings->protocolTitle()), "TARN");
    EXPECT_EQ(settings->username(), nullptr);
}

TEST(QDPSettings, SharedKeysFollowAuthTypeAndCloud) {
    CloudPolicyGuard cloud(true);
    struct Case {
        int32_t authType;  // 99: none stored
        const char* agentKind;
        std::vector<std::string> own;  // the QDP keys among the shared ones
    };
    const Case cases[] = {
        {99, "agent.useAgentNone", {"qdp.port", "qdp.authType", "qdp.protocol"}},
        {6, "agent.useAgentNone", {"qdp.port", "qdp.authType", "qdp.protocol"}},
        {5, "agent.useCloud", {"qdp.port", "qdp.authType"}},
        {3, "agent.useAgentNone", {"qdp.port", "qdp.protocol"}},
        {2, "agent.useLocal", {"qdp.port"}},
        {8, "agent.useAgentNone", {"qdp.port", "qdp.protocol"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.authType) + " " + c.agentKind);
        NRef<QDPSettings> settings = qdp();
        if (c.authType != 99) settings->setAuthType(c.authType);
        settings->setAgentUseAgentKind(str(c.agentKind).get());
        std::vector<std::string> own;
        for (const std::string& key : strings(settings->sharedKeys().get()))
            if (key.rfind("qdp.", 0) == 0) own.push_back(key);
        EXPECT_EQ(own, c.own);
    }
    EXPECT_EQ(strings(qdp()->localKeys().get()),
              (std::vector<std::string>{"generic.appSpecificSettings", "macAddress", "hideLocalCursor",
                                        "alwaysShowCursor", "qdp.enableH264", "qdp.disableH264HWDec",
                                        "qdp.disableH264HWEnc", "qdp.enableHEVC", "qdp.disableHEVCHWDec",
                                        "qdp.disableHEVCHWEnc", "qdp.enableScaling", "qdp.enableSound",
                                        "qdp.qualityLevel", "qdp.activeDisplayID", "qdp.enablePrinting",
                                        "qdp.keyboardMode", "ssh.tunnelAuthType"}));
}

TEST(QDPSettings, CredentialsInTheKeychainByAuthType) {
    struct Case {
        int32_t authType;
        bool needStoreAuth;
        bool expectedNeedStoreAuth;
        std::vector<std::string> itemKeys;  // empty: no item
    };
    const Case cases[] = {
        {-1, true, true, {}},
        {0, true, true, {}},
        {2, true, false, {}},
        {3, true, false, {}},
        {5, true, true, {"qdpPassword"}},
        {6, true, true, {"qdpPassword", "qdpUsername"}},
        {8, true, false, {}},
        {6, false, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.authType) + (c.needStoreAuth ? " kept" : " not kept"));
        TempKeychain keychain;
        NRef<QDPSettings> settings = qdp(keychain.get());
        settings->setAuthType(c.authType);
        settings->setNeedStoreAuth(c.needStoreAuth);
        (void)settings->setObjectForKey(NSTR("alice"), kQDPKeyUsername);
        (void)settings->setObjectForKey(NSTR("pa55"), kQDPKeyPassword);
        EXPECT_EQ(settings->needStoreAuth(), c.expectedNeedStoreAuth);
        settings->clearUnstoredSecrets();
        settings->saveSecrets();
        EXPECT_EQ(keychainItemKeys(keychain.get(), settings.get()), c.itemKeys);
        // Unstored credentials leave the object; a type that keeps none (the remote user's
        // permission) goes with them, a type that keeps them stays when only this login is not kept.
        bool cleared = !c.expectedNeedStoreAuth;
        EXPECT_EQ(settings->dictionary()->objectForKey(kQDPKeyPassword) == nullptr, cleared);
        EXPECT_EQ(settings->dictionary()->objectForKey(kQDPKeyUsername) == nullptr, cleared);
        EXPECT_EQ(settings->dictionary()->objectForKey(kQDPKeyAuthType) == nullptr,
                  cleared && c.needStoreAuth);
        // The stored views never hold the credentials.
        NRef<NMutableDictionary> stored = settings->dictionaryRepresentation();
        EXPECT_EQ(stored->objectForKey(kQDPKeyUsername), nullptr);
        EXPECT_EQ(stored->objectForKey(kQDPKeyPassword), nullptr);
    }
}

TEST(QDPSettings, CredentialsLoadBack) {
    TempKeychain keychain;
    NRef<QDPSettings> saved = qdp(keychain.get());
    saved->applyURLParameters(dict({{"username", "alice"}, {"password", "pa55"}}).get());
    saved->saveSecrets();
    NRef<NDictionary> attributes = keychain.get()->firstItemForService(saved->serverUid().get());
    ASSERT_NE(attributes, nullptr);
    EXPECT_EQ(text(attributes->stringForKey(kNKeychainAttrAccount)), "alice");

    NRef<QDPSettings> loaded = reloaded<QDPSettings>(saved.get(), keychain.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->authType(), kQDPAuthSystemLogon);
    EXPECT_EQ(text(loaded->username()), "alice");
    EXPECT_EQ(text(loaded->password()), "pa55");

    // Entries of another kind are ignored.
    NRef<QDPSettings> other = qdp();
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(num(7).get(), kQDPItemUsername);
    item->setObjectForKey(NSTR("code"), kQDPItemPassword);
    other->loadSecretsFromKeychainItem(item.get());
    EXPECT_EQ(other->dictionary()->objectForKey(kQDPKeyUsername), nullptr);
    EXPECT_EQ(text(other->dictionary()->stringForKey(kQDPKeyPassword)), "code");
}

TEST(QDPSettings, ClearCredentials) {
    NRef<QDPSettings> settings = qdp();
    settings->applyURLParameters(dict({{"username", "alice"}, {"password", "pa55"}}).get());
    settings->clearCredentials();
    EXPECT_TRUE(settings->secretsModified());
    for (NString* key : {kQDPKeyAuthType, kQDPKeyUsername, kQDPKeyPassword})
        EXPECT_EQ(settings->dictionary()->objectForKey(key), nullptr) << text(key);
    EXPECT_EQ(settings->authType(), kQDPAuthAskIfNeeded);
}

TEST(QDPSettings, URLParameters) {
    struct Case {
        const char* label;
        TextPairs parameters;
        const char* authType;
        const char* username;
        const char* password;
        const char* quality;
        const char* scaling;
        const char* sound;
    };
    const char* b = "qdp.qualityLevel.balanced";
    const Case cases[] = {
        {"user without password", {{"username", "alice"}}, "6", "alice", "<null>", b, "1", "1"},
        {"user and password", {{"username", "alice"}, {"password", "x"}}, "6", "alice", "x", b, "1", "1"},
        {"user wins over code",
         {{"username", "alice"}, {"accessCode", "123"}},
         "6",
         "alice",
         "<null>",
         b,
         "1",
         "1"},
        {"access code", {{"accessCode", "123"}}, "5", "bob", "123", b, "1", "1"},
        {"ask observe", {{"auth", "askObserve"}}, "2", "bob", "old", b, "1", "1"},
        {"ask control", {{"auth", "askControl"}}, "3", "bob", "old", b, "1", "1"},
        {"ask file transfer", {{"auth", "askFT"}}, "8", "bob", "old", b, "1", "1"},
        {"unknown auth", {{"auth", "AskObserve"}}, "-1", "bob", "old", b, "1", "1"},
        {"smooth", {{"quality", "smooth"}}, "-1", "bob", "old", "qdp.qualityLevel.smooth", "1", "1"},
        {"sharp", {{"quality", "sharp"}}, "-1", "bob", "old", "apple.qualityLevel.sharp", "1", "1"},
        {"capital Sharp", {{"quality", "Sharp"}}, "-1", "bob", "old", b, "1", "1"},
        {"switches off", {{"scaling", "0"}, {"sound", "abc"}}, "-1", "bob", "old", b, "0", "0"},
        {"switches on", {{"scaling", "2"}, {"sound", "1"}}, "-1", "bob", "old", b, "1", "1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<QDPSettings> settings = qdp();
        (void)settings->setObjectForKey(NSTR("bob"), kQDPKeyUsername);
        (void)settings->setObjectForKey(NSTR("old"), kQDPKeyPassword);
        settings->applyURLParameters(dict(c.parameters).get());
        EXPECT_EQ(valueText(settings->objectForKey(kQDPKeyAuthType).get()), c.authType);
        EXPECT_EQ(text(settings->username()), c.username);
        EXPECT_EQ(text(settings->password()), c.password);
        EXPECT_EQ(text(settings->stringForKey(kQDPKeyQualityLevel)), c.quality);
        EXPECT_EQ(valueText(settings->objectForKey(kQDPKeyEnableScaling).get()), c.scaling);
        EXPECT_EQ(valueText(settings->objectForKey(kQDPKeyEnableSound).get()), c.sound);
    }
}

TEST(QDPSettings, URLPortIsTakenOnlyAsANumber) {
    struct Case {
        const char* label;
        NRef<NObject> urlPort;
        NRef<NObject> port;
        int64_t expected;
    };
    const Case cases[] = {
        {"url port", num(5900), num(5901), 5900},
        {"port number", nullptr, num(5901), 5901},
        {"port text ignored", nullptr, str("5901"), 5850},
        {"url port text falls to port", str("5902"), num(5903), 5903},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<QDPSettings> settings = qdp();
        NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
        if (c.urlPort) parameters->setObjectForKey(c.urlPort.get(), NSTR("urlPort"));
        if (c.port) parameters->setObjectForKey(c.port.get(), NSTR("port"));
        settings->applyURLParameters(parameters.get());
        EXPECT_EQ(settings->port(), c.expected);
    }
}

TEST(QDPSettings, SelectableAuthTypes) {
    struct Case {
        std::vector<int64_t> offered;
        bool selectable;
    };
    const Case cases[] = {{{}, false},    {{9, 4}, false}, {{9}, false},
                          {{9, 6}, true}, {{0}, true},     {{5, 4}, true}};
    for (const Case& c : cases) {
        NRef<NMutableArray> types = NMutableArray::array();
        for (int64_t type : c.offered) types->addObject(num(type).get());
        EXPECT_EQ(QDPSettings::hasSelectableAuthType(types.get()), c.selectable) << c.offered.size();
    }
    EXPECT_FALSE(QDPSettings::hasSelectableAuthType(nullptr));
    EXPECT_FALSE(QDPSettings::hasSelectableAuthType(NArray::arrayWithObject(NSTR("6")).get()));
    for (int32_t type : {-1, 0, 5, 6}) EXPECT_TRUE(QDPSettings::authTypeStoresCredentials(type)) << type;
    for (int32_t type : {-2, 1, 2, 3, 4, 7, 8, 9})
        EXPECT_FALSE(QDPSettings::authTypeStoresCredentials(type)) << type;
}

TEST(QDPSettings, EditorDescriptors) {
    NRef<QDPSettings> settings = qdp();
    NRef<NDictionary> auth = settings->propertyDescriptorForKey(kQDPKeyAuthType);
    EXPECT_EQ(values(auth.get(), kQDSettingsItemValues), (std::vector<std::string>{"-1", "0", "5", "6"}));
    EXPECT_EQ(values(auth.get(), kQDSettingsItemFriendlyValues),
              (std::vector<std::string>{"Ask if needed", "No authentication", "Access code",
                                        "Remote workload credentials"}));
    NRef<NDictionary> quality = settings->propertyDescriptorForKey(kQDPKeyQualityLevel);
    EXPECT_EQ(values(quality.get(), kQDSettingsItemValues),
              (std::vector<std::string>{"qdp.qualityLevel.smooth", "qdp.qualityLevel.balanced",
                                        "apple.qualityLevel.sharp"}));
    EXPECT_EQ(values(settings->propertyDescriptorForKey(kQDPKeyKeyboardMode).get(), kQDSettingsItemValues),
              (std::vector<std::string>{"qdp.keyboardModeUnicode", "qdp.keyboardModeKeysyms"}));
    struct Prompt {
        NString* key;
        const char* type;
        const char* prompt;
    };
    for (const Prompt& p : {Prompt{kQDPKeyPort, "int", "promptQDPPort"},
                            Prompt{kQDPKeyUsername, "string", "promptQDPUsername"}}) {
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(p.key);
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(text(descriptor->stringForKey(kQDSettingsItemType)), p.type);
        EXPECT_EQ(text(descriptor->stringForKey(kQDSettingsItemPromptValue)), p.prompt);
    }
    EXPECT_TRUE(nisEqualObjects(settings->propertyDescriptorForKey(kRFBKeyAddress).get(),
                                nnew<RFBServerSettings>()->propertyDescriptorForKey(kRFBKeyAddress).get()));
}

TEST(QDPSettings, PortValidationSkipsCloudComputers) {
    struct Case {
        int64_t port;  // 0x7fff: none stored
        bool cloud;
        bool valid;
    };
    const Case cases[] = {
        {0x7fff, false, true}, {5850, false, true}, {0, false, false},
        {70000, false, false}, {-1, false, false},  {0x100000000LL + 5850, false, false},
        {0, true, true},       {70000, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.port) + (c.cloud ? " cloud" : " direct"));
        NRef<RFBServerSettings> made = c.cloud
                                           ? RFBServerSettings::cloudSettingsWithConnectionType(
                                                 kQDConnectionTypeQDP, NSTR("Office"), NSTR("M-1"), nullptr)
                                           : NRef<RFBServerSettings>(qdp());
        QDPSettings* settings = ncast<QDPSettings>(made.get());
        ASSERT_NE(settings, nullptr);
        EXPECT_EQ(settings->agentUseCloud(), c.cloud);
        if (c.port != 0x7fff) settings->setPort(c.port);
        std::vector<std::string> errors = errorTexts(settings->validate().get());
        EXPECT_EQ(errors, c.valid ? std::vector<std::string>{}
                                  : std::vector<std::string>{"qdp.port=errorServerPort"});
    }
}

TEST(QDPSettings, DisplayListAndSelectorTitles) {
    NRef<QDPSettings> settings = qdp();
    EXPECT_EQ(settings->displaySelectorItems(), nullptr);
    EXPECT_FALSE(settings->supportsDisplaySelection());
    EXPECT_TRUE(
        values(settings->propertyDescriptorForKey(kQDPKeyActiveDisplayID).get(), kQDSettingsItemValues)
            .empty());

    settings->setDisplayList(displayList({{0xFFFFFFFFu, 1920, 1080}, {0xFFFFFFFEu, 1920, 1080}}).get());
    EXPECT_FALSE(settings->supportsDisplaySelection());

    settings->setDisplayList(
        displayList({{0xFFFFFFFFu, 3840, 1080}, {0xFFFFFFFEu, 3840, 1080}, {1, 1920, 1080}, {2, 1920, 1080}})
            .get());
    EXPECT_TRUE(settings->supportsDisplaySelection());
    const std::vector<std::string> titles = {"Combined 3840x1080", "Splitted 3840x1080",
                                             "Display 1: 1920x1080", "Display 2: 1920x1080"};
    EXPECT_EQ(strings(settings->displaySelectorItems().get()), titles);
    // The editor names each display as the viewer does.
    NRef<NDictionary> choice = settings->propertyDescriptorForKey(kQDPKeyActiveDisplayID);
    EXPECT_EQ(values(choice.get(), kQDSettingsItemFriendlyValues), titles);
    EXPECT_EQ(values(choice.get(), kQDSettingsItemValues),
              (std::vector<std::string>{"4294967295", "4294967294", "1", "2"}));

    settings->selectDisplayAtIndex(3);
    EXPECT_EQ(settings->activeDisplayID(), 2u);
    EXPECT_EQ(settings->activeDisplayIndex(), 3u);
    // Only the active display is saved.
    NRef<NMutableDictionary> stored = settings->dictionaryRepresentation();
    EXPECT_EQ(valueText(stored->objectForKey(kQDPKeyActiveDisplayID).get()), "2");
    EXPECT_EQ(stored->objectForKey(kQDPKeyDisplayList), nullptr);
}

TEST(QDPSettings, DisplayModeKeys) {
    struct Case {
        int64_t index;
        const char* key;
    };
    const Case cases[] = {{0, "qdp.display0ModeID"},
                          {3, "qdp.display3ModeID"},
                          {9, "qdp.display9ModeID"},
                          {10, "<null>"},
                          {-1, "<null>"},
                          {1LL << 40, "<null>"}};
    for (const Case& c : cases) {
        EXPECT_EQ(text(QDPSettings::displayModeIDKeyAtIndex(c.index)), c.key) << c.index;
        EXPECT_EQ(text(QDPSettings::displayModeIDAtIndex(c.index)), c.key) << c.index;
    }
    struct Back {
        const char* key;
        int64_t index;
    };
    const Back backs[] = {{"qdp.display3ModeID", 3}, {"qdp.display0ModeID", 0},  {"qdp.display10ModeID", -1},
                          {"qdp.port", -1},          {"qdp.display3modeID", -1}, {"", -1}};
    for (const Back& c : backs) {
        EXPECT_EQ(QDPSettings::displayIndexForModeIDKey(str(c.key).get()), c.index) << c.key;
        EXPECT_EQ(QDPSettings::firstDisplayWithModeID(str(c.key).get()), c.index) << c.key;
    }
    EXPECT_EQ(QDPSettings::displayIndexForModeIDKey(nullptr), -1);
}

TEST(QDPSettings, DisplayWritesLeaveTheSecretsFlagsAlone) {
    NRef<QDPSettings> settings = qdp();
    ASSERT_FALSE(settings->secretsLoaded());
    ASSERT_FALSE(settings->secretsModified());
    uint64_t before = settings->dictionary()->count();
    settings->setDisplayList(
        displayList({{0xFFFFFFFFu, 800, 600}, {0xFFFFFFFEu, 800, 600}, {7, 800, 600}}).get());
    settings->setActiveDisplayID(0xFFFFFFFEu);
    settings->setDisplayModeIDForDisplay(0, 0x1f);
    settings->setDisplayModeIDForDisplay(9, 0x20);
    settings->setDisplayModeIDForDisplay(10, 0x21);
    settings->setDisplayModeIDForDisplay(-1, 0x22);
    EXPECT_FALSE(settings->secretsLoaded());
    EXPECT_FALSE(settings->secretsModified());
    // The list, the active display and two mode keys; indexes without a key store nothing.
    EXPECT_EQ(settings->dictionary()->count(), before + 4);
    EXPECT_EQ(valueText(settings->displayModeIDForDisplay(0).get()), "31");
    EXPECT_EQ(valueText(settings->displayModeIDForDisplay(9).get()), "32");
    EXPECT_EQ(settings->displayModeIDForDisplay(10), nullptr);
    EXPECT_EQ(settings->displayModeIDForDisplay(1), nullptr);
    EXPECT_EQ(settings->activeDisplayID(), 0xFFFFFFFEu);
    // Mode keys are not saved.
    EXPECT_EQ(settings->dictionaryRepresentation()->objectForKey(NSTR("qdp.display0ModeID")), nullptr);
}

TEST(QDPSettings, ClassesByConnectionTypeAndAliases) {
    EXPECT_NE(qdp(), nullptr);
    NRef<RFBServerSettings> ssh =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeSSH, nullptr, nullptr, nullptr);
    EXPECT_EQ(ncast<QDPSettings>(ssh.get()), nullptr);
    NRef<QDPSettings> settings = qdp();
    settings->setConfigURL(NSTR("https://config.example/c"));
    EXPECT_EQ(text(settings->configURL()), "https://config.example/c");
    EXPECT_EQ(settings->dictionaryRepresentation()->objectForKey(kQDPKeyConfigURL), nullptr);
    settings->setHostOS(NSTR("macosx"));
    EXPECT_EQ(text(settings->stringForKey(kRFBKeyHostOS)), "macosx");
    settings->setHostOS(nullptr);
    EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeyHostOS), nullptr);
    // A copy keeps the class.
    NRef<RFBServerSettings> copied = RFBServerSettings::settingsCopy(settings.get());
    EXPECT_NE(ncast<QDPSettings>(copied.get()), nullptr);
}
