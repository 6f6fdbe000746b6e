#include "media/hardware/NCudaLoader.h"

#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "foundation/core/NLog.h"
#include "media/hardware/NCudaLibraryPlatform.h"

namespace {

constexpr char kNCudaLoaderTag[] = "dynlink_cuda";
constexpr char kNCudaLoaderCuvidTag[] = "dynlink_nvcuvid";

// API and driver versions at which the optional groups and the "_v2" names come in.
constexpr int32_t kCudaInteropApiVersion = 3000;
constexpr int32_t kCudaMemoryV2ApiVersion = 3020;
constexpr int32_t kCudaContextV2ApiVersion = 4000;
constexpr int32_t kCudaModulesDriverAbove = 2009;
constexpr int32_t kCudaHostFlagsDriverAbove = 2029;
constexpr int32_t kCudaGraphicsDriverFrom = 3000;
constexpr int32_t kCudaSurfacesDriverAbove = 3009;
constexpr int32_t kCudaFourDriverFrom = 4000;

NCudaFunctions gNCudaFunctions;

class CudaResolver {
public:
    CudaResolver(NObject* library, const char* libraryName, const char* tag, void** others, int32_t* count)
        : library_(library), libraryName_(libraryName), tag_(tag), others_(others), count_(count) {}

    // Resolves `name` into the typed entry (null: into the next "other" slot). A missing one is
    // logged, with whether it is required when `required` is 0 or 1 (the video decoder library's form).
    bool resolve(const char* name, void* field = nullptr, int32_t required = -1) {
        void* address = ncudaLibrarySymbol(library_, name);
        if (!address) {
            if (required < 0)
                nlog(tag_, nullptr, kNLogLevelDebug, "failed to find function [%s] in [%s].", name,
                     libraryName_);
            else
                nlog(tag_, nullptr, kNLogLevelDebug, "failed to find function [%s] in [%s], required [%d].",
                     name, libraryName_, required);
            return false;
        }
        store(address, field);
        return true;
    }
    bool resolveAll(const char* const* names, size_t count) {
        for (size_t i = 0; i < count; ++i)
            if (!resolve(names[i])) return false;
        return true;
    }

private:
    void store(void* address, void* field) {
        if (field) {
            std::memcpy(field, &address, sizeof address);
        } else if (*count_ < NCudaFunctions::kOtherSlots) {
            others_[(*count_)++] = address;
        }
    }

