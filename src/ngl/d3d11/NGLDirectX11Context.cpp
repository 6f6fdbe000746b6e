#include "ngl/d3d11/NGLDirectX11Context.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "foundation/core/NLog.h"
#include "ngl/d3d11/NGLDirectX11Platform.h"

namespace {

constexpr char kDX11ContextTag[] = "DX11Context";

// The levels asked for, best first.
const ND3DFeatureLevel kFeatureLevels[] = {kND3DFeatureLevel11_1, kND3DFeatureLevel11_0,
                                           kND3DFeatureLevel10_1, kND3DFeatureLevel10_0};

void logFailure(const char* format, NComResult result) {
    nlog(kDX11ContextTag, nullptr, kNLogLevelDebug, format, static_cast<uint32_t>(result));
}

}  // namespace

NGLDirectX11ContextWin32::NGLDirectX11ContextWin32() : NGLWindowsContext(NGLContextOptions()) {
    d3d11Library_ = nglDirectX11LoadLibrary(kND3D11LibraryName);
    if (!d3d11Library_) {
        nlog(kDX11ContextTag, this, kNLogLevelDebug, "d3d11.dll loading failed.");
    } else {
        void* address = nglDirectX11LibrarySymbol(d3d11Library_.get(), kND3D11CreateDeviceAndSwapChainName);
        std::memcpy(&createDeviceAndSwapChain_, &address, sizeof address);
    }
    dxgiLibrary_ = nglDirectX11LoadLibrary(kNDXGILibraryName);
    if (!dxgiLibrary_) {
        nlog(kDX11ContextTag, this, kNLogLevelDebug, "dxgi.dll loading failed.");
    } else {
        void* address = nglDirectX11LibrarySymbol(dxgiLibrary_.get(), kNDXGICreateFactoryName);
        std::memcpy(&createFactory_, &address, sizeof address);
    }
}

NGLDirectX11ContextWin32::~NGLDirectX11ContextWin32() {
    releaseDevice();
}

NRef<NGLDirectX11ContextWin32> NGLDirectX11ContextWin32::contextWithWindow(NDXGIWindow window,
                                                                           const NGLContextOptions& options) {
    NRef<NGLDirectX11ContextWin32> context = nnew<NGLDirectX11ContextWin32>();
    if (!context) return nullptr;
    context->setOptions(options);
    context->setWindow(window);
    (void)context->initialize();  // the caller tests isValid
    return context;
}

void* NGLDirectX11ContextWin32::cast(const char* token) {
    N_CAST_AS(NGLDirectX11ContextWin32)
    if (void* found = NGLWindowsContext::cast(token)) return found;
    N_CAST_AS(NGLDirectX11Context)
    N_CAST_AS(MVideoRenderDevice)
    return nullptr;
}

void NGLDirectX11ContextWin32::setOptions(const NGLContextOptions& options) {
    NGLWindowsContext::setOptions(options);
    sampleCount_ = options.sampleCount;
}

// ---- initialisation ----

