#include "media/hardware/IntelH264Decoder.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NThread.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "platform/direct3d/ND3D11Api.h"

namespace {

constexpr char kIntelH264DecoderTag[] = "IntelH264";

constexpr uint64_t kIntelH264InitialBitstream = 0x800000;  // 8 MiB
constexpr mfxU64 kIntelH264NoTimeStamp = ~mfxU64(0);
// The factor between a sample's seconds and the time stamp that passes through the SDK.
constexpr double kIntelH264TimeScale = 900000.0;
constexpr uint32_t kIntelH264SyncMilliseconds = 1000;
constexpr int64_t kIntelH264SurfaceWaitMilliseconds = 1000;
constexpr int32_t kIntelH264SurfacePollMilliseconds = 10;
constexpr int32_t kIntelH264BusySleepMilliseconds = 1;
// Platform codes from this one on are newer than the decoder knows.
constexpr uint16_t kIntelH264FirstUnsupportedPlatform = 43;

std::unique_ptr<MFXHWDevice> intelH264MakeDevice() {
    return std::make_unique<MFXD3D11Device>();
}

}  // namespace

IntelH264Decoder::IntelH264Decoder() : deviceMaker_(&intelH264MakeDevice), clock_(NMfxClock::system()) {
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "ctor.");
    std::memset(&videoParams_, 0, sizeof videoParams_);
}

IntelH264Decoder::~IntelH264Decoder() {
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "dtor.");
    close();
    clearOutput();
    (void)session_.close();
}

void* IntelH264Decoder::cast(const char* token) {
    N_CAST_AS(IntelH264Decoder)
    return NHardwareH264Decoder::cast(token);
}

NRef<NString> IntelH264Decoder::codecName() {
    return NRef<NString>(NSTR("Intel H.264 Decoder"));
}

// ---- set-up ----

NResult IntelH264Decoder::setSourceType(NMediaType* type) {
    if (!type) return NResultFail;
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "applying source type.");
    if (decoder_) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "decoder is created already.");
        return NResultFail;
    }
    if (!isH264Type(type)) return NResultFail;

    sourceWidth_ = type->intForKey(kNMediaTypeWidth);
    sourceHeight_ = type->intForKey(kNMediaTypeHeight);
    auto fail = [this](const char* message, NResult result) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "%s", message);
        close();
        return result;
    };
    if (initSession() != MFX_ERR_NONE) return fail("failed to init session.", NResultFail);
    headerData_ = parameterSetsOf(type).sets;
    decoder_ = std::make_unique<MFXVideoDECODE>(&session_);
    NResult result = initBitstream(kIntelH264InitialBitstream);
    if (result != NResultOK) return fail("failed to init bitstream.", result);
    result = decodeHeader();
    if (result != NResultOK) return fail("failed to init decoder parameters.", result);
    result = createAllocator();
    if (result != NResultOK) return fail("failed to create allocator.", result);
    result = allocFrames();
    if (result != NResultOK) return fail("failed to alloc frames.", result);

    mfxStatus status = decoder_->init(&videoParams_);
    if (status == MFX_WRN_PARTIAL_ACCELERATION) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "partial acceleration.");
    } else if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to init decoder with status [%d].", status);
        close();
        return NResultFail;
    }
    status = decoder_->getVideoParam(&videoParams_);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to get video param with status [%d].",
             status);
        close();
        return NResultFail;
    }
    return NResultOK;
}

mfxStatus IntelH264Decoder::initSession() {
    if (sessionOpen_) return MFX_ERR_NONE;
    mfxInitParam params;
    std::memset(&params, 0, sizeof params);
    params.Implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
    params.Version.Major = 1;
    params.Version.Minor = 0;
    mfxStatus status = session_.initEx(params);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to init dx11 [any] with status [%d].",
             status);
        params.Implementation = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11;
        status = session_.initEx(params);
        if (status != MFX_ERR_NONE) {
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                 "failed to init dx11 [default] with status [%d].", status);
            return MFX_ERR_UNKNOWN;
        }
    }
    mfxVersion version;
    std::memset(&version, 0, sizeof version);
    status = session_.queryVersion(&version);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to query library version with status [%d].",
             status);
        return MFX_ERR_UNKNOWN;
    }
    mfxPlatform platform;
    std::memset(&platform, 0, sizeof platform);
    status = session_.queryPlatform(&platform);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to query platform info with status [%d].",
             status);
        return MFX_ERR_UNKNOWN;
    }
    if (platform.CodeName >= kIntelH264FirstUnsupportedPlatform) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "unsupported device for decode. with status [%d].",
             0);
        return MFX_ERR_UNKNOWN;
    }
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "loaded library version [%d.%d].",
         int32_t(version.Major), int32_t(version.Minor));
    sessionOpen_ = true;
    return MFX_ERR_NONE;
}