    NObject* library_;
    const char* libraryName_;
    const char* tag_;
    void** others_;
    int32_t* count_;
};

// ---- the groups of the CUDA driver API ----

const char* const kCudaBaseGroup[] = {"cuDeviceGet",
                                      "cuDeviceGetCount",
                                      "cuDeviceGetName",
                                      "cuDeviceComputeCapability",
                                      "cuDeviceGetProperties",
                                      "cuDeviceGetAttribute",
                                      "cuCtxDestroy",
                                      "cuCtxAttach",
                                      "cuCtxDetach",
                                      "cuCtxPushCurrent",
                                      "cuCtxPopCurrent",
                                      "cuCtxGetDevice",
                                      "cuCtxSynchronize",
                                      "cuModuleLoad",
                                      "cuModuleLoadData",
                                      "cuModuleUnload",
                                      "cuModuleGetFunction",
                                      "cuModuleGetTexRef",
                                      "cuMemFreeHost",
                                      "cuMemHostAlloc",
                                      "cuFuncSetBlockShape",
                                      "cuFuncSetSharedSize",
                                      "cuFuncGetAttribute",
                                      "cuArrayDestroy",
                                      "cuTexRefCreate",
                                      "cuTexRefDestroy",
                                      "cuTexRefSetArray",
                                      "cuTexRefSetFormat",
                                      "cuTexRefSetAddressMode",
                                      "cuTexRefSetFilterMode",
                                      "cuTexRefSetFlags",
                                      "cuTexRefGetArray",
                                      "cuTexRefGetAddressMode",
                                      "cuTexRefGetFilterMode",
                                      "cuTexRefGetFormat",
                                      "cuTexRefGetFlags",
                                      "cuParamSetSize",
                                      "cuParamSeti",
                                      "cuParamSetf",
                                      "cuParamSetv",
                                      "cuParamSetTexRef",
                                      "cuLaunch",
                                      "cuLaunchGrid",
                                      "cuLaunchGridAsync",
                                      "cuEventCreate",
                                      "cuEventRecord",
                                      "cuEventQuery",
                                      "cuEventSynchronize",
                                      "cuEventDestroy",
                                      "cuEventElapsedTime",
                                      "cuStreamCreate",
                                      "cuStreamQuery",
                                      "cuStreamSynchronize",
                                      "cuStreamDestroy"};

const char* const kCudaContextV2Group[] = {"cuCtxDestroy_v2", "cuCtxPopCurrent_v2", "cuCtxPushCurrent_v2",
                                           "cuStreamDestroy_v2", "cuEventDestroy_v2"};

// The memory group by its plain names; with API version 3020 and later each is resolved as "<name>_v2".
const char* const kCudaMemoryGroup[] = {"cuDeviceTotalMem",
                                        "cuCtxCreate",
                                        "cuModuleGetGlobal",
                                        "cuMemGetInfo",
                                        "cuMemAlloc",
                                        "cuMemAllocPitch",
                                        "cuMemFree",
                                        "cuMemGetAddressRange",
                                        "cuMemAllocHost",
                                        "cuMemHostGetDevicePointer",
                                        "cuMemcpyHtoD",
                                        "cuMemcpyDtoH",
                                        "cuMemcpyDtoD",
                                        "cuMemcpyDtoA",
                                        "cuMemcpyAtoD",
                                        "cuMemcpyHtoA",
                                        "cuMemcpyAtoH",
                                        "cuMemcpyAtoA",
                                        "cuMemcpy2D",
                                        "cuMemcpy2DUnaligned",
                                        "cuMemcpy3D",
                                        "cuMemcpyHtoDAsync",
                                        "cuMemcpyDtoHAsync",
                                        "cuMemcpyHtoAAsync",
                                        "cuMemcpyAtoHAsync",
                                        "cuMemcpy2DAsync",
                                        "cuMemcpy3DAsync",
                                        "cuMemsetD8",
                                        "cuMemsetD16",
                                        "cuMemsetD32",
                                        "cuMemsetD2D8",
                                        "cuMemsetD2D16",
                                        "cuMemsetD2D32",
                                        "cuArrayCreate",
                                        "cuArrayGetDescriptor",
                                        "cuArray3DCreate",
                                        "cuArray3DGetDescriptor",
                                        "cuTexRefSetAddress",
                                        "cuTexRefSetAddress2D",
                                        "cuTexRefGetAddress"};

const char* const kCudaModulesGroup[] = {"cuModuleLoadDataEx", "cuModuleLoadFatBinary"};
const char* const kCudaHostFlagsGroup[] = {"cuMemHostGetFlags"};
const char* const kCudaSurfacesGroup[] = {"cuModuleGetSurfRef", "cuSurfRefSetArray", "cuSurfRefGetArray",
                                          "cuCtxSetLimit", "cuCtxGetLimit"};
const char* const kCudaFourGroup[] = {"cuCtxSetCurrent",     "cuCtxGetCurrent", "cuMemHostRegister",
                                      "cuMemHostUnregister", "cuMemcpy",        "cuMemcpyPeer",
                                      "cuLaunchKernel"};

// The table entry a name of the groups above fills, or null for one kept among the others.
void* cudaFieldFor(const char* plainName) {
    NCudaFunctions& f = gNCudaFunctions;
    struct Field {
        const char* name;
        void* field;
    };
    const Field fields[] = {
        {"cuDeviceGet", &f.cuDeviceGet},
        {"cuDeviceGetCount", &f.cuDeviceGetCount},
        {"cuDeviceGetName", &f.cuDeviceGetName},
        {"cuDeviceComputeCapability", &f.cuDeviceComputeCapability},
        {"cuDeviceGetAttribute", &f.cuDeviceGetAttribute},
        {"cuDeviceTotalMem", &f.cuDeviceTotalMem},
        {"cuCtxDestroy", &f.cuCtxDestroy},
        {"cuCtxPushCurrent", &f.cuCtxPushCurrent},
        {"cuCtxPopCurrent", &f.cuCtxPopCurrent},
        {"cuMemGetInfo", &f.cuMemGetInfo},
        {"cuMemcpy2D", &f.cuMemcpy2D},
        {"cuGraphicsUnregisterResource", &f.cuGraphicsUnregisterResource},
        {"cuGraphicsSubResourceGetMappedArray", &f.cuGraphicsSubResourceGetMappedArray},
        {"cuGraphicsResourceSetMapFlags", &f.cuGraphicsResourceSetMapFlags},
        {"cuGraphicsMapResources", &f.cuGraphicsMapResources},
        {"cuGraphicsUnmapResources", &f.cuGraphicsUnmapResources},
    };
    for (const Field& entry : fields)
        if (std::strcmp(entry.name, plainName) == 0) return entry.field;
    return nullptr;
}

// Resolves a group; `suffix` ("_v2" or "") is added to every name, whose plain form picks the entry.
bool resolveCudaGroup(CudaResolver& resolver, const char* const* names, size_t count, const char* suffix) {
    for (size_t i = 0; i < count; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "%s%s", names[i], suffix);
        if (!resolver.resolve(name, cudaFieldFor(names[i]))) return false;
    }
    return true;
}

