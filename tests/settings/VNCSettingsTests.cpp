// VNC computers: defaults, key lists, the encoding table and its two forms, the bit-depth and
// server-type rules, the port check, the descriptors and display titles, the credentials per
// security type in the keychain, and the VNC URL parameters.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "ProtocolTestSupport.h"
#include "settings/QDPSettings.h"
#include "settings/RFBSettings.h"

using namespace settingstest;

namespace {

NRef<RFBSettings> vnc(NKeychain* keychain = nullptr) {
    return newComputer<RFBSettings>(kQDConnectionTypeVNC, keychain);
}

// A computer of the security type whose login is kept or not.
NRef<RFBSettings> vncOfType(NKeychain* keychain, int32_t securityType, bool needStoreAuth) {
    NRef<RFBSettings> settings = vnc(keychain);
    settings->setSecurityType(securityType);
    settings->setNeedStoreAuth(needStoreAuth);
    return settings;
}

std::string vncValueText(NObject* value) {
    if (!value) return "<null>";
    if (NString* string = ncast<NString>(value)) return text(string);
    if (NNumber* number = ncast<NNumber>(value)) return std::to_string(number->longLongValue());
    return "<other>";
}

void setAllCredentials(RFBSettings* settings) {
    settings->setVNCPassword(NSTR("vnc-secret"));
    settings->setAppleUsernamePassword(NSTR("amy"), NSTR("apple-secret"));
    settings->setUltraUsernamePassword(NSTR("uli"), NSTR("ultra-secret"));
    settings->setPlainUsernamePassword(NSTR("pat"), NSTR("plain-secret"));
}

const char* const kSecretValues[] = {"vnc-secret", "apple-secret", "ultra-secret", "plain-secret",
                                     "amy",        "uli",          "pat"};

}  // namespace

