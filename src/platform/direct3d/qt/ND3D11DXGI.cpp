// DXGI: the factory with its adapter and output, swap chains presenting into registered windows, the
// entry points of "d3d11.dll" and "dxgi.dll", their registration, and the hooks of the tests.
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QWindow>
#include <atomic>
#include <cstdlib>

#include "foundation/NVirtualLibraries.h"
#include "foundation/core/NLog.h"
#include "platform/direct3d/qt/ND3D11Objects.h"
#include "platform/direct3d/qt/ND3D11Processor.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "platform/direct3d/qt/ND3D11Windows.h"
#include "platform/direct3d/qt/ND3D9System.h"

namespace nd3d11 {

namespace {

constexpr char kND3D11DXGITag[] = "DXGI";

class Output final : public NComObject<MDXGIOutput> {
public:
    explicit Output(const NDXGIModeDesc& mode) : mode_(mode) {}

    NComResult getDisplayModeList(NDXGIFormat format, uint32_t, uint32_t* count,
                                  NDXGIModeDesc* modes) override {
        if (!count) return kNComInvalidArgument;
        // The screen's present mode is the one mode known; in either 8-bit four-channel order.
        uint32_t available =
            format == kNDXGIFormatR8G8B8A8UNorm || format == kNDXGIFormatB8G8R8A8UNorm ? 1 : 0;
        if (!modes) {
            *count = available;
            return kNComOK;
        }
        uint32_t written = std::min(*count, available);
        for (uint32_t i = 0; i < written; ++i) {
            modes[i] = mode_;
            modes[i].format = format;
        }
        *count = written;
        return written < available ? kNDXGIMoreData : kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MDXGIOutput::kIID) return static_cast<MDXGIOutput*>(this);
        return nullptr;
    }

private:
    NDXGIModeDesc mode_;
};

class Factory final : public NComObject<MDXGIFactory2> {
public:
    NComResult enumAdapters(uint32_t index, MDXGIAdapter** adapter) override {
        if (!adapter) return kNComInvalidArgument;
        *adapter = nullptr;
        // One adapter: the GL of the display (the software rasteriser when the process chose it), or
        // the processor where the display's only GL is a software rasteriser.
        if (index > 0) return kNDXGINotFound;
        if (processor::replacesGL()) {
            *adapter = new Adapter(AdapterKind::Processor);
            return kNComOK;
        }
        if (!gl::prepare()) return kNDXGINotFound;
        *adapter = new Adapter(AdapterKind::Hardware);
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MDXGIFactory::kIID || iid == MDXGIFactory2::kIID)
            return static_cast<MDXGIFactory2*>(this);
        return nullptr;
    }
};

class SwapChain final : public NComObject<MDXGISwapChain> {
public:
    SwapChain(NComPtr<Device> device, const NDXGISwapChainDesc& desc, NComPtr<Texture2D> backBuffer)
        : device_(std::move(device)), desc_(desc), backBuffer_(std::move(backBuffer)) {}

    NComResult present(uint32_t syncInterval, uint32_t flags) override {
        return present1(syncInterval, flags, nullptr);
    }
    NComResult present1(uint32_t syncInterval, uint32_t flags,
                        const NDXGIPresentParameters* parameters) override;
    NComResult getBuffer(uint32_t index, const NComGUID& iid, void** buffer) override {
        if (!buffer) return kNComInvalidArgument;
        *buffer = nullptr;
        std::lock_guard<std::recursive_mutex> hold(device_->core->lock);
        if (index != 0) return kNDXGIInvalidCall;  // only the first buffer is reachable
        return backBuffer_->queryInterface(iid, buffer);
    }
    NComResult resizeBuffers(uint32_t count, uint32_t width, uint32_t height, NDXGIFormat format,
                             uint32_t flags) override;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MDXGISwapChain::kIID)
            return static_cast<MDXGISwapChain*>(this);
        return nullptr;
    }

