// The secrets of the application settings on their own: what the keychain and the settings hold after
// each kind of write, and the one-time move of clear values out of an older settings file.
#include <gtest/gtest.h>

#include <string>

#include "app/QDSettingsSecrets.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "servers/ServersTestSupport.h"
#include "support/TestFiles.h"

namespace {

std::string secretsText(const NRef<NString>& value) {
    return value ? value->UTF8String() : "<none>";
}

TEST(SettingsSecretsFacet, WritesKeepTheSecretInTheKeychainAndNoneInTheSettings) {
    serverstest::TempKeychain keychain;
    TempFolder folder("settings-secrets");
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    (void)settings->loadFromPath(serverstest::str(folder.file("appsettings.plist")).get());
    QDSettingsSecrets secrets(nullptr);
    secrets.setKeychain(keychain.get());
    NString* key = NSTR("proxyPassword");
    const struct {
        const char* name;
        const char* before;   // the keychain's secret first (null: none)
        bool clearInFile;     // the settings hold a clear value
        const char* written;  // null: removes
        const char* after;
    } cases[] = {
        {"a first secret", nullptr, false, "one", "one"},
        {"a new secret replaces the old", "one", false, "two", "two"},
        {"a write takes a clear value out of the settings", nullptr, true, "three", "three"},
        {"an empty write removes the secret", "three", true, "", "<none>"},
        {"a null write removes the secret", "four", false, nullptr, "<none>"},
        {"removing what is not there is no failure", nullptr, false, nullptr, "<none>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<NString> before = c.before ? NString::stringWithUTF8String(c.before) : NRef<NString>();
        (void)secrets.setSecret(key, before.get(), settings.get());
        if (c.clearInFile) settings->setObjectForKey(NSTR("clear"), key);
        NRef<NString> written = c.written ? NString::stringWithUTF8String(c.written) : NRef<NString>();
        EXPECT_EQ(secrets.setSecret(key, written.get(), settings.get()).code(), 0);
        EXPECT_EQ(secretsText(secrets.secret(key)), c.after);
        EXPECT_FALSE(settings->hasObjectForKey(key));
    }
    // Secrets of other keys are their own.
    ASSERT_EQ(secrets.setSecret(NSTR("webapi.authPassword"), NSTR("api"), settings.get()).code(), 0);
    EXPECT_EQ(secretsText(secrets.secret(NSTR("webapi.authPassword"))), "api");
    EXPECT_EQ(secretsText(secrets.secret(key)), "<none>");
    EXPECT_EQ(secrets.setSecret(nullptr, NSTR("x"), settings.get()).code(), NResultFail.code());
}

TEST(SettingsSecretsFacet, ClearValuesMoveOnceAndOtherSettingsStay) {
    serverstest::TempKeychain keychain;
    TempFolder folder("settings-secrets-move");
    const std::string path = folder.file("appsettings.plist");
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    (void)settings->loadFromPath(serverstest::str(path).get());
    settings->setObjectForKey(NSTR("proxy-secret"), NSTR("proxyPassword"));
    settings->setObjectForKey(NNumber::numberWithInt(7).get(), NSTR("webapi.authPassword"));
    settings->setObjectForKey(NSTR("proxy.example"), NSTR("proxyHost"));
    QDSettingsSecrets secrets(nullptr);
    secrets.setKeychain(keychain.get());
    secrets.migrate(settings.get());
    EXPECT_EQ(secretsText(secrets.secret(NSTR("proxyPassword"))), "proxy-secret");
    // A value that is no text is no secret to keep; it still leaves the file.
    EXPECT_EQ(secretsText(secrets.secret(NSTR("webapi.authPassword"))), "<none>");
    NRef<NAppSettingsGeneric> reread = nnew<NAppSettingsGeneric>();
    (void)reread->loadFromPath(serverstest::str(path).get());
    EXPECT_FALSE(reread->hasObjectForKey(NSTR("proxyPassword")));
    EXPECT_FALSE(reread->hasObjectForKey(NSTR("webapi.authPassword")));
    EXPECT_EQ(secretsText(reread->stringForKey(NSTR("proxyHost"))), "proxy.example");
    // Once: a second run finds nothing and leaves the keychain's value.
    secrets.migrate(settings.get());
    EXPECT_EQ(secretsText(secrets.secret(NSTR("proxyPassword"))), "proxy-secret");
}

}  // namespace