TEST(VNCSettings, DefaultsOfANewComputer) {
    NRef<RFBSettings> settings = vnc();
    ASSERT_NE(settings, nullptr);
    struct Case {
        const char* key;
        std::string expected;
    };
    const Case cases[] = {
        {"securityType", "-1"},
        {"serverType", "serverType.auto"},
        {"hostOS", "other"},
        {"vnc.keyboardMode", "vnc.keyboardModeUnicode"},
        {"apple.keyboardModeSendClipboard", "0"},
        {"apple.autoUpdateFramebuffer", "1"},
        {"wantsCursorBitmap", "1"},
        {"wantsCursorPosition", "1"},
        {"generic.preferredBpp", "16"},
        {"apple.qualityLevel", "apple.qualityLevelHigh"},
        {"apple.serverScalingEnabled", "1"},
        {"apple.encryptionMode", "apple.encryptionMode.passwordsAndKeys"},
        {"vnc.keyboardType", "vnc.keyboardTypeANSI"},
        {"apple.activeDisplayID", "4294967295"},
        {"clipboard.isAutoSyncEnabled", "1"},
        {"needStoreAuth", "1"},
        {"apple.displayType", "apple.hardwareDisplay"},
        // No defaults: the server facts the client writes, the ports, the credentials.
        {"port", "<null>"},
        {"ard.port", "<null>"},
        {"supportedSecurityTypes", "<null>"},
        {"supportedEncodings", "<null>"},
        {"apple.display.list", "<null>"},
        {"apple.displayTypeSupported", "<null>"},
        {"vncPassword", "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(vncValueText(settings->objectForKey(str(c.key).get()).get()), c.expected);
    }
    EXPECT_EQ(settings->port(), 5900);
    EXPECT_EQ(settings->ardPort(), 3283);
    EXPECT_EQ(settings->preferredBppValue(), 16);
    EXPECT_EQ(settings->activeDisplayID(), 0xFFFFFFFFu);
    EXPECT_TRUE(settings->needStoreAuth());
    EXPECT_TRUE(settings->hasSecurityType());
    EXPECT_FALSE(settings->appleAppleServer10_4());
    EXPECT_EQ(text(settings->protocolTitle()), "VNC");
    EXPECT_EQ(pairTexts(settings->preferredEncodings().get()),
              (std::vector<std::string>{"Zlib:1", "ZRLE:1", "ZlibHex:1", "Tight:1", "Hextile:1", "CoRRE:1",
                                        "RRE:1"}));
}

TEST(VNCSettings, TheDefaultEncodingsAreLeftToTheSession) {
    auto pair = [](NObject* first, bool on) {
        return NMutableArray::arrayWithObjects(first, NNumber::numberWithBool(on).get());
    };
    NRef<RFBSettings> settings = vnc();
    // Filled in with the default list, or with none at all.
    EXPECT_TRUE(settings->usesAutomaticEncodings());
    settings->setPreferredEncodings(nullptr);
    EXPECT_TRUE(settings->usesAutomaticEncodings());
    // The default list stored as a user's editor saves it, by name.
    const char* names[] = {"Zlib", "ZRLE", "ZlibHex", "Tight", "Hextile", "CoRRE", "RRE"};
    NRef<NMutableArray> same = NMutableArray::array();
    for (const char* name : names) same->addObject(pair(str(name).get(), true).get());
    (void)settings->setObjectForKey(same.get(), str("generic.preferredEncodings").get());
    EXPECT_TRUE(settings->usesAutomaticEncodings());
    // Any choice of the user's is kept as it is: another order, one switched off, one left out.
    NRef<NMutableArray> reordered = NMutableArray::arrayWithArray(same.get());
    reordered->exchangeObjectAtIndexWithObjectAtIndex(0, 1);
    NRef<NMutableArray> switchedOff = NMutableArray::arrayWithArray(same.get());
    switchedOff->replaceObjectAtIndexWithObject(6, pair(str("RRE").get(), false).get());
    NRef<NMutableArray> shorter = NMutableArray::arrayWithArray(same.get());
    shorter->removeLastObject();
    for (NMutableArray* own : {reordered.get(), switchedOff.get(), shorter.get()}) {
        (void)settings->setObjectForKey(own, str("generic.preferredEncodings").get());
        EXPECT_FALSE(settings->usesAutomaticEncodings());
    }
    // The depth too while the encodings are left to the session and no depth was chosen; a chosen
    // one is kept, 16 bits (the default's value) as well.
    (void)settings->setObjectForKey(same.get(), str("generic.preferredEncodings").get());
    settings->setPreferredBpp(nullptr);
    EXPECT_TRUE(settings->usesAutomaticDepth());
    for (int32_t chosen : {32, 16}) {
        settings->setPreferredBpp(NNumber::numberWithInt(chosen).get());
        EXPECT_FALSE(settings->usesAutomaticDepth()) << chosen;
    }
    settings->setPreferredBpp(nullptr);
    (void)settings->setObjectForKey(reordered.get(), str("generic.preferredEncodings").get());
    EXPECT_FALSE(settings->usesAutomaticDepth());
    // Apple servers have their quality presets instead.
    NRef<RFBSettings> apple = vnc();
    apple->setServerType(kRFBServerTypeApple);
    EXPECT_FALSE(apple->usesAutomaticEncodings());
    uint64_t count = 0;
    const int32_t* automatic = RFBSettings::automaticEncodings(&count);
    ASSERT_GE(count, 2u);
    EXPECT_EQ(automatic[0], kRFBEncodingTight);
    EXPECT_EQ(automatic[1], kRFBEncodingZRLE);
}

TEST(VNCSettings, SharedAndLocalKeysInOrder) {
    CloudPolicyGuard cloud(true);
    NRef<RFBSettings> settings = vnc();
    EXPECT_EQ(strings(settings->sharedKeys().get()),
              (std::vector<std::string>{"connectionType",
                                        "categories",
                                        "serverUid",
                                        "name",
                                        "address",
                                        "port",
                                        "ard.port",
                                        "securityType",
                                        "serverType",
                                        "hostOS",
                                        "vnc.keyboardMode",
                                        "apple.keyboardModeSendClipboard",
                                        "apple.autoUpdateFramebuffer",
                                        "droid.keyboardType",
                                        "serverKeyboardLayout",
                                        "wantsCursorBitmap",
                                        "wantsCursorPosition",
                                        "ssh.tunnelNeedStoreAuth",
                                        "ssh.useTunnel",
                                        "ssh.tunnelHost",
                                        "ssh.tunnelPort",
                                        "ssh.tunnelUsername",
                                        "ssh.tunnelUID",
                                        "agent.useAgentKind",
                                        "agent.port",
                                        "commonCredentialUID",
                                        "privacy.storeThumbnail",
                                        "notes"}));
    EXPECT_EQ(
        strings(settings->localKeys().get()),
        (std::vector<std::string>{"generic.appSpecificSettings", "macAddress", "hideLocalCursor",
                                  "alwaysShowCursor", "generic.preferredEncodings", "generic.preferredBpp",
                                  "apple.qualityLevel", "apple.serverScalingEnabled", "apple.encryptionMode",
                                  "vnc.keyboardType", "apple.activeDisplayID", "tls.pinnedCertificate",
                                  "vnc.connectionTimeout", "ssh.tunnelAuthType"}));
}

TEST(VNCSettings, EncodingNamesAndNumbers) {
    struct Case {
        const char* name;
        int32_t number;
    };
    const Case named[] = {{"RRE", 2},   {"CoRRE", 4},   {"Hextile", 5}, {"Zlib", 6},
                          {"Tight", 7}, {"ZlibHex", 8}, {"Ultra", 9},   {"ZRLE", 16}};
    for (const Case& c : named) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(RFBSettings::encodingNumberForName(str(c.name).get()), c.number);
        EXPECT_EQ(text(RFBSettings::encodingNames(c.number)), c.name);
    }
    for (const char* unknown : {"zlib", "ZRLE ", "", "Raw"})
        EXPECT_EQ(RFBSettings::encodingNumberForName(str(unknown).get()), -1) << unknown;
    EXPECT_EQ(RFBSettings::encodingNumberForName(nullptr), -1);
    for (int64_t number : {0, 1, 3, 10, 15, 17, -1, -239})
        EXPECT_EQ(RFBSettings::encodingNames(number), nullptr);
}

