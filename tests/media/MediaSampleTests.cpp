// Media samples, sample buffers, the pool and the sample queue: times and flags, descriptions, the
// wire coding against golden bytes written by hand, buffer growth, pool reuse and queued durations.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "MediaCodingSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/samples/NMediaSamplesBuffer.h"
#include "media/types/NMediaType.h"

namespace {

std::string sampleBytesOf(NMediaSample* sample) {
    return hex(sample->buffer()->bytes(), sample->buffer()->length());
}

// ---- times and flags ----

TEST(MediaSamples, TimesAndFlags) {
    struct Case {
        const char* name;
        bool mutableKind;  // made by NMutableMediaSample::sampleWithType
        uint64_t flags;
        double time;
        uint64_t expectedFlags;
        double expectedTime;
    } cases[] = {
        {"timed", false, 0, 1.5, 8, 1.5},
        {"zero time", false, 0, 0.0, 8, 0.0},
        {"negative time keeps the given flags", false, 8 | 1, -3.0, 9, -3.0},
        {"negative time without the flag", false, 4, -1.0, 4, -1.0},
        {"mutable timed", true, 0x100, 2.0, 0x108, 2.0},
        {"mutable negative clears the flag", true, 8 | 2, -2.0, 2, -1.0},
        {"only the other time bit", true, 16, -5.0, 16, -1.0},
    };
    for (const Case& c : cases) {
        NRef<NMediaSample> sample =
            c.mutableKind
                ? NRef<NMediaSample>(NMutableMediaSample::sampleWithType(nullptr, nullptr, c.flags, c.time))
                : NMediaSample::sampleWithBytes(nullptr, "ab", 2, c.flags, c.time, nullptr);
        EXPECT_EQ(sample->flags(), c.expectedFlags) << c.name;
        EXPECT_EQ(sample->time(), c.expectedTime) << c.name;
        EXPECT_EQ(sample->storedTime(), c.time) << c.name;
    }
    NRef<NMutableMediaSample> fresh = NMutableMediaSample::sample();
    EXPECT_EQ(fresh->time(), -1.0);
    EXPECT_EQ(fresh->flags(), 0u);
    EXPECT_EQ(fresh->buffer()->length(), 0u);
    EXPECT_EQ(fresh->type(), nullptr);
}

TEST(MediaSamples, SharedAndCopiedBuffers) {
    NRef<NMediaSampleBuffer> buffer = NMediaSampleBuffer::initWithBytes("abc", 3);
    NRef<NMediaSample> shared = NMediaSample::sampleWithBuffer(nullptr, buffer.get(), 0, 0, nullptr);
    EXPECT_EQ(shared->buffer(), buffer.get());
    char bytes[] = "xyz";
    NRef<NMediaSample> copied = NMediaSample::sampleWithBytes(nullptr, bytes, 3, 0, 0, nullptr);
    bytes[0] = 'Q';
    EXPECT_EQ(sampleBytesOf(copied.get()), "78 79 7A");
}

TEST(MediaSamples, MutableCopyHasBytesTypeTimeButNoAttachments) {
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sampleWithType(
        pcm.get(), NMediaSampleBuffer::initWithBytes("abcd", 4).get(), 0x40, 3.25);
    sample->setAttachment(NSTR("ori"), NNumber::numberWithInt(1).get());
    NRef<NObject> copied = sample->mutableCopy();
    NMutableMediaSample* copy = ncast<NMutableMediaSample>(copied.get());
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->type(), pcm.get());
    EXPECT_EQ(copy->time(), 3.25);
    EXPECT_EQ(copy->flags(), 0x48u);
    EXPECT_EQ(copy->attachments(), nullptr);
    EXPECT_NE(copy->buffer(), sample->buffer());
    copy->buffer()->mutableBytes()[0] = 'Z';
    EXPECT_EQ(sampleBytesOf(sample.get()), "61 62 63 64");
}

