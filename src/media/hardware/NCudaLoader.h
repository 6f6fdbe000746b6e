// The run-time loaders of NVIDIA's CUDA driver API ("nvcuda.dll") and video decoder API ("nvcuvid.dll"),
// the process-wide table of their entry points through which every CUDA and NVCUVID call of the
// hardware decoder goes, the names of CUDA results for log lines, and a scope guard for the CUVID
// context lock.
//
// The types are those of the dynamic-loading headers of Debian's libffmpeg-nvenc-dev; the libraries
// are found through the library loader (foundation NDLL), where only a registered virtual library
// answers a "*.dll" name: on a machine without the NVIDIA driver components nothing is registered, the
// loads fail and the decoder's fallback runs. Tests register fakes of both libraries.
//
// Threading: the loaders write the table without a lock. They run once, from the constructor of the
// CUVID manager (NVidiaCUvidManager.h), before any decoder can use the table; a later load overwrites
// the entries. Lifetime: the table lives for the process; the "nvcuda.dll" library object goes to the
// caller of ncudaLoadDriver, "nvcuvid.dll" stays loaded for the process.
#pragma once

#include <ffnvcodec/dynlink_cuda.h>
#include <ffnvcodec/dynlink_cuviddec.h>
#include <ffnvcodec/dynlink_nvcuvid.h>

#include <cstddef>
#include <cstdint>

#include "foundation/core/NObject.h"

class MD3D11Device;
class MD3D11Resource;
class MDXGIAdapter;

// ---- library names and results ----
constexpr char kNCudaLibraryName[] = "nvcuda.dll";
constexpr char kNCuvidLibraryName[] = "nvcuvid.dll";

// CUDA results the loaders and their callers answer or test (the driver's own numbers).
enum : int32_t {
    kNCudaSuccess = 0,
    kNCudaErrorInvalidValue = 1,
    kNCudaErrorOutOfMemory = 2,
    kNCudaErrorNoDevice = 100,
    kNCudaErrorInvalidDevice = 101,
    kNCudaErrorInvalidContext = 201,
    kNCudaErrorUnknown = 999,
};

// The API version the CUVID manager asks for, and the driver version assumed when the driver does not
// say (both in the driver's notation: 1000 × major + 10 × minor).
constexpr int32_t kNCudaRequestedApiVersion = 4000;
constexpr int32_t kNCudaUnknownDriverVersion = 1000;
// Device attribute: the device runs the TCC driver.
constexpr int32_t kNCudaAttributeTccDriver = 35;
// Context creation flag: blocking synchronisation.
constexpr unsigned kNCudaContextBlockingSync = CU_CTX_SCHED_BLOCKING_SYNC;
// Parser packet flags.
constexpr unsigned long kNCuvidPacketTimestamp = 0x02;
constexpr unsigned long kNCuvidPacketEndOfPicture = 0x08;

// ---- entry points the headers do not declare ----
typedef CUresult CUDAAPI tNCudaDriverGetVersion(int* version);
typedef CUresult CUDAAPI tNCudaDeviceTotalMem(size_t* bytes, CUdevice device);
typedef CUresult CUDAAPI tNCudaMemGetInfo(size_t* freeBytes, size_t* totalBytes);
typedef CUresult CUDAAPI tNCudaGraphicsResourceSetMapFlags(CUgraphicsResource resource, unsigned flags);
// The Direct3D 11 interop of the driver, over the Direct3D 11 stand-in's interfaces.
typedef CUresult CUDAAPI tNCudaD3D11GetDevice(CUdevice* device, MDXGIAdapter* adapter);
typedef CUresult CUDAAPI tNCudaD3D11CtxCreate(CUcontext* context, CUdevice* device, unsigned flags,
                                              MD3D11Device* d3dDevice);
typedef CUresult CUDAAPI tNCudaGraphicsD3D11RegisterResource(CUgraphicsResource* resource,
                                                             MD3D11Resource* d3dResource, unsigned flags);

