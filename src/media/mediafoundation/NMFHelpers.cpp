#include "media/mediafoundation/NMFHelpers.h"

#include "foundation/core/NLog.h"
#include "media/mediafoundation/NMFApiLoader.h"
#include "media/types/NMediaType.h"

namespace {

constexpr char kNMFHelpersTag[] = "MFHelpers";
constexpr uint32_t kInterlaceProgressive = 2;
constexpr uint32_t kInterlaceInterlaced = 0;
// Codec setting values of type boolean.
constexpr uint32_t kVariantTrue = 0xFFFFFFFFu;

void logFailure(const char* message, NComResult result) {
    nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, message, uint32_t(result));
}

uint64_t packPair(int64_t high, int64_t low) {
    return uint64_t(uint32_t(high)) << 32 | uint32_t(low);
}

NComPtr<MMFMediaType> findMediaType(MMFTransform* transform, const NComGUID& major, const NComGUID& subtype,
                                    bool output) {
    if (!transform) return nullptr;
    for (uint32_t index = 0;; ++index) {
        NComPtr<MMFMediaType> type;
        NComResult result = output ? transform->getOutputAvailableType(0, index, type.put())
                                   : transform->getInputAvailableType(0, index, type.put());
        if (ncomFailed(result) || !type) return nullptr;
        NComGUID value;
        result = type->getGUID(kNMFMajorType, &value);
        if (ncomFailed(result)) {
            logFailure("FAILED: NMFHelpers::findMediaType -> GetGUID(MF_MT_MAJOR_TYPE) with code 0x%x.",
                       result);
            return nullptr;
        }
        if (value != major) continue;
        result = type->getGUID(kNMFSubtype, &value);
        if (ncomFailed(result)) {
            logFailure("FAILED: NMFHelpers::findMediaType -> GetGUID(MF_MT_SUBTYPE) with code 0x%x.", result);
            return nullptr;
        }
        if (value == subtype) return type;
    }
}

// A flag read as a variant through the codec settings or as a number through the attributes.
int32_t readFlag(MMFTransform* transform, const NComGUID& key, bool throughCodecAPI, bool* flag) {
    if (!flag) return -1;
    int32_t status = -1;
    uint32_t value = 0;
    if (throughCodecAPI) {
        NComPropVariant variant;
        status = NMFHelpers::getCodecAPIValue(transform, key, &variant);
        value = variant.number;
    } else {
        status = NMFHelpers::getUINT32(transform, key, &value);
    }
    *flag = status == 0 && value != 0;
    return status;
}

int32_t callSetValue(MMFCodecAPI* codec, const NComGUID& setting, const NComPropVariant& value) {
    NComResult supported = codec->isSupported(setting);
    if (supported == kNComFalse || supported == kNComNotImplemented) return NMFHelpers::kUnsupported;
    if (supported != kNComOK) return -1;
    NComResult result = codec->setValue(setting, &value);
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::setCodecAPIValue -> SetValue with code 0x%x.", result);
        return -1;
    }
    return 0;
}

}  // namespace

namespace NMFHelpers {

NComPtr<MMFTransform> createTransform(const NComGUID& classId) {
    NComPtr<MMFTransform> transform;
    NComResult result = ncomCreateInstance(classId, MMFTransform::kIID, transform.putVoid());
    if (ncomFailed(result) || !transform) {
        logFailure(
            "FAILED: NMFHelpers::createTransform -> CoCreateInstance(CMSH264DecoderMFT) with code 0x%x.",
            result);
        return nullptr;
    }
    bool async = false;
    if (isAsync(transform.get(), false, &async) == 0 && async) {
        nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "ASYNC DECODER IS NOT IMPLEMENTED.");
        return nullptr;
    }
    return transform;
}

NComPtr<MMFTransform> createH264Decoder() {
    return createTransform(kNMFClassH264Decoder);
}

int32_t getUINT32(MMFTransform* transform, const NComGUID& key, uint32_t* value) {
    if (!transform || !value) return -1;
    NComPtr<MMFAttributes> attributes;
    NComResult result = transform->getAttributes(attributes.put());
    if (ncomFailed(result) || !attributes) {
        logFailure("FAILED: NMFHelpers::getUINT32 -> GetAttributes with code 0x%x.", result);
        return -1;
    }
    result = attributes->getUINT32(key, value);
    if (result == kNMFAttributeNotFound)
        logFailure("FAILED: NMFHelpers::getUINT32 -> GetAttributes (attribute not found) with code 0x%x.",
                   result);
    return ncomFailed(result) ? -1 : 0;
}

int32_t setUINT32(MMFTransform* transform, const NComGUID& key, uint32_t value) {
    if (!transform) return -1;
    NComPtr<MMFAttributes> attributes;
    NComResult result = transform->getAttributes(attributes.put());
    if (ncomFailed(result) || !attributes) {
        logFailure(
            result == kNMFAttributeNotFound
                ? "FAILED: NMFHelpers::setUINT32 -> SetAttributes (attribute not found) with code 0x%x."
                : "FAILED: NMFHelpers::setUINT32 -> SetAttributes with code 0x%x.",
            result);
        return -1;
    }
    return ncomFailed(attributes->setUINT32(key, value)) ? -1 : 0;
}

