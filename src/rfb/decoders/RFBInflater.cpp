#include "rfb/decoders/RFBInflater.h"

#include <algorithm>

#include "foundation/io/NZLibHelper.h"
#include "rfb/RFBNetworkSource.h"

RFBInflater::RFBInflater(RFBNetworkSource* source, NZLibHelper* stream, uint64_t length, uint8_t* chunk,
                         uint64_t chunkSize)
    : source_(source), stream_(stream), unread_(length), chunk_(chunk), chunkSize_(chunkSize) {}

NResult RFBInflater::refill() {
    const uint64_t n = std::min(unread_, chunkSize_);
    NResult r = source_->readExactly(chunk_, n);
    if (r.failed()) return r;
    unread_ -= n;
    in_ = chunk_;
    inLeft_ = n;
    return NResultOK;
}

// One inflate call on what is at hand (read first when nothing is): 0 with progress made, or why
// none can be.
NResult RFBInflater::step(uint8_t** out, uint64_t* room) {
    if (ended_) return NResultEOF;
    if (inLeft_ == 0) {
        NResult r = refill();
        if (r.failed()) return r;
    }
    const uint64_t inBefore = inLeft_, roomBefore = *room;
    NResult r = stream_->decompressBufferPart(&in_, &inLeft_, out, room, true, NZLibFormatZLib);
    if (r == NResultEOF) {
        ended_ = true;
        return r;
    }
    if (r == NResultZLibBufError || r == NResultOK) {
        // zlib makes progress whenever it has input and room; no progress with both is a broken stream.
        if (inLeft_ == inBefore && *room == roomBefore && inLeft_ > 0 && *room > 0) return NResultZLibError;
        return NResultOK;
    }
    return r;
}

NResult RFBInflater::inflate(uint8_t** out, uint64_t* room) {
    while (*room > 0 && !usedUp()) {
        NResult r = step(out, room);
        if (r.failed()) return r;
    }
    return NResultOK;
}

NResult RFBInflater::finish(uint8_t* scratch, uint64_t scratchSize, uint64_t allowed) {
    uint64_t made = 0;
    while (!usedUp()) {
        uint8_t* out = scratch;
        uint64_t room = scratchSize;
        NResult r = step(&out, &room);
        made += scratchSize - room;
        if (made > allowed) return NResultFBInvalidMessageFormat;
        if (r == NResultEOF) {
            // Nothing follows the end of a stream; what the payload still holds is read and dropped.
            inLeft_ = 0;
            while (unread_ > 0) {
                const uint64_t n = std::min(unread_, chunkSize_);
                NResult read = source_->readExactly(chunk_, n);
                if (read.failed()) return read;
                unread_ -= n;
            }
            return r;
        }
        if (r.failed()) return r;
    }
    return NResultOK;
}
