// A computer's settings: defaults, derived keys, the shared and local key orders, the stored views,
// comparison, copies and the texts shown for it.
#include <gtest/gtest.h>

#include "SettingsTestSupport.h"
#include "foundation/io/NPropertyList.h"
#include "settings/QDServerInfo.h"

using namespace settingstest;

namespace {

NRef<RFBServerSettings> newSettings() {
    return RFBServerSettings::settingsWithConnectionType(nullptr, nullptr, nullptr, nullptr);
}

NRef<NString> machineAddress(const char* uid) {
    return NString::stringWithFormat(NSTR("%s%N"), uid, kQDCloudDomainSuffix);
}

const std::vector<std::string> kSharedKeysWithCloud = {
    "connectionType",
    "categories",
    "serverUid",
    "name",
    "address",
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
    "notes",
};

}  // namespace

TEST(ServerSettings, NewObjectHoldsExactlyTheBaseDefaults) {
    NRef<RFBServerSettings> settings = nnew<RFBServerSettings>();
    EXPECT_EQ(settings->dictionary()->count(), 0u);
    settings->fillDefaults();
    NRef<NMutableDictionary> values = settings->dictionary();
    EXPECT_EQ(sortedKeys(values.get()),
              (std::vector<std::string>{"agent.useAgentKind", "alwaysShowCursor", "connectionType",
                                        "droid.keyboardType", "hideLocalCursor", "hostOS",
                                        "privacy.storeThumbnail", "serverKeyboardLayout", "serverUid"}));
    EXPECT_EQ(text(values->stringForKey(kRFBKeyConnectionType)), "connectionTypeVNC");
    EXPECT_EQ(text(values->stringForKey(kRFBKeyAgentUseAgentKind)), "agent.useAgentNone");
    EXPECT_EQ(text(values->stringForKey(kRFBKeyDroidKeyboardType)), "droid.keyboardType.auto");
    EXPECT_EQ(text(values->stringForKey(kRFBKeyServerKeyboardLayout)), "en-US");
    EXPECT_EQ(text(values->stringForKey(kRFBKeyHostOS)), "other");
    EXPECT_TRUE(values->boolForKey(kRFBKeyPrivacyStoreThumbnail));
    EXPECT_FALSE(values->boolForKey(kRFBKeyHideLocalCursor));
    // The uid: 32 upper-case hexadecimal digits grouped 8-4-4-4-12.
    std::string uid = text(values->stringForKey(kRFBKeyServerUid));
    ASSERT_EQ(uid.size(), 36u);
    for (size_t i = 0; i < uid.size(); ++i) {
        if (i == 8 || i == 13 || i == 18 || i == 23)
            EXPECT_EQ(uid[i], '-');
        else
            EXPECT_TRUE(isdigit(uid[i]) || (uid[i] >= 'A' && uid[i] <= 'F')) << uid;
    }
}

TEST(ServerSettings, RemovingAKeyWithADefaultRefillsIt) {
    NRef<RFBServerSettings> settings = newSettings();
    struct Case {
        const char* key;
        const char* setTo;     // null: removed
        const char* readBack;  // as a string
    };
    const Case cases[] = {
        {"hostOS", nullptr, "other"},
        {"hostOS", "linux", "linux"},
        {"serverKeyboardLayout", nullptr, "en-US"},
        {"droid.keyboardType", "droid.keyboardType.softwareAutoCompletion", "droid.keyboardType.auto"},
        {"droid.keyboardType", "droid.keyboardType.hardware", "droid.keyboardType.hardware"},
        {"connectionType", nullptr, "connectionTypeVNC"},
        {"agent.useAgentKind", nullptr, "agent.useAgentNone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NRef<NString> value = c.setTo ? str(c.setTo) : nullptr;
        EXPECT_EQ(settings->setObjectForKey(value.get(), str(c.key).get()), NResultOK);
        EXPECT_EQ(text(settings->stringForKey(str(c.key).get())), c.readBack);
    }
    NRef<NString> uid = settings->serverUid();
    (void)settings->setObjectForKey(nullptr, kRFBKeyServerUid);
    EXPECT_NE(settings->serverUid(), nullptr);
    EXPECT_FALSE(settings->serverUid()->isEqual(uid.get()));
}

TEST(ServerSettings, OlderKeyboardTypesReadAsAutomaticAfterLoading) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithDictionary(
        dict({{"droid.keyboardType", "droid.keyboardType.softwareNoAutoCompletion"}}).get(), nullptr, false);
    EXPECT_EQ(text(settings->droidKeyboardType()), "droid.keyboardType.auto");
}

