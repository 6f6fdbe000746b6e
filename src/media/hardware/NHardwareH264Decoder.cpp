#include "media/hardware/NHardwareH264Decoder.h"

#include <cstring>

#include "foundation/containers/NArray.h"
#include "media/gpu/NMediaSampleBufferD3D11.h"
#include "media/samples/NMediaSample.h"
#include "media/types/NMediaType.h"
#include "media/types/NMediaTypeConverter.h"
#include "platform/direct3d/ND3D11Api.h"

namespace {

constexpr uint64_t kHardwareH264LengthSize = 4;

uint64_t hardwareH264UnitLength(const uint8_t* bytes) {
    return uint64_t(bytes[0]) << 24 | uint64_t(bytes[1]) << 16 | uint64_t(bytes[2]) << 8 | uint64_t(bytes[3]);
}

}  // namespace

NHardwareH264Decoder::NHardwareH264Decoder()
    : outputType_(NMediaType::videoTypeWithFormat(kNMediaFormatNV12)) {}

NHardwareH264Decoder::~NHardwareH264Decoder() = default;

void* NHardwareH264Decoder::cast(const char* token) {
    N_CAST_AS(MVideoAdapter)
    N_CAST_AS(MHardwareCodecParams)
    return NH264Decoder::cast(token);
}

// ---- output side ----

NRef<NMediaSample> NHardwareH264Decoder::readSample() {
    NLockGuard guard(lock_);
    if (output_.empty()) return nullptr;
    NRef<NMediaSample> first = std::move(output_.front());
    output_.pop_front();
    return first;
}

NRef<NArray> NHardwareH264Decoder::outputTypes() {
    NRef<NMediaType> nv12 = NMediaType::videoTypeWithFormat(kNMediaFormatNV12);
    return NArray::arrayWithObject(nv12.get());
}

NRef<NMediaType> NHardwareH264Decoder::outputType() {
    NLockGuard guard(lock_);
    return outputType_;
}

NResult NHardwareH264Decoder::setOutputType(NMediaType* type) {
    if (!type || type->format() != kNMediaFormatNV12) return NResultFail;
    NRef<NMediaType> copy = ncast<NMediaType>(type->mutableCopy());
    if (!copy) return NResultFail;
    NLockGuard guard(lock_);
    outputType_ = copy;
    return NResultOK;
}

bool NHardwareH264Decoder::queuePicture(MD3D11Texture2D* texture, int64_t width, int64_t height,
                                        int64_t surfaceHeight, bool timed, double time) {
    NLockGuard guard(lock_);
    NRef<NMutableMediaType> type = ncast<NMutableMediaType>(outputType_->mutableCopy());
    if (!type) return false;
    type->setIntegerForKey(kNMediaTypeWidth, width);
    type->setIntegerForKey(kNMediaTypeHeight, height);
    if (surfaceHeight > 0) type->setIntegerForKey(kNMediaTypeSurfaceHeight, surfaceHeight);
    NRef<NMediaSampleBufferD3D11> buffer = NMediaSampleBufferD3D11::bufferWithTexture(texture);
    NRef<NMediaSample> sample =
        NMediaSample::initWithType(type.get(), buffer.get(), timed ? uint64_t(kNMediaSampleHasTime) : 0,
                                   timed ? time : kNMediaSampleNoTime, nullptr);
    if (!sample) return false;
    output_.push_back(std::move(sample));
    return true;
}

void NHardwareH264Decoder::clearOutput() {
    NLockGuard guard(lock_);
    output_.clear();
}

// ---- capability and adapter protocols ----

NResult NHardwareH264Decoder::profileLevel(int32_t*, int32_t*) {
    return NResultNotImplemented;
}

MD3D11Device* NHardwareH264Decoder::adapterDeviceOf(NObject* context) {
    auto* adapter = ncast<NVideoAdapterContextDX11>(context);
    return adapter ? adapter->device() : nullptr;
}

// ---- length prefixes ----

uint64_t NHardwareH264Decoder::wholeUnitsLength(const uint8_t* bytes, uint64_t length) {
    if (!bytes) return 0;
    uint64_t at = 0;
    while (length - at >= kHardwareH264LengthSize) {
        const uint64_t unit = hardwareH264UnitLength(bytes + at);
        if (unit > length - at - kHardwareH264LengthSize) break;
        at += kHardwareH264LengthSize + unit;
    }
    return at;
}

void NHardwareH264Decoder::prefixesToStartCodes(uint8_t* bytes, uint64_t length) {
    for (uint64_t at = 0; at + kHardwareH264LengthSize <= length;) {
        const uint64_t unit = hardwareH264UnitLength(bytes + at);
        std::memcpy(bytes + at, kNH264StartCode, sizeof kNH264StartCode);
        at += kHardwareH264LengthSize + unit;
    }
}
