// Channel messages, media types and samples in the tagged coding, byte for byte. The message classes
// here are small stand-ins written from the message tables (the real ones live with the channels and
// the media library); the expected bytes were worked out from the wire rules independently of the
// encoder.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NBinaryDecoder.h"
#include "foundation/io/NBinaryEncoder.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/text/NString.h"  // (before NNumber.h, which uses it)
#include "support/TestText.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes messageFromHex(const std::string& text) {
    Bytes out;
    for (size_t i = 0; i < text.size(); i += 3)
        out.push_back(uint8_t(std::stoul(text.substr(i, 2), nullptr, 16)));
    return out;
}

// Encodes the message as the channel clients do: into a reused data through a stream and an encoder.
std::string encoded(MDataCoding* message) {
    NRef<NMutableData> data = NMutableData::data();
    NRef<NBinaryEncoder> encoder =
        NBinaryEncoder::encoderWithStream(NDataOutputStream::streamWithData(data.get()).get());
    EXPECT_EQ(message->encode(encoder.get()), NResultOK);
    return hex(data->bytes(), data->length());
}

// Indexes the bytes, checks the type in field 0 as receivers do, and lets the message decode itself.
NResult decoded(const std::string& bytes, uint8_t type, MDataCoding* message) {
    Bytes raw = messageFromHex(bytes);
    NResult status = NResultFail;
    NRef<NBinaryDecoder> decoder =
        NBinaryDecoder::decoderWithData(NData::dataWithBytes(raw.data(), raw.size()).get(), &status);
    if (!decoder) return status;
    uint8_t found = 0xFF;
    NResult result = decoder->decodeUInt8ForKey(&found, 0);
    if (result != NResultOK) return result;
    EXPECT_EQ(found, type);
    return message->decode(decoder.get());
}

#define CODING_CLASS(Name)                            \
    N_OBJECT(Name)                                    \
    void* cast(const char* token) override {          \
        N_CAST_AS(Name)                               \
        if (void* p = NObject::cast(token)) return p; \
        N_CAST_AS(MDataCoding)                        \
        return nullptr;                               \
    }

// Stops at the first failing field, as every message does.
#define TRY(call)              \
    do {                       \
        NResult r_ = (call);   \
        if (r_ < 0) return r_; \
    } while (0)

// ---- VIDEO and SOUND hellos: type, then the version ----

class Hello : public NObject, public MDataCoding {
public:
    CODING_CLASS(Hello)
    explicit Hello(int64_t v = 0) : version(v) {}
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(0, 0));
        return e->encodeInt64ForKey(version, 1);
    }
    NResult decode(MDataDecoder* d) override { return d->decodeInt64ForKey(&version, 1); }
    int64_t version;
};

TEST(CodingMessages, HellosAreTwoFields) {
    Hello video(3), sound(2);
    EXPECT_EQ(encoded(&video), "00 00 10 06");
    EXPECT_EQ(encoded(&sound), "00 00 10 04");
    Hello back;
    EXPECT_EQ(decoded("00 00 10 06", 0, &back), NResultOK);
    EXPECT_EQ(back.version, 3);
    // A missing mandatory field fails the decode with -9.
    EXPECT_EQ(decoded("00 00", 0, &back), NResultNotFound);
}

// ---- INPUT Mouse: positions travel as floats ----

class Mouse : public NObject, public MDataCoding {
public:
    CODING_CLASS(Mouse)
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(2, 0));
        TRY(e->encodeDoubleForKey(time, 1));
        TRY(e->encodeFloatForKey(float(x), 2));
        TRY(e->encodeFloatForKey(float(y), 3));
        TRY(e->encodeUInt32ForKey(buttons, 4));
        TRY(e->encodeUInt8ForKey(isMove, 5));
        TRY(e->encodeFloatForKey(float(deltaX), 6));
        return e->encodeFloatForKey(float(deltaY), 7);
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeDoubleForKey(&time, 1));
        TRY(d->decodeDoubleForKey(&x, 2));
        TRY(d->decodeDoubleForKey(&y, 3));
        TRY(d->decodeUInt32ForKey(&buttons, 4));
        TRY(d->decodeBoolForKey(&isMove, 5));
        TRY(d->decodeDoubleForKey(&deltaX, 6));
        return d->decodeDoubleForKey(&deltaY, 7);
    }
    double time = 0, x = 0, y = 0, deltaX = 0, deltaY = 0;
    uint32_t buttons = 0;
    bool isMove = false;
};

