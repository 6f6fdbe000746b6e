// The relay-start message body: its four bytes, decoding from a byte reader (short input included)
// and encoding through a writer that may fail.
#include <gtest/gtest.h>

#include <vector>

#include "MediaCodingSupport.h"
#include "foundation/io/NByteReader.h"
#include "foundation/io/NWriteByteBuffer.h"
#include "media/relay/QDPRelayStartMessage.h"

namespace {

std::string encoded(QDPRelayStartMessage& message, NResult* result = nullptr) {
    NRef<NWriteByteBuffer> writer = nnew<NWriteByteBuffer>();
    NResult status = message.encode(writer.get());
    if (result) *result = status;
    return hex(writer->bytes(), writer->length());
}

TEST(RelayStartMessage, GoldenBytes) {
    struct Case {
        const char* name;
        uint8_t encrypted;
        uint8_t inPlace;
        uint16_t port;
        const char* bytes;
    } cases[] = {
        {"in place", 0, 1, 0x1234, "00 01 34 12"},
        {"separate connection", 0, 0, 5900, "00 00 0C 17"},
        {"any byte values", 0xFF, 0x80, 0xFFFF, "FF 80 FF FF"},
        {"zero port", 7, 2, 0, "07 02 00 00"},
    };
    for (const Case& c : cases) {
        QDPRelayStartMessage message(c.encrypted, c.inPlace, c.port);
        NResult result = NResultFail;
        EXPECT_EQ(encoded(message, &result), c.bytes) << c.name;
        EXPECT_EQ(result, NResultOK);

        std::vector<uint8_t> bytes = bytesFromHex(c.bytes);
        NByteReader reader{bytes.data(), bytes.size(), 0};
        QDPRelayStartMessage decoded;
        EXPECT_EQ(decoded.decode(&reader), NResultOK) << c.name;
        EXPECT_EQ(reader.position, 4u);
        EXPECT_EQ(decoded.encrypted, c.encrypted);
        EXPECT_EQ(decoded.inPlace, c.inPlace);
        EXPECT_EQ(decoded.port, c.port);
        EXPECT_EQ(encoded(decoded), c.bytes) << c.name;
    }
}

TEST(RelayStartMessage, DecodingStopsWhereTheBytesEnd) {
    struct Case {
        const char* name;
        const char* bytes;
        uint64_t start;
        NResult result;
        uint64_t position;
        uint8_t encrypted;
        uint8_t inPlace;
        uint16_t port;
    } cases[] = {
        // The message starts as 0x55, 0x66, 0x7788 before each decode.
        {"exactly four", "01 02 03 04", 0, NResultOK, 4, 1, 2, 0x0403},
        {"a fifth byte stays", "01 02 03 04 05", 0, NResultOK, 4, 1, 2, 0x0403},
        {"from the middle", "AA 01 02 03 04", 1, NResultOK, 5, 1, 2, 0x0403},
        {"three bytes", "01 02 03", 0, NResultInsufficientData, 2, 1, 2, 0x7788},
        {"two bytes", "01 02", 0, NResultInsufficientData, 2, 1, 2, 0x7788},
        {"one byte", "01", 0, NResultInsufficientData, 1, 1, 0x66, 0x7788},
        {"nothing left", "01 02 03 04", 4, NResultInsufficientData, 4, 0x55, 0x66, 0x7788},
        {"empty", "", 0, NResultInsufficientData, 0, 0x55, 0x66, 0x7788},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = bytesFromHex(c.bytes);
        NByteReader reader{bytes.data(), bytes.size(), c.start};
        QDPRelayStartMessage message(0x55, 0x66, 0x7788);
        EXPECT_EQ(message.decode(&reader), c.result) << c.name;
        EXPECT_EQ(reader.position, c.position) << c.name;
        EXPECT_EQ(message.encrypted, c.encrypted) << c.name;
        EXPECT_EQ(message.inPlace, c.inPlace) << c.name;
        EXPECT_EQ(message.port, c.port) << c.name;
    }
    QDPRelayStartMessage message;
    EXPECT_EQ(message.decode(nullptr), NResultInvalidArguments);
}

// A writer that accepts a number of writes, then fails every one.
class FailingWriter : public NOutputStream {
    N_OBJECT(FailingWriter)
public:
    explicit FailingWriter(int accepted) : accepted_(accepted) {}
    NResult write(const void* bytes, uint64_t length) override {
        if (accepted_-- <= 0) return NResultFileIOError;
        const uint8_t* b = static_cast<const uint8_t*>(bytes);
        written.insert(written.end(), b, b + length);
        calls.push_back(length);
        return NResultOK;
    }
    std::vector<uint8_t> written;
    std::vector<uint64_t> calls;

private:
    int accepted_;
};

TEST(RelayStartMessage, EncodingStopsAtTheFirstFailedWrite) {
    struct Case {
        int accepted;
        NResult result;
        const char* written;
    } cases[] = {
        {0, NResultFileIOError, ""},
        {1, NResultFileIOError, "00"},
        {2, NResultFileIOError, "00 01"},
        {3, NResultOK, "00 01 34 12"},
    };
    for (const Case& c : cases) {
        NRef<FailingWriter> writer = nnew<FailingWriter>(c.accepted);
        QDPRelayStartMessage message(0, 1, 0x1234);
        EXPECT_EQ(message.encode(writer.get()), c.result) << c.accepted;
        EXPECT_EQ(hexOf(writer->written), c.written) << c.accepted;
    }
    NRef<FailingWriter> writer = nnew<FailingWriter>(3);
    QDPRelayStartMessage message;
    ASSERT_EQ(message.encode(writer.get()), NResultOK);
    EXPECT_EQ(writer->calls, (std::vector<uint64_t>{1, 1, 2}));
    EXPECT_EQ(message.encode(nullptr), NResultInvalidArguments);
}

}  // namespace