private:
    NComPtr<Device> device_;
    NDXGISwapChainDesc desc_;
    NComPtr<Texture2D> backBuffer_;
};

bool presentableFormat(NDXGIFormat format) {
    return format == kNDXGIFormatR8G8B8A8UNorm || format == kNDXGIFormatB8G8R8A8UNorm;
}

// The back buffer's size: the description's, or the window's where it says 0.
NComResult backBufferSize(const NDXGISwapChainDesc& desc, uint32_t width, uint32_t height, uint32_t* outWidth,
                          uint32_t* outHeight) {
    if (desc.outputWindow && !findWindow(desc.outputWindow)) return kNDXGIInvalidCall;
    if ((width == 0 || height == 0) && desc.outputWindow) {
        uint32_t windowWidth = 0, windowHeight = 0;
        (void)nd3d11WindowPixelSize(desc.outputWindow, &windowWidth, &windowHeight);  // gone: 0 x 0
        if (width == 0) width = windowWidth;
        if (height == 0) height = windowHeight;
    }
    if (width == 0 || height == 0) return kNDXGIInvalidCall;
    *outWidth = width;
    *outHeight = height;
    return kNComOK;
}

NComResult makeBackBuffer(Device& device, NDXGIFormat format, uint32_t width, uint32_t height,
                          NComPtr<Texture2D>* buffer) {
    ND3D11Texture2DDesc desc;
    desc.width = width;
    desc.height = height;
    desc.format = format;
    desc.bindFlags = kND3D11BindRenderTarget | kND3D11BindShaderResource;
    return device.makeTexture(desc, nullptr, buffer);
}

NComResult makeSwapChain(const NComPtr<Device>& device, const NDXGISwapChainDesc& desc,
                         MDXGISwapChain** chain) {
    if (desc.bufferCount < 1 || desc.sampleDesc.count != 1 || !presentableFormat(desc.bufferDesc.format) ||
        !(desc.bufferUsage & kNDXGIUsageRenderTargetOutput))
        return kNComInvalidArgument;
    uint32_t width, height;
    NComResult result = backBufferSize(desc, desc.bufferDesc.width, desc.bufferDesc.height, &width, &height);
    if (ncomFailed(result)) return result;
    NComPtr<Texture2D> backBuffer;
    result = makeBackBuffer(*device.get(), desc.bufferDesc.format, width, height, &backBuffer);
    if (ncomFailed(result)) return result;
    NDXGISwapChainDesc kept = desc;
    kept.bufferDesc.width = width;
    kept.bufferDesc.height = height;
    *chain = new SwapChain(device, kept, std::move(backBuffer));
    return kNComOK;
}

