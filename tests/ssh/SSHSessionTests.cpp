// The SSH layer's own pieces (library set-up, key text check, error mapping) and sessions against a
// real sshd: each login kind, the method list, the host-key fingerprints, key exchange failure.
#include <libssh2.h>

#include "SSHTestSupport.h"
#include "foundation/containers/NArray.h"
#include "support/LogCapture.h"

namespace {

TEST(SSHHelper, KeepsTheLibrarySetUpWhileAnyHelperLives) {
    const uint32_t before = NSSHHelper::useCount();
    {
        NRef<NSSHHelper> first = nnew<NSSHHelper>();
        {
            NRef<NSSHHelper> second = nnew<NSSHHelper>();
            EXPECT_EQ(NSSHHelper::useCount(), before + 2);
        }
        EXPECT_EQ(NSSHHelper::useCount(), before + 1);
    }
    EXPECT_EQ(NSSHHelper::useCount(), before);
}

TEST(SSHHelper, TellsPrivateKeyTextFromOtherText) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"-----BEGIN RSA PRIVATE KEY-----\nMIIE...", 0},
        {"-----BEGIN ENCRYPTED PRIVATE KEY-----\n", 0},
        {"-----BEGIN PRIVATE KEY-----\n", 0},
        {"-----begin openssh private key-----\nb3Bl", 0},
        {"ssh-ed25519 AAAAC3NzaC1lZDI1NTE5AAAAI user@host", NResultFail.code()},
        {"-----BEGIN PUBLIC KEY-----\n", NResultFail.code()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(NSSHHelper::validatePrivateKeyText(text(c.text).get()).code(), c.expected);
    }
    EXPECT_EQ(NSSHHelper::validatePrivateKeyText(nullptr).code(), NResultFail.code());
}

TEST(SSHSession, MapsLibraryErrorsToResultCodes) {
    struct Case {
        int32_t library;
        int32_t expected;
    } cases[] = {
        {0, 0},
        {LIBSSH2_ERROR_EAGAIN, NResultSocketInProgress.code()},
        {LIBSSH2_ERROR_CHANNEL_CLOSED, NResultEOF.code()},
        {LIBSSH2_ERROR_SOCKET_DISCONNECT, NResultEOF.code()},
        {LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED, -2113},
        {LIBSSH2_ERROR_CHANNEL_FAILURE, -2112},
        {LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED, -2107},
        {LIBSSH2_ERROR_AUTHENTICATION_FAILED, -2108},
        {LIBSSH2_ERROR_FILE, -2111},
        {LIBSSH2_ERROR_PASSWORD_EXPIRED, -2109},
        {LIBSSH2_ERROR_TIMEOUT, NResultTimeout.code()},
        {LIBSSH2_ERROR_SOCKET_SEND, NResultFail.code()},
        {LIBSSH2_ERROR_KEX_FAILURE, -2114},
        {LIBSSH2_ERROR_PROTO, -2105},
        {LIBSSH2_ERROR_BANNER_SEND, -2105},
        {LIBSSH2_ERROR_SOCKET_NONE, -2105},
        {-46, -2105},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.library);
        EXPECT_EQ(NSSHSession::statusForSSHError(c.library).code(), c.expected);
    }
    LogCapture log;
    (void)NSSHSession::statusForSSHError(LIBSSH2_ERROR_EAGAIN);  // would block: no line
    EXPECT_FALSE(log.mentions("ssh err"));
    (void)NSSHSession::statusForSSHError(-46);  // unknown: both lines
    EXPECT_TRUE(log.mentions("ssh err -46"));
    EXPECT_TRUE(log.mentions("EPIC SSH FAIL -46"));
}

using SSHLogins = SSHDTest;

TEST_F(SSHLogins, OffersTheMethodsAndTheHostKeyFingerprints) {
    NRef<NSSHSession> session = handshakenSession(sshd.port());
    ASSERT_TRUE(session);
    NRef<NArray> methods = session->authMethods(text(peers::kSSHTestUser).get());
    ASSERT_TRUE(methods);
    EXPECT_TRUE(methods->containsObject(text("publickey").get()));
    EXPECT_TRUE(methods->containsObject(text("password").get()));

    NRef<NString> sha1 = session->hostKeyFingerprint();
    ASSERT_TRUE(sha1);
    EXPECT_EQ(sha1->length(), 59u);  // 20 pairs, 19 colons
    EXPECT_EQ(session->hostKeyHash()->length(), 20u);
    NRef<NString> sha256 = session->hostKeySHA256Fingerprint();
    ASSERT_TRUE(sha256);
    EXPECT_EQ(sha256->stdString(NStringEncodingUTF8), sshd.hostKeyFingerprint());
}