TEST(ServerSettings, CloudMachineUIDDerivesFromTheAddress) {
    NRef<RFBServerSettings> settings = newSettings();
    struct Case {
        NRef<NString> address;
        const char* uid;
    };
    const Case cases[] = {
        {machineAddress("M-1"), "M-1"},
        {NString::stringWithFormat(NSTR("x%Ny"), kQDCloudDomainSuffix), "<null>"},
        {str("host.example"), "<null>"},
        {nullptr, "<null>"},
        {NRef<NString>(kQDCloudDomainSuffix), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.address));
        settings->setAddress(c.address.get());
        EXPECT_EQ(text(settings->stringForKey(kRFBKeyAgentMachineUID)), c.uid);
    }
    (void)settings->setObjectForKey(NSTR("M-2"), kRFBKeyAgentMachineUID);
    EXPECT_TRUE(settings->address()->isEqual(machineAddress("M-2").get()));
    EXPECT_EQ(settings->dictionary()->objectForKey(kRFBKeyAgentMachineUID), nullptr);
    (void)settings->setObjectForKey(nullptr, kRFBKeyAgentMachineUID);
    EXPECT_EQ(text(settings->address()), "");
}

TEST(ServerSettings, ANewAddressForgetsTheMACAddressUnlessTunnelled) {
    NRef<NData> mac = NData::dataWithBytes("\x01\x02\x03\x04\x05\x06", 6);
    struct Case {
        const char* newAddress;
        bool tunnelled;
        bool keepsMAC;
    };
    const Case cases[] = {{"other.host", false, false}, {"other.host", true, true}, {"host", false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.newAddress);
        NRef<RFBServerSettings> settings = newSettings();
        settings->setAddress(NSTR("host"));
        settings->setMacAddress(mac.get());
        if (c.tunnelled) (void)settings->setObjectForKey(NSTR("T-1"), kRFBKeySSHTunnelUID);
        settings->setAddress(str(c.newAddress).get());
        EXPECT_EQ(settings->macAddress() != nullptr, c.keepsMAC);
    }
}

TEST(ServerSettings, KeyOrdersFollowThePolicy) {
    NRef<RFBServerSettings> settings = newSettings();
    {
        CloudPolicyGuard cloud(true);
        EXPECT_EQ(strings(settings->sharedKeys().get()), kSharedKeysWithCloud);
    }
    {
        CloudPolicyGuard cloud(false);
        std::vector<std::string> expected = kSharedKeysWithCloud;
        expected.erase(std::find(expected.begin(), expected.end(), "agent.useAgentKind"));
        expected.erase(std::find(expected.begin(), expected.end(), "agent.port"));
        EXPECT_EQ(strings(settings->sharedKeys().get()), expected);
        (void)settings->setObjectForKey(NNumber::numberWithInt(5950).get(), kRFBKeyAgentPort);
        EXPECT_EQ(settings->sharedSettingsDictionary()->objectForKey(kRFBKeyAgentPort), nullptr);
    }
    const std::vector<std::string> local = {"generic.appSpecificSettings", "macAddress", "hideLocalCursor",
                                            "alwaysShowCursor", "ssh.tunnelAuthType"};
    EXPECT_EQ(strings(settings->localKeys().get()), local);
    (void)settings->setObjectForKey(kRFBSSHAuthTypePublicKey, kRFBKeySSHTunnelAuthType);
    std::vector<std::string> withKey = local;
    withKey.push_back("ssh.tunnelPrivateKeyPath");
    withKey.push_back("ssh.tunnelPrivateKeyPathContent");
    EXPECT_EQ(strings(settings->localKeys().get()), withKey);
}

