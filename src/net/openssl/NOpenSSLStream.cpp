#include "net/openssl/NOpenSSLStream.h"

#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "foundation/NClassFactory.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NClock.h"
#include "foundation/core/NSelector.h"
#include "foundation/text/NString.h"
#include "net/NSSLSystemTrust.h"
#include "net/NSocket.h"
#include "net/openssl/NOpenSSLCertificate.h"
#include "net/openssl/NOpenSSLHandles.h"
#include "net/openssl/NOpenSSLHelper.h"

namespace {

constexpr const char* kNOpenSSLStreamTag = "NOpenSSLStream";
// Ciphertext taken from the source in one read: a whole TLS record with room to spare.
constexpr uint64_t kPullSize = 32768;
// Plaintext encrypted in one step of a write before it is sent.
constexpr uint64_t kWritePiece = 65536;

// Encrypted private keys are refused instead of asking on the terminal for a password.
int refusePassword(char*, int, int, void*) {
    return 0;
}

// The text of a host, empty when there is none or it holds a zero character.
std::string hostText(NString* host) {
    std::string text;
    NOpenSSLHelper::utf8Text(host, &text);
    return text;
}

// The library's error queue as one text for a log line (taking it empties the queue).
std::string errorDetails() {
    std::string text = NOpenSSLHelper::takeErrorText();
    return text.empty() ? std::string("no details") : text;
}

// The socket under a stream that tells it, or null.
NRef<NSocket> socketUnder(NStream* stream) {
    MStreamSocketInfo* info = ncast<MStreamSocketInfo>(stream);
    return info ? info->socket() : nullptr;
}

double secondsUntil(int64_t deadline) {
    return static_cast<double>(deadline - NClock::monotonicMicroseconds()) / 1e6;
}

// Contexts kept for the process (the few used last), by what makes them: the role, the option word
// and the trusted certificates. Making a context costs OpenSSL more than a handshake's own work on
// the client side; once set up, a context serves any number of connections on any threads. A
// connection takes a reference of its own, so a context dropped from here lives on while in use, and
// keeps its trusted store (which names it here) alive with it.
struct ContextKey {
    bool server;
    uint32_t options;
    const void* trust;
    bool operator==(const ContextKey& other) const {
        return server == other.server && options == other.options && trust == other.trust;
    }
};

class KeptContexts {
public:
    static constexpr size_t kKept = 8;
    // The context for the key, with a reference for the caller; null when none is kept.
    SSL_CTX* find(const ContextKey& key) {
        std::lock_guard<std::mutex> guard(mutex_);
        for (size_t i = 0; i < entries_.size(); ++i) {
            if (!(entries_[i].first == key)) continue;
            std::rotate(entries_.begin(), entries_.begin() + long(i), entries_.begin() + long(i) + 1);
            SSL_CTX* context = entries_.front().second.get();
            return SSL_CTX_up_ref(context) == 1 ? context : nullptr;
        }
        return nullptr;
    }
    void keep(const ContextKey& key, SSL_CTX* context) {
        if (SSL_CTX_up_ref(context) != 1) return;
        std::lock_guard<std::mutex> guard(mutex_);
        entries_.insert(entries_.begin(), {key, NSSLCtxPtr(context)});
        if (entries_.size() > kKept) entries_.pop_back();
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<ContextKey, NSSLCtxPtr>> entries_;  // the one used last first
};

KeptContexts& keptContexts() {
    static KeptContexts* contexts = new KeptContexts;  // for the whole process, exit included
    return *contexts;
}

}  // namespace

// ---- result messages and the interface classes ----

const char* nsslResultMessage(NResult code) {
    switch (code) {
        case NResultSSLNegotiationFailed:
            return "SSL/TLS negotiation failed.";
        case NResultSSLInvalidCertificateChain:
            return "Invalid SSL certificate chain";
        case NResultSSLInvalidCommonName:
            return "Invalid SSL certificate common name";
        case NResultSSLSelfSignedCertificate:
            return "Invalid SSL self-signed certificate";
        default:
            return nullptr;
    }
}

void* NSSLInputStream::cast(const char* token) {
    N_CAST_AS(NSSLInputStream)
    return NInputStream::cast(token);
}

void* NSSLOutputStream::cast(const char* token) {
    N_CAST_AS(NSSLOutputStream)
    return NOutputStream::cast(token);
}

// ---- the connection ----

NOpenSSLConnection::NOpenSSLConnection(NInputStream* source, NOutputStream* destination, bool server)
    : helper_(nnew<NOpenSSLHelper>()),
      source_(source),
      destination_(destination),
      server_(server),
      pullBuffer_(kPullSize) {
    if (destination) destinationAsync_ = ncast<MOutputStreamAsyncWrite>(destination);
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLConnection::~NOpenSSLConnection() {
    if (ssl_) SSL_free(ssl_);  // the BIOs go with it
    if (context_) SSL_CTX_free(context_);
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NOpenSSLConnection::cast(const char* token) {
    N_CAST_AS(NOpenSSLConnection)
    return NObject::cast(token);
}

NResult NOpenSSLConnection::failLocked(NResult code) {
    if (failure_ == NResultOK) failure_ = code;
    return failure_;
}

void NOpenSSLConnection::failSetup(NResult code) {
    NLockGuard guard(tlsLock_);
    (void)failLocked(code < 0 ? code : NResultSSLNegotiationFailed);  // kept in failure_ for every later call
}

NResult NOpenSSLConnection::createLocked(uint32_t options, NSSLSystemTrust* trust) {
    ERR_clear_error();
    const void* trustKey = trust ? trust->contextKey() : nullptr;
    if (trust && !trustKey) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot make the store of trusted certificates [%s].",
             errorDetails().c_str());
        return failLocked(NResultSSLNegotiationFailed);
    }
    const ContextKey key{server_, options, trustKey};
    context_ = keptContexts().find(key);
    if (!context_) {
        context_ = newContext(options, trust);
        if (!context_) return failLocked(NResultSSLNegotiationFailed);
        keptContexts().keep(key, context_);
    }
    ssl_ = SSL_new(context_);
    bool ready = ssl_ != nullptr;
    if (ssl_) {
        NBIOPtr incoming(BIO_new(BIO_s_mem()));
        NBIOPtr outgoing(BIO_new(BIO_s_mem()));
        if (incoming && outgoing) {
            // The connection owns both from here on.
            incoming_ = incoming.release();
            outgoing_ = outgoing.release();
            SSL_set_bio(ssl_, incoming_, outgoing_);
        } else {
            ready = false;
        }
    }
    if (!ready) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot set up TLS [%s].", errorDetails().c_str());
        return failLocked(NResultSSLNegotiationFailed);
    }
    if (server_)
        SSL_set_accept_state(ssl_);
    else
        SSL_set_connect_state(ssl_);
    return NResultOK;
}

