#include "media/hardware/NIntelH264Encoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"

namespace {

constexpr char kNIntelH264EncoderTag[] = "IntelH264Encoder";

constexpr int64_t kNIntelH264EncoderMaxWidth = 1920;
constexpr int64_t kNIntelH264EncoderMaxHeight = 1080;
constexpr uint16_t kNIntelH264EncoderTargetUsageBalanced = 4;
constexpr double kNIntelH264EncoderFrameRate = 60.0;
constexpr int64_t kNIntelH264EncoderSurfaceWaitMilliseconds = 5000;
constexpr int32_t kNIntelH264EncoderSurfacePollMilliseconds = 10;
// The parameter-set buffers handed to the SDK.
constexpr mfxU16 kNIntelH264EncoderParameterSetBytes = 100;
constexpr int32_t kNIntelH264EncoderAVCCLengthSize = 4;
// Frame sizes are rounded up to whole macroblocks and must then fit the SDK's 16-bit fields.
constexpr int32_t kNIntelH264EncoderLargestSide = 0xFFF0;

uint16_t nintelH264EncoderAlign16(uint16_t value) {
    return uint16_t((value + 15) & ~15);
}

std::unique_ptr<MFXHWDevice> nintelH264EncoderMakeDevice() {
    return std::make_unique<MFXD3D11Device>();
}

}  // namespace

NIntelH264Encoder::NIntelH264Encoder()
    : outputFormat_(kNMediaFormatH264),
      deviceMaker_(&nintelH264EncoderMakeDevice),
      clock_(NMfxClock::system()) {
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "ctor {%p}.", static_cast<void*>(this));
}

NIntelH264Encoder::~NIntelH264Encoder() {
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "dtor {%p}.", static_cast<void*>(this));
    m_encoder.reset();  // closes the encoder
    deleteFrames();
    (void)m_mfxSession.close();
    m_allocator.reset();
    allocatorParams_.reset();
    if (device_) device_->close();
    device_.reset();
}

void* NIntelH264Encoder::cast(const char* token) {
    N_CAST_AS(NIntelH264Encoder)
    N_CAST_AS(MH264EncoderParams)
    N_CAST_AS(MEncoderQualityControl)
    if (token == kNVideoEncoderInterface) return this;
    return NMediaTransform::cast(token);
}

// ---- set-up ----

NResult NIntelH264Encoder::setSourceType(NMediaType* type) {
    if (!type) return NResultFail;
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "applying source type.");
    if (outputType_) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "source type is already set.");
        return NResultFail;
    }
    if (type->format() != kNMediaFormatNV12 || !type->hasKey(kNMediaTypeWidth) ||
        !type->hasKey(kNMediaTypeHeight))
        return NResultFail;
    const int32_t width = type->intForKey(kNMediaTypeWidth), height = type->intForKey(kNMediaTypeHeight);
    if (width <= 0 || height <= 0 || width > kNIntelH264EncoderLargestSide ||
        height > kNIntelH264EncoderLargestSide)
        return NResultFail;
    width_ = uint16_t(width);
    height_ = uint16_t(height);
    NResult result = initSession();
    if (result != NResultOK) return result;
    result = createAllocator();
    if (result != NResultOK) return result;
    initParams();
    m_encoder = std::make_unique<MFXVideoENCODE>(&m_mfxSession);
    result = reset();
    if (result != NResultOK) return result;
    result = updateBitstreamSize();
    if (result != NResultOK) return result;
    NRef<NData> parameters = parameterSets();
    NRef<NMutableMediaType> output = NMutableMediaType::videoTypeWithFormat(outputFormat_);
    output->setIntForKey(kNMediaTypeWidth, width_);
    output->setIntForKey(kNMediaTypeHeight, height_);
    if (parameters)
        output->setDataForKey(
            outputFormat_ == kNMediaFormatH264 ? kNMediaTypeExtraDataAnnexB : kNMediaTypeExtraDataAVCC,
            parameters.get());
    outputType_ = output;
    return NResultOK;
}

NResult NIntelH264Encoder::initSession() {
    mfxInitParam params;
    std::memset(&params, 0, sizeof params);
    params.Implementation = MFX_IMPL_HARDWARE_ANY | MFX_IMPL_VIA_D3D11;
    params.Version.Major = 1;
    params.Version.Minor = 0;
    mfxStatus status = m_mfxSession.initEx(params);
    if (status != MFX_ERR_NONE) {
        params.Implementation = MFX_IMPL_HARDWARE | MFX_IMPL_VIA_D3D11;
        status = m_mfxSession.initEx(params);
        if (status != MFX_ERR_NONE) {
            nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
                 "FAILED (%d): NIntelH264Encoder::initSession -> session initialization.", status);
            return NResultFail;
        }
    }
    mfxVersion version;
    std::memset(&version, 0, sizeof version);
    status = m_mfxSession.queryVersion(&version);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::initSession -> version quierying.", status);
        return NResultFail;
    }
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "loaded library version %d.%d.",
         int32_t(version.Major), int32_t(version.Minor));
    return NResultOK;
}

