// A computer's inline SSH tunnel, the URL parameters every computer understands, the descriptors of
// the generic keys and the tunnel's checks after the generic validation.
#include <gtest/gtest.h>

#include <fstream>

#include "GatewayTestSupport.h"
#include "settings/SSHServerSettings.h"

using namespace settingstest;

namespace {

NRef<RFBServerSettings> computer(NKeychain* keychain = nullptr) {
    return RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeSSH, NSTR("Box"),
                                                         NSTR("box.example"), keychain);
}

NRef<RFBServerSettings> tunnelled(NString* authType, NKeychain* keychain = nullptr) {
    NRef<RFBServerSettings> settings = computer(keychain);
    settings->setSSHUseTunnel(true);
    settings->setSSHTunnelUsername(NSTR("alice"));
    settings->setSSHTunnelAuthType(authType);
    return settings;
}

}  // namespace

TEST(InlineTunnel, AsAnSSHServerItem) {
    EXPECT_EQ(computer()->inlineSSHServerSettings(), nullptr);

    NRef<RFBServerSettings> settings = tunnelled(nullptr);
    NRef<SSHServerSettings> item = settings->inlineSSHServerSettings();
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(text(item->sshTunnelHost()), "box.example");
    EXPECT_EQ(text(item->sshTunnelUsername()), "alice");
    EXPECT_EQ(text(item->sshTunnelAuthType()), "ssh.tunnelAuthType.passwordOrInteractive");
    EXPECT_EQ(item->sshTunnelPassword(), nullptr);
    EXPECT_EQ(item->tunnelPortValue(), 22);

    settings->setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
    settings->setSSHTunnelHost(NSTR("jump.example"));
    settings->setSSHTunnelPort(NNumber::numberWithInt(2200).get());
    settings->setSSHTunnelPassword(NSTR("pw"));
    item = settings->inlineSSHServerSettings();
    EXPECT_EQ(text(item->sshTunnelHost()), "jump.example");
    EXPECT_EQ(item->tunnelPortValue(), 2200);
    EXPECT_EQ(text(item->sshTunnelPassword()), "pw");
}

TEST(InlineTunnel, PrivateKeyFromContentsOrFile) {
    // The key file lies beside the keychain's files, in the keychain's temporary folder.
    TempKeychain keychain;
    const TempFolder& folder = keychain.folder();
    std::ofstream(folder.file("id_key")) << "FILE KEY";
    struct Case {
        const char* name;
        const char* contents;
        const char* path;
        const char* sandboxPath;
        const char* key;
    };
    const std::string keyPath = folder.file("id_key");
    const std::string missing = folder.file("missing");
    const Case cases[] = {
        {"stored contents win", "STORED", keyPath.c_str(), nullptr, "STORED"},
        {"the file", nullptr, keyPath.c_str(), nullptr, "FILE KEY"},
        {"the second path", nullptr, nullptr, keyPath.c_str(), "FILE KEY"},
        {"no readable file", nullptr, missing.c_str(), nullptr, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RFBServerSettings> settings = tunnelled(kRFBSSHAuthTypePublicKey, keychain.get());
        settings->setSSHTunnelPublicKeyPassphrase(NSTR("phrase"));
        if (c.contents)
            (void)settings->setObjectForKey(bytes(c.contents).get(), kRFBKeySSHTunnelPrivateKeyPathContent);
        if (c.path) (void)settings->setObjectForKey(str(c.path).get(), kRFBKeySSHTunnelPrivateKeyPath);
        if (c.sandboxPath) settings->setSSHTunnelPrivateKeyPathSandbox(str(c.sandboxPath).get());
        NRef<SSHServerSettings> item = settings->inlineSSHServerSettings();
        EXPECT_EQ(text(item->sshTunnelPublicKeyPassphrase()), "phrase");
        EXPECT_EQ(bytesText(item->sshTunnelPrivateKeyPathContent().get()), c.key);
    }
}

TEST(InlineTunnel, Setters) {
    struct Case {
        bool withTunnelUID;
        const char* newHost;
        bool macKept;
    };
    const Case cases[] = {{true, "other", false}, {true, "same", true}, {false, "other", true}};
    for (const Case& c : cases) {
        NRef<RFBServerSettings> settings = computer();
        settings->setSSHTunnelHost(NSTR("same"));
        if (c.withTunnelUID) (void)settings->setObjectForKey(NSTR("T-1"), kRFBKeySSHTunnelUID);
        settings->setMacAddress(bytes("MAC123").get());
        settings->setSSHTunnelHost(str(c.newHost).get());
        EXPECT_EQ(settings->macAddress() != nullptr, c.macKept);
    }
    TempKeychain keychain;
    NRef<RFBServerSettings> settings = computer(keychain.get());
    settings->setSSHTunnelPassword(nullptr);
    EXPECT_TRUE(settings->secretsModified());
    EXPECT_EQ(text(settings->sshTunnelUID()), "<null>");
    settings->setSSHUseTunnel(true);
    EXPECT_TRUE(settings->boolForKey(kRFBKeySSHUseTunnel));
}

TEST(URLParameters, SSHTunnel) {
    struct Case {
        const char* name;
        TextPairs parameters;
        bool useTunnel;
        const char* port;
        const char* username;
        const char* host;
    };
    const Case cases[] = {
        {"user name alone", {{"sshTunnelUsername", "alice"}}, true, "22", "alice", "<null>"},
        {"host without user name",
         {{"sshTunnelHost", "jump"}, {"sshTunnelPort", "2200"}},
         false,
         "<null>",
         "<null>",
         "<null>"},
        {"all three",
         {{"sshTunnelUsername", "a"}, {"sshTunnelHost", "jump"}, {"sshTunnelPort", "2200"}},
         true,
         "2200",
         "a",
         "jump"},
        {"a port that is no number",
         {{"sshTunnelUsername", "a"}, {"sshTunnelPort", "x"}},
         true,
         "0",
         "a",
         "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RFBServerSettings> settings = computer();
        settings->applyURLParameters(dict(c.parameters).get());
        EXPECT_EQ(settings->boolForKey(kRFBKeySSHUseTunnel), c.useTunnel);
        NRef<NNumber> port = settings->numberForKey(kRFBKeySSHTunnelPort);
        EXPECT_EQ(port ? text(port->stringValue()) : std::string("<null>"), c.port);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeySSHTunnelUsername)), c.username);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeySSHTunnelHost)), c.host);
        EXPECT_EQ(text(settings->stringForKey(kRFBKeySSHTunnelAuthType)),
                  c.useTunnel ? "ssh.tunnelAuthType.passwordOrInteractive" : "<null>");
    }
}