NComResult SwapChain::present1(uint32_t, uint32_t flags, const NDXGIPresentParameters* parameters) {
    DeviceCore& core = *device_->core;
    Scope scope(core);
    if (core.removed()) {
        NComResult code = core.removalCode();
        nlog(kND3D11DXGITag, nullptr, kNLogLevelDebug, "present: device removed [0x%x].", uint32_t(code));
        return code;
    }
    bool test = (flags & kNDXGIPresentTest) != 0;
    if (!desc_.outputWindow) {
        // Headless: the frame's work is sent on its way and shown nowhere.
        if (scope.hasGL() && !test) scope.f()->glFlush();
        return kNComOK;
    }
    std::shared_ptr<WindowEntry> entry = findWindow(desc_.outputWindow);
    if (!entry) return kNDXGIStatusOccluded;
    std::lock_guard<std::mutex> hold(entry->lock);
    if (!entry->window || !entry->exposed || entry->width == 0 || entry->height == 0)
        return kNDXGIStatusOccluded;
    if (test || core.isNull()) return kNComOK;
    if (core.isProcessor()) {
        TextureCore& frame = *backBuffer_->core;
        const bool blueFirst = frame.desc.format == kNDXGIFormatB8G8R8A8UNorm;
        std::vector<ND3D11Rect> changed;
        if (parameters && parameters->dirtyRects)
            changed.assign(parameters->dirtyRects, parameters->dirtyRects + parameters->dirtyRectsCount);
        if (!processor::showFrame(entry, frame.memory.data(), frame.layout.rowPitch, frame.desc.width,
                                  frame.desc.height, blueFirst, changed))
            return kNDXGIStatusOccluded;
        return kNComOK;
    }
    if (!scope.hasGL()) return kNDXGIStatusOccluded;
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    TextureCore& back = *backBuffer_->core;
    scope.touch(back.sync, false);
    if (!thread.context->makeCurrent(entry->window)) {
        if (!thread.context->isValid()) {
            gl::markLost(core.generation);
            return kNDXGIDeviceRemoved;
        }
        (void)thread.context->makeCurrent(thread.surface);  // back to the surface of the group's work
        return kNDXGIStatusOccluded;
    }
    // The back buffer's first row is its top; the window's GL framebuffer has its first row at the
    // bottom: the copy turns it over, and scales it to the window when their sizes differ.
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, thread.readFramebuffer);
    f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, back.planes[0], 0);
    f->glReadBuffer(GL_COLOR_ATTACHMENT0);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.context->defaultFramebufferObject());
    f->glDrawBuffer(GL_BACK);
    f->glDisable(GL_SCISSOR_TEST);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    GLint width = GLint(back.desc.width);
    GLint height = GLint(back.desc.height);
    GLint windowWidth = GLint(entry->width);
    GLint windowHeight = GLint(entry->height);
    bool sameSize = width == windowWidth && height == windowHeight;
    f->glBlitFramebuffer(0, 0, width, height, 0, windowHeight, windowWidth, 0, GL_COLOR_BUFFER_BIT,
                         sameSize ? GL_NEAREST : GL_LINEAR);
    thread.context->swapBuffers(entry->window);
    thread.applied.rasterizer = 0;
    thread.applied.blend = 0;
    // The GUI thread's context stays on the window: the GL keeps a window's drawable (and its back
    // buffer) only while a context is current on it, and making it again for every frame costs more
    // than the frame. All other work draws into framebuffer objects, so the surface the context is
    // current on does not matter to it; the window's watcher moves the context back to the offscreen
    // surface before the window's surface goes. Other threads go back at once, as nothing on the GUI
    // thread could move their contexts.
    bool current =
        gl::isGuiThread() ? thread.context->isValid() : thread.context->makeCurrent(thread.surface);
    scope.worked();
    if (!current || thread.resetReported()) {
        gl::markLost(core.generation);
        return kNDXGIDeviceRemoved;
    }
    return kNComOK;
}

NComResult SwapChain::resizeBuffers(uint32_t, uint32_t width, uint32_t height, NDXGIFormat format, uint32_t) {
    std::lock_guard<std::recursive_mutex> hold(device_->core->lock);
    if (device_->core->removed()) return device_->core->removalCode();
    // The platform refuses while anything (a view, the caller) still holds the back buffer.
    if (backBuffer_->references() > 1) return kNDXGIInvalidCall;
    NDXGIFormat kept = format == kNDXGIFormatUnknown ? desc_.bufferDesc.format : format;
    if (!presentableFormat(kept)) return kNComInvalidArgument;
    uint32_t newWidth, newHeight;
    NComResult result = backBufferSize(desc_, width, height, &newWidth, &newHeight);
    if (ncomFailed(result)) return result;
    NComPtr<Texture2D> buffer;
    result = makeBackBuffer(*device_.get(), kept, newWidth, newHeight, &buffer);
    if (ncomFailed(result)) return result;
    backBuffer_ = std::move(buffer);
    desc_.bufferDesc.width = newWidth;
    desc_.bufferDesc.height = newHeight;
    desc_.bufferDesc.format = kept;
    return kNComOK;
}