NResult IntelH264Decoder::initBitstream(uint64_t size) {
    // The SDK counts the bitstream in 32 bits.
    if (size == 0 || size > UINT32_MAX) return NResultFail;
    std::free(bitstream_.Data);
    bitstream_.Data = static_cast<mfxU8*>(std::malloc(size));
    if (!bitstream_.Data) {
        bitstream_.MaxLength = 0;
        bitstream_.DataLength = 0;
        bitstream_.DataOffset = 0;
        return NResultFail;
    }
    bitstream_.MaxLength = mfxU32(size);
    return NResultOK;
}

NResult IntelH264Decoder::decodeHeader() {
    videoParams_.mfx.CodecId = MFX_CODEC_AVC;
    videoParams_.IOPattern = MFX_IOPATTERN_OUT_VIDEO_MEMORY;
    videoParams_.AsyncDepth = 1;
    if (!headerData_) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "SPS/PPS header needed for decoder initialization.");
        return NResultFail;
    }
    const uint64_t length = headerData_->length();
    // Parameter sets larger than the buffer grow it.
    if (length > bitstream_.MaxLength && initBitstream(length) != NResultOK) return NResultFail;
    bitstream_.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    bitstream_.DataLength = mfxU32(length);
    bitstream_.DataOffset = 0;
    bitstream_.TimeStamp = kIntelH264NoTimeStamp;
    if (length) std::memcpy(bitstream_.Data, headerData_->bytes(), length);
    mfxStatus status = decoder_->decodeHeader(&bitstream_, &videoParams_);
    if (status == MFX_WRN_PARTIAL_ACCELERATION) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "decode header, partial acceleration.");
    } else if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to decode header with status [%d].",
             status);
        return NResultFail;
    }
    if (videoParams_.mfx.FrameInfo.FourCC != MFX_FOURCC_NV12) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "output format is [%u], changing.",
             uint32_t(videoParams_.mfx.FrameInfo.FourCC));
        videoParams_.mfx.FrameInfo.FourCC = MFX_FOURCC_NV12;
    }
    return NResultOK;
}

NResult IntelH264Decoder::createHWDevice() {
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "initializing hw device.");
    device_ = deviceMaker_ ? deviceMaker_() : intelH264MakeDevice();
    if (!device_) return NResultFail;
    bool ready = false;
    if (adapterDevice_) {
        mfxStatus status = device_->initWithDevice(adapterDevice_);
        if (status != MFX_ERR_NONE)
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                 "failed to init device with dx device with status [%d].", status);
        else
            ready = true;
    }
    if (adapterDevice_) adapterDevice_->release();
    adapterDevice_ = nullptr;
    if (ready) return NResultOK;
    mfxStatus status = device_->init(nullptr, 0, adapterNumber());
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to initialize device with status [%d].",
             status);
        device_->close();
        device_.reset();
        return NResultFail;
    }
    return NResultOK;
}

uint32_t IntelH264Decoder::adapterNumber() {
    return nmfxAdapterNumber(&session_);
}

NResult IntelH264Decoder::createAllocator() {
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "initializing allocator.");
    if (createHWDevice() != NResultOK) return NResultFail;
    mfxHDL handle = nullptr;
    mfxStatus status = device_->getHandle(MFX_HANDLE_D3D11_DEVICE, &handle);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "failed to obtain hw device handle with status [%d].", status);
        return NResultFail;
    }
    mfxIMPL implementation = 0;
    (void)session_.queryIMPL(&implementation);  // an unanswered query is not a software one
    if (MFX_IMPL_BASETYPE(implementation) == MFX_IMPL_SOFTWARE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "software implementation only, failing.");
        return NResultFail;
    }
    status = session_.setHandle(MFX_HANDLE_D3D11_DEVICE, handle);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "failed to set pass hw device handle to session with status [%d].", status);
        return NResultFail;
    }
    allocator_ = std::make_unique<MFXD3D11FrameAllocator>();
    allocatorParams_ = std::make_unique<MFXD3D11AllocatorParams>();
    allocatorParams_->device = static_cast<MD3D11Device*>(handle);
    allocatorParams_->useSingleTexture = false;
    allocatorParams_->uncompressedResourceMiscFlags = 0;
    status = session_.setFrameAllocator(allocator_->callbacks());
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to set frame allocator with status [%d].",
             status);
        return NResultFail;
    }
    status = allocator_->init(allocatorParams_.get());
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to init allocator with status [%d].",
             status);
        return NResultFail;
    }
    return NResultOK;
}

