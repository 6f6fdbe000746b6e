// Apple encryption: the encrypted input events, the client's records (checked with OpenSSL's AES and
// SHA-1, record by record), the round trip through the reading stream, and the records the reader
// must refuse (built here with OpenSSL as a misbehaving server would).
#include <gtest/gtest.h>

#include <algorithm>

#include "RFBTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "rfb/RFBAppleEncryptedInputStream.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/RFBNetworkSource.h"
#include "security/NAESCryptor.h"
#include "support/LogCapture.h"

namespace {

NRef<NAESCryptorCBC> cbcCryptor() {
    return NAESCryptorCBC::cryptorWithKey(kTestKey.data(), 128, kTestIV.data());
}

// A record as a server builds it: counter, data, and optional damage.
struct RecordPlan {
    Bytes data;
    uint32_t counter = 0;
    int64_t encryptedLength = -1;  // -1: the data's length + 22 rounded up to 16
    int64_t dataLength = -1;       // -1: the data's length
    bool damageDigest = false;
};

Bytes serverRecords(const std::vector<RecordPlan>& plans) {
    ReferenceAES aes(kTestKey, &kTestIV, true);
    Bytes stream;
    for (const RecordPlan& plan : plans) {
        uint32_t length = plan.encryptedLength >= 0 ? uint32_t(plan.encryptedLength)
                                                    : uint32_t((plan.data.size() + 22 + 15) / 16 * 16);
        uint32_t n = plan.dataLength >= 0 ? uint32_t(plan.dataLength) : uint32_t(plan.data.size());
        Bytes body = Bytes{uint8_t(n >> 8), uint8_t(n)} + plan.data;
        body.resize(std::max<size_t>(length, 20) - 20, 0x5A);
        Bytes digest = referenceSHA1(bigEndian32(plan.counter) + body);
        if (plan.damageDigest) digest[7] ^= 1;
        body = body + digest;
        body.resize(length);
        stream = stream + Bytes{uint8_t(length >> 8), uint8_t(length)} + aes.run(body);
    }
    return stream;
}

NRef<RFBAppleEncryptedInputStream> readerOver(const Bytes& bytes) {
    NRef<NData> data = NData::dataWithBytes(bytes.data(), bytes.size());
    return RFBAppleEncryptedInputStream::streamWithSource(NDataInputStream::streamWithData(data.get()).get(),
                                                          cbcCryptor().get());
}

Bytes readSome(NInputStream* stream, uint64_t wanted, NResult* result) {
    Bytes out(wanted);
    uint64_t count = 0;
    *result = stream->read(out.data(), wanted, &count);
    out.resize(count);
    return out;
}

Bytes pattern(size_t length, uint8_t seed) {
    Bytes out(length);
    for (size_t i = 0; i < length; ++i) out[i] = uint8_t(seed + i * 31);
    return out;
}

}  // namespace

// ---- encrypted input events ----

TEST(RFBEncryptedEvents, KeyAndPointerBlocksDecryptToTheirLayout) {
    struct Row {
        const char* name;
        std::function<NResult(RFBNetworkDest*, NAESCryptorECB*)> write;
        uint8_t flag;
        Bytes plaintext;
    };
    const Row rows[] = {
        {"key with keyboard type",
         [](RFBNetworkDest* d, NAESCryptorECB* c) {
             return d->sendAppleEncryptedKeyEvent(c, true, 0xFF0D, 44, 0x24, 0x1234);
         },
         1, bytesOf("ff 01 0000ff0d 00001234 0000 002c 0024")},
        {"key without keyboard type",
         [](RFBNetworkDest* d, NAESCryptorECB* c) {
             return d->sendAppleEncryptedKeyEvent(c, false, 0x61, 0, 5, 16);
         },
         0, bytesOf("ff 00 00000061 00000010 0000 0000 0000")},
        {"pointer",
         [](RFBNetworkDest* d, NAESCryptorECB* c) {
             return d->sendAppleEncryptedPointerEvent(c, 3, 100, 200, 32);
         },
         0, bytesOf("000000000000 00000020 ff 03 0064 00c8")},
    };
    NRef<NAESCryptorECB> ecb = NAESCryptorECB::cryptorWithKey(kTestKey.data(), 128);
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
        NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
        ASSERT_EQ(row.write(dest.get(), ecb.get()).code(), 0);
        Bytes sent = stream->all();
        ASSERT_EQ(sent.size(), 18u);
        EXPECT_EQ(sent[0], 16);
        EXPECT_EQ(sent[1], row.flag);
        ReferenceAES decrypt(kTestKey, nullptr, false);
        EXPECT_EQ(hexOf(decrypt.run(Bytes(sent.begin() + 2, sent.end()))), hexOf(row.plaintext));
    }
}

