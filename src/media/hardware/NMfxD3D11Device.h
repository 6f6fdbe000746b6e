// The Direct3D 11 device the Intel Media SDK codecs hand to their session: made on the graphics
// adapter the SDK runs on (or on the adapter of a device the renderer already uses), with the video
// device and context the SDK decodes through, and with multithread protection switched on for its
// immediate context, since the SDK's threads and the frame allocator share it.
//
// "dxgi.dll" and "d3d11.dll" are reached only through the program's virtual libraries (the
// Direct3D 11 stand-in registers them at start-up); without them, or on an adapter without video
// decoding, the device fails and the codec refuses its stream. Presenting into a window is not used
// by the codecs and is not part of this device: a window makes `init` answer MFX_ERR_UNSUPPORTED.
//
// Plain classes: the codec creates, initialises, asks for the device (`getHandle`), closes and
// deletes it, on its own thread.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "media/hardware/NMfxDispatcher.h"
#include "platform/direct3d/ND3D11Api.h"

class MFXFrameAllocator;

// The window handle type of setHandle.
constexpr int32_t kNMfxHandleWindow = 257;

class MFXHWDevice {
public:
    virtual ~MFXHWDevice() = default;
    // Window (null for none), view count (1, or 2 for stereo), adapter number.
    virtual mfxStatus init(void* window, uint16_t views, uint32_t adapter) = 0;
    // A new device on the adapter of an existing one.
    virtual mfxStatus initWithDevice(MD3D11Device* device);
    virtual mfxStatus reset() = 0;
    virtual mfxStatus getHandle(mfxHandleType type, mfxHDL* handle) = 0;
    virtual mfxStatus setHandle(int32_t type, mfxHDL handle) = 0;
    virtual mfxStatus renderFrame(mfxFrameSurface1* surface, MFXFrameAllocator* allocator) = 0;
    virtual void close() = 0;
};

class MFXD3D11Device : public MFXHWDevice {
public:
    MFXD3D11Device();
    ~MFXD3D11Device() override;
    MFXD3D11Device(const MFXD3D11Device&) = delete;
    MFXD3D11Device& operator=(const MFXD3D11Device&) = delete;

    mfxStatus init(void* window, uint16_t views, uint32_t adapter) override;
    mfxStatus initWithDevice(MD3D11Device* device) override;
    // The presentation path is not part of this device: MFX_ERR_UNSUPPORTED.
    mfxStatus reset() override;
    mfxStatus renderFrame(mfxFrameSurface1* surface, MFXFrameAllocator* allocator) override;
    // Type 3 (MFX_HANDLE_D3D11_DEVICE): the device (borrowed).
    mfxStatus getHandle(mfxHandleType type, mfxHDL* handle) override;
    mfxStatus setHandle(int32_t type, mfxHDL handle) override;
    void close() override;

    MD3D11Device* device() const { return device_; }

private:
    mfxStatus loadLibraries();
    mfxStatus createDeviceOn(MDXGIAdapter* adapter, NComResult* result);
    mfxStatus queryInterfaces();
    void releaseInterfaces();

    MD3D11Device* device_ = nullptr;
    MD3D11DeviceContext* context_ = nullptr;
    MD3D11VideoDevice* videoDevice_ = nullptr;
    MD3D11VideoContext* videoContext_ = nullptr;
    MDXGIDevice1* dxgiDevice_ = nullptr;
    MDXGIAdapter* adapter_ = nullptr;
    MDXGIFactory2* factory_ = nullptr;
    uint16_t views_ = 0;
    bool defaultStereo_ = false;
    void* window_ = nullptr;
    NRef<NObject> dxgiLibrary_;
    NRef<NObject> d3d11Library_;
    NDXGICreateFactoryFunction createFactory_ = nullptr;
    ND3D11CreateDeviceFunction createDevice_ = nullptr;
};