TEST(VNCSettings, EncodingsStoredAsNumbersPresentedAsNames) {
    struct Case {
        const char* label;
        std::vector<std::pair<NRef<NObject>, bool>> presented;
        std::vector<std::string> stored;
        std::vector<std::string> readBack;
    };
    const Case cases[] = {
        {"two known", {{str("Tight"), false}, {str("ZRLE"), true}}, {"7:0", "16:1"}, {"Tight:0", "ZRLE:1"}},
        // An unknown name is kept as -1 and presented as that number, so the pair is not lost.
        {"unknown name", {{str("Bogus"), true}, {str("Zlib"), true}}, {"-1:1", "6:1"}, {"-1:1", "Zlib:1"}},
        {"number kept", {{num(21), true}}, {"21:1"}, {"21:1"}},
        {"empty", {}, {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<RFBSettings> settings = vnc();
        NRef<NMutableArray> list = NMutableArray::array();
        for (const auto& [first, enabled] : c.presented) list->addObject(pair(first.get(), enabled).get());
        settings->setPreferredEncodings(list.get());
        NRef<NArray> stored = settings->dictionary()->objectOfClassForKey<NArray>(kRFBKeyPreferredEncodings);
        EXPECT_EQ(pairTexts(stored.get()), c.stored);
        EXPECT_EQ(pairTexts(settings->preferredEncodings().get()), c.readBack);
        EXPECT_EQ(pairTexts(ncast<NArray>(
                      settings->localSettingsDictionary()->objectForKeyNoRetain(kRFBKeyPreferredEncodings))),
                  c.stored);
    }
}

TEST(VNCSettings, EncodingsThatAreNoListAreRefused) {
    NRef<RFBSettings> settings = vnc();
    settings->setPreferredEncodings(NArray::arrayWithObject(pair(str("Tight").get(), true).get()).get());
    // Not a list: ignored, the stored preference stays.
    EXPECT_EQ(settings->setObjectForKey(NSTR("Tight"), kRFBKeyPreferredEncodings), NResultOK);
    EXPECT_EQ(pairTexts(settings->preferredEncodings().get()), (std::vector<std::string>{"Tight:1"}));
    // Elements that are not pairs are dropped.
    NRef<NArray> mixed = NArray::arrayWithObjects(NSTR("Zlib"), pair(str("ZRLE").get(), false),
                                                  NArray::arrayWithObject(NSTR("RRE")));
    EXPECT_EQ(settings->setObjectForKey(mixed.get(), kRFBKeyPreferredEncodings), NResultOK);
    EXPECT_EQ(pairTexts(settings->preferredEncodings().get()), (std::vector<std::string>{"ZRLE:0"}));
    // Null removes: the default list again.
    settings->setPreferredEncodings(nullptr);
    EXPECT_EQ(settings->preferredEncodings()->count(), 7u);
}

TEST(VNCSettings, BitDepthRule) {
    struct Case {
        const char* label;
        NRef<NObject> value;
        bool stored;
        int32_t read;
    };
    const Case cases[] = {
        {"8", num(8), true, 8},       {"16", num(16), true, 16},  {"32", num(32), true, 32},
        {"24", num(24), false, 16},   {"0", num(0), false, 16},   {"text", str("32"), false, 16},
        {"null", nullptr, false, 16}, {"-8", num(-8), false, 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<RFBSettings> settings = vnc();
        (void)settings->setObjectForKey(num(32).get(), kRFBKeyPreferredBpp);
        (void)settings->setObjectForKey(c.value.get(), kRFBKeyPreferredBpp);
        EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeyPreferredBpp) != nullptr, c.stored);
        EXPECT_EQ(settings->preferredBppValue(), c.read);
    }
}

TEST(VNCSettings, AppleServersAreNeverLeftAtEightBits) {
    NRef<RFBSettings> settings = vnc();
    settings->setPreferredBpp(num(8).get());
    EXPECT_EQ(settings->preferredBppValue(), 8);
    settings->setServerType(kRFBServerTypeApple);
    EXPECT_TRUE(settings->isAppleServer());
    EXPECT_EQ(settings->preferredBppValue(), 16);
    settings->setPreferredBpp(num(8).get());
    EXPECT_EQ(settings->preferredBppValue(), 16);
    // Any change through the model applies the rule.
    settings->dictionary()->setObjectForKey(num(8).get(), kRFBKeyPreferredBpp);
    (void)settings->setObjectForKey(NSTR("x"), kRFBKeyName);
    EXPECT_EQ(settings->preferredBppValue(), 16);
    EXPECT_EQ(text(settings->protocolTitle()), "Screen Sharing");
    EXPECT_TRUE(settings->isModernAppleServer());
    settings->setAppleAppleServer10_4(true);
    EXPECT_FALSE(settings->isModernAppleServer());
}

TEST(VNCSettings, ServerTypeSetsTheHostOS) {
    struct Case {
        NRef<NObject> type;
        const char* serverType;
        const char* hostOS;
    };
    const Case cases[] = {
        {str("x11vnc"), "x11vnc", "linux"},
        {str("apple"), "apple", "macosx"},
        {str("serverType.vine"), "serverType.vine", "macosx"},
        {str("realvnc"), "realvnc", "windows"},
        {str("ultra"), "ultra", "windows"},
        {str("other"), "other", "windows"},
        // Not a string: ignored.
        {num(3), "serverType.auto", "windows"},
    };
    for (const Case& c : cases) {
        NRef<RFBSettings> settings = vnc();
        settings->setHostOS(NSTR("windows"));
        (void)settings->setObjectForKey(c.type.get(), kRFBKeyServerType);
        EXPECT_EQ(text(settings->serverType()), c.serverType);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyHostOS)), c.hostOS) << c.serverType;
    }
    // Apple only on a VNC computer: the dictionary's own connection type decides.
    NRef<RFBSettings> settings = vnc();
    settings->setServerType(kRFBServerTypeApple);
    settings->dictionary()->setObjectForKey(kQDConnectionTypeQDP, kRFBKeyConnectionType);
    EXPECT_FALSE(settings->isAppleServer());
}