NResult IntelH264Decoder::allocFrames() {
    mfxStatus status = decoder_->query(&videoParams_, &videoParams_);
    if (status == MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "incompatible video param.");
        return NResultFail;
    } else if (status == MFX_WRN_PARTIAL_ACCELERATION) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "decoder query, partial acceleration.");
    } else if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to query decoder params with status [%d].",
             status);
        return NResultFail;
    }
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    bool partial = false;
    status = decoder_->queryIOSurf(&videoParams_, &request);
    if (status == MFX_WRN_PARTIAL_ACCELERATION) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "query io surf, partial acceleration.");
        partial = true;
    } else if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "failed to query required surfaces count with status [%d].", status);
        return NResultFail;
    }
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
         "suggested surface count [%u], minimum surface count [%u].", uint32_t(request.NumFrameSuggested),
         uint32_t(request.NumFrameMin));
    if (request.NumFrameSuggested < videoParams_.AsyncDepth) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "suggested surface count is smaller than async depth value.");
        return NResultFail;
    }
    request.Type |= partial ? kNMfxMemTypeSystemMemory : kNMfxMemTypeDecoderTarget;
    mfxFrameAllocator* callbacks = allocator_->callbacks();
    status = callbacks->Alloc(callbacks->pthis, &request, &response_);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to alloc frames with status [%d].", status);
        return NResultFail;
    }
    framesAllocated_ = true;
    mfxFrameSurface1 blank;
    std::memset(&blank, 0, sizeof blank);
    surfaces_.assign(response_.NumFrameActual, blank);
    for (uint32_t i = 0; i < surfaces_.size(); ++i) {
        surfaces_[i].Info = request.Info;
        surfaces_[i].Data.MemId = response_.mids[i];
    }
    return NResultOK;
}

void IntelH264Decoder::deleteFrames() {
    surfaces_.clear();
    if (framesAllocated_ && allocator_) {
        mfxFrameAllocator* callbacks = allocator_->callbacks();
        mfxStatus status = callbacks->Free(callbacks->pthis, &response_);
        if (status != MFX_ERR_NONE)
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                 "failed to free allocator data with status [%d].", status);
    }
    framesAllocated_ = false;
    std::memset(&response_, 0, sizeof response_);
}

void IntelH264Decoder::close() {
    decoder_.reset();  // closes the decode part of the session
    (void)session_.close();
    sessionOpen_ = false;
    deleteFrames();
    std::free(bitstream_.Data);
    std::memset(&bitstream_, 0, sizeof bitstream_);
    allocator_.reset();
    allocatorParams_.reset();
    if (device_) device_->close();
    device_.reset();
    if (adapterDevice_) adapterDevice_->release();
    adapterDevice_ = nullptr;
}

// ---- decoding ----

bool IntelH264Decoder::lengthPrefixesToStartCodes(uint8_t* bytes, uint64_t length) {
    if (length && !bytes) return false;
    // Every prefix is checked before any is rewritten, so a malformed unit stays as it came.
    if (wholeUnitsLength(bytes, length) != length) return false;
    prefixesToStartCodes(bytes, length);
    return true;
}

