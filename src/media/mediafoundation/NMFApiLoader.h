// The platform media library, loaded at run time: "mfplat.dll", "mf.dll" and "dxva2.dll" and their
// entry points, so the program runs where the library is missing and the codecs that need it simply
// refuse their streams. One shared instance (the class factory's singleton "NMFApiLoader"), filled
// in its constructor and only read afterwards: its operations may be called from any thread.
//
// Every forwarding operation answers kNComFail without calling anything when its set of entry points
// (the base set, or the DXGI set) was not found completely.
#pragma once

#include "foundation/core/NObject.h"
#include "platform/mediafoundation/NMediaFoundationApi.h"

class NMFApiLoader : public NObject {
    N_OBJECT(NMFApiLoader)
public:
    // The class factory's shared instance, or null when the factory has none.
    static NRef<NMFApiLoader> shared();
    static NObject* create();

    void* cast(const char* token) override;

    // Every library and every entry point of the base set was found.
    bool isLoaded() const { return loaded_; }
    // The base set and both DXGI entry points were found.
    bool isDXGILoaded() const { return loaded_ && dxgiLoaded_; }

    NComResult MFStartup(uint32_t version, uint32_t flags);
    NComResult MFShutdown();
    NComResult MFCreateMemoryBuffer(uint32_t length, MMFMediaBuffer** buffer);
    NComResult MFCreateAlignedMemoryBuffer(uint32_t length, uint32_t alignmentMask, MMFMediaBuffer** buffer);
    NComResult MFCreateSample(MMFSample** sample);
    NComResult MFCreateMediaType(MMFMediaType** type);
    NComResult MFGetStrideForBitmapInfoHeader(uint32_t format, uint32_t width, int32_t* stride);
    NComResult MFFrameRateToAverageTimePerFrame(uint32_t numerator, uint32_t denominator, uint64_t* time);
    NComResult MFTEnumEx(const NComGUID& category, uint32_t flags, const void* inputType,
                         const void* outputType, MComUnknown*** activates, uint32_t* count);
    NComResult MFGetService(MComUnknown* object, const NComGUID& service, const NComGUID& iid, void** out);
    NComResult DXVA2CreateDirect3DDeviceManager9(uint32_t* resetToken, MComUnknown** manager);
    NComResult MFCreateDXGIDeviceManager(uint32_t* resetToken, MComUnknown** manager);
    NComResult MFCreateDXGISurfaceBuffer(const NComGUID& iid, MComUnknown* surface, uint32_t subresource,
                                         bool bottomUp, MMFMediaBuffer** buffer);

protected:
    NMFApiLoader();
    ~NMFApiLoader() override;

private:
    bool loadLibraries();
    bool resolveBaseSet();
    bool resolveDXGISet();
    template <class Function>
    bool resolve(NObject* library, const char* name, Function* function);

    bool loaded_ = false;
    bool dxgiLoaded_ = false;
    NRef<NObject> mfplat_;
    NRef<NObject> mf_;
    NRef<NObject> dxva2_;
    NMFCreateMemoryBufferFunction createMemoryBuffer_ = nullptr;
    NMFCreateSampleFunction createSample_ = nullptr;
    NMFGetStrideFunction getStride_ = nullptr;
    NMFStartupFunction startup_ = nullptr;
    NMFShutdownFunction shutdown_ = nullptr;
    NMFFrameRateToTimeFunction frameRateToTime_ = nullptr;
    NMFCreateMediaTypeFunction createMediaType_ = nullptr;
    NMFCreateAlignedMemoryBufferFunction createAlignedMemoryBuffer_ = nullptr;
    NMFTEnumExFunction enumTransforms_ = nullptr;
    NMFGetServiceFunction getService_ = nullptr;
    NDXVA2CreateDeviceManagerFunction createDeviceManager9_ = nullptr;
    NMFCreateDXGIDeviceManagerFunction createDXGIDeviceManager_ = nullptr;
    NMFCreateDXGISurfaceBufferFunction createDXGISurfaceBuffer_ = nullptr;
};
