#include "media/hardware/NVidiaCUvidManager.h"

#include <cstring>

#include "foundation/NClassFactory.h"
#include "foundation/core/NLog.h"
#include "media/hardware/NNvidiaApi.h"
#include "platform/direct3d/ND3D11Api.h"

namespace {

constexpr char kNVidiaCUvidManagerTag[] = "NvCUvidMgr";
// The oldest driver the decoder works with: 378.49.
constexpr uint32_t kNvMinimumDriverVersion = 37849;
constexpr double kNvManagerBytesPerMegabyte = 1024.0 * 1024.0;

}  // namespace

NVidiaCUvidManager::NVidiaCUvidManager() {
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "ctor.");
    devices_.reserve(8);
    if (!checkDriver() || !loadLibraries()) return;
    available_ = true;
    NCudaFunctions& cu = ncuda();
    if (cu.cuDriverGetVersion) {
        int version = kNCudaUnknownDriverVersion;
        int32_t result = int32_t(cu.cuDriverGetVersion(&version));
        if (result == kNCudaSuccess)
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "supported CUDA version is [%d.%d].",
                 version / 1000, (version % 1000) / 10);
        else
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get supported CUDA version with result [%d, %s].", result,
                 cudaResultName(result));
    }
    available_ = available_ && enumerateDevices();
}

NVidiaCUvidManager::~NVidiaCUvidManager() {
    NLockGuard guard(lock_);
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "dtor.");
    if (available_) cleanContexts();
    cudaModule_ = nullptr;
    devices_.clear();
}

void* NVidiaCUvidManager::cast(const char* token) {
    N_CAST_AS(NVidiaCUvidManager)
    return NObject::cast(token);
}

NRef<NVidiaCUvidManager> NVidiaCUvidManager::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    if (!factory) return nullptr;
    return factory->singletonAs<NVidiaCUvidManager>(kClass);
}

bool NVidiaCUvidManager::isAvailable() {
    NLockGuard guard(lock_);
    return available_;
}

std::vector<NVidiaCUvidDevice> NVidiaCUvidManager::devices() {
    NLockGuard guard(lock_);
    return devices_;
}

// ---- construction ----

bool NVidiaCUvidManager::checkDriver() {
    NNvidiaApi api;
    int32_t status = api.initialize();
    if (status != kNNvapiOK) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to initialize nvapi with result [%d].",
             status);
        return false;
    }
    uint32_t version = 0;
    char branch[kNNvapiShortStringSize] = {};
    status = api.driverAndBranchVersion(&version, branch);
    bool passed = false;
    if (status != kNNvapiOK) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to get nv driver version with result [%d].", status);
    } else {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "driver version %d, branch [%s].",
             int32_t(version), branch);
        passed = version >= kNvMinimumDriverVersion;
        if (!passed)
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "current video driver version is not supported.");
    }
    (void)api.unload();  // nothing to do about a failure
    return passed;
}

bool NVidiaCUvidManager::loadLibraries() {
    int32_t result = ncudaLoadDriver(0, kNCudaRequestedApiVersion, &cudaModule_);
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to init CUDA with result [%d, %s].",
             result, cudaResultName(result));
        return false;
    }
    result = ncuvidLoad();
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to init CUvid with result [%d, %s].",
             result, cudaResultName(result));
        return false;
    }
    return true;
}

bool NVidiaCUvidManager::enumerateDevices() {
    NCudaFunctions& cu = ncuda();
    cleanContexts();
    devices_.clear();
    int count = 0;
    int32_t result = int32_t(cu.cuDeviceGetCount(&count));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to get device count with result [%d, %s].", result, cudaResultName(result));
        return false;
    }
    if (count <= 0) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "there are no compatible devices.");
        return false;
    }
    for (int i = 0; i < count; ++i) {
        NVidiaCUvidDevice device;
        CUdevice handle = 0;
        result = int32_t(cu.cuDeviceGet(&handle, i));
        if (result != kNCudaSuccess) {
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get device [%d]. with result [%d, %s].", i, result, cudaResultName(result));
            continue;
        }
        device.ordinal = handle;
        result = int32_t(cu.cuDeviceGetName(device.name, NVidiaCUvidDevice::kNameSize, handle));
        device.name[NVidiaCUvidDevice::kNameSize - 1] = 0;  // whatever the driver wrote
        if (result != kNCudaSuccess) {
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get device [%d] name with result [%d, %s].", i, result, cudaResultName(result));
            continue;
        }
        int major = 0, minor = 0;
        result = int32_t(cu.cuDeviceComputeCapability(&major, &minor, handle));
        if (result != kNCudaSuccess) {
            major = minor = 0;
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get device [%d] compute capability with result [%d, %s].", i, result,
                 cudaResultName(result));
        }
        size_t memory = 0;
        result = int32_t(cu.cuDeviceTotalMem(&memory, handle));
        if (result != kNCudaSuccess) {
            memory = 0;
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get device [%d] memory size with result [%d, %s].", i, result,
                 cudaResultName(result));
        }
        int tcc = 0;
        result = int32_t(cu.cuDeviceGetAttribute(&tcc, CUdevice_attribute(kNCudaAttributeTccDriver), handle));
        if (result != kNCudaSuccess) {
            tcc = 0;
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to get device [%d] TCC status with result [%d, %s].", i, result,
                 cudaResultName(result));
        }
        device.major = major;
        device.minor = minor;
        device.totalMemory = memory;
        device.tcc = tcc > 0;
        devices_.push_back(device);
    }
    logDevices();
    return !devices_.empty();
}

