// The TXT record of a DNS-SD instance (sent by any host on the local link): the reader of its wire
// bytes, and the re-serialiser that turns the daemon's string lists back into wire bytes.
//
// Invariants: fewer than 2 bytes give no dictionary; every key and value read holds no "=" and was
// one string of the input; the strings read off the input (up to the first length that runs past the
// end), put through an Avahi list and re-serialised, are the input's bytes up to that point, and
// reading them gives the same entries as reading the input; a string too long for the wire is left
// out of the re-serialised bytes.
#include <avahi-common/strlst.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "discovery/NNetScannerBonjourSRV.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "platform/dnssd/NDNSSDText.h"

namespace {

std::map<std::string, std::string> entriesOf(NDictionary* dictionary) {
    std::map<std::string, std::string> entries;
    if (!dictionary) return entries;
    NFOREACH(NString, key, dictionary->allKeys()) {
        FUZZ_CHECK(key);
        NRef<NString> value = ncast<NString>(dictionary->objectForKey(key.get()));
        FUZZ_CHECK(value);
        entries[key->stdString(NStringEncodingUTF8)] = value->stdString(NStringEncodingUTF8);
    }
    return entries;
}

std::vector<uint8_t> reserialised(const std::vector<std::string>& strings) {
    AvahiStringList* list = nullptr;
    for (const std::string& s : strings)
        list = avahi_string_list_add_arbitrary(list, reinterpret_cast<const uint8_t*>(s.data()), s.size());
    list = avahi_string_list_reverse(list);
    std::vector<std::string> back = ndnssdStringsOfList(list);
    avahi_string_list_free(list);
    FUZZ_CHECK(back == strings);
    return ndnssdSerializeTXT(back);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NMutableDictionary> parsed = NNetScannerBonjourSRV::parseTXTRecord(bytes, size);
    FUZZ_CHECK((parsed != nullptr) == (size >= 2));
    const std::map<std::string, std::string> entries = entriesOf(parsed.get());
    for (const auto& entry : entries) {
        FUZZ_CHECK(entry.first.find('=') == std::string::npos && entry.second.find('=') == std::string::npos);
        FUZZ_CHECK(entry.first.size() + entry.second.size() < 255);
    }

    // The strings of the input, up to the first length that runs past the end.
    std::vector<std::string> strings;
    size_t position = 0;
    while (position < size && bytes[position] <= size - position - 1) {
        strings.emplace_back(reinterpret_cast<const char*>(bytes + position + 1), bytes[position]);
        position += bytes[position] + 1u;
    }
    const std::vector<uint8_t> wire = reserialised(strings);
    FUZZ_CHECK(wire == std::vector<uint8_t>(bytes, bytes + position));
    NRef<NMutableDictionary> again = NNetScannerBonjourSRV::parseTXTRecord(wire.data(), wire.size());
    FUZZ_CHECK(entriesOf(again.get()) == entries);

    // A string too long for the wire among them is left out.
    std::vector<std::string> withLong = strings;
    withLong.insert(withLong.begin() + static_cast<std::ptrdiff_t>(strings.size() / 2),
                    std::string(256 + (size % 7), 'x'));
    FUZZ_CHECK(reserialised(withLong) == wire);
    return 0;
}