TEST(ServerSettings, StoredViewsHoldNoSecretsAndNoTransientKeys) {
    NRef<RFBServerSettings> settings = newSettings();
    settings->setName(NSTR("Office"));
    settings->setAddress(NSTR("office.example"));
    (void)settings->setBoolForKey(true, kRFBKeySSHUseTunnel);
    (void)settings->setObjectForKey(NSTR("hunter2"), kRFBKeySSHTunnelPassword);
    (void)settings->setObjectForKey(NSTR("kx9-words"), kRFBKeySSHTunnelPublicKeyPassphrase);
    settings->setCloudConnectToken(NSTR("tq7-token"));
    settings->setCloudConnectTicket(NSTR("ticket"));
    NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("Office"), NSTR("office.example"));
    settings->setScannedServerInfo(info.get());
    settings->setClipboardCanUserSend(true);

    const char* never[] = {"ssh.tunnelPassword", "ssh.tunnelPublicKeyPassphrase",
                           "cloudConnectToken",  "cloudConnectTicket",
                           "scannedServerInfo",  "agent.machineUID"};
    NRef<NMutableDictionary> representation = settings->dictionaryRepresentation();
    NRef<NMutableDictionary> storable = settings->storableDictionary();
    for (const char* key : never) {
        SCOPED_TRACE(key);
        EXPECT_EQ(representation->objectForKey(str(key).get()), nullptr);
        EXPECT_EQ(storable->objectForKey(str(key).get()), nullptr);
    }
    EXPECT_EQ(representation->objectForKey(NSTR("clipboard.canUserSend")), nullptr);
    EXPECT_NE(storable->objectForKey(NSTR("clipboard.canUserSend")), nullptr);
    EXPECT_EQ(text(representation->stringForKey(kRFBKeyName)), "Office");
    EXPECT_TRUE(representation->boolForKey(kRFBKeySSHUseTunnel));

    // The stored forms are property lists that read back as the views.
    NRef<NObject> shared = NPropertyList::propertyListWithData(settings->sharedSettingsData().get());
    EXPECT_TRUE(nisEqualObjects(shared.get(), settings->sharedSettingsDictionary().get()));
    NRef<NObject> storedLocal = NPropertyList::propertyListWithData(settings->localSettingsData().get());
    EXPECT_TRUE(nisEqualObjects(storedLocal.get(), settings->localSettingsDictionary().get()));

    // Nor does the description show them.
    std::string description = text(settings->description());
    EXPECT_EQ(description.find("hunter2"), std::string::npos) << description;
    EXPECT_EQ(description.find("kx9-words"), std::string::npos) << description;
    EXPECT_EQ(description.find("tq7-token"), std::string::npos) << description;
    EXPECT_NE(description.find("<REDACTED>"), std::string::npos) << description;
    EXPECT_NE(description.find("office.example"), std::string::npos) << description;
}