NResult NGLDirectX11ContextWin32::initialize() {
    nlog(kDX11ContextTag, this, kNLogLevelDebug, "initializing context for window {%p}.", window());
    initialized_ = false;
    if (!functionsLoaded()) {
        nlog(kDX11ContextTag, this, kNLogLevelDebug, "failed to load functions.");
        return NResultFail;
    }
    uint32_t width = 0, height = 0;
    (void)nglDirectX11WindowSize(window(), &width, &height);  // a window that is gone has no area

    // The refresh rate of the display mode of the window's size (the last of the list that has it).
    NDXGIRational refresh;
    {
        NComPtr<MDXGIFactory> factory;
        NComResult result = createFactory_(MDXGIFactory::kIID, factory.putVoid());
        if (ncomFailed(result)) {
            logFailure("failed to create factory with error [0x%x].", result);
            return NResultFail;
        }
        NComPtr<MDXGIAdapter> adapter;
        result = factory->enumAdapters(0, adapter.put());
        if (ncomFailed(result)) {
            logFailure("failed to enum adapters with error [0x%x].", result);
            return NResultFail;
        }
        NComPtr<MDXGIOutput> output;
        result = adapter->enumOutputs(0, output.put());
        if (ncomFailed(result)) {
            logFailure("output enumeration failed with error [0x%x].", result);
            return NResultFail;
        }
        uint32_t count = 0;
        result =
            output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, kNDXGIEnumModesInterlaced, &count, nullptr);
        if (ncomFailed(result)) {
            logFailure("failed to get display mode count with error [0x%x].", result);
            return NResultFail;
        }
        std::vector<NDXGIModeDesc> modes(count);
        if (count > 0) {
            result = output->getDisplayModeList(kNDXGIFormatR8G8B8A8UNorm, kNDXGIEnumModesInterlaced, &count,
                                                modes.data());
            if (ncomFailed(result)) {
                logFailure("failed to get display mode list with error [0x%x].", result);
                return NResultFail;
            }
            modes.resize(count);
        }
        for (const NDXGIModeDesc& mode : modes)
            if (mode.width == width && mode.height == height) refresh = mode.refreshRate;
    }

    switch (options_.rasterizer) {
        case 0:
            driverType_ = kND3DDriverTypeHardware;
            break;
        case 1:
            driverType_ = kND3DDriverTypeWarp;
            break;
        default:
            nlog(kDX11ContextTag, this, kNLogLevelDebug, "resterizer [%d] is not supported.",
                 options_.rasterizer);
            driverType_ = kND3DDriverTypeNull;
            break;
    }

    NDXGISwapChainDesc desc;
    desc.bufferDesc.width = width;
    desc.bufferDesc.height = height;
    if (options_.vsync) {
        desc.bufferDesc.refreshRate = refresh;
    } else {
        desc.bufferDesc.refreshRate.numerator = 0;
        desc.bufferDesc.refreshRate.denominator = 1;
    }
    // The software device's frames go into the window's image, whose bytes run blue first: a back
    // buffer in that order is shown by a plain copy.
    desc.bufferDesc.format =
        driverType_ == kND3DDriverTypeWarp ? kNDXGIFormatB8G8R8A8UNorm : kNDXGIFormatR8G8B8A8UNorm;
    desc.bufferDesc.scanlineOrdering = 0;
    desc.bufferDesc.scaling = 0;
    desc.sampleDesc.count = 1;
    desc.sampleDesc.quality = 0;
    desc.bufferUsage = kNDXGIUsageRenderTargetOutput;
    desc.bufferCount = 1;
    desc.outputWindow = window();
    desc.windowed = options_.fullscreen == 0;
    desc.swapEffect = kNDXGISwapEffectDiscard;
    desc.flags = 0;
    swapChainDesc_ = desc;

    ND3DFeatureLevel achieved = kND3DFeatureLevel9_1;
    NComResult result = createDeviceAndSwapChain_(
        nullptr, driverType_, nullptr, 0, kFeatureLevels, static_cast<uint32_t>(std::size(kFeatureLevels)),
        kND3D11SDKVersion, &desc, swapChain_.put(), device_.put(), &achieved, deviceContext_.put());
    if (ncomFailed(result)) {
        logFailure("failed to create device and swap chain with error [0x%x].", result);
        return NResultFail;
    }
    nlog(kDX11ContextTag, this, kNLogLevelDebug, "using feature level [0x%x].",
         static_cast<uint32_t>(achieved));

    NResult resized = resizeBuffers(static_cast<int32_t>(width), static_cast<int32_t>(height));
    if (resized.failed()) {
        nlog(kDX11ContextTag, this, kNLogLevelDebug, "failed to resize buffer.");
        return resized;
    }

    ND3D11RasterizerDesc rasterizer;
    rasterizer.fillMode = kND3D11FillSolid;
    rasterizer.cullMode = kND3D11CullBack;
    rasterizer.frontCounterClockwise = false;
    rasterizer.depthBias = 0;
    rasterizer.depthBiasClamp = 0.0f;
    rasterizer.slopeScaledDepthBias = 0.0f;
    rasterizer.depthClipEnable = true;
    rasterizer.scissorEnable = false;
    rasterizer.multisampleEnable = false;
    rasterizer.antialiasedLineEnable = false;
    NComPtr<MD3D11RasterizerState> state;
    result = device_->createRasterizerState(&rasterizer, state.put());
    if (ncomFailed(result)) {
        logFailure("failed to create rasterizer state with error [0x%x].", result);
        return NResultFail;
    }
    deviceContext_->rsSetState(state.get());
    initialized_ = true;
    return NResultOK;
}

