#include "media/codecs/NOpenH264Decoder.h"

#include <wels/codec_api.h>

#include <cstring>
#include <iterator>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLibraryOnDemand.h"
#include "foundation/core/NLog.h"
#include "foundation/core/NNumeric.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"
#include "media/video/NRawVideoConverter.h"

namespace {

constexpr char kNOpenH264DecoderTag[] = "NOpenH264Decoder";

// What the library's decoding parameters and options are set to.
constexpr unsigned char kAllDependencyLayers = 255;
constexpr int kTraceLevelOption = DECODER_OPTION_TRACE_LEVEL;
constexpr int kTraceErrorsOnly = WELS_LOG_ERROR;
// The buffer status of a finished picture.
constexpr int kFrameReady = 1;
// Every access unit's NAL units carry 4-byte lengths.
constexpr int32_t kNALLengthSize = 4;
constexpr int64_t kMacroblockSide = 16;

// The decoder's answers about itself.
constexpr int32_t kProfile = 1;
constexpr int32_t kLevel = 52;
constexpr int64_t kMaxWidth = 1920;
constexpr int64_t kMaxHeight = 1080;
constexpr int64_t kMaxMacroblocks = 8100;

// The library's own messages (errors only) go to the log instead of standard error.
void libraryMessage(void*, int, const char* message) {
    nlog(kNOpenH264DecoderTag, nullptr, kNLogLevelDebug, "%s", message);
}

// OpenH264, loaded by the first decoder that is given a type (NLibraryOnDemand.h).
NLibraryOnDemand& openH264Library() {
    static NLibraryOnDemand library("OpenH264", {"libopenh264.so.7"});
    return library;
}

}  // namespace

#define NOPENH264(name) NLIBRARY_CALL(openH264Library(), name)

// A finished picture as the library hands it out.
struct NOpenH264Decoder::Picture {
    const uint8_t* planes[3];
    int32_t width, height;           // as decoded (cropped)
    int32_t lumaPitch, chromaPitch;  // the library's strides
    int32_t chromaWidth() const { return (width + 1) / 2; }
    int32_t chromaRows() const { return (height + 1) / 2; }
    int64_t lumaBytes() const { return int64_t(lumaPitch) * height; }
};

NOpenH264Decoder::NOpenH264Decoder()
    : outputFormat_(kNMediaFormat2VUY),
      pool_(NMediaSampleBufferPool::pool()),
      annexB_(nnew<NMediaSampleBuffer>(uint8_t(kNVectorGrowable | kNVectorKeepCapacity))) {}

NOpenH264Decoder::~NOpenH264Decoder() {
    destroyLibraryDecoder();
}

void* NOpenH264Decoder::cast(const char* token) {
    N_CAST_AS(NOpenH264Decoder)
    return NH264Decoder::cast(token);
}

NResult NOpenH264Decoder::status() {
    return NResultOK;
}

NRef<NString> NOpenH264Decoder::codecName() {
    return NRef<NString>(NSTR("OpenH264"));
}

bool NOpenH264Decoder::isSoftwareDecoder() {
    return true;
}

bool NOpenH264Decoder::sizeAllowed(int64_t width, int64_t height) {
    if (width <= 0 || height <= 0 || width > INT32_MAX || height > INT32_MAX) return false;
    return alignUp(width, kMacroblockSide) * alignUp(height, kMacroblockSide) < kNOpenH264MaxAlignedArea;
}

// ---- set-up ----

NResult NOpenH264Decoder::setSourceType(NMediaType* type) {
    if (!type) return NResultFail;
    nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "applying type: %N.", type);
    if (type->majorType() != kNMediaTypeMajorVideo || !isH264Type(type)) return NResultFail;
    int64_t width = type->integerForKey(kNMediaTypeWidth), height = type->integerForKey(kNMediaTypeHeight);
    if (!sizeAllowed(width, height)) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "Decoder fails: frame size too big (%dx%d)",
             int32_t(width), int32_t(height));
        return NResultFail;
    }
    isAnnexB_ = type->format() == kNMediaFormatH264;
    destroyLibraryDecoder();
    NResult result = createLibraryDecoder();
    if (result != NResultOK) return result;
    width_ = int32_t(width);
    height_ = int32_t(height);
    bool malformed = false;
    parameterSets_ = parameterSetsFor(type, &malformed);
    if (malformed) return NResultFail;
    if (!parameterSets_) return NResultOK;
    unsigned char* planes[3] = {};
    SBufferInfo info{};
    DECODING_STATE state =
        decoder_->DecodeFrame2(parameterSets_->bytes(), int(parameterSets_->length()), planes, &info);
    nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "decstate %d", int32_t(state));
    return state == dsErrorFree ? NResultOK : NResultFail;
}

