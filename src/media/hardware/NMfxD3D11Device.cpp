#include "media/hardware/NMfxD3D11Device.h"

#include <cstring>
#include <iterator>

#include "foundation/NVirtualLibraries.h"
#include "foundation/core/NLog.h"
#include "media/hardware/NMfxLibrariesPlatform.h"

namespace {

constexpr char kNMfxD3D11DeviceTag[] = "MFXDevice";

template <class Function>
Function nmfxDeviceEntry(NObject* library, const char* name) {
    void* address = nmfxLibrarySymbol(library, name);
    Function typed = nullptr;
    std::memcpy(&typed, &address, sizeof typed);
    return typed;
}

// The program's own library of that name; never one the system would search for.
NRef<NObject> nmfxDeviceLibrary(const char* name) {
    if (!nvirtualLibraryIsRegistered(name)) return nullptr;
    return nmfxLoadLibrary(name);
}

template <class T>
void nmfxDeviceRelease(T*& pointer) {
    if (pointer) pointer->release();
    pointer = nullptr;
}

}  // namespace

mfxStatus MFXHWDevice::initWithDevice(MD3D11Device*) {
    return MFX_ERR_UNSUPPORTED;
}

MFXD3D11Device::MFXD3D11Device() = default;

MFXD3D11Device::~MFXD3D11Device() {
    close();
    releaseInterfaces();
}

void MFXD3D11Device::releaseInterfaces() {
    nmfxDeviceRelease(videoContext_);
    nmfxDeviceRelease(videoDevice_);
    nmfxDeviceRelease(dxgiDevice_);
    nmfxDeviceRelease(context_);
    nmfxDeviceRelease(device_);
    nmfxDeviceRelease(adapter_);
    nmfxDeviceRelease(factory_);
}

mfxStatus MFXD3D11Device::loadLibraries() {
    if (!dxgiLibrary_) dxgiLibrary_ = nmfxDeviceLibrary(kNDXGILibraryName);
    if (!dxgiLibrary_) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to load dxgi.dll.");
        return MFX_ERR_DEVICE_FAILED;
    }
    createFactory_ = nmfxDeviceEntry<NDXGICreateFactoryFunction>(dxgiLibrary_.get(), kNDXGICreateFactoryName);
    if (!createFactory_) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to load functions (1).");
        return MFX_ERR_DEVICE_FAILED;
    }
    if (!d3d11Library_) d3d11Library_ = nmfxDeviceLibrary(kND3D11LibraryName);
    if (!d3d11Library_) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to load d3d11.dll.");
        return MFX_ERR_DEVICE_FAILED;
    }
    createDevice_ = nmfxDeviceEntry<ND3D11CreateDeviceFunction>(d3d11Library_.get(), kND3D11CreateDeviceName);
    if (!createDevice_) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to load functions (2).");
        return MFX_ERR_DEVICE_FAILED;
    }
    nmfxDeviceRelease(factory_);
    NComResult result = createFactory_(MDXGIFactory2::kIID, reinterpret_cast<void**>(&factory_));
    if (ncomFailed(result) || !factory_) {
        factory_ = nullptr;
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug,
             "failed to create dxgi factory with error [0x%x].", uint32_t(result));
        return MFX_ERR_DEVICE_FAILED;
    }
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11Device::createDeviceOn(MDXGIAdapter* adapter, NComResult* result) {
    static const ND3DFeatureLevel kLevels[] = {kND3DFeatureLevel11_1, kND3DFeatureLevel11_0,
                                               kND3DFeatureLevel10_1, kND3DFeatureLevel10_0};
    nmfxDeviceRelease(context_);
    nmfxDeviceRelease(device_);
    ND3DFeatureLevel level = kND3DFeatureLevel10_0;
    *result = createDevice_(adapter, kND3DDriverTypeUnknown, nullptr, 0, kLevels,
                            uint32_t(std::size(kLevels)), kND3D11SDKVersion, &device_, &level, &context_);
    if (ncomFailed(*result) || !device_ || !context_) {
        nmfxDeviceRelease(context_);
        nmfxDeviceRelease(device_);
        return MFX_ERR_DEVICE_FAILED;
    }
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11Device::init(void* window, uint16_t views, uint32_t adapter) {
    window_ = window;
    views_ = views;
    if (views > 2) return MFX_ERR_UNSUPPORTED;
    defaultStereo_ = false;
    mfxStatus status = loadLibraries();
    if (status != MFX_ERR_NONE) return status;
    // Stereo presentation needs the display control, which this system's DXGI does not have.
    if (views == 2 && window) return MFX_ERR_DEVICE_FAILED;
    nmfxDeviceRelease(adapter_);
    if (ncomFailed(factory_->enumAdapters(adapter, &adapter_)) || !adapter_) {
        adapter_ = nullptr;
        return MFX_ERR_DEVICE_FAILED;
    }
    NComResult result = kNComOK;
    if (createDeviceOn(adapter_, &result) != MFX_ERR_NONE) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to create device (1) with error [0x%x].",
             uint32_t(result));
        return MFX_ERR_DEVICE_FAILED;
    }
    status = queryInterfaces();
    if (status != MFX_ERR_NONE) return status;
    if (window) return MFX_ERR_UNSUPPORTED;  // no presentation path
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11Device::initWithDevice(MD3D11Device* device) {
    if (!device) return MFX_ERR_NULL_PTR;
    MDXGIDevice* dxgi = nullptr;
    NComResult result = device->queryInterface(MDXGIDevice::kIID, reinterpret_cast<void**>(&dxgi));
    if (ncomFailed(result) || !dxgi) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to query IDXGIDevice with error [0x%x].",
             uint32_t(result));
        return MFX_ERR_INVALID_HANDLE;
    }
    nmfxDeviceRelease(adapter_);
    result = dxgi->getAdapter(&adapter_);
    dxgi->release();
    if (ncomFailed(result) || !adapter_) {
        adapter_ = nullptr;
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to query IDXGIAdapter with error [0x%x].",
             uint32_t(result));
        return MFX_ERR_INVALID_HANDLE;
    }
    mfxStatus status = loadLibraries();
    if (status != MFX_ERR_NONE) return status;
    // Only the adapter is shared: the codec gets a device of its own on it.
    if (createDeviceOn(adapter_, &result) != MFX_ERR_NONE) {
        nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "failed to create device (2) with error [0x%x].",
             uint32_t(result));
        return MFX_ERR_DEVICE_FAILED;
    }
    nlog(kNMfxD3D11DeviceTag, nullptr, kNLogLevelDebug, "using feature level [0x%x].",
         uint32_t(device_->getFeatureLevel()));
    return queryInterfaces();
}

