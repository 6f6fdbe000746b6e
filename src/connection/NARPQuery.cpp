#include "connection/NARPQuery.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "net/NSocketAddress.h"

namespace {

constexpr const char* kNARPQueryTag = "NARPQuery";
// Anything longer than this is not an ARP table.
constexpr std::streamsize kMaxTableBytes = 1 << 20;

// Six ':'-separated hexadecimal byte pairs that are not all zero.
bool parseMac(const std::string& text, uint8_t bytes[kNARPMacLength]) {
    constexpr size_t kTextLength = kNARPMacLength * 3 - 1;
    if (text.size() != kTextLength) {
        return false;
    }
    bool allZero = true;
    for (int i = 0; i < kNARPMacLength; ++i) {
        const size_t at = static_cast<size_t>(i) * 3;
        if (i > 0 && text[at - 1] != ':') {
            return false;
        }
        unsigned value = 0;
        for (size_t j = at; j < at + 2; ++j) {
            const char c = text[j];
            unsigned digit = 0;
            if (c >= '0' && c <= '9') {
                digit = static_cast<unsigned>(c - '0');
            } else if (c >= 'a' && c <= 'f') {
                digit = static_cast<unsigned>(c - 'a' + 10);
            } else if (c >= 'A' && c <= 'F') {
                digit = static_cast<unsigned>(c - 'A' + 10);
            } else {
                return false;
            }
            value = value * 16 + digit;
        }
        bytes[i] = static_cast<uint8_t>(value);
        allZero = allZero && value == 0;
    }
    return !allZero;
}

// The flags column ("0x2"): false when it is not a hexadecimal number.
bool parseFlags(const std::string& text, uint32_t* flags) {
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return false;
    }
    char* end = nullptr;
    const unsigned long value = std::strtoul(text.c_str() + 2, &end, 16);
    if (end == nullptr || *end != '\0') {
        return false;
    }
    *flags = static_cast<uint32_t>(value);
    return true;
}

}  // namespace

NRef<NARPQuery> NARPQuery::create() {
    return NRef<NARPQuery>::adoptNew(new NARPQuery());
}

NRef<NARPQuery> NARPQuery::createWithTablePath(NString* path) {
    NRef<NARPQuery> query = NRef<NARPQuery>::adoptNew(new NARPQuery());
    query->path_ = NRef<NString>(path);
    return query;
}

void* NARPQuery::cast(const char* token) {
    N_CAST_AS(NARPQuery)
    return NObject::cast(token);
}

NResult NARPQuery::macInTable(const std::string& table, const std::string& host, NRef<NData>* mac) {
    std::istringstream lines(table);
    std::string line;
    std::getline(lines, line);  // the header
    while (std::getline(lines, line)) {
        std::istringstream columns(line);
        std::string ip, hwType, flagsText, hwAddress;
        if (!(columns >> ip >> hwType >> flagsText >> hwAddress) || ip != host) {
            continue;
        }
        uint32_t flags = 0;
        uint8_t bytes[kNARPMacLength];
        if (!parseFlags(flagsText, &flags) || (flags & kNARPFlagComplete) == 0 ||
            !parseMac(hwAddress, bytes)) {
            continue;
        }
        *mac = NData::dataWithBytes(bytes, kNARPMacLength);
        return NResultOK;
    }
    return NResultNotFound;
}

NResult NARPQuery::query(NSocketAddress* address, NRef<NData>* mac) {
    if (address == nullptr || address->family() != kNSocketAddressFamilyIPv4) {
        return NResultInvalidArguments;
    }
    const std::string path = path_ ? path_->UTF8String() : std::string(kNARPTablePath);
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        nlog(kNARPQueryTag, this, kNLogLevelDebug, "cannot read %s.", path.c_str());
        return NResultFail;
    }
    std::string table(static_cast<size_t>(kMaxTableBytes), '\0');
    file.read(&table[0], kMaxTableBytes);
    table.resize(static_cast<size_t>(file.gcount()));
    NRef<NString> host = address->stringValue();
    return macInTable(table, host->UTF8String(), mac);
}