TEST(CodingMessages, MousePositionsNarrowToFloatsAndWidenBack) {
    Mouse mouse;
    mouse.x = 1920;
    mouse.y = 1080.5;
    mouse.buttons = 1;
    const char* bytes =
        "00 04 14 00 00 00 00 00 00 00 00 22 00 00 F0 44 32 00 10 87 44 40 02 50 00 62 00 00 00 00 72 00 00 "
        "00 00";
    EXPECT_EQ(encoded(&mouse), bytes);
    Mouse back;
    EXPECT_EQ(decoded(bytes, 2, &back), NResultOK);
    EXPECT_EQ(back.x, 1920.0);
    EXPECT_EQ(back.y, 1080.5);
    EXPECT_EQ(back.buttons, 1u);
    EXPECT_FALSE(back.isMove);
}

// ---- CLIPBOARD: the block request's field order, contents, capability pairs ----

class BlockRequest : public NObject, public MDataCoding {
public:
    CODING_CLASS(BlockRequest)
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(7, 0));
        TRY(e->encodeInt32ForKey(streamId, 1));
        TRY(e->encodeInt32ForKey(contractId, 2));
        TRY(e->encodeInt32ForKey(fileIndex, 3));
        TRY(e->encodeInt64ForKey(length, 4));
        return e->encodeInt64ForKey(offset, 5);
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeInt32ForKey(&streamId, 1));
        TRY(d->decodeInt32ForKey(&contractId, 2));
        TRY(d->decodeInt32ForKey(&fileIndex, 3));
        TRY(d->decodeInt64ForKey(&length, 4));
        return d->decodeInt64ForKey(&offset, 5);
    }
    int32_t streamId = 0, contractId = 0, fileIndex = 0;
    int64_t length = 0, offset = 0;
};

TEST(CodingMessages, BlockRequestFieldsGoStreamContractFileLengthOffset) {
    BlockRequest request;
    request.streamId = 1;
    request.contractId = 7;
    request.fileIndex = 2;
    request.length = 1048576;
    request.offset = 4194304;
    const char* bytes = "00 0E 10 02 20 0E 30 04 40 80 80 80 01 50 80 80 80 04";
    EXPECT_EQ(encoded(&request), bytes);
    BlockRequest back;
    EXPECT_EQ(decoded(bytes, 7, &back), NResultOK);
    EXPECT_EQ(back.length, 1048576);
    EXPECT_EQ(back.offset, 4194304);
    EXPECT_EQ(back.fileIndex, 2);
}

// The clipboard contents: types in field 0 and their data in field 1, paired by occurrence.
class ClipboardData : public NObject, public MDataCoding {
public:
    CODING_CLASS(ClipboardData)
    class Contents : public NObject, public MDataCoding {
    public:
        CODING_CLASS(Contents)
        NResult encode(MDataEncoder* e) override {
            for (auto& entry : entries) {
                TRY(e->encodeStringForKey(entry.first.get(), 0));
                TRY(e->encodeBytesForKey(entry.second.data(), entry.second.size(), 1));
            }
            return NResultOK;
        }
        NResult decode(MDataDecoder* d) override {
            entries.clear();
            for (uint64_t i = 0; i < d->occurrencesOfField(0); ++i) {
                NRef<NString> type;
                NRef<NData> data;
                TRY(d->decodeStringForKey(&type, 0, i));
                TRY(d->decodeDataForKey(&data, 1, i));  // a type without its data fails
                entries.emplace_back(
                    type, std::string(reinterpret_cast<const char*>(data->bytes()), data->length()));
            }
            return NResultOK;
        }
        std::vector<std::pair<NRef<NString>, std::string>> entries;
    };

    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(4, 0));
        TRY(e->encodeUInt32ForKey(transactionId, 1));
        return e->encodeCodingObjectForKey(contents.get(), 2);
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeUInt32ForKey(&transactionId, 1));
        return d->decodeCodingObject(contents.get(), 2);
    }
    uint32_t transactionId = 0;
    NRef<Contents> contents = nnew<Contents>();
};

