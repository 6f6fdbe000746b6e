// The SSH tunnel connector against a real sshd and a paramiko server: which logins ask the user and
// which stay silent, what is kept, the errors of unusable settings, cancelling a prompt, the pinned
// host key, and the two ways to the computer (channel streams, local forwarding).
#include <mutex>
#include <vector>

#include "SSHTestSupport.h"
#include "connection/NSSHStreams.h"
#include "connection/QDConnectorSSHImpl.h"
#include "connection/QDRemoteConnector.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/SSHServerSettings.h"
#include "support/Waiting.h"

namespace {

// Answers the connector's prompts as a user would and counts them.
struct User : public NObject {
    N_OBJECT(User)
    enum class Answer { kAnswer, kAnswerAndStore, kCancel };

    void attach(QDConnectorSSHImpl* connector) {
        connector->passwordCallbacks().addFunction(this, &User::askedPassword);
        connector->passphraseCallbacks().addFunction(this, &User::askedPassphrase);
        connector->establishingCallbacks().addFunction(this, &User::establishing);
        connector->errorCallbacks().addFunction(this, &User::failed);
    }
    static void askedPassword(User* self, NRef<QDConnectorSSHImpl> connector) {
        ++self->passwordPrompts;
        self->respond(connector.get(), false);
    }
    static void askedPassphrase(User* self, NRef<QDConnectorSSHImpl> connector) {
        ++self->passphrasePrompts;
        self->respond(connector.get(), true);
    }
    static void establishing(User* self, NRef<QDConnectorSSHImpl>) { ++self->establishings; }
    static void failed(User* self, NRef<QDConnectorSSHImpl>, int32_t code) {
        std::lock_guard<std::mutex> hold(self->mutex);
        self->errors.push_back(code);
    }
    // The answer comes from another thread, as from the user interface.
    void respond(QDConnectorSSHImpl* connector, bool passphrase) {
        NRef<QDConnectorSSHImpl> held(connector);
        answering = std::thread([held, passphrase, this] {
            if (answer == Answer::kCancel) return held->cancel();
            NRef<NString> typed = text(reply);
            const bool store = answer == Answer::kAnswerAndStore;
            if (passphrase) {
                held->providePassphrase(typed.get(), store);
            } else {
                held->providePassword(typed.get(), store);
            }
        });
    }
    ~User() override {
        if (answering.joinable()) answering.join();
    }

    Answer answer = Answer::kAnswer;
    std::string reply;
    int passwordPrompts = 0;
    int passphrasePrompts = 0;
    int establishings = 0;
    std::thread answering;
    std::mutex mutex;
    std::vector<int32_t> errors;
};

NRef<SSHServerSettings> tunnelSettings(bool publicKey) {
    NRef<SSHServerSettings> tunnel = SSHServerSettings::itemWithKeychain(nullptr);
    tunnel->setSSHTunnelHost(text("127.0.0.1").get());
    tunnel->setSSHTunnelUsername(text(peers::kSSHTestUser).get());
    tunnel->setSSHTunnelAuthType(publicKey ? kRFBSSHAuthTypePublicKey : kRFBSSHAuthTypePasswordOrInteractive);
    return tunnel;
}

NRef<RFBServerSettings> computerAt(int port) {
    NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
        kQDConnectionTypeVNC, NSTR("Box"), text("127.0.0.1").get(), nullptr);
    settings->setPort(port);
    return settings;
}

std::string stdString(NRef<NString> value) {
    return value ? value->stdString(NStringEncodingUTF8) : std::string("<null>");
}

class SSHConnector : public SSHDTest {
protected:
    // Connects a new connector (with `user` answering) to the sshd.
    NResult connect(SSHServerSettings* tunnel, NRef<QDConnectorSSHImpl>* made = nullptr) {
        NRef<QDConnectorSSHImpl> connector = nnew<QDConnectorSSHImpl>();
        user->attach(connector.get());
        NRef<NSocket> socket = connectToLoopback(sshd.port());
        EXPECT_TRUE(socket);
        const NResult result = connector->connect(computer.get(), tunnel, socket.get(), true, false);
        if (made) *made = connector;
        return result;
    }
    // A short exchange with the echo server through the connector's channel streams.
    void expectEcho(QDConnectorSSHImpl* connector) {
        NRef<NInputStream> input;
        NRef<NOutputStream> output;
        ASSERT_EQ(connector->directTCPIP(&input, &output).code(), 0);
        ASSERT_EQ(output->write("hello", 5).code(), 0);
        char buffer[5];
        uint64_t total = 0;
        input->setTimeout(30);
        EXPECT_EQ(input->readFully(buffer, 5, &total).code(), 0);
        EXPECT_EQ(std::string(buffer, total), "hello");
    }

