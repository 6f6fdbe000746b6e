#include "rfb/decoders/RFBDecoderAppleCursor.h"

#include <cstring>

#include "foundation/core/NLog.h"
#include "foundation/io/NZLibHelper.h"
#include "media/imaging/NPixelFormat.h"
#include "rfb/RFBNetworkSource.h"

namespace {

constexpr char kRFBDecoderAppleCursorTag[] = "RFBDecoderAppleCursor";
constexpr uint32_t kLastPredefined = 5;
constexpr uint32_t kLastBuiltInNumber = 999;
constexpr int64_t kMaxSide = 512;

}  // namespace

RFBDecoderAppleCursor::RFBDecoderAppleCursor(int32_t format32)
    : format_(format32), bitmap_(NBitmapGeneric::bitmapWithFormat(format32)) {}

RFBDecoderAppleCursor::~RFBDecoderAppleCursor() = default;

void* RFBDecoderAppleCursor::cast(const char* token) {
    N_CAST_AS(RFBDecoderAppleCursor)
    return RFBDecoder::cast(token);
}

NResult RFBDecoderAppleCursor::decodeRect(NIntRect rect, const RFBPixelFormat&) {
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, 4);
    if (r.failed()) return r;
    uint32_t number = rfbReadU32(bytes);
    if (number <= kLastBuiltInNumber) {
        if (number > kLastPredefined) {
            nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelInfo,
                 "unknown predefined cursor, using arrow cursor.");
            number = 0;
        }
        usePredefined(number);
        return NResultOK;
    }
    return decodeNumber(rect, number);
}

NResult RFBDecoderAppleCursor::decodeNumber(NIntRect rect, uint32_t number) {
    bool reference =
        rect.origin.x == 0 && rect.origin.y == 0 && rect.size.width == 0 && rect.size.height == 0;
    if (reference) {
        auto found = cache_.find(number);
        if (found != cache_.end()) {
            nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelDebug, "using cached cursor data.");
            show(found->second);
            return NResultOK;
        }
        nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelInfo,
             "uncached cursor with id %d, received compressed cursor data is empty, so flushing compressed "
             "cursor data and using arrow cursor.",
             int(number));
    }
    Picture picture;
    bool used = false;
    NResult r = readPicture(rect, &picture, &used);
    if (r.failed()) return r;
    if (!used || reference) {
        usePredefined(0);
        return NResultOK;
    }
    nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelDebug, "caching cursor data with id %d.", int(number));
    remember(number, picture);
    show(picture);
    return NResultOK;
}

NResult RFBDecoderAppleCursor::readPicture(NIntRect rect, Picture* picture, bool* used) {
    uint8_t bytes[4];
    NResult r = source()->readExactly(bytes, 4);
    if (r.failed()) return r;
    uint64_t length = rfbReadU32(bytes);
    *used = length > 0;
    if (length == 0) return NResultOK;
    if (rect.size.width > kMaxSide || rect.size.height > kMaxSide) return NResultFBInvalidMessageFormat;
    uint8_t* data = readIntoNetworkBuffer(length, &r);
    if (!data) return r;
    uint64_t count = uint64_t(rect.size.width * rect.size.height);
    std::vector<uint8_t> inflated(count * 5);
    NRef<NZLibHelper> stream = NZLibHelper::helper();
    uint64_t produced = 0;
    r = stream->decompressBuffer(data, length, inflated.data(), inflated.size(), &produced);
    if (r.failed() || produced < inflated.size()) {
        nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelInfo, "inflate error: %d.", int(r.code()));
        return NResultFail;
    }
    picture->size = rect.size;
    picture->hotspot = rect.origin;
    picture->pixels.resize(count);
    for (uint64_t i = 0; i < count; ++i) {
        uint8_t* p = inflated.data() + i * 4;
        p[3] = inflated[count * 4 + i];
        picture->pixels[i] = npixel::load32(p);
    }
    return NResultOK;
}

void RFBDecoderAppleCursor::remember(uint32_t number, const Picture& picture) {
    if (cache_.find(number) == cache_.end()) {
        if (cacheOrder_.size() >= kMaxCachedCursors) {
            cache_.erase(cacheOrder_.front());
            cacheOrder_.pop_front();
        }
        cacheOrder_.push_back(number);
    }
    cache_[number] = picture;
}

void RFBDecoderAppleCursor::usePredefined(uint32_t number) {
    nlog(kRFBDecoderAppleCursorTag, this, kNLogLevelDebug, "using predefined %d.", int(number));
    Picture picture;
    picture.pixels = rfbPredefinedCursorPixels(int32_t(number), &picture.size, &picture.hotspot);
    show(picture);
}

void RFBDecoderAppleCursor::show(const Picture& picture) {
    hotspot_ = picture.hotspot;
    bitmap_->setSize(picture.size);
    if (!bitmap_->pixelData()) return;
    for (int64_t y = 0; y < picture.size.height; ++y) {
        std::memcpy(bitmap_->rowAddress(y), picture.pixels.data() + y * picture.size.width,
                    uint64_t(picture.size.width) * 4);
    }
}

NRef<NBitmap> RFBDecoderAppleCursor::predefinedCursorBitmap(int32_t number, NIntPoint* hotspot) {
    NIntSize size;
    NIntPoint spot;
    std::vector<uint32_t> pixels = rfbPredefinedCursorPixels(number, &size, &spot);
    NRef<NBitmapGeneric> bitmap =
        NBitmapGeneric::bitmapWithData(format_, size, size.width * 4, false, pixels.data(), true);
    if (hotspot) *hotspot = spot;
    return bitmap;
}
