// The SSH layer over libssh2: NSSHHelper keeps the library set up while one exists, NSSHSession is
// one SSH connection (handshake, host-key fingerprints, user authentication, blocking mode, channels,
// and the mapping of libssh2's error codes to result codes), NSSHChannel one channel with a lock held
// around every library call on it.
//
// A session is made on a socket that is already connected to the SSH server and is used in this
// order: blocking mode and time-out, handshake, fingerprint, method list, one authentication, then
// non-blocking mode for channel work. The session has no lock: its set-up runs on one thread, its
// channel work on the thread that uses the channel. Channels hold their session.
//
// Log tag "NSSHSession".
#pragma once

#include <cstdint>
#include <mutex>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "foundation/core/NSelector.h"
#include "net/NSocket.h"

class NArray;
class NData;
class NOpenSSLHelper;
class NSSHChannel;
class NString;
struct _LIBSSH2_SESSION;
struct _LIBSSH2_CHANNEL;

// Result codes of the SSH layer beside the shared ones (NResult.h).
constexpr NResult NResultSSHPublicKeyUnverified = -2107;
constexpr NResult NResultSSHPasswordExpired = -2109;
constexpr NResult NResultSSHAuthenticationUnsupported = -2110;
constexpr NResult NResultSSHChannelFailure = -2112;
constexpr NResult NResultSSHChannelRequestDenied = -2113;
constexpr NResult NResultSSHKeyExchangeFailed = -2114;
constexpr NResult NResultSSHNoPrivateKey = -2115;
// The server's host key differs from the one pinned for it.
constexpr NResult NResultSSHHostKeyChanged = -2116;

// The block directions of a session that would block.
enum : int32_t {
    kNSSHBlockInbound = 1,
    kNSSHBlockOutbound = 2,
};

class NSSHHelper : public NObject {
    N_OBJECT(NSSHHelper)
public:
    NSSHHelper();
    void* cast(const char* token) override;

    // 0 when the text holds (case ignored) the begin marker words of a PEM RSA private key, a PKCS #8
    // encrypted or plain private key or an OpenSSH private key; NResultFail otherwise or without text.
    static NResult validatePrivateKeyText(NString* text);
    // The number of helpers alive (the library is set up while it is above 0).
    static uint32_t useCount();

protected:
    ~NSSHHelper() override;

private:
    NRef<NOpenSSLHelper> openSSL_;
};

class NSSHSession : public NObject {
    N_OBJECT(NSSHSession)
public:
    // The keyboard-interactive responder: (name, instruction, prompts) -> answers, or null for none.
    // Name and instruction are null when the server sent them empty.
    using Responder = NSelectorOf<NString*, NString*, NArray*, NRef<NArray>*>;

    // A new session on the connected socket (retained); null when the library makes none.
    static NRef<NSSHSession> sessionWithSocket(NSocket* socket);
    void* cast(const char* token) override;

    // libssh2's error code as a result code (logged unless 0 or would-block).
    static NResult statusForSSHError(int32_t code);

    NResult handshake();
    // The host key's SHA-1 digest (20 bytes), null before a handshake.
    NRef<NData> hostKeyHash();
    // The SHA-1 digest as lower-case hexadecimal byte pairs joined by ":"; null before a handshake.
    NRef<NString> hostKeyFingerprint();
    // The host key's SHA-256 digest as "SHA256:" and its unpadded base64, the form ssh-keygen -l
    // shows; null before a handshake. This is the form a pinned host key is kept in.
    NRef<NString> hostKeySHA256Fingerprint();

    // The user's authentication methods, in the server's order; null when the server gives no list
    // (also when it accepts the user without authentication).
    NRef<NArray> authMethods(NString* user);
    NResult authPassword(NString* user, NString* password);
    // The private key is handed to the library as a copy that is wiped after the call.
    NResult authPublicKeyFromMemory(NString* user, NData* publicKey, NData* privateKey, NString* passphrase);
    NResult authPublicKeyFromFiles(NString* user, NString* publicKeyPath, NString* privateKeyPath,
                                   NString* passphrase);
    // The session keeps the responder.
    NResult authKeyboardInteractive(NString* user, Responder* responder);
    bool isAuthenticated();

    bool isBlocking();
    void setBlocking(bool blocking);
    void setTimeout(double seconds);
    NResult lastError();
    int32_t blockDirections();

    // 0 with a new channel in `channel`; otherwise the mapped last error, `channel` untouched
    // (NResultSocketInProgress on a non-blocking session while the channel is being opened).
    NResult openDirectTCPIP(NString* host, int32_t port, NRef<NSSHChannel>* channel);
    NResult openSessionChannel(NRef<NSSHChannel>* channel);

    NRef<NSocket> socket();
    _LIBSSH2_SESSION* librarySession() { return session_; }

    // The keyboard-interactive bridge, called by libssh2 (public for the library's callback only).
    void respondToKeyboardInteractive(NString* name, NString* instruction, NArray* prompts,
                                      NRef<NArray>* answers);

protected:
    explicit NSSHSession(NSocket* socket);
    ~NSSHSession() override;

private:
    NResult finishOpening(_LIBSSH2_CHANNEL* channel, NRef<NSSHChannel>* out);

    _LIBSSH2_SESSION* session_ = nullptr;
    NRef<NSocket> socket_;
    NRef<NSSHHelper> helper_;
    NRef<Responder> responder_;
};

class NSSHChannel : public NObject {
    N_OBJECT(NSSHChannel)
public:
    void* cast(const char* token) override;

    // Library results (byte counts or libssh2 error codes, not mapped) unless said otherwise.
    int64_t read(void* buffer, uint64_t length);
    int64_t write(const void* bytes, uint64_t length);
    int64_t readStderr(void* buffer, uint64_t length);
    int64_t writeStderr(const void* bytes, uint64_t length);
    // The window the peer may still fill.
    uint64_t windowRead();
    int32_t adjustReceiveWindow(uint64_t adjustment);
    // NResultEOF when the peer has sent end of file and nothing is left to read, 0 otherwise, or
    // the mapped failure.
    NResult eofStatus();
    int32_t flush();
    // Tells the peer that nothing more will be written.
    int32_t sendEOF();
    int32_t setEnv(NString* name, NString* value);
    int32_t requestPty(NString* terminal, NString* modes, int32_t columns, int32_t rows, int32_t width,
                       int32_t height);
    int32_t requestPtySize(int32_t columns, int32_t rows, int32_t width, int32_t height);
    int32_t startShell();
    int32_t blockDirections();

    NRef<NSSHSession> session() { return session_; }
    NRef<NSocket> socket() { return socket_; }

protected:
    friend class NSSHSession;
    NSSHChannel(NSSHSession* session, _LIBSSH2_CHANNEL* channel);
    ~NSSHChannel() override;

private:
    std::mutex lock_;
    _LIBSSH2_CHANNEL* channel_;
    NRef<NSocket> socket_;
    NRef<NSSHSession> session_;
};
