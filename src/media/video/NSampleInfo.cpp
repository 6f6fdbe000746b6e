#include "media/video/NSampleInfo.h"

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"

namespace {

// Field numbers.
constexpr int32_t kRectsFieldCount = 0;
constexpr int32_t kRectsFieldRects = 1;
constexpr uint64_t kRectBytes = 32;

enum : int32_t {
    kWindowFieldIdentifier = 0,
    kWindowFieldFlag = 1,
    kWindowFieldFirstValue = 2,
    kWindowFieldX = 3,
    kWindowFieldY = 4,
    kWindowFieldWidth = 5,
    kWindowFieldHeight = 6,
    kWindowFieldSecondValue = 7,
    kWindowFieldTitle = 8,
};

constexpr int32_t kWindowListFieldWindow = 0;

void putLittleEndian(uint8_t* out, int64_t value) {
    for (int i = 0; i < 8; ++i) out[i] = uint8_t(uint64_t(value) >> (8 * i));
}

int64_t getLittleEndian(const uint8_t* in) {
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) value |= uint64_t(in[i]) << (8 * i);
    return int64_t(value);
}

// Decodes the float field into `value` (widened); the status of the read.
NResult decodeFloat(MDataDecoder* decoder, int32_t field, double* value) {
    float f = 0;
    NResult result = decoder->decodeFloatForKey(&f, field);
    if (result == NResultOK) *value = double(f);
    return result;
}

}  // namespace

// ---- rectangles ----

NSampleInfoRects::NSampleInfoRects() = default;

NSampleInfoRects::~NSampleInfoRects() {
    rects_.resize(0);
}