SSL_CTX* NOpenSSLConnection::newContext(uint32_t options, NSSLSystemTrust* trust) {
    NSSLCtxPtr made(SSL_CTX_new(server_ ? TLS_server_method() : TLS_client_method()));
    SSL_CTX* context = made.get();
    if (!context) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot make a TLS context [%s].",
             errorDetails().c_str());
        return nullptr;
    }

    // The option word decides protocols, ciphers and security level; the system's configuration
    // does not.
    bool anonymous = (options & kNSSLOptionAnonymous) != 0;
    bool oldServers = !anonymous && (options & kNSSLOptionAllCiphers) != 0;
    const char* ciphers = "DEFAULT";
    int level = 2;
    int minimum = TLS1_2_VERSION;
    int maximum = 0;  // the highest the library knows
    bool refuseTLS11Only = false;
    if (anonymous) {
        ciphers = "@SECLEVEL=0:ADH:AECDH";
        level = 0;
        minimum = TLS1_VERSION;
        maximum = TLS1_2_VERSION;
    } else if (oldServers) {
        ciphers = "ALL";
        level = 0;
        minimum = TLS1_VERSION;
    }
    if ((options & kNSSLOptionNoTLS10) && minimum < TLS1_1_VERSION) minimum = TLS1_1_VERSION;
    if (options & kNSSLOptionNoTLS11) {
        if (minimum == TLS1_1_VERSION)
            minimum = TLS1_2_VERSION;
        else if (minimum < TLS1_1_VERSION)
            refuseTLS11Only = true;  // TLS 1.0 stays allowed: a gap the range cannot express
    }
    if ((options & kNSSLOptionMinimumTLS12) && minimum < TLS1_2_VERSION) {
        minimum = TLS1_2_VERSION;
        refuseTLS11Only = false;
    }

    uint64_t flags = SSL_OP_NO_RENEGOTIATION;
    if (refuseTLS11Only) flags |= SSL_OP_NO_TLSv1_1;
    if (server_) flags |= SSL_OP_CIPHER_SERVER_PREFERENCE;
    bool ready = SSL_CTX_set_cipher_list(context, ciphers) == 1;
    SSL_CTX_set_security_level(context, level);
    ready = ready && SSL_CTX_set_min_proto_version(context, minimum) == 1 &&
            SSL_CTX_set_max_proto_version(context, maximum) == 1;
    SSL_CTX_set_options(context, flags);
    // No session is kept or resumed (every handshake is a full one) and a server sends no tickets.
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    if (server_) {
        SSL_CTX_set_num_tickets(context, 0);
        if (anonymous) ready = ready && SSL_CTX_set_dh_auto(context, 1) == 1;
    }
    if (ready && trust) ready = trust->configureContext(context) == NResultOK;
    if (!ready) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot set up TLS [%s].", errorDetails().c_str());
        return nullptr;
    }
    return made.release();
}

NResult NOpenSSLConnection::configureClient(NString* host, uint32_t options, NSSLSystemTrust* trust) {
    NLockGuard guard(tlsLock_);
    if (failure_ < 0) return failure_;
    std::string name = hostText(host);
    verifyPeer_ = (options & kNSSLOptionNoVerify) == 0;
    if (verifyPeer_ && name.empty()) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn,
             "no host name to check the server's certificate against.");
        return failLocked(NResultSSLInvalidCommonName);
    }
    if (verifyPeer_ && !trust) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn,
             "no trusted certificates to check the server against.");
        return failLocked(NResultSSLNegotiationFailed);
    }
    NResult status = createLocked(options, verifyPeer_ ? trust : nullptr);
    if (status < 0) return status;
    // The server's name indication: a name, never a numeric address.
    if (!name.empty() && name.size() <= 255 && !NOpenSSLHelper::isNumericHost(name.c_str()))
        SSL_set_tlsext_host_name(ssl_, name.c_str());
    if (verifyPeer_) {
        if (NOpenSSLHelper::setExpectedHost(SSL_get0_param(ssl_), name.c_str()) < 0) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot check certificates for the host [%s].",
                 name.c_str());
            ERR_clear_error();
            return failLocked(NResultSSLInvalidCommonName);
        }
        SSL_set_verify(ssl_, SSL_VERIFY_PEER, nullptr);
    }
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "client for [%s], options [0x%x].", name.c_str(),
         options);
    return NResultOK;
}