Adapter* adapterOf(MDXGIAdapter* adapter) {
    NComPtr<MComUnknown> held;
    if (!adapter || ncomFailed(adapter->queryInterface(kAdapterImplIID, held.putVoid()))) return nullptr;
    return static_cast<Adapter*>(reinterpret_cast<MDXGIAdapter*>(held.get()));
}

bool knownLevel(ND3DFeatureLevel level) {
    switch (level) {
        case kND3DFeatureLevel9_1:
        case kND3DFeatureLevel9_2:
        case kND3DFeatureLevel9_3:
        case kND3DFeatureLevel10_0:
        case kND3DFeatureLevel10_1:
        case kND3DFeatureLevel11_0:
        case kND3DFeatureLevel11_1:
            return true;
    }
    return false;
}

// The highest level the GL answers for: by its largest texture, the one limit the callers look at.
ND3DFeatureLevel levelOfGL(uint32_t maxTextureSize) {
    if (maxTextureSize >= 16384) return kND3DFeatureLevel11_0;
    if (maxTextureSize >= 8192) return kND3DFeatureLevel10_1;
    if (maxTextureSize >= 4096) return kND3DFeatureLevel9_3;
    return kND3DFeatureLevel9_1;
}

NComResult createDevice(MDXGIAdapter* adapter, ND3DDriverType driverType, void* softwareModule,
                        const ND3DFeatureLevel* levels, uint32_t levelCount, uint32_t sdkVersion,
                        const NDXGISwapChainDesc* swapChainDesc, MDXGISwapChain** swapChain,
                        MD3D11Device** device, ND3DFeatureLevel* level, MD3D11DeviceContext** context) {
    if (device) *device = nullptr;
    if (context) *context = nullptr;
    if (swapChain) *swapChain = nullptr;
    if (sdkVersion != kND3D11SDKVersion) return kNComInvalidArgument;
    AdapterKind kind;
    if (adapter) {
        // On an adapter the driver type is the adapter's.
        Adapter* ours = adapterOf(adapter);
        if (driverType != kND3DDriverTypeUnknown || !ours) return kNComInvalidArgument;
        kind = ours->kind;
    } else {
        switch (driverType) {
            case kND3DDriverTypeHardware:
                // A display whose only GL is a software rasteriser has no hardware device: the caller
                // goes on to the software driver, which the processor answers.
                if (processor::replacesGL()) {
                    nlog(kND3D11DXGITag, nullptr, kNLogLevelDebug,
                         "no hardware device: the display's OpenGL is a software rasteriser.");
                    return kNDXGIUnsupported;
                }
                kind = AdapterKind::Hardware;
                break;
            case kND3DDriverTypeWarp:
                kind = AdapterKind::Processor;
                break;
            case kND3DDriverTypeNull:
                kind = AdapterKind::Null;
                break;
            case kND3DDriverTypeSoftware:
                return softwareModule ? kNDXGIUnsupported : kNComInvalidArgument;
            case kND3DDriverTypeReference:
                return kNDXGIUnsupported;  // no reference rasteriser here
            default:
                return kNComInvalidArgument;
        }
    }
    static const ND3DFeatureLevel kAllLevels[] = {kND3DFeatureLevel11_0, kND3DFeatureLevel10_1,
                                                  kND3DFeatureLevel10_0, kND3DFeatureLevel9_3,
                                                  kND3DFeatureLevel9_2,  kND3DFeatureLevel9_1};
    if (!levels || levelCount == 0) {
        levels = kAllLevels;
        levelCount = uint32_t(std::size(kAllLevels));
    }
    for (uint32_t i = 0; i < levelCount; ++i)
        if (!knownLevel(levels[i])) return kNComInvalidArgument;

    auto core = std::make_shared<DeviceCore>();
    core->kind = kind;
    ND3DFeatureLevel highest = kND3DFeatureLevel11_0;
    if (kind == AdapterKind::Hardware) {
        ThreadGL* thread = gl::current();
        if (!thread) {
            nlog(kND3D11DXGITag, nullptr, kNLogLevelDebug, "no OpenGL for a device.");
            return kNDXGIUnsupported;
        }
        core->generation = thread->generation;
        highest = levelOfGL(gl::maxTextureSize());
    }
    const ND3DFeatureLevel* chosen =
        std::find_if(levels, levels + levelCount, [&](ND3DFeatureLevel l) { return l <= highest; });
    if (chosen == levels + levelCount) return kNDXGIUnsupported;
    core->level = *chosen;
    auto made = NComPtr<Device>::adopt(new Device(core));
    if (swapChainDesc) {
        if (!swapChain) return kNComInvalidArgument;
        NComResult result = makeSwapChain(made, *swapChainDesc, swapChain);
        if (ncomFailed(result)) return result;
    }
    if (level) *level = core->level;
    if (!device && !context) return kNComFalse;  // only asked whether it can be made
    if (context) made->getImmediateContext(context);
    if (device) *device = made.detach();
    return kNComOK;
}

}  // namespace

