#include "connection/NSSHSession.h"

#include <libssh2.h>
#include <openssl/crypto.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "connection/NSSHLibrary.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NBase64.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NRange.h"
#include "foundation/text/NString.h"
#include "net/NSocket.h"
#include "net/openssl/NOpenSSLHelper.h"

namespace {

constexpr const char kNSSHSessionTag[] = "NSSHSession";
constexpr uint32_t kSessionWindowSize = 0x200000;
constexpr uint32_t kSessionPacketSize = 0x8000;
constexpr const char kOriginatorHost[] = "127.0.0.1";
constexpr int kOriginatorPort = 22;
constexpr uint64_t kSHA1Length = 20;
constexpr uint64_t kSHA256Length = 32;
constexpr long kFreeTimeoutMilliseconds = 5000;

std::mutex& helperLock() {
    static std::mutex* lock = new std::mutex;
    return *lock;
}
uint32_t helperCount = 0;

// The UTF-8 bytes of a string (empty for null).
// A string of the library's bytes, null when there are none.
NRef<NString> stringOfBytes(const char* bytes, int length) {
    if (!bytes || length <= 0) return nullptr;
    return NString::stringWithBytes(bytes, static_cast<uint64_t>(length), NStringEncodingUTF8);
}

void keyboardInteractiveBridge(const char* name, int nameLength, const char* instruction,
                               int instructionLength, int promptCount,
                               const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                               LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract) {
    for (int i = 0; i < promptCount; ++i) {
        responses[i].text = nullptr;
        responses[i].length = 0;
    }
    NSSHSession* session = static_cast<NSSHSession*>(*abstract);
    if (!session || promptCount <= 0) return;
    NRef<NMutableArray> texts = NMutableArray::array();
    for (int i = 0; i < promptCount; ++i) {
        NRef<NString> prompt =
            NString::stringWithBytes(prompts[i].text, prompts[i].length, NStringEncodingUTF8);
        if (!prompt) prompt = NString::stringWithUTF8String("");
        texts->addObject(prompt.get());
    }
    NRef<NString> nameText = stringOfBytes(name, nameLength);
    NRef<NString> instructionText = stringOfBytes(instruction, instructionLength);
    NRef<NArray> answers;
    session->respondToKeyboardInteractive(nameText.get(), instructionText.get(), texts.get(), &answers);
    if (!answers) return;
    const uint64_t count = std::min<uint64_t>(answers->count(), static_cast<uint64_t>(promptCount));
    for (uint64_t i = 0; i < count; ++i) {
        NString* answer = ncast<NString>(answers->objectAtIndexNoRetain(i));
        const std::string bytes = nutf8(answer);
        char* copy = static_cast<char*>(std::malloc(bytes.size() + 1));  // the library frees it
        if (!copy) return;
        std::memcpy(copy, bytes.data(), bytes.size() + 1);
        responses[i].text = copy;
        responses[i].length = static_cast<unsigned int>(bytes.size());
    }
}

}  // namespace

NLibraryOnDemand& nsshLibrary() {
    static NLibraryOnDemand library("libssh2", {"libssh2.so.1"});
    return library;
}

// ---- NSSHHelper ----

NSSHHelper::NSSHHelper() : openSSL_(nnew<NOpenSSLHelper>()) {
    std::lock_guard<std::mutex> guard(helperLock());
    // Without the library (the load logs why) no session can be made: NSSHSession says so.
    if (helperCount++ == 0 && nsshLibrary().load()) (void)NSSH(libssh2_init)(0);
}

NSSHHelper::~NSSHHelper() {
    std::lock_guard<std::mutex> guard(helperLock());
    if (--helperCount == 0 && nsshLibrary().load()) NSSH(libssh2_exit)();
}

void* NSSHHelper::cast(const char* token) {
    N_CAST_AS(NSSHHelper)
    return NObject::cast(token);
}

uint32_t NSSHHelper::useCount() {
    std::lock_guard<std::mutex> guard(helperLock());
    return helperCount;
}

NResult NSSHHelper::validatePrivateKeyText(NString* text) {
    if (!text) return NResultFail;
    static const char* const kMarkers[] = {"BEGIN RSA PRIVATE KEY", "BEGIN ENCRYPTED PRIVATE KEY",
                                           "BEGIN PRIVATE KEY", "BEGIN OPENSSH PRIVATE KEY"};
    for (const char* marker : kMarkers) {
        NRef<NString> needle = NString::stringWithUTF8String(marker);
        if (text->rangeOfStringOptions(needle.get(), kNStringCaseInsensitive).location != NNotFound)
            return NResultOK;
    }
    return NResultFail;
}

// ---- NSSHSession ----