TEST(MediaSamples, Descriptions) {
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    NRef<NMediaSample> plain = NMediaSample::sampleWithBytes(pcm.get(), "abc", 3, 0, 1.0, nullptr);
    EXPECT_EQ(text(plain.get()), "NMediaSample: 3 bytes, flags: 8, <pcm 48000x2x16>");
    NRef<NMediaSample> untyped = NMediaSample::sampleWithBytes(nullptr, "", 0, 5, -1.0, nullptr);
    EXPECT_EQ(text(untyped.get()), "NMediaSample: 0 bytes, flags: 5, (null)");

    NRef<NMutableMediaSample> sample = NMutableMediaSample::sampleWithType(nullptr, nullptr, 0, -1.0);
    sample->setLength(6);
    EXPECT_EQ(text(sample.get()), "NMutableMediaSample 6 (null)");
    sample->setAttachment(NSTR("a"), NSTR("1"));
    sample->setAttachment(NSTR("b"), NSTR("2"));
    sample->setType(pcm.get());
    EXPECT_EQ(text(sample.get()), "NMutableMediaSample 6 <pcm 48000x2x16> attch: 2");
}

// ---- the wire coding ----

struct GoldenSample {
    const char* name;
    uint64_t flags;
    double time;
    const char* bytes;
    const char* attachmentKey;  // null: no attachments
    int32_t attachmentValue;
    const char* wire;
};

const GoldenSample kGoldenSamples[] = {
    {"timed bytes", 8, 1.5, "abc", nullptr, 0, "00 10 14 00 00 00 00 00 00 F8 3F 36 06 61 62 63"},
    {"no time, no bytes", 0, -1.0, "", nullptr, 0, "00 00 36 00"},
    {"only the other time bit", 16, 2.0, "", nullptr, 0, "00 20 14 00 00 00 00 00 00 00 40 36 00"},
    {"an attachment", 0, -1.0, "", "ori", 1, "00 00 36 00 4C 0E 08 06 6F 72 69 10 02"},
    {"high flag bits stay behind", (1ull << 32) | 1, -1.0, "", nullptr, 0, "00 02 36 00"},
};

TEST(MediaSampleCoding, GoldenBytes) {
    for (const GoldenSample& golden : kGoldenSamples) {
        NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
        sample->setFlags(golden.flags);
        sample->setTime(golden.time);
        sample->buffer()->setBytes(golden.bytes, std::strlen(golden.bytes));
        if (golden.attachmentKey)
            sample->setAttachment(NString::stringWithUTF8String(golden.attachmentKey).get(),
                                  NNumber::numberWithInt(golden.attachmentValue).get());
        EXPECT_EQ(encodedHex(sample.get()), golden.wire) << golden.name;

        NRef<NMutableMediaSample> decoded = NMutableMediaSample::sample();
        ASSERT_EQ(decodeFromHex(decoded.get(), golden.wire), NResultOK) << golden.name;
        EXPECT_EQ(decoded->flags(), golden.flags & 0xFFFFFFFFu) << golden.name;
        EXPECT_EQ(decoded->storedTime(), golden.time) << golden.name;
        EXPECT_EQ(decoded->buffer()->length(), std::strlen(golden.bytes)) << golden.name;
        EXPECT_EQ(sampleBytesOf(decoded.get()),
                  hex(reinterpret_cast<const uint8_t*>(golden.bytes), std::strlen(golden.bytes)));
        if (golden.attachmentKey) {
            NRef<NDictionary> attachments = decoded->attachments();
            ASSERT_NE(attachments, nullptr);
            EXPECT_EQ(attachments->intForKey(NString::stringWithUTF8String(golden.attachmentKey).get()),
                      golden.attachmentValue);
        } else {
            EXPECT_EQ(decoded->attachments(), nullptr) << golden.name;
        }
    }
}

