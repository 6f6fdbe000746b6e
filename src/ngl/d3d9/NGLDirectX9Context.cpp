#include "ngl/d3d9/NGLDirectX9Context.h"

#include <cstring>

#include "foundation/NVirtualLibraries.h"
#include "foundation/core/NLog.h"
#include "ngl/d3d9/NGLDirectX9Platform.h"

namespace {

constexpr char kDX9ContextTag[] = "DX9Context";

constexpr char kProbeEffect[] =
    "        float4 vs_main(float4 pos : POSITION) : POSITION        {        return pos;        }        "
    "float4 ps_main(float4 pos : POSITION) : COLOR0        {        return float4(1.0f, 1.0f, 1.0f, 1.0f);"
    "        }        technique Default        {        pass Pass0        {            VertexShader = "
    "compile vs_3_0 vs_main();            PixelShader = compile ps_3_0 ps_main();        }        }        ";

void logDebug(const NGLDirectX9Context* context, const char* format, NComResult result) {
    nlog(kDX9ContextTag, context, kNLogLevelDebug, format, static_cast<uint32_t>(result));
}

template <class Function>
Function functionAt(void* address) {
    Function function = nullptr;
    std::memcpy(&function, &address, sizeof address);
    return function;
}

}  // namespace

NGLDirectX9Context::NGLDirectX9Context() : NGLWindowsContext(NGLContextOptions()) {}

NGLDirectX9Context::~NGLDirectX9Context() {
    releaseDevice();
}

const char* NGLDirectX9Context::probeEffectSource() {
    return kProbeEffect;
}

NRef<NGLDirectX9Context> NGLDirectX9Context::contextWithWindow(void* window,
                                                               const NGLContextOptions& options) {
    NRef<NGLDirectX9Context> context = nnew<NGLDirectX9Context>();
    if (!context || !context->initWithWindow(window, options)) return nullptr;
    return context;
}

void* NGLDirectX9Context::cast(const char* token) {
    N_CAST_AS(NGLDirectX9Context)
    return NGLWindowsContext::cast(token);
}

// ---- initialisation ----

bool NGLDirectX9Context::initWithWindow(void* window, const NGLContextOptions& options) {
    nlog(kDX9ContextTag, this, kNLogLevelDebug, "initializing context for window {%p}.", window);
    setWindow(window);
    setOptions(options);
    switch (options.rasterizer) {
        case 1:
            deviceType_ = kND3D9DevTypeRef;
            break;
        case 2:
            deviceType_ = kND3D9DevTypeNullRef;
            break;
        default:
            deviceType_ = kND3D9DevTypeHAL;
            break;
    }
    multisampleCount_ =
        options.sampleCount >= 2 && options.sampleCount <= 16 ? uint32_t(options.sampleCount) : 0;
    deviceCreated_ = false;

    // Only the program's own libraries: no file of that name is ever searched for.
    auto create = functionAt<ND3D9CreateFunction>(nvirtualLibrarySymbol(kND3D9LibraryName, kND3D9CreateName));
    direct3D_ = create ? create(kND3D9SDKVersion) : nullptr;
    if (!direct3D_) {
        nlog(kDX9ContextTag, this, kNLogLevelDebug, "failed to create Direct3D9.");
        return false;
    }

    ND3D9DisplayMode mode;
    (void)direct3D_->getAdapterDisplayMode(0, &mode);  // a failure leaves the format unknown

    ND3D9PresentParameters p;
    p.backBufferWidth = 0;
    p.backBufferHeight = 0;
    p.backBufferFormat = mode.format;
    p.backBufferCount = 0;
    p.multiSampleQuality = 0;
    p.swapEffect = kND3D9SwapEffectDiscard;
    p.deviceWindow = nullptr;
    p.windowed = options.fullscreen == 0;
    p.enableAutoDepthStencil = options.depthBuffer != 0;
    p.autoDepthStencilFormat = kND3D9FmtD16;
    p.flags = 0;
    p.fullScreenRefreshRateInHz = 0;
    p.presentationInterval = options.vsync ? kND3D9PresentIntervalOne : kND3D9PresentIntervalImmediate;

    if (multisampleCount_ != 0) {
        while (ncomFailed(direct3D_->checkDeviceMultiSampleType(
            0, ND3D9DevType(deviceType_), p.backBufferFormat, p.windowed, multisampleCount_, nullptr))) {
            if (multisampleCount_ <= 2) {
                multisampleCount_ = 0;
                break;
            }
            --multisampleCount_;
        }
    }
    p.multiSampleType = multisampleCount_;

    uint32_t width = 0, height = 0;
    if (!window || !nglDirectX9WindowSize(window, &width, &height) || width == 0 || height == 0) {
        p.backBufferWidth = 1;
        p.backBufferHeight = 1;
    }

    uint32_t flags = kND3D9CreateMultithreaded | kND3D9CreateFPUPreserve;
    if (options.rasterizer == 0) flags |= kND3D9CreateHardwareVertexProcessing;
    if (options.rasterizer == 1) flags |= kND3D9CreateSoftwareVertexProcessing;

    presentParameters_ = p;
    NComResult result =
        direct3D_->createDevice(0, ND3D9DevType(deviceType_), window, flags, &presentParameters_, &device_);
    deviceCreated_ = ncomSucceeded(result) && device_;
    if (!deviceCreated_) {
        logDebug(this, "device creation failed with error [0x%x].", result);
        return false;
    }

    effectsAvailable_ = probeEffects();

    ND3D9Caps caps;
    result = device_->getDeviceCaps(&caps);
    if (ncomSucceeded(result)) {
        maxTextureSize_ = NIntSize{int64_t(caps.maxTextureWidth), int64_t(caps.maxTextureHeight)};
        maxRenderTargetSize_ = maxTextureSize_;
    } else {
        logDebug(this, "GetDeviceCaps failed with error [0x%x].", result);
    }
    return true;
}

