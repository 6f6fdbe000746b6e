#include "foundation/io/NZLibHelper.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "foundation/NLogger.h"
#include "foundation/containers/NData.h"

namespace {

constexpr const char* kNZLibHelperTag = "NZLibHelper";
constexpr uint64_t kWorkBuffer = 64 * 1024;
// zlib counts in 32 bits; longer runs go in steps.
constexpr uint64_t kMaxStep = 0xFFFFFFFFu;

const char* messageOf(const z_stream& stream, int code) {
    if (stream.msg) return stream.msg;
    const char* text = zError(code);
    return text ? text : "";
}

// True when the bytes start a gzip member (the two magic bytes).
bool startsGZipMember(const uint8_t* bytes, uint64_t length) {
    return length >= 2 && bytes[0] == 0x1F && bytes[1] == 0x8B;
}

}  // namespace

int nzlibWindowBits(int32_t format) {
    switch (format) {
        case NZLibFormatRaw:
            return -MAX_WBITS;
        case NZLibFormatZLib:
            return MAX_WBITS;
        case NZLibFormatGZip:
            return MAX_WBITS + 16;
    }
    return 0;
}

struct NZLibHelper::Stream {
    z_stream z;
};

NZLibHelper::NZLibHelper() = default;

NZLibHelper::~NZLibHelper() {
    if (inflate_) {
        inflateEnd(&inflate_->z);
        delete inflate_;
    }
}

NRef<NZLibHelper> NZLibHelper::helper() {
    return NRef<NZLibHelper>::adoptNew(new NZLibHelper());
}

void* NZLibHelper::cast(const char* token) {
    N_CAST_AS(NZLibHelper)
    return NObject::cast(token);
}

int NZLibHelper::ensureInflate(int32_t window) {
    if (inflate_) return Z_OK;
    int bits = nzlibWindowBits(window);
    if (bits == 0) return Z_STREAM_ERROR;
    Stream* stream = new Stream;
    std::memset(&stream->z, 0, sizeof(stream->z));
    int code = inflateInit2(&stream->z, bits);
    if (code != Z_OK) {
        delete stream;
        return code;
    }
    inflate_ = stream;
    return Z_OK;
}

NResult NZLibHelper::decompressBuffer(const void* input, uint64_t inputLength, void* output,
                                      uint64_t capacity, uint64_t* produced) {
    if (produced) *produced = 0;
    int code = ensureInflate(NZLibFormatZLib);
    if (code != Z_OK) {
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBuffer(): init error %d %s", code,
             zError(code) ? zError(code) : "");
        return NResultZLibError;
    }
    z_stream& z = inflate_->z;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* out = static_cast<uint8_t*>(output);
    uint64_t inLeft = input ? inputLength : 0;
    uint64_t outLeft = output ? capacity : 0;
    // One inflate call covers the whole input; only runs beyond zlib's 32-bit counts take more.
    do {
        uInt inStep = static_cast<uInt>(std::min(inLeft, kMaxStep));
        uInt outStep = static_cast<uInt>(std::min(outLeft, kMaxStep));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inStep;
        z.next_out = out;
        z.avail_out = outStep;
        code = inflate(&z, Z_SYNC_FLUSH);
        uint64_t consumed = inStep - z.avail_in;
        uint64_t made = outStep - z.avail_out;
        in += consumed;
        inLeft -= consumed;
        out += made;
        outLeft -= made;
        if (produced) *produced += made;
    } while (code == Z_OK && inLeft > 0 && outLeft > 0 && (inLeft > kMaxStep || outLeft > kMaxStep));
    if (code != Z_OK) {
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBuffer(): inflate error %d %s.", code,
             messageOf(z, code));
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBuffer(): initial src: %p %d dst: %p %d.",
             input, static_cast<int>(inputLength), output, static_cast<int>(capacity));
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBuffer(): now in: %p %d, out: %p %d.", in,
             static_cast<int>(inLeft), out, static_cast<int>(outLeft));
        return NResultZLibError;
    }
    return NResultOK;
}