TEST(MediaSampleCoding, ThreeAttachmentsRoundTrip) {
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sampleWithType(nullptr, nullptr, 0, 0.04);
    sample->buffer()->setBytes("\x00\x01\x02\xFF", 4);
    sample->setAttachment(NSTR("ori"), NNumber::numberWithInt(3).get());
    sample->setAttachment(NSTR("name"), NSTR("frame \u00e9"));
    sample->setAttachment(NSTR("blob"), NData::dataWithBytes("\x01\x02", 2).get());

    NRef<NBinaryEncoder> encoder = NBinaryEncoder::encoder();
    ASSERT_EQ(sample->encode(encoder.get()), NResultOK);
    NRef<NData> wire = NData::dataWithBytes(encoder->bytes(), encoder->length());
    NRef<NBinaryDecoder> decoder = NBinaryDecoder::decoderWithData(wire.get());
    NRef<NMutableMediaSample> decoded = NMutableMediaSample::sample();
    ASSERT_EQ(decoded->decode(decoder.get()), NResultOK);
    EXPECT_EQ(decoded->time(), 0.04);
    EXPECT_TRUE(decoded->attachments()->isEqual(sample->attachments().get()));
    EXPECT_EQ(decoded->attachments()->count(), 3u);

    // The decoded sample owns a copy of the bytes.
    decoded->buffer()->mutableBytes()[0] = 0x7F;
    NRef<NMutableMediaSample> again = NMutableMediaSample::sample();
    ASSERT_EQ(again->decode(decoder.get()), NResultOK);
    EXPECT_EQ(sampleBytesOf(again.get()), "00 01 02 FF");
}

TEST(MediaSampleCoding, MalformedInputGivesTheFirstFailure) {
    struct Case {
        const char* name;
        const char* wire;
        NResult result;
    } cases[] = {
        {"no flags", "36 00", NResultNotFound},
        {"flags above 32 bits", "00 80 80 80 80 20 36 00", NResultOverflow},
        {"time flag without a time", "00 10 36 00", NResultNotFound},
        {"time as a string", "00 10 18 02 41 36 00", NResultNotFound},
        {"no bytes", "00 00", NResultNotFound},
        {"bytes as a string", "00 00 38 00", NResultNotFound},
        {"attachment key not a string", "00 00 36 00 4C 08 00 02 10 02", NResultNotFound},
        {"attachment key without a value", "00 00 36 00 4C 08 08 04 6F 72", NResultNotFound},
        {"attachment value not UTF-8", "00 00 36 00 4C 0C 08 02 61 18 02 FF", NResultFail},
        {"attachments not nested", "00 00 36 00 4A", NResultNotFound},
    };
    for (const Case& c : cases) {
        NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
        EXPECT_EQ(decodeFromHex(sample.get(), c.wire), c.result) << c.name;
    }
}

TEST(MediaSampleCoding, FieldsBeforeAFailureStay) {
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
    EXPECT_EQ(decodeFromHex(sample.get(), "00 10 14 00 00 00 00 00 00 F8 3F"), NResultNotFound);
    EXPECT_EQ(sample->flags(), 8u);
    EXPECT_EQ(sample->time(), 1.5);
}

TEST(MediaSampleCoding, NestedAttachmentsOutliveTheBytes) {
    NRef<NMutableMediaSample> sample = NMutableMediaSample::sample();
    // "debugInfo" holds a nested object whose field 0 is 7; the bytes are gone after decoding.
    ASSERT_EQ(decodeFromHex(sample.get(), "00 00 36 00 4C 1E 08 12 64 65 62 75 67 49 6E 66 6F 1C 04 00 0E"),
              NResultOK);
    NRef<NObject> value = sample->attachments()->objectForKey(NSTR("debugInfo"));
    MDataDecoder* info = ncast<MDataDecoder>(value.get());
    ASSERT_NE(info, nullptr);
    std::vector<uint8_t> other(64, 0xEE);  // reuses freed memory, if anything still pointed there
    int64_t field = 0;
    EXPECT_EQ(info->decodeInt64ForKey(&field, 0), NResultOK);
    EXPECT_EQ(field, 7);
}

// ---- buffers ----

