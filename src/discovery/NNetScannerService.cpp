#include "discovery/NNetScannerService.h"

#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NURL.h"
#include "foundation/core/NClock.h"
#include "foundation/text/NString.h"
#include "http/NHTTPMessage.h"
#include "http/NHTTPRequest.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"

namespace {

const char kServiceProbeTag[] = "NNetScannerService";
const char kServiceProbeTagAMT[] = "NNetScannerServiceAMT";

double serviceProbeSeconds() {
    return static_cast<double>(NClock::monotonicMicroseconds()) / 1.0e6;
}

bool isBlank(uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// A decimal number of one to three digits after optional white space, at text[*at]; the text ends
// at `end`.
bool readVersionNumber(const char* text, uint64_t end, uint64_t* at, uint32_t* value) {
    uint64_t i = *at;
    while (i < end && isBlank(static_cast<uint8_t>(text[i]))) ++i;
    uint32_t number = 0;
    uint64_t digits = 0;
    while (i < end && digits < 3 && text[i] >= '0' && text[i] <= '9') {
        number = number * 10 + static_cast<uint32_t>(text[i] - '0');
        ++i;
        ++digits;
    }
    if (digits == 0) return false;
    *at = i;
    *value = number;
    return true;
}

}  // namespace

// ---- NNetScannerService ----

NNetScannerService::NNetScannerService(int32_t kind, uint64_t port, bool valid)
    : kind_(kind), port_(port), valid_(valid) {}

NNetScannerService::~NNetScannerService() {
    if (socket_) socket_->close();
}

void* NNetScannerService::cast(const char* token) {
    N_CAST_AS(NNetScannerService)
    return NObject::cast(token);
}

NRef<NNetScannerService> NNetScannerService::serviceWithKind(int32_t kind, uint64_t port, bool valid,
                                                             uint32_t rfbMajor, uint32_t rfbMinor) {
    switch (kind) {
        case kNNetScannerServiceRFB:
            return nadoptNew<NNetScannerService>(new NNetScannerServiceRFB(port, valid, rfbMajor, rfbMinor));
        case kNNetScannerServiceSSH:
            return nadoptNew<NNetScannerService>(new NNetScannerServiceSSH(port, valid));
        case kNNetScannerServiceARD:
            return nadoptNew<NNetScannerService>(new NNetScannerServiceARD(port, valid));
        case kNNetScannerServiceAMT:
            return nadoptNew<NNetScannerService>(new NNetScannerServiceAMT(port, valid));
        default:
            return nadoptNew(new NNetScannerService(kind, port, valid));
    }
}

NRef<NString> NNetScannerService::peerDescription() {
    NRef<NSocket> held = socket();
    NRef<NSocketEndpoint> remote = held ? held->remoteEndpoint() : nullptr;
    return remote ? remote->description() : NString::stringWithUTF8String("(null)");
}

NRef<NString> NNetScannerService::description() {
    NRef<NMutableString> text = NMutableString::stringWithString(NSTR("[NNetScannerService "));
    if (socket()) {
        NRef<NString> peer = peerDescription();
        text->appendString(peer.get());
    }
    text->appendFormat(NSTR(" proto %d valid %d]"), kind_, isValid() ? 1 : 0);
    return text;
}

NRef<NString> NNetScannerService::instanceName() {
    NLockGuard guard(lock_);
    return instanceName_;
}

void NNetScannerService::setInstanceName(NString* name) {
    NRef<NString> copy = name ? name->copyString() : nullptr;
    NLockGuard guard(lock_);
    instanceName_ = copy;
}

NRef<NString> NNetScannerService::domain() {
    NLockGuard guard(lock_);
    return domain_;
}

void NNetScannerService::setDomain(NString* domain) {
    NRef<NString> copy = domain ? domain->copyString() : nullptr;
    NLockGuard guard(lock_);
    domain_ = copy;
}

NRef<NString> NNetScannerService::serviceType() {
    NLockGuard guard(lock_);
    return serviceType_;
}

void NNetScannerService::setServiceType(NString* type) {
    NRef<NString> copy = type ? type->copyString() : nullptr;
    NLockGuard guard(lock_);
    serviceType_ = copy;
}

NRef<NDictionary> NNetScannerService::txtRecord() {
    NLockGuard guard(lock_);
    return txtRecord_;
}

void NNetScannerService::setTxtRecord(NDictionary* record) {
    NRef<NDictionary> copy = record ? NDictionary::dictionaryWithDictionary(record) : nullptr;
    NLockGuard guard(lock_);
    txtRecord_ = copy;
}

NRef<NSocket> NNetScannerService::socket() {
    NLockGuard guard(lock_);
    return socket_;
}

void NNetScannerService::setSocket(NSocket* socket) {
    NRef<NSocket> old;
    {
        NLockGuard guard(lock_);
        old = socket_;
        socket_ = NRef<NSocket>(socket);
    }
    if (old && old.get() != socket) old->close();
}

int32_t NNetScannerService::bannerLength() {
    return 0;
}

bool NNetScannerService::checkBanner() {
    return false;
}

bool NNetScannerService::probeStep(double timeout) {
    if (kind_ == kNNetScannerServiceRDP) {
        // The completed connection is the whole proof.
        setValid();
        setState(NNetScannerProbeState::done);
        return false;
    }
    if (state() == NNetScannerProbeState::connected) setState(NNetScannerProbeState::reading);
    const double now = serviceProbeSeconds();
    const uint64_t want = static_cast<uint64_t>(bannerLength() > 0 ? bannerLength() : 0);
    const uint64_t missing = want > received_.size() ? want - received_.size() : 0;
    uint8_t buffer[16];
    uint64_t count = 0;
    NRef<NSocket> held = socket();
    NResult read = held ? held->read(buffer, missing < sizeof buffer ? missing : sizeof buffer, &count)
                        : NResult(NResultFail);
    if (read == NResultSocketEmpty) {
        if (now - lastActivity_ > timeout) {
            NRef<NString> peer = peerDescription();
            nlog(kServiceProbeTag, nullptr, kNLogLevelDebug, "timeout reading from %N", peer.get());
            setState(NNetScannerProbeState::done);
        }
        return false;
    }
    if (read.code() < 0) {
        NRef<NString> peer = peerDescription();
        nlog(kServiceProbeTag, nullptr, kNLogLevelDebug, "error %d reading from %N", read.code(), peer.get());
        setState(NNetScannerProbeState::done);
        return true;
    }
    received_.insert(received_.end(), buffer, buffer + count);
    lastActivity_ = now;
    if (received_.size() != want) return true;
    if (checkBanner()) setValid();
    setState(NNetScannerProbeState::done);
    return true;
}

// ---- NNetScannerServiceRFB ----

NNetScannerServiceRFB::NNetScannerServiceRFB(uint64_t port, bool valid, uint32_t major, uint32_t minor)
    : NNetScannerService(kNNetScannerServiceRFB, port, valid), major_(major), minor_(minor) {}

void* NNetScannerServiceRFB::cast(const char* token) {
    N_CAST_AS(NNetScannerServiceRFB)
    return NNetScannerService::cast(token);
}

NRef<NString> NNetScannerServiceRFB::description() {
    return NString::stringWithFormat(NSTR("[NNetScannerServiceRFB %u.%u  valid %d]"), major(), minor(),
                                     isValid() ? 1 : 0);
}

bool NNetScannerServiceRFB::parseBanner(const uint8_t* bytes, uint64_t length, uint32_t* major,
                                        uint32_t* minor) {
    // The banner as a zero-terminated text of at most 12 characters.
    char text[13] = {};
    const uint64_t taken = length < 12 ? length : 12;
    if (taken > 0) std::memcpy(text, bytes, taken);
    const uint64_t end = std::strlen(text);
    if (end < 4 || std::memcmp(text, "RFB ", 4) != 0) return false;
    uint64_t at = 4;
    uint32_t first = 0;
    uint32_t second = 0;
    if (!readVersionNumber(text, end, &at, &first)) return false;
    if (at >= end || text[at] != '.') return false;
    ++at;
    if (!readVersionNumber(text, end, &at, &second)) return false;
    *major = first;
    *minor = second;
    return true;
}

bool NNetScannerServiceRFB::checkBanner() {
    uint32_t major = 0;
    uint32_t minor = 0;
    if (!parseBanner(received_.data(), received_.size(), &major, &minor)) return false;
    major_.store(major, std::memory_order_release);
    minor_.store(minor, std::memory_order_release);
    return true;
}

// ---- NNetScannerServiceSSH ----

NNetScannerServiceSSH::NNetScannerServiceSSH(uint64_t port, bool valid)
    : NNetScannerService(kNNetScannerServiceSSH, port, valid) {}

void* NNetScannerServiceSSH::cast(const char* token) {
    N_CAST_AS(NNetScannerServiceSSH)
    return NNetScannerService::cast(token);
}

bool NNetScannerServiceSSH::isSSHBanner(const uint8_t* bytes, uint64_t length) {
    return length >= 4 && std::memcmp(bytes, "SSH-", 4) == 0;
}

bool NNetScannerServiceSSH::checkBanner() {
    return isSSHBanner(received_.data(), received_.size());
}

// ---- NNetScannerServiceARD ----

NNetScannerServiceARD::NNetScannerServiceARD(uint64_t port, bool valid)
    : NNetScannerService(kNNetScannerServiceARD, port, valid) {}

void* NNetScannerServiceARD::cast(const char* token) {
    N_CAST_AS(NNetScannerServiceARD)
    return NNetScannerService::cast(token);
}

NRef<NString> NNetScannerServiceARD::versionString() {
    uint8_t version[3];
    getVersion(version);
    return NString::stringWithFormat(NSTR("%d.%d.%d"), version[0], version[1], version[2]);
}

void NNetScannerServiceARD::setVersion(const uint8_t version[3]) {
    NLockGuard guard(lock_);
    std::memcpy(version_, version, 3);
}

void NNetScannerServiceARD::getVersion(uint8_t version[3]) {
    NLockGuard guard(lock_);
    std::memcpy(version, version_, 3);
}

// ---- NNetScannerServiceAMT ----

NNetScannerServiceAMT::NNetScannerServiceAMT(uint64_t port, bool valid)
    : NNetScannerService(kNNetScannerServiceAMT, port, valid) {}

NNetScannerServiceAMT::~NNetScannerServiceAMT() = default;

void* NNetScannerServiceAMT::cast(const char* token) {
    N_CAST_AS(NNetScannerServiceAMT)
    return NNetScannerService::cast(token);
}

NRef<NString> NNetScannerServiceAMT::serverVersion() {
    NLockGuard guard(lock_);
    return serverVersion_;
}

bool NNetScannerServiceAMT::judgeResponse(NHTTPMessage* response, NRef<NString>* version) {
    if (!response || !response->isComplete() || response->statusCode() != 401) return false;
    NRef<NHTTPHeader> header = response->header();
    NRef<NString> server = header ? header->valueForField(NSTR("Server")) : nullptr;
    if (!server || server->rangeOfString(NSTR("Intel")).location == NNotFound) return false;
    NRange space = server->rangeOfStringOptions(NSTR(" "), kNStringBackwards);
    if (space.location != NNotFound && version) *version = server->substringFromIndex(space.location + 1);
    return true;
}

void NNetScannerServiceAMT::beginResponse() {
    setState(NNetScannerProbeState::reading);
    response_ = NHTTPMessage::emptyResponseMessage();
}

bool NNetScannerServiceAMT::takeResponseByte(uint8_t byte) {
    if (!response_ || state() != NNetScannerProbeState::reading)
        return state() == NNetScannerProbeState::done;
    if (response_->appendBytes(&byte, 1, nullptr, false).code() < 0) {
        setState(NNetScannerProbeState::done);
        return true;
    }
    if (!response_->isComplete()) return false;
    nlog(kServiceProbeTagAMT, nullptr, kNLogLevelDebug, "complete");
    NRef<NString> version;
    if (!judgeResponse(response_.get(), &version)) return false;  // read on until the end or the time-out
    setValid();
    if (version) {
        NLockGuard guard(lock_);
        serverVersion_ = version;
    }
    setState(NNetScannerProbeState::done);
    return true;
}

bool NNetScannerServiceAMT::probeStep(double timeout) {
    bool progress = false;
    NRef<NSocket> socket = this->socket();
    if (state() == NNetScannerProbeState::connected) {
        setState(NNetScannerProbeState::sending);
        NRef<NSocketEndpoint> remote = socket ? socket->remoteEndpoint() : nullptr;
        NRef<NData> request;
        if (remote) {
            NRef<NString> address = remote->addressNoRetain()->stringValue();
            NRef<NString> text =
                remote->family() == kNSocketAddressFamilyIPv6
                    ? NString::stringWithFormat(NSTR("http://[%N]:%d/wsman"), address.get(), remote->port())
                    : NString::stringWithFormat(NSTR("http://%N:%d/wsman"), address.get(), remote->port());
            NRef<NURL> url = NURL::URLWithString(text.get());
            NRef<NHTTPRequest> built = url ? NHTTPRequest::requestWithURL(url.get(), NSTR("GET")) : nullptr;
            request = built ? built->serializedData(false) : nullptr;
        }
        if (!request) {
            setState(NNetScannerProbeState::done);
            return true;
        }
        requestData_ = NMutableData::dataWithBytes(request->bytes(), request->length());
    }
    const double now = serviceProbeSeconds();
    if (state() == NNetScannerProbeState::sending) {
        uint64_t written = 0;
        NResult result = socket ? socket->write(requestData_->bytes(), requestData_->length(), &written)
                                : NResult(NResultFail);
        if (result == NResultOK) {
            requestData_->removeBytesInRange(NRange{0, written});
            setLastActivity(now);
            progress = true;
            if (requestData_->length() == 0) beginResponse();
        } else if (result == NResultSocketInProgress) {
            if (now - lastActivity() > timeout) {
                NRef<NString> peer = peerDescription();
                nlog(kServiceProbeTagAMT, nullptr, kNLogLevelDebug, "timeout reading from %N", peer.get());
                setState(NNetScannerProbeState::done);
            }
        } else {
            setState(NNetScannerProbeState::done);
            progress = true;
        }
    }
    if (state() == NNetScannerProbeState::reading) {
        uint8_t byte = 0;
        uint64_t count = 0;
        NResult result = socket ? socket->read(&byte, 1, &count) : NResult(NResultFail);
        if (result == NResultOK && count == 1) {
            setLastActivity(now);
            progress = true;
            (void)takeResponseByte(byte);  // the state tells the prober
        } else if (result == NResultSocketEmpty) {
            if (now - lastActivity() > timeout) {
                NRef<NString> peer = peerDescription();
                nlog(kServiceProbeTagAMT, nullptr, kNLogLevelDebug, "timeout reading from %N", peer.get());
                setState(NNetScannerProbeState::done);
            }
        } else {
            setState(NNetScannerProbeState::done);
            progress = true;
        }
    }
    return progress;
}