TEST(VNCSettings, PortValidation) {
    struct Case {
        NRef<NNumber> port;  // null: none stored
        bool valid;
    };
    const Case cases[] = {
        {nullptr, true}, {num(5900), true}, {num(1), true},      {num(65535), true},
        {num(0), false}, {num(-5), false},  {num(70000), false}, {num(0x100000000LL + 5900), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port ? std::to_string(c.port->longLongValue()) : "none");
        NRef<RFBSettings> settings = vnc();
        if (c.port) settings->setPort(c.port->longLongValue());
        std::vector<std::string> errors = errorTexts(settings->validate().get());
        EXPECT_EQ(errors.empty(), c.valid);
        if (!c.valid) {
            EXPECT_EQ(errors, (std::vector<std::string>{"port=errorServerPort"}));
        }
    }
}

TEST(VNCSettings, Descriptors) {
    NRef<RFBSettings> settings = vnc();
    NRef<NDictionary> security = settings->propertyDescriptorForKey(kRFBKeySecurityType);
    ASSERT_NE(security, nullptr);
    NArray* values = ncast<NArray>(security->objectForKeyNoRetain(kQDSettingsItemValues));
    std::vector<std::string> offered;
    for (uint64_t i = 0; values && i < values->count(); ++i)
        offered.push_back(vncValueText(values->objectAtIndexNoRetain(i)));
    // Types 262, 31 and 32 are never offered.
    EXPECT_EQ(offered, (std::vector<std::string>{"-1", "1", "2", "113", "30", "259"}));
    EXPECT_EQ(
        strings(ncast<NArray>(security->objectForKeyNoRetain(kQDSettingsItemFriendlyValues))),
        (std::vector<std::string>{"Ask if needed", "No security", "VNC password", "MS logon (UltraVNC only)",
                                  "macOS login (Apple only)", "Unix Login (VeNCrypt)"}));

    struct Prompt {
        const char* key;
        const char* type;
        const char* prompt;
    };
    const Prompt prompts[] = {
        {"port", "int", "promptPort"},
        {"ard.port", "int", "promptARDPort"},
        {"vncPassword", "password", "promptPassword"},
        {"apple.username", "string", "promptAppleUsername"},
        {"ultra.password", "password", "promptUltraPassword"},
        {"plain.username", "string", "username"},
        {"plain.password", "password", "password"},
    };
    for (const Prompt& p : prompts) {
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(str(p.key).get());
        ASSERT_NE(descriptor, nullptr) << p.key;
        EXPECT_EQ(text(descriptor->stringForKey(kQDSettingsItemType)), p.type) << p.key;
        EXPECT_EQ(text(descriptor->stringForKey(kQDSettingsItemPromptValue)), p.prompt) << p.key;
    }
    EXPECT_EQ(
        text(
            settings->propertyDescriptorForKey(kRFBKeyPreferredEncodings)->stringForKey(kQDSettingsItemType)),
        "multiselect");
    // A generic key is answered as the base answers it.
    EXPECT_TRUE(nisEqualObjects(settings->propertyDescriptorForKey(kRFBKeyAddress).get(),
                                nnew<RFBServerSettings>()->propertyDescriptorForKey(kRFBKeyAddress).get()));
}

TEST(VNCSettings, BitDepthChoiceOfAppleServers) {
    struct Case {
        const char* serverType;
        std::vector<std::string> titles;
    };
    const Case cases[] = {
        {"apple", {"16 bits", "32 bits"}},
        {"realvnc", {"8 bits", "16 bits", "32 bits"}},
        {"serverType.auto", {"8 bits", "16 bits", "32 bits"}},
    };
    for (const Case& c : cases) {
        NRef<RFBSettings> settings = vnc();
        settings->setServerType(str(c.serverType).get());
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(kRFBKeyPreferredBpp);
        EXPECT_EQ(strings(ncast<NArray>(descriptor->objectForKeyNoRetain(kQDSettingsItemFriendlyValues))),
                  c.titles)
            << c.serverType;
        EXPECT_EQ(ncast<NArray>(descriptor->objectForKeyNoRetain(kQDSettingsItemValues))->count(),
                  c.titles.size());
    }
}

