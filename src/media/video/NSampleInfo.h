// Coding objects that travel with video pictures: a list of rectangles (`NSampleInfoRects`) and the
// list of windows on the remote screen (`NSampleWindowList` of `NSampleWindowInfo`), which a window
// list message of the QDP video channel carries.
//
// Wire forms (the tagged binary coding, MDataCoding):
//   rectangles   field 0  signed varint   the rectangle count
//                field 1  bytes           count x 32 bytes: x, y, width, height per rectangle,
//                                         each a little-endian signed 64-bit value
//   window       field 0  unsigned varint identifier        field 3-6  floats  x, y, width, height
//                field 1  unsigned varint flag (8 bits)     field 7    unsigned varint second value
//                field 2  unsigned varint first value       field 8    string  title, when there is one
//   window list  field 0  nested          one window per occurrence, in list order
// A decoded rectangle list must hold exactly `count` rectangles; a failed decoding leaves the object
// as it was (a window keeps the fields read before the failing one).
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NVector.h"
#include "foundation/io/MDataCoding.h"

class NArray;
class NMutableArray;
class NString;

struct NSampleRect {
    int64_t x, y, width, height;
};

class NSampleInfoRects : public NObject, public MDataCoding {
    N_OBJECT(NSampleInfoRects)
public:
    NSampleInfoRects();

    void* cast(const char* token) override;
    NRef<NString> description() override;
    NResult encode(MDataEncoder* encoder) override;
    NResult decode(MDataDecoder* decoder) override;

    // The first rectangle (null when there is none) and the count.
    const NSampleRect* rects() const { return rects_.items; }
    uint64_t count() const { return rects_.count; }
    void addRect(const NSampleRect& rect) { rects_.append(rect); }
    void removeAllRects() { rects_.resize(0); }

protected:
    ~NSampleInfoRects() override;

private:
    NVectorOf<NSampleRect> rects_{};
};

class NSampleWindowInfo : public NObject, public MDataCoding {
    N_OBJECT(NSampleWindowInfo)
public:
    // What decoding fills.
    NSampleWindowInfo() = default;
    NSampleWindowInfo(uint32_t identifier, uint8_t flag, uint32_t firstValue, double x, double y,
                      double width, double height, uint32_t secondValue, NString* title);
    // The full form: also the two bytes and the third value, which only this object keeps (they are
    // not coded).
    NSampleWindowInfo(uint32_t identifier, uint8_t flag, uint32_t firstValue, double x, double y,
                      double width, double height, uint32_t secondValue, uint8_t firstByte,
                      uint8_t secondByte, uint32_t thirdValue, NString* title);

    void* cast(const char* token) override;
    NResult encode(MDataEncoder* encoder) override;
    NResult decode(MDataDecoder* decoder) override;

    uint32_t identifier() const { return identifier_; }
    uint8_t flag() const { return flag_; }
    uint32_t firstValue() const { return firstValue_; }
    double x() const { return x_; }
    double y() const { return y_; }
    double width() const { return width_; }
    double height() const { return height_; }
    uint32_t secondValue() const { return secondValue_; }
    uint8_t firstByte() const { return firstByte_; }
    uint8_t secondByte() const { return secondByte_; }
    uint32_t thirdValue() const { return thirdValue_; }
    // Borrowed, or null.
    NString* title() const { return title_.get(); }

protected:
    ~NSampleWindowInfo() override = default;

private:
    uint32_t identifier_ = 0;
    uint8_t flag_ = 0;
    uint32_t firstValue_ = 0;
    double x_ = 0, y_ = 0, width_ = 0, height_ = 0;
    uint32_t secondValue_ = 0;
    uint8_t firstByte_ = 0, secondByte_ = 0;
    uint32_t thirdValue_ = 0;
    NRef<NString> title_;
};

class NSampleWindowList : public NObject, public MDataCoding {
    N_OBJECT(NSampleWindowList)
public:
    // Empty: no array (encoding refuses it).
    NSampleWindowList() = default;
    // A mutable copy of the array of NSampleWindowInfo.
    explicit NSampleWindowList(NArray* windows);

    void* cast(const char* token) override;
    // NResultFail for a list without array.
    NResult encode(MDataEncoder* encoder) override;
    NResult decode(MDataDecoder* decoder) override;

    // The windows (borrowed), or null in an empty list.
    NMutableArray* windows() const { return windows_.get(); }

protected:
    ~NSampleWindowList() override = default;

private:
    NRef<NMutableArray> windows_;
};
