// Free functions over the platform's media transforms: creating a transform, reading and writing its
// attributes and codec settings, creating media types and output samples, and finding an available
// input or output type. Every failure is logged (tag "MFHelpers") and answered with null or a
// negative status. They hold no state and may be called from any thread.
#pragma once

#include <cstdint>

#include "platform/mediafoundation/NMediaFoundationApi.h"

class NMediaType;

namespace NMFHelpers {

// Statuses besides 0 and -1.
constexpr int32_t kUnsupported = -7;     // the codec does not support the setting
constexpr int32_t kNoCurrentValue = -9;  // the setting has no value now

// The transform of the class, or null; an asynchronous transform is refused.
NComPtr<MMFTransform> createTransform(const NComGUID& classId);
NComPtr<MMFTransform> createH264Decoder();

int32_t getUINT32(MMFTransform* transform, const NComGUID& key, uint32_t* value);
int32_t setUINT32(MMFTransform* transform, const NComGUID& key, uint32_t value);
int32_t getCodecAPIValue(MMFTransform* transform, const NComGUID& setting, NComPropVariant* value);
// raised (optional) is set when the codec threw while being called.
int32_t setCodecAPIValue(MMFTransform* transform, const NComGUID& setting, const NComPropVariant& value,
                         bool* raised = nullptr);

int32_t isD3DAware(MMFTransform* transform, bool throughCodecAPI, bool* aware);
int32_t isD3D11Aware(MMFTransform* transform, bool throughCodecAPI, bool* aware);
int32_t isHardwareAccelerated(MMFTransform* transform, bool* accelerated);
int32_t setHardwareAcceleration(MMFTransform* transform, bool on);
int32_t isAsync(MMFTransform* transform, bool throughCodecAPI, bool* async);
int32_t isLowLatency(MMFTransform* transform, bool throughCodecAPI, bool* lowLatency);
int32_t setLowLatency(MMFTransform* transform, bool throughCodecAPI, bool on);

// The first available type of stream 0 with both GUIDs, or null.
NComPtr<MMFMediaType> findOutputType(MMFTransform* transform, const NComGUID& major, const NComGUID& subtype);
NComPtr<MMFMediaType> findInputType(MMFTransform* transform, const NComGUID& major, const NComGUID& subtype);

// A sample with one buffer of the size (and alignment) stream 0 asks for, or null.
NComPtr<MMFSample> createOutputSample(MMFTransform* transform);
// A sample over the texture's first subresource, or null (needs the DXGI entry points).
NComPtr<MMFSample> createOutputDX11TextureSample(MComUnknown* texture);
NComPtr<MMFMediaType> createMediaType(const NComGUID& major, const NComGUID& subtype);
// An H.264 input type for a decoder, from a media type with a width and a height; null otherwise.
NComPtr<MMFMediaType> createInputMediaTypeForDecoder(NMediaType* type, bool interlaced);

// profile_idc of the profile kind (2 main, 3 extended, 4 high, else baseline).
int32_t h264Profile(int32_t kind);
// The level as it is when it is one of the levels used, else 0xFFFFFFFF.
uint32_t h264Level(uint32_t level);

}  // namespace NMFHelpers
