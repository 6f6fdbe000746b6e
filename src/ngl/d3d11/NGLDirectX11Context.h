// The Direct3D 11 render context: one device with its immediate context, a swap chain presenting
// into one window, the back buffer's render-target view and a depth-stencil buffer of the same size.
// The render view makes one per window (`contextWithWindow`), switches multithread protection on and
// drives it from its drawing routine: `swapBuffers` each frame, `resizeBuffers` when the window
// changes size, `recreate` when presenting reports the device removed or reset, `checkPresent` while
// the window is occluded. The state manager and the other Direct3D 11 objects of the render core
// reach the device through the `NGLDirectX11Context` interface.
//
// The modules "d3d11.dll" and "dxgi.dll" are found only among the program's registered libraries
// (the stand-in registers them at start-up); without them the context exists but is never valid.
// The window is a handle the stand-in gave for a window it watches (nd3d11RegisterWindow); its size
// in device pixels is the window's rectangle.
//
// Threading: used on its view's thread; the device and its immediate context are also used by the
// hardware decoders' threads, which multithread protection serialises. The view holds `lock` around
// each frame; the operations themselves take no lock. Lifetime: reference counted; the getters hand
// out borrowed pointers that must not be kept across `recreate` or `releaseDevice`.
#pragma once

#include <cstdint>

#include "foundation/core/NResult.h"
#include "media/gpu/MVideoRenderDevice.h"
#include "ngl/NGLWindowsContext.h"
#include "platform/direct3d/ND3D11Api.h"

// What the Direct3D 11 objects of the render core ask of their context. Its device and immediate
// context are also what it offers the video decoders (MVideoRenderDevice).
class NGLDirectX11Context : public virtual MVideoRenderDevice {
    N_INTERFACE(NGLDirectX11Context)
public:
    // Borrowed; null while the context has no device.
    MD3D11Device* device() override = 0;
    MD3D11DeviceContext* deviceContext() override = 0;
    virtual MD3D11RenderTargetView* renderTargetView() = 0;
    virtual MD3D11DepthStencilView* depthStencilView() = 0;
    // Called by the state manager at the end of beginFrame.
    virtual void frameBegun() = 0;
    // 0 upright; 2 and 4 turn the viewport by a quarter (no context of this system reports them).
    virtual int32_t displayRotation() = 0;
    // Around every use of the device or the immediate context.
    virtual void beginDeviceAccess() = 0;
    virtual void endDeviceAccess() = 0;

protected:
    ~NGLDirectX11Context() override = default;
};

class NGLDirectX11ContextWin32 : public NGLWindowsContext, public NGLDirectX11Context {
    N_OBJECT(NGLDirectX11ContextWin32)
public:
    // A context for the window, initialised at once. The context comes back even when the
    // initialisation failed: test isValid.
    static NRef<NGLDirectX11ContextWin32> contextWithWindow(NDXGIWindow window,
                                                            const NGLContextOptions& options);

    void* cast(const char* token) override;

    // Also takes the record's sample count.
    void setOptions(const NGLContextOptions& options) override;

    // ---- NGLWindowsContext ----
    void releaseDevice() override;
    // −4003 for an occluded window (not logged), −4000 removed, −4001 reset, −1 other failures.
    NResult swapBuffers() override;
    // Through the swap chain's present1 with the parts as its dirty rectangles.
    NResult swapBuffersChanged(const std::vector<NIntRect>& changed) override;
    // The same as swapBuffers, showing nothing.
    NResult checkPresent() override;
    bool activate() override;
    void deactivate() override;
    void setupDefaultStates() override;
    int32_t deviceState() override;
    int32_t sampleCount() override;
    bool isValid() override;
    NGLFeatureLevel featureLevel() override;
    bool isLegacyDevice() override;
    bool supportsShaderModel3() override;
    // 0 at once without a swap chain.
    NResult resizeBuffers(int32_t width, int32_t height) override;
    NResult resetDevice() override;
    NResult recreate() override;
    NResult setMultithreadProtected(bool on) override;

    // ---- NGLDirectX11Context ----
    MD3D11Device* device() override { return device_.get(); }
    MD3D11DeviceContext* deviceContext() override { return deviceContext_.get(); }
    MD3D11RenderTargetView* renderTargetView() override { return renderTargetView_.get(); }
    MD3D11DepthStencilView* depthStencilView() override { return depthStencilView_.get(); }
    void frameBegun() override;
    int32_t displayRotation() override;
    void beginDeviceAccess() override;
    void endDeviceAccess() override;

    // ---- for diagnostics ----
    // Both entry points were found.
    bool functionsLoaded() const { return createDeviceAndSwapChain_ && createFactory_; }
    // The driver type and the swap chain's description of the last initialisation.
    ND3DDriverType driverType() const { return driverType_; }
    const NDXGISwapChainDesc& swapChainDescription() const { return swapChainDesc_; }
    MDXGISwapChain* swapChain() const { return swapChain_.get(); }  // borrowed

    // The two numbers of a feature level: (0, 11) for 11_0; (0, 0) for a level without them.
    static NGLFeatureLevel featureLevelNumbers(uint32_t level);

    NGLDirectX11ContextWin32();

protected:
    // releaseDevice; the libraries stay loaded for the process.
    ~NGLDirectX11ContextWin32() override;

private:
    NResult initialize();
    NResult present(uint32_t flags, const NDXGIPresentParameters* parameters = nullptr);

    NComPtr<MD3D11Device> device_;
    NComPtr<MD3D11DeviceContext> deviceContext_;
    NComPtr<MD3D11RenderTargetView> renderTargetView_;
    NComPtr<MD3D11DepthStencilView> depthStencilView_;
    NComPtr<MDXGISwapChain> swapChain_;
    NComPtr<MD3D11Texture2D> depthTexture_;
    int32_t sampleCount_ = 1;
    NRef<NObject> d3d11Library_;
    NRef<NObject> dxgiLibrary_;
    ND3D11CreateDeviceAndSwapChainFunction createDeviceAndSwapChain_ = nullptr;
    NDXGICreateFactoryFunction createFactory_ = nullptr;
    bool initialized_ = false;
    ND3DDriverType driverType_ = kND3DDriverTypeUnknown;
    NDXGISwapChainDesc swapChainDesc_;
};