TEST(CodingMessages, ClipboardDataCarriesTypesWithDataAndPromises) {
    ClipboardData message;
    message.transactionId = 9;
    message.contents->entries.emplace_back(NSTR("public.utf8-plain-text"), "hello");
    message.contents->entries.emplace_back(NSTR("public.png"), "");
    const char* bytes =
        "00 08 10 12 2C 5A 08 2C 70 75 62 6C 69 63 2E 75 74 66 38 2D 70 6C 61 69 6E 2D 74 65 78 74 16 0A 68 "
        "65 6C 6C 6F 08 14 70 75 62 6C 69 63 2E 70 6E 67 16 00";
    EXPECT_EQ(encoded(&message), bytes);
    ClipboardData back;
    EXPECT_EQ(decoded(bytes, 4, &back), NResultOK);
    EXPECT_EQ(back.transactionId, 9u);
    ASSERT_EQ(back.contents->entries.size(), 2u);
    EXPECT_TRUE(back.contents->entries[0].first->isEqual(NSTR("public.utf8-plain-text")));
    EXPECT_EQ(back.contents->entries[0].second, "hello");
    EXPECT_EQ(back.contents->entries[1].second, "");  // a promise
    // The same contents with the last data field missing.
    EXPECT_EQ(decoded("00 08 10 12 2C 18 08 14 70 75 62 6C 69 63 2E 70 6E 67", 4, &back), NResultNotFound);
}

// Capability pairs: keys in field 1, values (objects) in field 2; unequal counts fail with -1.
class Caps : public NObject, public MDataCoding {
public:
    CODING_CLASS(Caps)
    NResult encode(MDataEncoder* e) override { return NResultNotImplemented; }
    NResult decode(MDataDecoder* d) override {
        if (d->occurrencesOfField(1) != d->occurrencesOfField(2)) return NResultFail;
        pairs = d->occurrencesOfField(1);
        for (uint64_t i = 0; i < pairs; ++i) {
            NRef<NString> key;
            NRef<NObject> value;
            TRY(d->decodeStringForKey(&key, 1, i));
            TRY(d->decodeObjectForKey(&value, 2, i));
            if (key->isEqual(NSTR("maxSize"))) maxSize = ncast<NNumber>(value)->longLongValue();
        }
        return NResultOK;
    }
    uint64_t pairs = 99;
    int64_t maxSize = 0;
};

TEST(CodingMessages, CapabilityPairsNeedEqualCounts) {
    Caps caps;
    // Three keys, two values.
    EXPECT_EQ(
        decoded("00 02 18 18 66 69 6C 65 43 6F 6E 74 72 61 63 74 18 0E 6D 61 78 53 69 7A 65 18 0A 66 69 6C "
                "65 73 20 02 20 80 80 80 01",
                1, &caps),
        NResultFail);
    EXPECT_EQ(decoded("00 02", 1, &caps), NResultOK);  // no pairs: an empty dictionary
    EXPECT_EQ(caps.pairs, 0u);
    EXPECT_EQ(decoded("00 02 18 0E 6D 61 78 53 69 7A 65 20 80 80 80 01", 1, &caps), NResultOK);
    EXPECT_EQ(caps.maxSize, 1048576);
}

// ---- media types: major type, format, then the attributes nested, keyed by attribute id ----

class MediaType : public NObject, public MDataCoding {
public:
    CODING_CLASS(MediaType)
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(majorType, 0));
        TRY(e->encodeUInt32ForKey(format, 1));
        NRef<NBinaryEncoder> sub = NBinaryEncoder::encoder();
        for (auto& attribute : attributes)
            TRY(sub->encodeObjectForKey(attribute.second.get(), attribute.first));
        return e->encodeNestedBytesForKey(sub->bytes(), sub->length(), 2);
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeUInt8ForKey(&majorType, 0));
        TRY(d->decodeUInt32ForKey(&format, 1));
        NRef<MDataDecoder> nested;
        TRY(d->decodeCodingObjectForKey(&nested, 2));
        std::vector<std::pair<int32_t, NRef<NObject>>> read;
        for (uint64_t i = 0; i < nested->fieldCount(); ++i) {
            int32_t id = nested->fieldNumberAtIndex(i);
            NRef<NObject> value;
            TRY(nested->decodeObjectForKey(&value, id));
            read.emplace_back(id, value);
        }
        attributes = std::move(read);
        return NResultOK;
    }
    int64_t attribute(int32_t id) {
        for (auto& a : attributes)
            if (a.first == id) return ncast<NNumber>(a.second)->longLongValue();
        return -1;
    }
    uint8_t majorType = 0;
    uint32_t format = 0;
    std::vector<std::pair<int32_t, NRef<NObject>>> attributes;
};

NRef<MediaType> audioType(uint32_t format, std::vector<std::pair<int32_t, int32_t>> numbers) {
    NRef<MediaType> type = nnew<MediaType>();
    type->majorType = 1;
    type->format = format;
    for (auto& n : numbers) type->attributes.emplace_back(n.first, NNumber::numberWithInt(n.second));
    return type;
}

