#include "net/NSocketEndpoint.h"

#include <string>

#include "foundation/text/NString.h"

// ---- NSocketEndpoint ----

NSocketEndpoint::NSocketEndpoint(NSocketAddress* address, int32_t port) : address_(address), port_(port) {
    address_->retain();
}

NSocketEndpoint::~NSocketEndpoint() {
    address_->release();
}

void* NSocketEndpoint::cast(const char* token) {
    N_CAST_AS(NSocketEndpoint)
    return NObject::cast(token);
}

bool NSocketEndpoint::isEqual(MObject* other) {
    NSocketEndpoint* endpoint = ncast<NSocketEndpoint>(other);
    if (!endpoint) return false;
    return endpoint->port() == port() && address_->isEqual(endpoint->address_);
}

uint64_t NSocketEndpoint::hash() {
    return address_->hash() * 31u + static_cast<uint32_t>(port());
}

NRef<NString> NSocketEndpoint::description() {
    NRef<NString> text = address_->stringValue();
    if (address_->family() == kNSocketAddressFamilyIPv6)
        return NString::stringWithFormat(NSTR("[%N]:%d"), text.get(), port());
    return NString::stringWithFormat(NSTR("%N:%d"), text.get(), port());
}

NRef<NObject> NSocketEndpoint::copy() {
    return NRef<NObject>::adoptNew(new NSocketEndpoint(address_, port()));
}

NRef<NSocketEndpoint> NSocketEndpoint::endpointWithAddress(NSocketAddress* address, int32_t port) {
    if (!address) return nullptr;
    return NRef<NSocketEndpoint>::adoptNew(new NSocketEndpoint(address, port));
}

NRef<NSocketEndpoint> NSocketEndpoint::endpointWithIPv4(uint32_t networkOrderValue, int32_t port) {
    return endpointWithAddress(NSocketAddressPosix::addressWithIPv4(networkOrderValue).get(), port);
}

NRef<NSocketEndpoint> NSocketEndpoint::endpointWithHostString(NString* text, int32_t port) {
    return endpointWithAddress(NSocketAddressPosix::addressWithString(text).get(), port);
}

// ---- NHostEndpoint ----

NHostEndpoint::NHostEndpoint(NString* host, int32_t port) : host_(host), port_(port) {
    host_->retain();
}

NHostEndpoint::~NHostEndpoint() {
    host_->release();
}

void* NHostEndpoint::cast(const char* token) {
    N_CAST_AS(NHostEndpoint)
    return NObject::cast(token);
}

bool NHostEndpoint::isEqual(MObject* other) {
    NHostEndpoint* endpoint = ncast<NHostEndpoint>(other);
    if (!endpoint) return false;
    return endpoint->port_ == port_ && host_->isEqual(endpoint->host_);
}

uint64_t NHostEndpoint::hash() {
    return host_->hash() * 31u + static_cast<uint32_t>(port_);
}

NRef<NString> NHostEndpoint::description() {
    return NString::stringWithFormat(NSTR("%N:%d"), host_, port_);
}

NRef<NObject> NHostEndpoint::copy() {
    return NRef<NObject>(this);
}

NRef<NHostEndpoint> NHostEndpoint::endpointWithHost(NString* host, int32_t port) {
    if (!host) return nullptr;
    NRef<NString> text = host->copyString();
    return NRef<NHostEndpoint>::adoptNew(new NHostEndpoint(text.get(), port));
}

NRef<NString> NHostEndpoint::host() {
    return NRef<NString>(host_);
}

bool NHostEndpoint::isHostText(NString* text) {
    constexpr size_t kLongestName = 253;
    constexpr size_t kLongestLabel = 63;
    if (!text || text->length() == 0) return false;
    if (NSocketAddressPosix::addressWithString(text)) return true;
    std::string name = text->stdString(NStringEncodingUTF8);
    if (name.size() > 1 && name.back() == '.') name.pop_back();
    if (name.empty() || name.size() > kLongestName) return false;
    size_t label = 0;
    for (unsigned char c : name) {
        if (c == '.') {
            if (label == 0) return false;
            label = 0;
            continue;
        }
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                             c == '-' || c == '_' || c >= 0x80;
        if (!allowed || ++label > kLongestLabel) return false;
    }
    return label > 0;
}
