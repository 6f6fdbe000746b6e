// The reliable UDP transport's datagram coding, containers and packet protection.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "net/NUDPBuffers.h"
#include "net/NUDPCipher.h"
#include "net/NUDPStreams.h"
#include "net/NUDPWire.h"

using namespace nudp;

TEST(NUDPWire, VarintsRoundTripAndRefuseBadInput) {
    for (uint64_t value : {0ull, 1ull, 127ull, 128ull, 300ull, 0xFFFFFFFFull, ~0ull}) {
        uint8_t buffer[10];
        size_t n = putVarint(buffer, value);
        EXPECT_EQ(n, varintSize(value));
        size_t position = 0;
        uint64_t decoded = 0;
        ASSERT_TRUE(getVarint(buffer, n, &position, &decoded));
        EXPECT_EQ(decoded, value);
        EXPECT_EQ(position, n);
        // Cut short: refused.
        position = 0;
        EXPECT_FALSE(getVarint(buffer, n - 1, &position, &decoded));
    }
    const std::vector<uint8_t> tooLong(11, 0x80);
    const std::vector<uint8_t> overflow = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02};
    for (const auto& bad : {tooLong, overflow}) {
        size_t position = 0;
        uint64_t value;
        EXPECT_FALSE(getVarint(bad.data(), bad.size(), &position, &value));
    }
}

TEST(NUDPWire, HeadersOfOtherProtocolsAreRefused) {
    Header header;
    header.type = kPacketData;
    header.flags = kFlagSealed;
    header.destination = 0x01020304;
    header.source = 0xA0B0C0D0;
    header.number = 0x1122334455667788ull;
    uint8_t bytes[kHeaderSize];
    putHeader(bytes, header);
    Header read;
    ASSERT_TRUE(getHeader(bytes, sizeof(bytes), &read));
    EXPECT_EQ(read.destination, header.destination);
    EXPECT_EQ(read.source, header.source);
    EXPECT_EQ(read.number, header.number);
    EXPECT_EQ(read.flags, kFlagSealed);
    // Byte 0 version, 1 type, 2 flags, 3 reserved.
    struct Case {
        size_t index;
        uint8_t value;
    } cases[] = {{0, kPreviousVersion}, {0, 3}, {0, 'b'}, {1, 0}, {1, 6}, {2, 2}, {3, 1}};
    for (const Case& c : cases) {
        uint8_t changed[kHeaderSize];
        std::memcpy(changed, bytes, sizeof(bytes));
        changed[c.index] = c.value;
        EXPECT_FALSE(getHeader(changed, sizeof(changed), &read)) << c.index << " " << int(c.value);
    }
    EXPECT_FALSE(getHeader(bytes, kHeaderSize - 1, &read));
    // Datagrams above the base size are taken up to the largest this side accepts.
    std::vector<uint8_t> huge(kLargestDatagram, 0);
    std::memcpy(huge.data(), bytes, kHeaderSize);
    EXPECT_TRUE(getHeader(huge.data(), huge.size(), &read));
    huge.push_back(0);
    EXPECT_FALSE(getHeader(huge.data(), huge.size(), &read));
}

TEST(NUDPWire, HelloNeedsItsMagicAndSaneValues) {
    Hello hello;
    hello.window = 1 << 20;
    hello.maxDatagram = kBaseDatagram;
    for (size_t i = 0; i < kSaltSize; ++i) hello.salt[i] = uint8_t(i);
    uint8_t bytes[kHelloSize];
    putHello(bytes, hello);
    Hello read;
    ASSERT_TRUE(getHello(bytes, sizeof(bytes), &read));
    EXPECT_EQ(read.window, hello.window);
    EXPECT_EQ(0, std::memcmp(read.salt, hello.salt, kSaltSize));
    EXPECT_FALSE(getHello(bytes, sizeof(bytes) - 1, &read));
    uint8_t changed[kHelloSize];
    std::memcpy(changed, bytes, sizeof(bytes));
    changed[0] = 'X';
    EXPECT_FALSE(getHello(changed, sizeof(changed), &read));
    hello.window = 10;  // smaller than one packet
    putHello(changed, hello);
    EXPECT_FALSE(getHello(changed, sizeof(changed), &read));
}

