// RFBClient: the Apple display pseudo-encodings (DisplayInfo, DisplayInfo2) with the screen-lock bit
// they carry, and the cursor position. The lock state is passed on at its first report and at every
// change.
#include <cstring>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "rfb/MRFBClientDelegate.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBNetworkSource.h"
#include "rfb/RFBWire.h"

namespace {

constexpr char kRFBClientDisplayInfoTag[] = "RFBClient";
constexpr uint64_t kDisplayRecord = 28;
constexpr uint64_t kDisplay2Record = 56;
constexpr uint32_t kAllDisplays = 0xFFFFFFFF;
constexpr uint32_t kLockBit = 0x1;

void put(NMutableDictionary* d, const char* key, NRef<NNumber> value) {
    d->setObjectForKey(value.get(), NString::stringWithUTF8String(key).get());
}

NRef<NNumber> num(int64_t v) {
    return NNumber::numberWithLongLong(v);
}

int16_t s16(const uint8_t* p) {
    return int16_t(rfbReadU16(p));
}

double f64(const uint8_t* p) {
    uint64_t bits = (uint64_t(rfbReadU32(p)) << 32) | rfbReadU32(p + 4);
    double value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

}  // namespace

void RFBClient::noteLockBit(uint32_t flags) {
    const bool locked = (flags & kLockBit) != 0;
    {
        NLockGuard guard(lock_);
        if (lockStateKnown_ && lockState_ == locked) return;
        lockStateKnown_ = true;
        lockState_ = locked;
    }
    if (MRFBClientDelegate* d = delegate()) d->rfbClientLockStateChanged(this, locked);
}

NResult RFBClient::readAppleDisplayInfo(NIntRect rect) {
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug, "Apple DisplayInfo message %d:%d.",
         int(rect.size.width), int(rect.size.height));
    uint8_t header[10];
    NResult r = source_->readExactly(header, sizeof header);
    if (r.failed()) return r;
    const uint16_t width = rfbReadU16(header), height = rfbReadU16(header + 2),
                   count = rfbReadU16(header + 8);
    const uint32_t flags = rfbReadU32(header + 4);
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo width = %d, height = %d, displayCount = %d, flags %x.", int(width), int(height),
         int(count), flags);
    std::vector<uint8_t> records;
    if ((r = readExactBytes(uint64_t(count) * kDisplayRecord, &records)).failed()) return r;
    if (rect.size.width == 0 || rect.size.height == 0) {
        nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug, "apple shitty displayinfo, ignoring");
        return NResultOK;
    }
    noteLockBit(flags);
    NRef<NMutableArray> displays = NMutableArray::array();
    NRef<NMutableDictionary> all = NMutableDictionary::dictionary();
    put(all.get(), "displayId", num(kAllDisplays));
    put(all.get(), "width", num(serverInitSize_.width));
    put(all.get(), "height", num(serverInitSize_.height));
    displays->addObject(all.get());
    uint32_t current = kAllDisplays;
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = records.data() + i * kDisplayRecord;
        nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
             "Apple DisplayInfo display %d: id = %8.8X, width = %d, height = %d, magic %x.", int(i),
             rfbReadU32(p), int(rfbReadU16(p + 4)), int(rfbReadU16(p + 6)), rfbReadU32(p + 8));
        nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
             "Apple DisplayInfo display %d pixelformat: %d bpp, truecolour %d, rm %d gm %d bm %d", int(i),
             int(p[12]), int(p[15]), int(rfbReadU16(p + 16)), int(rfbReadU16(p + 18)),
             int(rfbReadU16(p + 20)));
        NRef<NMutableDictionary> one = NMutableDictionary::dictionary();
        put(one.get(), "displayId", num(rfbReadU32(p)));
        put(one.get(), "width", num(rfbReadU16(p + 4)));
        put(one.get(), "height", num(rfbReadU16(p + 6)));
        displays->addObject(one.get());
        if (rfbReadU16(p + 4) == width && rfbReadU16(p + 6) == height) current = rfbReadU32(p);
    }
    MRFBClientDelegate* d = delegate();
    return d ? d->rfbClientDidReceiveDisplayInfo(this, NIntSize{width, height}, displays.get(), rect.size,
                                                 false, current)
             : NResultOK;
}