TEST_F(SSHLogins, EachLoginKindLogsIn) {
    struct Case {
        const char* name;
        const char* type;
        const char* passphrase;
        const char* format;
    } cases[] = {
        {"ed25519", "ed25519", "", ""},
        {"ed25519 with pass phrase", "ed25519", "key-pass-1", ""},
        {"rsa (PEM)", "rsa", "", "pem"},
        {"rsa with pass phrase", "rsa", "key-pass-2", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        peers::SSHClientKey key;
        ASSERT_TRUE(sshd.addClientKey(c.type, c.passphrase, &key, c.format));
        NRef<NSSHSession> session = handshakenSession(sshd.port());
        ASSERT_TRUE(session);
        NRef<NString> passphrase = *c.passphrase ? text(c.passphrase) : nullptr;
        if (passphrase) {
            // Without the pass phrase the key cannot be read.
            EXPECT_LT(session
                          ->authPublicKeyFromMemory(text(peers::kSSHTestUser).get(), nullptr,
                                                    bytes(key.privateKey).get(), nullptr)
                          .code(),
                      0);
        }
        EXPECT_EQ(session
                      ->authPublicKeyFromMemory(text(peers::kSSHTestUser).get(), nullptr,
                                                bytes(key.privateKey).get(), passphrase.get())
                      .code(),
                  0)
            << sshd.log();
        EXPECT_TRUE(session->isAuthenticated());
    }

    NRef<NSSHSession> password = handshakenSession(sshd.port());
    ASSERT_TRUE(password);
    EXPECT_EQ(password->authPassword(text(peers::kSSHTestUser).get(), text("wrong").get()).code(),
              NResultSSHAuthenticationFailed.code());
    EXPECT_EQ(
        password->authPassword(text(peers::kSSHTestUser).get(), text(peers::kSSHTestPassword).get()).code(),
        0);
}

// The responder of the keyboard-interactive test: answers every prompt with the test password and
// records the prompts.
struct PromptRecorder : public NObject {
    N_OBJECT(PromptRecorder)
    static void answer(PromptRecorder* self, NString*, NString*, NArray* prompts, NRef<NArray>* answers) {
        for (uint64_t i = 0; i < prompts->count(); ++i)
            self->prompts.push_back(
                ncast<NString>(prompts->objectAtIndexNoRetain(i))->stdString(NStringEncodingUTF8));
        *answers = NArray::arrayWithObject(text(peers::kSSHTestPassword).get());
    }
    std::vector<std::string> prompts;
};

class SSHKeyboardInteractive : public SSHDTest {
    peers::SSHDOptions options() override {
        peers::SSHDOptions options;
        options.password = false;
        options.keyboardInteractive = true;
        return options;
    }
};

TEST_F(SSHKeyboardInteractive, AnswersTheServersPasswordPrompt) {
    NRef<NSSHSession> session = handshakenSession(sshd.port());
    ASSERT_TRUE(session);
    NRef<NArray> methods = session->authMethods(text(peers::kSSHTestUser).get());
    ASSERT_TRUE(methods);
    EXPECT_FALSE(methods->containsObject(text("password").get()));
    EXPECT_TRUE(methods->containsObject(text("keyboard-interactive").get()));
    NRef<PromptRecorder> recorder = nnew<PromptRecorder>();
    EXPECT_EQ(session
                  ->authKeyboardInteractive(
                      text(peers::kSSHTestUser).get(),
                      NSelectorBase::selectorWithFunction(recorder.get(), &PromptRecorder::answer).get())
                  .code(),
              0)
        << sshd.log();
    ASSERT_EQ(recorder->prompts.size(), 1u);
    EXPECT_EQ(recorder->prompts[0], "Password: ");
}

class SSHKeyExchange : public SSHDTest {
    peers::SSHDOptions options() override {
        peers::SSHDOptions options;
        options.kexAlgorithms = "sntrup761x25519-sha512@openssh.com";  // none the client library knows
        return options;
    }
};

TEST_F(SSHKeyExchange, NoCommonAlgorithmIsAKeyExchangeFailure) {
    NRef<NSocket> socket = connectToLoopback(sshd.port());
    ASSERT_TRUE(socket);
    NRef<NSSHSession> session = NSSHSession::sessionWithSocket(socket.get());
    session->setBlocking(true);
    session->setTimeout(60);
    EXPECT_EQ(session->handshake().code(), NResultSSHKeyExchangeFailed.code());
    EXPECT_FALSE(session->hostKeyFingerprint());
}

}  // namespace
