// The platform media interfaces the system calls: attribute stores, media types, memory buffers,
// samples, transforms and codec settings, their identifiers and result codes, and the entry points
// of "mfplat.dll", "mf.dll" and "dxva2.dll" (found at run time through the library loader). The
// program's own stand-in (NMediaFoundationSystem.h) provides them on this platform.
#pragma once

#include <cstdint>

#include "platform/com/NCom.h"

// ---- result codes ----
constexpr NComResult kNMFAttributeNotFound = static_cast<int32_t>(0xC00D36E6u);
constexpr NComResult kNMFInvalidMediaType = static_cast<int32_t>(0xC00D36B4u);
constexpr NComResult kNMFInvalidStreamNumber = static_cast<int32_t>(0xC00D36B3u);
constexpr NComResult kNMFNoMoreTypes = static_cast<int32_t>(0xC00D36B9u);
constexpr NComResult kNMFNotAccepting = static_cast<int32_t>(0xC00D36B5u);
constexpr NComResult kNMFNoSampleTimestamp = static_cast<int32_t>(0xC00D36BCu);
constexpr NComResult kNMFTypeNotSet = static_cast<int32_t>(0xC00D6D60u);
constexpr NComResult kNMFNeedMoreInput = static_cast<int32_t>(0xC00D6D72u);
constexpr NComResult kNMFInvalidStreamData = static_cast<int32_t>(0xC00D36CBu);
constexpr NComResult kNMFBufferTooSmall = static_cast<int32_t>(0xC00D36B1u);
// A codec setting without a current value.
constexpr NComResult kNMFNoCurrentValue = static_cast<int32_t>(0x80040314u);

// ---- start-up ----
constexpr uint32_t kNMFVersion = 0x20070;
constexpr uint32_t kNMFStartupLite = 1;
constexpr uint32_t kNComClassContextInProcess = 1;

