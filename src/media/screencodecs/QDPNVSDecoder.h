// The NVS screen decoder: the system's own screen video format (media format 414, codec "NVS"). A frame
// is a bit stream of 8 x 8 blocks grouped into rectangles; each block is a flat fill, a two-colour bit
// mask, a copy of its left or upper neighbour, a skip, or a coefficient block (Huffman-coded, quantised
// Y, Cb and Cr, refined progressively over frames, remembered per grid cell and kept in a ring cache of
// 50000 entries that later frames name by index).
//
// Registered under "QDPDecoder". The QDP video channel hands it the stream's type (setSourceType), the
// remote-screen layer (setFrameBufferLayer) and then every frame in arrival order (writeSample), on one
// thread at a time. It draws straight into the layer's frame buffer, holding the frame buffer's lock
// for a whole frame, marks what it drew dirty, and produces no samples. The first frame fixes the size
// (from the sample's type) and sets the layer's content rectangle, before that lock is taken; a new
// stream size needs a new decoder.
//
// Outside input: every field is read through a bounded bit reader; a frame that names something
// outside the grid, the cache or the tables fails (NResultFail, or NResultInsufficientData when the
// data ends early) and what it drew before stays drawn.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "media/screencodecs/NVSHuffman.h"
#include "media/screencodecs/NVSKernels.h"
#include "media/screencodecs/NVSZeroedArray.h"
#include "media/transforms/NMediaTransform.h"

class MQDPFrameBufferLayer;

// The interface name under which the system's own screen decoders are registered and answer cast.
inline constexpr char kQDPDecoderInterface[] = "QDPDecoder";
class NVSBitReader;
class NBitmap;
class NString;
class RFBFramebuffer;

constexpr int32_t kNVSCacheEntries = 50000;
// The largest frame the decoder takes: a side of 16384 pixels and the pixels of a 7680 x 4320 screen
// (the per-cell coefficient grid is about 26 bytes per pixel).
constexpr int64_t kNVSMaxDimension = 16384;
constexpr int64_t kNVSMaxPixels = int64_t(7680) * 4320;

// Block kinds (4 bits in the stream).
enum NVSBlockKind : uint32_t {
    NVS_FILL_BLACK = 0,
    NVS_FILL_WHITE = 1,
    NVS_FILL_COLOR = 2,
    NVS_BITMASK_BW = 3,
    NVS_BITMASK_COLOR = 4,
    NVS_REPEAT_LEFT = 5,
    NVS_REPEAT_ABOVE = 6,
    NVS_JPEG = 7,
    NVS_JPEG_CACHED = 8,
    NVS_JPEG_CACHE_SYNC = 9,
    NVS_SKIP = 10,
};

class QDPNVSDecoder : public NObject, public MMediaDest {
    N_OBJECT(QDPNVSDecoder)
public:
    QDPNVSDecoder();

    void* cast(const char* token) override;

    // Keeps the layer and its frame buffer (a layer without MQDPFrameBufferLayer leaves none).
    virtual void setFrameBufferLayer(MObject* layer);
    // "NVS".
    virtual NRef<NString> codecName();
    // False: the channel makes a new decoder for every stream.
    virtual bool keepsDecoderForNextStream();

    // 0 for format 414, NResultFail otherwise; changes nothing.
    NResult setSourceType(NMediaType* type) override;
    // Decodes one frame: 0, NResultInsufficientData when the data ends inside a field, NResultFail for
    // any other fault (and when no layer with a frame buffer was given).
    NResult writeSample(NMediaSample* sample, uint32_t options) override;

    // ---- state the tests look at ----
    uint8_t quantFactor() const { return quantFactor_; }
    int32_t cacheNext() const { return cacheNext_; }
    int32_t cacheCount() const { return cacheCount_; }
    NIntSize frameSize() const { return NIntSize{width_, height_}; }

    // One grid cell: the kind last stored, its coefficients, the cache entry it refers to and the
    // number of zigzag positions (from 0) its coefficients hold.
    struct Tile {
        NVSBlockTriple coefficients;
        uint32_t kind;
        uint16_t cacheIndex;
        uint8_t count;
    };
    // The cell at block column and row (null outside the grid).
    const Tile* tileAt(int64_t column, int64_t row) const;

protected:
    ~QDPNVSDecoder() override;

private:
    struct CacheEntry {
        NVSBlockTriple coefficients;
        uint8_t count;
    };
    // What one rectangle's block loop needs.
    struct BlockPlace {
        int64_t x, y;           // top-left pixel
        int64_t width, height;  // visible size
        int64_t column, row;    // within the rectangle (for the log)
        Tile* tile;
    };

    void setUpOptimizations();
    NResult initialise(NMediaType* type);
    NResult readFrameHeader(NVSBitReader& reader);
    NResult readHuffmanTables(NVSBitReader& reader);
    void setQuantFactor(uint8_t q);
    NResult decodeRectangle(NVSBitReader& reader);
    NResult decodeBlocks(NVSBitReader& reader, NIntRect rect, int band);
    NResult decodeBlock(NVSBitReader& reader, uint32_t kind, const BlockPlace& place, int band,
                        uint16_t* skip);
    NResult decodeMask(NVSBitReader& reader, uint32_t kind, const BlockPlace& place);
    NResult decodeRepeat(uint32_t kind, const BlockPlace& place);
    NResult decodeJPEG(NVSBitReader& reader, const BlockPlace& place, int band);
    NResult decodeCached(NVSBitReader& reader, const BlockPlace& place);
    NResult decodeBand(NVSBitReader& reader, bool isNew, int start, int end);
    void storeInCache(int32_t index, uint8_t count);
    // Transform and convert the working blocks into the pixel block, then draw it.
    void drawWorkingBlocks(const BlockPlace& place);
    // The pixel block (in the bitmap's 32-bit byte order, or R, G, B, A for 16-bit bitmaps) into the
    // frame buffer, clipped to the visible size and the frame.
    void drawPixelBlock(const BlockPlace& place);

    NRef<NObject> layerObject_;
    MQDPFrameBufferLayer* layer_ = nullptr;  // the interface of layerObject_
    NRef<RFBFramebuffer> frameBuffer_;
    bool initialised_ = false;
    int64_t width_ = 0, height_ = 0, columns_ = 0, rows_ = 0;

    NVSBlock quantLuminance_{};
    NVSBlock quantChrominance_{};
    NVSBlockTriple working_{};
    NVSBlockTriple samples_{};
    NVSPixelBlock pixels_{};
    uint8_t quantFactor_ = 0;

    NVSHuffmanTableDef specs_[4]{};
    NVS_Huffman tables_[4];

    NVSZeroedArray<CacheEntry> cache_;
    int32_t cacheNext_ = 0;
    int32_t cacheCount_ = 0;
    NVSZeroedArray<Tile> tiles_;

    bool kernelsReady_ = false;
    NVSInverseDCTTripleKernel inverseDCT_ = nullptr;
    NVSColorKernel colorKernel_ = nullptr;
    int32_t kernelFormat_ = 0;  // the byte order the colour kernel writes (RGBA32 or BGRA32)
    // The frame being decoded: the bitmap (locked), its size, and whether it is in the kernel's byte
    // order, so pixel blocks go straight into its rows (else through the frame buffer's conversion).
    NBitmap* frameBitmap_ = nullptr;
    NIntSize frameBitmapSize_{0, 0};
    bool frameDirect_ = false;
};