    NRef<User> user = nnew<User>();
    NRef<RFBServerSettings> computer = computerAt(echo.port());
};

TEST_F(SSHConnector, IsMadeByTheClassFactory) {
    NRef<NObject> made = NClassFactory::shared()->createObject(QDConnectorSSH::kClass);
    EXPECT_TRUE(ncast<QDConnectorSSHImpl>(made.get()));
}

TEST_F(SSHConnector, TheRemoteConnectorReachesTheComputerThroughIt) {
    NRef<SSHServerSettings> tunnel = tunnelSettings(false);
    tunnel->setSSHTunnelPassword(text(peers::kSSHTestPassword).get());
    tunnel->setSSHTunnelPort(NNumber::numberWithInt(sshd.port()).get());
    NRef<QDRemoteConnector> connector =
        QDRemoteConnector::create(computer.get(), tunnel.get(), nullptr, 0, nullptr);
    ASSERT_TRUE(ncast<QDConnectorSSHImpl>(connector->sshConnector().get()));
    ASSERT_EQ(connector->connectTCP(true).code(), 0) << sshd.log();
    NRef<NInputStream> input = connector->inputStream();
    NRef<NOutputStream> output = connector->outputStream();
    ASSERT_TRUE(input && output);
    ASSERT_EQ(output->write("through", 7).code(), 0);
    char buffer[7];
    uint64_t total = 0;
    input->setTimeout(30);
    EXPECT_EQ(input->readFully(buffer, 7, &total).code(), 0);
    EXPECT_EQ(std::string(buffer, total), "through");
}

TEST_F(SSHConnector, PasswordsAreAskedOnlyWhenNoneIsStoredAndKeptOnlyWhenAsked) {
    struct Case {
        const char* name;
        const char* stored;
        User::Answer answer;
        int prompts;
        const char* kept;
    } cases[] = {
        {"stored", peers::kSSHTestPassword, User::Answer::kAnswer, 0, peers::kSSHTestPassword},
        {"asked, not kept", nullptr, User::Answer::kAnswer, 1, "<null>"},
        {"asked and kept", nullptr, User::Answer::kAnswerAndStore, 1, peers::kSSHTestPassword},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user = nnew<User>();
        user->answer = c.answer;
        user->reply = peers::kSSHTestPassword;
        NRef<SSHServerSettings> tunnel = tunnelSettings(false);
        if (c.stored) tunnel->setSSHTunnelPassword(text(c.stored).get());
        NRef<QDConnectorSSHImpl> connector;
        EXPECT_EQ(connect(tunnel.get(), &connector).code(), 0) << sshd.log();
        EXPECT_EQ(user->passwordPrompts, c.prompts);
        EXPECT_EQ(user->establishings, 1);
        EXPECT_EQ(stdString(tunnel->sshTunnelPassword()), c.kept);
        expectEcho(connector.get());
    }
    user = nnew<User>();
    NRef<SSHServerSettings> wrong = tunnelSettings(false);
    wrong->setSSHTunnelPassword(text("not-the-password").get());
    EXPECT_EQ(connect(wrong.get()).code(), NResultSSHAuthenticationFailed.code());
}