// ---- the client's records ----

TEST(RFBEncryptedRecords, RecordsHaveTheLayoutDigestAndChainTheServerChecks) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    ASSERT_EQ(dest->enableEncryption(cbcCryptor().get()).code(), 0);
    EXPECT_EQ(dest->enableEncryption(cbcCryptor().get()).code(), NResultFail.code());
    const Bytes writes[] = {bytesOf("41"), pattern(10, 1), pattern(11, 2), pattern(100, 3), Bytes()};
    for (const Bytes& w : writes) ASSERT_EQ(dest->writeBytesLocked(w.data(), w.size()).code(), 0);
    EXPECT_EQ(dest->recordCounter(), 5u);

    // Expected record lengths: n + 22 rounded up to 16, plus the 2-byte length field.
    const size_t expectedSizes[] = {34, 34, 50, 130, 34};
    ReferenceAES decrypt(kTestKey, &kTestIV, false);
    std::vector<Bytes> pieces = stream->pieces();
    ASSERT_EQ(pieces.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        const Bytes& record = pieces[i];
        ASSERT_EQ(record.size(), expectedSizes[i]);
        uint32_t length = rfbReadU16(record.data());
        ASSERT_EQ(length + 2, record.size());
        Bytes body = decrypt.run(Bytes(record.begin() + 2, record.end()));
        ASSERT_EQ(rfbReadU16(body.data()), writes[i].size());
        EXPECT_EQ(Bytes(body.begin() + 2, body.begin() + 2 + long(writes[i].size())), writes[i]);
        Bytes covered(body.begin(), body.end() - 20);
        EXPECT_EQ(Bytes(body.end() - 20, body.end()), referenceSHA1(bigEndian32(i) + covered));
    }
}

TEST(RFBEncryptedRecords, AWriteLargerThanARecordIsSplit) {
    NRef<RecordingOutputStream> stream = nnew<RecordingOutputStream>();
    NRef<RFBNetworkDest> dest = RFBNetworkDest::destWithStream(stream.get());
    ASSERT_EQ(dest->enableEncryption(cbcCryptor().get()).code(), 0);
    Bytes big = pattern(RFBNetworkDest::kMaxRecordData + 10, 9);
    ASSERT_EQ(dest->writeBytesLocked(big.data(), big.size()).code(), 0);
    std::vector<Bytes> pieces = stream->pieces();
    ASSERT_EQ(pieces.size(), 2u);
    EXPECT_EQ(pieces[0].size(), 65522u);  // 65498 + 22 = 65520, the most a record holds
    EXPECT_EQ(pieces[1].size(), 34u);
}