TEST(VNCSettings, DisplaySelection) {
    NRef<RFBSettings> settings = vnc();
    EXPECT_FALSE(settings->supportsDisplaySelection());
    EXPECT_EQ(settings->displaySelectorItems(), nullptr);
    NRef<NDictionary> empty = settings->propertyDescriptorForKey(kRFBKeyAppleActiveDisplayID);
    EXPECT_EQ(ncast<NArray>(empty->objectForKeyNoRetain(kQDSettingsItemValues))->count(), 0u);

    settings->setDisplayList(displayList({{0xFFFFFFFFu, 1920, 1080}, {69, 1920, 1080}}).get());
    EXPECT_FALSE(settings->supportsDisplaySelection());
    EXPECT_EQ(strings(settings->displaySelectorItems().get()),
              (std::vector<std::string>{"Combined: 1920x1080", "Display 1: 1920x1080"}));

    settings->setDisplayList(
        displayList({{0xFFFFFFFFu, 3840, 1080}, {69, 1920, 1080}, {70, 1920, 1080}}).get());
    EXPECT_TRUE(settings->supportsDisplaySelection());
    EXPECT_EQ(
        strings(settings->displaySelectorItems().get()),
        (std::vector<std::string>{"Combined: 3840x1080", "Display 1: 1920x1080", "Display 2: 1920x1080"}));
    NRef<NDictionary> choice = settings->propertyDescriptorForKey(kRFBKeyAppleActiveDisplayID);
    EXPECT_EQ(
        strings(ncast<NArray>(choice->objectForKeyNoRetain(kQDSettingsItemFriendlyValues))),
        (std::vector<std::string>{"Combined (3840x1080)", "Display 1 (1920x1080)", "Display 2 (1920x1080)"}));
    NArray* ids = ncast<NArray>(choice->objectForKeyNoRetain(kQDSettingsItemValues));
    ASSERT_EQ(ids->count(), 3u);
    EXPECT_EQ(vncValueText(ids->objectAtIndexNoRetain(2)), "70");

    settings->selectDisplayAtIndex(2);
    EXPECT_EQ(settings->activeDisplayID(), 70u);
    EXPECT_EQ(settings->activeDisplayIndex(), 2u);
    // The list is the client's: never saved.
    EXPECT_EQ(settings->dictionaryRepresentation()->objectForKey(kRFBKeyAppleDisplayList), nullptr);
    EXPECT_NE(settings->localSettingsDictionary()->objectForKey(kRFBKeyAppleActiveDisplayID), nullptr);
    settings->setDisplayList(nullptr);
    EXPECT_EQ(settings->displayList(), nullptr);
}

TEST(VNCSettings, CredentialsInTheKeychainBySecurityType) {
    struct Case {
        int32_t securityType;
        bool needStoreAuth;
        std::vector<std::string> itemKeys;  // empty: no item
        const char* account;                // the item's account
    };
    const Case cases[] = {
        {-1, true, {}, nullptr},
        {1, true, {}, nullptr},
        {2, true, {"vncPassword"}, nullptr},
        {30, true, {"applePassword", "appleUsername"}, "amy"},
        {113, true, {"ultraPassword", "ultraUsername"}, "uli"},
        {259, true, {"plainPassword", "plainUsername"}, "pat"},
        {262, true, {}, nullptr},
        {31, true, {}, nullptr},
        {32, true, {}, nullptr},
        {2, false, {}, nullptr},
        {30, false, {}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.securityType) + (c.needStoreAuth ? " kept" : " not kept"));
        TempKeychain keychain;
        NRef<RFBSettings> settings = vncOfType(keychain.get(), c.securityType, c.needStoreAuth);
        setAllCredentials(settings.get());
        settings->clearUnstoredSecrets();
        settings->saveSecrets();
        EXPECT_EQ(keychainItemKeys(keychain.get(), settings.get()), c.itemKeys);
        NRef<NDictionary> attributes = keychain.get()->firstItemForService(settings->serverUid().get());
        if (c.account) {
            ASSERT_NE(attributes, nullptr);
            EXPECT_EQ(text(attributes->stringForKey(kNKeychainAttrAccount)), c.account);
        }
        // The stored views never hold a credential, whatever the type.
        NRef<NData> shared = settings->sharedSettingsData();
        NRef<NData> local = settings->localSettingsData();
        for (const char* secret : kSecretValues) {
            std::string files(reinterpret_cast<const char*>(shared->bytes()), shared->length());
            files.append(reinterpret_cast<const char*>(local->bytes()), local->length());
            EXPECT_EQ(files.find(secret), std::string::npos) << secret;
        }
    }
}

TEST(VNCSettings, CredentialsLoadBackForTheirType) {
    TempKeychain keychain;
    NRef<RFBSettings> saved = vnc(keychain.get());
    saved->setSecurityType(kRFBSecurityUltraMSLogon);
    saved->setUltraUsernamePassword(NSTR("uli"), NSTR("ultra-secret"));
    saved->saveSecrets();

    NRef<RFBSettings> loaded = reloaded<RFBSettings>(saved.get(), keychain.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->securityType(), kRFBSecurityUltraMSLogon);
    EXPECT_FALSE(loaded->secretsLoaded());
    EXPECT_EQ(text(loaded->ultraPassword()), "ultra-secret");
    EXPECT_EQ(text(loaded->username()), "uli");
    EXPECT_TRUE(loaded->isEqual(saved.get()));
}

