// The security negotiation of a connect attempt: protocol version, the offered security types, the
// type-18 TLS scheme and VeNCrypt, the choice of type and credentials (shared credential, stored
// secrets or the owner's answer), the authentication exchange and SecurityResult; and TLS start with
// the server certificate check.
#include <algorithm>

#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/text/NString.h"
#include "net/NSSLCertificate.h"
#include "net/NSSLStream.h"
#include "net/NSSLSystemTrust.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBConnectionPrivate.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "settings/QDCommonCredential.h"
#include "settings/RFBSettings.h"

namespace {

constexpr int32_t kSecurityAppleMinor = 889;
constexpr int32_t kStandardMinor = 8;

enum : int32_t {
    kVeNCryptTLSNone = 257,
    kVeNCryptTLSVnc = 258,
    kVeNCryptTLSPlain = 259,
    kVeNCryptX509None = 260,
    kVeNCryptX509Vnc = 261,
    kVeNCryptX509Plain = 262,
};
constexpr uint8_t kVeNCryptMajor = 0;
constexpr uint8_t kVeNCryptMinor = 2;
constexpr uint8_t kVeNCryptSubtypeAccepted = 1;

// TLS options of the session: no check inside the TLS stream (the session checks the certificate
// itself, to be able to ask the owner), plus the anonymous cipher list where asked.
constexpr uint32_t kTLSOptions =
    uint32_t(kNSSLOptionReserved40) | kNSSLOptionReserved80 | kNSSLOptionNoVerify;

bool contains(const std::vector<int32_t>& list, int32_t value) {
    return std::find(list.begin(), list.end(), value) != list.end();
}

bool nonEmpty(NString* text) {
    return text && text->length() > 0;
}

int32_t innerTypeOf(int32_t subtype) {
    switch (subtype) {
        case kVeNCryptTLSNone:
        case kVeNCryptX509None:
            return kRFBSecurityNone;
        case kVeNCryptTLSVnc:
        case kVeNCryptX509Vnc:
            return kRFBSecurityVNCPassword;
        case kVeNCryptTLSPlain:
        case kVeNCryptX509Plain:
            return kRFBSecurityVeNCryptTLSPlain;
        default:
            return 0;
    }
}

NRef<NArray> numbers(const std::vector<int32_t>& values) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int32_t v : values) array->addObject(NNumber::numberWithInt(v).get());
    return array;
}

}  // namespace

NResult RFBConnection::readBytes(void* bytes, uint64_t length) {
    NRef<RFBNetworkSource> source = client_->source();
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = source->readExactly(static_cast<uint8_t*>(bytes), length);
    }
    return checkCancel(r);
}

NResult RFBConnection::writeBytes(const void* bytes, uint64_t length) {
    NRef<RFBNetworkDest> dest = dest_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest->writeBytes(bytes, length);
    }
    return checkCancel(r);
}

// The server's version, and ours back: never above the server's.
NResult RFBConnection::exchangeVersions() {
    NRef<RFBClient> client = client_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->protocolVersionMessage(nullptr);
    }
    if ((r = checkCancel(r)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "error: protocolVersionMessage() returns %s(%d).",
             nresultName(r), r.code());
        return r;
    }
    // A server of an older version (3.3, 3.7) hears its own version back: a client never answers with
    // a version above the server's.
    int32_t minor = rfbSettings_->isAppleServer() ? kSecurityAppleMinor : kStandardMinor;
    if (client->protocolMajor() == 3 && client->protocolMinor() < kStandardMinor)
        minor = client->protocolMinor();
    {
        RFBUnlocked unlocked(lock());
        r = dest_->sendProtocolVersionMessage(3, minor);
    }
    if ((r = checkCancel(r)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "error: sendProtocolVersionMessage() returns %s(%d)",
             nresultName(r), r.code());
        return r;
    }
    return r;
}