NResult NOpenSSLConnection::configureServer(NData* certificatePEM, NData* keyPEM, uint32_t options) {
    NLockGuard guard(tlsLock_);
    if (failure_ < 0) return failure_;
    NResult status = createLocked(options, nullptr);
    if (status < 0) return status;
    if (options & kNSSLOptionAnonymous) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "anonymous server, options [0x%x].", options);
        return NResultOK;
    }

    NRef<NArray> certificates = NSSLCertificate::certificatesWithPEMData(certificatePEM);
    if (!certificates) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "no usable certificate for the server.");
        return failLocked(NResultSSLNegotiationFailed);
    }
    NOpenSSLCertificate* leaf = ncast<NOpenSSLCertificate>(certificates->objectAtIndexNoRetain(0));
    bool ready = leaf && SSL_use_certificate(ssl_, leaf->x509()) == 1;
    for (uint64_t i = 1; ready && i < certificates->count(); i++) {
        NOpenSSLCertificate* next = ncast<NOpenSSLCertificate>(certificates->objectAtIndexNoRetain(i));
        ready = next && SSL_add1_chain_cert(ssl_, next->x509()) == 1;
    }
    if (!ready) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "the server's certificate cannot be used [%s].",
             errorDetails().c_str());
        return failLocked(NResultSSLNegotiationFailed);
    }

    NEVPPKeyPtr key;
    if (keyPEM && keyPEM->length() > 0 && keyPEM->length() <= INT_MAX) {
        NBIOPtr reader(BIO_new_mem_buf(keyPEM->bytes(), static_cast<int>(keyPEM->length())));
        if (reader) key.reset(PEM_read_bio_PrivateKey(reader.get(), nullptr, &refusePassword, nullptr));
    }
    if (!key) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "the server's private key [%s] cannot be read [%s].",
             kNLogRedacted, errorDetails().c_str());
        return failLocked(NResultSSLNegotiationFailed);
    }
    ready = SSL_use_PrivateKey(ssl_, key.get()) == 1 && SSL_check_private_key(ssl_) == 1;
    if (!ready) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn,
             "the server's certificate and key [%s] do not belong together [%s].", kNLogRedacted,
             errorDetails().c_str());
        return failLocked(NResultSSLNegotiationFailed);
    }
    nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo,
         "server with certificate [%N] and [%llu] chain certificates, key [%s], options [0x%x].", leaf,
         static_cast<unsigned long long>(certificates->count() - 1), kNLogRedacted, options);
    return NResultOK;
}

// ---- moving ciphertext ----

uint64_t NOpenSSLConnection::pendingOutputLocked() {
    return outgoing_ ? static_cast<uint64_t>(BIO_ctrl_pending(outgoing_)) : 0;
}

void NOpenSSLConnection::takeOutputLocked(uint8_t* into, uint64_t length) {
    // BIO_read counts in int: large runs go in steps.
    while (length > 0) {
        int step = static_cast<int>(std::min<uint64_t>(length, 1u << 30));
        int got = BIO_read(outgoing_, into, step);
        if (got <= 0) break;
        into += got;
        length -= static_cast<uint64_t>(got);
    }
}

NResult NOpenSSLConnection::pullLocked() {
    if (sourceEnded_) return NResultEOF;
    if (sourceCancelled_) return NResultCancelled;
    uint64_t count = 0;
    NResult status = source_->read(pullBuffer_.data(), pullBuffer_.size(), &count);
    if (count > 0) {
        // Bytes that came with a failure are used first; the source answers the failure again.
        if (BIO_write(incoming_, pullBuffer_.data(), static_cast<int>(count)) != static_cast<int>(count)) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "cannot buffer incoming bytes.");
            return failLocked(NResultSSLNegotiationFailed);
        }
        return NResultOK;
    }
    if (status == NResultOK || status == NResultSocketEmpty || status == NResultTimeout)
        return NResultSocketEmpty;
    if (status == NResultEOF) {
        sourceEnded_ = true;
        // From now on the TLS layer sees the end instead of "try again".
        BIO_set_mem_eof_return(incoming_, 0);
    }
    return status;
}

NResult NOpenSSLConnection::send(bool wait) {
    for (;;) {
        std::unique_lock<std::mutex> sending(sendLock_, std::defer_lock);
        if (wait)
            sending.lock();
        else if (!sending.try_lock())
            return NResultOK;  // the thread that sends takes these bytes as well
        NResult status = NResultOK;
        for (;;) {
            bool behindAsync = false;
            {
                NLockGuard guard(tlsLock_);
                if (sendFailure_ < 0) {
                    status = sendFailure_;
                    break;
                }
                uint64_t pending = pendingOutputLocked();
                if (pending == 0) break;
                sendBuffer_.resize(pending);
                takeOutputLocked(sendBuffer_.data(), pending);
                // A reader must not wait behind asynchronous writes (it may be on their run loop):
                // its bytes are queued behind them instead.
                behindAsync = !wait && asyncPending_ > 0;
                if (behindAsync) asyncPending_++;
            }
            if (behindAsync) {
                sendBehindAsync();
                continue;
            }
            status = destinationCancelled_ ? NResultCancelled
                                           : destination_->write(sendBuffer_.data(), sendBuffer_.size());
            if (status < 0) {
                NLockGuard guard(tlsLock_);
                if (sendFailure_ == NResultOK) sendFailure_ = status;
                nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "sending failed [%d].", status.code());
                break;
            }
        }
        sending.unlock();
        if (status < 0) return status;
        // Bytes made by a thread that found the send lock taken while this one sent.
        NLockGuard guard(tlsLock_);
        if (pendingOutputLocked() == 0) return NResultOK;
    }
}

