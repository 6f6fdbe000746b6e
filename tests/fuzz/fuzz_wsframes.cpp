// The WebSocket frame reader: the header parser and the input stream that takes frames apart.
//
// The first byte chooses the mode: bit 0 reads in the server role (frames must be masked), bits 1 to 7
// give the largest read (1 to 128 bytes). Invariants: a header is 2 to 14 bytes and never longer than
// the input; a parsed header written again parses to the same fields; no read returns more than asked
// for, and all reads together never more payload than the input held; only text, binary, close, ping
// and pong frames are handed out; once the stream refused the bytes it refuses every later read, with
// the protocol error's close code.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "http/NWebSocketFrame.h"
#include "http/NWebSocketStreams.h"

namespace {

void checkHeaders(const uint8_t* bytes, uint64_t size) {
    uint64_t at = 0;
    while (at < size) {
        NWebSocketFrameHeader header;
        uint64_t needed = 0;
        NResult result = NWebSocketFrame::parseHeader(bytes + at, size - at, &header, &needed);
        FUZZ_CHECK(needed >= kNWebSocketMinHeaderLength && needed <= kNWebSocketMaxHeaderLength);
        if (result != NResultOK) return;
        FUZZ_CHECK(header.headerLength == needed && header.headerLength <= size - at);
        uint8_t written[kNWebSocketMaxHeaderLength];
        const uint64_t length = NWebSocketFrame::writeHeader(
            written, header.opcode, header.fin, header.masked, header.payloadLength, header.maskKey);
        NWebSocketFrameHeader again;
        FUZZ_CHECK(NWebSocketFrame::parseHeader(written, length, &again, nullptr) == NResultOK);
        FUZZ_CHECK(again.opcode == header.opcode && again.fin == header.fin && again.masked == header.masked);
        FUZZ_CHECK(again.payloadLength == header.payloadLength);
        at += header.headerLength;
        if (header.payloadLength > size - at) return;
        at += header.payloadLength;
    }
}

void readStream(const uint8_t* bytes, uint64_t size, bool server, uint64_t maximum) {
    NRef<NWebSocketInputStream> in = nnew<NWebSocketInputStream>(
        NDataInputStream::streamWithData(NData::dataWithBytes(bytes, size).get()).get(), server);
    std::vector<uint8_t> buffer(maximum);
    uint64_t total = 0;
    for (uint64_t reads = 0; reads < 4 * size + 16; ++reads) {
        uint64_t count = 0;
        NResult result = in->read(buffer.data(), maximum, &count);
        FUZZ_CHECK(count <= maximum);
        total += count;
        FUZZ_CHECK(total <= size);
        if (result == NResultWebSocketProtocolError) {
            FUZZ_CHECK(in->failureCloseCode() == kNWebSocketCloseProtocolError);
            FUZZ_CHECK(in->read(buffer.data(), maximum, &count) == NResultWebSocketProtocolError);
            return;
        }
        // Only what the protocol defines is ever handed out: a text or binary message's bytes, or a
        // close, ping or pong.
        int32_t opcode = 0;
        in->lastReadInfo(&opcode, nullptr, nullptr);
        FUZZ_CHECK((opcode >= kNWebSocketOpcodeText && opcode <= kNWebSocketOpcodeBinary) ||
                   (opcode >= kNWebSocketOpcodeClose && opcode <= kNWebSocketOpcodePong) ||
                   (opcode == 0 && count == 0));
        if (result != NResultOK && result != NResultWebSocketTextFrame &&
            result != NResultWebSocketControlFrame)
            return;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static bool started = [] {
        fuzzStartup();
        return true;
    }();
    (void)started;
    if (size < 1) return 0;
    const bool server = (data[0] & 1) != 0;
    const uint64_t maximum = (data[0] >> 1) + 1;
    checkHeaders(data + 1, size - 1);
    readStream(data + 1, size - 1, server, maximum);
    return 0;
}