TEST(NUDPWire, HelloTokensRoundTripAndMustEndTheBody) {
    Hello hello;
    hello.window = 1 << 20;
    hello.maxDatagram = kBaseDatagram;
    hello.tokenLength = kTokenSize;
    for (size_t i = 0; i < kTokenSize; ++i) hello.token[i] = uint8_t(0xA0 + i);
    uint8_t bytes[kMaxHelloSize];
    ASSERT_EQ(putHello(bytes, hello), kMaxHelloSize);
    Hello read;
    ASSERT_TRUE(getHello(bytes, sizeof(bytes), &read));
    EXPECT_EQ(read.tokenLength, kTokenSize);
    EXPECT_EQ(0, std::memcmp(read.token, hello.token, kTokenSize));
    // The declared length must match the bytes that follow, and a token is never longer than 16.
    struct Case {
        const char* name;
        uint8_t declared;
        size_t length;
    } cases[] = {
        {"ends inside the token", uint8_t(kTokenSize), kMaxHelloSize - 1},
        {"bytes after the token", uint8_t(kTokenSize - 1), kMaxHelloSize},
        {"no length byte", 0, kHelloSize - 1},
        {"longer than a token", uint8_t(kTokenSize + 1), kMaxHelloSize},
    };
    for (const Case& c : cases) {
        uint8_t changed[kMaxHelloSize + 1] = {};
        std::memcpy(changed, bytes, sizeof(bytes));
        changed[kHelloSize - 1] = c.declared;
        EXPECT_FALSE(getHello(changed, c.length, &read)) << c.name;
    }
}

TEST(NUDPWire, FramesRoundTrip) {
    PacketBytes out;
    std::vector<AckRange> ranges = {{90, 100}, {50, 80}, {10, 10}};
    ASSERT_TRUE(putAck(out, kMaxFrameBytes, ranges, 1234, 999999));
    const uint8_t data[] = "channel bytes";
    ASSERT_TRUE(putStream(out, kMaxFrameBytes, 7, 1ull << 40, data, sizeof(data)));
    ASSERT_TRUE(putPing(out, kMaxFrameBytes));
    ASSERT_TRUE(putClose(out, kMaxFrameBytes, 1));
    std::vector<Frame> frames;
    ASSERT_TRUE(parseFrames(out.data(), out.size(), &frames));
    ASSERT_EQ(frames.size(), 4u);
    ASSERT_EQ(frames[0].type, kFrameAck);
    ASSERT_EQ(frames[0].ranges.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[0].ranges[i].first, ranges[i].first);
        EXPECT_EQ(frames[0].ranges[i].last, ranges[i].last);
    }
    EXPECT_EQ(frames[0].ackDelay, 1234u);
    EXPECT_EQ(frames[0].maxData, 999999u);
    EXPECT_EQ(frames[1].channel, 7u);
    EXPECT_EQ(frames[1].offset, 1ull << 40);
    ASSERT_EQ(frames[1].length, sizeof(data));
    EXPECT_EQ(0, std::memcmp(frames[1].data, data, sizeof(data)));
    EXPECT_EQ(frames[2].type, kFramePing);
    EXPECT_EQ(frames[3].code, 1u);
    // Padding fills a packet to any size from kMinPadding bytes more on; a packet cut short (a
    // truncating relay) no longer parses, so a probe of a size the path cuts is never acknowledged.
    for (size_t extra : {kMinPadding, kMinPadding + 1, kMinPadding + 130, kLargestDatagram - out.size()}) {
        PacketBytes padded(out.begin(), out.end());
        ASSERT_TRUE(putPadding(padded, out.size() + extra)) << extra;
        ASSERT_EQ(padded.size(), out.size() + extra);
        ASSERT_TRUE(parseFrames(padded.data(), padded.size(), &frames)) << extra;
        ASSERT_EQ(frames.size(), 5u);
        EXPECT_EQ(frames[4].type, kFramePadding);
        EXPECT_FALSE(parseFrames(padded.data(), padded.size() - 1, &frames)) << extra;
        ASSERT_TRUE(putPing(padded, padded.size() + 1));  // other frames may follow it
        ASSERT_TRUE(parseFrames(padded.data(), padded.size(), &frames)) << extra;
    }
    PacketBytes tight(out.begin(), out.end());
    EXPECT_FALSE(putPadding(tight, out.size() + kMinPadding - 1));
    EXPECT_EQ(tight.size(), out.size());
    PacketBytes large;
    std::vector<uint8_t> many(kLargestFrameBytes - 40, 0x5A);
    ASSERT_TRUE(putStream(large, kLargestFrameBytes, 1, 0, many.data(), many.size()));
    ASSERT_TRUE(parseFrames(large.data(), large.size(), &frames));
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].length, many.size());
    // A frame that does not fit is not written.
    PacketBytes full(kMaxFrameBytes - 2, 0);
    EXPECT_FALSE(putStream(full, kMaxFrameBytes, 1, 0, data, sizeof(data)));
    EXPECT_EQ(full.size(), kMaxFrameBytes - 2);
}