TEST(RFBEncryptedRecords, WriterToReaderRoundTrip) {
    NRef<NMutableData> wire = NMutableData::data();
    NRef<RFBNetworkDest> dest =
        RFBNetworkDest::destWithStream(NDataOutputStream::streamWithData(wire.get()).get());
    ASSERT_EQ(dest->sendKeyEvent(true, 0x61).code(), 0);  // plain, before encryption starts
    ASSERT_EQ(dest->enableEncryption(cbcCryptor().get()).code(), 0);
    ASSERT_EQ(dest->sendClientCutText("hello", 5).code(), 0);
    // Servers take records of up to 32768 data bytes; the client's writes stay below that here.
    Bytes big = pattern(30000, 4);
    ASSERT_EQ(dest->writeBytesLocked(big.data(), big.size()).code(), 0);
    ASSERT_EQ(dest->writeBytesLocked(big.data(), big.size()).code(), 0);
    big = big + big;

    // The reader takes the plain message, then switches to decryption (as after EncryptionInfo).
    NRef<RFBNetworkSource> source =
        RFBNetworkSource::sourceWithStream(NDataInputStream::streamWithData(wire.get()).get());
    Bytes key(8);
    ASSERT_EQ(source->readExactly(key.data(), key.size()).code(), 0);
    EXPECT_EQ(hexOf(key), "0401000000000061");
    ASSERT_EQ(source->enableDecryption(cbcCryptor().get()).code(), 0);
    EXPECT_EQ(source->enableDecryption(cbcCryptor().get()).code(), NResultFail.code());
    Bytes cut(13);
    ASSERT_EQ(source->readExactly(cut.data(), cut.size()).code(), 0);
    EXPECT_EQ(hexOf(cut), hexOf(bytesOf("06000000 00000005 'hello'")));
    Bytes back(big.size());
    ASSERT_EQ(source->readExactly(back.data(), back.size()).code(), 0);
    EXPECT_EQ(back, big);
    uint8_t more;
    EXPECT_EQ(source->readExactly(&more, 1).code(), NResultEOF.code());
}

// ---- the reader ----

TEST(RFBEncryptedInput, DeliversInPiecesAndKeepsTheRest) {
    Bytes hundred = pattern(100, 7);
    NRef<RFBAppleEncryptedInputStream> reader = readerOver(serverRecords({{hundred}}));
    NResult r;
    EXPECT_EQ(readSome(reader.get(), 10, &r), Bytes(hundred.begin(), hundred.begin() + 10));
    EXPECT_EQ(r.code(), 0);
    // The source holds nothing more: the next reads come from what was kept.
    EXPECT_EQ(readSome(reader.get(), 50, &r), Bytes(hundred.begin() + 10, hundred.begin() + 60));
    EXPECT_EQ(readSome(reader.get(), 500, &r), Bytes(hundred.begin() + 60, hundred.end()));
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(reader->sequenceNumber(), 1u);
    readSome(reader.get(), 1, &r);
    EXPECT_EQ(r.code(), NResultEOF.code());
}

TEST(RFBEncryptedInput, AnEmptyRecordDeliversNothing) {
    NRef<RFBAppleEncryptedInputStream> reader = readerOver(serverRecords({{Bytes()}, {bytesOf("99"), 1}}));
    NResult r;
    EXPECT_TRUE(readSome(reader.get(), 4, &r).empty());
    EXPECT_EQ(r.code(), 0);
    EXPECT_EQ(readSome(reader.get(), 4, &r), bytesOf("99"));
    EXPECT_EQ(reader->sequenceNumber(), 2u);
}

// A source that hands out a few bytes at a time, with "nothing yet" between: records arrive split
// at every possible place.
class TrickleInputStream : public NInputStream {
    N_OBJECT(TrickleInputStream)
public:
    TrickleInputStream(Bytes bytes, size_t step) : bytes_(std::move(bytes)), step_(step) {}
    void* cast(const char* token) override {
        N_CAST_AS(TrickleInputStream)
        return NInputStream::cast(token);
    }
    NResult waitForDataWithTimeout(double) override { return at_ < bytes_.size() ? NResultOK : NResultEOF; }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        *count = 0;
        if (at_ >= bytes_.size()) return NResultEOF;
        if ((pauses_++ % 2) == 0) return NResultEmpty;
        size_t n = std::min<size_t>({step_, size_t(length), bytes_.size() - at_});
        std::copy(bytes_.begin() + long(at_), bytes_.begin() + long(at_ + n), static_cast<uint8_t*>(buffer));
        at_ += n;
        *count = n;
        return NResultOK;
    }

private:
    Bytes bytes_;
    size_t step_;
    size_t at_ = 0;
    uint64_t pauses_ = 0;
};

