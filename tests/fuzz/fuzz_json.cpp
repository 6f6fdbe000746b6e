// The JSON reader. Whatever it accepts must write back and read again. Read from data (bytes) and
// from a string (units), the same text must give the same outcome: both refused, or the same value.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NJSON.h"
#include "foundation/text/NString.h"

namespace {

std::string bytesOf(NData* data) {
    return data ? std::string(reinterpret_cast<const char*>(data->bytes()), data->length())
                : std::string("-");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    NRef<NData> data = NData::dataWithBytesNoCopy(bytes, size, false);
    NRef<NObject> value = NJSON::objectWithData(data.get());
    // (Data may start with a byte-order mark, which only the data reader skips.)
    bool mark = size >= 3 && std::memcmp(bytes, "\xef\xbb\xbf", 3) == 0;
    NRef<NString> text = mark ? nullptr : NString::stringWithBytes(bytes, size, NStringEncodingUTF8);
    if (text) {
        NRef<NObject> fromText;
        (void)NJSON::parse(text.get(), &fromText);  // the outcome is compared below
        FUZZ_CHECK(!fromText == !value);
        if (value)
            FUZZ_CHECK(bytesOf(NJSON::dataWithObject(value.get()).get()) ==
                       bytesOf(NJSON::dataWithObject(fromText.get()).get()));
    }
    if (!value) return 0;
    NRef<NData> again = NJSON::dataWithObject(value.get());
    FUZZ_CHECK(again);
    FUZZ_CHECK(NJSON::objectWithData(again.get()));
    return 0;
}