// One DisplayInfo2 record: scales, id, the logical and the scaled rectangle (top, left, bottom, right).
NRef<NMutableDictionary> RFBClient::display2Record(int32_t index, const uint8_t* p) {
    const int64_t top = s16(p + 20), left = s16(p + 22), bottom = s16(p + 24), right = s16(p + 26);
    const int64_t sTop = s16(p + 28), sLeft = s16(p + 30), sBottom = s16(p + 32), sRight = s16(p + 34);
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo2: display %d: id %8x, displayScale %lf, scale %lf, flags %8.8x.", int(index),
         rfbReadU32(p + 16), f64(p), f64(p + 8), rfbReadU32(p + 36));
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo2: display %d: rect %d:%d -> %d:%d.", int(index), int(left), int(top), int(right),
         int(bottom));
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo2: display %d: scaled rect %d:%d -> %d:%d.", int(index), int(sLeft), int(sTop),
         int(sRight), int(sBottom));
    NRef<NMutableDictionary> one = NMutableDictionary::dictionary();
    put(one.get(), "displayId", num(rfbReadU32(p + 16)));
    put(one.get(), "x", num(left));
    put(one.get(), "y", num(top));
    put(one.get(), "width", num(right - left));
    put(one.get(), "height", num(bottom - top));
    put(one.get(), "displayScale", NNumber::numberWithDouble(f64(p)));
    put(one.get(), "scale", NNumber::numberWithDouble(f64(p + 8)));
    put(one.get(), "scaledX", num(sLeft));
    put(one.get(), "scaledY", num(sTop));
    put(one.get(), "scaledWidth", num(sRight - sLeft));
    put(one.get(), "scaledHeight", num(sBottom - sTop));
    return one;
}

NResult RFBClient::readAppleDisplayInfo2(NIntRect rect) {
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug, "Apple DisplayInfo2 message, %d %d %d %d.",
         int(rect.origin.x), int(rect.origin.y), int(rect.size.width), int(rect.size.height));
    uint8_t header[22];
    NResult r = source_->readExactly(header, sizeof header);
    if (r.failed()) return r;
    NIntSize logical{rfbReadU16(header + 4), rfbReadU16(header + 6)};
    NIntSize scaled{rfbReadU16(header + 8), rfbReadU16(header + 10)};
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo2: width = %d, height = %d, scaledWidth = %d, scaledHeight = %d.",
         int(logical.width), int(logical.height), int(scaled.width), int(scaled.height));
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug,
         "Apple DisplayInfo2: size = %d, version = %d, displayId = %8x, flags = %8.8x, displayCount = %d.",
         int(rfbReadU16(header)), int(rfbReadU16(header + 2)), rfbReadU32(header + 12),
         rfbReadU32(header + 16), int(rfbReadU16(header + 20)));
    const uint32_t displayId = rfbReadU32(header + 12);
    const uint16_t count = rfbReadU16(header + 20);
    noteLockBit(rfbReadU32(header + 16));
    std::vector<uint8_t> records;
    if ((r = readExactBytes(uint64_t(count) * kDisplay2Record, &records)).failed()) return r;
    NRef<NMutableArray> displays = NMutableArray::array();
    NRef<NMutableDictionary> all = NMutableDictionary::dictionary();
    put(all.get(), "displayId", num(kAllDisplays));
    put(all.get(), "width", num(logical.width));
    put(all.get(), "height", num(logical.height));
    put(all.get(), "scaledWidth", num(scaled.width));
    put(all.get(), "scaledHeight", num(scaled.height));
    displays->addObject(all.get());
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t* p = records.data() + i * kDisplay2Record;
        NRef<NMutableDictionary> one = display2Record(i, p);
        displays->addObject(one.get());
        if (rfbReadU32(p + 16) == displayId) {
            logical = NIntSize{s16(p + 26) - s16(p + 22), s16(p + 24) - s16(p + 20)};
            scaled = NIntSize{s16(p + 34) - s16(p + 30), s16(p + 32) - s16(p + 28)};
        }
    }
    nlog(kRFBClientDisplayInfoTag, this, kNLogLevelDebug, "Current logical %d:%d initial %d:%d scaled %d:%d",
         int(logical.width), int(logical.height), int(serverInitSize_.width), int(serverInitSize_.height),
         int(scaled.width), int(scaled.height));
    MRFBClientDelegate* d = delegate();
    return d ? d->rfbClientDidReceiveDisplayInfo(this, logical, displays.get(), scaled, true, displayId)
             : NResultOK;
}
