#include "media/mediafoundation/NMFApiLoader.h"

#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "media/mediafoundation/NMFApiLoaderPlatform.h"

namespace {

constexpr char kNMFApiLoaderTag[] = "MFApiLoader";

NRef<NObject> loadLibrary(const char* name) {
    NRef<NObject> library = nmfLoadLibrary(name);
    if (!library) {
        nlog(kNMFApiLoaderTag, nullptr, kNLogLevelDebug, "failed to load %s.", name);
        return nullptr;
    }
    return library;
}

}  // namespace

NMFApiLoader::NMFApiLoader() {
    loaded_ = loadLibraries() && resolveBaseSet();
    dxgiLoaded_ = mfplat_ && resolveDXGISet();
}

NMFApiLoader::~NMFApiLoader() = default;

NObject* NMFApiLoader::create() {
    return new NMFApiLoader;
}

NRef<NMFApiLoader> NMFApiLoader::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory ? factory->singletonAs<NMFApiLoader>(kClass) : nullptr;
}

void* NMFApiLoader::cast(const char* token) {
    N_CAST_AS(NMFApiLoader)
    return NObject::cast(token);
}

bool NMFApiLoader::loadLibraries() {
    mfplat_ = loadLibrary("mfplat.dll");
    if (mfplat_) mf_ = loadLibrary("mf.dll");
    if (mf_) dxva2_ = loadLibrary("dxva2.dll");
    return dxva2_ != nullptr;
}

template <class Function>
bool NMFApiLoader::resolve(NObject* library, const char* name, Function* function) {
    static_assert(sizeof(Function) == sizeof(void*), "a function pointer");
    void* address = nmfLibrarySymbol(library, name);
    std::memcpy(function, &address, sizeof address);
    if (!*function) nlog(kNMFApiLoaderTag, nullptr, kNLogLevelDebug, "failed to load %s.", name);
    return *function != nullptr;
}

bool NMFApiLoader::resolveBaseSet() {
    NObject* platform = mfplat_.get();
    return resolve(platform, "MFCreateMemoryBuffer", &createMemoryBuffer_) &&
           resolve(platform, "MFCreateSample", &createSample_) &&
           resolve(platform, "MFGetStrideForBitmapInfoHeader", &getStride_) &&
           resolve(platform, "MFStartup", &startup_) && resolve(platform, "MFShutdown", &shutdown_) &&
           resolve(platform, "MFFrameRateToAverageTimePerFrame", &frameRateToTime_) &&
           resolve(platform, "MFCreateMediaType", &createMediaType_) &&
           resolve(platform, "MFCreateAlignedMemoryBuffer", &createAlignedMemoryBuffer_) &&
           resolve(platform, "MFTEnumEx", &enumTransforms_) &&
           resolve(mf_.get(), "MFGetService", &getService_) &&
           resolve(dxva2_.get(), "DXVA2CreateDirect3DDeviceManager9", &createDeviceManager9_);
}

bool NMFApiLoader::resolveDXGISet() {
    return resolve(mfplat_.get(), "MFCreateDXGIDeviceManager", &createDXGIDeviceManager_) &&
           resolve(mfplat_.get(), "MFCreateDXGISurfaceBuffer", &createDXGISurfaceBuffer_);
}

NComResult NMFApiLoader::MFStartup(uint32_t version, uint32_t flags) {
    return loaded_ ? startup_(version, flags) : kNComFail;
}

NComResult NMFApiLoader::MFShutdown() {
    return loaded_ ? shutdown_() : kNComFail;
}

NComResult NMFApiLoader::MFCreateMemoryBuffer(uint32_t length, MMFMediaBuffer** buffer) {
    return loaded_ ? createMemoryBuffer_(length, buffer) : kNComFail;
}

NComResult NMFApiLoader::MFCreateAlignedMemoryBuffer(uint32_t length, uint32_t alignmentMask,
                                                     MMFMediaBuffer** buffer) {
    return loaded_ ? createAlignedMemoryBuffer_(length, alignmentMask, buffer) : kNComFail;
}

NComResult NMFApiLoader::MFCreateSample(MMFSample** sample) {
    return loaded_ ? createSample_(sample) : kNComFail;
}

NComResult NMFApiLoader::MFCreateMediaType(MMFMediaType** type) {
    return loaded_ ? createMediaType_(type) : kNComFail;
}

NComResult NMFApiLoader::MFGetStrideForBitmapInfoHeader(uint32_t format, uint32_t width, int32_t* stride) {
    return loaded_ ? getStride_(format, width, stride) : kNComFail;
}

NComResult NMFApiLoader::MFFrameRateToAverageTimePerFrame(uint32_t numerator, uint32_t denominator,
                                                          uint64_t* time) {
    return loaded_ ? frameRateToTime_(numerator, denominator, time) : kNComFail;
}

NComResult NMFApiLoader::MFTEnumEx(const NComGUID& category, uint32_t flags, const void* inputType,
                                   const void* outputType, MComUnknown*** activates, uint32_t* count) {
    return loaded_ ? enumTransforms_(category, flags, inputType, outputType, activates, count) : kNComFail;
}

NComResult NMFApiLoader::MFGetService(MComUnknown* object, const NComGUID& service, const NComGUID& iid,
                                      void** out) {
    return loaded_ ? getService_(object, service, iid, out) : kNComFail;
}

NComResult NMFApiLoader::DXVA2CreateDirect3DDeviceManager9(uint32_t* resetToken, MComUnknown** manager) {
    return loaded_ ? createDeviceManager9_(resetToken, manager) : kNComFail;
}

NComResult NMFApiLoader::MFCreateDXGIDeviceManager(uint32_t* resetToken, MComUnknown** manager) {
    return dxgiLoaded_ ? createDXGIDeviceManager_(resetToken, manager) : kNComFail;
}

NComResult NMFApiLoader::MFCreateDXGISurfaceBuffer(const NComGUID& iid, MComUnknown* surface,
                                                   uint32_t subresource, bool bottomUp,
                                                   MMFMediaBuffer** buffer) {
    return dxgiLoaded_ ? createDXGISurfaceBuffer_(iid, surface, subresource, bottomUp, buffer) : kNComFail;
}
