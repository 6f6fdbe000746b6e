// Connection arguments (the stored items a computer names are copied, else the inline tunnel and
// gateway are used; playback holds only the settings) and the QDP credentials' copy.
#include <gtest/gtest.h>

#include "ProtocolTestSupport.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RDPSettings.h"

using namespace settingstest;

TEST(ConnectionArgs, PlaybackHoldsOnlyTheSettings) {
    NRef<RDPSettings> settings = newComputer<RDPSettings>(kQDConnectionTypeRDP);
    NRef<QDRemoteConnectionInitArgs> args = QDRemoteConnectionInitArgs::argsForPlayback(settings.get());
    EXPECT_EQ(args->settings.get(), settings.get());
    EXPECT_EQ(args->sharedCredential, nullptr);
    EXPECT_EQ(args->sshServer, nullptr);
    EXPECT_EQ(args->rdGateway, nullptr);
    EXPECT_EQ(args->configuration, nullptr);
    EXPECT_EQ(args->options, 0u);
    EXPECT_EQ(args->viewerAutoCloseTime, kQDNoViewerAutoClose);
    EXPECT_EQ(args->viewerAutoCloseSeconds(), -1);
}

TEST(ConnectionArgs, StoredItemsAreCopiedElseTheInlineOnesUsed) {
    TempKeychain keychain;
    NRef<SSHServerSettings> ssh = SSHServerSettings::itemWithKeychain(keychain.get());
    (void)ssh->setObjectForKey(NSTR("jump.example"), kRFBKeySSHTunnelHost);
    NRef<RDGServerSettings> gateway = RDGServerSettings::itemWithKeychain(keychain.get());
    (void)gateway->setObjectForKey(NSTR("gw.example"), kRDGKeyHost);
    NRef<QDCommonCredential> credential = QDCommonCredential::credentialWithKeychain(keychain.get());
    NRef<NArray> sshServers = NArray::arrayWithObjects(ssh.get());
    NRef<NArray> gateways = NArray::arrayWithObjects(gateway.get());
    NRef<NArray> credentials = NArray::arrayWithObjects(credential.get());

    struct Case {
        const char* name;
        bool namesItems;
        bool inline_;
        const char* sshHost;  // "": none
        const char* gatewayHost;
        bool credential;
    };
    const Case cases[] = {
        {"stored items", true, true, "jump.example", "gw.example", true},
        {"inline items", false, true, "office.example", "inline-gw", false},
        {"nothing", false, false, "", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        NRef<RDPSettings> settings = newComputer<RDPSettings>(kQDConnectionTypeRDP);
        if (c.namesItems) {
            (void)settings->setObjectForKey(ssh->uid().get(), kRFBKeySSHTunnelUID);
            (void)settings->setObjectForKey(gateway->uid().get(), kRFBKeyRDPTsgUID);
            (void)settings->setObjectForKey(credential->uid().get(), kRFBKeyCommonCredentialUID);
        }
        if (c.inline_) {
            settings->setSSHUseTunnel(true);
            settings->setSSHTunnelUsername(NSTR("me"));
            (void)settings->setBoolForKey(true, kRDPKeyTsgEnabled);
            (void)settings->setObjectForKey(NSTR("inline-gw"), kRDPKeyTsgHost);
        }
        NRef<QDRemoteConnectionInitArgs> args = QDRemoteConnectionInitArgs::argsForConnection(
            settings.get(), credentials.get(), sshServers.get(), gateways.get(), keychain.get());
        EXPECT_EQ(args->sshServer ? text(args->sshServer->stringForKey(kRFBKeySSHTunnelHost)) : "",
                  c.sshHost);
        EXPECT_EQ(args->rdGateway ? text(args->rdGateway->stringForKey(kRDGKeyHost)) : "", c.gatewayHost);
        EXPECT_EQ(args->sharedCredential != nullptr, c.credential);
        // Copies: the connection cannot change the stored items.
        EXPECT_NE(args->sshServer.get(), ssh.get());
        EXPECT_NE(args->rdGateway.get(), gateway.get());
        if (c.credential) {
            EXPECT_NE(args->sharedCredential.get(), credential.get());
        }
    }
    // A VNC computer never gets a gateway.
    NRef<RFBServerSettings> vnc = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("v"), NSTR("v.example"), nullptr);
    (void)vnc->setObjectForKey(gateway->uid().get(), kRFBKeyRDPTsgUID);
    EXPECT_EQ(
        QDRemoteConnectionInitArgs::argsForConnection(vnc.get(), nullptr, nullptr, gateways.get())->rdGateway,
        nullptr);
}

TEST(ConnectionArgs, ViewerAutoClose) {
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    struct Case {
        double minutes;
        int64_t seconds;
    };
    const Case cases[] = {{5, 300}, {0.5, 30}, {0.01, 0}, {0, -1}, {-3, -1}};
    for (const Case& c : cases) {
        args->setViewerAutoCloseMinutes(c.minutes);
        EXPECT_EQ(args->viewerAutoCloseSeconds(), c.seconds) << c.minutes;
    }
}

TEST(QDPClientAuthCredentials, CopySharesTheValuesAndClearsTheFlag) {
    NRef<QDPClientAuthCredentials> original = nnew<QDPClientAuthCredentials>(6);
    NRef<NString> user = str("alice");
    NRef<NString> secret = str("pa55-word");
    original->setUsernameAndPassword(user.get(), secret.get());
    original->setToken(str("tok-123").get());
    original->flag = true;
    NRef<NObject> copied = original->copy();
    QDPClientAuthCredentials* copy = ncast<QDPClientAuthCredentials>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->authType(), 6);
    EXPECT_EQ(copy->username().get(), user.get());
    EXPECT_EQ(copy->password().get(), secret.get());
    EXPECT_EQ(copy->token().get(), original->token().get());
    EXPECT_FALSE(copy->flag);
    // A new constructor leaves everything empty.
    NRef<QDPClientAuthCredentials> empty = nnew<QDPClientAuthCredentials>(9);
    EXPECT_EQ(empty->username(), nullptr);
    EXPECT_EQ(empty->token(), nullptr);
    EXPECT_FALSE(empty->flag);
    // The description shows neither the password nor the token.
    std::string shown = text(original->description());
    EXPECT_NE(shown.find("alice"), std::string::npos);
    EXPECT_EQ(shown.find("pa55-word"), std::string::npos);
    EXPECT_EQ(shown.find("tok-123"), std::string::npos);
}
