// RD gateway items: stored form, keychain item (only with credentials of its own), API form both
// ways, values digest, display title, form and validation.
#include <gtest/gtest.h>

#include "GatewayTestSupport.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"

using namespace settingstest;

namespace {

NRef<RDGServerSettings> gateway(NKeychain* keychain, bool sameCredentials) {
    NRef<RDGServerSettings> item = RDGServerSettings::itemWithKeychain(keychain);
    (void)item->setObjectForKey(NSTR("rdg.example.com"), kRDGKeyHost);
    (void)item->setObjectForKey(NNumber::numberWithInt(443).get(), kRDGKeyPort);
    (void)item->setObjectForKey(NSTR("CORP"), kRDGKeyDomain);
    (void)item->setBoolForKey(sameCredentials, kRDGKeyUseSameCredentials);
    (void)item->setObjectForKey(NSTR("bob"), kRDGKeyUsername);
    (void)item->setObjectForKey(NSTR("pw2"), kRDGKeyPassword);
    return item;
}

}  // namespace

TEST(RDGServerSettings, NewItem) {
    NRef<RDGServerSettings> item = RDGServerSettings::itemWithKeychain(nullptr);
    EXPECT_EQ(item->uid()->length(), 36u);
    EXPECT_EQ(sortedKeys(item->publicDictionary().get()),
              (std::vector<std::string>{"rdp.tsgBypassLocal", "rdp.tsgUseSameCredentials", "rdpTsg.UID"}));
    EXPECT_TRUE(item->boolForKey(kRDGKeyBypassLocal));
    EXPECT_TRUE(item->usesSameCredentials());
    EXPECT_EQ(findings(item->validate().get()), (Findings{{"rdp.tsgHost", "Enter RD gateway host."}}));
    EXPECT_EQ(text(item->keychainLabel()), "Quendal RD Gateway: " + text(item->uid()));
    item->setUid(nullptr);
    EXPECT_EQ(item->uid(), nullptr);
}

TEST(RDGServerSettings, KeychainOnlyWithOwnCredentials) {
    struct Case {
        bool sameCredentials;
        bool itemWritten;
        const char* loadedUsername;
    };
    const Case cases[] = {{false, true, "bob"}, {true, false, "<null>"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sameCredentials ? "same credentials" : "own credentials");
        TempKeychain keychain;
        NRef<RDGServerSettings> item = gateway(keychain.get(), c.sameCredentials);
        item->saveSecrets();
        NRef<NDictionary> attributes = keychain.get()->firstItemForService(item->keychainLabel().get());
        EXPECT_EQ(attributes != nullptr, c.itemWritten);
        if (attributes) {
            EXPECT_EQ(text(attributes->objectOfClassForKey<NString>(kNKeychainAttrAccount)), "bob");
            EXPECT_EQ(bytesText(keychain.get()->dataForService(item->keychainLabel().get()).get()), "pw2");
        }
        // The stored form has no user name: it comes from the keychain's account.
        NRef<NMutableDictionary> stored = item->publicDictionary();
        EXPECT_EQ(stored->objectForKey(kRDGKeyUsername), nullptr);
        EXPECT_EQ(stored->objectForKey(kRDGKeyPassword), nullptr);
        NRef<RDGServerSettings> loaded = RDGServerSettings::itemWithDictionary(stored.get(), keychain.get());
        EXPECT_EQ(text(loaded->stringForKey(kRDGKeyUsername)), c.loadedUsername);
    }

    // With the flag on, an item already in the keychain is neither read nor replaced.
    TempKeychain keychain;
    NRef<RDGServerSettings> item = gateway(keychain.get(), true);
    putKeychainItem(keychain.get(), item->keychainLabel().get(), NSTR("kept"), bytes("old").get());
    item->saveSecrets();
    item->clearCredentials();
    EXPECT_EQ(item->objectForKey(kRDGKeyUsername), nullptr);
    EXPECT_EQ(bytesText(keychain.get()->dataForService(item->keychainLabel().get()).get()), "old");
    // Data that is not UTF-8 leaves the password as it was.
    (void)item->setBoolForKey(false, kRDGKeyUseSameCredentials);
    (void)item->setObjectForKey(NSTR("memory"), kRDGKeyPassword);
    putKeychainItem(keychain.get(), item->keychainLabel().get(), NSTR("kept"),
                    bytes(std::string("\xff", 1)).get());
    item->loadSecrets();
    EXPECT_EQ(text(item->stringForKey(kRDGKeyUsername)), "kept");
    EXPECT_EQ(text(item->stringForKey(kRDGKeyPassword)), "memory");
    item->removeSecrets();
    EXPECT_EQ(keychain.get()->firstItemForService(item->keychainLabel().get()), nullptr);
}