NComResult Adapter::enumOutputs(uint32_t index, MDXGIOutput** output) {
    if (!output) return kNComInvalidArgument;
    *output = nullptr;
    NDXGIModeDesc mode;
    if (index > 0 || kind == AdapterKind::Null) return kNDXGINotFound;
    if (!(kind == AdapterKind::Processor ? processor::screenMode(&mode) : gl::primaryScreenMode(&mode)))
        return kNDXGINotFound;
    *output = new Output(mode);
    return kNComOK;
}

void* Adapter::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MDXGIAdapter::kIID || iid == kAdapterImplIID)
        return static_cast<MDXGIAdapter*>(this);
    return nullptr;
}

}  // namespace nd3d11

using namespace nd3d11;

NComResult nd3d11CreateDevice(MDXGIAdapter* adapter, ND3DDriverType driverType, void* softwareModule,
                              uint32_t, const ND3DFeatureLevel* levels, uint32_t levelCount,
                              uint32_t sdkVersion, MD3D11Device** device, ND3DFeatureLevel* level,
                              MD3D11DeviceContext** context) {
    return createDevice(adapter, driverType, softwareModule, levels, levelCount, sdkVersion, nullptr, nullptr,
                        device, level, context);
}

NComResult nd3d11CreateDeviceAndSwapChain(MDXGIAdapter* adapter, ND3DDriverType driverType,
                                          void* softwareModule, uint32_t, const ND3DFeatureLevel* levels,
                                          uint32_t levelCount, uint32_t sdkVersion,
                                          const NDXGISwapChainDesc* swapChainDesc, MDXGISwapChain** swapChain,
                                          MD3D11Device** device, ND3DFeatureLevel* level,
                                          MD3D11DeviceContext** context) {
    return createDevice(adapter, driverType, softwareModule, levels, levelCount, sdkVersion, swapChainDesc,
                        swapChain, device, level, context);
}

NComResult ndxgiCreateFactory(const NComGUID& iid, void** factory) {
    if (!factory) return kNComInvalidArgument;
    auto made = NComPtr<MDXGIFactory2>::adopt(new Factory());
    return made->queryInterface(iid, factory);
}

std::string nd3d11RendererName() {
    return gl::renderer();
}