TEST_F(SSHConnector, AnUnprotectedKeyIsSilentAndAProtectedOneAsksOnce) {
    struct Case {
        const char* name;
        const char* type;
        const char* passphrase;
        User::Answer answer;
        int prompts;
        const char* kept;
    } cases[] = {
        {"ed25519, no pass phrase", "ed25519", "", User::Answer::kAnswer, 0, "<null>"},
        {"rsa, no pass phrase", "rsa", "", User::Answer::kAnswer, 0, "<null>"},
        {"ed25519, pass phrase kept", "ed25519", "phrase-1", User::Answer::kAnswerAndStore, 1, "phrase-1"},
        {"rsa, pass phrase not kept", "rsa", "phrase-2", User::Answer::kAnswer, 1, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        user = nnew<User>();
        user->answer = c.answer;
        user->reply = c.passphrase;
        peers::SSHClientKey key;
        ASSERT_TRUE(sshd.addClientKey(c.type, c.passphrase, &key));
        NRef<SSHServerSettings> tunnel = tunnelSettings(true);
        tunnel->setSSHTunnelPrivateKeyPathContent(bytes(key.privateKey).get());
        NRef<QDConnectorSSHImpl> connector;
        EXPECT_EQ(connect(tunnel.get(), &connector).code(), 0) << sshd.log();
        EXPECT_EQ(user->passphrasePrompts, c.prompts);
        EXPECT_EQ(user->passwordPrompts, 0);
        EXPECT_EQ(stdString(tunnel->sshTunnelPublicKeyPassphrase()), c.kept);
        expectEcho(connector.get());
    }
}

TEST_F(SSHConnector, SettingsTheServerCannotUseFailClearly) {
    NRef<SSHServerSettings> noKey = tunnelSettings(true);
    EXPECT_EQ(connect(noKey.get()).code(), NResultSSHNoPrivateKey.code());

    // Asked for the password, the user cancels.
    user->answer = User::Answer::kCancel;
    NRef<SSHServerSettings> prompted = tunnelSettings(false);
    EXPECT_EQ(connect(prompted.get()).code(), NResultCancelled.code());
    EXPECT_EQ(user->passwordPrompts, 1);
}

class SSHConnectorKeysOnly : public SSHConnector {
    peers::SSHDOptions options() override {
        peers::SSHDOptions options;
        options.password = false;
        return options;
    }
};

TEST_F(SSHConnectorKeysOnly, APasswordTunnelFailsWithoutAsking) {
    NRef<SSHServerSettings> tunnel = tunnelSettings(false);
    EXPECT_EQ(connect(tunnel.get()).code(), NResultSSHAuthenticationUnsupported.code());
    EXPECT_EQ(user->passwordPrompts, 0);
}

TEST_F(SSHConnector, PinsTheHostKeyAndRefusesAChangedOne) {
    NRef<SSHServerSettings> tunnel = tunnelSettings(false);
    tunnel->setSSHTunnelPassword(text(peers::kSSHTestPassword).get());
    ASSERT_EQ(connect(tunnel.get()).code(), 0);
    const std::string pinned = stdString(tunnel->sshTunnelHostKeyFingerprint());
    EXPECT_EQ(pinned, sshd.hostKeyFingerprint());
    EXPECT_EQ(connect(tunnel.get()).code(), 0);

    sshd.stop();
    ASSERT_TRUE(sshd.replaceHostKey());
    ASSERT_TRUE(sshd.start(options()));
    EXPECT_EQ(connect(tunnel.get()).code(), NResultSSHHostKeyChanged.code());
    EXPECT_EQ(stdString(tunnel->sshTunnelHostKeyFingerprint()), pinned);
}

// Answers the host-key question with a fixed decision and records the fingerprint it was shown.
struct HostKeyJudge : public NObject {
    N_OBJECT(HostKeyJudge)
    static void judge(HostKeyJudge* self, NRef<QDConnectorSSHImpl> connector, NRef<NString> fingerprint) {
        self->shown = stdString(fingerprint);
        connector->provideHostKeyDecision(self->trust);
    }
    bool trust = false;
    std::string shown;
};

TEST_F(SSHConnector, AskedAboutANewHostKeyTheUserDecides) {
    for (bool trust : {false, true}) {
        SCOPED_TRACE(trust);
        NRef<SSHServerSettings> tunnel = tunnelSettings(false);
        tunnel->setSSHTunnelPassword(text(peers::kSSHTestPassword).get());
        NRef<HostKeyJudge> judge = nnew<HostKeyJudge>();
        judge->trust = trust;
        NRef<QDConnectorSSHImpl> connector = nnew<QDConnectorSSHImpl>();
        connector->hostKeyCallbacks().addFunction(judge.get(), &HostKeyJudge::judge);
        NRef<NSocket> socket = connectToLoopback(sshd.port());
        const NResult result = connector->connect(computer.get(), tunnel.get(), socket.get(), true, true);
        EXPECT_EQ(judge->shown, sshd.hostKeyFingerprint());
        EXPECT_EQ(result.code(), trust ? 0 : NResultSSHHostKeyChanged.code());
        EXPECT_EQ(stdString(tunnel->sshTunnelHostKeyFingerprint()),
                  trust ? sshd.hostKeyFingerprint() : "<null>");
    }
}

TEST_F(SSHConnector, ForwardsALocalPortToTheComputer) {
    NRef<SSHServerSettings> tunnel = tunnelSettings(false);
    tunnel->setSSHTunnelPassword(text(peers::kSSHTestPassword).get());
    NRef<QDConnectorSSHImpl> connector;
    ASSERT_EQ(connect(tunnel.get(), &connector).code(), 0);
    NRef<NSocketEndpoint> local;
    ASSERT_EQ(connector->startLocalForwarding(&local).code(), 0);
    ASSERT_TRUE(local);
    const int fd = connectPlain(local->port());
    ASSERT_GE(fd, 0);
    const std::string payload = randomPayload(kPayloadSize, 7);
    std::thread writer([&] { EXPECT_TRUE(sendAll(fd, payload)); });
    EXPECT_TRUE(receiveUpTo(fd, payload.size()) == payload);
    writer.join();
    close(fd);
    // The local end reaches the error callbacks.
    EXPECT_TRUE(waitUntil([&] { return connector->lastError() == NResultEOF.code(); }));
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> hold(user->mutex);
        return user->errors.size() == 1;
    }));
    connector->cancel();
}

