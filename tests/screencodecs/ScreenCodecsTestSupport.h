// What the screen codec tests share: a bit writer (most significant bit first, no alignment), a
// stand-in for the remote-screen layer over a real frame buffer, pixel reads in R, G, B, A order, and a
// Huffman encoder for the typical tables.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <map>
#include <utility>
#include <vector>

#include "foundation/core/NLock.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "media/screencodecs/NVSHuffman.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "renderer_api/RFBFramebuffer.h"

class BitWriter {
public:
    void bits(uint32_t value, int count) {
        for (int i = count - 1; i >= 0; --i) bit((value >> i) & 1);
    }
    void bit(uint32_t b) {
        if (used_ % 8 == 0) bytes_.push_back(0);
        if (b) bytes_.back() |= uint8_t(0x80 >> (used_ % 8));
        ++used_;
    }
    void byte(uint8_t b) { bits(b, 8); }
    void bytes(const std::vector<uint8_t>& all) {
        for (uint8_t b : all) byte(b);
    }
    // Zero bits up to a whole byte, then `count` zero bytes (room for a decoder's look-ahead).
    void pad(int count = 2) {
        while (used_ % 8) bit(0);
        for (int i = 0; i < count; ++i) byte(0);
    }
    const std::vector<uint8_t>& data() const { return bytes_; }
    uint64_t bitCount() const { return used_; }

private:
    std::vector<uint8_t> bytes_;
    uint64_t used_ = 0;
};

// The remote-screen layer as the decoders see it: the session's layer over a frame buffer of the
// given format.
class TestLayer : public RFBFrameBufferLayer {
public:
    explicit TestLayer(int32_t format) { frameBuffer()->setInternalFormat(format); }
    RFBFramebuffer* fb() { return frameBuffer().get(); }
};

using RGBA = std::array<uint8_t, 4>;

// The pixel at (x, y) as R, G, B, A (16-bit formats widened by the canvas's own read).
inline RGBA pixelAt(RFBFramebuffer* fb, int64_t x, int64_t y) {
    uint8_t rgba[4] = {};
    fb->readPixels(NIntRect{{x, y}, {1, 1}}, rgba, 4);
    return RGBA{rgba[0], rgba[1], rgba[2], rgba[3]};
}

inline bool areaIs(RFBFramebuffer* fb, NIntRect rect, RGBA want) {
    for (int64_t y = rect.origin.y; y < rect.origin.y + rect.size.height; ++y)
        for (int64_t x = rect.origin.x; x < rect.origin.x + rect.size.width; ++x)
            if (pixelAt(fb, x, y) != want) return false;
    return true;
}

// Codes of a Huffman specification (T.81 Annex C): symbol -> (code, length).
inline std::map<uint8_t, std::pair<uint32_t, int>> huffmanCodes(const NVSHuffmanTableDef& table) {
    std::map<uint8_t, std::pair<uint32_t, int>> codes;
    uint32_t code = 0;
    int index = 0;
    for (int length = 1; length <= 16; ++length, code <<= 1)
        for (int i = 0; i < table.counts[length]; ++i) codes[table.values[index++]] = {code++, length};
    return codes;
}

// Writes Huffman symbols and T.81 size/extra-bit values.
class HuffmanWriter {
public:
    explicit HuffmanWriter(const NVSHuffmanTableDef& table) : codes_(huffmanCodes(table)) {}
    void symbol(BitWriter& w, uint8_t s) const {
        auto it = codes_.find(s);
        ASSERT_NE(it, codes_.end()) << "no code for " << int(s);
        w.bits(it->second.first, it->second.second);
    }
    static int sizeOf(int32_t v) {
        int size = 0;
        for (uint32_t a = uint32_t(v < 0 ? -v : v); a; a >>= 1) ++size;
        return size;
    }
    // The value's bits of its size category (negative values as v - 1 in `size` bits).
    static void valueBits(BitWriter& w, int32_t v) {
        int size = sizeOf(v);
        if (size) w.bits(uint32_t(v < 0 ? v + (1 << size) - 1 : v), size);
    }

private:
    std::map<uint8_t, std::pair<uint32_t, int>> codes_;
};