TEST(VNCSettings, LoadingAnItemBySecurityType) {
    NRef<NMutableDictionary> item = dict({{"vncPassword", "v"},
                                          {"appleUsername", "amy"},
                                          {"ultraUsername", "uli"},
                                          {"ultraPassword", "u"},
                                          {"plainUsername", "pat"},
                                          {"plainPassword", "p"}});
    item->setObjectForKey(num(5).get(), NSTR("applePassword"));  // not a string
    struct Case {
        int32_t securityType;
        std::vector<std::string> present;  // secret keys in the dictionary afterwards
        const char* username;
    };
    const Case cases[] = {
        // Each type loads only its own entries ("apple.password" is the stale one set below).
        {2, {"apple.password", "vncPassword"}, "<null>"},
        // A user name without a password: the stale password goes.
        {30, {"apple.username"}, "amy"},
        {113, {"apple.password", "ultra.password", "ultra.username"}, "uli"},
        {259, {"apple.password", "plain.password", "plain.username"}, "pat"},
        {262, {"apple.password", "plain.password", "plain.username"}, "<null>"},
        {1, {"apple.password"}, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.securityType);
        NRef<RFBSettings> settings = vnc();
        settings->setSecurityType(c.securityType);
        settings->dictionary()->setObjectForKey(NSTR("stale"), kRFBKeyApplePassword);
        settings->loadSecretsFromKeychainItem(item.get());
        std::vector<std::string> present;
        for (NString* key :
             {kRFBKeyVNCPassword, kRFBKeyAppleUsername, kRFBKeyApplePassword, kRFBKeyUltraUsername,
              kRFBKeyUltraPassword, kRFBKeyPlainUsername, kRFBKeyPlainPassword})
            if (settings->dictionary()->objectForKey(key)) present.push_back(text(key));
        std::sort(present.begin(), present.end());
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(text(settings->username()), c.username);
    }
}

TEST(VNCSettings, ClearingCredentials) {
    TempKeychain keychain;
    NRef<RFBSettings> settings = vnc(keychain.get());
    settings->setSecurityType(kRFBSecurityAppleDH);
    setAllCredentials(settings.get());
    settings->saveSecrets();
    ASSERT_FALSE(keychainItemKeys(keychain.get(), settings.get()).empty());

    settings->clearCredentials();
    EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeySecurityType), nullptr);
    for (NString* gone :
         {kRFBKeyVNCPassword, kRFBKeyApplePassword, kRFBKeyUltraPassword, kRFBKeyPlainPassword})
        EXPECT_EQ(settings->dictionary()->objectForKey(gone), nullptr) << text(gone);
    EXPECT_EQ(text(settings->appleUsername()), "amy");
    EXPECT_EQ(text(settings->ultraUsername()), "uli");
    // The next save drops the item's passwords too.
    settings->saveSecrets();
    EXPECT_TRUE(keychainItemKeys(keychain.get(), settings.get()).empty());
}

// A login the user chose not to keep (the credential prompt's "Save password" unticked) leaves the
// passwords out of the keychain and the object; the security type is a setting and stays, and the
// next save of a password the user types in the editor keeps it.
TEST(VNCSettings, ALoginNotKeptLeavesTheSecurityTypeAndATypedPasswordIsKeptAgain) {
    TempKeychain keychain;
    NRef<RFBSettings> settings = vnc(keychain.get());
    settings->setSecurityType(kRFBSecurityVNCPassword);
    settings->setVNCPassword(NSTR("from-the-prompt"));
    settings->setNeedStoreAuth(false);
    settings->clearUnstoredSecrets();
    settings->saveSecrets();
    EXPECT_EQ(settings->securityType(), kRFBSecurityVNCPassword);
    EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeyVNCPassword), nullptr);
    EXPECT_TRUE(keychainItemKeys(keychain.get(), settings.get()).empty());
    EXPECT_EQ(reloaded<RFBSettings>(settings.get(), keychain.get())->securityType(), kRFBSecurityVNCPassword);

    // The settings editor: a copy edited, then saved. An untouched copy keeps the answer.
    NRef<RFBSettings> untouched = NRef<RFBSettings>(ncast<RFBSettings>(settings->copy().get()));
    EXPECT_FALSE(untouched->keepSecretsTypedSince(settings.get()));
    EXPECT_FALSE(untouched->needStoreAuth());
    NRef<RFBSettings> edited = NRef<RFBSettings>(ncast<RFBSettings>(settings->copy().get()));
    edited->setVNCPassword(NSTR("typed"));
    EXPECT_TRUE(edited->keepSecretsTypedSince(settings.get()));
    EXPECT_TRUE(edited->needStoreAuth());
    edited->clearUnstoredSecrets();
    edited->saveSecrets();
    EXPECT_EQ(keychainItemKeys(keychain.get(), edited.get()), std::vector<std::string>{"vncPassword"});
    EXPECT_EQ(text(reloaded<RFBSettings>(edited.get(), keychain.get())->vncPassword()), "typed");
}