NResult NIntelH264Encoder::createHWDevice() {
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "initializing hw device.");
    device_ = deviceMaker_ ? deviceMaker_() : nintelH264EncoderMakeDevice();
    mfxStatus status =
        device_ ? device_->init(nullptr, 0, nmfxAdapterNumber(&m_mfxSession)) : MFX_ERR_NULL_PTR;
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::createHWDevice -> hw device initialization.", status);
        return NResultFail;
    }
    return NResultOK;
}

NResult NIntelH264Encoder::createAllocator() {
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "initializing allocator.");
    // Without a device there is nothing to allocate on.
    if (createHWDevice() != NResultOK) return NResultFail;
    mfxHDL handle = nullptr;
    mfxStatus status = device_->getHandle(MFX_HANDLE_D3D11_DEVICE, &handle);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::createAllocator -> hw device handle obtaining.", status);
        return NResultFail;
    }
    mfxIMPL implementation = 0;
    (void)m_mfxSession.queryIMPL(&implementation);
    if (MFX_IMPL_BASETYPE(implementation) != MFX_IMPL_SOFTWARE) {
        status = m_mfxSession.setHandle(MFX_HANDLE_D3D11_DEVICE, handle);
        if (status != MFX_ERR_NONE) {
            nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
                 "FAILED (%d): NIntelH264Encoder::createAllocator -> m_mfxSession.SetHandle.", status);
            return NResultFail;
        }
    }
    m_allocator = std::make_unique<MFXD3D11FrameAllocator>();
    allocatorParams_ = std::make_unique<MFXD3D11AllocatorParams>();
    allocatorParams_->device = static_cast<MD3D11Device*>(handle);
    status = m_mfxSession.setFrameAllocator(m_allocator->callbacks());
    if (status == MFX_ERR_NONE) status = m_allocator->init(allocatorParams_.get());
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::createAllocator -> m_mfxSession.SetFrameAllocator.", status);
        return NResultFail;
    }
    return NResultOK;
}

void NIntelH264Encoder::initParams() {
    std::memset(&videoParams_, 0, sizeof videoParams_);
    videoParams_.AsyncDepth = 1;
    videoParams_.IOPattern = MFX_IOPATTERN_IN_VIDEO_MEMORY;
    mfxInfoMFX& mfx = videoParams_.mfx;
    mfx.CodecId = MFX_CODEC_AVC;
    mfx.CodecProfile = profileCode(profile_);
    mfx.CodecLevel = levelCode(level_);
    mfx.TargetUsage = kNIntelH264EncoderTargetUsageBalanced;
    mfx.GopPicSize = (!useBFrames_ && !usePFrames_) ? 1 : 0;
    mfx.GopRefDist = useBFrames_ ? 2 : 1;
    mfx.IdrInterval = 0;
    mfx.RateControlMethod = MFX_RATECONTROL_ICQ;
    mfx.ICQQuality = qualityToICQ(quality_);
    mfx.NumSlice = 0;
    mfx.NumRefFrame = 1;
    mfx.EncodedOrder = 0;
    mfxFrameInfo& frame = mfx.FrameInfo;
    frame.FourCC = MFX_FOURCC_NV12;
    frame.Width = nintelH264EncoderAlign16(width_);
    frame.Height = nintelH264EncoderAlign16(height_);
    frame.CropX = 0;
    frame.CropY = 0;
    frame.CropW = width_;
    frame.CropH = height_;
    NIntelH264FrameRate rate = frameRateFraction(kNIntelH264EncoderFrameRate);
    frame.FrameRateExtN = rate.numerator;
    frame.FrameRateExtD = rate.denominator;
    frame.PicStruct = MFX_PICSTRUCT_PROGRESSIVE;
    frame.ChromaFormat = MFX_CHROMAFORMAT_YUV420;
}

NResult NIntelH264Encoder::reset() {
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "resetting.");
    mfxStatus status = m_encoder->close();
    if (status != MFX_ERR_NONE && status != MFX_ERR_NOT_INITIALIZED) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::reset -> encoder closing.", status);
        return NResultFail;
    }
    deleteFrames();
    NResult result = allocFrames();
    if (result != NResultOK) return result;
    status = m_encoder->init(&videoParams_);
    if (status == MFX_WRN_PARTIAL_ACCELERATION) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "PARTIAL ACCELERATION ONLY.");
    } else if (status != MFX_ERR_NONE && status != MFX_WRN_INCOMPATIBLE_VIDEO_PARAM) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::reset -> encoder initialization.", status);
        return NResultFail;
    }
    return NResultOK;
}