TEST(MediaSampleBuffers, GrowthFollowsTheFlags) {
    struct Step {
        uint64_t length;
        uint64_t growable;  // capacity of a growable buffer after the step
        uint64_t keeping;   // of a pooled one (keeps its capacity)
        uint64_t exact;     // of the default one
    } steps[] = {
        {1, 8, 8, 1},      {9, 16, 16, 9},    {100, 128, 128, 100}, {60, 128, 128, 60},
        {31, 32, 128, 31}, {20, 32, 128, 20}, {3, 8, 128, 3},
    };
    NRef<NMediaSampleBuffer> growable = NMediaSampleBuffer::growableBuffer();
    NRef<NMediaSampleBufferPool> pool = NMediaSampleBufferPool::pool();
    NRef<NMediaSampleBufferPooled> keeping = pool->buffer();
    NRef<NMediaSampleBuffer> exact = nnew<NMediaSampleBuffer>();
    for (const Step& step : steps) {
        growable->setLength(step.length);
        keeping->setLength(step.length);
        exact->setLength(step.length);
        EXPECT_EQ(growable->capacity(), step.growable) << step.length;
        EXPECT_EQ(keeping->capacity(), step.keeping) << step.length;
        EXPECT_EQ(exact->capacity(), step.exact) << step.length;
        EXPECT_EQ(growable->length(), step.length);
    }
    exact->setLength(0);
    EXPECT_EQ(exact->capacity(), 0u);
    EXPECT_EQ(exact->bytes(), nullptr);
}

TEST(MediaSampleBuffers, AppendOperations) {
    NRef<NMediaSampleBuffer> buffer = NMediaSampleBuffer::initWithBytes("ab", 2);
    buffer->appendBytes("cd", 2);
    buffer->appendByte(0x01);
    buffer->appendZeros(3);
    buffer->appendBytes(nullptr, 0);
    EXPECT_EQ(hex(buffer->bytes(), buffer->length()), "61 62 63 64 01 00 00 00");
    buffer->setBytes("z", 1);
    EXPECT_EQ(hex(buffer->bytes(), buffer->length()), "7A");
    NRef<NMediaSampleBuffer> undefined = NMediaSampleBuffer::initWithBytes(nullptr, 5);
    EXPECT_EQ(undefined->length(), 5u);
    EXPECT_EQ(undefined->growthFlags(), kNVectorGrowable);
}

TEST(MediaSampleBufferPool, ReleasedBuffersAreReusedLastInFirstOut) {
    NRef<NMediaSampleBufferPool> pool = NMediaSampleBufferPool::pool();
    NRef<NMediaSampleBufferPooled> first = pool->buffer();
    NRef<NMediaSampleBufferPooled> second = pool->buffer();
    EXPECT_EQ(first->pool(), pool.get());
    first->setLength(1000);
    second->setLength(10);
    NMediaSampleBufferPooled* firstAddress = first.get();
    NMediaSampleBufferPooled* secondAddress = second.get();

    // A sample keeps the buffer: dropping our reference does not recycle it yet.
    NRef<NMediaSample> sample = NMediaSample::sampleWithBuffer(nullptr, first.get(), 0, 0, nullptr);
    first = nullptr;
    EXPECT_EQ(pool->idleCount(), 0u);
    sample = nullptr;
    EXPECT_EQ(pool->idleCount(), 1u);
    EXPECT_EQ(firstAddress->length(), 0u);
    EXPECT_EQ(firstAddress->capacity(), 1024u);
    EXPECT_EQ(firstAddress->pool(), nullptr);
    second = nullptr;
    EXPECT_EQ(pool->idleCount(), 2u);

    NRef<NMediaSampleBufferPooled> again = pool->buffer();
    EXPECT_EQ(again.get(), secondAddress);
    NRef<NMediaSampleBufferPooled> andAgain = pool->buffer();
    EXPECT_EQ(andAgain.get(), firstAddress);
    EXPECT_EQ(andAgain->capacity(), 1024u);
    EXPECT_EQ(andAgain->pool(), pool.get());
    EXPECT_EQ(pool->idleCount(), 0u);
}

TEST(MediaSampleBufferPool, BuffersInUseKeepThePoolAlive) {
    NRef<NMediaSampleBufferPooled> buffer;
    {
        NRef<NMediaSampleBufferPool> pool = NMediaSampleBufferPool::pool();
        buffer = pool->buffer();
        NRef<NMediaSampleBufferPooled> idle = pool->buffer();
    }
    // The pool lives on through the buffer; when the buffer goes it is recycled, and the pool, now
    // without holders, deletes both idle buffers (the leak checker sees anything left behind).
    ASSERT_NE(buffer->pool(), nullptr);
    EXPECT_EQ(buffer->pool()->idleCount(), 1u);
    buffer = nullptr;
}