void* NGLDirectX9Context::createEffectFunction() const {
    // Looked up every time, never loaded: present only when the program registered such a module.
    return nvirtualLibrarySymbol(kNGLDirectX9EffectsLibraryName, kNGLDirectX9CreateEffectName);
}

bool NGLDirectX9Context::probeEffects() {
    auto create = functionAt<ND3DXCreateEffectFunction>(createEffectFunction());
    if (!create) {
        nlog(kDX9ContextTag, this, kNLogLevelDebug, "create effect func is not loaded.");
        return false;
    }
    MD3DXEffect* effect = nullptr;
    const uint32_t length = uint32_t(std::strlen(kProbeEffect));
    NComResult result =
        create(device_, kProbeEffect, length, nullptr, nullptr, 0x8000, nullptr, &effect, nullptr);
    if (result != 0) logDebug(this, "failed to create effect with error [0x%x].", result);
    if (effect) effect->release();
    return result == 0;
}

// ---- the context operations ----

void NGLDirectX9Context::releaseDevice() {
    if (device_) device_->release();
    if (direct3D_) direct3D_->release();
    device_ = nullptr;
    direct3D_ = nullptr;
    setWindow(nullptr);
}

NResult NGLDirectX9Context::swapBuffers() {
    if (!device_) return NResultFail;
    NComResult result = device_->present(nullptr, nullptr, nullptr, nullptr);
    switch (result) {
        case kNComOK:
            return NResultOK;
        case kND3D9ErrDeviceLost:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "swapBuffers: device lost.");
            return kNGLContextDeviceLost;
        case kND3D9ErrDeviceRemoved:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "swapBuffers: device removed.");
            return kNGLContextDeviceRemoved;
        default:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "swapBuffers: failed with error [0x%x].",
                 static_cast<uint32_t>(result));
            return NResultFail;
    }
}

bool NGLDirectX9Context::activate() {
    return deviceCreated_;
}

void NGLDirectX9Context::deactivate() {}

NResult NGLDirectX9Context::checkPresent() {
    return NResultOK;
}

void NGLDirectX9Context::setupDefaultStates() {
    if (!device_) return;
    NComResult result = device_->setRenderState(kND3D9RsCullMode, kND3D9CullCW);
    if (ncomFailed(result)) logDebug(this, "failed to set render state with error [0x%x].", result);
}

int32_t NGLDirectX9Context::deviceState() {
    if (!device_) return kNGLDeviceFailed;
    NComResult result = device_->testCooperativeLevel();
    switch (result) {
        case kNComOK:
            return kNGLDeviceUsable;
        case kND3D9ErrDeviceLost:
            return kNGLDeviceLost;
        case kND3D9ErrDeviceNotReset:
            return kNGLDeviceReadyToReset;
        default:
            logDebug(this, "Some really bad code from DX9->TestCooperativeLevel() = 0x%x.", result);
            return kNGLDeviceFailed;
    }
}

int32_t NGLDirectX9Context::sampleCount() {
    return multisampleCount_ >= 2 && multisampleCount_ <= 16 ? int32_t(multisampleCount_) : 1;
}

bool NGLDirectX9Context::isValid() {
    return deviceCreated_;
}

NGLFeatureLevel NGLDirectX9Context::featureLevel() {
    return {32, 9};
}

bool NGLDirectX9Context::isLegacyDevice() {
    return true;
}

bool NGLDirectX9Context::supportsShaderModel3() {
    if (!device_) return false;
    ND3D9Caps caps;
    if (ncomFailed(device_->getDeviceCaps(&caps))) return false;
    return ((caps.pixelShaderVersion >> 8) & 0xFF) >= 3 && ((caps.vertexShaderVersion >> 8) & 0xFF) >= 3;
}

NResult NGLDirectX9Context::resizeBuffers(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0) {
        nlog(kDX9ContextTag, this, kNLogLevelDebug, "attempt to create buffer with zero size.");
        return NResultFail;
    }
    presentParameters_.backBufferWidth = uint32_t(width);
    presentParameters_.backBufferHeight = uint32_t(height);
    nlog(kDX9ContextTag, this, kNLogLevelDebug, "new buffer size saved; do not forget to call resetDevice.");
    return NResultOK;
}

NResult NGLDirectX9Context::resetDevice() {
    if (!device_) return NResultFail;
    NComResult result = device_->reset(&presentParameters_);
    switch (result) {
        case kNComOK:
            return NResultOK;
        case kND3D9ErrDeviceLost:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "device lost.");
            return kNGLContextDeviceLost;
        case kND3D9ErrOutOfVideoMemory:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "out of video memory.");
            return NResultFail;
        case kND3D9ErrDriverInternalError:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "driver error.");
            return NResultFail;
        case kND3D9ErrDeviceRemoved:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "device removed.");
            return NResultFail;
        default:
            nlog(kDX9ContextTag, this, kNLogLevelInfo, "reset result [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
    }
}

NResult NGLDirectX9Context::recreate() {
    void* window = this->window();
    if (device_) device_->release();
    if (direct3D_) direct3D_->release();
    device_ = nullptr;
    direct3D_ = nullptr;
    const NGLContextOptions options = options_;
    return initWithWindow(window, options) ? NResultOK : NResultFail;
}

NResult NGLDirectX9Context::setMultithreadProtected(bool) {
    return NResultOK;
}
