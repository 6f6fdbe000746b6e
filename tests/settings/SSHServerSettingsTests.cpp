// SSH server items: stored form, keychain item formats (the older plain passphrase too), API form
// both ways, values digest, display title, form and validation.
#include <gtest/gtest.h>

#include "GatewayTestSupport.h"
#include "foundation/containers/NBase64.h"
#include "foundation/io/NPropertyList.h"
#include "settings/SSHServerSettings.h"
#include "support/LogCapture.h"

using namespace settingstest;

namespace {

constexpr char kKey[] = "-----BEGIN KEY-----\nAAAA\n";

// An item in a mode, with host "ssh.example.com", port 2222 and user "alice".
NRef<SSHServerSettings> item(NKeychain* keychain, NString* authType) {
    NRef<SSHServerSettings> server = SSHServerSettings::itemWithKeychain(keychain);
    server->setSSHTunnelHost(NSTR("ssh.example.com"));
    server->setSSHTunnelPort(NNumber::numberWithInt(2222).get());
    server->setSSHTunnelUsername(NSTR("alice"));
    server->setSSHTunnelAuthType(authType);
    return server;
}

}  // namespace

TEST(SSHServerSettings, NewItem) {
    TempKeychain keychain;
    NRef<SSHServerSettings> server = SSHServerSettings::itemWithKeychain(keychain.get());
    ASSERT_NE(server->uid(), nullptr);
    EXPECT_EQ(server->uid()->length(), 36u);
    EXPECT_EQ(sortedKeys(server->publicDictionary().get()),
              (std::vector<std::string>{"ssh.tunnelAuthType", "ssh.tunnelUID"}));
    EXPECT_EQ(text(server->sshTunnelAuthType()), "ssh.tunnelAuthType.passwordOrInteractive");
    EXPECT_EQ(server->tunnelPortValue(), 22);
    EXPECT_EQ(findings(server->validate().get()), (Findings{{"ssh.tunnelHost", "Enter SSH host."},
                                                            {"ssh.tunnelUsername", "Enter SSH username."}}));
    EXPECT_EQ(keychain.get()->firstItemForService(server->keychainLabel().get()), nullptr);
    EXPECT_EQ(text(server->keychainLabel()), "Quendal SSH Tunnel: " + text(server->uid()));
    EXPECT_EQ(server->propertyDescriptorForKey(kRFBKeySSHTunnelHost), nullptr);
}

