// The reader of the message a second start sends to the running instance. Whatever arrives, the
// reader answers incomplete, complete or malformed without reading past its input; a complete
// message is written again byte for byte from what was read, and every shorter prefix of it is
// incomplete (a message that arrives in pieces is never taken for a bad one).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "app/QDHandOverMessage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = (fuzzStartup(), true);
    (void)started;
    QDHandOverMessage message;
    size_t consumed = 0;
    QDHandOverParse parse = qdParseHandOver(data, size, &message, &consumed);
    if (parse != QDHandOverParse::kComplete) return 0;
    FUZZ_CHECK(consumed <= size);
    std::vector<uint8_t> again;
    FUZZ_CHECK(qdEncodeHandOver(message.arguments, &again));
    FUZZ_CHECK(again.size() == consumed);
    FUZZ_CHECK(std::equal(again.begin(), again.end(), data));
    for (size_t length = 0; length < consumed; length += 1 + length / 8) {
        QDHandOverMessage partial;
        size_t ignored = 0;
        FUZZ_CHECK(qdParseHandOver(data, length, &partial, &ignored) == QDHandOverParse::kIncomplete);
    }
    return 0;
}