namespace {

// What the entry points of "d3d11.dll" answer instead of making a device; 0 makes devices.
std::atomic<NComResult> injectedCreationFailure{0};

NComResult libraryCreateDevice(MDXGIAdapter* adapter, ND3DDriverType driverType, void* softwareModule,
                               uint32_t flags, const ND3DFeatureLevel* levels, uint32_t levelCount,
                               uint32_t sdkVersion, MD3D11Device** device, ND3DFeatureLevel* level,
                               MD3D11DeviceContext** context) {
    if (NComResult failure = injectedCreationFailure.load()) return failure;
    return nd3d11CreateDevice(adapter, driverType, softwareModule, flags, levels, levelCount, sdkVersion,
                              device, level, context);
}

NComResult libraryCreateDeviceAndSwapChain(MDXGIAdapter* adapter, ND3DDriverType driverType,
                                           void* softwareModule, uint32_t flags,
                                           const ND3DFeatureLevel* levels, uint32_t levelCount,
                                           uint32_t sdkVersion, const NDXGISwapChainDesc* swapChainDesc,
                                           MDXGISwapChain** swapChain, MD3D11Device** device,
                                           ND3DFeatureLevel* level, MD3D11DeviceContext** context) {
    if (NComResult failure = injectedCreationFailure.load()) return failure;
    return nd3d11CreateDeviceAndSwapChain(adapter, driverType, softwareModule, flags, levels, levelCount,
                                          sdkVersion, swapChainDesc, swapChain, device, level, context);
}

}  // namespace

void nd3d11Register() {
    const NVirtualLibraryEntry d3d11[] = {
        {kND3D11CreateDeviceName, nvirtualLibraryAddress(&libraryCreateDevice)},
        {kND3D11CreateDeviceAndSwapChainName, nvirtualLibraryAddress(&libraryCreateDeviceAndSwapChain)},
    };
    const NVirtualLibraryEntry dxgi[] = {
        {kNDXGICreateFactoryName, nvirtualLibraryAddress(&ndxgiCreateFactory)},
        {kNDXGICreateFactory1Name, nvirtualLibraryAddress(&ndxgiCreateFactory)}};
    const NVirtualLibraryEntry d3d9[] = {{kND3D9CreateName, nvirtualLibraryAddress(&nd3d9Create)}};
    nvirtualLibraryRegister(kND3D11LibraryName, d3d11, std::size(d3d11));
    nvirtualLibraryRegister(kNDXGILibraryName, dxgi, std::size(dxgi));
    nvirtualLibraryRegister(kND3D9LibraryName, d3d9, std::size(d3d9));
}

void nd3d11Unregister() {
    nvirtualLibraryUnregister(kND3D11LibraryName);
    nvirtualLibraryUnregister(kNDXGILibraryName);
    nvirtualLibraryUnregister(kND3D9LibraryName);
}

void nd3d11InjectCreationFailure(NComResult failure) {
    injectedCreationFailure.store(failure);
}

void nd3d11UseSoftwareRasterizer() {
    // Mesa's software rasteriser; and Mesa rather than another vendor's GL where the GL dispatcher
    // could choose. The process draws with it: it stands as the hardware device.
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
    setenv("__GLX_VENDOR_LIBRARY_NAME", "mesa", 1);
    processor::keepDisplayGL();
}

void nd3d11KeepDisplayGL() {
    processor::keepDisplayGL();
}

bool nd3d11DrawsOnProcessor() {
    return processor::replacesGL();
}

void nd3d11ShutdownGL() {
    gl::shutdown();
}

void nd3d11InjectDeviceRemoval(MD3D11Device* device, NComResult reason) {
    NComPtr<MComUnknown> held;
    if (!device || ncomFailed(device->queryInterface(kDeviceImplIID, held.putVoid()))) return;
    static_cast<Device*>(reinterpret_cast<MD3D11Device*>(held.get()))->core->removal.store(reason);
}

void nd3d11UseIntegerPixelCentres(MD3D11Device* device, bool on) {
    NComPtr<MComUnknown> held;
    if (!device || ncomFailed(device->queryInterface(kDeviceImplIID, held.putVoid()))) return;
    Device* made = static_cast<Device*>(reinterpret_cast<MD3D11Device*>(held.get()));
    std::lock_guard<std::recursive_mutex> hold(made->core->lock);
    made->context.setIntegerPixelCentres(on);
}

void nd3d11InjectContextLoss() {
    gl::markLost(gl::generation());
}

void nd3d11HoldFences(bool held) {
    gl::holdFences(held);
}