TEST(CodingMessages, MediaTypeOfPCMWithItsAttributes) {
    // 44100 Hz (id 18), 2 channels (19), 16 bits (20).
    NRef<MediaType> pcm = audioType(1000, {{18, 44100}, {19, 2}, {20, 16}});
    const char* bytes = "00 02 10 D0 0F 2C 16 A0 02 88 B1 05 B0 02 04 C0 02 20";
    EXPECT_EQ(encoded(pcm.get()), bytes);
    NRef<MediaType> back = nnew<MediaType>();
    Bytes raw = messageFromHex(bytes);
    NRef<NBinaryDecoder> decoder =
        NBinaryDecoder::decoderWithData(NData::dataWithBytes(raw.data(), raw.size()).get());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(back->decode(decoder.get()), NResultOK);
    EXPECT_EQ(back->majorType, 1);
    EXPECT_EQ(back->format, 1000u);
    EXPECT_EQ(back->attribute(18), 44100);
    EXPECT_EQ(back->attribute(20), 16);
    // An empty type still carries its (empty) attributes field.
    EXPECT_EQ(encoded(nnew<MediaType>().get()), "00 00 10 00 2C 00");
}

// ---- media samples: flags, time when flagged, bytes, attachments as key/value pairs ----

class Sample : public NObject, public MDataCoding {
public:
    CODING_CLASS(Sample)
    class Attachments : public NObject, public MDataCoding {
    public:
        CODING_CLASS(Attachments)
        NResult encode(MDataEncoder* e) override {
            int32_t k = 0;
            for (auto& entry : entries) {
                TRY(e->encodeStringForKey(entry.first.get(), 2 * k));
                TRY(e->encodeObjectForKey(entry.second.get(), 2 * k + 1));
                ++k;
            }
            return NResultOK;
        }
        NResult decode(MDataDecoder* d) override {
            for (int32_t k = 0; 2 * uint64_t(k) < d->fieldCount(); ++k) {
                NRef<NString> key;
                NRef<NObject> value;
                TRY(d->decodeStringForKey(&key, 2 * k));
                TRY(d->decodeObjectForKey(&value, 2 * k + 1));
                entries.emplace_back(key, value);
            }
            return NResultOK;
        }
        std::vector<std::pair<NRef<NString>, NRef<NObject>>> entries;
    };

    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt32ForKey(flags, 0));
        if (flags & 0x18) TRY(e->encodeDoubleForKey(time, 1));
        TRY(e->encodeBytesForKey(bytes.data(), bytes.size(), 3));
        if (attachments) TRY(e->encodeCodingObjectForKey(attachments.get(), 4));
        return NResultOK;
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeUInt32ForKey(&flags, 0));
        if (flags & 0x18) TRY(d->decodeDoubleForKey(&time, 1));
        NRef<NData> data;
        TRY(d->decodeDataForKey(&data, 3));
        bytes.assign(reinterpret_cast<const char*>(data->bytes()), data->length());
        if (d->occurrencesOfField(4)) {
            attachments = nnew<Attachments>();
            TRY(d->decodeCodingObject(attachments.get(), 4));
        }
        return NResultOK;
    }
    uint32_t flags = 0;
    double time = -1.0;
    std::string bytes;
    NRef<Attachments> attachments;
};

const char* kSampleBytes = "00 10 14 00 00 00 00 00 00 F8 3F 36 06 61 62 63 4C 0E 08 06 6F 72 69 10 02";

NRef<Sample> sampleWithOri() {
    NRef<Sample> sample = nnew<Sample>();
    sample->flags = 8;
    sample->time = 1.5;
    sample->bytes = "abc";
    sample->attachments = nnew<Sample::Attachments>();
    sample->attachments->entries.emplace_back(NSTR("ori"), NNumber::numberWithInt(1));
    return sample;
}

TEST(CodingMessages, SampleWithTimeBytesAndAttachment) {
    EXPECT_EQ(encoded(sampleWithOri().get()), kSampleBytes);
    Sample back;
    Bytes raw = messageFromHex(kSampleBytes);
    NRef<NBinaryDecoder> decoder =
        NBinaryDecoder::decoderWithData(NData::dataWithBytes(raw.data(), raw.size()).get());
    ASSERT_TRUE(decoder);
    EXPECT_EQ(back.decode(decoder.get()), NResultOK);
    EXPECT_EQ(back.time, 1.5);
    EXPECT_EQ(back.bytes, "abc");
    ASSERT_TRUE(back.attachments);
    ASSERT_EQ(back.attachments->entries.size(), 1u);
    EXPECT_EQ(ncast<NNumber>(back.attachments->entries[0].second)->longLongValue(), 1);
    // Without the time flag there is no field 1 and the time stays unset.
    Sample untimed;
    untimed.bytes = "z";
    EXPECT_EQ(encoded(&untimed), "00 00 36 02 7A");
}