// Resolves the "_v2" names of the context group into the plain names' entries.
bool resolveContextV2Group(CudaResolver& resolver) {
    for (const char* name : kCudaContextV2Group) {
        std::string plain(name, std::strlen(name) - 3);
        if (!resolver.resolve(name, cudaFieldFor(plain.c_str()))) return false;
    }
    return true;
}

}  // namespace

NCudaFunctions& ncuda() {
    return gNCudaFunctions;
}

int32_t ncudaLoadDriver(uint32_t flags, int32_t apiVersion, NRef<NObject>* module) {
    NCudaFunctions& f = gNCudaFunctions;
    NRef<NObject> library = ncudaLoadLibrary(kNCudaLibraryName);
    if (!library) {
        nlog(kNCudaLoaderTag, nullptr, kNLogLevelDebug, "failed to load library [%s].", kNCudaLibraryName);
        return kNCudaErrorUnknown;
    }
    if (module) *module = library;
    f.otherCudaCount = 0;
    CudaResolver resolver(library.get(), kNCudaLibraryName, kNCudaLoaderTag, f.otherCuda, &f.otherCudaCount);

    if (!resolver.resolve("cuInit", &f.cuInit)) return kNCudaErrorUnknown;
    int32_t result = int32_t(f.cuInit(flags));
    if (result != kNCudaSuccess) return result;

    f.driverVersion = kNCudaUnknownDriverVersion;
    f.cuDriverGetVersion = nullptr;
    if (resolver.resolve("cuDriverGetVersion", &f.cuDriverGetVersion)) {
        int version = kNCudaUnknownDriverVersion;
        result = int32_t(f.cuDriverGetVersion(&version));
        if (result != kNCudaSuccess) return result;
        f.driverVersion = version;
    }
    const int32_t driver = f.driverVersion;

    if (!resolveCudaGroup(resolver, kCudaBaseGroup, std::size(kCudaBaseGroup), "")) return kNCudaErrorUnknown;
    if (apiVersion >= kCudaContextV2ApiVersion && !resolveContextV2Group(resolver)) return kNCudaErrorUnknown;
    const char* memorySuffix = apiVersion >= kCudaMemoryV2ApiVersion ? "_v2" : "";
    if (!resolveCudaGroup(resolver, kCudaMemoryGroup, std::size(kCudaMemoryGroup), memorySuffix))
        return kNCudaErrorUnknown;
    if (driver > kCudaModulesDriverAbove &&
        !resolver.resolveAll(kCudaModulesGroup, std::size(kCudaModulesGroup)))
        return kNCudaErrorUnknown;
    if (driver > kCudaHostFlagsDriverAbove &&
        !resolver.resolveAll(kCudaHostFlagsGroup, std::size(kCudaHostFlagsGroup)))
        return kNCudaErrorUnknown;
    if (driver >= kCudaGraphicsDriverFrom) {
        const char* mappedPointer = apiVersion >= kCudaMemoryV2ApiVersion
                                        ? "cuGraphicsResourceGetMappedPointer_v2"
                                        : "cuGraphicsResourceGetMappedPointer";
        const char* const graphics[] = {"cuMemcpyDtoDAsync",
                                        "cuFuncSetCacheConfig",
                                        "cuGraphicsUnregisterResource",
                                        "cuGraphicsSubResourceGetMappedArray",
                                        mappedPointer,
                                        "cuGraphicsResourceSetMapFlags",
                                        "cuGraphicsMapResources",
                                        "cuGraphicsUnmapResources",
                                        "cuGetExportTable"};
        for (const char* name : graphics) {
            void* field = name == mappedPointer ? nullptr : cudaFieldFor(name);
            if (!resolver.resolve(name, field)) return kNCudaErrorUnknown;
        }
    }
    if (driver > kCudaSurfacesDriverAbove &&
        !resolver.resolveAll(kCudaSurfacesGroup, std::size(kCudaSurfacesGroup)))
        return kNCudaErrorUnknown;
    if (driver >= kCudaFourDriverFrom && !resolver.resolveAll(kCudaFourGroup, std::size(kCudaFourGroup)))
        return kNCudaErrorUnknown;

    // The interop is needed whatever API version was asked for.
    if (ncudaLoadD3D11Interop(kCudaContextV2ApiVersion, library.get()) != kNCudaSuccess)
        return kNCudaErrorInvalidDevice;
    return kNCudaSuccess;
}