int32_t getCodecAPIValue(MMFTransform* transform, const NComGUID& setting, NComPropVariant* value) {
    if (!transform || !value) return -1;
    NComPtr<MMFCodecAPI> codec;
    NComResult result = transform->queryInterface(MMFCodecAPI::kIID, codec.putVoid());
    if (ncomFailed(result) || !codec) {
        logFailure("FAILED: NMFHelpers::getCodecAPIValue -> QueryInterface(ICodecAPI) with code 0x%x.",
                   result);
        return -1;
    }
    if (codec->isSupported(setting) != kNComOK) return -1;
    result = codec->getValue(setting, value);
    if (result == kNMFNoCurrentValue) return kNoCurrentValue;
    return ncomFailed(result) ? -1 : 0;
}

int32_t setCodecAPIValue(MMFTransform* transform, const NComGUID& setting, const NComPropVariant& value,
                         bool* raised) {
    if (!transform) return -1;
    NComPtr<MMFCodecAPI> codec;
    NComResult result = transform->queryInterface(MMFCodecAPI::kIID, codec.putVoid());
    if (ncomFailed(result) || !codec) {
        logFailure("FAILED: NMFHelpers::setCodecAPIValue -> QueryInterface(ICodecAPI) with code 0x%x.",
                   result);
        return -1;
    }
    if (raised) *raised = false;
    try {
        return callSetValue(codec.get(), setting, value);
    } catch (...) {
        // A codec that throws has no exception code here.
        nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "codec api exception [%lu].", 0ul);
        if (raised) *raised = true;
        return -1;
    }
}

int32_t isD3DAware(MMFTransform* transform, bool throughCodecAPI, bool* aware) {
    return readFlag(transform, kNMFD3DAware, throughCodecAPI, aware);
}

int32_t isD3D11Aware(MMFTransform* transform, bool, bool* aware) {
    return readFlag(transform, kNMFD3D11Aware, false, aware);
}

int32_t isHardwareAccelerated(MMFTransform* transform, bool* accelerated) {
    return readFlag(transform, kNMFCodecVideoAccelerationH264, false, accelerated);
}

int32_t setHardwareAcceleration(MMFTransform* transform, bool on) {
    nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "setting hardware acceleration to %d.", int32_t(on));
    return setUINT32(transform, kNMFCodecVideoAccelerationH264, on ? 1 : 0);
}

int32_t isAsync(MMFTransform* transform, bool throughCodecAPI, bool* async) {
    nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "checking async.");
    int32_t status = readFlag(transform, kNMFTransformAsync, throughCodecAPI, async);
    nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "async: finished.");
    return status;
}

int32_t isLowLatency(MMFTransform* transform, bool throughCodecAPI, bool* lowLatency) {
    // The flag is the value read (on when it is not 0), as for the other flags.
    return readFlag(transform, kNMFLowLatency, throughCodecAPI, lowLatency);
}

int32_t setLowLatency(MMFTransform* transform, bool throughCodecAPI, bool on) {
    nlog(kNMFHelpersTag, nullptr, kNLogLevelDebug, "setting low latency mode to %d.", int32_t(on));
    if (!throughCodecAPI) return setUINT32(transform, kNMFLowLatency, on ? 1 : 0);
    NComPropVariant value;
    value.type = kNMFVariantBool;
    value.number = on ? kVariantTrue : 0;
    return setCodecAPIValue(transform, kNMFLowLatency, value);
}

NComPtr<MMFMediaType> findOutputType(MMFTransform* transform, const NComGUID& major,
                                     const NComGUID& subtype) {
    return findMediaType(transform, major, subtype, true);
}

NComPtr<MMFMediaType> findInputType(MMFTransform* transform, const NComGUID& major, const NComGUID& subtype) {
    return findMediaType(transform, major, subtype, false);
}

NComPtr<MMFSample> createOutputSample(MMFTransform* transform) {
    NRef<NMFApiLoader> loader = NMFApiLoader::shared();
    if (!transform || !loader || !loader->isLoaded()) return nullptr;
    NMFOutputStreamInfo info;
    NComResult result = transform->getOutputStreamInfo(0, &info);
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputSample -> GetOutputStreamInfo with code 0x%x.", result);
        return nullptr;
    }
    NComPtr<MMFSample> sample;
    result = loader->MFCreateSample(sample.put());
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputSample -> MFCreateSample with code 0x%x.", result);
        return nullptr;
    }
    NComPtr<MMFMediaBuffer> buffer;
    result = info.alignment > 1
                 ? loader->MFCreateAlignedMemoryBuffer(info.size, info.alignment - 1, buffer.put())
                 : loader->MFCreateMemoryBuffer(info.size, buffer.put());
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputSample -> MFCreateAlignedMemoryBuffer with code 0x%x.",
                   result);
        return nullptr;
    }
    result = sample->addBuffer(buffer.get());
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputSample -> AddBuffer with code 0x%x.", result);
        return nullptr;
    }
    return sample;
}