TEST(MediaSampleBufferPool, RecyclesFromManyThreads) {
    NRef<NMediaSampleBufferPool> pool = NMediaSampleBufferPool::pool();
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&pool] {
            for (int i = 0; i < 500; ++i) {
                NRef<NMediaSampleBufferPooled> buffer = pool->buffer();
                buffer->setLength(64);
                buffer->mutableBytes()[0] = 1;
            }
        });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_GE(pool->idleCount(), 1u);
    EXPECT_LE(pool->idleCount(), 4u);
}

// ---- the sample queue ----

NRef<NMediaSample> timedSample(NMediaType* type, double time, uint64_t length) {
    std::vector<uint8_t> bytes(length, 0);
    return NMediaSample::sampleWithBytes(type, bytes.data(), length, 0, time, nullptr);
}

TEST(MediaSamplesBuffer, QueueOrderAndFirstTime) {
    NRef<NMediaSamplesBuffer> queue = NMediaSamplesBuffer::buffer();
    EXPECT_EQ(queue->takeSample(), nullptr);
    EXPECT_EQ(queue->firstSampleTime(), -1.0);
    NRef<NMutableMediaSample> otherBit = NMutableMediaSample::sample();
    otherBit->setFlags(kNMediaSampleHasTimeAlt);
    otherBit->setTime(4.0);
    queue->addSample(otherBit.get());
    queue->addSample(timedSample(nullptr, 1.0, 0).get());
    EXPECT_EQ(queue->count(), 2u);
    EXPECT_EQ(queue->firstSampleTime(), 4.0);
    EXPECT_EQ(queue->takeSample().get(), otherBit.get());
    EXPECT_EQ(queue->firstSampleTime(), 1.0);
    queue->removeAllSamples();
    EXPECT_EQ(queue->count(), 0u);
    queue->setIntParameter(3);
    queue->setDoubleParameter(0.5);
    EXPECT_EQ(queue->intParameter(), 3);
    EXPECT_EQ(queue->doubleParameter(), 0.5);
}

TEST(MediaSamplesBuffer, QueuedDuration) {
    NRef<NMediaType> pcm = NMediaType::pcmTypeWithChannels(2, 48000, 16);
    NRef<NMutableMediaType> noDepth = NMutableMediaType::audioTypeWithFormat(kNMediaFormatPCM);
    noDepth->setIntForKey(kNMediaTypeSampleRate, 48000);
    noDepth->setIntForKey(kNMediaTypeChannels, 2);
    NRef<NMediaType> narrow = NMediaType::pcmTypeWithChannels(2, 48000, 4);  // under one byte per sample
    NRef<NMediaType> opus = NMediaType::audioTypeWithFormat(kNMediaFormatOpus);

    struct Case {
        const char* name;
        std::vector<std::pair<NMediaType*, double>> samples;  // 4800 bytes each
        double duration;
    } cases[] = {
        {"empty", {}, 0},
        {"one pcm sample", {{pcm.get(), 1.0}}, 0.025},
        {"pcm without depth", {{noDepth.get(), 1.0}}, 0.02},
        {"pcm under a byte per sample", {{narrow.get(), 1.0}}, 0.02},
        {"two opus samples", {{opus.get(), 1.0}, {opus.get(), 1.5}}, 0.5},
        {"pcm span plus the newest", {{opus.get(), 1.0}, {pcm.get(), 1.1}}, 0.125},
    };
    for (const Case& c : cases) {
        NRef<NMediaSamplesBuffer> queue = NMediaSamplesBuffer::buffer();
        for (auto& entry : c.samples) queue->addSample(timedSample(entry.first, entry.second, 4800).get());
        EXPECT_NEAR(queue->queuedDuration(), c.duration, 1e-9) << c.name;
        EXPECT_NEAR(queue->bufferedDuration(), c.duration, 1e-9) << c.name;
    }
}

}  // namespace
