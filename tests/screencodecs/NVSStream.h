// NVS frames written bit by bit from the stream's rules, and a decoder over a test layer to run them.
#pragma once

#include <vector>

#include "ScreenCodecsTestSupport.h"
#include "media/samples/NMediaSample.h"
#include "media/screencodecs/QDPNVSDecoder.h"
#include "media/types/NMediaType.h"

// One component of a coefficient block: the DC value (written only for new blocks) and the non-zero
// values of the band by zigzag position.
struct NVSComponent {
    NVSComponent(int32_t dcValue = 0, std::vector<std::pair<int, int32_t>> acValues = {})
        : dc(dcValue), ac(std::move(acValues)) {}
    int32_t dc;
    std::vector<std::pair<int, int32_t>> ac;
};

class NVSStream {
public:
    // The frame header: H (the typical tables again, or `tables` when given), Q (quant factor 0-63,
    // or none when negative), I.
    explicit NVSStream(int quant = -1, bool invalidate = false,
                       const std::vector<NVSHuffmanTableDef>* tables = nullptr) {
        w.bit(tables != nullptr);
        w.bit(quant >= 0);
        w.bit(invalidate);
        if (tables) {
            for (const NVSHuffmanTableDef& tableDef : *tables) {
                for (uint8_t c : tableDef.counts) w.byte(c);
                for (int i = 0; i < kNVSHuffmanValues; ++i) w.byte(tableDef.values[i]);
            }
        }
        if (quant >= 0) w.bits(uint32_t(quant), 6);
    }
    // A rectangle at block (bx, by), `width` x `height` pixels, blocks carrying `band` positions.
    NVSStream& rect(uint32_t bx, uint32_t by, uint32_t width, uint32_t height, int band = 1) {
        w.bits(0, 2);
        w.bits(bx, 13);
        w.bits(by, 13);
        w.bits(width, 16);
        w.bits(height, 16);
        w.bits(uint32_t(band - 1), 6);
        return *this;
    }
    NVSStream& kind(uint32_t k) {
        w.bits(k, 4);
        return *this;
    }
    NVSStream& fill(uint8_t r, uint8_t g, uint8_t b) {
        kind(NVS_FILL_COLOR);
        w.bytes({r, g, b});
        return *this;
    }
    NVSStream& mask(const std::vector<uint8_t>& rows) {
        kind(NVS_BITMASK_BW);
        w.bytes(rows);
        return *this;
    }
    NVSStream& skip(uint16_t n) {
        kind(NVS_SKIP);
        w.bits(n, 16);
        return *this;
    }
    NVSStream& cached(uint16_t index) {
        kind(NVS_JPEG_CACHED);
        w.bits(index, 16);
        return *this;
    }
    // A JPEG block; the band runs over zigzag positions [start, end).
    NVSStream& jpeg(bool isNew, bool updateCache, int start, int end, const NVSComponent& y,
                    const NVSComponent& cb = {}, const NVSComponent& cr = {}) {
        kind(NVS_JPEG);
        w.bit(isNew);
        w.bit(updateCache);
        const NVSComponent* components[3] = {&y, &cb, &cr};
        for (int c = 0; c < 3; ++c) {
            if (isNew) {
                (c ? chromaDC_ : lumaDC_).symbol(w, uint8_t(HuffmanWriter::sizeOf(components[c]->dc)));
                HuffmanWriter::valueBits(w, components[c]->dc);
            }
            if (end > 1) band(c ? chromaAC_ : lumaAC_, *components[c], start, end);
        }
        return *this;
    }
    // End of frame, padded.
    NVSStream& end() {
        w.bits(2, 2);
        w.pad();
        return *this;
    }

    BitWriter w;

private:
    void band(const HuffmanWriter& ac, const NVSComponent& component, int start, int end) {
        int k = start;
        for (const auto& [position, value] : component.ac) {
            int run = position - k;
            for (; run > 15; run -= 16) ac.symbol(w, 0xF0);
            ac.symbol(w, uint8_t(run << 4 | HuffmanWriter::sizeOf(value)));
            HuffmanWriter::valueBits(w, value);
            k = position + 1;
        }
        if (k < end) ac.symbol(w, 0x00);
    }

    HuffmanWriter lumaDC_{kNVSTypicalLuminanceDC}, lumaAC_{kNVSTypicalLuminanceAC};
    HuffmanWriter chromaDC_{kNVSTypicalChrominanceDC}, chromaAC_{kNVSTypicalChrominanceAC};
};

// A decoder for a `width` x `height` stream drawing into a test layer of the format.
struct NVSFixture {
    NVSFixture(int64_t width, int64_t height, int32_t format = NBitmapFormatRGBA32)
        : layer(nnew<TestLayer>(format)), decoder(nnew<QDPNVSDecoder>()) {
        type = NMutableMediaType::videoTypeWithFormat(414);
        type->setIntegerForKey(kNMediaTypeWidth, width);
        type->setIntegerForKey(kNMediaTypeHeight, height);
        EXPECT_EQ(decoder->setSourceType(type.get()), NResultOK);
        decoder->setFrameBufferLayer(layer.get());
    }
    NResult frame(const NVSStream& stream) { return frame(stream.w.data()); }
    NResult frame(const std::vector<uint8_t>& bytes) {
        NRef<NMediaSample> sample =
            NMediaSample::sampleWithBytes(type.get(), bytes.data(), bytes.size(), 0, -1.0, nullptr);
        return decoder->writeSample(sample.get(), 0);
    }
    RFBFramebuffer* fb() { return layer->fb(); }

    NRef<NMutableMediaType> type;
    NRef<TestLayer> layer;
    NRef<QDPNVSDecoder> decoder;
};