NResult NIntelH264Encoder::allocFrames() {
    if (!m_encoder) return NResultFail;
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "allocating input surfaces.");
    mfxFrameAllocRequest request;
    std::memset(&request, 0, sizeof request);
    mfxStatus status = m_encoder->queryIOSurf(&videoParams_, &request);
    if (status < MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::allocFrames -> m_encoder->QueryIOSurf", status);
        return NResultFail;
    }
    if (request.NumFrameSuggested < videoParams_.AsyncDepth) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "suggested surface count is smaller than async depth value.");
        return NResultFail;
    }
    request.NumFrameMin = request.NumFrameSuggested;
    request.Info = videoParams_.mfx.FrameInfo;
    mfxFrameAllocator* callbacks = m_allocator->callbacks();
    status = callbacks->Alloc(callbacks->pthis, &request, &response_);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::allocFrames -> surfaces allocation.", status);
        return NResultFail;
    }
    mfxFrameSurface1 blank;
    std::memset(&blank, 0, sizeof blank);
    surfaces_.assign(response_.NumFrameActual, blank);
    for (uint32_t i = 0; i < surfaces_.size(); ++i) {
        surfaces_[i].Info = videoParams_.mfx.FrameInfo;
        surfaces_[i].Data.MemId = response_.mids[i];
    }
    return NResultOK;
}

void NIntelH264Encoder::deleteFrames() {
    surfaces_.clear();
    // Nothing was allocated before the first reset.
    if (m_allocator && response_.NumFrameActual) {
        mfxFrameAllocator* callbacks = m_allocator->callbacks();
        mfxStatus status = callbacks->Free(callbacks->pthis, &response_);
        if (status != MFX_ERR_NONE)
            nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
                 "FAILED (%d): NIntelH264Encoder::deleteFrames -> input surfaces deallocation.", status);
    }
    std::memset(&response_, 0, sizeof response_);
}

NResult NIntelH264Encoder::updateBitstreamSize() {
    if (!m_encoder) return NResultFail;
    mfxVideoParam params;
    std::memset(&params, 0, sizeof params);
    params.mfx.CodecId = MFX_CODEC_AVC;
    mfxStatus status = m_encoder->getVideoParam(&params);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::updateBitstreamSize -> m_encoder->GetVideoParam", status);
        return NResultFail;
    }
    bufferSizeKB_ = params.mfx.BufferSizeInKB;
    nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "bitstream buffer size is %dKB.",
         int32_t(bufferSizeKB_));
    return NResultOK;
}

NRef<NData> NIntelH264Encoder::parameterSets() {
    if (!m_encoder) return nullptr;
    mfxU8 sps[kNIntelH264EncoderParameterSetBytes] = {};
    mfxU8 pps[kNIntelH264EncoderParameterSetBytes] = {};
    mfxExtCodingOptionSPSPPS sets;
    std::memset(&sets, 0, sizeof sets);
    sets.Header.BufferId = MFX_EXTBUFF_CODING_OPTION_SPSPPS;
    sets.Header.BufferSz = sizeof sets;
    sets.SPSBuffer = sps;
    sets.PPSBuffer = pps;
    sets.SPSBufSize = kNIntelH264EncoderParameterSetBytes;
    sets.PPSBufSize = kNIntelH264EncoderParameterSetBytes;
    mfxExtBuffer* extensions[] = {&sets.Header};
    mfxVideoParam params;
    std::memset(&params, 0, sizeof params);
    params.mfx.CodecId = MFX_CODEC_AVC;
    params.ExtParam = extensions;
    params.NumExtParam = 1;
    mfxStatus status = m_encoder->getVideoParam(&params);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "failed to get video param struct (status %d).",
             status);
        return nullptr;
    }
    if (sets.SPSBufSize == 0 && sets.PPSBufSize == 0) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "pps and sps are null!");
        return nullptr;
    }
    // Sizes beyond the buffers handed out are the buffers' sizes.
    const uint64_t spsLength = std::min<uint64_t>(sets.SPSBufSize, sizeof sps);
    const uint64_t ppsLength = std::min<uint64_t>(sets.PPSBufSize, sizeof pps);
    NRef<NMutableData> bytes = NMutableData::dataWithCapacity(spsLength + ppsLength);
    bytes->appendBytes(sps, spsLength);
    bytes->appendBytes(pps, ppsLength);
    if (outputFormat_ == kNMediaFormatAVCC)
        return NRef<NData>(NMediaTypeConverter::avccFromAnnexB(bytes->bytes(), bytes->length(),
                                                               kNIntelH264EncoderAVCCLengthSize));
    return NRef<NData>(bytes);
}

// ---- samples ----