NResult RFBConnection::connectAndAuthenticate() {
    NRef<RFBClient> client = client_;
    NResult r = exchangeVersions();
    if (r.failed()) return r;
    std::vector<int32_t> offered;
    bool ultra = false, tls = false, veNCrypt = false;
    if ((r = readOffered(&offered, &ultra, &tls, &veNCrypt)).failed()) return r;
    bool typeByteSuppressed = false;
    NRef<NMutableDictionary> veNCryptTypes = NMutableDictionary::dictionary();
    if (tls) {
        nlog(kRFBConnTag, this, kNLogLevelInfo,
             "Vino server detected (rfbTLS) security type, turning on TLS");
        typeWasTLS18_ = true;
        if ((r = writeSecurityType(kRFBSecurityTLSType)).failed()) return r;
        if ((r = startTLS(true)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "startTLS failed %d", r.code());
            return r;
        }
        bool u = false, t = false, v = false;
        offered.clear();
        if ((r = readOffered(&offered, &u, &t, &v)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in securityMessage() over TLS, %d", r.code());
            return r;
        }
    } else if (veNCrypt) {
        typeByteSuppressed = true;
        if ((r = handleVeNCrypt(veNCryptTypes.get())).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in handleVeNCrypt %d", r.code());
            return r;
        }
        offered.clear();
        for (int32_t inner : {kRFBSecurityNone, kRFBSecurityVNCPassword, kRFBSecurityVeNCryptTLSPlain}) {
            if (veNCryptTypes->objectForKey(NNumber::numberWithInt(inner).get())) offered.push_back(inner);
        }
    }
    if (ultra) {
        rfbSettings_->setServerType(kRFBServerTypeUltra);
        rfbSettings_->setHostOS(kRFBHostOSWindows);
    }
    return negotiateType(offered, typeByteSuppressed, veNCryptTypes.get());
}

// The offered types this client can complete: the Apple pre-authentication (34) needs a key only the
// Apple side holds, so it is never offered to the owner or chosen.
NResult RFBConnection::readOffered(std::vector<int32_t>* offered, bool* ultra, bool* tls, bool* veNCrypt) {
    NRef<RFBClient> client = client_;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->securityMessage(offered, ultra, tls, veNCrypt);
    }
    if ((r = checkCancel(r)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in securityMessage(), %d", r.code());
        return r;
    }
    offered->erase(std::remove(offered->begin(), offered->end(), int32_t(kRFBSecurityApplePreAuth)),
                   offered->end());
    return r;
}

bool RFBConnection::olderThan38() {
    return client_->protocolMajor() == 3 && client_->protocolMinor() < kStandardMinor;
}

NResult RFBConnection::writeSecurityType(int32_t type) {
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = dest_->sendSecurityMessage(uint8_t(type));
    }
    return checkCancel(r);
}

