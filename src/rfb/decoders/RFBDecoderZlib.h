// Zlib (encoding 6) and, by mode, the Apple encodings 1000 (black and white), 1001 (16 grey levels)
// and 1002 (big-endian RGB555), and the Ultra encoding 0xFFFF0008 (zlib-compressed sub-rectangles).
// Every payload is a 4-byte length and that many compressed bytes; encoding 6 and the Apple ones
// continue one zlib stream per decoder for the whole connection, so every compressed byte of a
// payload goes through the stream even when the rectangle needs fewer (the stream stays in step).
// Bounds: a length beyond what the rectangle's pixels can compress to is refused before it is read;
// encoding 6 reads its payload in chunks and drops at most one rectangle's worth of output beyond
// its rows, the Apple modes at most what the spare end of their buffer holds, and an Ultra payload
// may inflate to at most the whole frame buffer's pixels (more is NResultFBInvalidMessageFormat,
// and nothing beyond it is inflated). Pixels reach the frame buffer through its clipped operations.
#pragma once

#include <cstdint>

#include "rfb/decoders/RFBDecoder.h"

class NZLibHelper;

// The modes of RFBDecoderZlib: which encoding it decodes.
enum RFBZlibMode : int32_t {
    kRFBZlibModeAppleMono = 0,    // 1000
    kRFBZlibModeAppleGrey = 1,    // 1001
    kRFBZlibModeAppleRGB555 = 2,  // 1002
    kRFBZlibModeUltra = 3,        // 0xFFFF0008
    kRFBZlibModePlain = 4,        // 6
};

class RFBDecoderZlib : public RFBDecoder {
    N_OBJECT(RFBDecoderZlib)
public:
    RFBDecoderZlib();
    void* cast(const char* token) override;

    void setMode(int32_t mode) { mode_ = mode; }
    int32_t mode() const { return mode_; }

    NResult decodeRect8(NIntRect rect) override;
    NResult decodeRect16(NIntRect rect) override;
    NResult decodeRect32(NIntRect rect) override;
    // By mode; a mode outside 0-4 answers NResultFail.
    NResult decodeRect(NIntRect rect, const RFBPixelFormat& format) override;
    virtual NResult decodeMonoRect(NIntRect rect);
    virtual NResult decodeGreyRect(NIntRect rect);
    // The header's x is the sub-rectangle count, (width << 16) + y the inflated size.
    virtual NResult decodeUltraRect(NIntRect rect, int32_t bitsPerPixel);
    NResult decodeRGB555Rect(NIntRect rect);

protected:
    ~RFBDecoderZlib() override;

private:
    // Reads the length: NResultFBInvalidMessageFormat when it is longer than any compression of
    // `rawLength` bytes.
    NResult readLength(uint64_t* length, uint64_t rawLength);
    // Reads the length (checked as above) and the compressed bytes into the network buffer.
    NResult readPayload(uint64_t* length, uint64_t rawLength);
    // Encoding 6: the payload read in chunks and inflated a batch of rows at a time.
    NResult decodePlain(NIntRect rect, uint32_t bytesPerPixel);
    // The whole payload in one inflate call into `size` bytes of the zlib buffer.
    NResult inflateWhole(uint64_t size);
    NResult paintUltraSubrects(const uint8_t* data, uint64_t length, uint32_t count, uint32_t bytesPerPixel);

    int32_t mode_ = kRFBZlibModePlain;
    NRef<NZLibHelper> stream_;
};