mfxFrameSurface1* NIntelH264Encoder::freeSurface() {
    const int64_t start = clock_->nowMilliseconds();
    for (;;) {
        for (mfxFrameSurface1& surface : surfaces_)
            if (surface.Data.Locked == 0) return &surface;
        if (clock_->nowMilliseconds() - start >= kNIntelH264EncoderSurfaceWaitMilliseconds) return nullptr;
        clock_->sleepMilliseconds(kNIntelH264EncoderSurfacePollMilliseconds);
    }
}

NResult NIntelH264Encoder::processSample(NMediaSample*) {
    mfxFrameSurface1* surface = freeSurface();
    if (!surface) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug, "failed to get free surface for input.");
        return NResultFail;
    }
    mfxFrameAllocator* callbacks = m_allocator->callbacks();
    mfxStatus status = callbacks->Lock(callbacks->pthis, surface->Data.MemId, &surface->Data);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::processSample -> m_allocator->Lock", status);
        return NResultFail;
    }
    status = callbacks->Unlock(callbacks->pthis, surface->Data.MemId, &surface->Data);
    if (status != MFX_ERR_NONE) {
        nlog(kNIntelH264EncoderTag, nullptr, kNLogLevelDebug,
             "FAILED (%d): NIntelH264Encoder::processSample -> m_allocator->Unlock", status);
        return NResultFail;
    }
    return NResultOK;
}

NResult NIntelH264Encoder::writeSample(NMediaSample* sample, uint32_t) {
    if (!outputType_ || !m_allocator) return NResultFail;  // no session before a source type
    NResult result = processSample(sample);
    if (result != NResultOK) return result;
    return NResultNotImplemented;
}

// ---- types ----

NRef<NArray> NIntelH264Encoder::outputTypes() {
    NRef<NMediaType> annexB = NMediaType::videoTypeWithFormat(kNMediaFormatH264);
    NRef<NMediaType> avcc = NMediaType::videoTypeWithFormat(kNMediaFormatAVCC);
    return NArray::arrayWithObjects(annexB, avcc);
}

NRef<NMediaType> NIntelH264Encoder::outputType() {
    return NRef<NMediaType>(outputType_.get());
}

NResult NIntelH264Encoder::setOutputType(NMediaType* type) {
    if (!type || (type->format() != kNMediaFormatH264 && type->format() != kNMediaFormatAVCC))
        return NResultFail;
    outputFormat_ = type->format();
    return NResultOK;
}

// ---- parameters ----

NResult NIntelH264Encoder::maxResolution(int64_t* width, int64_t* height) {
    if (width) *width = kNIntelH264EncoderMaxWidth;
    if (height) *height = kNIntelH264EncoderMaxHeight;
    return NResultOK;
}

NResult NIntelH264Encoder::profileLevel(int32_t* profile, int32_t* level) {
    if (profile) *profile = profile_;
    if (level) *level = level_;
    return NResultOK;
}

NResult NIntelH264Encoder::setProfileLevel(int32_t profile, int32_t level) {
    profile_ = profile;
    level_ = level;
    return NResultOK;
}

uint16_t NIntelH264Encoder::profileCode(int32_t profile) {
    switch (profile) {
        case 1:
            return MFX_PROFILE_AVC_BASELINE;
        case 2:
            return MFX_PROFILE_AVC_MAIN;
        case 3:
            return MFX_PROFILE_AVC_EXTENDED;
        case 4:
            return MFX_PROFILE_AVC_HIGH;
        default:
            return 0;  // the SDK chooses
    }
}

uint16_t NIntelH264Encoder::levelCode(int32_t level) {
    static const int32_t kLevels[] = {13, 30, 31, 32, 40, 41, 42, 50, 51, 52};
    for (int32_t known : kLevels)
        if (level == known) return uint16_t(level);
    return 0;
}

uint16_t NIntelH264Encoder::qualityToICQ(double quality) {
    double scaled = quality * 100.0;
    if (std::isnan(scaled)) return 51;
    if (scaled > 100.0) return 1;
    if (scaled < 0.0) return 51;
    double whole = std::floor(scaled);
    int32_t c = int32_t(scaled - whole >= 0.5 ? whole + 1 : whole);
    if (c > 100) return 1;
    return uint16_t(51 - (c + (c & 1)) / 2);
}

NIntelH264FrameRate NIntelH264Encoder::frameRateFraction(double rate) {
    const double n = std::trunc(rate + 0.5);
    if (std::fabs(n - rate) < 0.0001) return {uint32_t(n), 1};
    const double m = std::trunc(rate * 1.001 + 0.5) * 1000;
    if (std::fabs(m - rate * 1001) < 10) return {uint32_t(m), 1001};
    return {uint32_t(std::trunc(rate * 10000 + 0.5)), 10000};
}
