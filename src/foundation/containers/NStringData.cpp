// The byte-data edges of strings: a string's text as data, and strings made from data.
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "foundation/text/NUTF8.h"

NRef<NData> NString::dataUsingEncoding(NStringEncoding encoding) {
    const char16_t* units = characters();
    uint64_t n = length();
    switch (encoding) {
        case NStringEncodingUTF8:
        case NStringEncodingASCII: {
            NRef<NMutableData> data = NMutableData::dataWithCapacity(n * 6);
            if (n == 0) return data;
            data->resize(n * 6);
            uint64_t consumed = 0, written = 0;
            if (!nutf16ToUTF8(units, n, encoding == NStringEncodingUTF8,
                              reinterpret_cast<char*>(data->mutableBytes()), &consumed, &written))
                return nullptr;
            data->resize(written);
            return data;
        }
        case NStringEncodingUTF16LE:
            return NData::dataWithBytes(units, n * 2);
        case NStringEncodingUTF16BE: {
            NRef<NMutableData> data = NMutableData::dataWithLength(n * 2);
            uint8_t* out = data->mutableBytes();
            for (uint64_t i = 0; i < n; ++i) {
                out[2 * i] = static_cast<uint8_t>(units[i] >> 8);
                out[2 * i + 1] = static_cast<uint8_t>(units[i] & 0xFF);
            }
            return data;
        }
        default:
            return nullptr;
    }
}

NRef<NString> NString::stringWithData(NData* data, NStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->bytes(), data->length(), encoding);
}

NRef<NMutableString> NMutableString::stringWithData(NData* data, NStringEncoding encoding) {
    if (!data) return nullptr;
    return stringWithBytes(data->bytes(), data->length(), encoding);
}

NRef<NString> NString::stringWithContentsOfFile(NString* path, NStringEncoding encoding) {
    NRef<NData> data = NData::dataWithContentsOfFile(path);
    return data ? stringWithData(data.get(), encoding) : nullptr;
}