// A VIDEO FrameData without statistics: two spare words, the sample nested, the ack flag.
class FrameData : public NObject, public MDataCoding {
public:
    CODING_CLASS(FrameData)
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(7, 0));
        TRY(e->encodeUInt32ForKey(0, 1));
        TRY(e->encodeUInt32ForKey(0, 2));
        TRY(e->encodeCodingObjectForKey(sample.get(), 3));
        return e->encodeUInt8ForKey(ackRequested, 4);
    }
    NResult decode(MDataDecoder* d) override {
        sample = nnew<Sample>();
        TRY(d->decodeCodingObject(sample.get(), 3));
        return d->decodeBoolForKey(&ackRequested, 4);
    }
    NRef<Sample> sample;
    bool ackRequested = false;
};

TEST(CodingMessages, FrameDataNestsItsSample) {
    FrameData frame;
    frame.sample = sampleWithOri();
    frame.ackRequested = true;
    const char* bytes =
        "00 0E 10 00 20 00 3C 32 00 10 14 00 00 00 00 00 00 F8 3F 36 06 61 62 63 4C 0E 08 06 6F 72 69 10 02 "
        "40 02";
    EXPECT_EQ(encoded(&frame), bytes);
    FrameData back;
    EXPECT_EQ(decoded(bytes, 7, &back), NResultOK);
    EXPECT_TRUE(back.ackRequested);
    EXPECT_EQ(back.sample->bytes, "abc");
    // Field 3 is mandatory.
    EXPECT_EQ(decoded("00 0E 10 00 20 00 40 02", 7, &back), NResultNotFound);
}

// SOUND ServerFormats: a value, the formats nested and repeated, more values repeated.
class ServerFormats : public NObject, public MDataCoding {
public:
    CODING_CLASS(ServerFormats)
    NResult encode(MDataEncoder* e) override {
        TRY(e->encodeUInt8ForKey(1, 0));
        TRY(e->encodeInt64ForKey(value, 1));
        for (auto& format : formats) TRY(e->encodeCodingObjectForKey(format.get(), 2));
        for (int64_t v : values) TRY(e->encodeInt64ForKey(v, 3));
        return NResultOK;
    }
    NResult decode(MDataDecoder* d) override {
        TRY(d->decodeInt64ForKey(&value, 1));
        formats.clear();
        for (uint64_t i = 0; i < d->occurrencesOfField(2); ++i) {
            NRef<MediaType> type = nnew<MediaType>();
            TRY(d->decodeCodingObject(type.get(), 2, i));
            formats.push_back(type);
        }
        values.clear();
        for (uint64_t i = 0; i < d->occurrencesOfField(3); ++i) {
            int64_t v = 0;
            TRY(d->decodeInt64ForKey(&v, 3, i));
            values.push_back(v);
        }
        return NResultOK;
    }
    int64_t value = 0;
    std::vector<NRef<MediaType>> formats;
    std::vector<int64_t> values;
};

TEST(CodingMessages, ServerFormatsRepeatNestedTypes) {
    ServerFormats message;
    message.value = 5;
    message.formats.push_back(audioType(1106, {{18, 48000}, {19, 2}}));
    message.formats.push_back(audioType(1000, {{18, 44100}, {19, 2}, {20, 16}}));
    message.values = {10, -20};
    const char* bytes =
        "00 02 10 0A 2C 1E 00 02 10 A4 11 2C 10 A0 02 80 EE 05 B0 02 04 2C 24 00 02 10 D0 0F 2C 16 A0 02 88 "
        "B1 "
        "05 B0 02 04 C0 02 20 30 14 30 27";
    EXPECT_EQ(encoded(&message), bytes);
    ServerFormats back;
    EXPECT_EQ(decoded(bytes, 1, &back), NResultOK);
    ASSERT_EQ(back.formats.size(), 2u);
    EXPECT_EQ(back.formats[0]->format, 1106u);
    EXPECT_EQ(back.formats[0]->attribute(18), 48000);
    EXPECT_EQ(back.formats[1]->attribute(20), 16);
    EXPECT_EQ(back.values, (std::vector<int64_t>{10, -20}));
    // No formats: an empty list.
    EXPECT_EQ(decoded("00 02 10 0A", 1, &back), NResultOK);
    EXPECT_TRUE(back.formats.empty());
}

}  // namespace

#undef CODING_CLASS
#undef TRY