mfxStatus MFXD3D11Device::queryInterfaces() {
    nmfxDeviceRelease(dxgiDevice_);
    nmfxDeviceRelease(videoDevice_);
    nmfxDeviceRelease(videoContext_);
    if (ncomFailed(device_->queryInterface(MDXGIDevice1::kIID, reinterpret_cast<void**>(&dxgiDevice_))) ||
        !dxgiDevice_) {
        dxgiDevice_ = nullptr;
        return MFX_ERR_NULL_PTR;
    }
    if (ncomFailed(
            device_->queryInterface(MD3D11VideoDevice::kIID, reinterpret_cast<void**>(&videoDevice_))) ||
        !videoDevice_) {
        videoDevice_ = nullptr;
        return MFX_ERR_NULL_PTR;
    }
    if (ncomFailed(
            context_->queryInterface(MD3D11VideoContext::kIID, reinterpret_cast<void**>(&videoContext_))) ||
        !videoContext_) {
        videoContext_ = nullptr;
        return MFX_ERR_NULL_PTR;
    }
    MD3D10Multithread* multithread = nullptr;
    if (ncomFailed(
            videoContext_->queryInterface(MD3D10Multithread::kIID, reinterpret_cast<void**>(&multithread))) ||
        !multithread)
        return MFX_ERR_DEVICE_FAILED;
    (void)multithread->setMultithreadProtected(true);  // the SDK's threads share the immediate context
    multithread->release();
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11Device::reset() {
    return MFX_ERR_UNSUPPORTED;
}

mfxStatus MFXD3D11Device::renderFrame(mfxFrameSurface1*, MFXFrameAllocator*) {
    return MFX_ERR_UNSUPPORTED;
}

mfxStatus MFXD3D11Device::getHandle(mfxHandleType type, mfxHDL* handle) {
    if (type != MFX_HANDLE_D3D11_DEVICE || !handle) return MFX_ERR_UNSUPPORTED;
    *handle = device_;
    return MFX_ERR_NONE;
}

mfxStatus MFXD3D11Device::setHandle(int32_t type, mfxHDL handle) {
    if (type != kNMfxHandleWindow || !handle) return MFX_ERR_UNSUPPORTED;
    window_ = handle;
    return MFX_ERR_NONE;
}

void MFXD3D11Device::close() {
    // Stereo is never switched on here (no display control), so there is nothing to switch back.
    window_ = nullptr;
}
