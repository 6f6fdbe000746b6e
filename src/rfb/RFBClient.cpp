#include "rfb/RFBClient.h"
#include "rfb/RFBClientText.h"

#include <cstdio>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "renderer_api/MQDPFrameBufferLayer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/RFBFramebuffer.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBAuthResult.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoder.h"
#include "security/NAESCryptor.h"
#include "settings/RFBSettings.h"

namespace {

constexpr char kRFBClientTag[] = "RFBClient";
constexpr uint64_t kVersionLength = 12;
constexpr char kManagementAppOpen[] = "Management application is open.";
constexpr uint32_t kOldSecurityUltra = 0xFFFFFFFA;
constexpr int32_t kAppleMinor = 889;

bool isUsableSecurityType(int32_t type) {
    switch (type) {
        case kRFBSecurityNone:
        case kRFBSecurityVNCPassword:
        case kRFBSecurityVeNCryptType:
        case kRFBSecurityAppleDH:
        case kRFBSecurityApple31:
        case kRFBSecurityApple32:
        case kRFBSecurityApplePreAuth:
        case kRFBSecurityUltraMSLogon:
            return true;
        default:
            return false;
    }
}

NRef<NArray> numberArray(std::initializer_list<int32_t> values) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (int32_t v : values) array->addObject(NNumber::numberWithInt(v).get());
    return array;
}

}  // namespace

RFBClient::RFBClient(int32_t format16, int32_t format32, MQDPFrameBufferLayer* layer, MQDPRenderer* renderer,
                     RFBServerSettings* settings)
    : settings_(settings), layer_(layer), renderer_(renderer), format16_(format16), format32_(format32) {
    if (layer) frameBuffer_ = layer->frameBuffer();
}

RFBClient::~RFBClient() = default;

void* RFBClient::cast(const char* token) {
    N_CAST_AS(RFBClient)
    return NObject::cast(token);
}

void RFBClient::setStreams(NInputStream* input, NOutputStream* output) {
    NLockGuard guard(lock_);
    source_ = RFBNetworkSource::sourceWithStream(input);
    if (source_) source_->setDeadline(readDeadline_);
    destination_ = output ? RFBNetworkDest::destWithStream(output) : nullptr;
}

void RFBClient::setReadDeadline(int64_t monotonicMicroseconds) {
    NLockGuard guard(lock_);
    readDeadline_ = monotonicMicroseconds;
    if (source_) source_->setDeadline(monotonicMicroseconds);
}

void RFBClient::setDelegate(MRFBClientDelegate* delegate) {
    NLockGuard guard(lock_);
    delegate_ = delegate;
}

MRFBClientDelegate* RFBClient::delegate() {
    NLockGuard guard(lock_);
    return delegate_;
}

void RFBClient::cancel() {
    // No lock: a reader or writer blocked in the stream holds the session's attention.
    if (source_) source_->cancel();
    if (destination_) destination_->cancel();
}

NResult RFBClient::waitForServerData(double seconds) {
    return source_ ? source_->waitForDataWithTimeout(seconds) : NResultFail;
}

NRef<RFBNetworkSource> RFBClient::source() {
    NLockGuard guard(lock_);
    return source_;
}

NRef<RFBNetworkDest> RFBClient::destination() {
    NLockGuard guard(lock_);
    return destination_;
}

NRef<RFBFramebuffer> RFBClient::frameBuffer() {
    return frameBuffer_;
}

// ---- queries ----

bool RFBClient::isProtocolVersion33() {
    NLockGuard guard(lock_);
    return major_ == 3 && minor_ < 7;
}

bool RFBClient::serverAllowsCommand(int32_t type) {
    if (type < 0 || type >= 128) return false;
    NLockGuard guard(lock_);
    return (allowedCommands_[type / 8] >> (7 - type % 8)) & 1;
}

bool RFBClient::isObserveOnly() {
    NLockGuard guard(lock_);
    return observeOnly_;
}

bool RFBClient::mayControl() {
    NLockGuard guard(lock_);
    return mayControl_;
}

NRef<NString> RFBClient::failureReason() {
    NLockGuard guard(lock_);
    return failureReason_;
}