NResult NOpenH264Decoder::createLibraryDecoder() {
    if (!openH264Library().load()) return NResultFail;  // logged by the load
    if (NOPENH264(WelsCreateDecoder)(&decoder_) != 0 || !decoder_) {
        decoder_ = nullptr;
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "Create Decoder failed.\n");
        return NResultFail;
    }
    SDecodingParam params{};
    params.pFileNameRestructed = nullptr;
    params.uiCpuLoad = 0;
    params.uiTargetDqLayer = kAllDependencyLayers;
    params.eEcActiveIdc = ERROR_CON_FRAME_COPY;
    params.bParseOnly = false;
    params.sVideoProperty.size = sizeof(params.sVideoProperty);
    params.sVideoProperty.eVideoBsType = VIDEO_BITSTREAM_SVC;
    if (decoder_->Initialize(&params) != 0) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "Decoder initialization failed.\n");
        NOPENH264(WelsDestroyDecoder)(decoder_);
        decoder_ = nullptr;
        return NResultFail;
    }
    int traceLevel = kTraceErrorsOnly;
    if (decoder_->SetOption(DECODER_OPTION(kTraceLevelOption), &traceLevel) != 0) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "SetOption() failed, opt_id : %d  ..\n",
             kTraceLevelOption);
        destroyLibraryDecoder();
        return NResultFail;
    }
    WelsTraceCallback callback = &libraryMessage;
    (void)decoder_->SetOption(DECODER_OPTION_TRACE_CALLBACK, &callback);  // without it they go to stderr
    return NResultOK;
}

void NOpenH264Decoder::destroyLibraryDecoder() {
    if (!decoder_) return;
    decoder_->Uninitialize();
    NOPENH264(WelsDestroyDecoder)(decoder_);
    decoder_ = nullptr;
}

// The shared reading of the parameter sets, with this decoder's messages.
NRef<NData> NOpenH264Decoder::parameterSetsFor(NMediaType* type, bool* malformed) {
    ParameterSets read = parameterSetsOf(type);
    if (read.missingRecord) nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "No extradata!");
    if (read.malformedRecord) {
        NRef<NData> record = type->dataForKey(kNMediaTypeExtraDataAVCC);
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "malformed configuration record (%llu bytes)",
             static_cast<unsigned long long>(record ? record->length() : 0));
        *malformed = true;
    }
    return read.sets;
}

// ---- decoding ----

bool NOpenH264Decoder::accessUnitOf(NMediaSample* sample, const uint8_t** bytes, uint64_t* length) {
    NMediaSampleBuffer* buffer = sample->buffer();
    if (isAnnexB_) {
        *bytes = buffer->bytes();
        *length = buffer->length();
        return true;
    }
    NResult result = NMediaTypeConverter::annexBFromLengthPrefixed(buffer->bytes(), buffer->length(),
                                                                   kNALLengthSize, annexB_.get());
    if (result != NResultOK) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "decode fail %d", result.code());
        return false;
    }
    *bytes = annexB_->bytes();
    *length = annexB_->length();
    return true;
}

NResult NOpenH264Decoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!sample || !decoder_) return NResultFail;
    const uint8_t* bytes = nullptr;
    uint64_t length = 0;
    if (!accessUnitOf(sample, &bytes, &length)) return NResultOK;
    if (length == 0 || length > uint64_t(INT32_MAX)) return NResultOK;
    unsigned char* planes[3] = {};
    SBufferInfo info{};
    info.uiInBsTimeStamp = nextStamp_;
    times_[nextStamp_++ % kTimeSlots] = sample->time();
    DECODING_STATE state = decoder_->DecodeFrameNoDelay(bytes, int(length), planes, &info);
    if (state != dsErrorFree) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "decode fail %d", int32_t(state));
        return NResultOK;
    }
    if (info.iBufferStatus == kFrameReady) deliver(info);
    return NResultOK;
}