NResult NGLDirectX11ContextWin32::resizeBuffers(int32_t width, int32_t height) {
    if (!swapChain_) return NResultOK;
    if (width < 0 || height < 0) return NResultInvalidArguments;
    deviceContext_->omSetRenderTargets(0, nullptr, nullptr);
    renderTargetView_.reset();
    depthTexture_.reset();
    depthStencilView_.reset();

    NComResult result = swapChain_->resizeBuffers(0, static_cast<uint32_t>(width),
                                                  static_cast<uint32_t>(height), kNDXGIFormatUnknown, 0);
    if (ncomFailed(result)) {
        logFailure("failed to resize buffers with error [0x%x].", result);
        return NResultFail;
    }
    {
        NComPtr<MD3D11Texture2D> buffer;
        result = swapChain_->getBuffer(0, MD3D11Texture2D::kIID, buffer.putVoid());
        if (ncomFailed(result)) {
            logFailure("failed to get buffer with error [0x%x].", result);
            return NResultFail;
        }
        result = device_->createRenderTargetView(buffer.get(), nullptr, renderTargetView_.put());
        if (ncomFailed(result)) {
            logFailure("failed to create render target view with error [0x%x].", result);
            return NResultFail;
        }
    }

    ND3D11Texture2DDesc depthDesc;
    depthDesc.width = static_cast<uint32_t>(width);
    depthDesc.height = static_cast<uint32_t>(height);
    depthDesc.mipLevels = 1;
    depthDesc.arraySize = 1;
    depthDesc.format = kNDXGIFormatD24UNormS8UInt;
    depthDesc.sampleDesc.count = 1;
    depthDesc.sampleDesc.quality = 0;
    depthDesc.usage = kND3D11UsageDefault;
    depthDesc.bindFlags = kND3D11BindDepthStencil;
    depthDesc.cpuAccessFlags = 0;
    depthDesc.miscFlags = 0;
    result = device_->createTexture2D(&depthDesc, nullptr, depthTexture_.put());
    if (ncomFailed(result)) {
        logFailure("failed to create texture with error [0x%x].", result);
        return NResultFail;
    }

    ND3D11DepthStencilDesc stencil;
    stencil.depthEnable = true;
    stencil.depthWriteMask = kND3D11DepthWriteMaskAll;
    stencil.depthFunc = kND3D11ComparisonLess;
    stencil.stencilEnable = true;
    stencil.stencilReadMask = 0xFF;
    stencil.stencilWriteMask = 0xFF;
    stencil.frontFace = {kND3D11StencilOpKeep, kND3D11StencilOpIncr, kND3D11StencilOpKeep,
                         kND3D11ComparisonAlways};
    stencil.backFace = {kND3D11StencilOpKeep, kND3D11StencilOpDecr, kND3D11StencilOpKeep,
                        kND3D11ComparisonAlways};
    {
        NComPtr<MD3D11DepthStencilState> state;
        result = device_->createDepthStencilState(&stencil, state.put());
        if (ncomFailed(result)) {
            logFailure("failed to create depth stencil state with error [0x%x].", result);
            return NResultFail;
        }
        deviceContext_->omSetDepthStencilState(state.get(), 1);
    }

    ND3D11DepthStencilViewDesc viewDesc;
    viewDesc.format = depthDesc.format;
    viewDesc.viewDimension = kND3D11DSVDimensionTexture2D;
    viewDesc.mipSlice = 0;
    result = device_->createDepthStencilView(depthTexture_.get(), &viewDesc, depthStencilView_.put());
    if (ncomFailed(result)) {
        logFailure("failed to create depth stencil view with error [0x%x].", result);
        return NResultFail;
    }

    MD3D11RenderTargetView* views[] = {renderTargetView_.get()};
    deviceContext_->omSetRenderTargets(1, views, depthStencilView_.get());
    ND3D11Viewport viewport;
    viewport.topLeftX = 0.0f;
    viewport.topLeftY = 0.0f;
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    deviceContext_->rsSetViewports(1, &viewport);
    return NResultOK;
}

void NGLDirectX11ContextWin32::releaseDevice() {
    depthTexture_.reset();
    depthStencilView_.reset();
    renderTargetView_.reset();
    swapChain_.reset();
    deviceContext_.reset();
    device_.reset();
}

NResult NGLDirectX11ContextWin32::recreate() {
    releaseDevice();
    return initialize();
}

// ---- presenting ----

