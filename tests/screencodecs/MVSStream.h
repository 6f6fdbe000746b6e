// MVS updates written bit by bit from the update format's rules, and a decoder over a test layer.
#pragma once

#include <vector>

#include "ScreenCodecsTestSupport.h"
#include "media/screencodecs/QDDecoderMVS.h"

// The unary count n: n - 1 one bits and a zero.
inline void mvsUnary(BitWriter& w, int n) {
    for (int i = 1; i < n; ++i) w.bit(1);
    w.bit(0);
}

// The signed value code.
inline void mvsSigned(BitWriter& w, int v) {
    int m = v < 0 ? -v : v;
    uint32_t sign = v < 0;
    if (m == 0) {
        mvsUnary(w, 1);
        w.bit(0);
    } else if (m == 1) {
        mvsUnary(w, 1);
        w.bit(1);
        w.bit(sign);
    } else if (m < 4) {
        mvsUnary(w, 2);
        w.bits(uint32_t(m - 2) << 1 | sign, 2);
    } else if (m < 8) {
        mvsUnary(w, 3);
        w.bits(uint32_t(m - 4) << 1 | sign, 3);
    } else {
        mvsUnary(w, 3 + m / 8);
        w.bits(uint32_t(m % 8) << 1 | sign, 4);
    }
}

// A full update: run headers in stream A, tile data in stream B.
class MVSFull {
public:
    MVSFull() { a.bit(0); }  // the bit the decoder skips
    MVSFull& run(uint32_t kind, int count) {
        a.bits(kind, 3);
        if (count == 1) {
            a.bit(0);
            return *this;
        }
        a.bit(1);
        if (count <= 16) {
            a.bits(uint32_t(count - 2), 4);
            return *this;
        }
        uint32_t v = uint32_t(count - 17);
        a.bits(15, 4);
        a.byte(uint8_t((v & 0x7F) | (v >= 0x80 ? 0x80 : 0)));
        if (v >= 0x80) a.byte(uint8_t(((v >> 7) & 0x7F) | (v >= 0x4000 ? 0x80 : 0)));
        if (v >= 0x4000) a.byte(uint8_t(v >> 14));
        return *this;
    }
    // Kind 3 / the masked kind 4: the row mask, then a pixel mask for every clear row bit.
    MVSFull& masks(uint8_t rows, const std::vector<uint8_t>& pixelMasks) {
        b.byte(rows);
        for (uint8_t m : pixelMasks) b.byte(m);
        return *this;
    }
    MVSFull& color(uint8_t y, uint8_t cb6, uint8_t cr6) {
        b.bits(y, 8);
        b.bits(cb6, 6);
        b.bits(cr6, 6);
        return *this;
    }
    // A DCT tile that is not a repeat: g, the chroma values (unless reused), Y's DC, then `ac` bits.
    MVSFull& dct(uint32_t g, int svCb, int svCr, int svY) {
        b.bit(0);
        b.bits(g, 2);
        if (!(g & 2)) {
            mvsSigned(b, svCb);
            mvsSigned(b, svCr);
        }
        mvsSigned(b, svY);
        return *this;
    }
    MVSFull& endOfBlock() {
        b.bits(0b0010, 4);
        return *this;
    }
    // The update's bytes (with the end marker unless told not to).
    std::vector<uint8_t> bytes(uint8_t e0 = 10, uint8_t e1 = 20, bool marker = true) const {
        BitWriter runs = a, tiles = b;
        runs.pad(0);
        if (marker) tiles.byte(0x6D);
        tiles.pad(0);
        uint32_t offset = uint32_t(6 + runs.data().size());
        std::vector<uint8_t> out = {0, e0, e1, uint8_t(offset >> 16), uint8_t(offset >> 8), uint8_t(offset)};
        out.insert(out.end(), runs.data().begin(), runs.data().end());
        out.insert(out.end(), tiles.data().begin(), tiles.data().end());
        return out;
    }

    BitWriter a, b;
};

// A partial update's stream; bytes() adds the header and the "mvs" marker.
struct MVSPartial {
    std::vector<uint8_t> bytes(uint8_t crCount = 0, uint8_t cbCount = 0, bool markers = true) const {
        BitWriter stream = w;
        if (markers) stream.bytes({0x6D, 0x76, 0x73});
        stream.pad(0);
        std::vector<uint8_t> out = {1, crCount, cbCount};
        out.insert(out.end(), stream.data().begin(), stream.data().end());
        return out;
    }
    BitWriter w;
};

struct MVSFixture {
    MVSFixture(int64_t width, int64_t height, int32_t format = NBitmapFormatRGBA32)
        : layer(nnew<TestLayer>(format)), decoder(nnew<QDDecoderMVS>()) {
        (void)layer->fb()->setPhysicalSize(NIntSize{width, height});  // checked by the updates
    }
    NResult update(int64_t x, int64_t y, int64_t width, int64_t height, const std::vector<uint8_t>& bytes) {
        return decoder->decodeUpdate(x, y, width, height, bytes.data(), bytes.size(), layer.get());
    }
    RFBFramebuffer* fb() { return layer->fb(); }

    NRef<TestLayer> layer;
    NRef<QDDecoderMVS> decoder;
};
