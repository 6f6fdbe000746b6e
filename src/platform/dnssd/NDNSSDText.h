// TXT records between Avahi's string lists and the DNS wire form: each string as one length byte and
// its bytes, in the list's order. A string of more than 255 bytes has no wire form and is left out (the
// daemon never hands one over, as every string came off the wire). Plain functions, any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

typedef struct AvahiStringList AvahiStringList;

// The wire bytes of the strings; empty for no string.
std::vector<uint8_t> ndnssdSerializeTXT(const std::vector<std::string>& strings);
// The strings of an Avahi list, in the list's order.
std::vector<std::string> ndnssdStringsOfList(AvahiStringList* list);