// A secret key is one whatever string carries it: a literal, a string made at run time or a mutable
// one; a key of the same length that is no secret stays. Objects of several classes asked in turn
// on one thread each answer for their own list.
TEST(ServerSettings, SecretKeysAreKnownByTheirText) {
    struct Case {
        NString* type;
        const char* secret;
        const char* sameLength;  // no secret of that class
    };
    const Case cases[] = {
        {nullptr, "ssh.tunnelPassword", "ssh.tunnelPasswore"},
        {kQDConnectionTypeVNC, "vncPassword", "vncPasswore"},
        {kQDConnectionTypeVNC, "ssh.tunnelPassword", "ssh.tunnelPasswore"},
        {kQDConnectionTypeRDP, "rdp.username", "rdp.usernamf"},
        {kQDConnectionTypeRDP, "rdp.password", "rdp.passwore"},
        {nullptr, "vncPassword", nullptr},  // the base class keeps no VNC password
    };
    for (int round = 0; round < 2; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.secret) + " round " + std::to_string(round));
            NRef<RFBServerSettings> settings =
                RFBServerSettings::settingsWithConnectionType(c.type, nullptr, nullptr, nullptr);
            NRef<NString> made = str(c.secret);
            NRef<NMutableString> edited = NMutableString::string();
            edited->appendString(made.get());
            NString* key = round == 0 ? made.get() : static_cast<NString*>(edited.get());
            settings->dictionary()->setObjectForKey(NSTR("s3cret"), key);
            if (c.sameLength) settings->dictionary()->setObjectForKey(NSTR("plain"), str(c.sameLength).get());
            NRef<NMutableDictionary> storable = settings->storableDictionary();
            const bool secretForClass = c.type || std::string(c.secret) != "vncPassword";
            EXPECT_EQ(secretForClass, storable->objectForKey(made.get()) == nullptr);
            if (c.sameLength) {
                EXPECT_NE(storable->objectForKey(str(c.sameLength).get()), nullptr);
            }
        }
    }
}

TEST(ServerSettings, Categories) {
    struct Case {
        TextPairs stored;
        bool storedArray;
        std::vector<std::string> expected;
    };
    const Case cases[] = {
        {{}, false, {}},
        {{{"categoryUID", "G-1"}}, false, {"G-1"}},
        {{{"categoryUID", "G-1"}}, true, {"G-2"}},
    };
    for (const Case& c : cases) {
        NRef<NMutableDictionary> stored = dict(c.stored);
        if (c.storedArray)
            stored->setObjectForKey(NArray::arrayWithObject(NSTR("G-2")).get(), kRFBKeyCategories);
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithDictionary(stored.get(), nullptr, false);
        EXPECT_EQ(strings(settings->categories().get()), c.expected);
        NRef<NArray> viaModel = settings->arrayForKey(kRFBKeyCategories);
        EXPECT_EQ(strings(viaModel.get()), c.expected);
    }
    NRef<RFBServerSettings> settings = newSettings();
    settings->addCategories(NArray::arrayWithObjects(NSTR("A"), NSTR("B")).get());
    settings->addCategories(NArray::arrayWithObjects(NSTR("B"), NSTR("C")).get());
    EXPECT_EQ(strings(settings->categories().get()), (std::vector<std::string>{"A", "B", "C"}));
}

TEST(ServerSettings, EqualityCopyAndDescription) {
    // A type the base class itself serves: a copy is made by the connection type, and a computer
    // without one reads as VNC, whose copy would be of the VNC class.
    NRef<RFBServerSettings> a =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeSSH, nullptr, nullptr, nullptr);
    a->setName(NSTR("A"));
    NRef<RFBServerSettings> b = RFBServerSettings::settingsCopy(a.get());
    ASSERT_NE(b, nullptr);
    EXPECT_NE(b.get(), a.get());
    EXPECT_TRUE(a->isEqual(b.get()));
    EXPECT_TRUE(nisEqualObjects(a->dictionary().get(), b->dictionary().get()));
    EXPECT_EQ(b->secretsLoaded(), a->secretsLoaded());

    // Equal dictionaries, different secrets.
    (void)a->setBoolForKey(true, kRFBKeySSHUseTunnel);
    (void)a->setBoolForKey(true, kRFBKeySSHTunnelNeedStoreAuth);
    (void)a->setObjectForKey(kRFBSSHAuthTypePasswordOrInteractive, kRFBKeySSHTunnelAuthType);
    NRef<RFBServerSettings> c = RFBServerSettings::settingsCopy(a.get());
    (void)a->setObjectForKey(NSTR("one"), kRFBKeySSHTunnelPassword);
    (void)c->setObjectForKey(NSTR("two"), kRFBKeySSHTunnelPassword);
    EXPECT_FALSE(a->isEqual(c.get()));
    (void)c->setObjectForKey(NSTR("one"), kRFBKeySSHTunnelPassword);
    EXPECT_TRUE(a->isEqual(c.get()));
    EXPECT_FALSE(a->isEqual(nullptr));
    EXPECT_FALSE(a->isEqual(NSTR("A")));

    std::string description = text(a->description());
    EXPECT_EQ(description.rfind("RFBServerSettings ", 0), 0u) << description;
}