// The entry points that the manager and the decoder call. Every other function the loaders resolve
// is kept in `otherCuda` / `otherCuvid` only: a missing one still makes the load fail. A versioned
// ("_v2") entry point, where chosen, sits in the plain name's place.
struct NCudaFunctions {
    // CUDA
    tcuInit* cuInit = nullptr;
    tNCudaDriverGetVersion* cuDriverGetVersion = nullptr;
    tcuDeviceGet* cuDeviceGet = nullptr;
    tcuDeviceGetCount* cuDeviceGetCount = nullptr;
    tcuDeviceGetName* cuDeviceGetName = nullptr;
    tcuDeviceComputeCapability* cuDeviceComputeCapability = nullptr;
    tcuDeviceGetAttribute* cuDeviceGetAttribute = nullptr;
    tNCudaDeviceTotalMem* cuDeviceTotalMem = nullptr;
    tcuCtxDestroy_v2* cuCtxDestroy = nullptr;
    tcuCtxPushCurrent_v2* cuCtxPushCurrent = nullptr;
    tcuCtxPopCurrent_v2* cuCtxPopCurrent = nullptr;
    tNCudaMemGetInfo* cuMemGetInfo = nullptr;
    tcuMemcpy2D_v2* cuMemcpy2D = nullptr;
    tcuGraphicsUnregisterResource* cuGraphicsUnregisterResource = nullptr;
    tcuGraphicsSubResourceGetMappedArray* cuGraphicsSubResourceGetMappedArray = nullptr;
    tNCudaGraphicsResourceSetMapFlags* cuGraphicsResourceSetMapFlags = nullptr;
    tcuGraphicsMapResources* cuGraphicsMapResources = nullptr;
    tcuGraphicsUnmapResources* cuGraphicsUnmapResources = nullptr;
    tNCudaD3D11GetDevice* cuD3D11GetDevice = nullptr;
    tNCudaD3D11CtxCreate* cuD3D11CtxCreate = nullptr;
    tNCudaGraphicsD3D11RegisterResource* cuGraphicsD3D11RegisterResource = nullptr;
    // NVCUVID
    tcuvidCreateVideoParser* cuvidCreateVideoParser = nullptr;
    tcuvidParseVideoData* cuvidParseVideoData = nullptr;
    tcuvidDestroyVideoParser* cuvidDestroyVideoParser = nullptr;
    tcuvidGetDecoderCaps* cuvidGetDecoderCaps = nullptr;  // optional
    tcuvidCreateDecoder* cuvidCreateDecoder = nullptr;
    tcuvidDestroyDecoder* cuvidDestroyDecoder = nullptr;
    tcuvidDecodePicture* cuvidDecodePicture = nullptr;
    tcuvidMapVideoFrame64* cuvidMapVideoFrame64 = nullptr;  // also the plain map entry
    tcuvidUnmapVideoFrame64* cuvidUnmapVideoFrame64 = nullptr;
    tcuvidCtxLockCreate* cuvidCtxLockCreate = nullptr;
    tcuvidCtxLockDestroy* cuvidCtxLockDestroy = nullptr;
    tcuvidCtxLock* cuvidCtxLock = nullptr;
    tcuvidCtxUnlock* cuvidCtxUnlock = nullptr;

    // The driver's version (1000 until cuDriverGetVersion answers).
    int32_t driverVersion = kNCudaUnknownDriverVersion;
    // How many of the remaining functions of each library the last load resolved.
    static constexpr int32_t kOtherSlots = 160;
    void* otherCuda[kOtherSlots] = {};
    void* otherCuvid[kOtherSlots] = {};
    int32_t otherCudaCount = 0;
    int32_t otherCuvidCount = 0;
};

// The process-wide table.
NCudaFunctions& ncuda();

// Loads "nvcuda.dll" and resolves the CUDA driver API for the API version asked for (4000 from the
// CUVID manager): 0; kNCudaErrorUnknown when the library cannot be loaded or a function is missing;
// the driver's own result when cuInit or cuDriverGetVersion fails; kNCudaErrorInvalidDevice when the
// Direct3D 11 interop is missing. The library object goes to *module (also on failure, once loaded).
int32_t ncudaLoadDriver(uint32_t flags, int32_t apiVersion, NRef<NObject>* module);
// The Direct3D 11 interop: 0 and nothing done below API version 3000; else 0 or kNCudaErrorUnknown.
int32_t ncudaLoadD3D11Interop(int32_t apiVersion, NObject* module);
// Loads "nvcuvid.dll" and resolves its functions: 0 or kNCudaErrorUnknown.
int32_t ncuvidLoad();

// The result's name ("CUDA_ERROR_NO_DEVICE (no CUDA-capable devices were detected)"), or
// "CUDA_ERROR not found!".
const char* cudaResultName(int32_t code);

// Holds a CUVID context lock for a scope (results are not looked at: there is nothing to do about
// them).
class CUDAContextAutoLock {
public:
    explicit CUDAContextAutoLock(CUvideoctxlock lock) : lock_(lock) {
        if (ncuda().cuvidCtxLock) (void)ncuda().cuvidCtxLock(lock_, 0);
    }
    ~CUDAContextAutoLock() {
        if (ncuda().cuvidCtxUnlock) (void)ncuda().cuvidCtxUnlock(lock_, 0);
    }
    CUDAContextAutoLock(const CUDAContextAutoLock&) = delete;
    CUDAContextAutoLock& operator=(const CUDAContextAutoLock&) = delete;

private:
    CUvideoctxlock lock_;
};
