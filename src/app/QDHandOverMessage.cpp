#include "app/QDHandOverMessage.h"

#include <cstring>

namespace {

constexpr size_t kQDHandOverHeaderBytes = sizeof(kQDHandOverMagic) + 2 + 4;

void appendHandOverU32(std::vector<uint8_t>* out, uint32_t value) {
    out->push_back(uint8_t(value >> 24));
    out->push_back(uint8_t(value >> 16));
    out->push_back(uint8_t(value >> 8));
    out->push_back(uint8_t(value));
}

uint32_t readHandOverU32(const uint8_t* bytes) {
    return (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) |
           uint32_t(bytes[3]);
}

bool isSendableHandOverArgument(const std::string& argument) {
    return argument.find('\0') == std::string::npos && qdIsValidUTF8(argument);
}

}  // namespace

bool qdIsValidUTF8(const std::string& text) {
    const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
    size_t length = text.size();
    size_t i = 0;
    while (i < length) {
        uint8_t lead = bytes[i];
        if (lead < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        uint32_t code = 0;
        uint32_t minimum = 0;
        if ((lead & 0xE0) == 0xC0) {
            extra = 1;
            code = lead & 0x1F;
            minimum = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            extra = 2;
            code = lead & 0x0F;
            minimum = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            extra = 3;
            code = lead & 0x07;
            minimum = 0x10000;
        } else {
            return false;
        }
        if (length - i <= extra) return false;
        for (size_t k = 1; k <= extra; ++k) {
            uint8_t next = bytes[i + k];
            if ((next & 0xC0) != 0x80) return false;
            code = (code << 6) | (next & 0x3F);
        }
        if (code < minimum || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

bool qdEncodeHandOver(const std::vector<std::string>& arguments, std::vector<uint8_t>* out) {
    out->clear();
    if (arguments.size() > kQDHandOverMaxArguments) return false;
    size_t total = kQDHandOverHeaderBytes;
    for (const std::string& argument : arguments) {
        if (!isSendableHandOverArgument(argument)) return false;
        total += 4 + argument.size();
        if (total > kQDHandOverMaxMessageBytes) return false;
    }
    out->reserve(total);
    out->insert(out->end(), kQDHandOverMagic, kQDHandOverMagic + sizeof(kQDHandOverMagic));
    out->push_back(kQDHandOverVersion);
    out->push_back(arguments.empty() ? kQDHandOverKindActivate : kQDHandOverKindArguments);
    appendHandOverU32(out, uint32_t(arguments.size()));
    for (const std::string& argument : arguments) {
        appendHandOverU32(out, uint32_t(argument.size()));
        out->insert(out->end(), argument.begin(), argument.end());
    }
    return true;
}

QDHandOverParse qdParseHandOver(const uint8_t* bytes, size_t length, QDHandOverMessage* message,
                                size_t* consumed) {
    // Every byte that has arrived is checked at once, so a wrong header is refused before the rest.
    size_t magicBytes = length < sizeof(kQDHandOverMagic) ? length : sizeof(kQDHandOverMagic);
    if (magicBytes > 0 && std::memcmp(bytes, kQDHandOverMagic, magicBytes) != 0)
        return QDHandOverParse::kMalformed;
    if (length > 4 && bytes[4] != kQDHandOverVersion) return QDHandOverParse::kMalformed;
    if (length > 5 && bytes[5] != kQDHandOverKindArguments && bytes[5] != kQDHandOverKindActivate)
        return QDHandOverParse::kMalformed;
    if (length < kQDHandOverHeaderBytes) return QDHandOverParse::kIncomplete;
    uint8_t kind = bytes[5];
    uint32_t count = readHandOverU32(bytes + 6);
    if (count > kQDHandOverMaxArguments) return QDHandOverParse::kMalformed;
    if ((kind == kQDHandOverKindActivate) != (count == 0)) return QDHandOverParse::kMalformed;
    size_t offset = kQDHandOverHeaderBytes;
    std::vector<std::string> arguments;
    for (uint32_t index = 0; index < count; ++index) {
        if (length - offset < 4) {
            // 4 bytes of length are still to come for this and every later argument.
            if (offset + 4 * size_t(count - index) > kQDHandOverMaxMessageBytes)
                return QDHandOverParse::kMalformed;
            return QDHandOverParse::kIncomplete;
        }
        uint32_t size = readHandOverU32(bytes + offset);
        offset += 4;
        if (size > kQDHandOverMaxMessageBytes - offset) return QDHandOverParse::kMalformed;
        if (length - offset < size) return QDHandOverParse::kIncomplete;
        std::string argument(reinterpret_cast<const char*>(bytes + offset), size);
        if (!isSendableHandOverArgument(argument)) return QDHandOverParse::kMalformed;
        arguments.push_back(std::move(argument));
        offset += size;
    }
    message->kind = kind;
    message->arguments = std::move(arguments);
    *consumed = offset;
    return QDHandOverParse::kComplete;
}