TEST(ServerSettings, ValidationOfNameAndAddress) {
    struct Case {
        const char* name;
        const char* address;
        const char* kind;
        std::vector<std::string> keys;
    };
    const std::string cloudAddress = text(machineAddress("M-1"));
    const Case cases[] = {
        {"Office", "office.example", "agent.useAgentNone", {}},
        {"", "", "agent.useAgentNone", {"name", "address"}},
        {"Office", "", "agent.useLocal", {"address"}},
        {"Office", cloudAddress.c_str(), "agent.useCloud", {}},
        {"Office", "", "agent.useCloud", {"agent.machineUID"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + "/" + c.address + "/" + c.kind);
        NRef<RFBServerSettings> settings = newSettings();
        settings->setName(str(c.name).get());
        settings->setAddress(str(c.address).get());
        settings->setAgentUseAgentKind(str(c.kind).get());
        NRef<NMutableArray> errors = settings->validate();
        std::vector<std::string> keys;
        for (uint64_t i = 0; i < errors->count(); ++i) {
            QDSettingsModelValidateError* error =
                ncast<QDSettingsModelValidateError>(errors->objectAtIndexNoRetain(i));
            keys.push_back(text(error->key()));
        }
        EXPECT_EQ(keys, c.keys);
    }
}

TEST(ServerSettings, DisplayTexts) {
    struct Case {
        const char* type;
        const char* kind;
        const char* address;
        const char* tunnelUID;
        const char* displayAddress;
        std::vector<std::string> labels;
    };
    const Case cases[] = {
        {"connectionTypeVNC", "agent.useAgentNone", nullptr, nullptr, "<unknown address>", {"VNC"}},
        {"connectionTypeVNC", "agent.useLocal", nullptr, nullptr, "<null>", {"VNC+A"}},
        {"connectionTypeVNC", "agent.useAgentNone", "h", "T-1", "h", {"VNC+SSH"}},
        {"connectionTypeRDP", "agent.useAgentNone", "h", nullptr, "h", {"RDP"}},
        {"connectionTypeSSH", "agent.useAgentNone", "h", nullptr, "h", {"SSH"}},
        {"connectionTypeQDP", "agent.useAgentNone", "h", nullptr, "h", {"TARN"}},
        {"connectionTypeUnknown", "agent.useAgentNone", "h", nullptr, "h", {}},
        {"connectionTypeVNC",
         "agent.useAgentNone",
         "mac.12345.members.btmm.icloud.com.",
         nullptr,
         "mac (iCloud)",
         {"VNC"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + "/" + c.kind);
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            str(c.type).get(), NSTR("n"), c.address ? str(c.address).get() : nullptr, nullptr);
        settings->setAgentUseAgentKind(str(c.kind).get());
        if (c.tunnelUID) (void)settings->setObjectForKey(str(c.tunnelUID).get(), kRFBKeySSHTunnelUID);
        EXPECT_EQ(text(settings->displayAddress()), c.displayAddress);
        EXPECT_EQ(strings(settings->connectionTypeLabels().get()), c.labels);
    }
    NRef<RFBServerSettings> rdp =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeRDP, nullptr, nullptr, nullptr);
    (void)rdp->setObjectForKey(NSTR("macosx"), kRFBKeyHostOS);
    EXPECT_EQ(text(rdp->hostOSName()), "windows");
    EXPECT_EQ(text(rdp->hostOSTitle()), "Windows");
}

