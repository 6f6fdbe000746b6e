// The MVS screen decoder: the tile codec of RFB encoding 1011, handed one update at a time by the RFB
// client. An update covers a rectangle of the frame buffer and is a full update (every 8 x 8 tile of the
// rectangle: fills, copies, masks, coarse DCT tiles, tiles from the cache), a partial update (refines
// earlier DCT tiles to full precision and keeps the result in a cache of 65000 entries), or a new pair
// of quantisation tables. Per-tile state for the whole frame buffer lives between updates.
//
// Outside input: both bit streams of an update are bounded by its bytes (reading past them fails the
// update with NResultMVSMalformed), an update whose tiles reach beyond the tile table is refused, and
// block copies are cut to the frame.
//
// Threads: decodeUpdate runs on the RFB connection's thread; full and partial updates hold the frame
// buffer's lock for the whole update (and call nothing of the layer meanwhile). No lock of its own.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"
#include "media/screencodecs/MVSRecords.h"
#include "media/screencodecs/NVSHuffman.h"
#include "media/screencodecs/NVSKernels.h"
#include "media/screencodecs/NVSZeroedArray.h"

class MQDPFrameBufferLayer;
struct MVSFullUpdate;
class NVSBitReader;
class RFBFramebuffer;

// A malformed MVS update.
constexpr NResult NResultMVSMalformed = -1001;

// Update types (byte 0).
enum MVSUpdateType : uint8_t { kMVSUpdateFull = 0, kMVSUpdatePartial = 1, kMVSUpdateQuantization = 2 };

class QDDecoderMVS : public NObject {
    N_OBJECT(QDDecoderMVS)
public:
    QDDecoderMVS();

    void* cast(const char* token) override;

    // Draws one update of the rectangle into the layer's frame buffer: 0, NResultFail for a frame
    // buffer format the decoder cannot draw into (or a layer without a frame buffer), or
    // NResultMVSMalformed.
    NResult decodeUpdate(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                         uint64_t length, MObject* layer);
    // The name the RFB client's decoder calls it by.
    NResult updateQuantization(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                               uint64_t length, MObject* layer) {
        return decodeUpdate(x, y, width, height, bytes, length, layer);
    }
    // True (the start): a cache index outside the cache fails the update; false: it is logged and the
    // tile shows the last pixel block again.
    void setStrictCacheIndex(bool strict) { strictCacheIndex_ = strict; }

    // ---- state the tests look at ----
    int32_t lastLoaded() const { return lastLoaded_; }
    int32_t writeIndex() const { return writeIndex_; }
    uint32_t entryCount() const { return entryCount_; }

protected:
    ~QDDecoderMVS() override;

private:
    // One tile of an update's rectangle.
    struct TilePlace {
        int64_t x, y;           // top-left pixel
        int64_t width, height;  // visible size
        int64_t index;          // in the tile table
    };

    NResult prepare(MObject* layer);
    NResult makeTileTable(int64_t width, int64_t height);
    bool tilesInside(int64_t x, int64_t y, int64_t width, int64_t height) const;
    TilePlace placeOf(int64_t x, int64_t y, int64_t width, int64_t height, int64_t xoff, int64_t yoff) const;
    NResult updateQuantizationTables(const uint8_t* bytes, uint64_t length);

    NResult decodeFull(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                       uint64_t length);
    NResult readRunHeader(MVSFullUpdate& update, uint32_t* kind, int64_t* run);
    NResult decodeFullTile(MVSFullUpdate& update, uint32_t kind, const TilePlace& place);
    NResult decodeMaskTile(MVSFullUpdate& update, bool localColors, const TilePlace& place);
    NResult decodeColorTile(MVSFullUpdate& update, const TilePlace& place);
    NResult readColor(NVSBitReader& reader, uint32_t* color);
    NResult decodeDCTTile(MVSFullUpdate& update, const TilePlace& place);
    NResult decodeDCTCoefficients(MVSFullUpdate& update, int* boundary, bool* store);
    NResult readLargeMagnitude(NVSBitReader& reader, int k, int32_t* value);

    NResult decodePartial(int64_t x, int64_t y, int64_t width, int64_t height, const uint8_t* bytes,
                          uint64_t length);
    NResult decodePartialTile(NVSBitReader& reader, const TilePlace& place, int crCount, int cbCount);
    NResult refineTile(NVSBitReader& reader, const TilePlace& place, int crCount, int cbCount);
    NResult refineLuma(NVSBitReader& reader, const MVSTileRecord& record);
    NResult decodeChromaBand(NVSBitReader& reader, NVSBlock* block, int count);
    NResult loadFromCache(int64_t index, const TilePlace& place);
    void storeInCache();

    void copyBlock(int64_t sourceX, int64_t sourceY, const TilePlace& place);
    void transformAndConvert();
    void drawPixelBlock(const TilePlace& place);
    uint32_t packColor(int32_t y, int32_t cb, int32_t cr) const;

    NRef<NObject> layerObject_;
    MQDPFrameBufferLayer* layer_ = nullptr;  // the interface of layerObject_
    NRef<RFBFramebuffer> frameBuffer_;

    NVSBlock quantLuminance_{};
    NVSBlock quantChrominance_{};
    int32_t crR_[256], cbB_[256], crG_[256], cbG_[256];
    NVS_Huffman lumaAC_;

    NVSZeroedArray<MVSTileRecord> tiles_;
    int64_t tilesPerRow_ = 0, tileRows_ = 0;
    int64_t tableWidth_ = 0, tableHeight_ = 0;

    NVSZeroedArray<MVSCacheEntry> cache_;
    int32_t lastLoaded_ = 0;
    int32_t writeIndex_ = 0;
    uint32_t entryCount_ = 0;
    uint32_t updateCounter_ = 0;

    NVSBlockTriple working_{};
    NVSBlockTriple samples_{};
    NVSPixelBlock pixels_{};
    NVSColorKernel colorKernel_ = nullptr;
    bool rgbaOrder_ = false;
    bool strictCacheIndex_ = true;
};