NSSHSession::NSSHSession(NSocket* socket) : socket_(socket) {
    // Through the class factory, as every session's helper is made; directly where no factory has it.
    NRef<NClassFactory> classes = NClassFactory::shared();
    if (classes) helper_ = classes->createObjectAs<NSSHHelper>(NSSHHelper::kClass);
    if (!helper_) helper_ = nnew<NSSHHelper>();
    std::string error;
    if (nsshLibrary().load(&error))
        session_ = NSSH(libssh2_session_init_ex)(nullptr, nullptr, nullptr, this);
    else
        nlog(kNSSHSessionTag, this, kNLogLevelWarn, "no SSH session: libssh2 is not available (%s).",
             error.c_str());
}

NSSHSession::~NSSHSession() {
    if (!session_) return;
    // A non-blocking session answers would-block instead of freeing itself.
    NSSH(libssh2_session_set_timeout)(session_, kFreeTimeoutMilliseconds);
    NSSH(libssh2_session_set_blocking)(session_, 1);
    (void)NSSH(libssh2_session_free)(session_);  // anything but would-block frees it
}

NRef<NSSHSession> NSSHSession::sessionWithSocket(NSocket* socket) {
    if (!socket) return nullptr;
    NRef<NSSHSession> session = NRef<NSSHSession>::adoptNew(new NSSHSession(socket));
    if (!session->session_) return nullptr;
    return session;
}

void* NSSHSession::cast(const char* token) {
    N_CAST_AS(NSSHSession)
    return NObject::cast(token);
}

NResult NSSHSession::statusForSSHError(int32_t code) {
    if (code != 0 && code != LIBSSH2_ERROR_EAGAIN)
        nlog(kNSSHSessionTag, nullptr, kNLogLevelInfo, "ssh err %d", code);
    switch (code) {
        case 0:
            return NResultOK;
        case LIBSSH2_ERROR_EAGAIN:
            return NResultSocketInProgress;
        case LIBSSH2_ERROR_CHANNEL_CLOSED:
        case LIBSSH2_ERROR_SOCKET_DISCONNECT:
            return NResultEOF;
        case LIBSSH2_ERROR_CHANNEL_REQUEST_DENIED:
            return NResultSSHChannelRequestDenied;
        case LIBSSH2_ERROR_CHANNEL_FAILURE:
            return NResultSSHChannelFailure;
        case LIBSSH2_ERROR_PUBLICKEY_UNVERIFIED:
            return NResultSSHPublicKeyUnverified;
        case LIBSSH2_ERROR_AUTHENTICATION_FAILED:
            return NResultSSHAuthenticationFailed;
        case LIBSSH2_ERROR_FILE:
            return NResultSSHFileNotFound;
        case LIBSSH2_ERROR_PASSWORD_EXPIRED:
            return NResultSSHPasswordExpired;
        case LIBSSH2_ERROR_TIMEOUT:
            return NResultTimeout;
        case LIBSSH2_ERROR_SOCKET_SEND:
            return NResultFail;
        case LIBSSH2_ERROR_KEX_FAILURE:
            return NResultSSHKeyExchangeFailed;
        case LIBSSH2_ERROR_PROTO:
        case LIBSSH2_ERROR_BANNER_SEND:
        case LIBSSH2_ERROR_SOCKET_NONE:
            return NResultSSHFailed;
        default:
            break;
    }
    nlog(kNSSHSessionTag, nullptr, kNLogLevelDebug, "EPIC SSH FAIL %d", code);
    return NResultSSHFailed;
}

NResult NSSHSession::handshake() {
    return statusForSSHError(NSSH(libssh2_session_handshake)(session_, socket_->nativeDescriptor()));
}

NRef<NData> NSSHSession::hostKeyHash() {
    const char* hash = NSSH(libssh2_hostkey_hash)(session_, LIBSSH2_HOSTKEY_HASH_SHA1);
    if (!hash) return nullptr;
    return NData::dataWithBytes(hash, kSHA1Length);
}

NRef<NString> NSSHSession::hostKeyFingerprint() {
    NRef<NData> hash = hostKeyHash();
    if (!hash) return nullptr;
    std::string text;
    char pair[4];
    for (uint64_t i = 0; i < hash->length(); ++i) {
        std::snprintf(pair, sizeof(pair), "%02x", hash->bytes()[i]);
        if (i > 0) text += ':';
        text += pair;
    }
    return NString::stringWithUTF8String(text.c_str());
}

NRef<NString> NSSHSession::hostKeySHA256Fingerprint() {
    const char* hash = NSSH(libssh2_hostkey_hash)(session_, LIBSSH2_HOSTKEY_HASH_SHA256);
    if (!hash) return nullptr;
    NRef<NMutableString> encoded = NBase64::stringWithBytes(hash, kSHA256Length);
    std::string text = "SHA256:" + encoded->stdString(NStringEncodingUTF8);
    while (!text.empty() && text.back() == '=') text.pop_back();
    return NString::stringWithUTF8String(text.c_str());
}

NRef<NArray> NSSHSession::authMethods(NString* user) {
    const std::string name = nutf8(user);
    const char* list =
        NSSH(libssh2_userauth_list)(session_, name.data(), static_cast<unsigned int>(name.size()));
    if (!list) return nullptr;
    NRef<NString> text = NString::stringWithUTF8String(list);
    NRef<NString> comma = NString::stringWithUTF8String(",");
    return NRef<NArray>(text->componentsSeparatedByString(comma.get()).get());
}