TEST(ServerSettings, OperatingSystemFromTheDiscoveredRecord) {
    struct Case {
        int32_t rfbMinor;
        const char* os;
    };
    const Case cases[] = {{889, "macosx"}, {8, "other"}};
    for (const Case& c : cases) {
        NRef<QDServerInfo> info = QDServerInfo::initWithName(NSTR("Mac"), NSTR("mac.local"));
        NRef<QDServerInfoConnection> vnc = info->addVNCConnection(5900, 3, c.rfbMinor);
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithServerInfo(info.get(), vnc.get(), false, nullptr);
        EXPECT_EQ(text(settings->hostOSName()), c.os);
    }
    NRef<QDServerInfo> cloud = QDServerInfo::initWithName(NSTR("Mac"), machineAddress("M-9").get());
    cloud->setOS(NSTR("macOS"));
    cloud->setOSVersion(NSTR("11.0"));
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithServerInfo(cloud.get(), nullptr, false, nullptr);
    EXPECT_EQ(text(settings->hostOSName()), "macosx");
    EXPECT_EQ(text(settings->hostOSTitle()), "macOS 11");
}

TEST(ServerSettings, DamagedStoredValuesReadAsAbsent) {
    // Every generic key holding a value of a class it never has.
    const char* keys[] = {"connectionType",
                          "serverUid",
                          "categories",
                          "categoryUID",
                          "name",
                          "address",
                          "notes",
                          "commonCredentialUID",
                          "privacy.storeThumbnail",
                          "agent.useAgentKind",
                          "agent.port",
                          "ssh.useTunnel",
                          "ssh.tunnelAuthType",
                          "ssh.tunnelNeedStoreAuth",
                          "ssh.tunnelPassword",
                          "macAddress",
                          "hideLocalCursor",
                          "droid.keyboardType",
                          "hostOS",
                          "generic.appSpecificSettings",
                          "scannedServerInfo",
                          "scannedServerInfoConnection",
                          "cloudConnectToken"};
    NRef<NObject> odd[] = {NRef<NObject>(NNumber::numberWithInt(7)), NRef<NObject>(NSTR("1")),
                           NRef<NObject>(NArray::arrayWithObject(NNumber::numberWithInt(1).get())),
                           NRef<NObject>(NData::dataWithBytes("x", 1))};
    for (const NRef<NObject>& value : odd) {
        SCOPED_TRACE(text(value->description()));
        NRef<NMutableDictionary> stored = NMutableDictionary::dictionary();
        for (const char* key : keys) stored->setObjectForKey(value.get(), str(key).get());
        NRef<RFBServerSettings> settings =
            RFBServerSettings::settingsWithDictionary(stored.get(), stored.get(), false);
        TempKeychain keychain;
        settings->setKeychain(keychain.get());
        // Everything answers without failing; the stored views still write.
        (void)settings->name();
        (void)settings->address();
        (void)settings->agentMachineUID();
        (void)settings->categories();
        settings->addCategories(NArray::arrayWithObject(NSTR("G")).get());
        (void)settings->displayAddress();
        (void)settings->hostOSName();
        (void)settings->hostOSTitle();
        (void)settings->connectionTypesTitle();
        (void)settings->validate();
        (void)settings->description();
        (void)settings->stringForKey(kRFBKeySSHTunnelPassword);
        settings->saveSecrets();
        EXPECT_EQ(settings->scannedServerInfo(), nullptr);
        EXPECT_NE(settings->sharedSettingsData(), nullptr);
        EXPECT_NE(settings->localSettingsData(), nullptr);
        NRef<RFBServerSettings> copied = RFBServerSettings::settingsCopy(settings.get());
        EXPECT_TRUE(copied->isEqual(settings.get()));
    }
}