int32_t ncudaLoadD3D11Interop(int32_t apiVersion, NObject* module) {
    if (apiVersion < kCudaInteropApiVersion) return kNCudaSuccess;
    NCudaFunctions& f = gNCudaFunctions;
    CudaResolver resolver(module, kNCudaLibraryName, kNCudaLoaderTag, f.otherCuda, &f.otherCudaCount);
    if (!resolver.resolve("cuD3D11GetDevice", &f.cuD3D11GetDevice) ||
        !resolver.resolve("cuD3D11CtxCreate_v2", &f.cuD3D11CtxCreate) ||
        !resolver.resolve("cuGraphicsD3D11RegisterResource", &f.cuGraphicsD3D11RegisterResource))
        return kNCudaErrorUnknown;
    return kNCudaSuccess;
}

int32_t ncuvidLoad() {
    NCudaFunctions& f = gNCudaFunctions;
    NRef<NObject> library = ncudaLoadLibrary(kNCuvidLibraryName);
    if (!library) {
        nlog(kNCudaLoaderCuvidTag, nullptr, kNLogLevelDebug, "failed to load library [%s].",
             kNCuvidLibraryName);
        return kNCudaErrorUnknown;
    }
    f.otherCuvidCount = 0;
    CudaResolver resolver(library.get(), kNCuvidLibraryName, kNCudaLoaderCuvidTag, f.otherCuvid,
                          &f.otherCuvidCount);
    struct Entry {
        const char* name;
        void* field;  // null: kept among the others
    };
    const Entry entries[] = {
        {"cuvidCreateVideoSource", nullptr},
        {"cuvidCreateVideoSourceW", nullptr},
        {"cuvidDestroyVideoSource", nullptr},
        {"cuvidSetVideoSourceState", nullptr},
        {"cuvidGetVideoSourceState", nullptr},
        {"cuvidGetSourceVideoFormat", nullptr},
        {"cuvidGetSourceAudioFormat", nullptr},
        {"cuvidCreateVideoParser", &f.cuvidCreateVideoParser},
        {"cuvidParseVideoData", &f.cuvidParseVideoData},
        {"cuvidDestroyVideoParser", &f.cuvidDestroyVideoParser},
        {"cuvidGetDecoderCaps", &f.cuvidGetDecoderCaps},
        {"cuvidCreateDecoder", &f.cuvidCreateDecoder},
        {"cuvidDestroyDecoder", &f.cuvidDestroyDecoder},
        {"cuvidDecodePicture", &f.cuvidDecodePicture},
        {"cuvidMapVideoFrame64", &f.cuvidMapVideoFrame64},
        {"cuvidUnmapVideoFrame64", &f.cuvidUnmapVideoFrame64},
        {"cuvidCtxLockCreate", &f.cuvidCtxLockCreate},
        {"cuvidCtxLockDestroy", &f.cuvidCtxLockDestroy},
        {"cuvidCtxLock", &f.cuvidCtxLock},
        {"cuvidCtxUnlock", &f.cuvidCtxUnlock},
    };
    f.cuvidGetDecoderCaps = nullptr;
    for (const Entry& entry : entries) {
        bool optional = entry.field == &f.cuvidGetDecoderCaps;
        if (!resolver.resolve(entry.name, entry.field, optional ? 0 : 1) && !optional)
            return kNCudaErrorUnknown;
    }
    return kNCudaSuccess;
}

