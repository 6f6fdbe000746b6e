// The titles and prompts of the forms of SSH servers, RD gateways and shared credentials.
#include <gtest/gtest.h>

#include "GatewayTestSupport.h"
#include "settings/QDCommonCredential.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"

using namespace settingstest;

TEST(FormTexts, TitlesAndPrompts) {
    NRef<SSHServerSettings> password = SSHServerSettings::itemWithKeychain(nullptr);
    NRef<SSHServerSettings> publicKey = SSHServerSettings::itemWithKeychain(nullptr);
    publicKey->setSSHTunnelAuthType(kRFBSSHAuthTypePublicKey);
    NRef<RDGServerSettings> gateway = RDGServerSettings::itemWithKeychain(nullptr);
    (void)gateway->setBoolForKey(false, kRDGKeyUseSameCredentials);
    NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(nullptr);
    struct Case {
        const char* name;
        QDSettingsModel* model;
        std::vector<std::string> fields;
    };
    const Case cases[] = {
        {"SSH, password",
         password.get(),
         {"ssh.tunnelHost|Host|required", "ssh.tunnelPort|Port|22", "ssh.tunnelUsername|Username|required",
          "ssh.tunnelAuthType|<null>|<null>", "ssh.tunnelPassword|Password|password"}},
        {"SSH, public key",
         publicKey.get(),
         {"ssh.tunnelHost|Host|required", "ssh.tunnelPort|Port|22", "ssh.tunnelUsername|Username|required",
          "ssh.tunnelAuthType|<null>|<null>",
          "ssh.tunnelPrivateKeyPathContent|<null>|Select a private key file.",
          "ssh.tunnelPublicKeyPassphrase|Passphrase|passphrase"}},
        {"RD gateway",
         gateway.get(),
         {"rdp.tsgHost|<null>|address", "rdp.tsgPort|<null>|promptTSGPort",
          "rdp.tsgUseSameCredentials|<null>|<null>", "rdp.tsgUsername|<null>|username",
          "rdp.tsgPassword|<null>|password", "rdp.tsgDomain|<null>|optional",
          "rdp.tsgBypassLocal|<null>|<null>"}},
        {"shared credential",
         credential.get(),
         {"name|Display name|name", "username|Username|optional", "password|Password|Enter password.",
          "notes|Notes|optional"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(fieldTexts(c.model->formModel(nullptr, nullptr).get()), c.fields);
    }
}