NResult NZLibHelper::decompressBufferPart(const uint8_t** input, uint64_t* inputLength, uint8_t** output,
                                          uint64_t* outputLength, bool flush, int32_t window) {
    if (!input || !inputLength || !output || !outputLength) return NResultInvalidArguments;
    int code = ensureInflate(window);
    if (code != Z_OK) {
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBufferPart(): init error %d %s", code,
             zError(code) ? zError(code) : "");
        return NResultZLibError;
    }
    z_stream& z = inflate_->z;
    uInt inStep = static_cast<uInt>(std::min(*input ? *inputLength : 0, kMaxStep));
    uInt outStep = static_cast<uInt>(std::min(*output ? *outputLength : 0, kMaxStep));
    z.next_in = const_cast<Bytef*>(*input);
    z.avail_in = inStep;
    z.next_out = *output;
    z.avail_out = outStep;
    code = inflate(&z, flush ? Z_SYNC_FLUSH : Z_NO_FLUSH);
    uint64_t consumed = inStep - z.avail_in;
    uint64_t made = outStep - z.avail_out;
    if (consumed) {
        *input += consumed;
        *inputLength -= consumed;
    }
    if (made) {
        *output += made;
        *outputLength -= made;
    }
    switch (code) {
        case Z_OK:
            return NResultOK;
        case Z_STREAM_END:
            return NResultEOF;
        case Z_BUF_ERROR:
            return NResultZLibBufError;
    }
    nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressBufferPart(): inflate error %d %s", code,
         messageOf(z, code));
    return NResultZLibError;
}

NRef<NMutableData> NZLibHelper::decompressData(NData* data, int32_t mode, uint64_t maxLength,
                                               NResult* status) {
    auto fail = [status](NResult code) {
        if (status) *status = code;
        return NRef<NMutableData>();
    };
    int bits = nzlibWindowBits(mode);
    if (!data || bits == 0) return fail(NResultInvalidArguments);

    z_stream z;
    std::memset(&z, 0, sizeof(z));
    int code = inflateInit2(&z, bits);
    if (code != Z_OK) {
        nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressData(): init error %d %s", code,
             zError(code) ? zError(code) : "");
        return fail(NResultZLibError);
    }
    NRef<NMutableData> result = NMutableData::data();
    uint8_t* work = new uint8_t[kWorkBuffer];
    const uint8_t* in = data->bytes();
    uint64_t inLeft = data->length();
    NResult outcome = NResultOK;
    for (;;) {
        uInt inStep = static_cast<uInt>(std::min(inLeft, kMaxStep));
        z.next_in = const_cast<Bytef*>(in);
        z.avail_in = inStep;
        z.next_out = work;
        z.avail_out = static_cast<uInt>(kWorkBuffer);
        code = inflate(&z, Z_NO_FLUSH);
        uint64_t consumed = inStep - z.avail_in;
        uint64_t made = kWorkBuffer - z.avail_out;
        in += consumed;
        inLeft -= consumed;
        if (made > maxLength - result->length()) {
            nlog(kNZLibHelperTag, this, kNLogLevelInfo,
                 "decompressData(): output exceeds the limit of %llu bytes.",
                 static_cast<unsigned long long>(maxLength));
            outcome = NResultOverflow;
            break;
        }
        result->appendBytes(work, made);
        if (code == Z_STREAM_END) {
            // Another gzip member may follow; anything else after the stream is not ours.
            if (mode == NZLibFormatGZip && startsGZipMember(in, inLeft) && inflateReset(&z) == Z_OK) continue;
            break;
        }
        if (code == Z_OK) continue;
        if (code == Z_BUF_ERROR && made == 0 && inLeft == 0) {
            nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressData(): compressed data ends early.");
        } else {
            nlog(kNZLibHelperTag, this, kNLogLevelInfo, "decompressData(): inflate error %d %s", code,
                 messageOf(z, code));
        }
        outcome = NResultZLibError;
        break;
    }
    delete[] work;
    inflateEnd(&z);
    if (outcome != NResultOK) return fail(outcome);
    if (status) *status = NResultOK;
    return result;
}

NResult NZLibHelper::uncompress(const void* input, uint64_t inputLength, void* output,
                                uint64_t* outputLength) {
    if (!outputLength || (!input && inputLength > 0) || inputLength > kMaxStep) return NResultFail;
    uLongf length = static_cast<uLongf>(*outputLength);
    int code = ::uncompress(static_cast<Bytef*>(output), &length, static_cast<const Bytef*>(input),
                            static_cast<uLong>(inputLength));
    if (code == Z_OK) {
        *outputLength = length;
        return NResultOK;
    }
    return code == Z_BUF_ERROR ? NResultZLibBufError : NResultFail;
}
