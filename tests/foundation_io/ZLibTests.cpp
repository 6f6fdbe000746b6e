// Inflating and deflating: gzip files made by the gzip program, raw and zlib streams made by zlib
// itself, read back through NGUnZipStream and NZLibHelper; NGZipStream's output read by gzip.
#include <gtest/gtest.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NGUnZipStream.h"
#include "foundation/io/NGZipStream.h"
#include "foundation/io/NZLibHelper.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Text-like bytes with some noise: compresses, but not to nothing.
Bytes sample(size_t count, uint32_t seed = 1) {
    Bytes out(count);
    uint32_t x = seed;
    const char* words = "the quick brown fox jumps over the lazy dog ";
    for (size_t i = 0; i < count; ++i) {
        x = x * 1103515245u + 12345u;
        out[i] = (x >> 28) == 0 ? uint8_t(x >> 16) : uint8_t(words[i % 44]);
    }
    return out;
}

Bytes byteVectorOf(NData* data) {
    return data ? Bytes(data->bytes(), data->bytes() + data->length()) : Bytes();
}

// zlib's own deflate in the given form (window bits), optionally ending each piece with a sync flush.
Bytes deflated(const Bytes& input, int windowBits, size_t pieces = 1) {
    z_stream z;
    std::memset(&z, 0, sizeof(z));
    EXPECT_EQ(deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, windowBits, 8, Z_DEFAULT_STRATEGY), Z_OK);
    Bytes out(deflateBound(&z, input.size()) + 64 * pieces);
    z.next_out = out.data();
    z.avail_out = uInt(out.size());
    size_t step = input.size() / pieces;
    for (size_t i = 0; i < pieces; ++i) {
        size_t begin = i * step, end = i + 1 == pieces ? input.size() : begin + step;
        z.next_in = const_cast<Bytef*>(input.data() + begin);
        z.avail_in = uInt(end - begin);
        EXPECT_NE(deflate(&z, i + 1 == pieces ? Z_FINISH : Z_SYNC_FLUSH), Z_STREAM_ERROR);
    }
    out.resize(out.size() - z.avail_out);
    deflateEnd(&z);
    return out;
}