void* NSampleInfoRects::cast(const char* token) {
    N_CAST_AS(NSampleInfoRects)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

NRef<NString> NSampleInfoRects::description() {
    NRef<NMutableString> text = NMutableString::string();
    for (uint64_t i = 0; i < rects_.count; ++i) {
        const NSampleRect& r = rects_.items[i];
        text->appendFormat(NSTR("NSampleInfoRects[%lld] %lld:%lld %lld:%lld\n"), static_cast<long long>(i),
                           static_cast<long long>(r.x), static_cast<long long>(r.y),
                           static_cast<long long>(r.width), static_cast<long long>(r.height));
    }
    return text;
}

NResult NSampleInfoRects::encode(MDataEncoder* encoder) {
    if (rects_.count > uint64_t(INT32_MAX) / kRectBytes) return NResultInvalidArguments;
    NResult result = encoder->encodeInt32ForKey(int32_t(rects_.count), kRectsFieldCount);
    if (result != NResultOK) return result;
    NByteVector bytes{};
    bytes.resize(rects_.count * kRectBytes);
    for (uint64_t i = 0; i < rects_.count; ++i) {
        const NSampleRect& r = rects_.items[i];
        uint8_t* out = bytes.items + i * kRectBytes;
        putLittleEndian(out, r.x);
        putLittleEndian(out + 8, r.y);
        putLittleEndian(out + 16, r.width);
        putLittleEndian(out + 24, r.height);
    }
    result = encoder->encodeBytesForKey(bytes.items, bytes.count, kRectsFieldRects);
    bytes.resize(0);
    return result;
}

NResult NSampleInfoRects::decode(MDataDecoder* decoder) {
    int32_t count = 0;
    NResult result = decoder->decodeInt32ForKey(&count, kRectsFieldCount);
    if (result != NResultOK) return result;
    if (count < 0) return NResultFail;
    NRef<NData> data;
    result = decoder->decodeDataForKey(&data, kRectsFieldRects);
    if (result != NResultOK) return result;
    // The count and the bytes must agree, so a count alone never sizes anything.
    if (data->length() != uint64_t(count) * kRectBytes) return NResultFail;
    rects_.resize(uint64_t(count));
    const uint8_t* in = data->bytes();
    for (uint64_t i = 0; i < uint64_t(count); ++i, in += kRectBytes)
        rects_.items[i] = NSampleRect{getLittleEndian(in), getLittleEndian(in + 8), getLittleEndian(in + 16),
                                      getLittleEndian(in + 24)};
    return NResultOK;
}

// ---- windows ----

NSampleWindowInfo::NSampleWindowInfo(uint32_t identifier, uint8_t flag, uint32_t firstValue, double x,
                                     double y, double width, double height, uint32_t secondValue,
                                     NString* title)
    : identifier_(identifier),
      flag_(flag),
      firstValue_(firstValue),
      x_(x),
      y_(y),
      width_(width),
      height_(height),
      secondValue_(secondValue),
      title_(title) {}

NSampleWindowInfo::NSampleWindowInfo(uint32_t identifier, uint8_t flag, uint32_t firstValue, double x,
                                     double y, double width, double height, uint32_t secondValue,
                                     uint8_t firstByte, uint8_t secondByte, uint32_t thirdValue,
                                     NString* title)
    : NSampleWindowInfo(identifier, flag, firstValue, x, y, width, height, secondValue, title) {
    firstByte_ = firstByte;
    secondByte_ = secondByte;
    thirdValue_ = thirdValue;
}

void* NSampleWindowInfo::cast(const char* token) {
    N_CAST_AS(NSampleWindowInfo)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

NResult NSampleWindowInfo::encode(MDataEncoder* encoder) {
    NResult result = encoder->encodeUInt32ForKey(identifier_, kWindowFieldIdentifier);
    if (result == NResultOK) result = encoder->encodeUInt8ForKey(flag_, kWindowFieldFlag);
    if (result == NResultOK) result = encoder->encodeUInt32ForKey(firstValue_, kWindowFieldFirstValue);
    if (result == NResultOK) result = encoder->encodeFloatForKey(float(x_), kWindowFieldX);
    if (result == NResultOK) result = encoder->encodeFloatForKey(float(y_), kWindowFieldY);
    if (result == NResultOK) result = encoder->encodeFloatForKey(float(width_), kWindowFieldWidth);
    if (result == NResultOK) result = encoder->encodeFloatForKey(float(height_), kWindowFieldHeight);
    if (result == NResultOK) result = encoder->encodeUInt32ForKey(secondValue_, kWindowFieldSecondValue);
    if (result == NResultOK && title_) result = encoder->encodeStringForKey(title_.get(), kWindowFieldTitle);
    return result;
}

NResult NSampleWindowInfo::decode(MDataDecoder* decoder) {
    NResult result = decoder->decodeUInt32ForKey(&identifier_, kWindowFieldIdentifier);
    if (result == NResultOK) result = decoder->decodeUInt8ForKey(&flag_, kWindowFieldFlag);
    if (result == NResultOK) result = decoder->decodeUInt32ForKey(&firstValue_, kWindowFieldFirstValue);
    if (result == NResultOK) result = decodeFloat(decoder, kWindowFieldX, &x_);
    if (result == NResultOK) result = decodeFloat(decoder, kWindowFieldY, &y_);
    if (result == NResultOK) result = decodeFloat(decoder, kWindowFieldWidth, &width_);
    if (result == NResultOK) result = decodeFloat(decoder, kWindowFieldHeight, &height_);
    if (result == NResultOK) result = decoder->decodeUInt32ForKey(&secondValue_, kWindowFieldSecondValue);
    if (result == NResultOK && decoder->occurrencesOfField(kWindowFieldTitle) > 0) {
        NRef<NString> title;
        result = decoder->decodeStringForKey(&title, kWindowFieldTitle);
        if (result == NResultOK) title_ = title;
    }
    return result;
}

// ---- window lists ----

NSampleWindowList::NSampleWindowList(NArray* windows) {
    if (windows) windows_ = NMutableArray::arrayWithArray(windows);
}

void* NSampleWindowList::cast(const char* token) {
    N_CAST_AS(NSampleWindowList)
    if (void* p = NObject::cast(token)) return p;
    N_CAST_AS(MDataCoding)
    return nullptr;
}

NResult NSampleWindowList::encode(MDataEncoder* encoder) {
    if (!windows_) return NResultFail;
    uint64_t count = windows_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NSampleWindowInfo* window = ncast<NSampleWindowInfo>(windows_->objectAtIndexNoRetain(i));
        if (!window) return NResultInvalidArguments;
        NResult result = encoder->encodeCodingObjectForKey(window, kWindowListFieldWindow);
        if (result != NResultOK) return result;
    }
    return NResultOK;
}

NResult NSampleWindowList::decode(MDataDecoder* decoder) {
    NRef<NMutableArray> windows = NMutableArray::array();
    uint64_t count = decoder->occurrencesOfField(kWindowListFieldWindow);
    for (uint64_t i = 0; i < count; ++i) {
        NRef<NSampleWindowInfo> window = nnew<NSampleWindowInfo>();
        NResult result = decoder->decodeCodingObject(window.get(), kWindowListFieldWindow, i);
        if (result != NResultOK) return result;
        windows->addObject(window.get());
    }
    windows_ = windows;
    return NResultOK;
}
