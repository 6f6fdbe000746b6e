#include "platform/dnssd/NDNSSDText.h"

#include <avahi-common/strlst.h>

#include "platform/dnssd/NAvahiLibrary.h"

namespace {

constexpr size_t kNDNSSDTextMaxString = 255;

}  // namespace

std::vector<uint8_t> ndnssdSerializeTXT(const std::vector<std::string>& strings) {
    std::vector<uint8_t> wire;
    for (const std::string& text : strings) {
        if (text.size() > kNDNSSDTextMaxString) continue;
        wire.push_back(static_cast<uint8_t>(text.size()));
        wire.insert(wire.end(), text.begin(), text.end());
    }
    return wire;
}

std::vector<std::string> ndnssdStringsOfList(AvahiStringList* list) {
    std::vector<std::string> strings;
    for (AvahiStringList* item = list; item; item = NAVAHI(avahi_string_list_get_next)(item)) {
        const uint8_t* text = NAVAHI(avahi_string_list_get_text)(item);
        const size_t size = NAVAHI(avahi_string_list_get_size)(item);
        strings.emplace_back(reinterpret_cast<const char*>(text), size);
    }
    return strings;
}