NResult RFBConnection::negotiateType(const std::vector<int32_t>& offered, bool typeByteSuppressed,
                                     NMutableDictionary* veNCryptTypes) {
    NRef<NArray> list = numbers(offered);
    nlog(kRFBConnTag, this, kNLogLevelInfo, "available security types: %N", list.get());
    rfbSettings_->setSupportedSecurityTypes(list.get());
    bool usedCredential = false;
    NResult r = chooseSecurityType(offered, &usedCredential);
    if (r.failed()) return r;
    const int32_t type = rfbSettings_->securityType();
    if (!typeByteSuppressed && !client_->isProtocolVersion33()) {
        if ((r = writeSecurityType(type)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in sendSecurityMessage(%d)", type);
            return r;
        }
    }
    if (typeByteSuppressed) {
        if ((r = handleVeNCryptAuth(type, veNCryptTypes)).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in handleVeNCryptAuth()");
            return r;
        }
    } else if ((r = authenticate(type)).failed()) {
        return r;
    }
    // Servers before 3.8 send no SecurityResult for type None.
    if (type == kRFBSecurityNone && (typeWasTLS18_ || olderThan38())) return NResultOK;
    return readSecurityResult(type, usedCredential);
}

NResult RFBConnection::chooseSecurityType(const std::vector<int32_t>& offered, bool* usedCredential) {
    NRef<QDCommonCredential> credential = sharedCredential();
    bool ask = false;
    if (credential) {
        NRef<NString> user = credential->username();
        nlog(kRFBConnTag, this, kNLogLevelInfo, "have common credential %N", user.get());
        if (applySharedCredential(offered).failed()) {
            nlog(kRFBConnTag, this, kNLogLevelInfo, "Cannot match credential to available auth types");
            failWithError(NResultRFBCredentialUnusable);
            return NResultCancelled;
        }
        *usedCredential = true;
    } else if (rfbSettings_->hasSecurityType() && contains(offered, rfbSettings_->securityType())) {
        ask = needsToAsk(rfbSettings_->securityType());
    } else if (offered.size() == 1 && offered[0] == kRFBSecurityNone) {
        rfbSettings_->setSecurityType(offered[0]);
    } else {
        ask = true;
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "need ask user on auth: %d.", ask ? 1 : 0);
    return ask ? askForCredentials(offered) : NResultOK;
}

NResult RFBConnection::applySharedCredential(const std::vector<int32_t>& offered) {
    NRef<QDCommonCredential> credential = sharedCredential();
    NRef<NString> user = credential->username();
    NRef<NString> password = credential->password();
    if (!nonEmpty(user.get())) {
        if (!password || !contains(offered, kRFBSecurityVNCPassword)) return NResultFail;
        rfbSettings_->setSecurityType(kRFBSecurityVNCPassword);
        rfbSettings_->setVNCPassword(password.get());
        rfbSettings_->setNeedStoreAuth(false);
        return NResultOK;
    }
    bool matched = false;
    for (int32_t type : offered) {
        if (type == kRFBSecurityUltraMSLogon) {
            rfbSettings_->setUltraUsernamePassword(user.get(), password.get());
        } else if (type == kRFBSecurityVeNCryptTLSPlain) {
            rfbSettings_->setPlainUsernamePassword(user.get(), password.get());
        } else if (type == kRFBSecurityAppleDH) {
            rfbSettings_->setAppleUsernamePassword(user.get(), password.get());
        } else {
            continue;
        }
        rfbSettings_->setSecurityType(type);
        rfbSettings_->setNeedStoreAuth(false);
        matched = true;
        if (type == kRFBSecurityAppleDH) break;
    }
    return matched ? NResultOK : NResultFail;
}

// Whether the stored secrets of a configured type fall short.
bool RFBConnection::needsToAsk(int32_t type) {
    NRef<NString> user, password;
    switch (type) {
        case kRFBSecurityNone:
            return false;
        case kRFBSecurityVNCPassword:
            return !rfbSettings_->hasVNCPassword();
        case kRFBSecurityAppleDH:
            user = rfbSettings_->appleUsername();
            password = rfbSettings_->applePassword();
            break;
        case kRFBSecurityUltraMSLogon:
            user = rfbSettings_->ultraUsername();
            password = rfbSettings_->ultraPassword();
            break;
        case kRFBSecurityVeNCryptTLSPlain:
            user = rfbSettings_->plainUsername();
            password = rfbSettings_->plainPassword();
            break;
        default:
            return true;
    }
    if (!nonEmpty(user.get())) return true;
    return !(nonEmpty(password.get()) || (password && rfbSettings_->needStoreAuth()));
}

NResult RFBConnection::askForCredentials(const std::vector<int32_t>& offered) {
    if (reconnecting_) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "we're in reconnect, but need to ask user on auth, failing");
        return NResultRFBWouldAskInReconnect;
    }
    resetWake();
    rfbCallbacks_.securityTypeRequest.perform(connectionRef(), numbers(offered));
    waitForWake(-1);
    if (cancelled()) return NResultCancelled;
    if (rfbSettings_->hasSecurityType() && contains(offered, rfbSettings_->securityType())) return NResultOK;
    failWithError(NResultRFBNoConfiguredType);
    return NResultCancelled;
}