TEST(RFBEncryptedInput, RecordsSplitAnywhereAreReassembled) {
    Bytes a = pattern(37, 1), b = pattern(300, 2), c = pattern(1, 3);
    for (size_t step : {1, 3, 17, 100}) {
        SCOPED_TRACE(step);
        NRef<NInputStream> trickle = nnew<TrickleInputStream>(serverRecords({{a}, {b, 1}, {c, 2}}), step);
        NRef<RFBNetworkSource> source = RFBNetworkSource::sourceWithStream(trickle.get());
        ASSERT_EQ(source->enableDecryption(cbcCryptor().get()).code(), 0);
        Bytes all(a.size() + b.size() + c.size());
        ASSERT_EQ(source->readExactly(all.data(), all.size()).code(), 0);
        EXPECT_EQ(all, a + b + c);
    }
}

TEST(RFBEncryptedInput, LengthLimits) {
    NResult r;
    Bytes most = pattern(RFBAppleEncryptedInputStream::kMaxDataLength, 5);
    NRef<RFBAppleEncryptedInputStream> reader = readerOver(serverRecords({{most, 0, 32800}}));
    EXPECT_EQ(readSome(reader.get(), most.size(), &r), most);
    EXPECT_EQ(r.code(), 0);
}

TEST(RFBEncryptedInput, RefusesRecordsThatCannotBeValid) {
    struct Row {
        const char* name;
        Bytes stream;
        const char* log;
    };
    Bytes padding = zeros(64);
    const Row rows[] = {
        {"digest made with the wrong counter", serverRecords({{bytesOf("01"), 1}}),
         "encrypted stream corruption!"},
        {"second record repeats counter 0", serverRecords({{bytesOf("01"), 0}, {bytesOf("02"), 0}}),
         "encrypted stream corruption!"},
        {"damaged digest", serverRecords({{pattern(40, 1), 0, -1, -1, true}}),
         "encrypted stream corruption!"},
        {"encrypted length 32801", bytesOf("8021") + zeros(32801), "invalid encrypted packet size!"},
        {"encrypted length below 22", bytesOf("0010") + padding, "invalid encrypted packet size!"},
        {"encrypted length 0", bytesOf("0000") + padding, "invalid encrypted packet size!"},
        {"encrypted length not whole blocks", bytesOf("0028") + padding, "invalid encrypted packet size!"},
        {"data length beyond 32768", serverRecords({{Bytes(), 0, 32800, 32769}}),
         "invalid decrypted packet size!"},
        {"data length beyond the record", serverRecords({{Bytes(), 0, 32, 11}}),
         "invalid decrypted packet size!"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        LogCapture log;
        NRef<RFBAppleEncryptedInputStream> reader = readerOver(row.stream);
        NResult r;
        Bytes got;
        for (int i = 0; i < 3 && r.isOK(); ++i) got = got + readSome(reader.get(), 1000, &r);
        EXPECT_EQ(r.code(), NResultFail.code());
        EXPECT_TRUE(log.mentions(row.log));
        // The stream is out of step for good.
        readSome(reader.get(), 1, &r);
        EXPECT_EQ(r.code(), NResultFail.code());
    }
}

TEST(RFBEncryptedInput, ShortSourceAndCancel) {
    Bytes records = serverRecords({{pattern(20, 1)}});
    records.resize(records.size() - 5);
    NRef<RFBAppleEncryptedInputStream> reader = readerOver(records);
    NResult r;
    EXPECT_TRUE(readSome(reader.get(), 20, &r).empty());
    EXPECT_EQ(r.code(), NResultEOF.code());
    NRef<RFBAppleEncryptedInputStream> cancelled = readerOver(serverRecords({{pattern(20, 1)}}));
    cancelled->cancel();
    readSome(cancelled.get(), 20, &r);
    EXPECT_EQ(r.code(), NResultCancelled.code());
    EXPECT_EQ(cancelled->waitForDataWithTimeout(0).code(), NResultCancelled.code());
}