TEST(RDGServerSettings, APIFormBothWays) {
    NRef<RDGServerSettings> item = gateway(nullptr, false);
    NRef<NMutableDictionary> plain = item->apiDictionary();
    EXPECT_EQ(sortedKeys(plain.get()), (std::vector<std::string>{"bypass_local", "domain", "host", "port",
                                                                 "uid", "use_same_credentials", "username"}));
    NRef<NMutableDictionary> full = item->apiDictionaryWithSecrets();
    EXPECT_EQ(text(full->objectOfClassForKey<NString>(NSTR("password"))), "pw2");
    // The flags stay numbers.
    EXPECT_TRUE(full->objectOfClassForKey<NNumber>(NSTR("bypass_local"))->boolValue());

    NRef<RDGServerSettings> back = RDGServerSettings::itemWithKeychain(nullptr);
    EXPECT_EQ(back->setValuesFromAPIDictionary(full.get()), NResultOK);
    EXPECT_TRUE(back->isEqual(item.get()));
    // An item of the other class with the same dictionary is not equal.
    NRef<SSHServerSettings> ssh = SSHServerSettings::itemWithDictionary(item->dictionary().get(), nullptr);
    EXPECT_FALSE(item->isEqual(ssh.get()));

    // Absent entries remove their settings; an entry of the wrong kind changes nothing.
    NRef<NMutableDictionary> partial = dict({{"host", "gw2"}});
    EXPECT_EQ(back->setValuesFromAPIDictionary(partial.get()), NResultOK);
    EXPECT_EQ(sortedKeys(back->dictionary().get()), (std::vector<std::string>{"rdp.tsgHost"}));
    NRef<NMutableDictionary> wrong = dict({{"host", "gw3"}, {"bypass_local", "yes"}});
    NRef<NString> refused;
    EXPECT_EQ(back->setValuesFromAPIDictionary(wrong.get(), &refused), NResultInvalidArguments);
    EXPECT_EQ(text(refused.get()), "bypass_local");
    EXPECT_EQ(text(back->apiKeyForKey(NSTR("rdp.tsgHost")).get()), "host");
    EXPECT_EQ(back->setValuesFromAPIDictionary(nullptr), NResultInvalidArguments);
    EXPECT_EQ(text(back->stringForKey(kRDGKeyHost)), "gw2");
}

TEST(RDGServerSettings, ValuesDigest) {
    NRef<RDGServerSettings> full = gateway(nullptr, false);
    EXPECT_EQ(text(full->valuesDigest()), "8C62A507-BF63-7C3D-CAB0-3ECC9B71C73E");
    full->setUid(NSTR("OTHER"));
    EXPECT_EQ(text(full->valuesDigest()), "8C62A507-BF63-7C3D-CAB0-3ECC9B71C73E");
    (void)full->setBoolForKey(false, kRDGKeyBypassLocal);
    EXPECT_NE(text(full->valuesDigest()), "8C62A507-BF63-7C3D-CAB0-3ECC9B71C73E");

    // Absent flags count as 0.
    NRef<RDGServerSettings> hostOnly =
        RDGServerSettings::itemWithDictionary(dict({{"rdp.tsgHost", "gw"}}).get(), nullptr);
    EXPECT_EQ(text(hostOnly->valuesDigest()), "6DA0594E-0DF9-2B6F-B6CD-0102E0064BB9");
}