NResult RFBConnection::authenticate(int32_t type) {
    NRef<RFBClient> client = client_;
    NRef<NString> user, password;
    NResult r;
    const char* failure = nullptr;
    RFBUnlocked unlocked(lock());
    switch (type) {
        case kRFBSecurityVNCPassword:
            password = rfbSettings_->vncPassword();
            r = client->performVncAuthentication(password.get());
            failure = "exception in performVncAuthentication()";
            break;
        case kRFBSecurityAppleDH:
            user = rfbSettings_->appleUsername();
            password = rfbSettings_->applePassword();
            r = client->performAppleDHAuthentication(user.get(), password.get());
            failure = "exception in performAppleDHAuthentication():";
            break;
        case kRFBSecurityApple31:
        case kRFBSecurityApple32:
            r = client->performAppleDHAuthentication(NSTR("Quendal"), NSTR(""));
            failure = "exception in performAppleAskAuthentication()";
            break;
        case kRFBSecurityUltraMSLogon:
            user = rfbSettings_->ultraUsername();
            password = rfbSettings_->ultraPassword();
            r = client->performMSLogonIIAuthentication(user.get(), password.get());
            failure = "exception in performMSLogonIIAuthentication():";
            break;
        default:
            break;
    }
    if (r.failed() && failure) nlog(kRFBConnTag, this, kNLogLevelInfo, "%s", failure);
    return r;
}

NResult RFBConnection::readSecurityResult(int32_t type, bool usedCredential) {
    NRef<RFBClient> client = client_;
    NResult code = NResultRFBAuthFailed;
    NResult r;
    {
        RFBUnlocked unlocked(lock());
        r = client->securityResultMessage(&code);
    }
    r = checkCancel(r);
    if (r == NResultTimeout && (type == kRFBSecurityApple31 || type == kRFBSecurityApple32)) {
        failWithError(NResultRFBRemoteUserTimeout);
        return NResultCancelled;
    }
    if (r.failed()) {
        if (r != NResultCancelled)
            nlog(kRFBConnTag, this, kNLogLevelInfo, "exception in securityResultMessage()");
        return r;
    }
    if (code == NResultOK) return r;
    if (code == NResultRFBAuthFailed && usedCredential) code = NResultRFBCredentialFailed;
    failWithError(code);
    return NResultCancelled;
}

void RFBConnection::setCredentials(int32_t securityType, NString* user, NString* password, bool store) {
    NLockGuard guard(lock());
    NRef<RFBSettings> rfb(ncast<RFBSettings>(settings().get()));
    if (!rfb) return;
    rfb->setSecurityType(securityType);
    if (securityType == kRFBSecurityVNCPassword) rfb->setVNCPassword(password);
    if (securityType == kRFBSecurityAppleDH) rfb->setAppleUsernamePassword(user, password);
    if (securityType == kRFBSecurityUltraMSLogon) rfb->setUltraUsernamePassword(user, password);
    if (securityType == kRFBSecurityVeNCryptTLSPlain) rfb->setPlainUsernamePassword(user, password);
    NRef<NObject> type = rfb->objectForKey(NSTR("connectionType"));
    NString* typeText = type ? ncast<NString>(type.get()) : nullptr;
    if (typeText && typeText->isEqual(NSTR("connectionTypeVNC"))) rfb->setNeedStoreAuth(store);
    wake_.signal();
}

// ---- TLS ----

NResult RFBConnection::startTLS(bool anonymous) {
    NRef<NSSLStream> tls = NSSLStream::newStream();
    if (!tls) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "tls auth but no SSL stream, failing");
        return NResultFail;
    }
    const uint32_t options = kTLSOptions | (anonymous ? uint32_t(kNSSLOptionAnonymous) : 0u);
    NResult r = tls->initClient(input_.get(), output_.get(), serverHostName().get(), options);
    if (r.failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "failed to create ssl connection");
        return r;
    }
    tls_ = tls;
    // The TLS handshake as a whole ends by the session's handshake deadline (its own limit is the TLS
    // input stream's time-out, which is then set back).
    NRef<NInputStream> tlsInput = tls->inputStream();
    const double usual = tlsInput->timeout();
    if (handshakeDeadline_ != 0) {
        const double left = double(handshakeDeadline_ - NClock::monotonicMicroseconds()) / 1e6;
        if (left <= 0) return NResultTimeout;
        if (left < usual) tlsInput->setTimeout(left);
    }
    {
        RFBUnlocked unlocked(lock());
        // Whatever the buffer holds (the security type byte) goes out in clear before the handshake.
        r = buffered_->setDestination(nullptr);
        if (!r.failed()) r = tls->handshake();
    }
    tlsInput->setTimeout(usual);
    if ((r = checkCancel(r)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "failed to handshake %d", r.code());
        return r;
    }
    anonymousTLS_ = anonymous;
    if (!anonymous && (r = checkServerCertificate(tls.get())).failed()) return r;
    input_ = tls->inputStream();
    output_ = tls->outputStream();
    r = buffered_->setDestination(output_.get());
    if (r.failed()) return r;
    client_->setStreams(input_.get(), buffered_.get());
    dest_ = client_->destination();
    return NResultOK;
}