NResult IntelH264Decoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!sample || !decoder_) return NResultFail;
    NMediaSampleBuffer* buffer = sample->buffer();
    uint8_t* bytes = buffer->mutableBytes();
    const uint64_t length = buffer->length();
    if (!lengthPrefixesToStartCodes(bytes, length)) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "refusing sample: its NAL unit lengths do not add up to its length [%lld].", (long long)length);
        return NResultFail;
    }
    const bool withHeader = pendingHeader_ && headerData_;
    const uint64_t headerLength = withHeader ? headerData_->length() : 0;
    const uint64_t needed = length + headerLength;
    if (needed > bitstream_.MaxLength) {
        NResult result = initBitstream(needed);
        if (result != NResultOK) {
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to init bitsteam with length [%lld].",
                 (long long)needed);
            return result;
        }
    }
    bitstream_.DataLength = mfxU32(needed);
    bitstream_.DataOffset = 0;
    bitstream_.DataFlag = MFX_BITSTREAM_COMPLETE_FRAME;
    if (withHeader) {
        std::memcpy(bitstream_.Data, headerData_->bytes(), headerLength);
        pendingHeader_ = false;
    }
    if (length) std::memcpy(bitstream_.Data + headerLength, bytes, length);
    bitstream_.TimeStamp = kIntelH264NoTimeStamp;
    if (sample->flags() & kNMediaSampleTimeFlags) {
        // A time the stamp cannot hold passes as no time.
        double stamp = sample->storedTime() * kIntelH264TimeScale;
        if (std::isfinite(stamp) && stamp >= 0 && stamp < 18446744073709549568.0)
            bitstream_.TimeStamp = mfxU64(stamp);
    }

    mfxStatus status = MFX_ERR_NONE;
    mfxFrameSurface1* work = nullptr;
    bool cancelled = false;
    for (;;) {
        if (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE) {
            work = freeSurface();
            if (!work) {
                nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "no free surfaces.");
                return NResultFail;
            }
        }
        mfxFrameSurface1* out = nullptr;
        mfxSyncPoint syncPoint = nullptr;
        status = decoder_->decodeFrameAsync(&bitstream_, work, &out, &syncPoint);
        bool ends = false;
        if (status < MFX_ERR_NONE && syncPoint) {
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "skipping status [%d].", status);
            if (deliver(syncPoint, out, false) != NResultOK) return NResultFail;
            ends = status != MFX_ERR_MORE_SURFACE;
        } else {
            switch (status) {
                case MFX_ERR_NONE:
                    if (deliver(syncPoint, out, false) != NResultOK) return NResultFail;
                    break;
                case MFX_ERR_MORE_SURFACE:
                    break;
                case MFX_ERR_MORE_DATA:
                    ends = true;
                    break;
                case MFX_WRN_DEVICE_BUSY:
                    clock_->sleepMilliseconds(kIntelH264BusySleepMilliseconds);
                    break;
                case MFX_WRN_VIDEO_PARAM_CHANGED: {
                    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "sequence header found.");
                    NResult drained = drainCachedFrames();
                    if (drained < 0) {
                        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                             "failed to collect cached samples.");
                        return drained;
                    }
                    break;
                }
                default:
                    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                         "failed to async decode new sample with status [%d].", status);
                    return NResultFail;
            }
        }
        if (NThread::isCurrentThreadCancelled()) {
            cancelled = true;
            break;
        }
        if (ends) break;
    }
    if (cancelled) return NResultCancelled;
    if (status == MFX_ERR_MORE_DATA) {
        NResult drained = drainCachedFrames();
        if (drained < 0) {
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to collect cached frames.");
            return drained;
        }
    }
    return NResultOK;
}

NResult IntelH264Decoder::drainCachedFrames() {
    mfxStatus status = MFX_ERR_NONE;
    mfxFrameSurface1* work = nullptr;
    for (;;) {
        if (status == MFX_ERR_NONE || status == MFX_ERR_MORE_SURFACE) {
            work = freeSurface();
            if (!work) {
                nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "no free surfaces.");
                return NResultFail;
            }
        }
        mfxFrameSurface1* out = nullptr;
        mfxSyncPoint syncPoint = nullptr;
        status = decoder_->decodeFrameAsync(nullptr, work, &out, &syncPoint);
        if (status < MFX_ERR_NONE && syncPoint) {
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "skipping status [%d].", status);
            status = MFX_ERR_NONE;
        }
        bool ends = false;
        switch (status) {
            case MFX_ERR_NONE:
                if (deliver(syncPoint, out, true) != NResultOK) return NResultFail;
                break;
            case MFX_ERR_MORE_SURFACE:
                break;
            case MFX_WRN_DEVICE_BUSY:
                clock_->sleepMilliseconds(kIntelH264BusySleepMilliseconds);
                break;
            case MFX_ERR_MORE_DATA:
                ends = true;
                break;
            default:
                nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                     "failed to request cached sample with status [%d].", status);
                return NResultFail;
        }
        if (NThread::isCurrentThreadCancelled()) return NResultCancelled;
        if (ends) return NResultOK;
    }
}

