// The RFB client's MVS decoder (encoding 1011): created by the RFB decoder factory through the class
// registry, it reads a length and one packet and hands it to the MVS codec; at other pixel sizes and
// for packets beyond the limit it refuses without reading the packet.
#include <gtest/gtest.h>

#include <vector>

#include "ScreenCodecsTestSupport.h"
#include "foundation/containers/NData.h"
#include "foundation/io/NDataStreams.h"
#include "media/screencodecs/QDDecoderMVS.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/decoders/RFBDecoderFactory.h"
#include "rfb/decoders/RFBDecoderMVS.h"

namespace {

std::vector<uint8_t> lengthAnd(uint32_t length, const std::vector<uint8_t>& packet) {
    std::vector<uint8_t> out{uint8_t(length >> 24), uint8_t(length >> 16), uint8_t(length >> 8),
                             uint8_t(length)};
    out.insert(out.end(), packet.begin(), packet.end());
    return out;
}

struct MVSRig {
    NRef<TestLayer> layer = nnew<TestLayer>(NBitmapFormatBGRA32);
    NRef<RFBNetworkSource> source;
    NRef<RFBDecoder> decoder = rfbDecoderForEncoding(kRFBEncodingAppleMVS);

    explicit MVSRig(const std::vector<uint8_t>& bytes) {
        NRef<NData> data = NData::dataWithBytes(bytes.data(), bytes.size());
        source = RFBNetworkSource::sourceWithStream(NDataInputStream::streamWithData(data.get()).get());
        (void)layer->frameBuffer()->setPhysicalSize(NIntSize{8, 8});
        if (decoder) (void)decoder->setupWithSource(source.get(), layer.get());
    }
    NResult decode(int32_t bits) {
        RFBPixelFormat format;
        format.bitsPerPixel = uint8_t(bits);
        return decoder->decodeRect(NIntRect{{0, 0}, {8, 8}}, format);
    }
    uint8_t next() {
        uint8_t byte = 0;
        EXPECT_EQ(source->readExactly(&byte, 1), NResultOK);
        return byte;
    }
};

}  // namespace

TEST(RFBDecoderMVS, PacketsReachTheCodec) {
    std::vector<uint8_t> tables(129, 1);
    tables[0] = kMVSUpdateQuantization;
    std::vector<uint8_t> shortTables(tables.begin(), tables.end() - 1);
    MVSRig rig(lengthAnd(129, tables));
    ASSERT_TRUE(rig.decoder);
    EXPECT_NE(rig.decoder->cast(RFBDecoderMVS::kClass), nullptr);
    EXPECT_EQ(rig.decode(32), NResultOK);
    MVSRig broken(lengthAnd(128, shortTables));
    EXPECT_EQ(broken.decode(32), NResultMVSMalformed);
}

TEST(RFBDecoderMVS, RefusalsReadNothingOfThePacket) {
    MVSRig sixteen(std::vector<uint8_t>{0x42});
    EXPECT_EQ(sixteen.decode(16), NResultFBUnsupportedColorDepth);
    EXPECT_EQ(sixteen.next(), 0x42);
    MVSRig tooBig(lengthAnd(100000001, {0x42}));
    EXPECT_EQ(tooBig.decode(32), NResultFBInvalidMessageFormat);
    EXPECT_EQ(tooBig.next(), 0x42);
    // At the limit the length is taken: the packet is read (here it ends early).
    MVSRig atLimit(lengthAnd(100000000, {0x42}));
    EXPECT_EQ(atLimit.decode(32), NResultEOF);
}