// ---- identifiers: types, attributes, classes ----
constexpr NComGUID kNMFMediaTypeAudio = {
    0x73647561, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr NComGUID kNMFMediaTypeVideo = {
    0x73646976, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr NComGUID kNMFAudioFormatPCM = {
    0x00000001, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr NComGUID kNMFAudioFormatFloat = {
    0x00000003, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr NComGUID kNMFAudioFormatAAC = {
    0x00001610, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};
constexpr NComGUID kNMFVideoFormatH264 = {
    0x34363248, 0x0000, 0x0010, {0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71}};

constexpr NComGUID kNMFMajorType = {
    0x48eba18e, 0xf8c9, 0x4687, {0xbf, 0x11, 0x0a, 0x74, 0xc9, 0xf9, 0x6a, 0x8f}};
constexpr NComGUID kNMFSubtype = {
    0xf7e34c9a, 0x42e8, 0x4714, {0xb7, 0x4b, 0xcb, 0x29, 0xd7, 0x2c, 0x35, 0xe5}};
constexpr NComGUID kNMFAudioBitsPerSample = {
    0xf2deb57f, 0x40fa, 0x4764, {0xaa, 0x33, 0xed, 0x4f, 0x2d, 0x1f, 0xf6, 0x69}};
constexpr NComGUID kNMFAudioSamplesPerSecond = {
    0x5faeeae7, 0x0290, 0x4c31, {0x9e, 0x8a, 0xc5, 0x34, 0xf6, 0x8d, 0x9d, 0xba}};
constexpr NComGUID kNMFAudioNumChannels = {
    0x37e48bf5, 0x645e, 0x4c5b, {0x89, 0xde, 0xad, 0xa9, 0xe2, 0x9b, 0x69, 0x6a}};
constexpr NComGUID kNMFAudioBlockAlignment = {
    0x322de230, 0x9eeb, 0x43bd, {0xab, 0x7a, 0xff, 0x41, 0x22, 0x51, 0x54, 0x1d}};
constexpr NComGUID kNMFUserData = {
    0xb6bc765f, 0x4c3b, 0x40a4, {0xbd, 0x51, 0x25, 0x35, 0xb6, 0x6f, 0xe0, 0x9d}};
constexpr NComGUID kNMFAllSamplesIndependent = {
    0xc9173739, 0x5e56, 0x461c, {0xb7, 0x13, 0x46, 0xfb, 0x99, 0x5c, 0xb9, 0x5f}};
constexpr NComGUID kNMFFixedSizeSamples = {
    0xb8ebefaf, 0xb718, 0x4e04, {0xb0, 0xa9, 0x11, 0x67, 0x75, 0xe3, 0x32, 0x1b}};
constexpr NComGUID kNMFFrameSize = {
    0x1652c33d, 0xd6b2, 0x4012, {0xb8, 0x34, 0x72, 0x03, 0x08, 0x49, 0xa3, 0x7d}};
constexpr NComGUID kNMFInterlaceMode = {
    0xe2724bb8, 0xe676, 0x4806, {0xb4, 0xb2, 0xa8, 0xd6, 0xef, 0xb4, 0x4c, 0xcd}};
constexpr NComGUID kNMFPixelAspectRatio = {
    0xc6376a1e, 0x8d0a, 0x4027, {0xbe, 0x45, 0x6d, 0x9a, 0x0a, 0xd3, 0x9b, 0xb6}};
constexpr NComGUID kNMFSampleDiscontinuity = {
    0x9cdf01d9, 0xa0f0, 0x43ba, {0xb0, 0x77, 0xea, 0xa0, 0x6c, 0xbd, 0x72, 0x8a}};
constexpr NComGUID kNMFTransformAsync = {
    0xf81a699a, 0x649a, 0x497d, {0x8c, 0x73, 0x29, 0xf8, 0xfe, 0xd6, 0xad, 0x7a}};
constexpr NComGUID kNMFLowLatency = {
    0x9c27891a, 0xed7a, 0x40e1, {0x88, 0xe8, 0xb2, 0x27, 0x27, 0xa0, 0x24, 0xee}};
constexpr NComGUID kNMFD3DAware = {
    0xeaa35c29, 0x775e, 0x488e, {0x9b, 0x61, 0xb3, 0x28, 0x3e, 0x49, 0x58, 0x3b}};
constexpr NComGUID kNMFD3D11Aware = {
    0x206b4fc8, 0xfcf9, 0x4c51, {0xaf, 0xe3, 0x97, 0x64, 0x36, 0x9e, 0x33, 0xa0}};
constexpr NComGUID kNMFCodecVideoAccelerationH264 = {
    0xf7db8a2f, 0x4f48, 0x4ee8, {0xae, 0x31, 0x8b, 0x6e, 0xbe, 0x55, 0x8a, 0xe2}};

// The platform's AAC decoder transform and H.264 decoder transform.
constexpr NComGUID kNMFClassAACDecoder = {
    0x32d186a7, 0x218f, 0x4c75, {0x88, 0x76, 0xdd, 0x77, 0x27, 0x3a, 0x89, 0x99}};
constexpr NComGUID kNMFClassH264Decoder = {
    0x62ce7e72, 0x4c71, 0x4d20, {0xb1, 0x5d, 0x45, 0x28, 0x31, 0xa8, 0x7d, 0x9d}};

// ---- transform flags and statuses ----
constexpr uint32_t kNMFOutputStreamProvidesSamples = 0x100;
constexpr uint32_t kNMFOutputStreamCanProvideSamples = 0x200;
constexpr uint32_t kNMFOutputDataBufferIncomplete = 0x1000000;
constexpr uint32_t kNMFOutputDataBufferNoSample = 0x300;
// A variant of boolean type (-1 true, 0 false), besides those of NComPropVariant.
constexpr NComPropVariant::Type kNMFVariantBool = static_cast<NComPropVariant::Type>(11);

// ---- interfaces ----
class MMFAttributes : public MComUnknown {
public:
    static constexpr NComGUID kIID = {
        0x2cd2d921, 0xc447, 0x44a7, {0xa1, 0x3c, 0x4a, 0xda, 0xbf, 0xc2, 0x47, 0xe3}};
    virtual NComResult getUINT32(const NComGUID& key, uint32_t* value) = 0;
    virtual NComResult setUINT32(const NComGUID& key, uint32_t value) = 0;
    virtual NComResult getUINT64(const NComGUID& key, uint64_t* value) = 0;
    virtual NComResult setUINT64(const NComGUID& key, uint64_t value) = 0;
    virtual NComResult getGUID(const NComGUID& key, NComGUID* value) = 0;
    virtual NComResult setGUID(const NComGUID& key, const NComGUID& value) = 0;
    virtual NComResult getBlobSize(const NComGUID& key, uint32_t* size) = 0;
    // Copies the blob into bytes (capacity bytes at most); kNMFBufferTooSmall when it does not fit.
    virtual NComResult getBlob(const NComGUID& key, uint8_t* bytes, uint32_t capacity, uint32_t* size) = 0;
    virtual NComResult setBlob(const NComGUID& key, const uint8_t* bytes, uint32_t size) = 0;
};

class MMFMediaType : public MMFAttributes {
public:
    static constexpr NComGUID kIID = {
        0x44ae0fa8, 0xea31, 0x4109, {0x8d, 0x2e, 0x4c, 0xae, 0x49, 0x97, 0xc5, 0x55}};
};

class MMFMediaBuffer : public MComUnknown {
public:
    static constexpr NComGUID kIID = {
        0x045fa593, 0x8799, 0x42b8, {0xbc, 0x8d, 0x89, 0x68, 0xc6, 0x45, 0x35, 0x07}};
    // The bytes, their capacity and the length in use (either out pointer may be null).
    virtual NComResult lock(uint8_t** bytes, uint32_t* maxLength, uint32_t* currentLength) = 0;
    virtual NComResult unlock() = 0;
    virtual NComResult getCurrentLength(uint32_t* length) = 0;
    virtual NComResult setCurrentLength(uint32_t length) = 0;
    virtual NComResult getMaxLength(uint32_t* length) = 0;
};

class MMFSample : public MMFAttributes {
public:
    static constexpr NComGUID kIID = {
        0xc40a00f2, 0xb93a, 0x4d80, {0xae, 0x8c, 0x5a, 0x1c, 0x63, 0x4f, 0x58, 0xe4}};
    // Times and durations in 100-nanosecond units.
    virtual NComResult getSampleTime(int64_t* time) = 0;
    virtual NComResult setSampleTime(int64_t time) = 0;
    virtual NComResult getSampleDuration(int64_t* duration) = 0;
    virtual NComResult setSampleDuration(int64_t duration) = 0;
    virtual NComResult getBufferCount(uint32_t* count) = 0;
    virtual NComResult getBufferByIndex(uint32_t index, MMFMediaBuffer** buffer) = 0;
    virtual NComResult addBuffer(MMFMediaBuffer* buffer) = 0;
};

struct NMFOutputStreamInfo {
    uint32_t flags = 0;
    uint32_t size = 0;       // bytes of an output buffer
    uint32_t alignment = 0;  // 0 or 1: none
};

struct NMFOutputDataBuffer {
    uint32_t streamId = 0;
    MMFSample* sample = nullptr;
    uint32_t status = 0;
    MComUnknown* events = nullptr;  // handed back with a reference, or null
};

class MMFTransform : public MComUnknown {
public:
    static constexpr NComGUID kIID = {
        0xbf94c121, 0x5b05, 0x4e6f, {0x80, 0x00, 0xba, 0x59, 0x89, 0x61, 0x41, 0x4d}};
    virtual NComResult getStreamCount(uint32_t* inputs, uint32_t* outputs) = 0;
    virtual NComResult getAttributes(MMFAttributes** attributes) = 0;
    virtual NComResult getInputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) = 0;
    virtual NComResult getOutputAvailableType(uint32_t stream, uint32_t index, MMFMediaType** type) = 0;
    virtual NComResult setInputType(uint32_t stream, MMFMediaType* type, uint32_t flags) = 0;
    virtual NComResult setOutputType(uint32_t stream, MMFMediaType* type, uint32_t flags) = 0;
    virtual NComResult getOutputStreamInfo(uint32_t stream, NMFOutputStreamInfo* info) = 0;
    virtual NComResult processInput(uint32_t stream, MMFSample* sample, uint32_t flags) = 0;
    virtual NComResult processOutput(uint32_t flags, uint32_t count, NMFOutputDataBuffer* buffers,
                                     uint32_t* status) = 0;
};

class MMFCodecAPI : public MComUnknown {
public:
    static constexpr NComGUID kIID = {
        0x901db4c7, 0x31ce, 0x41a2, {0x85, 0xdc, 0x8f, 0xa0, 0xbf, 0x41, 0xb8, 0xda}};
    // kNComOK when the setting is supported, kNComFalse or kNComNotImplemented otherwise.
    virtual NComResult isSupported(const NComGUID& setting) = 0;
    virtual NComResult getValue(const NComGUID& setting, NComPropVariant* value) = 0;
    virtual NComResult setValue(const NComGUID& setting, const NComPropVariant* value) = 0;
};

// ---- entry points ----
using NMFStartupFunction = NComResult (*)(uint32_t version, uint32_t flags);
using NMFShutdownFunction = NComResult (*)();
using NMFCreateMemoryBufferFunction = NComResult (*)(uint32_t length, MMFMediaBuffer** buffer);
using NMFCreateAlignedMemoryBufferFunction = NComResult (*)(uint32_t length, uint32_t alignmentMask,
                                                            MMFMediaBuffer** buffer);
using NMFCreateSampleFunction = NComResult (*)(MMFSample** sample);
using NMFCreateMediaTypeFunction = NComResult (*)(MMFMediaType** type);
using NMFGetStrideFunction = NComResult (*)(uint32_t format, uint32_t width, int32_t* stride);
using NMFFrameRateToTimeFunction = NComResult (*)(uint32_t numerator, uint32_t denominator, uint64_t* time);
// Activation objects of the transforms of a category (freed with ncomTaskMemFree).
using NMFTEnumExFunction = NComResult (*)(const NComGUID& category, uint32_t flags, const void* inputType,
                                          const void* outputType, MComUnknown*** activates, uint32_t* count);
using NMFGetServiceFunction = NComResult (*)(MComUnknown* object, const NComGUID& service,
                                             const NComGUID& iid, void** out);
using NDXVA2CreateDeviceManagerFunction = NComResult (*)(uint32_t* resetToken, MComUnknown** manager);
using NMFCreateDXGIDeviceManagerFunction = NComResult (*)(uint32_t* resetToken, MComUnknown** manager);
using NMFCreateDXGISurfaceBufferFunction = NComResult (*)(const NComGUID& iid, MComUnknown* surface,
                                                          uint32_t subresource, bool bottomUp,
                                                          MMFMediaBuffer** buffer);