NResult IntelH264Decoder::deliver(mfxSyncPoint syncPoint, mfxFrameSurface1* surface, bool cached) {
    mfxStatus status = session_.syncOperation(syncPoint, kIntelH264SyncMilliseconds);
    if (status != MFX_ERR_NONE) {
        if (cached)
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
                 "failed to sync cached sample with status [%d].", status);
        else
            nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to sync decode with status [%d].",
                 status);
        return NResultFail;
    }
    if (!queueSurface(surface)) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to get output sample.");
        return NResultFail;
    }
    return NResultOK;
}

mfxFrameSurface1* IntelH264Decoder::freeSurface() {
    const int64_t start = clock_->nowMilliseconds();
    for (;;) {
        for (mfxFrameSurface1& surface : surfaces_)
            if (surface.Data.Locked == 0) return &surface;
        if (clock_->nowMilliseconds() - start >= kIntelH264SurfaceWaitMilliseconds) return nullptr;
        clock_->sleepMilliseconds(kIntelH264SurfacePollMilliseconds);
    }
}

bool IntelH264Decoder::queueSurface(mfxFrameSurface1* surface) {
    if (!surface || !allocator_) return false;
    mfxHDLPair pair;
    std::memset(&pair, 0, sizeof pair);
    mfxStatus status = allocator_->getFrameHDL(surface->Data.MemId, reinterpret_cast<mfxHDL*>(&pair));
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to get frame handle with status [%d].",
             status);
        return false;
    }
    const bool timed = surface->Data.TimeStamp != kIntelH264NoTimeStamp;
    return queuePicture(static_cast<MD3D11Texture2D*>(pair.first), sourceWidth_, sourceHeight_, 0, timed,
                        timed ? double(surface->Data.TimeStamp) / kIntelH264TimeScale : kNMediaSampleNoTime);
}

// ---- capabilities ----

void IntelH264Decoder::capabilitiesOfPlatform(uint16_t codeName, int64_t* width, int64_t* height,
                                              int64_t* macroblocks) {
    struct Row {
        uint16_t fromCode;
        int64_t width, height, macroblocks;
    };
    static const Row kRows[] = {{3, 3840, 2160, 65536}, {1, 2560, 1440, 14440}, {0, 1920, 1080, 8100}};
    for (const Row& row : kRows) {
        if (codeName < row.fromCode) continue;
        if (width) *width = row.width;
        if (height) *height = row.height;
        if (macroblocks) *macroblocks = row.macroblocks;
        return;
    }
}

NResult IntelH264Decoder::queryCapabilities() {
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "querying capabilities.");
    if (initSession() != MFX_ERR_NONE) return NResultFail;
    mfxVersion version;
    std::memset(&version, 0, sizeof version);
    mfxStatus status = session_.queryVersion(&version);
    if (status != MFX_ERR_NONE) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug,
             "failed to query api version with status with status [%d].", status);
        return NResultFail;
    }
    if (version.Major == 0 || (version.Major == 1 && version.Minor < 19)) {
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "old api version [%u.%u].", uint32_t(version.Major),
             uint32_t(version.Minor));
        return NResultFail;
    }
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "loaded api version [%u.%u].", uint32_t(version.Major),
         uint32_t(version.Minor));
    std::memset(&platform_, 0, sizeof platform_);
    status = session_.queryPlatform(&platform_);
    if (status != MFX_ERR_NONE)
        nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "failed to query platform with status [%d].",
             status);
    nlog(kIntelH264DecoderTag, this, kNLogLevelDebug, "intel platform [%d].", int32_t(platform_.CodeName));
    capabilitiesKnown_ = true;
    return NResultOK;
}

NResult IntelH264Decoder::maxResolution(int64_t* width, int64_t* height) {
    if (!capabilitiesKnown_) {
        NResult result = queryCapabilities();
        if (result != NResultOK) return result;
    }
    capabilitiesOfPlatform(platform_.CodeName, width, height, nullptr);
    return NResultOK;
}

NResult IntelH264Decoder::maxMacroblocks(int64_t* capacity) {
    if (!capabilitiesKnown_) {
        NResult result = queryCapabilities();
        if (result != NResultOK) return result;
    }
    capabilitiesOfPlatform(platform_.CodeName, nullptr, nullptr, capacity);
    return NResultOK;
}

NResult IntelH264Decoder::setVideoAdapterContext(NObject* context) {
    MD3D11Device* device = adapterDeviceOf(context);
    if (!device) return NResultFail;
    device->addRef();
    if (adapterDevice_) adapterDevice_->release();
    adapterDevice_ = device;
    return NResultOK;
}