// A secret written to an object whose stored secrets were never read is the one kept: the stored
// ones are read first, never loaded back over it later.
TEST(VNCSettings, ASecretWrittenBeforeTheFirstReadIsTheOneKept) {
    struct Case {
        const char* name;
        std::function<void(RFBSettings*)> write;
        const char* expected;  // the password loaded back; "<null>" for none
    };
    const Case cases[] = {
        {"setter", [](RFBSettings* s) { s->setVNCPassword(NSTR("new")); }, "new"},
        {"model", [](RFBSettings* s) { (void)s->setObjectForKey(NSTR("new"), kRFBKeyVNCPassword); }, "new"},
        {"removed", [](RFBSettings* s) { (void)s->setObjectForKey(nullptr, kRFBKeyVNCPassword); }, "<null>"},
        {"cleared",
         [](RFBSettings* s) {
             s->clearCredentials();
             s->setSecurityType(2);
         },
         "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempKeychain keychain;
        NRef<RFBSettings> saved = vnc(keychain.get());
        saved->setSecurityType(kRFBSecurityVNCPassword);
        saved->setVNCPassword(NSTR("old"));
        saved->saveSecrets();
        NRef<RFBSettings> loaded = reloaded<RFBSettings>(saved.get(), keychain.get());
        ASSERT_FALSE(loaded->secretsLoaded());
        c.write(loaded.get());
        loaded->clearUnstoredSecrets();
        loaded->saveSecrets();
        EXPECT_EQ(text(reloaded<RFBSettings>(loaded.get(), keychain.get())->vncPassword()), c.expected);
    }
}

// A session's save writes what the session changed since its start onto the computer as the editor
// left it meanwhile: the editor's port and password stay, the session's security type, host system
// and removed value arrive.
TEST(VNCSettings, ChangesOfOneHolderLandOnTheSettingsAsOthersLeftThem) {
    TempKeychain keychain;
    NRef<RFBSettings> stored = vnc(keychain.get());
    (void)stored->setObjectForKey(NSTR("old notes"), kRFBKeyNotes);
    stored->setVNCPassword(NSTR("old"));
    stored->saveSecrets();
    NRef<RFBSettings> start = NRef<RFBSettings>(ncast<RFBSettings>(stored->copy().get()));
    // The session: a type and a password from its prompt (not to be kept), a host system, no notes.
    NRef<RFBSettings> session = NRef<RFBSettings>(ncast<RFBSettings>(stored->copy().get()));
    session->setSecurityType(kRFBSecurityVNCPassword);
    session->setVNCPassword(NSTR("old"));
    session->setHostOS(NSTR("linux"));
    (void)session->setObjectForKey(nullptr, kRFBKeyNotes);
    // The editor, meanwhile: a port and a new password.
    NRef<RFBSettings> edited = NRef<RFBSettings>(ncast<RFBSettings>(stored->copy().get()));
    (void)edited->setIntForKey(5909, kRFBKeyPort);
    edited->setVNCPassword(NSTR("typed"));

    edited->takeChangesBetween(start.get(), session.get());
    EXPECT_EQ(edited->port(), 5909);
    EXPECT_EQ(text(edited->vncPassword()), "typed");
    EXPECT_EQ(edited->securityType(), kRFBSecurityVNCPassword);
    EXPECT_EQ(text(edited->stringForKey(NSTR("hostOS"))), "linux");
    EXPECT_EQ(edited->dictionary()->objectForKey(kRFBKeyNotes), nullptr);
    // A password the session changed arrives as well.
    session->setVNCPassword(NSTR("from-the-prompt"));
    edited->takeChangesBetween(start.get(), session.get());
    EXPECT_EQ(text(edited->vncPassword()), "from-the-prompt");
}

// What a save would keep of the secrets in memory, by security type and the user's answer.
TEST(VNCSettings, SecretsASaveWouldNotKeep) {
    struct Case {
        int32_t securityType;
        bool needStoreAuth;
        std::vector<std::pair<NString*, const char*>> secrets;
        std::vector<std::string> notKept;
    };
    const Case cases[] = {
        {-1, true, {{kRFBKeyVNCPassword, "v"}}, {"vncPassword"}},
        {2, true, {{kRFBKeyVNCPassword, "v"}}, {}},
        {2, false, {{kRFBKeyVNCPassword, "v"}}, {"vncPassword"}},
        {2, true, {{kRFBKeyVNCPassword, "v"}, {kRFBKeyApplePassword, "a"}}, {"apple.password"}},
        {30, true, {{kRFBKeyAppleUsername, "amy"}, {kRFBKeyApplePassword, "a"}}, {}},
        {30, true, {{kRFBKeyAppleUsername, "amy"}}, {"apple.username"}},
        {259, true, {{kRFBKeyPlainUsername, "pat"}, {kRFBKeyPlainPassword, "p"}}, {}},
        {262,
         true,
         {{kRFBKeyPlainUsername, "pat"}, {kRFBKeyPlainPassword, "p"}},
         {"plain.password", "plain.username"}},
        {31, true, {{kRFBKeyVNCPassword, "v"}}, {"vncPassword"}},
        {2, true, {{kRFBKeyVNCPassword, ""}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.securityType) + (c.needStoreAuth ? " kept" : " not kept"));
        TempKeychain keychain;
        NRef<RFBSettings> settings = vncOfType(keychain.get(), c.securityType, c.needStoreAuth);
        for (const auto& secret : c.secrets)
            (void)settings->setObjectForKey(NString::stringWithUTF8String(secret.second).get(), secret.first);
        NRef<NArray> notKept = settings->secretKeysNotKept();
        std::vector<std::string> keys;
        for (uint64_t i = 0; i < notKept->count(); ++i)
            keys.push_back(text(ncast<NString>(notKept->objectAtIndexNoRetain(i))));
        std::sort(keys.begin(), keys.end());
        EXPECT_EQ(keys, c.notKept);
        EXPECT_TRUE(keychainItemKeys(keychain.get(), settings.get()).empty()) << "asking writes nothing";
    }
}

TEST(VNCSettings, URLParameters) {
    struct Case {
        const char* label;
        TextPairs parameters;
        int32_t securityType;
        int64_t port;
        std::vector<std::pair<NString*, const char*>> secrets;
    };
    const Case cases[] = {
        {"vnc wins over apple",
         {{"vncPassword", "v"}, {"appleUsername", "amy"}, {"applePassword", "a"}},
         2,
         5900,
         {{kRFBKeyVNCPassword, "v"}, {kRFBKeyAppleUsername, "<null>"}}},
        {"apple",
         {{"appleUsername", "amy"}, {"applePassword", "a"}},
         30,
         5900,
         {{kRFBKeyAppleUsername, "amy"}, {kRFBKeyApplePassword, "a"}}},
        {"apple without password",
         {{"appleUsername", "amy"}},
         30,
         5900,
         {{kRFBKeyAppleUsername, "amy"}, {kRFBKeyApplePassword, "<null>"}}},
        {"ultra",
         {{"ultraUsername", "uli"}, {"ultraPassword", "u"}},
         113,
         5900,
         {{kRFBKeyUltraUsername, "uli"}, {kRFBKeyUltraPassword, "u"}}},
        {"unix",
         {{"unixUsername", "pat"}, {"unixPassword", "p"}},
         259,
         5900,
         {{kRFBKeyPlainUsername, "pat"}, {kRFBKeyPlainPassword, "p"}}},
        {"text port", {{"port", "5901"}}, -1, 5901, {}},
        {"url port first", {{"urlPort", "5902"}, {"port", "5901"}}, -1, 5902, {}},
        // A port that is no number leaves the port alone instead of storing 0.
        {"bad port", {{"port", "59x1"}}, -1, 5900, {}},
        {"nothing", {}, -1, 5900, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        NRef<RFBSettings> settings = vnc();
        settings->applyURLParameters(dict(c.parameters).get());
        EXPECT_EQ(settings->securityType(), c.securityType);
        EXPECT_EQ(settings->port(), c.port);
        for (const auto& [key, expected] : c.secrets)
            EXPECT_EQ(text(settings->stringForKey(key)), expected) << text(key);
    }
    NRef<RFBSettings> settings = vnc();
    NRef<NMutableDictionary> numeric = NMutableDictionary::dictionary();
    numeric->setObjectForKey(num(5999).get(), NSTR("urlPort"));
    settings->applyURLParameters(numeric.get());
    EXPECT_EQ(settings->port(), 5999);
}

TEST(VNCSettings, URLCredentialsSurviveStorage) {
    TempKeychain keychain;
    NRef<RFBSettings> settings = vnc(keychain.get());
    settings->applyURLParameters(
        dict({{"unixUsername", "pat"}, {"unixPassword", "p w"}, {"port", "5905"}}).get());
    EXPECT_TRUE(settings->secretsModified());
    settings->clearUnstoredSecrets();
    settings->saveSecrets();
    NRef<RFBSettings> loaded = reloaded<RFBSettings>(settings.get(), keychain.get());
    ASSERT_NE(loaded, nullptr);
    EXPECT_EQ(loaded->securityType(), kRFBSecurityVeNCryptTLSPlain);
    EXPECT_EQ(loaded->port(), 5905);
    EXPECT_EQ(text(loaded->plainUsername()), "pat");
    EXPECT_EQ(text(loaded->plainPassword()), "p w");
}

TEST(VNCSettings, NeedStoreAuthOfAppleTypes) {
    struct Case {
        int32_t securityType;
        bool flag;
        bool expected;
    };
    const Case cases[] = {
        {2, true, true}, {2, false, false}, {31, true, false}, {32, true, false}, {30, true, true}};
    for (const Case& c : cases) {
        NRef<RFBSettings> settings = vnc();
        settings->setSecurityType(c.securityType);
        settings->setNeedStoreAuth(c.flag);
        EXPECT_TRUE(settings->secretsModified());
        EXPECT_EQ(settings->needStoreAuth(), c.expected) << c.securityType << " " << c.flag;
    }
    NRef<RFBSettings> settings = vnc();
    settings->setSecurityType(-7);
    EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeySecurityType), nullptr);
}

TEST(VNCSettings, DescriptionHidesEveryProtocolSecret) {
    NRef<RFBSettings> settings = vnc();
    setAllCredentials(settings.get());
    NRef<QDPSettings> own = newComputer<QDPSettings>(kQDConnectionTypeQDP);
    own->applyURLParameters(dict({{"username", "qdp-user"}, {"password", "qdp-secret"}}).get());
    std::string shown = text(settings->description()) + text(own->description());
    for (const char* secret : kSecretValues) EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    for (const char* secret : {"qdp-user", "qdp-secret"})
        EXPECT_EQ(shown.find(secret), std::string::npos) << secret;
    EXPECT_NE(shown.find("<REDACTED>"), std::string::npos);
}
