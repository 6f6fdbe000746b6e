// The two halves of one channel of a reliable-UDP connection (docs/nudp.md): the send buffer keeps the
// bytes written until the peer acknowledged them and knows which to send again; the receive buffer
// puts arriving pieces back in order for the reader. Both guarded by the connection's engine lock.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <vector>

#include "net/NUDPBuffers.h"

namespace nudp {

class SendStream {
public:
    static constexpr int32_t kDefaultPriority = 5;

    uint64_t id = 0;
    int32_t priority = kDefaultPriority;
    uint64_t base = 0;        // lowest offset not yet acknowledged
    uint64_t nextNew = 0;     // lowest offset never sent
    uint64_t end = 0;         // offset after the last byte written
    uint64_t plainBelow = 0;  // bytes below this offset travel unsealed

    void write(const uint8_t* bytes, uint64_t length);
    // Room for `length` more bytes after the written ones (its places added to `pieces`), for a
    // writer to fill with no lock held; `commit` then counts them written. Acknowledgements may free
    // the front meanwhile.
    void reserve(uint64_t length, std::vector<ByteQueue::Piece>& pieces) {
        buffer_.reserve(size_t(length), pieces);
    }
    void commit() {
        end += buffer_.reserved();
        buffer_.commit();
    }
    uint64_t buffered() const { return end - base; }
    // The peer has [offset, offset + length): answers how many bytes that frees from the front.
    uint64_t acknowledge(uint64_t offset, uint64_t length);
    // [offset, offset + length) must go again, except what was acknowledged meanwhile.
    void markLost(uint64_t offset, uint64_t length);
    // The first range to send again inside [zoneBegin, zoneEnd); false when there is none.
    bool nextLost(uint64_t zoneBegin, uint64_t zoneEnd, uint64_t* begin, uint64_t* rangeEnd) const;
    void sentAgain(uint64_t begin, uint64_t length) { lost_.remove(begin, begin + length); }
    // Bytes never sent start inside [zoneBegin, zoneEnd).
    bool hasNew(uint64_t zoneBegin, uint64_t zoneEnd) const;
    bool hasLost(uint64_t zoneBegin, uint64_t zoneEnd) const;
    // Copies buffered bytes [offset, offset + length) out.
    void copy(uint64_t offset, uint8_t* out, uint64_t length) const;

private:
    ByteQueue buffer_;  // bytes [base, end)
    RangeSet acked_;    // acknowledged ranges above base
    RangeSet lost_;     // ranges to send again
};

class ReceiveStream {
public:
    // Pieces at least this long that arrive in order in a received block are kept in it instead of
    // copied out: a quarter of the block, so held blocks never take more than four times the bytes
    // they keep for the reader.
    static constexpr uint64_t kKeepInBlock = ReceiveBlock::kSize / 4;

    uint64_t id = 0;
    uint64_t readOffset = 0;  // the reader's position
    uint64_t highest = 0;     // end of the highest byte received
    uint64_t sealedFrom = 0;  // bytes from here on must come sealed

    ReceiveStream() = default;
    ReceiveStream(const ReceiveStream&) = delete;
    ReceiveStream& operator=(const ReceiveStream&) = delete;
    ~ReceiveStream();

    // Takes a frame's bytes at `offset`: true when bytes became readable. Bytes already held are
    // dropped; bytes beyond a gap wait until it fills. `block`, when not null, is the received block
    // the bytes lie in, which the stream may keep a piece of.
    bool insert(uint64_t offset, const uint8_t* data, uint64_t length, ReceiveBlock* block = nullptr);
    bool readable() const { return readySize_ != 0; }
    // Something arrived that the reader has not taken (ready or waiting behind a gap).
    bool holdsAny() const { return readySize_ != 0 || !early_.empty(); }
    // The places of up to `capacity` ready bytes (added to `pieces`; answers their count), for a
    // reader to copy out with no lock held; `consume` then drops them. Arrivals may be added meanwhile;
    // nothing else may take or discard ready bytes until then.
    uint64_t peek(uint64_t capacity, std::vector<ByteQueue::Piece>& pieces) const;
    void consume(uint64_t count);
    void discard();

private:
    struct Piece {
        const uint8_t* bytes;
        uint64_t length;
        ReceiveBlock* block;  // holds the bytes; one reference per piece
    };
    void storeEarly(uint64_t begin, const uint8_t* data, uint64_t end);
    void appendCopy(const uint8_t* data, uint64_t length);
    void appendKept(const uint8_t* data, uint64_t length, ReceiveBlock* block);
    // The ready bytes [readOffset, readOffset + readySize_), in order.
    std::deque<Piece> ready_;
    uint64_t readySize_ = 0;
    // Where copied bytes go: a block of the stream's own (one reference) filled up to `fillUsed_`,
    // let go once nothing is ready.
    ReceiveBlock* fill_ = nullptr;
    uint64_t fillUsed_ = 0;
    std::map<uint64_t, std::vector<uint8_t>> early_;  // segments beyond the ready bytes
};

}  // namespace nudp