TEST(NUDPWire, MalformedFramesAreRefusedWhole) {
    auto varints = [](std::vector<uint64_t> values, uint8_t type) {
        std::vector<uint8_t> out = {type};
        for (uint64_t v : values) {
            uint8_t buffer[10];
            out.insert(out.end(), buffer, buffer + putVarint(buffer, v));
        }
        return out;
    };
    std::vector<std::vector<uint8_t>> bad = {
        {9},                                                  // unknown frame type
        varints({1, 0, 0, 0, 5}, kFrameAck),                  // first range below zero
        varints({10, 0, 0, 1, 2, 8, 0}, kFrameAck),           // second range runs below zero
        varints({10, 0, 0, 40, 0}, kFrameAck),                // too many ranges
        varints({kMaxChannel + 1, 0, 0}, kFrameStream),       // channel out of bounds
        varints({1, kMaxStreamOffset + 1, 0}, kFrameStream),  // offset out of bounds
        varints({1, 0, 10}, kFrameStream),                    // length beyond the packet
        varints({1, 0}, kFrameStream),                        // cut short
        {kFramePadding, 3, 0, 0},                             // padding cut short
        {kFramePadding, 2, 0, 1},                             // padding that is not zero
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        std::vector<uint8_t> packet = varints({}, kFramePing);
        packet.insert(packet.end(), bad[i].begin(), bad[i].end());
        std::vector<Frame> frames;
        EXPECT_FALSE(parseFrames(packet.data(), packet.size(), &frames)) << i;
    }
}

TEST(NUDPBuffers, RangeSetsMergeAndSplit) {
    RangeSet set;
    set.add(10, 20);
    set.add(30, 40);
    set.add(20, 30);  // joins both
    ASSERT_EQ(set.count(), 1u);
    EXPECT_TRUE(set.contains(10, 40));
    set.remove(15, 35);
    ASSERT_EQ(set.count(), 2u);
    EXPECT_TRUE(set.contains(10, 15));
    EXPECT_FALSE(set.contains(14, 16));
    EXPECT_TRUE(set.contains(35, 40));
    set.remove(0, 100);
    EXPECT_TRUE(set.empty());
    // Adds at and past the highest range (the common, quick case) beside ones below it.
    struct Add {
        uint64_t begin, end;
    };
    for (const std::vector<Add>& adds :
         {std::vector<Add>{{0, 5}, {5, 9}, {7, 12}, {20, 30}, {12, 20}},  // extends, overlaps, joins
          std::vector<Add>{{50, 60}, {55, 58}, {60, 61}, {70, 71}, {40, 45}, {45, 50}, {61, 70}},
          std::vector<Add>{{10, 11}, {12, 13}, {14, 15}, {11, 12}, {13, 14}, {0, 100}}}) {
        RangeSet ranges;
        std::vector<bool> model(200, false);
        for (const Add& add : adds) {
            ranges.add(add.begin, add.end);
            for (uint64_t v = add.begin; v < add.end; ++v) model[v] = true;
        }
        std::vector<bool> held(200, false);
        const std::pair<const uint64_t, uint64_t>* previous = nullptr;
        for (const auto& range : ranges.ranges()) {
            if (previous) {
                EXPECT_GT(range.first, previous->second);  // merged: never touching
            }
            for (uint64_t v = range.first; v < range.second; ++v) held[v] = true;
            previous = &range;
        }
        EXPECT_EQ(held, model);
        ranges.remove(0, 200);
        ranges.remove(3, 4);  // on an empty set
        EXPECT_TRUE(ranges.empty());
    }
    ByteQueue queue;
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 7);
    queue.append(bytes.data(), bytes.size());
    queue.drop(150000);
    queue.append(bytes.data(), 10);
    ASSERT_EQ(queue.size(), 50010u);
    EXPECT_EQ(*queue.at(0), bytes[150000]);
    EXPECT_EQ(*queue.at(50000), bytes[0]);
}

