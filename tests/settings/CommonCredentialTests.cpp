// Shared credentials: the keychain item (account and bare password text), the dictionaries, equality,
// form and validation.
#include <gtest/gtest.h>

#include "GatewayTestSupport.h"
#include "settings/QDCommonCredential.h"

using namespace settingstest;

TEST(CommonCredential, NewCredential) {
    NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(nullptr);
    EXPECT_EQ(credential->uid()->length(), 36u);
    EXPECT_EQ(credential->username(), nullptr);
    EXPECT_EQ(credential->password(), nullptr);
    EXPECT_EQ(findings(credential->validate().get()),
              (Findings{{"name", "Enter name."}, {"password", "Enter password."}}));
    EXPECT_EQ(text(credential->keychainLabel()), "Quendal Credentials: " + text(credential->uid()));
    EXPECT_EQ(credential->propertyDescriptorForKey(NSTR("name")), nullptr);
}

TEST(CommonCredential, KeychainRoundTrip) {
    struct Case {
        const char* name;
        const char* username;
        const char* password;
    };
    const Case cases[] = {
        {"both", "DOMAIN\\carol", "pässwörd ✓"},
        {"user name only", "carol", nullptr},
        {"password only", nullptr, "pw"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempKeychain keychain;
        NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(keychain.get());
        (void)credential->setObjectForKey(NSTR("Office"), NSTR("name"));
        if (c.username) (void)credential->setObjectForKey(str(c.username).get(), NSTR("username"));
        if (c.password) (void)credential->setObjectForKey(str(c.password).get(), NSTR("password"));
        credential->saveSecrets();

        NRef<NDictionary> attributes = keychain.get()->firstItemForService(credential->keychainLabel().get());
        ASSERT_NE(attributes, nullptr);
        EXPECT_EQ(text(attributes->objectOfClassForKey<NString>(kNKeychainAttrAccount)),
                  c.username ? c.username : "<null>");
        NRef<NData> data = keychain.get()->dataForService(credential->keychainLabel().get());
        EXPECT_EQ(bytesText(data.get()), c.password ? c.password : "<null>");

        NRef<NMutableDictionary> stored = credential->publicDictionary();
        stored->removeObjectForKey(NSTR("username"));
        NRef<QDCommonCredential> loaded =
            QDCommonCredential::credentialWithDictionary(stored.get(), keychain.get());
        EXPECT_EQ(text(loaded->username()), c.username ? c.username : "<null>");
        EXPECT_EQ(text(loaded->password()), c.password ? c.password : "<null>");
        EXPECT_TRUE(loaded->isEqual(credential.get()));
    }
}

TEST(CommonCredential, DictionariesEqualityAndRefresh) {
    TempKeychain keychain;
    NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(keychain.get());
    NRef<NMutableDictionary> values =
        dict({{"name", "Office"}, {"username", "carol"}, {"password", "pw"}, {"notes", "n"}});
    EXPECT_EQ(credential->setValuesFromDictionary(values.get()), NResultOK);
    EXPECT_EQ(credential->setValuesFromDictionary(nullptr), NResultOK);
    EXPECT_EQ(sortedKeys(credential->publicDictionary().get()),
              (std::vector<std::string>{"name", "notes", "uid", "username"}));
    EXPECT_EQ(sortedKeys(credential->dictionaryWithSecrets().get()),
              (std::vector<std::string>{"name", "notes", "password", "uid", "username"}));
    EXPECT_EQ(text(credential->description()).find("\"pw\""), std::string::npos);
    EXPECT_TRUE(credential->validate()->count() == 0);

    NRef<QDCommonCredential> other =
        QDCommonCredential::credentialWithDictionary(credential->dictionaryWithSecrets().get(), nullptr);
    EXPECT_TRUE(other->isEqual(credential.get()));
    (void)other->setObjectForKey(NSTR("other notes"), NSTR("notes"));
    EXPECT_FALSE(other->isEqual(credential.get()));
    EXPECT_FALSE(credential->isEqual(nullptr));

    // clearCredentials restores what the keychain holds, or leaves nothing.
    credential->saveSecrets();
    (void)credential->setObjectForKey(NSTR("edited"), NSTR("username"));
    credential->clearCredentials();
    EXPECT_EQ(text(credential->username()), "carol");
    NRef<NObject> copied = credential->copy();
    EXPECT_TRUE(credential->isEqual(copied.get()));
    credential->removeSecrets();
    credential->clearCredentials();
    EXPECT_EQ(credential->username(), nullptr);
    EXPECT_EQ(credential->password(), nullptr);
}

TEST(CommonCredential, Form) {
    NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(nullptr);
    EXPECT_EQ(formItems(credential->formModel(nullptr, nullptr).get()),
              (std::vector<std::string>{
                  "sectionHeader:Credentials", "string:name", "string:username", "password:password",
                  "hint:For a Windows domain, enter the username in the form domain\\username. "
                  "For a TARN access code, enter it in the password field.",
                  "sectionHeader:Notes", "multiline:notes"}));
}