void NOpenSSLConnection::sendBehindAsync() {
    // sendLock_ held; asyncPending_ already counts this write.
    NRef<NRunLoop> runLoop;
    {
        NLockGuard guard(tlsLock_);
        runLoop = asyncRunLoop_;
    }
    auto done = NSelectorWithTarget::selectorWithTarget(this, &NOpenSSLConnection::asyncFlushDone);
    NRef<NSelectorOf<NRef<NOutputStream>, int32_t>> completion =
        done->bindArguments(NRef<NOpenSSLConnection>(this));
    NResult status = destinationAsync_->writeAsync(runLoop.get(), sendBuffer_.data(), sendBuffer_.size(),
                                                   completion.get());
    if (status < 0) {
        NLockGuard guard(tlsLock_);
        if (asyncPending_ > 0) asyncPending_--;
        if (sendFailure_ == NResultOK) sendFailure_ = status;
        nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "sending behind the asynchronous writes failed [%d].",
             status.code());
    }
}

void NOpenSSLConnection::asyncFlushDone(NOpenSSLConnection* self, NRef<NOpenSSLConnection> keep,
                                        NRef<NOutputStream> destination, int32_t status) {
    NLockGuard guard(self->tlsLock_);
    if (self->asyncPending_ > 0) self->asyncPending_--;
    if (status < 0 && self->sendFailure_ == NResultOK) self->sendFailure_ = status;
}

void NOpenSSLConnection::asyncWriteDone(NOpenSSLConnection* self, NRef<NOutputStream> owner,
                                        NRef<MOutputStreamAsyncWrite::Completion> completion,
                                        NRef<NOutputStream> destination, int32_t status) {
    {
        NLockGuard guard(self->tlsLock_);
        if (self->asyncPending_ > 0) self->asyncPending_--;
        if (status < 0 && self->sendFailure_ == NResultOK) self->sendFailure_ = status;
    }
    if (completion) completion->perform(owner, status);
}

// ---- failures ----

NResult NOpenSSLConnection::failureCodeLocked() {
    if (!server_ && verifyPeer_) {
        long verified = SSL_get_verify_result(ssl_);
        if (verified != X509_V_OK) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo,
                 "the server's certificate is not trusted [%ld: %s].", verified,
                 X509_verify_cert_error_string(verified));
            return NOpenSSLHelper::resultForVerifyError(verified);
        }
    }
    return NResultSSLNegotiationFailed;
}

NOpenSSLConnection::Need NOpenSSLConnection::examineLocked(int callResult, const char* what) {
    int error = SSL_get_error(ssl_, callResult);
    if (error == SSL_ERROR_WANT_READ) return kNeedInput;
    if (error == SSL_ERROR_ZERO_RETURN) {
        readEnded_ = true;
        return kNeedEnd;
    }
    if (sourceEnded_ && SSL_is_init_finished(ssl_) &&
        (error == SSL_ERROR_SYSCALL || error == SSL_ERROR_SSL)) {
        // The peer closed the connection without the closing alert, as many servers do.
        std::string errors = errorDetails();
        nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "the connection ended without a closing alert [%s].",
             errors.c_str());
        readEnded_ = true;
        return kNeedEnd;
    }
    std::string errors = errorDetails();
    NResult code = failureCodeLocked();
    nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "%s failed [%d] [%s].", what, code.code(), errors.c_str());
    (void)failLocked(code);  // kept in failure_; the caller answers it
    return kFailed;
}

NResult NOpenSSLConnection::finishHandshakeLocked() {
    if (handshakeLogged_) return NResultOK;
    if (!server_ && verifyPeer_) {
        // A server of anonymous ciphers sends no certificate, and the library then checks nothing.
        if (!SSL_get0_peer_certificate(ssl_)) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "the server sent no certificate to check.");
            return failLocked(NResultSSLInvalidCertificateChain);
        }
        long verified = SSL_get_verify_result(ssl_);
        if (verified != X509_V_OK) return failLocked(NOpenSSLHelper::resultForVerifyError(verified));
    }
    handshakeLogged_ = true;
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "handshake done [%s, %s].", SSL_get_version(ssl_),
         SSL_get_cipher_name(ssl_));
    return NResultOK;
}

// ---- handshake ----

bool NOpenSSLConnection::isHandshakeComplete() {
    NLockGuard guard(tlsLock_);
    return ssl_ && failure_ == NResultOK && handshakeLogged_;
}