NRef<NString> RFBClient::desktopName() {
    NLockGuard guard(lock_);
    return desktopName_;
}

int32_t RFBClient::protocolMajor() {
    NLockGuard guard(lock_);
    return major_;
}

int32_t RFBClient::protocolMinor() {
    NLockGuard guard(lock_);
    return minor_;
}

RFBPixelFormat RFBClient::currentPixelFormat() {
    NLockGuard guard(lock_);
    return pixelFormat_;
}

int32_t RFBClient::currentFormatCode() {
    NLockGuard guard(lock_);
    return formatCode_;
}

NRef<NAESCryptorECB> RFBClient::ecbCryptor() {
    NLockGuard guard(lock_);
    return ecb_;
}

NRef<NAESCryptorCBC> RFBClient::cbcCryptor() {
    NLockGuard guard(lock_);
    return cbc_;
}

// ---- bounded reads of server texts ----

NResult RFBClient::drain(uint64_t length) {
    // A buffer of its own: the network buffer may hold what the caller kept (a desktop name).
    uint8_t buffer[4096];
    while (length > 0) {
        uint64_t n = length < sizeof buffer ? length : sizeof buffer;
        NResult r = source_->readExactly(buffer, n);
        if (r.failed()) return r;
        length -= n;
    }
    return NResultOK;
}

NResult RFBClient::readServerText(uint64_t length, NRef<NString>* text) {
    if (length > kMaxServerTextLength) {
        nlog(kRFBClientTag, this, kNLogLevelInfo, "server text of %llu bytes refused.",
             (unsigned long long)length);
        return NResultFBInvalidMessageFormat;
    }
    uint64_t kept = length < kMaxServerText ? length : kMaxServerText;
    NResult r = source_->ensureNetworkBuffer(kept + 1);
    if (r.failed()) return r;
    r = source_->readExactly(source_->networkBuffer(), kept);
    if (r.failed()) return r;
    source_->networkBuffer()[kept] = 0;
    if (text) *text = rfbTextOf(source_->networkBuffer(), kept);
    return drain(length - kept);
}

NResult RFBClient::readFailureReason() {
    uint8_t lengthBytes[4];
    NResult r = source_->readExactly(lengthBytes, 4);
    if (r.failed()) return r;
    NRef<NString> reason;
    r = readServerText(rfbReadU32(lengthBytes), &reason);
    if (r.failed()) return r;
    nlog(kRFBClientTag, this, kNLogLevelInfo, "authentication error message = \"%s\".", reason->UTF8String());
    if (std::strcmp(reason->UTF8String(), kManagementAppOpen) == 0)
        return NResultRFBManagementApplicationOpen;
    NLockGuard guard(lock_);
    failureReason_ = reason;
    return NResultRFBExtendedSecurityError;
}

// ---- ProtocolVersion ----

NResult RFBClient::protocolVersionMessage(NRef<NString>* version) {
    nlog(kRFBClientTag, this, kNLogLevelDebug, "(INIT) receiving ProtocolVersion message.");
    char text[kVersionLength + 1] = {};
    NResult r = source_->readExactly(text, kVersionLength);
    if (r.failed()) return r;
    for (char& c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) c = '?';  // the log and the string take ASCII only
    }
    nlog(kRFBClientTag, this, kNLogLevelDebug, "(INIT) [%s].", text);
    unsigned major = 0, minor = 0;
    char newline = 0;
    if (std::sscanf(text, "RFB %3u.%3u%c", &major, &minor, &newline) != 3 || newline != '\n') {
        return NResultRFBProtocolVersionInvalid;
    }
    nlog(kRFBClientTag, this, kNLogLevelDebug,
         "(INIT) received ProtocolVersion message (%11s); major = %d, minor = %d.", text, int(major),
         int(minor));
    if (major < 3 || (major == 3 && minor < 3)) return NResultRFBProtocolVersionUnsupported;
    {
        NLockGuard guard(lock_);
        major_ = int32_t(major);
        minor_ = int32_t(minor);
        rfb38_ = major == 3 && minor >= 8 && minor != kAppleMinor;
    }
    noteServerKind();
    if (version) *version = NString::stringWithBytes(text, kVersionLength, NStringEncodingASCII);
    return NResultOK;
}