TEST(SSHServerSettings, KeychainItemByAuthType) {
    struct Case {
        const char* name;
        NString* authType;
        const char* password;
        const char* passphrase;
        const char* key;
        std::vector<std::string> plistKeys;  // empty: the data is the password's text
    };
    const Case cases[] = {
        {"password", kRFBSSHAuthTypePasswordOrInteractive, "pässword", "unused", kKey, {}},
        {"key and passphrase",
         kRFBSSHAuthTypePublicKey,
         "unused",
         "phrase",
         kKey,
         {"privateKey", "privateKeyPassphrase"}},
        {"passphrase only", kRFBSSHAuthTypePublicKey, nullptr, "phrase", nullptr, {"privateKeyPassphrase"}},
        {"key only", kRFBSSHAuthTypePublicKey, nullptr, nullptr, kKey, {"privateKey"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempKeychain keychain;
        NRef<SSHServerSettings> server = item(keychain.get(), c.authType);
        if (c.password) server->setSSHTunnelPassword(str(c.password).get());
        if (c.passphrase) server->setSSHTunnelPublicKeyPassphrase(str(c.passphrase).get());
        if (c.key) server->setSSHTunnelPrivateKeyPathContent(bytes(c.key).get());
        server->saveSecrets();

        NRef<NDictionary> attributes = keychain.get()->firstItemForService(server->keychainLabel().get());
        ASSERT_NE(attributes, nullptr);
        EXPECT_EQ(text(attributes->objectOfClassForKey<NString>(kNKeychainAttrAccount)), "alice");
        NRef<NData> data = keychain.get()->dataForService(server->keychainLabel().get());
        bool passwordMode = c.plistKeys.empty();
        if (passwordMode) {
            EXPECT_EQ(bytesText(data.get()), c.password);
        } else {
            NRef<NObject> root = NPropertyList::propertyListWithData(data.get());
            NDictionary* plist = ncast<NDictionary>(root.get());
            ASSERT_NE(plist, nullptr);
            EXPECT_EQ(sortedKeys(plist), c.plistKeys);
        }

        // The stored form holds no secret; the keychain brings them and the user name back.
        NRef<NMutableDictionary> stored = server->publicDictionary();
        stored->removeObjectForKey(kRFBKeySSHTunnelUsername);
        NRef<SSHServerSettings> loaded = SSHServerSettings::itemWithDictionary(stored.get(), keychain.get());
        EXPECT_EQ(text(loaded->sshTunnelUsername()), "alice");
        EXPECT_EQ(text(loaded->sshTunnelPassword()), passwordMode ? c.password : "<null>");
        EXPECT_EQ(text(loaded->sshTunnelPublicKeyPassphrase()),
                  passwordMode || !c.passphrase ? "<null>" : c.passphrase);
        EXPECT_EQ(bytesText(loaded->sshTunnelPrivateKeyPathContent().get()),
                  passwordMode || !c.key ? "<null>" : c.key);
    }
}

TEST(SSHServerSettings, LoadingKeepsOrDropsWhatTheKeychainDoesNotHold) {
    TempKeychain keychain;
    NRef<SSHServerSettings> server = item(keychain.get(), kRFBSSHAuthTypePublicKey);
    server->setSSHTunnelPublicKeyPassphrase(NSTR("phrase"));
    server->saveSecrets();  // a passphrase, no key

    // The dictionary's key is removed by a property list without one.
    NRef<NMutableDictionary> withKey = server->publicDictionary();
    withKey->setObjectForKey(bytes(kKey).get(), kRFBKeySSHTunnelPrivateKeyPathContent);
    NRef<SSHServerSettings> loaded = SSHServerSettings::itemWithDictionary(withKey.get(), keychain.get());
    EXPECT_EQ(loaded->sshTunnelPrivateKeyPathContent(), nullptr);
    EXPECT_EQ(text(loaded->sshTunnelPublicKeyPassphrase()), "phrase");

    // Without a keychain item the dictionary's secrets stay.
    NRef<NMutableDictionary> elsewhere = server->publicDictionary();
    elsewhere->setObjectForKey(NSTR("OTHER-UID"), kRFBKeySSHTunnelUID);
    elsewhere->setObjectForKey(NSTR("kept"), kRFBKeySSHTunnelPublicKeyPassphrase);
    EXPECT_EQ(text(SSHServerSettings::itemWithDictionary(elsewhere.get(), keychain.get())
                       ->sshTunnelPublicKeyPassphrase()),
              "kept");

    // clearCredentials drops what memory holds and reads the keychain again.
    loaded->setSSHTunnelPublicKeyPassphrase(NSTR("edited"));
    loaded->clearCredentials();
    EXPECT_EQ(text(loaded->sshTunnelPublicKeyPassphrase()), "phrase");
    loaded->removeSecrets();
    loaded->clearCredentials();
    EXPECT_EQ(loaded->sshTunnelPublicKeyPassphrase(), nullptr);
}

TEST(SSHServerSettings, OlderAndDamagedKeychainData) {
    struct Case {
        const char* name;
        NString* authType;
        std::string data;
        const char* password;
        const char* passphrase;
    };
    const Case cases[] = {
        {"older plain passphrase", kRFBSSHAuthTypePublicKey, "old phrase", "was", "old phrase"},
        {"public key, not UTF-8", kRFBSSHAuthTypePublicKey, std::string("\xff\xfe", 2), "was", "<null>"},
        {"password, not UTF-8", kRFBSSHAuthTypePasswordOrInteractive, std::string("\xff\xfe", 2), "was",
         "was"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempKeychain keychain;
        NRef<SSHServerSettings> server = item(keychain.get(), c.authType);
        putKeychainItem(keychain.get(), server->keychainLabel().get(), NSTR("bob"), bytes(c.data).get());
        NRef<NMutableDictionary> stored = server->publicDictionary();
        stored->setObjectForKey(NSTR("was"), kRFBKeySSHTunnelPassword);
        stored->setObjectForKey(NSTR("was"), kRFBKeySSHTunnelPublicKeyPassphrase);
        LogCapture log;
        NRef<SSHServerSettings> loaded = SSHServerSettings::itemWithDictionary(stored.get(), keychain.get());
        EXPECT_EQ(text(loaded->sshTunnelUsername()), "bob");
        EXPECT_EQ(text(loaded->sshTunnelPassword()), c.password);
        EXPECT_EQ(text(loaded->sshTunnelPublicKeyPassphrase()), c.passphrase);
        EXPECT_EQ(log.mentions("old school private key passphase"), c.authType == kRFBSSHAuthTypePublicKey);
    }
}

TEST(SSHServerSettings, APIFormBothWays) {
    struct Case {
        const char* name;
        NString* authType;
        std::vector<std::string> defaultKeys;
        std::vector<std::string> secretKeys;
    };
    const std::vector<std::string> publicKeys = {"auth_type", "host", "port", "uid", "username"};
    const Case cases[] = {
        {"password", kRFBSSHAuthTypePasswordOrInteractive, publicKeys, {"password"}},
        {"public key", kRFBSSHAuthTypePublicKey, publicKeys, {"passphrase", "private_key"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<SSHServerSettings> server = item(nullptr, c.authType);
        server->setSSHTunnelPassword(NSTR("pw"));
        server->setSSHTunnelPublicKeyPassphrase(NSTR("phrase"));
        server->setSSHTunnelPrivateKeyPathContent(bytes(kKey).get());

        // The default form carries no secret.
        NRef<NMutableDictionary> plain = server->apiDictionary();
        EXPECT_EQ(sortedKeys(plain.get()), c.defaultKeys);
        NRef<NMutableDictionary> full = server->apiDictionaryWithSecrets();
        std::vector<std::string> expected = c.defaultKeys;
        expected.insert(expected.end(), c.secretKeys.begin(), c.secretKeys.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(sortedKeys(full.get()), expected);
        if (c.authType == kRFBSSHAuthTypePublicKey) {
            EXPECT_EQ(text(full->objectOfClassForKey<NString>(NSTR("private_key"))),
                      text(NBase64::stringWithData(bytes(kKey).get())));
        }

        // Back: a new item from the full form holds the same values.
        NRef<SSHServerSettings> copy = SSHServerSettings::itemWithKeychain(nullptr);
        EXPECT_EQ(copy->setValuesFromAPIDictionary(full.get()), NResultOK);
        EXPECT_EQ(text(copy->uid()), text(server->uid()));
        EXPECT_EQ(copy->valuesDigest()->isEqual(server->valuesDigest().get()), true);
        EXPECT_TRUE(copy->apiDictionaryWithSecrets()->isEqual(full.get()));
    }
}

TEST(SSHServerSettings, APIDictionaryEdges) {
    struct Case {
        const char* name;
        TextPairs api;
        NResult result;
        const char* host;
        const char* authType;
        const char* password;
        const char* key;
    };
    const Case cases[] = {
        {"password mode without a password removes it (the key stays)",
         {{"auth_type", "password"}, {"host", "h"}},
         NResultOK,
         "h",
         "ssh.tunnelAuthType.passwordOrInteractive",
         "<null>",
         kKey},
        {"public key without a key keeps the key",
         {{"auth_type", "public_key"}, {"host", "h"}},
         NResultOK,
         "h",
         "ssh.tunnelAuthType.publickey",
         "pw",
         kKey},
        {"no auth type means public key; no host removes it",
         {},
         NResultOK,
         "<null>",
         "ssh.tunnelAuthType.publickey",
         "pw",
         kKey},
        {"a new key",
         {{"auth_type", "public_key"}, {"private_key", "bmV3"}},
         NResultOK,
         "<null>",
         "ssh.tunnelAuthType.publickey",
         "pw",
         "new"},
        {"a key that is not base64 changes nothing",
         {{"host", "h2"}, {"private_key", "not base64!"}},
         NResultInvalidArguments,
         "ssh.example.com",
         "ssh.tunnelAuthType.passwordOrInteractive",
         "pw",
         kKey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<SSHServerSettings> server = item(nullptr, kRFBSSHAuthTypePasswordOrInteractive);
        server->setSSHTunnelPassword(NSTR("pw"));
        server->setSSHTunnelPrivateKeyPathContent(bytes(kKey).get());
        EXPECT_EQ(server->setValuesFromAPIDictionary(dict(c.api).get()), c.result);
        EXPECT_EQ(text(server->sshTunnelHost()), c.host);
        EXPECT_EQ(text(server->sshTunnelAuthType()), c.authType);
        EXPECT_EQ(text(server->sshTunnelPassword()), c.password);
        EXPECT_EQ(bytesText(server->dictionary()
                                ->objectOfClassForKey<NData>(kRFBKeySSHTunnelPrivateKeyPathContent)
                                .get()),
                  c.key);
    }
    // An entry of the wrong kind is refused whole, and named.
    NRef<SSHServerSettings> server = item(nullptr, kRFBSSHAuthTypePasswordOrInteractive);
    NRef<NMutableDictionary> api = dict({{"host", "other"}, {"port", "22"}});
    NRef<NString> refused;
    EXPECT_EQ(server->setValuesFromAPIDictionary(api.get(), &refused), NResultInvalidArguments);
    EXPECT_EQ(text(refused.get()), "port");
    EXPECT_EQ(server->setValuesFromAPIDictionary(dict({{"private_key", "not base64!"}}).get(), &refused),
              NResultInvalidArguments);
    EXPECT_EQ(text(refused.get()), "private_key");
    EXPECT_EQ(text(server->apiKeyForKey(kRFBKeySSHTunnelPrivateKeyPathContent).get()), "private_key");
    EXPECT_EQ(text(server->sshTunnelHost()), "ssh.example.com");
    EXPECT_EQ(server->setValuesFromAPIDictionary(nullptr), NResultInvalidArguments);
    EXPECT_NE(server->uid(), nullptr);
}

TEST(SSHServerSettings, ValuesDigest) {
    struct Case {
        const char* name;
        NString* authType;  // null: none stored
        int32_t port;       // 0: none
        const char* digest;
    };
    const Case cases[] = {
        {"password", kRFBSSHAuthTypePasswordOrInteractive, 2222, "3810FFB1-5566-23DC-03AB-BBB04A5C9818"},
        {"no auth type: host, port and user only", nullptr, 2222, "D528B376-5FEC-3BA5-251E-B02F59F7D738"},
        {"public key: key, then passphrase", kRFBSSHAuthTypePublicKey, 0,
         "0EC3F26B-2731-A9C2-4935-2E9214796B3D"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<SSHServerSettings> server = item(nullptr, c.authType);
        server->setSSHTunnelPort(c.port ? NNumber::numberWithInt(c.port).get() : nullptr);
        server->setSSHTunnelPassword(NSTR("pw1"));
        server->setSSHTunnelPublicKeyPassphrase(NSTR("phrase"));
        server->setSSHTunnelPrivateKeyPathContent(bytes(std::string("KEY\0\1", 5)).get());
        EXPECT_EQ(text(server->valuesDigest()), c.digest);
        server->setUid(NSTR("ANOTHER"));
        EXPECT_EQ(text(server->valuesDigest()), c.digest);
        server->setSSHTunnelHost(NSTR("ssh.example.org"));
        EXPECT_NE(text(server->valuesDigest()), c.digest);
    }
    // A damaged auth type adds nothing but is not the absent one either.
    NRef<SSHServerSettings> damaged = item(nullptr, nullptr);
    (void)damaged->setObjectForKey(NNumber::numberWithInt(1).get(), kRFBKeySSHTunnelAuthType);
    damaged->setSSHTunnelPort(NNumber::numberWithInt(2222).get());
    EXPECT_EQ(text(damaged->valuesDigest()), "D528B376-5FEC-3BA5-251E-B02F59F7D738");
    EXPECT_EQ(damaged->sshTunnelAuthType(), nullptr);
}

TEST(SSHServerSettings, DisplayTitle) {
    struct Case {
        const char* username;
        const char* host;
        int32_t port;
        const char* title;
    };
    const Case cases[] = {
        {"alice", "h", 22, "alice@h:22"},
        {"", "h", 0, "@h"},
        {nullptr, nullptr, 2200, "<empty host>:2200"},
        {nullptr, "h", 0, "h"},
    };
    for (const Case& c : cases) {
        NRef<SSHServerSettings> server = SSHServerSettings::itemWithKeychain(nullptr);
        if (c.username) server->setSSHTunnelUsername(str(c.username).get());
        if (c.host) server->setSSHTunnelHost(str(c.host).get());
        if (c.port) server->setSSHTunnelPort(NNumber::numberWithInt(c.port).get());
        EXPECT_EQ(text(server->displayTitle()), c.title);
    }
}

TEST(SSHServerSettings, ValidationInOrder) {
    struct Case {
        const char* name;
        NString* authType;
        bool withKey;
        int64_t port;  // -2: none
        std::vector<std::string> keys;
    };
    const Case cases[] = {
        {"password, no port", kRFBSSHAuthTypePasswordOrInteractive, false, -2, {}},
        {"port 1", kRFBSSHAuthTypePasswordOrInteractive, false, 1, {}},
        {"port 65535", kRFBSSHAuthTypePasswordOrInteractive, false, 65535, {}},
        {"port 0", kRFBSSHAuthTypePasswordOrInteractive, false, 0, {"ssh.tunnelPort"}},
        {"port 65536", kRFBSSHAuthTypePasswordOrInteractive, false, 65536, {"ssh.tunnelPort"}},
        {"port -1", kRFBSSHAuthTypePasswordOrInteractive, false, -1, {"ssh.tunnelPort"}},
        {"port beyond 32 bits",
         kRFBSSHAuthTypePasswordOrInteractive,
         false,
         (int64_t(1) << 32) + 22,
         {"ssh.tunnelPort"}},
        {"public key without a key",
         kRFBSSHAuthTypePublicKey,
         false,
         0,
         {"ssh.tunnelPrivateKeyPathContent", "ssh.tunnelPort"}},
        {"public key with a key", kRFBSSHAuthTypePublicKey, true, 22, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<SSHServerSettings> server = item(nullptr, c.authType);
        server->setSSHTunnelPort(c.port == -2 ? nullptr : NNumber::numberWithLongLong(c.port).get());
        if (c.withKey) server->setSSHTunnelPrivateKeyPathContent(bytes(kKey).get());
        std::vector<std::string> keys;
        for (const auto& [key, message] : findings(server->validate().get())) keys.push_back(key);
        EXPECT_EQ(keys, c.keys);
    }
    NRef<SSHServerSettings> bad = SSHServerSettings::itemWithKeychain(nullptr);
    bad->setSSHTunnelAuthType(kRFBSSHAuthTypePublicKey);
    bad->setSSHTunnelUsername(NSTR(""));
    bad->setSSHTunnelPort(NNumber::numberWithInt(0).get());
    EXPECT_EQ(findings(bad->validate().get()),
              (Findings{{"ssh.tunnelHost", "Enter SSH host."},
                        {"ssh.tunnelUsername", "Enter SSH username."},
                        {"ssh.tunnelPrivateKeyPathContent", "Import SSH private key."},
                        {"ssh.tunnelPort", "Invalid SSH port specified"}}));
    // Key data in password mode is no key.
    NRef<SSHServerSettings> password = item(nullptr, kRFBSSHAuthTypePasswordOrInteractive);
    password->setSSHTunnelPrivateKeyPathContent(bytes(kKey).get());
    EXPECT_EQ(password->sshTunnelPrivateKeyPathContent(), nullptr);
}

TEST(SSHServerSettings, FormByAuthType) {
    const std::vector<std::string> head = {"sectionHeader:SSH server",     "string:ssh.tunnelHost",
                                           "int:ssh.tunnelPort",           "string:ssh.tunnelUsername",
                                           "sectionHeader:Authentication", "select:ssh.tunnelAuthType"};
    struct Case {
        NString* authType;
        std::vector<std::string> tail;
    };
    const Case cases[] = {
        {kRFBSSHAuthTypePasswordOrInteractive, {"password:ssh.tunnelPassword"}},
        {kRFBSSHAuthTypePublicKey,
         {"privatekey:ssh.tunnelPrivateKeyPathContent", "password:ssh.tunnelPublicKeyPassphrase"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(text(c.authType));
        NRef<SSHServerSettings> server = item(nullptr, c.authType);
        NRef<NMutableArray> form = server->formModel(nullptr, nullptr);
        std::vector<std::string> expected = head;
        expected.insert(expected.end(), c.tail.begin(), c.tail.end());
        EXPECT_EQ(formItems(form.get()), expected);
        NDictionary* select = ncast<NDictionary>(form->objectAtIndexNoRetain(5));
        EXPECT_EQ(strings(select->objectOfClassForKey<NArray>(kQDSettingsItemValues).get()),
                  (std::vector<std::string>{"ssh.tunnelAuthType.passwordOrInteractive",
                                            "ssh.tunnelAuthType.publickey"}));
        NDictionary* last = ncast<NDictionary>(form->objectAtIndexNoRetain(form->count() - 1));
        EXPECT_NE(last->objectForKey(kQDSettingsItemIsFirstResponder), nullptr);
    }
}

TEST(SSHServerSettings, EqualityCopyUidAndDescription) {
    TempKeychain keychain;
    NRef<SSHServerSettings> server = item(keychain.get(), kRFBSSHAuthTypePasswordOrInteractive);
    server->setSSHTunnelPassword(NSTR("hunter2"));
    server->saveSecrets();
    NRef<NObject> copied = server->copy();
    EXPECT_TRUE(server->isEqual(copied.get()));
    EXPECT_FALSE(server->isEqual(nullptr));

    NRef<SSHServerSettings> other =
        SSHServerSettings::itemWithDictionary(server->dictionary().get(), nullptr);
    other->setSSHTunnelPassword(NSTR("different"));
    EXPECT_FALSE(server->isEqual(other.get()));

    EXPECT_EQ(text(server->description()).find("hunter2"), std::string::npos);
    EXPECT_NE(text(server->description()).find("<REDACTED>"), std::string::npos);

    server->setUid(NSTR("NEW-UID"));
    EXPECT_EQ(text(server->keychainLabel()), "Quendal SSH Tunnel: NEW-UID");
}

TEST(SSHServerSettings, DamagedStoredValuesReadSafely) {
    TempKeychain keychain;
    NRef<NMutableDictionary> stored = NMutableDictionary::dictionary();
    stored->setObjectForKey(NSTR("D-1"), kRFBKeySSHTunnelUID);
    stored->setObjectForKey(NNumber::numberWithInt(7).get(), kRFBKeySSHTunnelAuthType);
    stored->setObjectForKey(NNumber::numberWithInt(1).get(), kRFBKeySSHTunnelHost);
    stored->setObjectForKey(NSTR("2222"), kRFBKeySSHTunnelPort);
    NRef<SSHServerSettings> server = SSHServerSettings::itemWithDictionary(stored.get(), keychain.get());
    // A damaged auth type reads as null but works in password mode.
    EXPECT_EQ(server->sshTunnelAuthType(), nullptr);
    EXPECT_EQ(text(server->apiDictionary()->objectOfClassForKey<NString>(NSTR("auth_type"))), "password");
    EXPECT_EQ(formItems(server->formModel(nullptr, nullptr).get()).back(), "password:ssh.tunnelPassword");
    server->setSSHTunnelPassword(NSTR("pw"));
    server->saveSecrets();
    EXPECT_EQ(bytesText(keychain.get()->dataForService(server->keychainLabel().get()).get()), "pw");
    // A host of another kind is no host; a port text is no port.
    EXPECT_EQ(text(server->displayTitle()), "<empty host>");
    EXPECT_EQ(server->tunnelPortValue(), 22);
    EXPECT_EQ(findings(server->validate().get()).front().first, "ssh.tunnelHost");

    // Items of different classes with one dictionary are not equal.
    NRef<SSHServerSettings> ssh = SSHServerSettings::itemWithDictionary(stored.get(), nullptr);
    NRef<QDGatewaySettings> twin = SSHServerSettings::itemWithDictionary(stored.get(), nullptr);
    EXPECT_TRUE(ssh->isEqual(twin.get()));
    NRef<NObject> credentialLike = NMutableDictionary::dictionaryWithDictionary(stored.get());
    EXPECT_FALSE(ssh->isEqual(credentialLike.get()));
}