NResult NOpenSSLConnection::handshake(double timeout) {
    if (timeout <= 0) timeout = 60.0;
    int64_t deadline = NClock::monotonicMicroseconds() + static_cast<int64_t>(timeout * 1e6);
    NLockGuard guard(tlsLock_);
    for (;;) {
        if (failure_ < 0) return failure_;
        if (!ssl_) return failLocked(NResultSSLNegotiationFailed);
        if (SSL_is_init_finished(ssl_)) return finishHandshakeLocked();
        if (sourceCancelled_ || destinationCancelled_) return NResultCancelled;

        ERR_clear_error();
        int result = SSL_do_handshake(ssl_);
        Need need = result == 1 ? kNeedNothing : examineLocked(result, "handshake");
        // What the step produced goes out now, a failing step's alert included.
        guard.unlock();
        NResult sent = send(true);
        guard.relock();
        if (need == kFailed) return failure_;
        if (sent < 0) {
            if (sent == NResultCancelled) return NResultCancelled;
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "sending the handshake failed [%d].", sent.code());
            return failLocked(NResultSSLNegotiationFailed);
        }
        if (result == 1) continue;
        if (need == kNeedEnd) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "the peer closed during the handshake.");
            return failLocked(NResultSSLNegotiationFailed);
        }

        NResult pulled = pullLocked();
        if (pulled == NResultOK || pulled == NResultEOF) continue;
        if (pulled == NResultCancelled) return NResultCancelled;
        if (pulled != NResultSocketEmpty) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "reading the handshake failed [%d].",
                 pulled.code());
            return failLocked(NResultSSLNegotiationFailed);
        }
        double remaining = secondsUntil(deadline);
        if (remaining <= 0) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "the handshake took longer than [%.1f] s.",
                 timeout);
            return failLocked(NResultTimeout);
        }
        NRef<NInputStream> source = source_;
        guard.unlock();
        NResult waited = source->waitForDataWithTimeout(remaining);
        guard.relock();
        if (waited == NResultCancelled || sourceCancelled_) return NResultCancelled;
        if (waited < 0 && waited != NResultSocketEmpty && waited != NResultTimeout && waited != NResultEOF) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "waiting for the handshake failed [%d].",
                 waited.code());
            return failLocked(NResultSSLNegotiationFailed);
        }
    }
}

// ---- the plain side ----

NResult NOpenSSLConnection::read(void* buffer, uint64_t length, uint64_t* count) {
    if (count) *count = 0;
    NLockGuard guard(tlsLock_);
    if (failure_ < 0) return failure_;
    if (length == 0) return NResultOK;
    if (!buffer) return NResultInvalidArguments;
    for (;;) {
        if (failure_ < 0) return failure_;
        if (readEnded_) return NResultEOF;
        if (sourceCancelled_) return NResultCancelled;
        ERR_clear_error();
        size_t got = 0;
        int result =
            SSL_read_ex(ssl_, buffer, static_cast<size_t>(std::min<uint64_t>(length, INT_MAX)), &got);
        Need need = result == 1 ? kNeedNothing : examineLocked(result, "read");
        if (need != kFailed && !handshakeLogged_ && SSL_is_init_finished(ssl_)) {
            NResult finished = finishHandshakeLocked();
            if (finished < 0) return finished;
        }
        // A server answers the client's handshake messages from here, before anything else happens.
        if (pendingOutputLocked() > 0) {
            guard.unlock();
            (void)send(false);  // a failure is logged and kept in sendFailure_ for the next write
            guard.relock();
        }
        if (result == 1) {
            if (count) *count = got;
            return NResultOK;
        }
        if (need == kFailed) return failure_;
        if (need == kNeedEnd) return NResultEOF;
        NResult pulled = pullLocked();
        if (pulled == NResultOK || pulled == NResultEOF) continue;
        if (pulled == NResultSocketEmpty || pulled == NResultCancelled) return pulled;
        nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "reading the source failed [%d].", pulled.code());
        return failLocked(pulled);
    }
}

NResult NOpenSSLConnection::waitForData(double seconds) {
    // A negative time-out waits without limit.
    bool limited = seconds >= 0;
    int64_t deadline = NClock::monotonicMicroseconds() + static_cast<int64_t>(std::max(seconds, 0.0) * 1e6);
    NLockGuard guard(tlsLock_);
    for (;;) {
        if (failure_ < 0) return failure_;
        if (readEnded_) return NResultEOF;
        if (sourceCancelled_) return NResultCancelled;
        if (SSL_pending(ssl_) > 0) return NResultOK;
        // A peek decrypts what is buffered (and moves a server's handshake on) without taking it.
        ERR_clear_error();
        unsigned char byte;
        size_t got = 0;
        int result = SSL_peek_ex(ssl_, &byte, 1, &got);
        Need need = result == 1 ? kNeedNothing : examineLocked(result, "wait");
        if (need != kFailed && !handshakeLogged_ && SSL_is_init_finished(ssl_)) {
            NResult finished = finishHandshakeLocked();
            if (finished < 0) return finished;
        }
        if (pendingOutputLocked() > 0) {
            guard.unlock();
            (void)send(false);  // a failure is logged and kept in sendFailure_ for the next write
            guard.relock();
        }
        if (result == 1) return NResultOK;
        if (need == kFailed) return failure_;
        if (need == kNeedEnd) return NResultEOF;
        NResult pulled = pullLocked();
        if (pulled == NResultOK || pulled == NResultEOF) continue;
        if (pulled == NResultCancelled) return pulled;
        if (pulled != NResultSocketEmpty) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "reading the source failed [%d].", pulled.code());
            return failLocked(pulled);
        }
        double remaining = limited ? secondsUntil(deadline) : -1.0;
        if (limited && remaining <= 0) return NResultSocketEmpty;
        NRef<NInputStream> source = source_;
        guard.unlock();
        NResult waited = source->waitForDataWithTimeout(remaining);
        guard.relock();
        if (waited == NResultOK || waited == NResultEOF) continue;
        if (waited == NResultSocketEmpty || waited == NResultTimeout) {
            if (limited && secondsUntil(deadline) <= 0) return NResultSocketEmpty;
            continue;
        }
        return waited;  // cancelled, or the source's failure
    }
}