void RFBClient::noteServerKind() {
    NLockGuard guard(lock_);
    RFBSettings* settings = ncast<RFBSettings>(settings_.get());
    if (!settings) return;
    if (major_ == 3 && minor_ == kAppleMinor) {
        settings->setServerType(NSTR("apple"));
        settings->setHostOS(NSTR("macosx"));
        settings->setSupportedEncodings(numberArray({1011, kRFBEncodingZlib, kRFBEncodingZRLE}).get());
        return;
    }
    if (major_ == 3 && settings->isAppleServer()) settings->setServerType(NSTR("serverType.auto"));
    if (major_ >= 4) settings->setServerType(NSTR("realvnc"));
    settings->setSupportedEncodings(
        numberArray({kRFBEncodingTight, kRFBEncodingZRLE, kRFBEncodingZlib, kRFBEncodingZlibHex,
                     kRFBEncodingHextile, kRFBEncodingCoRRE, kRFBEncodingRRE, 1})
            .get());
}

// ---- security types ----

NResult RFBClient::securityMessage(std::vector<int32_t>* types, bool* ultra, bool* tls, bool* veNCrypt) {
    types->clear();
    *ultra = *tls = *veNCrypt = false;
    uint8_t bytes[4];
    if (isProtocolVersion33()) {
        NResult r = source_->readExactly(bytes, 4);
        if (r.failed()) return r;
        uint32_t type = rfbReadU32(bytes);
        nlog(kRFBClientTag, this, kNLogLevelDebug, "(INIT) old server version, security type %x.", type);
        if (type == kRFBSecurityNone || type == kRFBSecurityVNCPassword) {
            types->push_back(int32_t(type));
        } else if (type == kOldSecurityUltra) {
            types->push_back(kRFBSecurityUltraMSLogon);
            *ultra = true;
        } else if (type == kRFBSecurityInvalid) {
            return readFailureReason();
        } else {
            return NResultFail;
        }
        return NResultOK;
    }
    NResult r = source_->readExactly(bytes, 1);
    if (r.failed()) return r;
    uint8_t count = bytes[0];
    nlog(kRFBClientTag, this, kNLogLevelDebug, "(INIT) number of security types %d.", int(count));
    if (count == 0) return readFailureReason();
    uint8_t list[256];
    r = source_->readExactly(list, count);
    if (r.failed()) return r;
    for (int i = 0; i < count; ++i) {
        nlog(kRFBClientTag, this, kNLogLevelDebug, "(INIT) securityType[%d] = %d.", i, int(list[i]));
        if (isUsableSecurityType(list[i])) types->push_back(list[i]);
        if (list[i] == kRFBSecurityTLSType) *tls = true;
        if (list[i] == kRFBSecurityUltra) *ultra = true;
        if (list[i] == kRFBSecurityVeNCryptType) *veNCrypt = true;
    }
    return NResultOK;
}

// ---- SecurityResult ----

NResult RFBClient::securityResultMessage(NResult* result) {
    nlog(kRFBClientTag, this, kNLogLevelDebug, "receiving SecurityResult message.");
    uint8_t bytes[4];
    NResult r = source_->readExactly(bytes, 4);
    if (r.failed()) return r;
    uint32_t word = rfbReadU32(bytes);
    nlog(kRFBClientTag, this, kNLogLevelDebug, "SecurityResult = %8.8X.", word);
    bool readsReason;
    {
        NLockGuard guard(lock_);
        failureReason_ = nullptr;
        readsReason = word == kRFBSecurityResultFailed && rfb38_;
    }
    if (readsReason) {
        r = source_->readExactly(bytes, 4);
        if (r.failed()) return r;
        NRef<NString> reason;
        r = readServerText(rfbReadU32(bytes), &reason);
        if (r.failed()) return r;
        nlog(kRFBClientTag, this, kNLogLevelInfo, "authentication error message = \"%s\".",
             reason->UTF8String());
        nlog(kRFBClientTag, this, kNLogLevelInfo, "error message = \"%s\".", reason->UTF8String());
        NLockGuard guard(lock_);
        failureReason_ = reason;
    }
    *result = RFBAuthResult::codeFromVNCCode(word);
    return NResultOK;
}