TEST(NUDPBuffers, QueuesTakingTurnsWithPooledChunksReadOnlyWhatTheyWrote) {
    // Two queues filled and emptied in turns hand their chunks to each other through the pool: each
    // reads back exactly its own bytes, across chunk borders, whatever a chunk held before.
    std::vector<uint8_t> a(3 * ByteQueue::kChunkSize + 123), b(2 * ByteQueue::kChunkSize + 7);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 3 + 1);
    for (size_t i = 0; i < b.size(); ++i) b[i] = uint8_t(255 - i * 5);
    ByteQueue first, second;
    for (int round = 0; round < 4; ++round) {
        ByteQueue& q = round % 2 ? second : first;
        const std::vector<uint8_t>& bytes = round % 2 ? b : a;
        q.append(bytes.data(), 1000);
        q.append(bytes.data() + 1000, bytes.size() - 1000);
        std::vector<uint8_t> out(bytes.size());
        q.copyOut(0, out.data(), out.size());
        EXPECT_EQ(out, bytes) << round;
        q.drop(q.size());
        EXPECT_TRUE(q.empty());
    }
    // More chunks than the pool keeps, given back at once by clear() and by a queue going away, and
    // taken again by queues that then hold bytes of their own in them.
    const size_t bigSize = (ByteQueue::kPooledChunks + 3) * ByteQueue::kChunkSize + 11;
    std::vector<uint8_t> big(bigSize);
    for (size_t i = 0; i < big.size(); ++i) big[i] = uint8_t(i * 13 + i / ByteQueue::kChunkSize);
    for (int round = 0; round < 2; ++round) {
        auto q = std::make_unique<ByteQueue>();
        q->append(big.data(), big.size());
        std::vector<uint8_t> out(big.size());
        q->copyOut(0, out.data(), out.size());
        EXPECT_EQ(out, big) << round;
        if (round == 0) q->clear();
        EXPECT_EQ(q->empty(), round == 0);
    }
    first.append(a.data(), a.size());
    std::vector<uint8_t> out(a.size());
    first.copyOut(0, out.data(), out.size());
    EXPECT_EQ(out, a);
}