// The name the certificate must carry: the computer's address as the user gave it.
NRef<NString> RFBConnection::serverHostName() {
    NRef<RFBServerSettings> computer = settings();
    NRef<NString> address = computer ? computer->address() : nullptr;
    if (nonEmpty(address.get())) return address;
    return NRef<NString>(NSTR("unknown"));
}

// The chain must lead to a trusted authority and name the host. Otherwise a certificate pinned
// earlier passes; else the owner is asked once, and an accepted certificate is pinned.
NResult RFBConnection::checkServerCertificate(NSSLStream* tls) {
    NRef<NArray> chain = tls->peerCertificateChain();
    NRef<NSSLCertificate> leaf = tls->peerCertificate();
    if (!chain || !leaf) return NResultSSLInvalidCertificateChain;
    NRef<NSSLSystemTrust> trust = NSSLSystemTrust::create();
    if (!trust) return NResultSSLInvalidCertificateChain;
    if (trustedCertificatesFile_)
        (void)trust->addTrustedCertificatesFile(
            trustedCertificatesFile_.get());  // unreadable: the system store alone
    NResult verdict = trust->evaluateChain(chain.get(), serverHostName().get());
    if (!verdict.failed()) return NResultOK;
    NRef<NString> fingerprint = leaf->fingerprint();
    NRef<NObject> pinned = rfbSettings_->objectForKey(kRFBKeyPinnedCertificate);
    if (pinned && fingerprint && pinned->isEqual(fingerprint.get())) return NResultOK;
    nlog(kRFBConnTag, this, kNLogLevelWarn, "server certificate not trusted (%d), fingerprint %N",
         verdict.code(), fingerprint.get());
    if (reconnecting_ || rfbCallbacks_.certificateTrust.isEmpty()) return verdict;
    certificateAnswer_ = -1;
    untrustedCertificate_ = leaf;
    resetWake();
    rfbCallbacks_.certificateTrust.perform(connectionRef(), fingerprint);
    while (certificateAnswer_ < 0 && !cancelled()) waitForWake(-1);
    untrustedCertificate_ = nullptr;
    if (cancelled()) return NResultCancelled;
    if (certificateAnswer_ == 0) return verdict;
    (void)rfbSettings_->setObjectForKey(fingerprint.get(), kRFBKeyPinnedCertificate);  // always 0
    nlog(kRFBConnTag, this, kNLogLevelInfo, "certificate pinned by the user");
    return NResultOK;
}

NRef<NSSLCertificate> RFBConnection::untrustedCertificate() {
    NLockGuard guard(lock());
    return untrustedCertificate_;
}

void RFBConnection::setCertificateTrusted(bool trusted) {
    NLockGuard guard(lock());
    certificateAnswer_ = trusted ? 1 : 0;
    wake_.signal();
}

// ---- VeNCrypt ----

NResult RFBConnection::handleVeNCrypt(NMutableDictionary* types) {
    NResult r = writeSecurityType(kRFBSecurityVeNCryptType);
    if (r.failed()) return r;
    uint8_t version[2];
    if ((r = readBytes(version, 2)).failed()) return r;
    nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: version %d.%d", version[0], version[1]);
    if (version[0] == 0 && version[1] < kVeNCryptMinor) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "unsupported vencrypt version");
        return NResultRFBVeNCryptVersion;
    }
    const uint8_t ours[2] = {kVeNCryptMajor, kVeNCryptMinor};
    if ((r = writeBytes(ours, 2)).failed()) return r;
    uint8_t refused = 0;
    if ((r = readBytes(&refused, 1)).failed()) return r;
    if (refused) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "server refused vencrypt version");
        return NResultRFBVeNCryptVersion;
    }
    return readVeNCryptSubtypes(types);
}