void NOpenH264Decoder::deliver(const TagBufferInfo& info) {
    const SSysMEMBuffer& memory = info.UsrData.sSystemBuffer;
    Picture picture{{info.pDst[0], info.pDst[1], info.pDst[2]},
                    memory.iWidth,
                    memory.iHeight,
                    memory.iStride[0],
                    memory.iStride[1]};
    if (!sizeAllowed(picture.width, picture.height) || !picture.planes[0] || !picture.planes[1] ||
        !picture.planes[2] || picture.lumaPitch < picture.width ||
        picture.chromaPitch < picture.chromaWidth()) {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "Decoder fails: frame size too big (%dx%d)",
             picture.width, picture.height);
        return;
    }
    const int32_t uOffset = int32_t(picture.lumaBytes());
    const int32_t chromaBytes = picture.chromaPitch * picture.chromaRows();
    NRef<NMediaSampleBuffer> buffer;
    if (outputFormat_ == kNMediaFormatYV12) {
        buffer = copyPlanar(picture, false);
        const int32_t attributes[][2] = {{kNMediaTypeWidth, picture.width},
                                         {kNMediaTypeHeight, picture.height},
                                         {kNMediaTypeYOffset, 0},
                                         {kNMediaTypeYPitch, picture.lumaPitch},
                                         {kNMediaTypeUOffset, uOffset},
                                         {kNMediaTypeUPitch, picture.chromaPitch},
                                         {kNMediaTypeVOffset, uOffset + chromaBytes},
                                         {kNMediaTypeVPitch, picture.chromaPitch}};
        updateOutputType(attributes, int32_t(std::size(attributes)));
    } else if (outputFormat_ == kNMediaFormat2VUY) {
        buffer = packTo2VUY(picture);
        const int32_t attributes[][2] = {{kNMediaTypeWidth, picture.width},
                                         {kNMediaTypeHeight, picture.height},
                                         {kNMediaTypeYOffset, 0},
                                         {kNMediaTypeYPitch, picture.lumaPitch},
                                         {kNMediaTypeUOffset, uOffset},
                                         {kNMediaTypeUPitch, picture.chromaPitch},
                                         {kNMediaTypePitch, picture.chromaWidth() * 4}};
        updateOutputType(attributes, int32_t(std::size(attributes)));
    } else if (outputFormat_ == kNMediaFormatNV12) {
        buffer = copyPlanar(picture, true);
        const int32_t attributes[][2] = {
            {kNMediaTypeWidth, picture.width}, {kNMediaTypeHeight, picture.height},
            {kNMediaTypeYOffset, 0},           {kNMediaTypeYPitch, picture.lumaPitch},
            {kNMediaTypeUVOffset, uOffset},    {kNMediaTypeUVPitch, picture.chromaPitch * 2}};
        updateOutputType(attributes, int32_t(std::size(attributes)));
    } else {
        nlog(kNOpenH264DecoderTag, this, kNLogLevelDebug, "unsupported output format %d", outputFormat_);
        return;
    }
    // The picture's own access unit's time (held-back pictures come out after later units went in).
    uint64_t stamp = info.uiOutYuvTimeStamp;
    double time = nextStamp_ - stamp <= kTimeSlots ? times_[stamp % kTimeSlots] : kNMediaSampleNoTime;
    pending_ = NMediaSample::initWithType(outputType_.get(), buffer.get(), 0, time, nullptr);
}