TEST(URLParameters, PasswordWinsOverTheKeychain) {
    TempKeychain keychain;
    NRef<RFBServerSettings> saved = computer(keychain.get());
    saved->setSSHUseTunnel(true);
    saved->setSSHTunnelNeedStoreAuth(true);
    saved->setSSHTunnelAuthType(kRFBSSHAuthTypePasswordOrInteractive);
    saved->setSSHTunnelPassword(NSTR("stored"));
    saved->saveSecrets();

    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithDictionary(
        saved->sharedSettingsDictionary().get(), saved->localSettingsDictionary().get(), false);
    settings->setKeychain(keychain.get());
    settings->applyURLParameters(dict({{"sshTunnelPassword", "from-url"}}).get());
    EXPECT_TRUE(settings->secretsLoaded());
    EXPECT_TRUE(settings->secretsModified());
    EXPECT_EQ(text(settings->stringForKey(kRFBKeySSHTunnelPassword)), "from-url");
}

TEST(URLParameters, KioskSwitchesAndMasterPassword) {
    struct Case {
        const char* value;  // null: absent
        const char* stored;
    };
    const Case cases[] = {{"1", "true"}, {"true", "false"}, {"0", "false"}, {nullptr, "<null>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value ? c.value : "absent");
        NRef<RFBServerSettings> settings = computer();
        NRef<NMutableDictionary> parameters = NMutableDictionary::dictionary();
        if (c.value) parameters->setObjectForKey(str(c.value).get(), NSTR("dontDimScreen"));
        settings->applyURLParameters(parameters.get());
        NRef<NNumber> stored = settings->numberForKey(NSTR("kiosk.dontDimScreen"));
        EXPECT_EQ(stored ? text(stored->stringValue()) : std::string("<null>"), c.stored);
    }
    NRef<RFBServerSettings> settings = computer();
    NRef<NMutableDictionary> parameters = dict({{"masterPassword", "kiosk-pw"}});
    parameters->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("showToolbar"));
    parameters->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("sshTunnelUsername"));  // not a string
    settings->applyURLParameters(parameters.get());
    EXPECT_EQ(text(settings->stringForKey(NSTR("kiosk.masterPassword"))), "kiosk-pw");
    EXPECT_EQ(settings->intForKey(NSTR("kiosk.iOSShowToolbar")), 7);
    EXPECT_FALSE(settings->boolForKey(kRFBKeySSHUseTunnel));
    EXPECT_EQ(text(settings->description()).find("kiosk-pw"), std::string::npos);
    // Defaults are refilled after each change.
    EXPECT_EQ(text(settings->stringForKey(kRFBKeyHostOS)), "other");
    settings->applyURLParameters(nullptr);
}