TEST(RDGServerSettings, DisplayTitle) {
    struct Case {
        const char* username;
        const char* host;
        int32_t port;
        const char* title;
    };
    const Case cases[] = {
        {"bob", "gw", 443, "bob@gw:443"},
        {"", "gw", 0, "gw"},
        {nullptr, nullptr, 443, ":443"},
        {nullptr, nullptr, 0, ""},
    };
    for (const Case& c : cases) {
        NRef<RDGServerSettings> item = RDGServerSettings::itemWithKeychain(nullptr);
        if (c.username) (void)item->setObjectForKey(str(c.username).get(), kRDGKeyUsername);
        if (c.host) (void)item->setObjectForKey(str(c.host).get(), kRDGKeyHost);
        if (c.port) (void)item->setObjectForKey(NNumber::numberWithInt(c.port).get(), kRDGKeyPort);
        EXPECT_EQ(text(item->displayTitle()), c.title);
    }
}

TEST(RDGServerSettings, ValidationOfPort) {
    struct Case {
        int64_t port;  // -2: none
        bool valid;
    };
    const Case cases[] = {{-2, true}, {1, true},      {65535, true},
                          {0, false}, {65536, false}, {(int64_t(1) << 32) + 443, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        NRef<RDGServerSettings> item = gateway(nullptr, true);
        (void)item->setObjectForKey(c.port == -2 ? nullptr : NNumber::numberWithLongLong(c.port).get(),
                                    kRDGKeyPort);
        const Findings expected = c.valid ? Findings{} : Findings{{"rdp.tsgPort", "Invalid port specified"}};
        EXPECT_EQ(findings(item->validate().get()), expected);
    }
}

TEST(RDGServerSettings, FormShowsOwnCredentialsOnlyWhenUsed) {
    const std::vector<std::string> same = {"sectionHeader:RD gateway", "string:rdp.tsgHost",
                                           "int:rdp.tsgPort", "bool:rdp.tsgUseSameCredentials",
                                           "bool:rdp.tsgBypassLocal"};
    EXPECT_EQ(formItems(gateway(nullptr, true)->formModel(nullptr, nullptr).get()), same);
    NRef<NMutableArray> own = gateway(nullptr, false)->formModel(nullptr, nullptr);
    EXPECT_EQ(formItems(own.get()),
              (std::vector<std::string>{"sectionHeader:RD gateway", "string:rdp.tsgHost", "int:rdp.tsgPort",
                                        "bool:rdp.tsgUseSameCredentials", "string:rdp.tsgUsername",
                                        "password:rdp.tsgPassword", "string:rdp.tsgDomain",
                                        "bool:rdp.tsgBypassLocal"}));
    NDictionary* port = ncast<NDictionary>(own->objectAtIndexNoRetain(2));
    EXPECT_EQ(text(port->objectOfClassForKey<NString>(kQDSettingsItemPromptValue)), "promptTSGPort");
}

TEST(GatewaySettings, UidOfAChangedKeychainItem) {
    struct Case {
        const char* service;
        NString* prefix;
        const char* uid;
    };
    const Case cases[] = {
        {"Quendal RD Gateway: G-1", kRDGKeychainLabelPrefix, "G-1"},
        {"Quendal SSH Tunnel: S-1", kSSHKeychainLabelPrefix, "S-1"},
        {"Quendal SSH Tunnel: S-1", kRDGKeychainLabelPrefix, "<null>"},
        {"Quendal Credentials: C-1", NSTR("Quendal Credentials: "), "C-1"},
        {"some-server-uid", kSSHKeychainLabelPrefix, "<null>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(QDGatewaySettings::uidForKeychainService(str(c.service).get(), c.prefix)), c.uid)
            << c.service;
}
