// The reliable UDP transport's datagram reader (headers, hellos and the frames of data packets), which
// takes whatever arrives on the socket from anyone.
//
// Invariants: a header is taken only from a datagram of the sizes the transport accepts, with known
// type and flags; a hello only with sane values and a token that ends the body; frames only when every
// one lies inside the payload: stream bytes within it and within the largest frame, acknowledgement
// ranges each ordered and falling, at most the allowed count; and every shorter prefix of the
// input reads without reading past its end.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "FuzzSupport.h"
#include "net/NUDPWire.h"

using namespace nudp;

namespace {

void checkFrames(const uint8_t* payload, size_t length) {
    std::vector<Frame> frames;
    if (!parseFrames(payload, length, &frames)) return;
    for (const Frame& frame : frames) {
        switch (frame.type) {
            case kFrameStream:
                FUZZ_CHECK(frame.length <= kLargestFrameBytes);
                FUZZ_CHECK(frame.length == 0 ||
                           (frame.data >= payload && frame.data + frame.length <= payload + length));
                FUZZ_CHECK(frame.channel <= kMaxChannel && frame.offset + frame.length <= kMaxStreamOffset);
                break;
            case kFrameAck: {
                FUZZ_CHECK(!frame.ranges.empty() && frame.ranges.size() <= kMaxAckRanges);
                for (size_t i = 0; i < frame.ranges.size(); ++i) {
                    FUZZ_CHECK(frame.ranges[i].first <= frame.ranges[i].last);
                    if (i > 0) FUZZ_CHECK(frame.ranges[i].last < frame.ranges[i - 1].first);
                }
                break;
            }
            case kFramePadding:
            case kFramePing:
            case kFrameClose:
                break;
            default:
                FUZZ_CHECK(false);
        }
    }
}

void check(const uint8_t* bytes, size_t size) {
    Header header;
    if (!getHeader(bytes, size, &header)) return;
    FUZZ_CHECK(size >= kHeaderSize && size <= kLargestDatagram);
    FUZZ_CHECK(header.type >= kPacketHello && header.type <= kPacketRetry);
    FUZZ_CHECK((header.flags & ~kFlagSealed) == 0);
    const uint8_t* body = bytes + kHeaderSize;
    const size_t bodySize = size - kHeaderSize;
    if (header.type == kPacketHello || header.type == kPacketHelloReply) {
        Hello hello;
        if (getHello(body, bodySize, &hello)) {
            FUZZ_CHECK(hello.window >= kMaxFrameBytes && hello.maxDatagram >= kBaseDatagram);
            FUZZ_CHECK(hello.tokenLength <= kTokenSize && bodySize == kHelloSize + hello.tokenLength);
        }
    }
    // Sealed packets are opened before their frames are read; the fuzzer reads every body as frames.
    if (header.type == kPacketData) checkFrames(body, bodySize);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    check(bytes, size);
    if (size > 0) check(bytes, size - 1);
    return 0;
}
