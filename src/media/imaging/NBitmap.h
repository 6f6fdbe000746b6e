// Bitmaps: a pixel format, a size and rows of pixel memory.
//
// `NBitmap` is the abstract base; `NBitmapGeneric` keeps its pixels in plain memory (its own, or the
// caller's), and a platform bitmap registered under "NBitmapPlatform" may keep them elsewhere (and
// draw). `NBitmap::bitmapWithFormat` makes the platform one when there is one, else a generic one.
// Code that touches pixel memory brackets it with `lockPixels` / `unlockPixels`; row y of the storage
// starts at `pixelData` + y × `bytesPerRow`. `flipped` says the rows are stored bottom-up.
//
// Threads: no lock of its own; the owner of a generic bitmap serialises access. Lifetime: reference
// counted; a bitmap wrapping caller memory never frees it, and the caller keeps it alive.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NZeroedBlock.h"
#include "media/imaging/NPixelFormat.h"

class NData;

// The interface name platform bitmaps are registered under.
inline constexpr char kNBitmapPlatformInterface[] = "NBitmapPlatform";

// The largest bitmap side and storage this build allocates: sizes come from remote servers, and a
// request beyond these leaves the bitmap without storage instead of exhausting memory.
constexpr int64_t kNBitmapMaxDimension = 1 << 16;
constexpr int64_t kNBitmapMaxByteLength = int64_t(1) << 31;

class NBitmap : public NObject {
    N_OBJECT(NBitmap)

public:
    // A new bitmap without pixels: the platform bitmap when one is registered (it receives the
    // context first), else a generic one. The caller sets the size next.
    static NRef<NBitmap> bitmapWithFormat(int32_t format, MObject* context = nullptr);
    // Another name for the same factory.
    static NRef<NBitmap> bitmapWithSize(int32_t format, MObject* hint = nullptr) {
        return bitmapWithFormat(format, hint);
    }

    void* cast(const char* token) override;
    NRef<NString> description() override;
    NRef<NObject> mutableCopy() override { return nullptr; }

    virtual void setPixelFormat(int32_t format) { format_ = format; }
    virtual void lockPixels() {}
    virtual void unlockPixels() {}
    virtual void setSize(NIntSize size) = 0;
    // The base ignores the row length.
    virtual void setSizeWithBytesPerRow(NIntSize size, int64_t bytesPerRow) { setSize(size); }
    virtual int64_t bytesPerPixel() = 0;
    virtual int64_t bytesPerRow() = 0;
    virtual uint8_t* rowAddress(int64_t y) = 0;
    virtual uint8_t* pixelData() = 0;
    virtual NIntSize size() = 0;
    virtual int32_t pixelFormat() { return format_; }
    virtual int64_t byteLength() = 0;
    // A context object from the creator, before the format is set; the base has no use for it.
    virtual void setContext(MObject* context) {}
    // All rows packed without padding (top storage row first), read under lockPixels.
    virtual NRef<NData> pixelDataCopy();

    bool flipped() const { return flipped_; }
    void setFlipped(bool flipped) { flipped_ = flipped; }

    // Other names for the pixel access.
    void lockBits() { lockPixels(); }
    void unlockBits() { unlockPixels(); }
    uint8_t* bytes() { return pixelData(); }
    uint8_t* rowPointer(int64_t y) { return rowAddress(y); }
    int32_t format() { return pixelFormat(); }
    int64_t byteCount() { return byteLength(); }

protected:
    NBitmap() = default;

private:
    int32_t format_ = NBitmapFormatNone;
    bool flipped_ = false;
};

class NBitmapGeneric : public NBitmap {
    N_OBJECT(NBitmapGeneric)

public:
    NBitmapGeneric() = default;

    // An empty bitmap of the format: size 0 × 0, no storage.
    static NRef<NBitmapGeneric> bitmapWithFormat(int32_t format);
    // The same for a long-lived large picture (a session's frame buffer): its storage comes zero-filled
    // from the system as whole pages (foundation/core/NZeroedBlock.h) and goes back to it with the
    // bitmap, whatever thread made it. Short-lived pictures take the C library's memory (the default),
    // which a picture made and dropped with every update reuses.
    static NRef<NBitmapGeneric> bitmapInPagesWithFormat(int32_t format);
    // A bitmap over `data`, rows `bytesPerRow` apart. With `copy` it owns a copy (with the block
    // padding of `setSize`); without it wraps the memory, which the caller keeps alive. None when the
    // arguments do not describe a valid bitmap (negative sizes, rows shorter than a line of pixels,
    // no data for a non-empty bitmap, a size beyond the limits).
    static NRef<NBitmapGeneric> bitmapWithData(int32_t format, NIntSize size, int64_t bytesPerRow,
                                               bool flipped, const void* data, bool copy);

    void* cast(const char* token) override;
    NRef<NObject> copy() override;

    // Storage of 8-pixel columns and 8 spare rows, so block decoders can write whole 8 × 8 blocks at
    // the edges; unchanged when the size is. A size beyond the limits, or failed allocation, leaves
    // the bitmap without storage (size 0 × 0, no pixel data).
    void setSize(NIntSize size) override;
    // Rows at least `bytesPerRow` long, no padding rows.
    void setSizeWithBytesPerRow(NIntSize size, int64_t bytesPerRow) override;
    int64_t bytesPerPixel() override { return nbitmapFormatBytesPerPixel(pixelFormat()); }
    int64_t bytesPerRow() override { return bytesPerRow_; }
    uint8_t* rowAddress(int64_t y) override { return data_ ? data_ + y * bytesPerRow_ : nullptr; }
    uint8_t* pixelData() override { return data_; }
    NIntSize size() override { return size_; }
    int64_t byteLength() override { return byteLength_; }

    bool ownsData() const { return ownsData_; }
    // Whether the storage is made of whole pages from the system (bitmapInPagesWithFormat).
    bool storedInPages() const { return inPages_; }
    // Whether the storage came zero-filled when it was last made (fresh pages; it says nothing of what
    // was written since): a caller that has just made it and would clear it at once can skip that.
    bool storageIsZeroed() const { return zeroed_; }

protected:
    ~NBitmapGeneric() override;

private:
    void releaseStorage();
    // Owned storage of `bytesPerRow` × `rows` bytes, or no storage when that fails or is too large.
    void allocate(NIntSize size, int64_t bytesPerRow, int64_t rows);

    NIntSize size_{0, 0};
    int64_t byteLength_ = -1;
    uint8_t* data_ = nullptr;
    int64_t bytesPerRow_ = 0;
    bool ownsData_ = true;
    bool inPages_ = false;
    bool zeroed_ = false;
    NZeroedBlock pages_;  // the storage of a bitmap in pages
};