TEST(NUDPStreams, AcknowledgementsInOrderAndOutOfOrderFreeTheFrontOnce) {
    std::vector<uint8_t> bytes(200000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 11);
    SendStream stream;
    stream.write(bytes.data(), bytes.size());
    struct Step {
        uint64_t offset, length, freed, base;
    };
    const Step steps[] = {
        {0, 1000, 1000, 1000},          // in order
        {500, 1000, 500, 1500},         // overlapping the acknowledged front
        {3000, 1000, 0, 1500},          // beyond a gap: remembered
        {5000, 500, 0, 1500},           // another island
        {1500, 1500, 2500, 4000},       // fills the gap: the first island joins
        {4000, 1000, 1500, 5500},       // and the second
        {100, 200, 0, 5500},            // all old
        {5500, 194500, 194500, 200000}  // the rest
    };
    for (const Step& step : steps) {
        EXPECT_EQ(stream.acknowledge(step.offset, step.length), step.freed) << step.offset;
        EXPECT_EQ(stream.base, step.base) << step.offset;
        EXPECT_EQ(stream.buffered(), bytes.size() - step.base);
        if (stream.base < bytes.size()) {
            uint8_t byte = 0;
            stream.copy(stream.base, &byte, 1);
            EXPECT_EQ(byte, bytes[stream.base]);
        }
    }
    // Lost ranges the acknowledgements cover are forgotten.
    SendStream lossy;
    lossy.write(bytes.data(), 10000);
    lossy.markLost(2000, 3000);
    lossy.acknowledge(0, 2500);
    uint64_t begin = 0, end = 0;
    ASSERT_TRUE(lossy.nextLost(0, UINT64_MAX, &begin, &end));
    EXPECT_EQ(begin, 2500u);
    EXPECT_EQ(end, 5000u);
    lossy.acknowledge(2500, 2500);
    EXPECT_FALSE(lossy.nextLost(0, UINT64_MAX, &begin, &end));
}

// Arrivals kept in the blocks they were received in or copied out, in and out of order, read back in
// odd pieces: the bytes come out exact, and each block is let go once the reader took what the stream
// kept of it (or the stream dropped everything).
TEST(NUDPStreams, ReceivedBytesKeptInTheirBlocksOrCopiedComeOutExact) {
    std::vector<uint8_t> bytes(150000);
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = uint8_t(i * 31 + (i >> 9));
    const uint64_t keep = ReceiveStream::kKeepInBlock;
    struct Arrival {
        uint64_t offset, length;
        bool inBlock;
        bool kept;  // the stream holds the block afterwards
    };
    const Arrival arrivals[] = {
        {0, 100, true, false},                      // short: copied
        {100, 30000, true, true},                   // long and in order: kept
        {50000, 20000, true, false},                // beyond a gap: stored apart
        {30100, 19900 + 3000, true, true},          // fills the gap (the stored bytes join, copied)
        {70000, keep, false, false},                // long, but in no block: copied
        {70000 + keep, keep, true, true},           // exactly long enough
        {70000 + keep, 1000, true, false},          // old bytes: dropped
        {70000 + 2 * keep, keep - 1, true, false},  // one byte short
        {70000 + 3 * keep - 1, 150000 - 70000 - 3 * keep + 1, true, true},
    };
    ReceiveStream stream;
    std::vector<ReceiveBlock*> blocks;
    std::vector<uint8_t> out;
    size_t readStep = 777;
    auto readSome = [&](uint64_t capacity) {
        std::vector<ByteQueue::Piece> pieces;
        const uint64_t n = stream.peek(capacity, pieces);
        uint64_t total = 0;
        for (const ByteQueue::Piece& piece : pieces) {
            out.insert(out.end(), piece.bytes, piece.bytes + piece.length);
            total += piece.length;
        }
        EXPECT_EQ(total, n);
        stream.consume(n);
    };
    for (const Arrival& arrival : arrivals) {
        ReceiveBlock* block = ReceiveBlock::take();  // the receiver's reference
        ASSERT_LE(arrival.length + 40, ReceiveBlock::kSize);
        uint8_t* at = block->bytes() + 40;  // behind a header, as in a datagram
        std::memcpy(at, bytes.data() + arrival.offset, arrival.length);
        stream.insert(arrival.offset, at, arrival.length, arrival.inBlock ? block : nullptr);
        EXPECT_EQ(block->shared(), arrival.kept) << arrival.offset;
        blocks.push_back(block);
        // The receiver's next receive writes over whatever it did not leave to the stream.
        if (!block->shared()) std::memset(block->bytes(), 0xEE, ReceiveBlock::kSize);
        readSome(readStep);
        readStep = readStep * 7 % 50000 + 1;
    }
    while (stream.readable()) readSome(12345);
    ASSERT_EQ(out.size(), bytes.size());
    EXPECT_TRUE(out == bytes);
    EXPECT_EQ(stream.readOffset, bytes.size());
    for (ReceiveBlock* block : blocks) {
        EXPECT_FALSE(block->shared());
        block->release();
    }

    // Dropping everything lets the blocks go too.
    ReceiveStream dropped;
    ReceiveBlock* block = ReceiveBlock::take();
    std::memcpy(block->bytes(), bytes.data(), 40000);
    dropped.insert(0, block->bytes(), 40000, block);
    dropped.insert(40000, bytes.data() + 40000, 10, nullptr);
    EXPECT_TRUE(block->shared());
    dropped.discard();
    EXPECT_FALSE(block->shared());
    EXPECT_FALSE(dropped.holdsAny());
    block->release();
}