NComPtr<MMFSample> createOutputDX11TextureSample(MComUnknown* texture) {
    // The Direct3D 11 texture interface.
    constexpr NComGUID kTexture2D = {
        0x6f15aaf2, 0xd208, 0x4e89, {0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c}};
    NRef<NMFApiLoader> loader = NMFApiLoader::shared();
    if (!loader) return nullptr;
    NComPtr<MMFSample> sample;
    NComResult result = loader->MFCreateSample(sample.put());
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputDX11TextureSample -> MFCreateSample with code 0x%x.",
                   result);
        return nullptr;
    }
    NComPtr<MMFMediaBuffer> buffer;
    result = loader->MFCreateDXGISurfaceBuffer(kTexture2D, texture, 0, false, buffer.put());
    if (ncomFailed(result)) {
        logFailure(
            "FAILED: NMFHelpers::createOutputDX11TextureSample -> MFCreateDXGISurfaceBuffer with code 0x%x.",
            result);
        return nullptr;
    }
    result = sample->addBuffer(buffer.get());
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createOutputDX11TextureSample -> AddBuffer with code 0x%x.", result);
        return nullptr;
    }
    return sample;
}

NComPtr<MMFMediaType> createMediaType(const NComGUID& major, const NComGUID& subtype) {
    NRef<NMFApiLoader> loader = NMFApiLoader::shared();
    NComPtr<MMFMediaType> type;
    NComResult result = loader ? loader->MFCreateMediaType(type.put()) : kNComFail;
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createMediaType -> CreateMediaType with code 0x%x.", result);
        return nullptr;
    }
    result = type->setGUID(kNMFMajorType, major);
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createMediaType -> SetGUID(MF_MT_MAJOR_TYPE) with code 0x%x.",
                   result);
        return nullptr;
    }
    result = type->setGUID(kNMFSubtype, subtype);
    if (ncomFailed(result)) {
        logFailure("FAILED: NMFHelpers::createMediaType -> SetGUID(MF_MT_SUBTYPE) with code 0x%x.", result);
        return nullptr;
    }
    return type;
}

NComPtr<MMFMediaType> createInputMediaTypeForDecoder(NMediaType* type, bool interlaced) {
    if (!type || !type->hasKey(kNMediaTypeWidth) || !type->hasKey(kNMediaTypeHeight)) return nullptr;
    NComPtr<MMFMediaType> made = createMediaType(kNMFMediaTypeVideo, kNMFVideoFormatH264);
    if (!made) return nullptr;
    NComResult result = made->setUINT64(kNMFFrameSize, packPair(type->integerForKey(kNMediaTypeWidth),
                                                                type->integerForKey(kNMediaTypeHeight)));
    if (ncomFailed(result)) {
        logFailure(
            "FAILED: NMFHelpers::createInputMediaTypeForDecoder -> MFSetAttributeSize(MF_MT_FRAME_SIZE) "
            "with code 0x%x.",
            result);
        return nullptr;
    }
    result = made->setUINT32(kNMFInterlaceMode, interlaced ? kInterlaceInterlaced : kInterlaceProgressive);
    if (ncomFailed(result)) {
        logFailure(
            "FAILED: NMFHelpers::createInputMediaTypeForDecoder -> set MF_MT_INTERLACE_MODE with code 0x%x.",
            result);
        return nullptr;
    }
    if (!type->hasKey(kNMediaTypeAspectWidth) || !type->hasKey(kNMediaTypeAspectHeight)) return made;
    result = made->setUINT64(kNMFPixelAspectRatio, packPair(type->integerForKey(kNMediaTypeAspectWidth),
                                                            type->integerForKey(kNMediaTypeAspectHeight)));
    if (ncomFailed(result)) {
        logFailure(
            "FAILED: NMFHelpers::createInputMediaTypeForDecoder -> "
            "MFSetAttributeRatio(MF_MT_PIXEL_ASPECT_RATIO) "
            "with code 0x%x.",
            result);
        return nullptr;
    }
    return made;
}

int32_t h264Profile(int32_t kind) {
    switch (kind) {
        case 2:
            return 77;
        case 3:
            return 88;
        case 4:
            return 100;
        default:
            return 66;
    }
}

uint32_t h264Level(uint32_t level) {
    constexpr uint32_t kLevels[] = {13, 30, 31, 32, 40, 41, 42, 50, 51, 52};
    for (uint32_t known : kLevels)
        if (known == level) return level;
    return 0xFFFFFFFFu;
}

}  // namespace NMFHelpers