NResult NOpenSSLConnection::write(const void* bytes, uint64_t length, double timeout) {
    if (length == 0) return NResultOK;
    if (!bytes) return NResultInvalidArguments;
    if (destinationCancelled_) return NResultCancelled;
    {
        NLockGuard guard(tlsLock_);
        if (failure_ < 0) return failure_;
        if (sendFailure_ < 0) return sendFailure_;
        if (shutDown_) return NResultFail;
    }
    if (!isHandshakeComplete()) {
        NResult status = handshake(timeout);
        if (status < 0) return status;
    }
    const uint8_t* at = static_cast<const uint8_t*>(bytes);
    while (length > 0) {
        {
            NLockGuard guard(tlsLock_);
            if (failure_ < 0) return failure_;
            ERR_clear_error();
            size_t written = 0;
            int result = SSL_write_ex(ssl_, at, static_cast<size_t>(std::min(length, kWritePiece)), &written);
            if (result != 1) {
                if (examineLocked(result, "write") != kFailed) {
                    nlog(kNOpenSSLStreamTag, this, kNLogLevelInfo, "writing is not possible now.");
                    (void)failLocked(NResultSSLNegotiationFailed);  // answered below through failure_
                }
                return failure_;
            }
            at += written;
            length -= written;
        }
        NResult sent = send(true);
        if (sent < 0) return sent;
    }
    return NResultOK;
}

NResult NOpenSSLConnection::writeAsync(NOutputStream* owner, NRunLoop* runLoop, const void* bytes,
                                       uint64_t length, MOutputStreamAsyncWrite::Completion* completion) {
    if (!destinationAsync_) return NResultNotImplemented;
    if (!runLoop || (!bytes && length > 0)) return NResultInvalidArguments;
    if (destinationCancelled_) return NResultCancelled;
    // In order with every other sending; the holder of the lock never waits for this run loop.
    std::lock_guard<std::mutex> sending(sendLock_);
    NRef<NData> ciphertext;
    {
        NLockGuard guard(tlsLock_);
        if (failure_ < 0) return failure_;
        if (sendFailure_ < 0) return sendFailure_;
        if (shutDown_) return NResultFail;
        if (!handshakeLogged_) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "writing before the handshake finished.");
            return NResultNotReady;
        }
        const uint8_t* at = static_cast<const uint8_t*>(bytes);
        uint64_t remaining = length;
        while (remaining > 0) {
            ERR_clear_error();
            size_t written = 0;
            int result =
                SSL_write_ex(ssl_, at, static_cast<size_t>(std::min(remaining, kWritePiece)), &written);
            if (result != 1) {
                if (examineLocked(result, "write") != kFailed)
                    (void)failLocked(NResultSSLNegotiationFailed);  // answered below through failure_
                return failure_;
            }
            at += written;
            remaining -= written;
        }
        // Everything waiting goes out with this write, in order.
        uint64_t pending = pendingOutputLocked();
        NRef<NMutableData> all = NMutableData::dataWithLength(pending);
        takeOutputLocked(all->mutableBytes(), pending);
        ciphertext = all;
        asyncPending_++;
        asyncRunLoop_ = NRef<NRunLoop>(runLoop);
    }
    if (ciphertext->length() == 0) {
        // Nothing to send (an empty write): the completion still comes, on the run loop.
        NRef<NVoidSelector> call = NSelectorWithTarget::initWithFunctionAndArguments(
            this, &NOpenSSLConnection::asyncWriteDone, NRef<NOutputStream>(owner),
            NRef<MOutputStreamAsyncWrite::Completion>(completion), destination_, int32_t{NResultOK});
        NRunLoop::performSelector(call.get(), runLoop, false);
        return NResultOK;
    }
    auto done = NSelectorWithTarget::selectorWithTarget(this, &NOpenSSLConnection::asyncWriteDone);
    NRef<NSelectorOf<NRef<NOutputStream>, int32_t>> relay = done->bindArguments(
        NRef<NOutputStream>(owner), NRef<MOutputStreamAsyncWrite::Completion>(completion));
    NResult status =
        destinationAsync_->writeAsync(runLoop, ciphertext->bytes(), ciphertext->length(), relay.get());
    if (status < 0) {
        NLockGuard guard(tlsLock_);
        if (asyncPending_ > 0) asyncPending_--;
        // The ciphertext is lost: the TLS byte stream cannot go on.
        if (sendFailure_ == NResultOK) sendFailure_ = status;
    }
    return status;
}

void NOpenSSLConnection::cancelAsyncWrite() {
    if (!destinationAsync_) return;
    destinationAsync_->cancelAsyncWrite();
    // The destination dropped every pending write with its completion.
    NLockGuard guard(tlsLock_);
    asyncPending_ = 0;
}

NResult NOpenSSLConnection::shutdown() {
    {
        NLockGuard guard(tlsLock_);
        if (failure_ < 0) return failure_;
        if (!handshakeLogged_) return NResultNotReady;
        if (!shutDown_) {
            ERR_clear_error();
            SSL_shutdown(ssl_);  // queues close_notify; the peer's answer is not awaited
            ERR_clear_error();
            shutDown_ = true;
            nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "closing alert queued.");
        }
    }
    return send(true);
}