// A folder of its own for files made by the gzip program.
class GZipFiles : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/quendal-zlib-XXXXXX";
        ASSERT_TRUE(mkdtemp(pattern));
        folder_ = pattern;
    }
    void TearDown() override { std::system(("rm -rf '" + folder_ + "'").c_str()); }

    std::string path(const char* name) { return folder_ + "/" + name; }
    void writeFile(const std::string& file, const Bytes& bytes) {
        std::ofstream out(file, std::ios::binary);
        out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    Bytes readFile(const std::string& file) {
        std::ifstream in(file, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    // Runs a shell command; true when it exits with 0.
    bool run(const std::string& command) { return std::system(command.c_str()) == 0; }
    // The gzip program's compression of the bytes.
    Bytes gzipped(const Bytes& input, const char* name) {
        writeFile(path(name), input);
        EXPECT_TRUE(run("gzip -c '" + path(name) + "' > '" + path(name) + ".gz'"));
        return readFile(path(name) + std::string(".gz"));
    }

    std::string folder_;
};

// Everything the stream gives until its end (null on a failure).
NRef<NData> drain(NInputStream* stream) {
    return NData::dataWithContentsOfStream(stream);
}

NRef<NGUnZipStream> unzipOver(const Bytes& compressed, int32_t mode) {
    NRef<NGUnZipStream> stream = NGUnZipStream::streamWithMode(mode);
    EXPECT_EQ(stream->setSourceStream(NDataInputStream::streamWithData(
                                          NData::dataWithBytes(compressed.data(), compressed.size()).get())
                                          .get()),
              NResultOK);
    return stream;
}

// A source that hands out one byte per read and has nothing every other time, as a slow socket does.
class TrickleStream : public NInputStream {
public:
    explicit TrickleStream(Bytes bytes) : bytes_(std::move(bytes)) {}
    NResult waitForDataWithTimeout(double) override {
        if (isCancelled()) return NResultCancelled;
        return position_ < bytes_.size() ? NResultOK : NResultEOF;
    }
    NResult read(void* buffer, uint64_t length, uint64_t* count) override {
        if (count) *count = 0;
        if (isCancelled()) return NResultCancelled;
        if (position_ >= bytes_.size()) return NResultEOF;
        if ((dry_ = !dry_)) return NResultEmpty;
        static_cast<uint8_t*>(buffer)[0] = bytes_[position_++];
        if (count) *count = 1;
        return NResultOK;
    }
    uint64_t position() const { return position_; }

private:
    Bytes bytes_;
    uint64_t position_ = 0;
    bool dry_ = false;
};

// A source that never has anything (and never waits).
class DrySource : public NInputStream {
public:
    NResult waitForDataWithTimeout(double) override {
        return isCancelled() ? NResultCancelled : NResultEmpty;
    }
    NResult read(void*, uint64_t, uint64_t* count) override {
        if (count) *count = 0;
        return isCancelled() ? NResultCancelled : NResultEmpty;
    }
};

// ---- gzip files ----

TEST_F(GZipFiles, GUnZipReadsWhatGZipWrote) {
    Bytes original = sample(300000);
    Bytes gz = gzipped(original, "sample");
    ASSERT_GT(gz.size(), 18u);
    EXPECT_EQ(byteVectorOf(drain(unzipOver(gz, NGUnZipStream::kModeGZip).get()).get()), original);

    NResult status = NResultFail;
    NRef<NMutableData> data = NZLibHelper::helper()->decompressData(
        NData::dataWithBytes(gz.data(), gz.size()).get(), NZLibFormatGZip, NZLibHelper::kNoLimit, &status);
    EXPECT_EQ(status, NResultOK);
    EXPECT_EQ(byteVectorOf(data.get()), original);
}

TEST_F(GZipFiles, ConcatenatedMembersInflateInOrder) {
    Bytes first = sample(5000, 1), second = sample(7000, 2);
    Bytes gz = gzipped(first, "first");
    Bytes more = gzipped(second, "second");
    gz.insert(gz.end(), more.begin(), more.end());
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    EXPECT_EQ(byteVectorOf(drain(unzipOver(gz, NGUnZipStream::kModeGZip).get()).get()), both);
    EXPECT_EQ(
        byteVectorOf(
            NZLibHelper::helper()->decompressData(NData::dataWithBytes(gz.data(), gz.size()).get(), 2).get()),
        both);
}

TEST_F(GZipFiles, ASlowSourceIsWaitedFor) {
    Bytes original = sample(40000, 3);
    Bytes gz = gzipped(original, "slow");
    NRef<TrickleStream> source = nnew<TrickleStream>(gz);
    NRef<NGUnZipStream> stream = NGUnZipStream::streamWithMode(NGUnZipStream::kModeGZip);
    ASSERT_EQ(stream->setSourceStream(source.get()), NResultOK);
    // read never waits: with nothing inflated yet it answers -102.
    uint8_t byte;
    uint64_t count = 9;
    EXPECT_EQ(stream->read(&byte, 1, &count), NResultEmpty);
    EXPECT_EQ(count, 0u);
    Bytes out(original.size());
    uint64_t total = 0;
    EXPECT_EQ(stream->readFully(out.data(), out.size(), &total), NResultOK);
    EXPECT_EQ(out, original);
    EXPECT_EQ(stream->waitForDataWithTimeout(1.0), NResultEOF);
    EXPECT_EQ(stream->read(&byte, 1, &count), NResultEOF);
    EXPECT_EQ(stream->inflatedLength(), original.size());
}

TEST_F(GZipFiles, GZipReadsWhatNGZipStreamWrote) {
    Bytes original = sample(120000, 4);
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NGZipStream> gz = NGZipStream::streamWithDestination(
        NDataOutputStream::streamWithData(sink.get()).get(), NZLibFormatGZip);
    ASSERT_TRUE(gz);
    EXPECT_EQ(gz->setCompressionLevel(1), NResultOK);
    for (size_t at = 0; at < original.size(); at += 7777)
        ASSERT_EQ(gz->write(original.data() + at, std::min<size_t>(7777, original.size() - at)), NResultOK);
    EXPECT_EQ(gz->finish(), NResultOK);
    EXPECT_EQ(gz->finish(), NResultOK);
    EXPECT_EQ(gz->write("x", 1), NResultFail);  // the stream has ended
    writeFile(path("ours.gz"), byteVectorOf(sink.get()));
    ASSERT_TRUE(run("gzip -dc '" + path("ours.gz") + "' > '" + path("ours") + "'"));
    EXPECT_EQ(readFile(path("ours")), original);
}

// ---- raw and zlib streams ----

TEST(GUnZipStream, RawAndZLibStreamsInflate) {
    Bytes original = sample(100000, 5);
    const struct {
        int32_t mode;
        int windowBits;
    } forms[] = {
        {NGUnZipStream::kModeRaw, -15}, {NGUnZipStream::kModeZLib, 15}, {NGUnZipStream::kModeGZip, 31}};
    for (auto form : forms) {
        Bytes compressed = deflated(original, form.windowBits);
        EXPECT_EQ(byteVectorOf(drain(unzipOver(compressed, form.mode).get()).get()), original) << form.mode;
        EXPECT_EQ(
            byteVectorOf(NZLibHelper::helper()
                             ->decompressData(
                                 NData::dataWithBytes(compressed.data(), compressed.size()).get(), form.mode)
                             .get()),
            original)
            << form.mode;
        // The wrong form is damaged data, not an empty result.
        int32_t other =
            form.mode == NGUnZipStream::kModeRaw ? NGUnZipStream::kModeZLib : NGUnZipStream::kModeRaw;
        NRef<NGUnZipStream> wrong = unzipOver(compressed, other);
        EXPECT_FALSE(drain(wrong.get())) << form.mode;
    }
}

TEST(GUnZipStream, ReadsOfAnySizeWithOrWithoutWaitsGiveTheSameBytes) {
    // Reads below and above the size inflated straight into the reader's buffer, after waits (which
    // leave bytes ready in the stream) and without, over two concatenated gzip members and over a
    // member cut short: the same bytes every time, the count of inflated bytes right after each read,
    // and the end or the failure only after every byte before it.
    Bytes first = sample(150000, 11), second = sample(90000, 12);
    Bytes whole = deflated(first, 31);
    Bytes more = deflated(second, 31);
    whole.insert(whole.end(), more.begin(), more.end());
    Bytes both = first;
    both.insert(both.end(), second.begin(), second.end());
    Bytes cut = deflated(first, 31);
    cut.resize(cut.size() * 2 / 3);
    struct Pattern {
        std::vector<uint64_t> sizes;  // taken in turn
        bool waitFirst;
    };
    const Pattern patterns[] = {
        {{1}, false},   {{4095}, true},          {{4096}, false},   {{4096}, true},     {{65536}, false},
        {{8192}, true}, {{100, 70000, 3}, true}, {{300000}, false}, {{5000, 1}, false}, {{16384, 4097}, true},
    };
    for (const Pattern& pattern : patterns) {
        for (bool damaged : {false, true}) {
            SCOPED_TRACE(testing::Message()
                         << "first size " << pattern.sizes[0] << (pattern.waitFirst ? " wait" : "")
                         << (damaged ? " cut short" : ""));
            NRef<NGUnZipStream> stream = unzipOver(damaged ? cut : whole, NGUnZipStream::kModeGZip);
            Bytes out;
            NResult last = NResultOK;
            for (size_t turn = 0; last == NResultOK; ++turn) {
                const uint64_t size = pattern.sizes[turn % pattern.sizes.size()];
                if (pattern.waitFirst) last = stream->waitForDataWithTimeout(5.0);
                if (last != NResultOK) break;
                Bytes buffer(size);
                uint64_t count = 99;
                last = stream->read(buffer.data(), size, &count);
                if (last != NResultOK) {
                    EXPECT_EQ(count, 0u);
                    break;
                }
                ASSERT_GT(count, 0u);
                ASSERT_LE(count, size);
                out.insert(out.end(), buffer.begin(), buffer.begin() + long(count));
                ASSERT_EQ(stream->inflatedLength(), out.size());
            }
            if (damaged) {
                EXPECT_EQ(last, NResultZLibError);
                ASSERT_LT(out.size(), first.size());
                EXPECT_TRUE(std::equal(out.begin(), out.end(), first.begin()));
            } else {
                EXPECT_EQ(last, NResultEOF);
                EXPECT_EQ(out, both);
            }
        }
    }
}

TEST(GUnZipStream, TheCompressedLengthBoundsWhatIsTakenFromTheSource) {
    Bytes original = sample(20000, 6);
    Bytes compressed = deflated(original, 15);
    Bytes withTrailer = compressed;
    const char trailer[] = "NEXT MESSAGE";
    withTrailer.insert(withTrailer.end(), trailer, trailer + 12);
    NRef<NDataInputStream> source =
        NDataInputStream::streamWithData(NData::dataWithBytes(withTrailer.data(), withTrailer.size()).get());
    NRef<NGUnZipStream> stream = NGUnZipStream::streamWithMode(NGUnZipStream::kModeZLib);
    ASSERT_EQ(stream->setSourceStream(source.get()), NResultOK);
    stream->setCompressedLength(int64_t(compressed.size()));
    EXPECT_EQ(byteVectorOf(drain(stream.get()).get()), original);
    char rest[32] = {};
    uint64_t count = 0;
    EXPECT_EQ(source->readFully(rest, 12, &count), NResultOK);  // left where it was
    EXPECT_STREQ(rest, "NEXT MESSAGE");
}

TEST(GUnZipStream, DataCutShortIsAnErrorNotAnEnd) {
    Bytes original = sample(50000, 7);
    for (int bits : {15, 31}) {
        Bytes compressed = deflated(original, bits);
        Bytes cut(compressed.begin(), compressed.begin() + long(compressed.size() / 2));
        int32_t mode = bits == 31 ? NGUnZipStream::kModeGZip : NGUnZipStream::kModeZLib;
        NRef<NGUnZipStream> stream = unzipOver(cut, mode);
        Bytes out(original.size());
        uint64_t total = 0;
        EXPECT_EQ(stream->readFully(out.data(), out.size(), &total), NResultZLibError);
        EXPECT_LT(total, original.size());
        EXPECT_EQ(stream->waitForDataWithTimeout(0), NResultZLibError);  // and it stays so

        // The same when the compressed length runs out first.
        NRef<NGUnZipStream> bounded = unzipOver(compressed, mode);
        bounded->setCompressedLength(int64_t(compressed.size() - 1));
        EXPECT_FALSE(drain(bounded.get()));

        NResult status = NResultOK;
        EXPECT_FALSE(NZLibHelper::helper()->decompressData(NData::dataWithBytes(cut.data(), cut.size()).get(),
                                                           mode, NZLibHelper::kNoLimit, &status));
        EXPECT_EQ(status, NResultZLibError);
    }
}

TEST(GUnZipStream, DamagedDataIsRefused) {
    Bytes compressed = deflated(sample(30000, 8), 31);
    compressed[compressed.size() - 6] ^= 0x55;  // the CRC of the trailer
    EXPECT_FALSE(drain(unzipOver(compressed, NGUnZipStream::kModeGZip).get()));
    Bytes garbage = sample(500, 9);
    EXPECT_FALSE(drain(unzipOver(garbage, NGUnZipStream::kModeZLib).get()));
    NResult status = NResultOK;
    EXPECT_FALSE(NZLibHelper::helper()->decompressData(
        NData::dataWithBytes(garbage.data(), garbage.size()).get(), 1, NZLibHelper::kNoLimit, &status));
    EXPECT_EQ(status, NResultZLibError);
}

TEST(GUnZipStream, InflatedOutputIsCappedWhereTheCallerKnowsALimit) {
    Bytes original = Bytes(1 << 20, 'A');  // a megabyte of one letter: a tiny bomb
    Bytes compressed = deflated(original, 15);
    ASSERT_LT(compressed.size(), 5000u);

    NRef<NGUnZipStream> capped = unzipOver(compressed, NGUnZipStream::kModeZLib);
    capped->setMaximumLength(100000);
    EXPECT_FALSE(drain(capped.get()));
    uint8_t byte;
    EXPECT_EQ(capped->read(&byte, 1, nullptr), NResultOverflow);
    NRef<NGUnZipStream> exact = unzipOver(compressed, NGUnZipStream::kModeZLib);
    exact->setMaximumLength(original.size());
    EXPECT_EQ(byteVectorOf(drain(exact.get()).get()), original);

    NRef<NZLibHelper> helper = NZLibHelper::helper();
    NRef<NData> data = NData::dataWithBytes(compressed.data(), compressed.size());
    NResult status = NResultOK;
    EXPECT_FALSE(helper->decompressData(data.get(), 1, 100000, &status));
    EXPECT_EQ(status, NResultOverflow);
    EXPECT_EQ(byteVectorOf(helper->decompressData(data.get(), 1, original.size(), &status).get()), original);
    EXPECT_EQ(status, NResultOK);
}

TEST(GUnZipStream, SetUpMistakesAndCancel) {
    NRef<NGUnZipStream> noSource = NGUnZipStream::streamWithMode(NGUnZipStream::kModeGZip);
    uint8_t byte;
    EXPECT_EQ(noSource->read(&byte, 1, nullptr), NResultNotReady);
    EXPECT_EQ(noSource->setSourceStream(nullptr), NResultInvalidArguments);
    EXPECT_EQ(NGUnZipStream::streamWithMode(7)->setSourceStream(nnew<DrySource>().get()),
              NResultInvalidArguments);

    NRef<DrySource> source = nnew<DrySource>();
    NRef<NGUnZipStream> stream = NGUnZipStream::streamWithMode(NGUnZipStream::kModeZLib);
    ASSERT_EQ(stream->setSourceStream(source.get()), NResultOK);
    EXPECT_EQ(stream->setSourceStream(source.get()), NResultInvalidArguments);  // once only
    EXPECT_EQ(stream->waitForDataWithTimeout(5.0), NResultEmpty);
    EXPECT_EQ(stream->read(&byte, 1, nullptr), NResultEmpty);
    EXPECT_EQ(stream->substream().get(), static_cast<NStream*>(source.get()));
    stream->cancel();
    EXPECT_TRUE(source->isCancelled());  // passed on, so a wait on it ends
    EXPECT_EQ(stream->waitForDataWithTimeout(5.0), NResultCancelled);
    EXPECT_EQ(stream->read(&byte, 1, nullptr), NResultCancelled);
}

// ---- the helper's operations and result codes ----

TEST(ZLibHelper, PartsContinueOneStreamAndReportTheirState) {
    Bytes original = sample(60000, 10);
    Bytes compressed = deflated(original, 15);
    NRef<NZLibHelper> helper = NZLibHelper::helper();
    Bytes out(original.size() + 100);
    const uint8_t* in = compressed.data();
    uint64_t inLeft = compressed.size();
    uint8_t* at = out.data();
    uint64_t outLeft = 1000;  // a row at a time
    NResult result = NResultOK;
    int calls = 0;
    while (result == NResultOK) {
        uint64_t feed = std::min<uint64_t>(inLeft, 777);
        uint64_t fed = feed;
        result = helper->decompressBufferPart(&in, &fed, &at, &outLeft, false, NZLibFormatZLib);
        inLeft -= feed - fed;
        if (outLeft == 0) outLeft = 1000;
        ++calls;
    }
    EXPECT_EQ(result, NResultEOF);
    EXPECT_GT(calls, 10);
    EXPECT_EQ(uint64_t(at - out.data()), original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), out.begin()));
    // The ended stream keeps saying so.
    uint64_t none = 0, room = 10;
    EXPECT_EQ(helper->decompressBufferPart(&in, &none, &at, &room, true, NZLibFormatZLib), NResultEOF);
    // A stream that needs input it is not given can make no progress.
    NRef<NZLibHelper> starved = NZLibHelper::helper();
    uint64_t half = compressed.size() / 2;
    const uint8_t* s = compressed.data();
    uint8_t* o = out.data();
    uint64_t oLeft = out.size();
    EXPECT_EQ(starved->decompressBufferPart(&s, &half, &o, &oLeft, true, NZLibFormatZLib), NResultOK);
    EXPECT_EQ(half, 0u);
    EXPECT_EQ(starved->decompressBufferPart(&s, &none, &o, &oLeft, true, NZLibFormatZLib),
              NResultZLibBufError);

    // Damaged input on a fresh helper.
    NRef<NZLibHelper> other = NZLibHelper::helper();
    Bytes garbage = sample(64, 11);
    const uint8_t* g = garbage.data();
    uint64_t gLeft = garbage.size();
    o = out.data();
    oLeft = out.size();
    EXPECT_EQ(other->decompressBufferPart(&g, &gLeft, &o, &oLeft, true, NZLibFormatZLib), NResultZLibError);
}