const char* cudaResultName(int32_t code) {
    struct Name {
        int32_t code;
        const char* name;
    };
    static const Name kNames[] = {
        {0, "CUDA_SUCCESS"},
        {1, "CUDA_ERROR_INVALID_VALUE"},
        {2, "CUDA_ERROR_OUT_OF_MEMORY"},
        {3, "CUDA_ERROR_NOT_INITIALIZED"},
        {4, "CUDA_ERROR_DEINITIALIZED"},
        {5, "CUDA_ERROR_PROFILER_DISABLED"},
        {6, "CUDA_ERROR_PROFILER_NOT_INITIALIZED"},
        {7, "CUDA_ERROR_PROFILER_ALREADY_STARTED"},
        {8, "CUDA_ERROR_PROFILER_ALREADY_STOPPED"},
        {100, "CUDA_ERROR_NO_DEVICE (no CUDA-capable devices were detected)"},
        {101, "CUDA_ERROR_INVALID_DEVICE (device specified is not a valid CUDA device)"},
        {200, "CUDA_ERROR_INVALID_IMAGE"},
        {201, "CUDA_ERROR_INVALID_CONTEXT"},
        {202, "CUDA_ERROR_CONTEXT_ALREADY_CURRENT"},
        {205, "CUDA_ERROR_MAP_FAILED"},
        {206, "CUDA_ERROR_UNMAP_FAILED"},
        {207, "CUDA_ERROR_ARRAY_IS_MAPPED"},
        {208, "CUDA_ERROR_ALREADY_MAPPED"},
        {209, "CUDA_ERROR_NO_BINARY_FOR_GPU"},
        {210, "CUDA_ERROR_ALREADY_ACQUIRED"},
        {211, "CUDA_ERROR_NOT_MAPPED"},
        {212, "CUDA_ERROR_NOT_MAPPED_AS_ARRAY"},
        {213, "CUDA_ERROR_NOT_MAPPED_AS_POINTER"},
        {214, "CUDA_ERROR_ECC_UNCORRECTABLE"},
        {215, "CUDA_ERROR_UNSUPPORTED_LIMIT"},
        {216, "CUDA_ERROR_CONTEXT_ALREADY_IN_USE"},
        {300, "CUDA_ERROR_INVALID_SOURCE"},
        {301, "CUDA_ERROR_FILE_NOT_FOUND"},
        {302, "CUDA_ERROR_SHARED_OBJECT_SYMBOL_NOT_FOUND"},
        {303, "CUDA_ERROR_SHARED_OBJECT_INIT_FAILED"},
        {304, "CUDA_ERROR_OPERATING_SYSTEM"},
        {400, "CUDA_ERROR_INVALID_HANDLE"},
        {500, "CUDA_ERROR_NOT_FOUND"},
        {600, "CUDA_ERROR_NOT_READY"},
        {700, "CUDA_ERROR_LAUNCH_FAILED"},
        {701, "CUDA_ERROR_LAUNCH_OUT_OF_RESOURCES"},
        {702, "CUDA_ERROR_LAUNCH_TIMEOUT"},
        {703, "CUDA_ERROR_LAUNCH_INCOMPATIBLE_TEXTURING"},
        {704, "CUDA_ERROR_PEER_ACCESS_ALREADY_ENABLED"},
        {705, "CUDA_ERROR_PEER_ACCESS_NOT_ENABLED"},
        {708, "CUDA_ERROR_PRIMARY_CONTEXT_ACTIVE"},
        {709, "CUDA_ERROR_CONTEXT_IS_DESTROYED"},
        {710, "CUDA_ERROR_ASSERT"},
        {719, "CUDA_ERROR_LAUNCH_FAILED"},
        {999, "CUDA_ERROR_UNKNOWN"},
    };
    for (const Name& entry : kNames)
        if (entry.code == code) return entry.name;
    return "CUDA_ERROR not found!";
}
