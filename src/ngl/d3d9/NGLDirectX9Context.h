// The Direct3D 9 render context: the Direct3D object and one device drawing into one window, with the
// platform's lost-device protocol. The render view makes one per window when the Direct3D 11 context
// cannot be made (`contextWithWindow`), and drives it: `swapBuffers` each frame; after it answers
// device lost, `deviceState` until the device can be reset, then the state manager's
// resourcesWillReset, `resetDevice`, resourcesDidReset; `resizeBuffers` stores a new size that the
// next `resetDevice` applies. The other Direct3D 9 objects of the render core reach the device
// through `device`.
//
// "d3d9.dll" is found only among the program's registered libraries (the stand-in registers it at
// start-up); the window's size is the stand-in's for the window handle. Effects (run-time compiled
// effect source) need the module "d3dx9_34.dll" among them; nothing registers it, so
// `effectsAvailable` answers false.
//
// Threading: used on its view's thread; `lock` and `unlock` (the base's re-entrant lock) bracket the
// frames of several threads. Lifetime: reference counted; `device` is borrowed and must not be kept
// across `recreate` or `releaseDevice`.
#pragma once

#include <cstdint>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NResult.h"
#include "ngl/NGLWindowsContext.h"
#include "platform/direct3d/ND3D9Api.h"

// The module and entry point of run-time effects; looked up, never loaded.
constexpr char kNGLDirectX9EffectsLibraryName[] = "d3dx9_34.dll";
constexpr char kNGLDirectX9CreateEffectName[] = "D3DXCreateEffect";

class NGLDirectX9Context : public NGLWindowsContext {
    N_OBJECT(NGLDirectX9Context)
public:
    // A context whose device exists, or null.
    static NRef<NGLDirectX9Context> contextWithWindow(void* window, const NGLContextOptions& options);

    void* cast(const char* token) override;

    // ---- NGLWindowsContext ----
    void releaseDevice() override;
    // 0, −4002 lost, −4000 removed, −1 other failures.
    NResult swapBuffers() override;
    bool activate() override;
    void deactivate() override;
    NResult checkPresent() override;
    void setupDefaultStates() override;
    int32_t deviceState() override;
    int32_t sampleCount() override;
    bool isValid() override;
    NGLFeatureLevel featureLevel() override;
    bool isLegacyDevice() override;
    bool supportsShaderModel3() override;
    // Stores the size for the next resetDevice; −1 for a zero width or height.
    NResult resizeBuffers(int32_t width, int32_t height) override;
    NResult resetDevice() override;
    NResult recreate() override;
    NResult setMultithreadProtected(bool on) override;

    // ---- what the other Direct3D 9 objects use ----
    MD3D9Device* device() const { return device_; }  // borrowed
    MD3D9* direct3D() const { return direct3D_; }    // borrowed
    bool effectsAvailable() const { return effectsAvailable_; }
    // The address of D3DXCreateEffect when that module is present in the process, else null.
    void* createEffectFunction() const;
    NIntSize maxTextureSize() const { return maxTextureSize_; }
    NIntSize maxRenderTargetSize() const { return maxRenderTargetSize_; }

    // ---- for diagnostics ----
    const ND3D9PresentParameters& presentParameters() const { return presentParameters_; }
    uint32_t deviceType() const { return deviceType_; }
    uint32_t multisampleCount() const { return multisampleCount_; }
    // The effect source the probe compiles.
    static const char* probeEffectSource();

    NGLDirectX9Context();

protected:
    // releaseDevice.
    ~NGLDirectX9Context() override;

private:
    bool initWithWindow(void* window, const NGLContextOptions& options);
    bool probeEffects();

    MD3D9* direct3D_ = nullptr;      // owned
    MD3D9Device* device_ = nullptr;  // owned
    ND3D9PresentParameters presentParameters_;
    uint32_t deviceType_ = kND3D9DevTypeHAL;
    uint32_t multisampleCount_ = 0;
    bool deviceCreated_ = false;
    bool effectsAvailable_ = false;
    NIntSize maxTextureSize_{0, 0};
    NIntSize maxRenderTargetSize_{0, 0};
};
