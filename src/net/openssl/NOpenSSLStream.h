// This OS's TLS streams, over OpenSSL 3 (see NSSLStream.h for what they do).
//
// One NOpenSSLConnection holds the TLS state (SSL_CTX, SSL and two memory BIOs) and the underlying
// streams; the NOpenSSLStream, its NOpenSSLInputStream and its NOpenSSLOutputStream each hold it.
// Ciphertext moves only through the memory BIOs: bytes read from the underlying input stream (never
// waiting, or in a wait of the caller's choosing) are written into the reading BIO, and what the TLS
// layer produced in the writing BIO is sent to the underlying output stream.
//
// Locks: `tlsLock_` guards the TLS state and is held only while OpenSSL runs and while the underlying
// input stream is read without waiting; `sendLock_` keeps the ciphertext in order on its way out and
// is held while the underlying output stream writes. A reader that produced ciphertext (handshake
// messages, alerts, key updates) sends it only when no other thread is sending and no asynchronous
// write is pending; otherwise it goes out with the next write, or behind the pending asynchronous
// writes on their run loop. So a reader never waits for a writer that is blocked on a full socket.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "foundation/core/NLock.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NSSLStream.h"

class NOpenSSLHelper;
class NSSLSystemTrust;
struct bio_st;
struct ssl_ctx_st;
struct ssl_st;

class NOpenSSLConnection final : public NObject {
    N_OBJECT(NOpenSSLConnection)
public:
    NOpenSSLConnection(NInputStream* source, NOutputStream* destination, bool server);
    void* cast(const char* token) override;

    // ---- set-up ----
    NResult configureClient(NString* host, uint32_t options, NSSLSystemTrust* trust);
    NResult configureServer(NData* certificatePEM, NData* keyPEM, uint32_t options);
    // From now on every read and write answers the code.
    void failSetup(NResult code);

    // ---- handshake ----
    // Runs the handshake to its end, waiting for the source up to `timeout` seconds in all.
    NResult handshake(double timeout);
    bool isHandshakeComplete();

    // ---- the plain side ----
    NResult read(void* buffer, uint64_t length, uint64_t* count);
    NResult waitForData(double seconds);
    // `timeout`: the longest wait for a handshake this write has to finish first (server role).
    NResult write(const void* bytes, uint64_t length, double timeout);
    // The asynchronous write of `owner` (the TLS output stream); NResultNotImplemented when the destination
    // cannot write asynchronously.
    NResult writeAsync(NOutputStream* owner, NRunLoop* runLoop, const void* bytes, uint64_t length,
                       MOutputStreamAsyncWrite::Completion* completion);
    void cancelAsyncWrite();
    bool canWriteAsync() const { return destinationAsync_ != nullptr; }
    NResult shutdown();

    // ---- cancelling ----
    void cancelSource();
    void cancelDestination();

    // ---- what there is ----
    NRef<NInputStream> source() { return source_; }
    NRef<NOutputStream> destination() { return destination_; }
    bool isServer() const { return server_; }
    NRef<NArray> peerCertificateChain();
    NRef<NSSLCertificate> peerCertificate();
    NRef<NString> protocolVersion();
    NRef<NString> cipherName();

    // Ends of asynchronous writes (on their run loops).
    static void asyncWriteDone(NOpenSSLConnection* self, NRef<NOutputStream> owner,
                               NRef<MOutputStreamAsyncWrite::Completion> completion,
                               NRef<NOutputStream> destination, int32_t status);
    static void asyncFlushDone(NOpenSSLConnection* self, NRef<NOpenSSLConnection> keep,
                               NRef<NOutputStream> destination, int32_t status);

protected:
    ~NOpenSSLConnection() override;

private:
    // What a TLS call that did not succeed asks for.
    enum Need { kNeedInput, kNeedEnd, kNeedNothing, kFailed };

    // Takes the context (one kept for the same role, options and trusted certificates, or a new one),
    // then makes the connection and the BIOs (lock held).
    NResult createLocked(uint32_t options, NSSLSystemTrust* trust);
    // A new context with the option word's protocol range, ciphers and security level, and the
    // trust's certificates when one is given; null when the library refuses.
    ssl_ctx_st* newContext(uint32_t options, NSSLSystemTrust* trust);
    // Reads what the source has now into the reading BIO (lock held): 0 when bytes came, NResultEmpty when
    // none, NResultEOF at the source's end, or the source's failure.
    NResult pullLocked();
    // Classifies the failed call's result (lock held); kFailed stores the failure in failure_.
    Need examineLocked(int callResult, const char* what);
    // The code of a failed TLS call (lock held).
    NResult failureCodeLocked();
    NResult failLocked(NResult code);
    // After a complete client handshake: the checks that the library does not make (lock held).
    NResult finishHandshakeLocked();
    // Sends what the TLS layer produced. `wait`: take the send lock even if another thread holds it,
    // and send even while asynchronous writes are pending (writers); otherwise leave the bytes to
    // those (readers).
    NResult send(bool wait);
    // Hands sendBuffer_ to the destination behind the pending asynchronous writes, on the latest
    // one's run loop (sendLock_ held, asyncPending_ already counting it).
    void sendBehindAsync();
    uint64_t pendingOutputLocked();
    // Moves `length` bytes (at most what is pending) out of the writing BIO (lock held).
    void takeOutputLocked(uint8_t* into, uint64_t length);

    NRecursiveLock tlsLock_;
    std::mutex sendLock_;
    NRef<NOpenSSLHelper> helper_;
    NRef<NInputStream> source_;
    NRef<NOutputStream> destination_;
    MOutputStreamAsyncWrite* destinationAsync_ = nullptr;  // part of destination_
    const bool server_;