void NOpenSSLConnection::cancelSource() {
    sourceCancelled_ = true;
    if (source_) source_->cancel();
}

void NOpenSSLConnection::cancelDestination() {
    destinationCancelled_ = true;
    if (destination_) destination_->cancel();
    // A cancelled destination drops its pending asynchronous writes with their completions.
    NLockGuard guard(tlsLock_);
    asyncPending_ = 0;
}

NRef<NArray> NOpenSSLConnection::peerCertificateChain() {
    NLockGuard guard(tlsLock_);
    if (!ssl_) return nullptr;
    NRef<NMutableArray> chain = NMutableArray::array();
    // A client's chain starts with the server's certificate; a server's lacks the client's own.
    X509* peer = SSL_get0_peer_certificate(ssl_);
    STACK_OF(X509)* sent = SSL_get_peer_cert_chain(ssl_);
    if (server_ && peer) chain->addObject(NOpenSSLCertificate::certificateWithX509(peer).get());
    for (int i = 0; sent && i < sk_X509_num(sent); i++)
        chain->addObject(NOpenSSLCertificate::certificateWithX509(sk_X509_value(sent, i)).get());
    if (chain->count() == 0) return nullptr;
    return NRef<NArray>(chain.get());
}

NRef<NSSLCertificate> NOpenSSLConnection::peerCertificate() {
    NLockGuard guard(tlsLock_);
    if (!ssl_) return nullptr;
    return NOpenSSLCertificate::certificateWithX509(SSL_get0_peer_certificate(ssl_));
}

NRef<NString> NOpenSSLConnection::protocolVersion() {
    NLockGuard guard(tlsLock_);
    if (!ssl_ || !handshakeLogged_) return nullptr;
    return NString::stringWithUTF8String(SSL_get_version(ssl_));
}

NRef<NString> NOpenSSLConnection::cipherName() {
    NLockGuard guard(tlsLock_);
    if (!ssl_ || !handshakeLogged_) return nullptr;
    return NString::stringWithUTF8String(SSL_get_cipher_name(ssl_));
}

// ---- the TLS input stream ----

NOpenSSLInputStream::NOpenSSLInputStream(NOpenSSLConnection* connection) : connection_(connection) {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLInputStream::~NOpenSSLInputStream() {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NOpenSSLInputStream::cast(const char* token) {
    N_CAST_AS(NOpenSSLInputStream)
    if (void* p = NSSLInputStream::cast(token)) return p;
    N_CAST_AS(MSubstreamInfo)
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

NResult NOpenSSLInputStream::read(void* buffer, uint64_t length, uint64_t* count) {
    uint64_t got = 0;
    NResult status = connection_->read(buffer, length, &got);
    if (count) *count = got;
    if (got > 0) addBytesRead(got);
    return status;
}

NResult NOpenSSLInputStream::waitForDataWithTimeout(double seconds) {
    if (isCancelled()) return NResultCancelled;
    return connection_->waitForData(seconds);
}

NRef<MRunLoopSource> NOpenSSLInputStream::nativeSource() {
    // A read answers NResultEmpty only when the TLS layer holds no whole record and the source has nothing
    // more, so after such a read the source's readiness is what tells that bytes may come.
    NRef<MRunLoopSource> source = connection_->source()->nativeSource();
    if (source) return source;
    return NRef<MRunLoopSource>(static_cast<MRunLoopSource*>(this));
}

void NOpenSSLInputStream::cancel() {
    NInputStream::cancel();
    connection_->cancelSource();
}

NRef<NStream> NOpenSSLInputStream::substream() {
    return NRef<NStream>(connection_->source().get());
}

NRef<NSocket> NOpenSSLInputStream::socket() {
    return socketUnder(connection_->source().get());
}

// ---- the TLS output stream ----

NOpenSSLOutputStream::NOpenSSLOutputStream(NOpenSSLConnection* connection) : connection_(connection) {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLOutputStream::~NOpenSSLOutputStream() {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NOpenSSLOutputStream::cast(const char* token) {
    N_CAST_AS(NOpenSSLOutputStream)
    if (void* p = NSSLOutputStream::cast(token)) return p;
    if (token == MOutputStreamAsyncWrite::kClass)
        return connection_->canWriteAsync() ? static_cast<MOutputStreamAsyncWrite*>(this) : nullptr;
    N_CAST_AS(MSubstreamInfo)
    N_CAST_AS(MStreamSocketInfo)
    return nullptr;
}

NResult NOpenSSLOutputStream::write(const void* bytes, uint64_t length) {
    if (isCancelled()) return NResultCancelled;
    NResult status = connection_->write(bytes, length, timeout());
    if (status == NResultOK) addBytesWritten(length);
    return status;
}

NResult NOpenSSLOutputStream::writeAsync(NRunLoop* runLoop, const void* bytes, uint64_t length,
                                         Completion* completion) {
    if (isCancelled()) return NResultCancelled;
    NResult status = connection_->writeAsync(this, runLoop, bytes, length, completion);
    if (status == NResultOK) addBytesWritten(length);
    return status;
}

void NOpenSSLOutputStream::cancelAsyncWrite() {
    connection_->cancelAsyncWrite();
}

void NOpenSSLOutputStream::cancel() {
    NOutputStream::cancel();
    connection_->cancelDestination();
}

NRef<NStream> NOpenSSLOutputStream::substream() {
    return NRef<NStream>(connection_->destination().get());
}

NRef<NSocket> NOpenSSLOutputStream::socket() {
    return socketUnder(connection_->destination().get());
}

// ---- the TLS stream ----

void* NSSLStream::cast(const char* token) {
    N_CAST_AS(NSSLStream)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MCancellable)
    return nullptr;
}

NRef<NSSLStream> NSSLStream::newStream() {
    return NClassFactory::shared()->createObjectAs<NSSLStream>(NSSLStream::kClass, 0);
}

NResult NSSLStream::start(NInputStream* input, NOutputStream* output, NString* host, uint32_t options) {
    NResult status = initClient(input, output, host, options);
    if (status < 0) return status;
    return handshake();
}

NOpenSSLStream::NOpenSSLStream() {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "ctor.");
}

NOpenSSLStream::~NOpenSSLStream() {
    nlog(kNOpenSSLStreamTag, this, kNLogLevelDebug, "dtor.");
}

void* NOpenSSLStream::cast(const char* token) {
    N_CAST_AS(NOpenSSLStream)
    return NSSLStream::cast(token);
}

void NOpenSSLStream::createLocked(NInputStream* input, NOutputStream* output, bool server) {
    connection_ = nnew<NOpenSSLConnection>(input, output, server);
    input_ = nnew<NOpenSSLInputStream>(connection_.get());
    output_ = nnew<NOpenSSLOutputStream>(connection_.get());
    if (cancelled_) {
        connection_->cancelSource();
        connection_->cancelDestination();
    }
}

NRef<NOpenSSLConnection> NOpenSSLStream::connection() {
    NLockGuard guard(lock_);
    return connection_;
}

NResult NOpenSSLStream::setTrustedCertificatesFile(NString* path) {
    NLockGuard guard(lock_);
    if (connection_) return NResultInvalidArguments;
    trustedCertificatesFile_ = NRef<NString>(path);
    return NResultOK;
}

NResult NOpenSSLStream::initClient(NInputStream* input, NOutputStream* output, NString* host,
                                   uint32_t options) {
    NLockGuard guard(lock_);
    if (connection_ || !input || !output) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "refusing a client set-up.");
        return NResultInvalidArguments;
    }
    createLocked(input, output, false);
    NRef<NSSLSystemTrust> trust;
    if ((options & kNSSLOptionNoVerify) == 0) {
        trust = NSSLSystemTrust::create();
        if (trust && trustedCertificatesFile_) {
            NResult status = trust->addTrustedCertificatesFile(trustedCertificatesFile_.get());
            if (status < 0) {
                connection_->failSetup(status);
                return status;
            }
        }
    }
    return connection_->configureClient(host, options, trust.get());
}

NResult NOpenSSLStream::handshake() {
    NRef<NOpenSSLConnection> connection;
    double timeout;
    {
        NLockGuard guard(lock_);
        if (!connection_) {
            nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "no set-up to run a handshake for.");
            return NResultInvalidArguments;
        }
        connection = connection_;
        timeout = input_->timeout();
    }
    if (cancelled_) return NResultCancelled;
    return connection->handshake(timeout);
}