// ---- keyboard-interactive prompts, exactly as a server words them ----

class SSHConnectorPrompts : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string why = peers::paramikoUnavailableReason();
        if (!why.empty()) GTEST_SKIP() << why;
    }
    NResult connect(int port, SSHServerSettings* tunnel) {
        NRef<QDConnectorSSHImpl> connector = nnew<QDConnectorSSHImpl>();
        user->attach(connector.get());
        NRef<NSocket> socket = connectToLoopback(port);
        EXPECT_TRUE(socket);
        return connector->connect(computerAt(1).get(), tunnel, socket.get(), true, true);
    }
    NRef<User> user = nnew<User>();
};

TEST_F(SSHConnectorPrompts, APasswordPromptIsAnsweredAndATwoPromptChallengeIsNot) {
    struct Case {
        const char* name;
        std::vector<std::string> prompts;
        const char* stored;
        int32_t expected;
        int asked;
        std::string recorded;
    } cases[] = {
        {"stored password", {"Password:"}, "pw-1", 0, 0, "pw-1"},
        {"asked password", {"Password:"}, nullptr, 0, 1, "pw-1"},
        {"any case", {"Your PASSWORD: "}, "pw-1", 0, 0, "pw-1"},
        {"two prompts",
         {"Password:", "Verification code:"},
         "pw-1",
         NResultSSHAuthenticationFailed.code(),
         0,
         "\n"},
        {"another question", {"One-time code:"}, "pw-1", NResultSSHAuthenticationFailed.code(), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers::ParamikoKbdIntServer server;
        std::vector<std::string> answers(c.prompts.size(), "pw-1");
        ASSERT_TRUE(server.start("keyboard-interactive", c.prompts, answers)) << server.log();
        user = nnew<User>();
        user->reply = "pw-1";
        NRef<SSHServerSettings> tunnel = tunnelSettings(false);
        if (c.stored) tunnel->setSSHTunnelPassword(text(c.stored).get());
        EXPECT_EQ(connect(server.port(), tunnel.get()).code(), c.expected) << server.log();
        EXPECT_EQ(user->passwordPrompts, c.asked);
        EXPECT_EQ(server.recordedAnswers(), c.recorded);
    }
}

}  // namespace