TEST(ZLibHelper, DecompressBufferReportsWhatItProduced) {
    // Two payloads of one stream, each ended with a sync flush, as a screen encoding sends them.
    Bytes original = sample(20000, 12);
    Bytes compressed = deflated(original, 15, 2);
    // Where the first payload ends: inflate the whole stream in steps to find the flush point.
    z_stream probe;
    std::memset(&probe, 0, sizeof(probe));
    inflateInit(&probe);
    Bytes scratch(original.size());
    size_t split = 0;
    for (size_t n = 1; n <= compressed.size(); ++n) {
        probe.next_in = compressed.data() + n - 1;
        probe.avail_in = 1;
        probe.next_out = scratch.data() + probe.total_out;
        probe.avail_out = uInt(scratch.size() - probe.total_out);
        inflate(&probe, Z_SYNC_FLUSH);
        if (probe.total_out == original.size() / 2) {
            split = n;
            break;
        }
    }
    inflateEnd(&probe);
    ASSERT_GT(split, 0u);

    NRef<NZLibHelper> helper = NZLibHelper::helper();
    Bytes out(original.size());
    uint64_t produced = 0;
    EXPECT_EQ(helper->decompressBuffer(compressed.data(), split, out.data(), out.size(), &produced),
              NResultOK);
    EXPECT_EQ(produced, original.size() / 2);
    // The second payload holds the end of the stream: zlib answers Z_STREAM_END, which this call
    // reports as an error (a screen encoding's stream never ends), with all bytes produced.
    uint64_t rest = 0;
    EXPECT_EQ(helper->decompressBuffer(compressed.data() + split, compressed.size() - split,
                                       out.data() + produced, out.size() - produced, &rest),
              NResultZLibError);
    EXPECT_EQ(produced + rest, original.size());
    EXPECT_EQ(out, original);

    // A capacity too small: Z_OK with the output full, and the count says how much is valid.
    NRef<NZLibHelper> small = NZLibHelper::helper();
    Bytes part(100);
    EXPECT_EQ(small->decompressBuffer(compressed.data(), split, part.data(), part.size(), &produced),
              NResultOK);
    EXPECT_EQ(produced, 100u);
    // Garbage: -130, and nothing produced.
    NRef<NZLibHelper> bad = NZLibHelper::helper();
    Bytes garbage = sample(64, 13);
    EXPECT_EQ(bad->decompressBuffer(garbage.data(), garbage.size(), part.data(), part.size(), &produced),
              NResultZLibError);
    EXPECT_EQ(produced, 0u);
}