NResult NOpenSSLStream::setupServer(NInputStream* input, NOutputStream* output, NData* certificatePEM,
                                    NData* keyPEM, uint32_t options) {
    NLockGuard guard(lock_);
    if (connection_ || !input || !output) {
        nlog(kNOpenSSLStreamTag, this, kNLogLevelWarn, "refusing a server set-up.");
        return NResultInvalidArguments;
    }
    createLocked(input, output, true);
    NResult status = connection_->configureServer(certificatePEM, keyPEM, options);
    // Either way the streams exist; after a failure they fail every read and write.
    if (status < 0) connection_->failSetup(status);
    return status;
}

NRef<NSSLInputStream> NOpenSSLStream::inputStream() {
    NLockGuard guard(lock_);
    return NRef<NSSLInputStream>(input_.get());
}

NRef<NSSLOutputStream> NOpenSSLStream::outputStream() {
    NLockGuard guard(lock_);
    return NRef<NSSLOutputStream>(output_.get());
}

bool NOpenSSLStream::isServer() {
    NRef<NOpenSSLConnection> c = connection();
    return c && c->isServer();
}

bool NOpenSSLStream::isHandshakeComplete() {
    NRef<NOpenSSLConnection> c = connection();
    return c && c->isHandshakeComplete();
}

NRef<NSSLCertificate> NOpenSSLStream::peerCertificate() {
    NRef<NOpenSSLConnection> c = connection();
    return c ? c->peerCertificate() : nullptr;
}

NRef<NArray> NOpenSSLStream::peerCertificateChain() {
    NRef<NOpenSSLConnection> c = connection();
    return c ? c->peerCertificateChain() : nullptr;
}

NRef<NString> NOpenSSLStream::protocolVersion() {
    NRef<NOpenSSLConnection> c = connection();
    return c ? c->protocolVersion() : nullptr;
}

NRef<NString> NOpenSSLStream::cipherName() {
    NRef<NOpenSSLConnection> c = connection();
    return c ? c->cipherName() : nullptr;
}

NResult NOpenSSLStream::shutdown() {
    NRef<NOpenSSLConnection> c = connection();
    return c ? c->shutdown() : NResultNotReady;
}

void NOpenSSLStream::cancel() {
    cancelled_ = true;
    NRef<NOpenSSLConnection> c = connection();
    if (!c) return;
    c->cancelSource();
    c->cancelDestination();
}