    ssl_ctx_st* context_ = nullptr;
    ssl_st* ssl_ = nullptr;
    bio_st* incoming_ = nullptr;  // owned by ssl_
    bio_st* outgoing_ = nullptr;  // owned by ssl_
    bool verifyPeer_ = false;
    bool handshakeLogged_ = false;
    bool sourceEnded_ = false;
    bool readEnded_ = false;
    bool shutDown_ = false;
    NResult failure_ = NResultOK;  // sticky: the connection is unusable

    std::atomic<bool> sourceCancelled_{false};
    std::atomic<bool> destinationCancelled_{false};
    uint32_t asyncPending_ = 0;        // asynchronous writes handed on and not yet ended (tlsLock_)
    NRef<NRunLoop> asyncRunLoop_;      // the run loop of the latest asynchronous write (tlsLock_)
    NResult sendFailure_ = NResultOK;  // the destination failed (tlsLock_)

    std::vector<uint8_t> pullBuffer_;  // tlsLock_
    std::vector<uint8_t> sendBuffer_;  // sendLock_
};

class NOpenSSLInputStream final : public NSSLInputStream, public MSubstreamInfo, public MStreamSocketInfo {
    N_OBJECT(NOpenSSLInputStream)
public:
    explicit NOpenSSLInputStream(NOpenSSLConnection* connection);
    void* cast(const char* token) override;

    // Decrypted bytes, never waiting: 0 with the count, NResultEmpty when none can be had now, NResultEOF at
    // the end (close_notify, or the source's end after a complete handshake), or the failure
    // (NResultSSLNegotiationFailed and the certificate codes, the source's failure). Drives the server's
    // handshake.
    NResult read(void* buffer, uint64_t length, uint64_t* count) override;
    // 0 when decrypted bytes can be read now; otherwise reads and waits on the source for at most
    // `seconds`: NResultEmpty when none came, NResultEOF at the end, NResultCancelled cancelled, or the
    // failure.
    NResult waitForDataWithTimeout(double seconds) override;
    // The source's run-loop source (see NSSLStream.h); this stream itself, a polled source, when the
    // source has none.
    NRef<MRunLoopSource> nativeSource() override;
    // Marks the stream cancelled and cancels the source, so that a wait on it ends.
    void cancel() override;

    NRef<NStream> substream() override;
    // The source's socket (MStreamSocketInfo), null when it has none.
    NRef<NSocket> socket() override;

    NOpenSSLConnection* connection() const { return connection_.get(); }

protected:
    ~NOpenSSLInputStream() override;

private:
    NRef<NOpenSSLConnection> connection_;
};

class NOpenSSLOutputStream final : public NSSLOutputStream,
                                   public MOutputStreamAsyncWrite,
                                   public MSubstreamInfo,
                                   public MStreamSocketInfo {
    N_OBJECT(NOpenSSLOutputStream)
public:
    explicit NOpenSSLOutputStream(NOpenSSLConnection* connection);
    // Answers MOutputStreamAsyncWrite only when the destination writes asynchronously.
    void* cast(const char* token) override;

    // Encrypts and sends all bytes (blocking on the destination): 0, NResultCancelled cancelled, the failure
    // of the destination, or a TLS failure. In the server role a write before the handshake finished
    // waits for it (up to the stream's time-out).
    NResult write(const void* bytes, uint64_t length) override;
    // Encrypts the bytes now and hands the ciphertext to the destination's asynchronous write; the
    // completion gets this stream. NResultNotImplemented when the destination cannot write asynchronously,
    // NResultNotReady before the handshake finished, a TLS failure, or what the destination's writeAsync
    // answers.
    NResult writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                       Completion* completion) override;
    void cancelAsyncWrite() override;
    // Marks the stream cancelled and cancels the destination.
    void cancel() override;

    NRef<NStream> substream() override;
    NRef<NSocket> socket() override;

protected:
    ~NOpenSSLOutputStream() override;

private:
    NRef<NOpenSSLConnection> connection_;
};

class NOpenSSLStream final : public NSSLStream {
    N_OBJECT(NOpenSSLStream)
public:
    NOpenSSLStream();
    void* cast(const char* token) override;

    NResult setTrustedCertificatesFile(NString* path) override;
    NResult initClient(NInputStream* input, NOutputStream* output, NString* host, uint32_t options) override;
    NResult handshake() override;
    NResult setupServer(NInputStream* input, NOutputStream* output, NData* certificatePEM, NData* keyPEM,
                        uint32_t options = 0) override;

    NRef<NSSLInputStream> inputStream() override;
    NRef<NSSLOutputStream> outputStream() override;

    bool isServer() override;
    bool isHandshakeComplete() override;
    NRef<NSSLCertificate> peerCertificate() override;
    NRef<NArray> peerCertificateChain() override;
    NRef<NString> protocolVersion() override;
    NRef<NString> cipherName() override;

    NResult shutdown() override;
    void cancel() override;

protected:
    ~NOpenSSLStream() override;

private:
    // Makes the connection and the two streams (lock held).
    void createLocked(NInputStream* input, NOutputStream* output, bool server);
    NRef<NOpenSSLConnection> connection();

    NRecursiveLock lock_;
    NRef<NString> trustedCertificatesFile_;
    NRef<NOpenSSLConnection> connection_;
    NRef<NOpenSSLInputStream> input_;
    NRef<NOpenSSLOutputStream> output_;
    std::atomic<bool> cancelled_{false};
};