void NVidiaCUvidManager::logDevices() {
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "========== CUDA devices ==========");
    for (const NVidiaCUvidDevice& device : devices_)
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "[%d] %s, %.2f MB, capability %d.%d, tcc [%d].",
             device.ordinal, device.name, double(device.totalMemory) / kNvManagerBytesPerMegabyte,
             device.major, device.minor, device.tcc ? 1 : 0);
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "==================================");
}

// ---- contexts ----

void NVidiaCUvidManager::cleanDevice(NVidiaCUvidDevice& device) {
    if (!device.context) return;
    NCudaFunctions& cu = ncuda();
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "cleaning context {%p} for device [%d].",
         static_cast<void*>(device.context), device.ordinal);
    int32_t result = int32_t(cu.cuCtxPushCurrent(device.context));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to activate context {%p} with result [%d, %s].", static_cast<void*>(device.context),
             result, cudaResultName(result));
    } else {
        if (device.contextLock) {
            result = int32_t(cu.cuvidCtxLockDestroy(device.contextLock));
            if (result != kNCudaSuccess)
                nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                     "failed to destroy lock for context {%p} with result [%d, %s].",
                     static_cast<void*>(device.context), result, cudaResultName(result));
        }
        // Destroying the context also takes it off this thread's stack.
        result = int32_t(cu.cuCtxDestroy(device.context));
        if (result != kNCudaSuccess)
            nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
                 "failed to destroy context {%p} with result [%d, %s].", static_cast<void*>(device.context),
                 result, cudaResultName(result));
    }
    device.context = nullptr;
    device.contextLock = nullptr;
    device.capabilities.known = false;
}

void NVidiaCUvidManager::cleanContexts() {
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "cleaning contexts.");
    for (NVidiaCUvidDevice& device : devices_) cleanDevice(device);
}

NVidiaCUvidDevice* NVidiaCUvidManager::deviceForContext(CUcontext context) {
    if (!context) return nullptr;
    for (NVidiaCUvidDevice& device : devices_)
        if (device.context == context) return &device;
    return nullptr;
}

CUcontext NVidiaCUvidManager::contextForDevice(MD3D11Device* d3dDevice) {
    NLockGuard guard(lock_);
    if (!d3dDevice || !available_) return nullptr;
    NCudaFunctions& cu = ncuda();
    NComPtr<MDXGIDevice> dxgiDevice;
    NComResult hr = d3dDevice->queryInterface(MDXGIDevice::kIID, dxgiDevice.putVoid());
    if (ncomFailed(hr) || !dxgiDevice) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to get dxgi device with error [0x%x].",
             uint32_t(hr));
        return nullptr;
    }
    NComPtr<MDXGIAdapter> adapter;
    hr = dxgiDevice->getAdapter(adapter.put());
    if (ncomFailed(hr) || !adapter) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to get adapter with error [0x%x].",
             uint32_t(hr));
        return nullptr;
    }
    CUdevice cudaDevice = 0;
    int32_t result = int32_t(cu.cuD3D11GetDevice(&cudaDevice, adapter.get()));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to get device for adapter with result [%d, %s].", result, cudaResultName(result));
        return nullptr;
    }
    NVidiaCUvidDevice* record = nullptr;
    for (NVidiaCUvidDevice& device : devices_)
        if (device.ordinal == cudaDevice) record = &device;
    if (!record) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to find info about device with handle [%d].", cudaDevice);
        return nullptr;
    }
    if (record->context) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "already have context {%p} for device [%d].",
             static_cast<void*>(record->context), record->ordinal);
        // A cheap call in the context tells whether it still works.
        result = int32_t(cu.cuCtxPushCurrent(record->context));
        if (result == kNCudaSuccess) {
            size_t freeBytes = 0, totalBytes = 0;
            result = int32_t(cu.cuMemGetInfo(&freeBytes, &totalBytes));
            CUcontext popped = nullptr;
            (void)cu.cuCtxPopCurrent(&popped);  // pushed above
            if (result == kNCudaSuccess) return record->context;
        }
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to check available context with result [%d, %s].", result, cudaResultName(result));
        cleanDevice(*record);
    }
    CUcontext context = nullptr;
    result = int32_t(cu.cuD3D11CtxCreate(&context, &cudaDevice, kNCudaContextBlockingSync, d3dDevice));
    if (result != kNCudaSuccess || !context) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to create context for device with handle [%d] with result [%d, %s].", cudaDevice, result,
             cudaResultName(result));
        return nullptr;
    }
    CUcontext popped = nullptr;
    (void)cu.cuCtxPopCurrent(&popped);  // the new context is current after creation; callers push it
    record->context = context;
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "created context {%p} for device [%d].",
         static_cast<void*>(context), record->ordinal);
    return context;
}