bool NSSHSession::isAuthenticated() {
    return NSSH(libssh2_userauth_authenticated)(session_) != 0;
}

NResult NSSHSession::authPassword(NString* user, NString* password) {
    const std::string name = nutf8(user);
    std::string secret = nutf8(password);
    const int code =
        NSSH(libssh2_userauth_password_ex)(session_, name.data(), static_cast<unsigned int>(name.size()),
                                           secret.data(), static_cast<unsigned int>(secret.size()), nullptr);
    OPENSSL_cleanse(secret.data(), secret.size());
    return statusForSSHError(code);
}

NResult NSSHSession::authPublicKeyFromMemory(NString* user, NData* publicKey, NData* privateKey,
                                             NString* passphrase) {
    if (!privateKey) return NResultSSHNoPrivateKey;
    const std::string name = nutf8(user);
    std::string phrase = nutf8(passphrase);
    // The library reads the key as text ending in a zero byte; the copy is wiped after the call.
    const uint64_t length = privateKey->length();
    char* key = static_cast<char*>(std::malloc(length + 1));
    if (!key) return NResultFail;
    std::memcpy(key, privateKey->bytes(), length);
    key[length] = '\0';
    const int code = NSSH(libssh2_userauth_publickey_frommemory)(
        session_, name.data(), name.size(),
        publicKey ? reinterpret_cast<const char*>(publicKey->bytes()) : nullptr,
        publicKey ? publicKey->length() : 0, key, length, passphrase ? phrase.c_str() : nullptr);
    OPENSSL_cleanse(key, length + 1);
    std::free(key);
    OPENSSL_cleanse(phrase.data(), phrase.size());
    return statusForSSHError(code);
}

NResult NSSHSession::authPublicKeyFromFiles(NString* user, NString* publicKeyPath, NString* privateKeyPath,
                                            NString* passphrase) {
    const std::string name = nutf8(user);
    const std::string publicPath = nutf8(publicKeyPath);
    const std::string privatePath = nutf8(privateKeyPath);
    std::string phrase = nutf8(passphrase);
    const int code = NSSH(libssh2_userauth_publickey_fromfile_ex)(
        session_, name.data(), static_cast<unsigned int>(name.size()),
        publicKeyPath ? publicPath.c_str() : nullptr, privatePath.c_str(),
        passphrase ? phrase.c_str() : nullptr);
    OPENSSL_cleanse(phrase.data(), phrase.size());
    return statusForSSHError(code);
}

NResult NSSHSession::authKeyboardInteractive(NString* user, Responder* responder) {
    responder_ = NRef<Responder>(responder);
    const std::string name = nutf8(user);
    return statusForSSHError(NSSH(libssh2_userauth_keyboard_interactive_ex)(
        session_, name.data(), static_cast<unsigned int>(name.size()), &keyboardInteractiveBridge));
}

void NSSHSession::respondToKeyboardInteractive(NString* name, NString* instruction, NArray* prompts,
                                               NRef<NArray>* answers) {
    if (responder_) responder_->perform(name, instruction, prompts, answers);
}

bool NSSHSession::isBlocking() {
    return NSSH(libssh2_session_get_blocking)(session_) != 0;
}

void NSSHSession::setBlocking(bool blocking) {
    NSSH(libssh2_session_set_blocking)(session_, blocking ? 1 : 0);
}

void NSSHSession::setTimeout(double seconds) {
    NSSH(libssh2_session_set_timeout)(session_, static_cast<long>(seconds * 1000));
}

NResult NSSHSession::lastError() {
    return statusForSSHError(NSSH(libssh2_session_last_errno)(session_));
}

int32_t NSSHSession::blockDirections() {
    return NSSH(libssh2_session_block_directions)(session_);
}

NResult NSSHSession::finishOpening(LIBSSH2_CHANNEL* channel, NRef<NSSHChannel>* out) {
    if (!channel) return lastError();
    NRef<NSSHChannel> made = NRef<NSSHChannel>::adoptNew(new NSSHChannel(this, channel));
    if (out) {
        *out = made;
    }
    return NResultOK;
}

NResult NSSHSession::openDirectTCPIP(NString* host, int32_t port, NRef<NSSHChannel>* channel) {
    const std::string target = nutf8(host);
    return finishOpening(NSSH(libssh2_channel_direct_tcpip_ex)(session_, target.c_str(), port,
                                                               kOriginatorHost, kOriginatorPort),
                         channel);
}

NResult NSSHSession::openSessionChannel(NRef<NSSHChannel>* channel) {
    static const char kType[] = "session";
    return finishOpening(NSSH(libssh2_channel_open_ex)(session_, kType, sizeof(kType) - 1, kSessionWindowSize,
                                                       kSessionPacketSize, nullptr, 0),
                         channel);
}

NRef<NSocket> NSSHSession::socket() {
    return socket_;
}