// Y plane, then the U and V planes (or their interleaved form), each keeping the library's pitches.
// Only the rows' pixels are read: the last row of a plane stops at its last pixel.
NRef<NMediaSampleBuffer> NOpenH264Decoder::copyPlanar(const Picture& picture, bool interleaveChroma) {
    const int64_t lumaBytes = picture.lumaBytes();
    const int32_t chromaRows = picture.chromaRows(), chromaWidth = picture.chromaWidth();
    const int64_t chromaBytes = int64_t(picture.chromaPitch) * chromaRows;
    NRef<NMediaSampleBufferPooled> buffer = pool_->buffer();
    buffer->setLength(uint64_t(lumaBytes + 2 * chromaBytes));
    uint8_t* out = buffer->mutableBytes();
    std::memcpy(out, picture.planes[0], size_t(lumaBytes - picture.lumaPitch + picture.width));
    uint8_t* chroma = out + lumaBytes;
    if (!interleaveChroma) {
        size_t last = size_t(chromaBytes - picture.chromaPitch + chromaWidth);
        std::memcpy(chroma, picture.planes[1], last);
        std::memcpy(chroma + chromaBytes, picture.planes[2], last);
        return buffer;
    }
    for (int32_t row = 0; row < chromaRows; ++row) {
        const uint8_t* u = picture.planes[1] + int64_t(row) * picture.chromaPitch;
        const uint8_t* v = picture.planes[2] + int64_t(row) * picture.chromaPitch;
        uint8_t* uv = chroma + int64_t(row) * picture.chromaPitch * 2;
        for (int32_t x = 0; x < chromaWidth; ++x) {
            uv[2 * x] = u[x];
            uv[2 * x + 1] = v[x];
        }
    }
    return buffer;
}

NRef<NMediaSampleBuffer> NOpenH264Decoder::packTo2VUY(const Picture& picture) {
    if (!converter_) converter_ = NRawVideoConverter::create();
    const int32_t pitch = picture.chromaWidth() * 4;
    NRef<NMediaSampleBufferPooled> buffer = pool_->buffer();
    buffer->setLength(uint64_t(pitch) * uint64_t(picture.height));
    converter_->convertPlanarTo2VUY(picture.width, picture.height, picture.planes[0], picture.lumaPitch,
                                    picture.planes[1], picture.planes[2], picture.chromaPitch,
                                    reinterpret_cast<uint32_t*>(buffer->mutableBytes()), pitch);
    return buffer;
}

// Keeps the output type when it has the format and every attribute with its value; else a new one.
void NOpenH264Decoder::updateOutputType(const int32_t (*attributes)[2], int32_t count) {
    bool same = outputType_ && outputType_->format() == outputFormat_;
    for (int32_t i = 0; same && i < count; ++i)
        same = outputType_->hasKey(attributes[i][0]) &&
               outputType_->intForKey(attributes[i][0]) == attributes[i][1];
    if (same) return;
    NRef<NMutableMediaType> type = NMutableMediaType::videoTypeWithFormat(outputFormat_);
    for (int32_t i = 0; i < count; ++i) type->setIntForKey(attributes[i][0], attributes[i][1]);
    outputType_ = type;
}

// ---- output side ----

NRef<NMediaSample> NOpenH264Decoder::readSample() {
    NRef<NMediaSample> sample = pending_;
    pending_ = nullptr;
    return sample;
}

NRef<NArray> NOpenH264Decoder::outputTypes() {
    NRef<NMediaType> planar = NMediaType::videoTypeWithFormat(kNMediaFormatYV12);
    NRef<NMediaType> packed = NMediaType::videoTypeWithFormat(kNMediaFormat2VUY);
    NRef<NMediaType> nv12 = NMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    return NArray::arrayWithObjects(planar.get(), packed.get(), nv12.get());
}

NRef<NMediaType> NOpenH264Decoder::outputType() {
    if (outputType_) return outputType_;
    return NMediaType::videoTypeWithFormat(outputFormat_);
}

NResult NOpenH264Decoder::setOutputType(NMediaType* type) {
    if (!type) return NResultFail;
    int32_t format = type->format();
    if (format != kNMediaFormatYV12 && format != kNMediaFormat2VUY && format != kNMediaFormatNV12)
        return NResultFail;
    outputFormat_ = format;
    return NResultOK;
}

NResult NOpenH264Decoder::profileLevel(int32_t* profile, int32_t* level) {
    if (profile) *profile = kProfile;
    if (level) *level = kLevel;
    return NResultOK;
}

NResult NOpenH264Decoder::maxResolution(int64_t* width, int64_t* height) {
    if (width) *width = kMaxWidth;
    if (height) *height = kMaxHeight;
    return NResultOK;
}

NResult NOpenH264Decoder::maxMacroblocks(int64_t* capacity) {
    if (capacity) *capacity = kMaxMacroblocks;
    return NResultOK;
}