TEST(ZLibHelper, UncompressResultCodes) {
    Bytes original = sample(5000, 14);
    Bytes compressed = deflated(original, 15);
    Bytes out(original.size() + 500);
    uint64_t length = out.size();
    EXPECT_EQ(NZLibHelper::uncompress(compressed.data(), compressed.size(), out.data(), &length), NResultOK);
    EXPECT_EQ(length, original.size());
    EXPECT_TRUE(std::equal(original.begin(), original.end(), out.begin()));
    length = 100;
    EXPECT_EQ(NZLibHelper::uncompress(compressed.data(), compressed.size(), out.data(), &length),
              NResultZLibBufError);
    Bytes garbage = sample(64, 15);
    length = out.size();
    EXPECT_EQ(NZLibHelper::uncompress(garbage.data(), garbage.size(), out.data(), &length), NResultFail);
    EXPECT_FALSE(NZLibHelper::helper()->decompressData(nullptr, 1));
    EXPECT_FALSE(NZLibHelper::helper()->decompressData(NData::dataWithBytes("x", 1).get(), 5));
}

// ---- deflating ----

TEST(GZipStream, ZLibFormatWithFlushAndLevelChanges) {
    Bytes original = sample(80000, 16);
    NRef<NMutableData> sink = NMutableData::data();
    NRef<NGZipStream> stream =
        NGZipStream::streamWithDestination(NDataOutputStream::streamWithData(sink.get()).get());
    ASSERT_TRUE(stream);
    EXPECT_EQ(stream->setCompressionLevel(10), NResultInvalidArguments);
    ASSERT_EQ(stream->write(original.data(), 40000), NResultOK);
    // After a flush, everything written so far can be inflated from what reached the destination.
    ASSERT_EQ(stream->flush(), NResultOK);
    NRef<NZLibHelper> helper = NZLibHelper::helper();
    Bytes out(original.size());
    uint64_t produced = 0;
    EXPECT_EQ(helper->decompressBuffer(sink->bytes(), sink->length(), out.data(), out.size(), &produced),
              NResultOK);
    EXPECT_EQ(produced, 40000u);
    EXPECT_EQ(stream->setCompressionLevel(9), NResultOK);
    ASSERT_EQ(stream->write(original.data() + 40000, 40000), NResultOK);
    ASSERT_EQ(stream->finish(), NResultOK);
    EXPECT_EQ(byteVectorOf(NZLibHelper::helper()->decompressData(sink.get(), NZLibFormatZLib).get()),
              original);
    EXPECT_FALSE(NGZipStream::streamWithDestination(nullptr));
    EXPECT_FALSE(NGZipStream::streamWithDestination(NDataOutputStream::streamWithData(sink.get()).get(), 9));
}

TEST(GZipStream, ADestinationFailureIsPassedOnAndStays) {
    class Refusing : public NOutputStream {
    public:
        NResult write(const void*, uint64_t) override { return NResultFileIOError; }
    };
    NRef<NGZipStream> stream = NGZipStream::streamWithDestination(nnew<Refusing>().get());
    Bytes original = sample(200000, 17);
    EXPECT_EQ(stream->write(original.data(), original.size()), NResultFileIOError);
    EXPECT_EQ(stream->write("x", 1), NResultFileIOError);
    EXPECT_EQ(stream->finish(), NResultFileIOError);
}

}  // namespace