TEST(NUDPCipher, SealedPacketsOpenOnlyUntouchedWithTheirKeyAndDirection) {
    uint8_t key[16], clientSalt[16], serverSalt[16];
    for (int i = 0; i < 16; ++i) {
        key[i] = uint8_t(i);
        clientSalt[i] = uint8_t(0x40 + i);
        serverSalt[i] = uint8_t(0x80 + i);
    }
    uint8_t up[16], down[16], other[16];
    ASSERT_TRUE(deriveDirectionKey(key, clientSalt, serverSalt, 0, up));
    ASSERT_TRUE(deriveDirectionKey(key, clientSalt, serverSalt, 1, down));
    serverSalt[0] ^= 1;
    ASSERT_TRUE(deriveDirectionKey(key, clientSalt, serverSalt, 0, other));
    EXPECT_NE(0, std::memcmp(up, down, 16));
    EXPECT_NE(0, std::memcmp(up, other, 16));

    PacketCipher sender, receiver, wrongDirection;
    ASSERT_TRUE(sender.setKey(up, 0));
    ASSERT_TRUE(receiver.setKey(up, 0));
    ASSERT_TRUE(wrongDirection.setKey(up, 1));
    uint8_t header[kHeaderSize] = {1, 3, 1, 0};
    const char plain[] = "frames of one packet";
    auto sealed = [&](uint64_t number) {
        std::vector<uint8_t> bytes(sizeof(plain) + kTagSize);
        std::memcpy(bytes.data(), plain, sizeof(plain));
        EXPECT_TRUE(sender.seal(number, header, kHeaderSize, bytes.data(), sizeof(plain),
                                bytes.data() + sizeof(plain)));
        return bytes;
    };
    std::vector<uint8_t> packet = sealed(5);
    EXPECT_NE(0, std::memcmp(packet.data(), plain, sizeof(plain)));
    {
        std::vector<uint8_t> copy = packet;
        ASSERT_TRUE(
            receiver.open(5, header, kHeaderSize, copy.data(), sizeof(plain), copy.data() + sizeof(plain)));
        EXPECT_EQ(0, std::memcmp(copy.data(), plain, sizeof(plain)));
    }
    // Another number, direction, header, body or tag: refused.
    {
        std::vector<uint8_t> copy = packet;
        EXPECT_FALSE(
            receiver.open(6, header, kHeaderSize, copy.data(), sizeof(plain), copy.data() + sizeof(plain)));
    }
    {
        std::vector<uint8_t> copy = packet;
        EXPECT_FALSE(wrongDirection.open(5, header, kHeaderSize, copy.data(), sizeof(plain),
                                         copy.data() + sizeof(plain)));
    }
    for (size_t index : {size_t(0), sizeof(plain) - 1, sizeof(plain), packet.size() - 1}) {
        std::vector<uint8_t> copy = packet;
        copy[index] ^= 0x01;
        EXPECT_FALSE(
            receiver.open(5, header, kHeaderSize, copy.data(), sizeof(plain), copy.data() + sizeof(plain)))
            << index;
    }
    {
        std::vector<uint8_t> copy = packet;
        uint8_t otherHeader[kHeaderSize] = {1, 3, 1, 0, 1};
        EXPECT_FALSE(receiver.open(5, otherHeader, kHeaderSize, copy.data(), sizeof(plain),
                                   copy.data() + sizeof(plain)));
    }
}