CUvideoctxlock NVidiaCUvidManager::lockForContext(CUcontext context) {
    NLockGuard guard(lock_);
    NVidiaCUvidDevice* record = deviceForContext(context);
    if (!record) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to find device info for context {%p}.",
             static_cast<void*>(context));
        return nullptr;
    }
    if (record->contextLock) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "already have lock for context {%p}.",
             static_cast<void*>(context));
        return record->contextLock;
    }
    CUvideoctxlock made = nullptr;
    int32_t result = int32_t(ncuda().cuvidCtxLockCreate(&made, context));
    if (result != kNCudaSuccess || !made) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to create lock for context {%p} with result [%d, %s].", static_cast<void*>(context),
             result, cudaResultName(result));
        return nullptr;
    }
    record->contextLock = made;
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "created lock for context {%p}.",
         static_cast<void*>(context));
    return made;
}

NResult NVidiaCUvidManager::decoderCapabilities(CUcontext context, NVidiaH264DecoderCaps* capabilities) {
    NLockGuard guard(lock_);
    NVidiaCUvidDevice* record = deviceForContext(context);
    if (!record) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "failed to find device info for context {%p}.",
             static_cast<void*>(context));
        return NResultFail;
    }
    if (record->capabilities.known) {
        if (capabilities) *capabilities = record->capabilities;
        return NResultOK;
    }
    NCudaFunctions& cu = ncuda();
    if (!cu.cuvidGetDecoderCaps) return NResultFail;
    int32_t result = int32_t(cu.cuCtxPushCurrent(context));
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to activate context (capabilities) {%p} with result [%d, %s].",
             static_cast<void*>(context), result, cudaResultName(result));
        return NResultFail;
    }
    CUVIDDECODECAPS query;
    std::memset(&query, 0, sizeof query);
    query.eCodecType = cudaVideoCodec_H264;
    query.eChromaFormat = cudaVideoChromaFormat_420;
    query.nBitDepthMinus8 = 0;
    result = int32_t(cu.cuvidGetDecoderCaps(&query));
    CUcontext popped = nullptr;
    (void)cu.cuCtxPopCurrent(&popped);  // pushed above
    if (result != kNCudaSuccess) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
             "failed to get decoder capabilities with result [%d, %s].", result, cudaResultName(result));
        return NResultFail;
    }
    NVidiaH264DecoderCaps& caps = record->capabilities;
    caps.known = true;
    if (!query.bIsSupported) {
        nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug, "decoding is not supported for [%s].",
             record->name);
        caps.supported = false;
        return NResultFail;
    }
    nlog(kNVidiaCUvidManagerTag, this, kNLogLevelDebug,
         "decoder capabilities for [%s]: min [%ux%u], max [%ux%u], max macroblocks [%u].", record->name,
         unsigned(query.nMinWidth), unsigned(query.nMinHeight), query.nMaxWidth, query.nMaxHeight,
         query.nMaxMBCount);
    caps.supported = true;
    caps.maxWidth = query.nMaxWidth;
    caps.maxHeight = query.nMaxHeight;
    caps.maxMacroblocks = query.nMaxMBCount;
    if (capabilities) *capabilities = caps;
    return NResultOK;
}