TEST(GenericDescriptors, Table) {
    struct Case {
        const char* key;
        const char* type;
        const char* prompt;
        std::vector<std::string> friendly;
    };
    const Case cases[] = {
        {"address", "string", "promptAddress", {}},
        {"ssh.tunnelHost", "string", "Leave blank if the same", {}},
        {"ssh.tunnelPort", "int", "22", {}},
        {"agent.port", "int", "promptAgentPort", {}},
        {"hostOS", "select", "<null>", {"Auto", "macOS", "Windows", "Linux"}},
        {"ssh.tunnelUsername", "string", "Enter username", {}},
        {"ssh.tunnelPassword", "password", "Leave blank to ask for a password", {}},
        {"ssh.tunnelPrivateKeyPathContent", "privatekey", "Select private key file", {}},
        {"ssh.tunnelPublicKeyPassphrase", "password", "Leave blank to ask for key passphrase", {}},
        {"clipboard.isAutoSyncEnabled", "bool", "<null>", {}},
        {"serverKeyboardLayout", "select", "<null>", {}},
        {"droid.keyboardType", "select", "<null>", {}},
        {"ssh.tunnelAuthType", "select", "<null>", {}},
        {"kiosk.masterPassword", "password", "promptKioskMasterPassword", {}},
        {"kiosk.autoReconnect", "bool", "<null>", {}},
        {"kiosk.magtekMode", "select", "<null>", {"Normal", "Diagnostic"}},
        {"kiosk.lineaBarcodeScanMode",
         "select",
         "<null>",
         {"Single scan", "Multi scan", "Motion detect", "Single scan release", "Multi scan, no duplicates"}},
        {"kiosk.lineaUSBChargeCurrent", "select", "<null>", {"0.5 A", "1 A", "2.1 A", "2.4 A"}},
        {"kiosk.magtekProtocolString", "string", "<null>", {}},
        {"kQDAppSettingScrollInverted", "bool", "<null>", {}},
        {"kQDAppSettingCursorScale", "select", "<null>", {"1x", "2x", "3x"}},
        {"kQDAppSettingMouseSensitivity", "range", "<null>", {}},
        {"agent.useAgentKind", "select", "<null>", {"No", "Yes"}},
        {"name", "string", "promptName", {}},
    };
    NRef<RFBServerSettings> settings = computer();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        NRef<NDictionary> descriptor = settings->propertyDescriptorForKey(str(c.key).get());
        ASSERT_NE(descriptor, nullptr);
        EXPECT_EQ(text(descriptor->objectOfClassForKey<NString>(kQDSettingsItemType)), c.type);
        EXPECT_EQ(text(descriptor->objectOfClassForKey<NString>(kQDSettingsItemPromptValue)), c.prompt);
        EXPECT_EQ(strings(descriptor->objectOfClassForKey<NArray>(kQDSettingsItemFriendlyValues).get()),
                  c.friendly);
    }
    EXPECT_EQ(settings->propertyDescriptorForKey(NSTR("notes")), nullptr);
    NRef<NDictionary> layouts = settings->propertyDescriptorForKey(kRFBKeyServerKeyboardLayout);
    std::vector<std::string> codes =
        strings(layouts->objectOfClassForKey<NArray>(kQDSettingsItemValues).get());
    ASSERT_EQ(codes.size(), 23u);
    EXPECT_EQ(codes[13], "gr-EL");
    EXPECT_EQ(codes[17], "ko-KO");
    NRef<NDictionary> scroll =
        settings->propertyDescriptorForKey(NSTR("kQDAppSettingMouseScrollSensitivity"));
    EXPECT_EQ(scroll->objectOfClassForKey<NNumber>(kQDSettingsItemMinValue)->doubleValue(), 1.0);
    EXPECT_EQ(scroll->objectOfClassForKey<NNumber>(kQDSettingsItemMaxValue)->doubleValue(), 5.0);
    NRef<NDictionary> scale = settings->propertyDescriptorForKey(NSTR("kQDAppSettingCursorScale"));
    EXPECT_EQ(scale->objectOfClassForKey<NArray>(kQDSettingsItemValues)->count(), 3u);
    EXPECT_EQ(
        ncast<NNumber>(scale->objectOfClassForKey<NArray>(kQDSettingsItemValues)->objectAtIndexNoRetain(2))
            ->intValue(),
        3);
}

TEST(GenericValidation, TunnelChecksFollowTheGenericOnes) {
    NRef<RFBServerSettings> settings =
        RFBServerSettings::settingsWithConnectionType(kQDConnectionTypeSSH, NSTR(""), NSTR(""), nullptr);
    settings->setSSHUseTunnel(true);
    settings->setSSHTunnelAuthType(kRFBSSHAuthTypePublicKey);
    settings->setSSHTunnelPort(NNumber::numberWithInt(70000).get());
    EXPECT_EQ(findings(settings->validate().get()),
              (Findings{{"name", "errorServerName"},
                        {"address", "errorServerHost"},
                        {"ssh.tunnelUsername", "Enter SSH username."},
                        {"ssh.tunnelPrivateKeyPathContent", "Import SSH private key."},
                        {"ssh.tunnelPort", "Invalid SSH port specified"}}));
    // Without the tunnel switched on, its keys are not checked.
    settings->setSSHUseTunnel(false);
    EXPECT_EQ(findings(settings->validate().get()).size(), 2u);
}