NResult RFBConnection::readVeNCryptSubtypes(NMutableDictionary* types) {
    uint8_t count = 0;
    NResult r = readBytes(&count, 1);
    if (r.failed()) return r;
    if (count == 0) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: zero security types");
        return NResultFail;
    }
    nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: %d security types", count);
    for (uint8_t i = 0; i < count; ++i) {
        uint8_t bytes[4];
        if ((r = readBytes(bytes, 4)).failed()) return r;
        const int32_t subtype = int32_t(rfbReadU32(bytes));
        nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: read security type %d", subtype);
        const int32_t inner = innerTypeOf(subtype);
        if (!inner) continue;
        NRef<NNumber> key = NNumber::numberWithInt(inner);
        NRef<NObject> list = types->objectForKey(key.get());
        NRef<NMutableArray> subtypes(list ? ncast<NMutableArray>(list.get()) : nullptr);
        if (!subtypes) {
            subtypes = NMutableArray::array();
            types->setObjectForKey(subtypes.get(), key.get());
        }
        subtypes->addObject(NNumber::numberWithInt(subtype).get());
    }
    if (types->count() == 0) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: unknown authentication scheme");
        return NResultRFBVeNCryptNoSubtype;
    }
    return NResultOK;
}

// Certificate TLS first, then anonymous TLS, then whatever the server listed first.
static int32_t chooseSubtype(NArray* subtypes) {
    for (auto [low, high] :
         {std::pair{kVeNCryptX509None, kVeNCryptX509Plain}, std::pair{kVeNCryptTLSNone, kVeNCryptTLSPlain}}) {
        for (uint64_t i = 0; i < subtypes->count(); ++i) {
            int32_t value = ncast<NNumber>(subtypes->objectAtIndexNoRetain(i))->intValue();
            if (value >= low && value <= high) return value;
        }
    }
    return ncast<NNumber>(subtypes->objectAtIndexNoRetain(0))->intValue();
}

NResult RFBConnection::handleVeNCryptAuth(int32_t innerType, NMutableDictionary* types) {
    NRef<NObject> list = types->objectForKey(NNumber::numberWithInt(innerType).get());
    NArray* subtypes = list ? ncast<NArray>(list.get()) : nullptr;
    if (!subtypes || subtypes->count() == 0) {
        nlog(kRFBConnTag, this, kNLogLevelWarn, "no selected VeNCrypt security types");
        return NResultFail;
    }
    const int32_t subtype = chooseSubtype(subtypes);
    nlog(kRFBConnTag, this, kNLogLevelInfo, "vencrypt: selecting security type %d", subtype);
    uint8_t bytes[4];
    bytes[0] = uint8_t(uint32_t(subtype) >> 24);
    bytes[1] = uint8_t(uint32_t(subtype) >> 16);
    bytes[2] = uint8_t(uint32_t(subtype) >> 8);
    bytes[3] = uint8_t(subtype);
    NResult r = writeBytes(bytes, 4);
    if (r.failed()) return r;
    uint8_t answer = 0;
    if ((r = readBytes(&answer, 1)).failed()) return r;
    if (answer != kVeNCryptSubtypeAccepted) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "Server refused VeNCrypt authentication %d (%d).\n", subtype,
             answer);
        return NResultFail;
    }
    if ((r = startTLS(subtype <= kVeNCryptTLSPlain)).failed()) {
        nlog(kRFBConnTag, this, kNLogLevelInfo, "TLS fail");
        return r;
    }
    if (innerType == kRFBSecurityVNCPassword) return authenticate(innerType);
    if (innerType != kRFBSecurityVeNCryptTLSPlain) return NResultOK;
    NRef<NString> user = rfbSettings_->plainUsername();
    NRef<NString> password = rfbSettings_->plainPassword();
    NRef<RFBClient> client = client_;
    RFBUnlocked unlocked(lock());
    return client->performPlainAuthentication(user.get(), password.get());
}
