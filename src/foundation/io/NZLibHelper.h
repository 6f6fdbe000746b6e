// Inflating with zlib. An NZLibHelper owns one inflate stream, set up on its first use and ended when
// the helper goes, so that consecutive payloads continue one compressed stream (as the screen
// encodings of remote-frame-buffer sessions require); the one-shot operations use streams of their
// own.
//
// Results: 0; NResultEOF when the compressed stream ended; NResultZLibBufError when no progress
// was possible (or the output was too small for a one-shot call); NResultZLibError otherwise.
// Failures are logged under the tag "NZLibHelper" at level 2.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/core/NResult.h"

class NData;
class NMutableData;

// The forms of compressed data: window values of decompressBufferPart and modes of decompressData.
enum NZLibFormat : int32_t {
    NZLibFormatRaw = 0,   // raw deflate, 15-bit window
    NZLibFormatZLib = 1,  // zlib header and trailer, 15-bit window
    NZLibFormatGZip = 2,  // gzip header and trailer (window bits 31)
};

class NZLibHelper : public NObject {
    N_OBJECT(NZLibHelper)
public:
    static constexpr uint64_t kNoLimit = ~uint64_t(0);

    // A new helper; no stream is set up yet.
    static NRef<NZLibHelper> helper();

    void* cast(const char* token) override;

    // One inflate call with Z_SYNC_FLUSH over the whole input into the output, on the helper's stream
    // (set up for the zlib format on first use). 0 when inflate answers Z_OK, otherwise NResultZLibError
    // (with three log lines). `produced`, when given, receives the number of bytes written to the output in
    // every case: the output holds that many valid bytes, and nothing beyond them.
    NResult decompressBuffer(const void* input, uint64_t inputLength, void* output, uint64_t capacity,
                             uint64_t* produced = nullptr);

    // One inflate call on the helper's stream from *input (*inputLength bytes) into *output (room for
    // *outputLength bytes): Z_SYNC_FLUSH when `flush`, else Z_NO_FLUSH; on first use the stream is
    // set up for `window` (NZLibFormat). The pointers are moved past what was consumed and produced
    // and the lengths cut accordingly. 0, NResultEOF, NResultZLibBufError or NResultZLibError.
    NResult decompressBufferPart(const uint8_t** input, uint64_t* inputLength, uint8_t** output,
                                 uint64_t* outputLength, bool flush, int32_t window);

    // Inflates all of the data (mode: NZLibFormat) into a new data object, through a stream of its
    // own and a 64 KiB work buffer. Null when the data does not inflate to the end of its compressed
    // stream (damaged or cut short: NResultZLibError), when the result would exceed `maxLength` bytes
    // (NResultOverflow), or for a bad mode or null data (NResultInvalidArguments); `status`, when given,
    // receives the reason. Concatenated gzip members inflate one after the other; bytes after the end of the
    // stream that do not start another gzip member are ignored.
    NRef<NMutableData> decompressData(NData* data, int32_t mode, uint64_t maxLength = kNoLimit,
                                      NResult* status = nullptr);

    // zlib's one-shot uncompress of zlib-format data into the output, whose room *outputLength
    // gives and which receives the length produced. 0; NResultZLibBufError when the output was too small;
    // NResultFail for any other error.
    static NResult uncompress(const void* input, uint64_t inputLength, void* output, uint64_t* outputLength);

protected:
    NZLibHelper();
    ~NZLibHelper() override;

private:
    struct Stream;
    // Sets up the inflate stream for the window on first use: 0, or zlib's error code.
    int ensureInflate(int32_t window);

    Stream* inflate_ = nullptr;  // null until first use
};

// Window bits of an NZLibFormat for inflateInit2/deflateInit2, or 0 for an unknown format.
int nzlibWindowBits(int32_t format);
