// The compressed payload of one rectangle of the zlib-based encodings, inflated through the decoder's
// stream (which carries on from rectangle to rectangle) and read from the network in chunks only as
// the inflation needs them. A decoder asks for output a piece at a time and stops once its rectangle
// is complete; `finish` then passes the rest of the payload through the stream (normally only the
// server's flush marker) and refuses it when it would make more than a few bytes. So a payload that
// inflates to far more than its rectangle (a zlib bomb) costs no more memory or time than the
// rectangle itself.
//
// Threads: the session's reader thread, like the decoders. Lifetime: one rectangle, on the stack.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"

class NZLibHelper;
class RFBNetworkSource;

// The most bytes zlib makes of `rawLength` bytes (stored blocks, the stream header and a flush
// marker, with room to spare): a payload announced longer than this cannot be a rectangle of that
// size.
constexpr uint64_t rfbMaxDeflatedLength(uint64_t rawLength) {
    return rawLength + rawLength / 8 + rawLength / 64 + 1024;
}

class RFBInflater {
public:
    // `length` compressed bytes follow on `source`; `chunk` (of `chunkSize` bytes) holds what was
    // read of them and is not touched by anything else while the inflater is in use.
    RFBInflater(RFBNetworkSource* source, NZLibHelper* stream, uint64_t length, uint8_t* chunk,
                uint64_t chunkSize);

    // Inflates into the `*room` bytes at `*out`, moving both on, until the room is full or the payload
    // is used up (then 0 with room left). NResultEOF once the stream has ended; a read failure (the
    // source's) or NResultZLibError otherwise.
    NResult inflate(uint8_t** out, uint64_t* room);
    // The rest of the payload through the stream. What it inflates to lands in `scratch` and is
    // dropped; more than `allowed` bytes of it is NResultFBInvalidMessageFormat, and nothing more is
    // inflated or read. 0, NResultEOF when the stream ended (the rest of the payload is then read
    // and dropped), or the failure of a read or of inflate.
    NResult finish(uint8_t* scratch, uint64_t scratchSize, uint64_t allowed);
    // True when the whole payload went through the stream.
    bool usedUp() const { return unread_ == 0 && inLeft_ == 0; }

private:
    // The next chunk of the payload into `chunk`, when the one at hand is used up.
    NResult refill();
    NResult step(uint8_t** out, uint64_t* room);

    RFBNetworkSource* source_;
    NZLibHelper* stream_;
    uint64_t unread_;
    uint8_t* chunk_;
    uint64_t chunkSize_;
    const uint8_t* in_ = nullptr;
    uint64_t inLeft_ = 0;
    bool ended_ = false;
};