NResult NGLDirectX11ContextWin32::present(uint32_t flags, const NDXGIPresentParameters* parameters) {
    if (!swapChain_) return NResultFail;  // never initialised: nothing to show
    NComResult result = parameters ? swapChain_->present1(options_.vsync ? 1 : 0, flags, parameters)
                                   : swapChain_->present(options_.vsync ? 1 : 0, flags);
    switch (result) {
        case kNComOK:
            return NResultOK;
        case kNDXGIStatusOccluded:
            return kNGLContextWindowOccluded;
        case kNDXGIDeviceRemoved:
        case kND3DDriverDeviceRemoved:
            nlog(kDX11ContextTag, this, kNLogLevelInfo, "device removed.");
            return kNGLContextDeviceRemoved;
        case kNDXGIDeviceReset:
            nlog(kDX11ContextTag, this, kNLogLevelInfo, "device reset.");
            return kNGLContextDeviceReset;
        default:
            nlog(kDX11ContextTag, this, kNLogLevelInfo, "failed to swap buffers with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
    }
}

NResult NGLDirectX11ContextWin32::swapBuffers() {
    return present(0);
}

NResult NGLDirectX11ContextWin32::swapBuffersChanged(const std::vector<NIntRect>& changed) {
    if (changed.empty()) return present(0);
    std::vector<ND3D11Rect> rects;
    rects.reserve(changed.size());
    for (const NIntRect& part : changed) {
        ND3D11Rect rect;
        rect.left = int32_t(std::clamp<int64_t>(part.origin.x, 0, INT32_MAX));
        rect.top = int32_t(std::clamp<int64_t>(part.origin.y, 0, INT32_MAX));
        rect.right = int32_t(std::clamp<int64_t>(part.origin.x + part.size.width, 0, INT32_MAX));
        rect.bottom = int32_t(std::clamp<int64_t>(part.origin.y + part.size.height, 0, INT32_MAX));
        if (rect.left < rect.right && rect.top < rect.bottom) rects.push_back(rect);
    }
    if (rects.empty()) return present(0);
    NDXGIPresentParameters parameters;
    parameters.dirtyRectsCount = uint32_t(rects.size());
    parameters.dirtyRects = rects.data();
    return present(0, &parameters);
}

NResult NGLDirectX11ContextWin32::checkPresent() {
    return present(kNDXGIPresentTest);
}

// ---- the other operations ----

bool NGLDirectX11ContextWin32::activate() {
    return initialized_;
}

void NGLDirectX11ContextWin32::deactivate() {}

void NGLDirectX11ContextWin32::setupDefaultStates() {}

int32_t NGLDirectX11ContextWin32::deviceState() {
    return kNGLDeviceUsable;
}

int32_t NGLDirectX11ContextWin32::sampleCount() {
    return sampleCount_;
}

bool NGLDirectX11ContextWin32::isValid() {
    return initialized_;
}

NGLFeatureLevel NGLDirectX11ContextWin32::featureLevelNumbers(uint32_t level) {
    switch (level) {
        case 0x9100:
            return {1, 9};
        case 0x9200:
            return {2, 9};
        case 0x9300:
            return {3, 9};
        case 0xA000:
            return {0, 10};
        case 0xA100:
            return {1, 10};
        case 0xB000:
            return {0, 11};
        case 0xB100:
            return {1, 11};
        case 0xC000:
            return {0, 12};
        case 0xC100:
            return {1, 12};
        default:
            return {0, 0};
    }
}

NGLFeatureLevel NGLDirectX11ContextWin32::featureLevel() {
    if (!device_) return {0, 0};
    return featureLevelNumbers(device_->getFeatureLevel());
}

bool NGLDirectX11ContextWin32::isLegacyDevice() {
    return false;
}

bool NGLDirectX11ContextWin32::supportsShaderModel3() {
    return true;
}

NResult NGLDirectX11ContextWin32::resetDevice() {
    return NResultOK;
}

NResult NGLDirectX11ContextWin32::setMultithreadProtected(bool on) {
    if (!device_) return NResultFail;
    NComPtr<MD3D10Multithread> multithread = device_.query<MD3D10Multithread>();
    if (!multithread) return NResultFail;
    if (multithread->getMultithreadProtected() != on)
        (void)multithread->setMultithreadProtected(on);  // answers the earlier setting, known already
    return NResultOK;
}

void NGLDirectX11ContextWin32::frameBegun() {}

int32_t NGLDirectX11ContextWin32::displayRotation() {
    return 0;
}

void NGLDirectX11ContextWin32::beginDeviceAccess() {}

void NGLDirectX11ContextWin32::endDeviceAccess() {}
