// The Direct3D 9 face over the Direct3D 11 stand-in: the Direct3D object, the device and its
// resources. Every call takes the device's lock (the device is always multithread-safe, as the callers
// create it), keeps what Direct3D 9 keeps as device state, and turns it into Direct3D 11 state and
// calls at each draw, only where something changed since the last one.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <mutex>
#include <unordered_map>
#include <vector>

#include "platform/direct3d/ND3D11Api.h"
#include "platform/direct3d/ND3D11ShaderTable.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "platform/direct3d/qt/ND3D9System.h"

namespace {

constexpr uint32_t kD9VertexFloatRegisters = 256;
constexpr uint32_t kD9PixelFloatRegisters = 224;
constexpr uint32_t kD9IntRegisters = 16;
constexpr uint32_t kD9SamplerStages = 16;
constexpr uint32_t kD9RenderStates = 256;
const NComGUID kD3D9ImplIID = {0x3D09C0FFu, 0x51E7, 0x4D09, {0x8A, 0x3D, 0x51, 0xE7, 0x00, 0x00, 0x0D, 0xFF}};

// What the device's resources share with it: the Direct3D 11 device and its immediate context, the
// lock of every call, and the count of default-pool objects a reset waits for.
struct D9Core {
    std::recursive_mutex lock;
    NComPtr<MD3D11Device> device;
    NComPtr<MD3D11DeviceContext> context;
    uint32_t defaultPoolObjects = 0;
};
using D9CoreRef = std::shared_ptr<D9Core>;

NDXGIFormat d9DxgiFormatOf(ND3D9Format format) {
    switch (format) {
        case kND3D9FmtA8R8G8B8:
        case kND3D9FmtX8R8G8B8:
            return kNDXGIFormatB8G8R8A8UNorm;
        case kND3D9FmtA8:
            return kNDXGIFormatA8UNorm;
        case kND3D9FmtD24S8:
        case kND3D9FmtD16:
            return kNDXGIFormatD24UNormS8UInt;
        default:
            return kNDXGIFormatUnknown;
    }
}

uint32_t d9BytesPerTexel(ND3D9Format format) {
    switch (format) {
        case kND3D9FmtA8R8G8B8:
        case kND3D9FmtX8R8G8B8:
            return 4;
        case kND3D9FmtA8:
            return 1;
        default:
            return 0;
    }
}

// ---- surfaces ----

class D9Surface final : public NComObject<MD3D9Surface> {
public:
    D9Surface(D9CoreRef core, const ND3D9SurfaceDesc& desc) : core_(std::move(core)), desc_(desc) {
        if (desc_.pool == kND3D9PoolDefault && countsAsDefault()) ++core_->defaultPoolObjects;
    }

    NComResult getDesc(ND3D9SurfaceDesc* desc) override {
        if (!desc) return kND3D9ErrInvalidCall;
        *desc = desc_;
        return kNComOK;
    }
    NComResult lockRect(ND3D9LockedRect* locked, const ND3D9Rect* rect, uint32_t) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!locked || memory_.empty() || locked_) return kND3D9ErrInvalidCall;
        ND3D9Rect whole{0, 0, int32_t(desc_.width), int32_t(desc_.height)};
        const ND3D9Rect r = rect ? *rect : whole;
        if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom || r.left > r.right ||
            r.top > r.bottom)
            return kND3D9ErrInvalidCall;
        locked->pitch = int32_t(pitch_);
        locked->bits =
            memory_.data() + size_t(r.top) * pitch_ + size_t(r.left) * d9BytesPerTexel(desc_.format);
        locked_ = true;
        return kNComOK;
    }
    NComResult unlockRect() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!locked_) return kND3D9ErrInvalidCall;
        locked_ = false;
        return kNComOK;
    }

    // A surface in memory (the system-memory pool).
    bool makeMemory() {
        const uint32_t texel = d9BytesPerTexel(desc_.format);
        if (texel == 0 || desc_.width == 0 || desc_.height == 0) return false;
        pitch_ = desc_.width * texel;
        memory_.assign(size_t(pitch_) * desc_.height, 0);
        return true;
    }

    const ND3D9SurfaceDesc& desc() const { return desc_; }
    D9CoreRef core() const { return core_; }
    std::vector<uint8_t>& memory() { return memory_; }
    uint32_t pitch() const { return pitch_; }

    NComPtr<MD3D11Texture2D> texture;
    NComPtr<MD3D11RenderTargetView> renderTarget;
    NComPtr<MD3D11DepthStencilView> depthStencil;
    NComPtr<MComUnknown> container;  // the texture a level surface belongs to

protected:
    ~D9Surface() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (desc_.pool == kND3D9PoolDefault && countsAsDefault()) --core_->defaultPoolObjects;
    }
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9Resource::kIID || iid == MD3D9Surface::kIID ||
            iid == kD3D9ImplIID)
            return static_cast<MD3D9Surface*>(this);
        return nullptr;
    }

private:
    // Only depth-stencil surfaces of their own count: a texture's level counts with its texture, and
    // the device's own surfaces are checked by their references.
    bool countsAsDefault() const { return desc_.usage == kND3D9UsageDepthStencil; }

    D9CoreRef core_;
    ND3D9SurfaceDesc desc_;
    std::vector<uint8_t> memory_;
    uint32_t pitch_ = 0;
    bool locked_ = false;
};

D9Surface* d9SurfaceOf(MD3D9Surface* surface) {
    if (!surface) return nullptr;
    void* found = nullptr;
    if (ncomFailed(surface->queryInterface(kD3D9ImplIID, &found))) return nullptr;
    surface->release();  // the query's reference: the caller holds the surface
    return static_cast<D9Surface*>(static_cast<MD3D9Surface*>(found));
}

// ---- textures ----

class D9Texture final : public NComObject<MD3D9Texture> {
public:
    D9Texture(D9CoreRef core, const ND3D9SurfaceDesc& desc) : core_(std::move(core)), desc_(desc) {
        if (desc_.pool == kND3D9PoolDefault) ++core_->defaultPoolObjects;
    }

    NComResult make() {
        ND3D11Texture2DDesc d;
        d.width = desc_.width;
        d.height = desc_.height;
        d.format = d9DxgiFormatOf(desc_.format);
        d.bindFlags = kND3D11BindShaderResource;
        if (desc_.usage & kND3D9UsageRenderTarget) d.bindFlags |= kND3D11BindRenderTarget;
        NComResult result = core_->device->createTexture2D(&d, nullptr, texture_.put());
        if (ncomFailed(result)) return result == kNComOutOfMemory ? kND3D9ErrOutOfVideoMemory : result;
        result = core_->device->createShaderResourceView(texture_.get(), nullptr, view_.put());
        if (ncomFailed(result)) return result;
        if (!(desc_.usage & kND3D9UsageRenderTarget)) {
            pitch_ = desc_.width * d9BytesPerTexel(desc_.format);
            memory_.assign(size_t(pitch_) * desc_.height, 0);
        }
        return kNComOK;
    }

    NComResult getLevelDesc(uint32_t level, ND3D9SurfaceDesc* desc) override {
        if (level != 0 || !desc) return kND3D9ErrInvalidCall;
        *desc = desc_;
        return kNComOK;
    }
    NComResult lockRect(uint32_t level, ND3D9LockedRect* locked, const ND3D9Rect* rect, uint32_t) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (level != 0 || !locked || memory_.empty() || locked_) return kND3D9ErrInvalidCall;
        ND3D9Rect whole{0, 0, int32_t(desc_.width), int32_t(desc_.height)};
        lockedRect_ = rect ? *rect : whole;
        const ND3D9Rect& r = lockedRect_;
        if (r.left < 0 || r.top < 0 || r.right > whole.right || r.bottom > whole.bottom ||
            r.left >= r.right || r.top >= r.bottom)
            return kND3D9ErrInvalidCall;
        locked->pitch = int32_t(pitch_);
        locked->bits =
            memory_.data() + size_t(r.top) * pitch_ + size_t(r.left) * d9BytesPerTexel(desc_.format);
        locked_ = true;
        return kNComOK;
    }
    // The rows of the locked rectangle go to the device texture.
    NComResult unlockRect(uint32_t level) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (level != 0 || !locked_) return kND3D9ErrInvalidCall;
        locked_ = false;
        const ND3D9Rect& r = lockedRect_;
        ND3D11Box box;
        box.left = uint32_t(r.left);
        box.top = uint32_t(r.top);
        box.right = uint32_t(r.right);
        box.bottom = uint32_t(r.bottom);
        const uint8_t* first =
            memory_.data() + size_t(r.top) * pitch_ + size_t(r.left) * d9BytesPerTexel(desc_.format);
        core_->context->updateSubresource(texture_.get(), 0, &box, first, pitch_, 0);
        return kNComOK;
    }
    NComResult getSurfaceLevel(uint32_t level, MD3D9Surface** surface) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (level != 0 || !surface) return kND3D9ErrInvalidCall;
        ND3D9SurfaceDesc desc = desc_;
        auto made = NComPtr<D9Surface>::adopt(new D9Surface(core_, desc));
        made->texture = texture_;
        made->container = NComPtr<MComUnknown>::retain(static_cast<MD3D9Texture*>(this));
        if (desc_.usage & kND3D9UsageRenderTarget) {
            NComResult result =
                core_->device->createRenderTargetView(texture_.get(), nullptr, made->renderTarget.put());
            if (ncomFailed(result)) return result;
        }
        *surface = made.detach();
        return kNComOK;
    }

    MD3D11ShaderResourceView* view() const { return view_.get(); }

protected:
    ~D9Texture() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (desc_.pool == kND3D9PoolDefault) --core_->defaultPoolObjects;
    }
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9Resource::kIID || iid == MD3D9BaseTexture::kIID ||
            iid == MD3D9Texture::kIID || iid == kD3D9ImplIID)
            return static_cast<MD3D9Texture*>(this);
        return nullptr;
    }

private:
    D9CoreRef core_;
    ND3D9SurfaceDesc desc_;
    NComPtr<MD3D11Texture2D> texture_;
    NComPtr<MD3D11ShaderResourceView> view_;
    std::vector<uint8_t> memory_;  // managed textures: the copy locks write into
    uint32_t pitch_ = 0;
    bool locked_ = false;
    ND3D9Rect lockedRect_;
};

D9Texture* d9TextureOf(MD3D9BaseTexture* texture) {
    if (!texture) return nullptr;
    void* found = nullptr;
    if (ncomFailed(texture->queryInterface(kD3D9ImplIID, &found))) return nullptr;
    texture->release();
    return static_cast<D9Texture*>(static_cast<MD3D9Texture*>(found));
}

// ---- buffers ----

// A vertex or index buffer: the device buffer and the copy locks write into (the managed pool's).
template <class Interface>
class D9Buffer final : public NComObject<Interface> {
public:
    D9Buffer(D9CoreRef core, uint32_t length) : core_(std::move(core)), memory_(length, 0) {}

    NComResult make(uint32_t bindFlags) {
        ND3D11BufferDesc d;
        d.byteWidth = uint32_t(memory_.size());
        d.bindFlags = bindFlags;
        ND3D11SubresourceData initial;
        initial.bytes = memory_.data();
        return core_->device->createBuffer(&d, &initial, buffer_.put());
    }

    NComResult lock(uint32_t offset, uint32_t size, void** data, uint32_t) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!data || locked_) return kND3D9ErrInvalidCall;
        if (offset == 0 && size == 0) size = uint32_t(memory_.size());
        if (uint64_t(offset) + size > memory_.size()) return kND3D9ErrInvalidCall;
        lockedOffset_ = offset;
        lockedSize_ = size;
        *data = memory_.data() + offset;
        locked_ = true;
        return kNComOK;
    }
    NComResult unlock() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!locked_) return kND3D9ErrInvalidCall;
        locked_ = false;
        if (lockedSize_ == 0) return kNComOK;
        ND3D11Box box;
        box.left = lockedOffset_;
        box.right = lockedOffset_ + lockedSize_;
        core_->context->updateSubresource(buffer_.get(), 0, &box, memory_.data() + lockedOffset_, 0, 0);
        return kNComOK;
    }

    MD3D11Buffer* buffer() const { return buffer_.get(); }
    const std::vector<uint8_t>& memory() const { return memory_; }

protected:
    ~D9Buffer() override = default;
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9Resource::kIID || iid == Interface::kIID ||
            iid == kD3D9ImplIID)
            return static_cast<Interface*>(this);
        return nullptr;
    }

private:
    D9CoreRef core_;
    NComPtr<MD3D11Buffer> buffer_;
    std::vector<uint8_t> memory_;
    uint32_t lockedOffset_ = 0;
    uint32_t lockedSize_ = 0;
    bool locked_ = false;
};
using D9VertexBuffer = D9Buffer<MD3D9VertexBuffer>;
using D9IndexBuffer = D9Buffer<MD3D9IndexBuffer>;

template <class Buffer, class Interface>
Buffer* d9BufferOf(Interface* buffer) {
    if (!buffer) return nullptr;
    void* found = nullptr;
    if (ncomFailed(buffer->queryInterface(kD3D9ImplIID, &found))) return nullptr;
    buffer->release();
    return static_cast<Buffer*>(static_cast<Interface*>(found));
}

// ---- shaders and declarations ----

class D9VertexShader final : public NComObject<MD3D9VertexShader> {
public:
    NComPtr<MD3D11VertexShader> shader;
    std::vector<uint8_t> byteCode;
    uint64_t serial = 0;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9VertexShader::kIID || iid == kD3D9ImplIID)
            return static_cast<MD3D9VertexShader*>(this);
        return nullptr;
    }
};

class D9PixelShader final : public NComObject<MD3D9PixelShader> {
public:
    NComPtr<MD3D11PixelShader> shader;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9PixelShader::kIID || iid == kD3D9ImplIID)
            return static_cast<MD3D9PixelShader*>(this);
        return nullptr;
    }
};

class D9Declaration final : public NComObject<MD3D9VertexDeclaration> {
public:
    std::vector<ND3D9VertexElement> elements;
    // The input layout made for each vertex shader (by its serial) this declaration fed.
    std::unordered_map<uint64_t, NComPtr<MD3D11InputLayout>> layouts;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9VertexDeclaration::kIID || iid == kD3D9ImplIID)
            return static_cast<MD3D9VertexDeclaration*>(this);
        return nullptr;
    }
};

template <class Object, class Interface>
Object* d9ImplOf(Interface* object) {
    if (!object) return nullptr;
    void* found = nullptr;
    if (ncomFailed(object->queryInterface(kD3D9ImplIID, &found))) return nullptr;
    object->release();
    return static_cast<Object*>(static_cast<Interface*>(found));
}

const char* d9SemanticOf(uint8_t usage) {
    switch (usage) {
        case kND3D9DeclUsagePosition:
            return "POSITION";
        case kND3D9DeclUsageNormal:
            return "NORMAL";
        case kND3D9DeclUsageTexCoord:
            return "TEXCOORD";
        case kND3D9DeclUsageColor:
            return "COLOR";
        default:
            return nullptr;
    }
}

NDXGIFormat d9DeclFormatOf(uint8_t type) {
    switch (type) {
        case kND3D9DeclTypeFloat1:
            return kNDXGIFormatR32Float;
        case kND3D9DeclTypeFloat2:
            return kNDXGIFormatR32G32Float;
        case kND3D9DeclTypeFloat3:
            return kNDXGIFormatR32G32B32Float;
        case kND3D9DeclTypeFloat4:
            return kNDXGIFormatR32G32B32A32Float;
        default:
            return kNDXGIFormatUnknown;
    }
}

ND3D11Blend d9BlendOf(uint32_t blend) {
    if (blend >= kND3D9BlendZero && blend <= kND3D9BlendInvDestColor) return ND3D11Blend(blend);
    return kND3D11BlendZero;
}

ND3D11ComparisonFunc d9ComparisonOf(uint32_t cmp) {
    if (cmp >= kND3D9CmpNever && cmp <= kND3D9CmpAlways) return ND3D11ComparisonFunc(cmp);
    return kND3D11ComparisonLessEqual;
}

float d9FloatOf(uint32_t bits) {
    float value;
    std::memcpy(&value, &bits, 4);
    return value;
}

// ---- the device ----

enum class D9Lost { kNone, kLost, kNotReset, kGone };

class D9Device final : public NComObject<MD3D9Device> {
public:
    explicit D9Device(D9CoreRef core) : core_(std::move(core)) {}

    NComResult initialise(void* window, ND3D9PresentParameters* parameters,
                          NComPtr<MDXGISwapChain> swapChain) {
        (void)window;  // the swap chain presents into it
        parameters_ = *parameters;
        swapChain_ = std::move(swapChain);
        NComResult result = makeConstantBuffers();
        if (ncomFailed(result)) return result;
        result = makeOwnSurfaces();
        if (ncomFailed(result)) return result;
        *parameters = parameters_;
        resetStates();
        return kNComOK;
    }

    // ---- lost devices ----
    NComResult testCooperativeLevel() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        switch (lost_) {
            case D9Lost::kNone:
                return kNComOK;
            case D9Lost::kLost:
                if (lostPolls_ == 0) {
                    lost_ = D9Lost::kNotReset;
                    return kND3D9ErrDeviceNotReset;
                }
                --lostPolls_;
                return kND3D9ErrDeviceLost;
            case D9Lost::kNotReset:
                return kND3D9ErrDeviceNotReset;
            default:
                return kND3D9ErrDriverInternalError;
        }
    }

    NComResult reset(ND3D9PresentParameters* parameters) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!parameters) return kND3D9ErrInvalidCall;
        if (lost_ == D9Lost::kLost) return kND3D9ErrDeviceLost;
        if (lost_ == D9Lost::kGone) return kND3D9ErrDeviceRemoved;
        if (core_->defaultPoolObjects > 0) return kND3D9ErrInvalidCall;
        // The device's own surfaces may be held by nobody but the device and its bindings.
        renderTarget_.reset();
        depthStencil_.reset();
        core_->context->omSetRenderTargets(0, nullptr, nullptr);
        if (backBuffer_ && backBuffer_->addRef() > 2) {
            backBuffer_->release();
            restoreBindings();
            return kND3D9ErrInvalidCall;
        }
        if (backBuffer_) backBuffer_->release();
        if (autoDepth_ && autoDepth_->addRef() > 2) {
            autoDepth_->release();
            restoreBindings();
            return kND3D9ErrInvalidCall;
        }
        if (autoDepth_) autoDepth_->release();
        backBuffer_.reset();
        autoDepth_.reset();
        parameters_ = *parameters;
        NComResult result = makeOwnSurfaces();
        if (ncomFailed(result)) {
            lost_ = D9Lost::kNotReset;
            return result == kNComOutOfMemory ? kND3D9ErrOutOfVideoMemory : kND3D9ErrDriverInternalError;
        }
        *parameters = parameters_;
        resetStates();
        lost_ = D9Lost::kNone;
        return kNComOK;
    }

    NComResult present(const ND3D9Rect*, const ND3D9Rect*, void*, const void*) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (lost_ == D9Lost::kGone) return kND3D9ErrDeviceRemoved;
        if (lost_ != D9Lost::kNone) return kND3D9ErrDeviceLost;
        if (!swapChain_) return kNComOK;
        NComResult result =
            swapChain_->present(parameters_.presentationInterval == kND3D9PresentIntervalOne ? 1u : 0u, 0);
        if (result == kNDXGIStatusOccluded) return kNComOK;
        if (result == kNDXGIDeviceRemoved || result == kND3DDriverDeviceRemoved ||
            result == kNDXGIDeviceHung || result == kNDXGIDeviceReset) {
            lost_ = D9Lost::kGone;
            return kND3D9ErrDeviceRemoved;
        }
        return ncomFailed(result) ? kND3D9ErrInvalidCall : kNComOK;
    }

    NComResult getDeviceCaps(ND3D9Caps* caps) override {
        if (!caps) return kND3D9ErrInvalidCall;
        *caps = ND3D9Caps();
        const uint32_t size = core_->device->getFeatureLevel() >= kND3DFeatureLevel11_0 ? 16384 : 8192;
        caps->maxTextureWidth = size;
        caps->maxTextureHeight = size;
        caps->vertexShaderVersion = 0xFFFE0300u;
        caps->pixelShaderVersion = 0xFFFF0300u;
        caps->maxVertexShaderConst = kD9VertexFloatRegisters;
        return kNComOK;
    }

    // ---- resources ----
    NComResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                             ND3D9Format format, ND3D9Pool pool, MD3D9Texture** texture, void**) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!texture || width == 0 || height == 0 || levels > 1 || d9BytesPerTexel(format) == 0)
            return kND3D9ErrInvalidCall;
        const bool target = (usage & kND3D9UsageRenderTarget) != 0;
        if (target != (pool == kND3D9PoolDefault) || pool == kND3D9PoolSystemMem ||
            (target && format == kND3D9FmtA8))
            return kND3D9ErrInvalidCall;
        ND3D9SurfaceDesc desc;
        desc.format = format;
        desc.usage = usage & kND3D9UsageRenderTarget;
        desc.pool = pool;
        desc.width = width;
        desc.height = height;
        auto made = NComPtr<D9Texture>::adopt(new D9Texture(core_, desc));
        NComResult result = made->make();
        if (ncomFailed(result)) return result;
        *texture = made.detach();
        return kNComOK;
    }

    NComResult createVertexBuffer(uint32_t length, uint32_t, uint32_t, ND3D9Pool, MD3D9VertexBuffer** buffer,
                                  void**) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!buffer || length == 0) return kND3D9ErrInvalidCall;
        auto made = NComPtr<D9VertexBuffer>::adopt(new D9VertexBuffer(core_, length));
        NComResult result = made->make(kND3D11BindVertexBuffer);
        if (ncomFailed(result)) return result;
        *buffer = made.detach();
        return kNComOK;
    }

    NComResult createIndexBuffer(uint32_t length, uint32_t, ND3D9Format format, ND3D9Pool,
                                 MD3D9IndexBuffer** buffer, void**) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!buffer || length == 0 || format != kND3D9FmtIndex32) return kND3D9ErrInvalidCall;
        auto made = NComPtr<D9IndexBuffer>::adopt(new D9IndexBuffer(core_, length));
        NComResult result = made->make(kND3D11BindIndexBuffer);
        if (ncomFailed(result)) return result;
        *buffer = made.detach();
        return kNComOK;
    }

    NComResult createDepthStencilSurface(uint32_t width, uint32_t height, ND3D9Format format,
                                         ND3D9MultiSampleType multiSample, uint32_t, bool,
                                         MD3D9Surface** surface, void**) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!surface || width == 0 || height == 0 || multiSample > 1 ||
            (format != kND3D9FmtD24S8 && format != kND3D9FmtD16))
            return kND3D9ErrInvalidCall;
        return makeDepthSurface(width, height, format, true, surface);
    }

    NComResult createOffscreenPlainSurface(uint32_t width, uint32_t height, ND3D9Format format,
                                           ND3D9Pool pool, MD3D9Surface** surface, void**) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!surface || pool != kND3D9PoolSystemMem) return kND3D9ErrInvalidCall;
        ND3D9SurfaceDesc desc;
        desc.format = format;
        desc.pool = pool;
        desc.width = width;
        desc.height = height;
        auto made = NComPtr<D9Surface>::adopt(new D9Surface(core_, desc));
        if (!made->makeMemory()) return kND3D9ErrInvalidCall;
        *surface = made.detach();
        return kNComOK;
    }

    NComResult getRenderTargetData(MD3D9Surface* renderTarget, MD3D9Surface* destination) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9Surface* from = d9SurfaceOf(renderTarget);
        D9Surface* to = d9SurfaceOf(destination);
        if (!from || !to || !from->renderTarget || to->memory().empty() ||
            from->desc().width != to->desc().width || from->desc().height != to->desc().height ||
            d9BytesPerTexel(to->desc().format) != 4)
            return kND3D9ErrInvalidCall;
        if (lost_ != D9Lost::kNone) return kND3D9ErrDeviceLost;
        ND3D11Texture2DDesc d;
        from->texture->getDesc(&d);
        d.usage = kND3D11UsageStaging;
        d.bindFlags = 0;
        d.cpuAccessFlags = kND3D11CPUAccessRead;
        d.miscFlags = 0;
        NComPtr<MD3D11Texture2D> staging;
        NComResult result = core_->device->createTexture2D(&d, nullptr, staging.put());
        if (ncomFailed(result)) return kND3D9ErrDriverInternalError;
        core_->context->copySubresourceRegion(staging.get(), 0, 0, 0, 0, from->texture.get(), 0, nullptr);
        ND3D11MappedSubresource mapped;
        result = core_->context->map(staging.get(), 0, kND3D11MapRead, 0, &mapped);
        if (ncomFailed(result)) return kND3D9ErrDriverInternalError;
        const size_t rowBytes = size_t(d.width) * 4;
        for (uint32_t row = 0; row < d.height; ++row)
            std::memcpy(to->memory().data() + size_t(row) * to->pitch(),
                        static_cast<const uint8_t*>(mapped.data) + size_t(row) * mapped.rowPitch, rowBytes);
        core_->context->unmap(staging.get(), 0);
        return kNComOK;
    }

    // ---- targets ----
    NComResult setRenderTarget(uint32_t index, MD3D9Surface* surface) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9Surface* target = d9SurfaceOf(surface);
        if (index != 0 || !target || !target->renderTarget) return kND3D9ErrInvalidCall;
        renderTarget_ = NComPtr<D9Surface>::retain(target);
        viewport_ = ND3D9Viewport();
        viewport_.width = target->desc().width;
        viewport_.height = target->desc().height;
        targetsDirty_ = viewportDirty_ = true;
        return kNComOK;
    }
    NComResult getRenderTarget(uint32_t index, MD3D9Surface** surface) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (index != 0 || !surface) return kND3D9ErrInvalidCall;
        if (!renderTarget_) return kND3D9ErrNotFound;
        *surface = NComPtr<D9Surface>(renderTarget_).detach();
        return kNComOK;
    }
    NComResult setDepthStencilSurface(MD3D9Surface* surface) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9Surface* depth = d9SurfaceOf(surface);
        if (surface && (!depth || !depth->depthStencil)) return kND3D9ErrInvalidCall;
        depthStencil_ = NComPtr<D9Surface>::retain(depth);
        targetsDirty_ = true;
        return kNComOK;
    }
    NComResult getDepthStencilSurface(MD3D9Surface** surface) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!surface) return kND3D9ErrInvalidCall;
        *surface = nullptr;
        if (!depthStencil_) return kND3D9ErrNotFound;
        *surface = NComPtr<D9Surface>(depthStencil_).detach();
        return kNComOK;
    }

    // ---- frames ----
    // Scenes only bracket the drawing here (nothing is deferred to their end); an end without a
    // begin is refused.
    NComResult beginScene() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        ++sceneDepth_;
        return kNComOK;
    }
    NComResult endScene() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (sceneDepth_ == 0) return kND3D9ErrInvalidCall;
        --sceneDepth_;
        return kNComOK;
    }

    // Clears the whole target (the callers' viewport covers it).
    NComResult clear(uint32_t count, const ND3D9Rect* rects, uint32_t flags, uint32_t color, float z,
                     uint32_t stencil) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if ((count > 0) != (rects != nullptr)) return kND3D9ErrInvalidCall;
        if ((flags & (kND3D9ClearZBuffer | kND3D9ClearStencil)) && !depthStencil_)
            return kND3D9ErrInvalidCall;
        if (lost_ != D9Lost::kNone) return kNComOK;
        if ((flags & kND3D9ClearTarget) && renderTarget_) {
            const float rgba[4] = {float((color >> 16) & 0xFF) / 255.0f, float((color >> 8) & 0xFF) / 255.0f,
                                   float(color & 0xFF) / 255.0f, float(color >> 24) / 255.0f};
            core_->context->clearRenderTargetView(renderTarget_->renderTarget.get(), rgba);
        }
        uint32_t depthFlags = 0;
        if (flags & kND3D9ClearZBuffer) depthFlags |= kND3D11ClearDepth;
        if (flags & kND3D9ClearStencil) depthFlags |= kND3D11ClearStencil;
        if (depthFlags)
            core_->context->clearDepthStencilView(depthStencil_->depthStencil.get(), depthFlags, z,
                                                  uint8_t(stencil));
        return kNComOK;
    }

    NComResult setViewport(const ND3D9Viewport* viewport) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!viewport) return kND3D9ErrInvalidCall;
        viewport_ = *viewport;
        viewportDirty_ = true;
        return kNComOK;
    }
    NComResult getViewport(ND3D9Viewport* viewport) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!viewport) return kND3D9ErrInvalidCall;
        *viewport = viewport_;
        return kNComOK;
    }

    NComResult setRenderState(ND3D9RenderState state, uint32_t value) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (state >= kD9RenderStates) return kND3D9ErrInvalidCall;
        ++stateCalls_;
        renderStates_[state] = value;
        statesDirty_ = true;
        return kNComOK;
    }
    NComResult getRenderState(ND3D9RenderState state, uint32_t* value) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (state >= kD9RenderStates || !value) return kND3D9ErrInvalidCall;
        *value = renderStates_[state];
        return kNComOK;
    }
    NComResult setScissorRect(const ND3D9Rect* rect) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!rect) return kND3D9ErrInvalidCall;
        scissor_ = *rect;
        viewportDirty_ = true;
        return kNComOK;
    }

    // ---- textures and samplers ----
    NComResult setTexture(uint32_t stage, MD3D9BaseTexture* texture) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (stage >= kD9SamplerStages) return kND3D9ErrInvalidCall;
        D9Texture* made = d9TextureOf(texture);
        if (texture && !made) return kND3D9ErrInvalidCall;
        textures_[stage] = NComPtr<D9Texture>::retain(made);
        texturesDirty_ = true;
        return kNComOK;
    }
    NComResult setSamplerState(uint32_t stage, ND3D9SamplerState type, uint32_t value) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (stage >= kD9SamplerStages) return kND3D9ErrInvalidCall;
        ++stateCalls_;
        Sampler& s = samplers_[stage];
        switch (type) {
            case kND3D9SampAddressU:
                s.addressU = value;
                break;
            case kND3D9SampAddressV:
                s.addressV = value;
                break;
            case kND3D9SampMagFilter:
                s.magFilter = value;
                break;
            case kND3D9SampMinFilter:
                s.minFilter = value;
                break;
            default:
                return kND3D9ErrInvalidCall;
        }
        s.dirty = true;
        texturesDirty_ = true;
        return kNComOK;
    }
    NComResult getSamplerState(uint32_t stage, ND3D9SamplerState type, uint32_t* value) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (stage >= kD9SamplerStages || !value) return kND3D9ErrInvalidCall;
        const Sampler& s = samplers_[stage];
        switch (type) {
            case kND3D9SampAddressU:
                *value = s.addressU;
                return kNComOK;
            case kND3D9SampAddressV:
                *value = s.addressV;
                return kNComOK;
            case kND3D9SampMagFilter:
                *value = s.magFilter;
                return kNComOK;
            case kND3D9SampMinFilter:
                *value = s.minFilter;
                return kNComOK;
            default:
                return kND3D9ErrInvalidCall;
        }
    }

    // ---- shaders, declarations, constants ----
    NComResult createVertexDeclaration(const ND3D9VertexElement* elements,
                                       MD3D9VertexDeclaration** declaration) override {
        if (!elements || !declaration) return kND3D9ErrInvalidCall;
        auto made = NComPtr<D9Declaration>::adopt(new D9Declaration());
        for (uint32_t i = 0; elements[i].stream != 0xFF; ++i) {
            if (i >= 64 || elements[i].stream != 0 || !d9SemanticOf(elements[i].usage) ||
                d9DeclFormatOf(elements[i].type) == kNDXGIFormatUnknown)
                return kND3D9ErrInvalidCall;
            made->elements.push_back(elements[i]);
        }
        *declaration = made.detach();
        return kNComOK;
    }
    NComResult setVertexDeclaration(MD3D9VertexDeclaration* declaration) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9Declaration* made = d9ImplOf<D9Declaration>(declaration);
        if (declaration && !made) return kND3D9ErrInvalidCall;
        declaration_ = NComPtr<D9Declaration>::retain(made);
        inputDirty_ = true;
        return kNComOK;
    }
    NComResult createVertexShader(const void* byteCode, uint64_t length,
                                  MD3D9VertexShader** shader) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!byteCode || !shader) return kND3D9ErrInvalidCall;
        auto made = NComPtr<D9VertexShader>::adopt(new D9VertexShader());
        if (ncomFailed(core_->device->createVertexShader(byteCode, length, nullptr, made->shader.put())))
            return kND3D9ErrInvalidCall;
        made->byteCode.assign(static_cast<const uint8_t*>(byteCode),
                              static_cast<const uint8_t*>(byteCode) + length);
        made->serial = ++shaderSerial_;
        *shader = made.detach();
        return kNComOK;
    }
    NComResult setVertexShader(MD3D9VertexShader* shader) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9VertexShader* made = d9ImplOf<D9VertexShader>(shader);
        if (shader && !made) return kND3D9ErrInvalidCall;
        vertexShader_ = NComPtr<D9VertexShader>::retain(made);
        shadersDirty_ = inputDirty_ = true;
        return kNComOK;
    }
    NComResult createPixelShader(const void* byteCode, uint64_t length, MD3D9PixelShader** shader) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!byteCode || !shader) return kND3D9ErrInvalidCall;
        auto made = NComPtr<D9PixelShader>::adopt(new D9PixelShader());
        if (ncomFailed(core_->device->createPixelShader(byteCode, length, nullptr, made->shader.put())))
            return kND3D9ErrInvalidCall;
        *shader = made.detach();
        return kNComOK;
    }
    NComResult setPixelShader(MD3D9PixelShader* shader) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9PixelShader* made = d9ImplOf<D9PixelShader>(shader);
        if (shader && !made) return kND3D9ErrInvalidCall;
        pixelShader_ = NComPtr<D9PixelShader>::retain(made);
        shadersDirty_ = true;
        return kNComOK;
    }

    NComResult setVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return setConstants(vertexFloats_, kD9VertexFloatRegisters, start, data, count);
    }
    NComResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) override {
        return setConstants(pixelFloats_, kD9PixelFloatRegisters, start, data, count);
    }
    NComResult setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return setConstants(vertexInts_, kD9IntRegisters, start, data, count);
    }
    NComResult setPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) override {
        return setConstants(pixelInts_, kD9IntRegisters, start, data, count);
    }

    // ---- drawing ----
    NComResult setStreamSource(uint32_t stream, MD3D9VertexBuffer* buffer, uint32_t offset,
                               uint32_t stride) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9VertexBuffer* made = d9BufferOf<D9VertexBuffer>(buffer);
        if (stream != 0 || (buffer && !made)) return kND3D9ErrInvalidCall;
        vertices_ = NComPtr<D9VertexBuffer>::retain(made);
        streamOffset_ = offset;
        streamStride_ = stride;
        inputDirty_ = true;
        return kNComOK;
    }
    NComResult setIndices(MD3D9IndexBuffer* buffer) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        D9IndexBuffer* made = d9BufferOf<D9IndexBuffer>(buffer);
        if (buffer && !made) return kND3D9ErrInvalidCall;
        indices_ = NComPtr<D9IndexBuffer>::retain(made);
        inputDirty_ = true;
        return kNComOK;
    }

    NComResult drawPrimitive(ND3D9PrimitiveType type, uint32_t startVertex,
                             uint32_t primitiveCount) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        uint32_t vertexCount = 0;
        ND3D11PrimitiveTopology topology = topologyOf(type, primitiveCount, &vertexCount);
        if (topology == kND3D11TopologyUndefined || !vertices_ || !vertexShader_ || !pixelShader_ ||
            !declaration_)
            return kND3D9ErrInvalidCall;
        if (lost_ != D9Lost::kNone || primitiveCount == 0) return kNComOK;
        NComResult result = prepareDraw(topology);
        if (ncomFailed(result)) return result;
        if (type == kND3D9PtTriangleFan) {
            std::vector<uint32_t> fan =
                fanIndices(primitiveCount, [&](uint32_t i) { return startVertex + i; });
            return drawFan(fan, 0);
        }
        core_->context->draw(vertexCount, startVertex);
        return kNComOK;
    }

    NComResult drawIndexedPrimitive(ND3D9PrimitiveType type, int32_t baseVertex, uint32_t, uint32_t,
                                    uint32_t startIndex, uint32_t primitiveCount) override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        uint32_t indexCount = 0;
        ND3D11PrimitiveTopology topology = topologyOf(type, primitiveCount, &indexCount);
        if (topology == kND3D11TopologyUndefined || !vertices_ || !indices_ || !vertexShader_ ||
            !pixelShader_ || !declaration_)
            return kND3D9ErrInvalidCall;
        if (lost_ != D9Lost::kNone || primitiveCount == 0) return kNComOK;
        NComResult result = prepareDraw(topology);
        if (ncomFailed(result)) return result;
        if (type == kND3D9PtTriangleFan) {
            const std::vector<uint8_t>& bytes = indices_->memory();
            const uint64_t available = bytes.size() / 4;
            if (uint64_t(startIndex) + primitiveCount + 2 > available) return kND3D9ErrInvalidCall;
            std::vector<uint32_t> fan = fanIndices(primitiveCount, [&](uint32_t i) {
                uint32_t index;
                std::memcpy(&index, bytes.data() + (size_t(startIndex) + i) * 4, 4);
                return index;
            });
            return drawFan(fan, baseVertex);
        }
        core_->context->drawIndexed(indexCount, startIndex, baseVertex);
        return kNComOK;
    }

    // ---- for tests ----
    void loseDevice(uint32_t polls) {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        lost_ = D9Lost::kLost;
        lostPolls_ = polls;
    }
    uint32_t defaultPoolObjects() {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        return core_->defaultPoolObjects;
    }
    uint64_t stateCalls() {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        return stateCalls_;
    }

protected:
    ~D9Device() override {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (core_->context) core_->context->omSetRenderTargets(0, nullptr, nullptr);
    }
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9Device::kIID || iid == kD3D9ImplIID)
            return static_cast<MD3D9Device*>(this);
        return nullptr;
    }

private:
    struct Sampler {
        uint32_t addressU = kND3D9TaddressWrap;
        uint32_t addressV = kND3D9TaddressWrap;
        uint32_t magFilter = kND3D9TexfPoint;
        uint32_t minFilter = kND3D9TexfPoint;
        bool dirty = true;
        NComPtr<MD3D11SamplerState> state;
    };
    template <class T, size_t N>
    struct Registers {
        std::array<T, N * 4> values{};
        uint32_t dirtyFirst = UINT32_MAX;  // registers [dirtyFirst, dirtyEnd) changed since the upload
        uint32_t dirtyEnd = 0;
        NComPtr<MD3D11Buffer> buffer;
    };

    NComResult makeConstantBuffers() {
        auto make = [&](uint32_t bytes, NComPtr<MD3D11Buffer>* buffer) {
            ND3D11BufferDesc d;
            d.byteWidth = bytes;
            d.bindFlags = kND3D11BindConstantBuffer;
            std::vector<uint8_t> zeros(bytes, 0);
            ND3D11SubresourceData initial;
            initial.bytes = zeros.data();
            return core_->device->createBuffer(&d, &initial, buffer->put());
        };
        for (NComResult result : {make(kD9VertexFloatRegisters * 16, &vertexFloats_.buffer),
                                  make(kD9PixelFloatRegisters * 16, &pixelFloats_.buffer),
                                  make(kD9IntRegisters * 16, &vertexInts_.buffer),
                                  make(kD9IntRegisters * 16, &pixelInts_.buffer)})
            if (ncomFailed(result)) return result;
        MD3D11Buffer* vertex[] = {vertexFloats_.buffer.get(), vertexInts_.buffer.get()};
        MD3D11Buffer* pixel[] = {pixelFloats_.buffer.get(), pixelInts_.buffer.get()};
        core_->context->vsSetConstantBuffers(0, 2, vertex);
        core_->context->psSetConstantBuffers(0, 2, pixel);
        return kNComOK;
    }

    // The back buffer of the swap chain (its size is the parameters' or, for 0, the window's) and the
    // automatic depth buffer.
    NComResult makeOwnSurfaces() {
        ND3D9SurfaceDesc desc;
        desc.format = parameters_.backBufferFormat == kND3D9FmtUnknown ? kND3D9FmtX8R8G8B8
                                                                       : parameters_.backBufferFormat;
        desc.usage = kND3D9UsageRenderTarget;
        desc.pool = kND3D9PoolDefault;
        NComPtr<MD3D11Texture2D> buffer;
        if (swapChain_) {
            NComResult result = swapChain_->resizeBuffers(
                0, parameters_.backBufferWidth, parameters_.backBufferHeight, kNDXGIFormatUnknown, 0);
            if (ncomFailed(result)) return result;
            result = swapChain_->getBuffer(0, MD3D11Texture2D::kIID, buffer.putVoid());
            if (ncomFailed(result)) return result;
        } else {
            ND3D11Texture2DDesc d;
            d.width = std::max<uint32_t>(parameters_.backBufferWidth, 1);
            d.height = std::max<uint32_t>(parameters_.backBufferHeight, 1);
            d.format = kNDXGIFormatB8G8R8A8UNorm;
            d.bindFlags = kND3D11BindRenderTarget | kND3D11BindShaderResource;
            NComResult result = core_->device->createTexture2D(&d, nullptr, buffer.put());
            if (ncomFailed(result)) return result;
        }
        ND3D11Texture2DDesc made;
        buffer->getDesc(&made);
        parameters_.backBufferWidth = made.width;
        parameters_.backBufferHeight = made.height;
        parameters_.backBufferFormat = desc.format;
        desc.width = made.width;
        desc.height = made.height;
        backBuffer_ = NComPtr<D9Surface>::adopt(new D9Surface(core_, desc));
        backBuffer_->texture = buffer;
        NComResult result =
            core_->device->createRenderTargetView(buffer.get(), nullptr, backBuffer_->renderTarget.put());
        if (ncomFailed(result)) return result;
        renderTarget_ = backBuffer_;
        if (parameters_.enableAutoDepthStencil) {
            NComPtr<MD3D9Surface> depth;
            result = makeDepthSurface(made.width, made.height, parameters_.autoDepthStencilFormat, false,
                                      depth.put());
            if (ncomFailed(result)) return result;
            autoDepth_ = NComPtr<D9Surface>::retain(d9SurfaceOf(depth.get()));
        }
        depthStencil_ = autoDepth_;
        viewport_ = ND3D9Viewport();
        viewport_.width = made.width;
        viewport_.height = made.height;
        scissor_ = ND3D9Rect{0, 0, int32_t(made.width), int32_t(made.height)};
        targetsDirty_ = viewportDirty_ = true;
        return kNComOK;
    }

    NComResult makeDepthSurface(uint32_t width, uint32_t height, ND3D9Format format, bool counted,
                                MD3D9Surface** surface) {
        ND3D9SurfaceDesc desc;
        desc.format = format;
        desc.usage =
            counted ? uint32_t(kND3D9UsageDepthStencil) : 0u;  // the automatic one is the device's own
        desc.pool = kND3D9PoolDefault;
        desc.width = width;
        desc.height = height;
        auto made = NComPtr<D9Surface>::adopt(new D9Surface(core_, desc));
        ND3D11Texture2DDesc d;
        d.width = width;
        d.height = height;
        d.format = kNDXGIFormatD24UNormS8UInt;
        d.bindFlags = kND3D11BindDepthStencil;
        NComResult result = core_->device->createTexture2D(&d, nullptr, made->texture.put());
        if (ncomFailed(result)) return result == kNComOutOfMemory ? kND3D9ErrOutOfVideoMemory : result;
        result =
            core_->device->createDepthStencilView(made->texture.get(), nullptr, made->depthStencil.put());
        if (ncomFailed(result)) return result;
        *surface = made.detach();
        return kNComOK;
    }

    void restoreBindings() {
        renderTarget_ = backBuffer_;
        depthStencil_ = autoDepth_;
        targetsDirty_ = true;
    }

    // The platform's defaults after creation and after every reset.
    void resetStates() {
        renderStates_.fill(0);
        renderStates_[kND3D9RsZEnable] = parameters_.enableAutoDepthStencil ? 1 : 0;
        renderStates_[kND3D9RsZWriteEnable] = 1;
        renderStates_[kND3D9RsZFunc] = kND3D9CmpLessEqual;
        renderStates_[kND3D9RsSrcBlend] = kND3D9BlendOne;
        renderStates_[kND3D9RsDestBlend] = kND3D9BlendZero;
        renderStates_[kND3D9RsSrcBlendAlpha] = kND3D9BlendOne;
        renderStates_[kND3D9RsDestBlendAlpha] = kND3D9BlendZero;
        renderStates_[kND3D9RsCullMode] = kND3D9CullCCW;
        statesDirty_ = true;
        for (Sampler& s : samplers_) s = Sampler();
        for (NComPtr<D9Texture>& t : textures_) t.reset();
        texturesDirty_ = true;
        vertexShader_.reset();
        pixelShader_.reset();
        declaration_.reset();
        vertices_.reset();
        indices_.reset();
        shadersDirty_ = inputDirty_ = true;
    }

    template <class T, size_t N>
    NComResult setConstants(Registers<T, N>& registers, uint32_t limit, uint32_t start, const T* data,
                            uint32_t count) {
        std::lock_guard<std::recursive_mutex> hold(core_->lock);
        if (!data || uint64_t(start) + count > limit) return kND3D9ErrInvalidCall;
        ++stateCalls_;
        if (count == 0) return kNComOK;
        std::memcpy(registers.values.data() + size_t(start) * 4, data, size_t(count) * 4 * sizeof(T));
        registers.dirtyFirst = std::min(registers.dirtyFirst, start);
        registers.dirtyEnd = std::max(registers.dirtyEnd, start + count);
        return kNComOK;
    }

    template <class T, size_t N>
    void upload(Registers<T, N>& registers) {
        if (registers.dirtyFirst >= registers.dirtyEnd) return;
        ND3D11Box box;
        box.left = registers.dirtyFirst * 16;
        box.right = registers.dirtyEnd * 16;
        core_->context->updateSubresource(registers.buffer.get(), 0, &box,
                                          registers.values.data() + size_t(registers.dirtyFirst) * 4, 0, 0);
        registers.dirtyFirst = UINT32_MAX;
        registers.dirtyEnd = 0;
    }

    static ND3D11PrimitiveTopology topologyOf(ND3D9PrimitiveType type, uint32_t primitives,
                                              uint32_t* vertices) {
        switch (type) {
            case kND3D9PtPointList:
                *vertices = primitives;
                return kND3D11TopologyPointList;
            case kND3D9PtLineList:
                *vertices = primitives * 2;
                return kND3D11TopologyLineList;
            case kND3D9PtLineStrip:
                *vertices = primitives + 1;
                return kND3D11TopologyLineStrip;
            case kND3D9PtTriangleList:
                *vertices = primitives * 3;
                return kND3D11TopologyTriangleList;
            case kND3D9PtTriangleStrip:
                *vertices = primitives + 2;
                return kND3D11TopologyTriangleStrip;
            case kND3D9PtTriangleFan:
                *vertices = primitives + 2;
                return kND3D11TopologyTriangleList;
            default:
                *vertices = 0;
                return kND3D11TopologyUndefined;
        }
    }

    // A fan as a list: triangle k is (first, k + 1, k + 2), the first vertex's winding kept.
    template <class IndexAt>
    static std::vector<uint32_t> fanIndices(uint32_t primitives, IndexAt indexAt) {
        std::vector<uint32_t> list;
        list.reserve(size_t(primitives) * 3);
        const uint32_t first = indexAt(0);
        for (uint32_t k = 0; k < primitives; ++k) {
            list.push_back(first);
            list.push_back(indexAt(k + 1));
            list.push_back(indexAt(k + 2));
        }
        return list;
    }

    NComResult drawFan(const std::vector<uint32_t>& list, int32_t baseVertex) {
        const uint32_t bytes = uint32_t(list.size() * 4);
        if (!fanIndices_ || fanCapacity_ < bytes) {
            ND3D11BufferDesc d;
            d.byteWidth = std::max<uint32_t>(bytes, 1024);
            d.bindFlags = kND3D11BindIndexBuffer;
            std::vector<uint8_t> zeros(d.byteWidth, 0);
            ND3D11SubresourceData initial;
            initial.bytes = zeros.data();
            NComResult result = core_->device->createBuffer(&d, &initial, fanIndices_.put());
            if (ncomFailed(result)) return result;
            fanCapacity_ = d.byteWidth;
        }
        ND3D11Box box;
        box.left = 0;
        box.right = bytes;
        core_->context->updateSubresource(fanIndices_.get(), 0, &box, list.data(), 0, 0);
        core_->context->iaSetIndexBuffer(fanIndices_.get(), kNDXGIFormatR32UInt, 0);
        core_->context->drawIndexed(uint32_t(list.size()), 0, baseVertex);
        inputDirty_ = true;  // the caller's index buffer goes back at the next draw
        return kNComOK;
    }

    NComResult prepareDraw(ND3D11PrimitiveTopology topology) {
        MD3D11DeviceContext* c = core_->context.get();
        MD3D11Device* d = core_->device.get();
        if (targetsDirty_) {
            MD3D11RenderTargetView* views[] = {renderTarget_ ? renderTarget_->renderTarget.get() : nullptr};
            c->omSetRenderTargets(1, views, depthStencil_ ? depthStencil_->depthStencil.get() : nullptr);
            targetsDirty_ = false;
        }
        if (viewportDirty_) {
            ND3D11Viewport v;
            v.topLeftX = float(viewport_.x);
            v.topLeftY = float(viewport_.y);
            v.width = float(viewport_.width);
            v.height = float(viewport_.height);
            v.minDepth = viewport_.minZ;
            v.maxDepth = viewport_.maxZ;
            c->rsSetViewports(1, &v);
            ND3D11Rect r;
            r.left = scissor_.left;
            r.top = scissor_.top;
            r.right = scissor_.right;
            r.bottom = scissor_.bottom;
            c->rsSetScissorRects(1, &r);
            viewportDirty_ = false;
        }
        if (statesDirty_) {
            NComResult result = applyStates(d, c);
            if (ncomFailed(result)) return result;
            statesDirty_ = false;
        }
        if (shadersDirty_) {
            c->vsSetShader(vertexShader_->shader.get(), nullptr, 0);
            c->psSetShader(pixelShader_->shader.get(), nullptr, 0);
            shadersDirty_ = false;
        }
        upload(vertexFloats_);
        upload(pixelFloats_);
        upload(vertexInts_);
        upload(pixelInts_);
        if (texturesDirty_) {
            MD3D11ShaderResourceView* views[kD9SamplerStages] = {};
            MD3D11SamplerState* states[kD9SamplerStages] = {};
            for (uint32_t stage = 0; stage < kD9SamplerStages; ++stage) {
                Sampler& s = samplers_[stage];
                if (s.dirty || !s.state) {
                    ND3D11SamplerDesc desc;
                    const bool linear = s.magFilter == kND3D9TexfLinear || s.minFilter == kND3D9TexfLinear;
                    desc.filter = linear ? kND3D11FilterMinMagLinearMipPoint : kND3D11FilterMinMagMipPoint;
                    desc.addressU = s.addressU == kND3D9TaddressClamp    ? kND3D11AddressClamp
                                    : s.addressU == kND3D9TaddressMirror ? kND3D11AddressMirror
                                                                         : kND3D11AddressWrap;
                    desc.addressV = s.addressV == kND3D9TaddressClamp    ? kND3D11AddressClamp
                                    : s.addressV == kND3D9TaddressMirror ? kND3D11AddressMirror
                                                                         : kND3D11AddressWrap;
                    NComResult result = d->createSamplerState(&desc, s.state.put());
                    if (ncomFailed(result)) return result;
                    s.dirty = false;
                }
                states[stage] = s.state.get();
                views[stage] = textures_[stage] ? textures_[stage]->view() : nullptr;
            }
            c->psSetShaderResources(0, kD9SamplerStages, views);
            c->psSetSamplers(0, kD9SamplerStages, states);
            texturesDirty_ = false;
        }
        if (inputDirty_) {
            NComPtr<MD3D11InputLayout>& layout = declaration_->layouts[vertexShader_->serial];
            if (!layout) {
                std::vector<ND3D11InputElementDesc> elements;
                for (const ND3D9VertexElement& e : declaration_->elements) {
                    ND3D11InputElementDesc element;
                    element.semanticName = d9SemanticOf(e.usage);
                    element.semanticIndex = e.usageIndex;
                    element.format = d9DeclFormatOf(e.type);
                    element.alignedByteOffset = e.offset;
                    elements.push_back(element);
                }
                NComResult result = d->createInputLayout(elements.data(), uint32_t(elements.size()),
                                                         vertexShader_->byteCode.data(),
                                                         vertexShader_->byteCode.size(), layout.put());
                if (ncomFailed(result)) return kND3D9ErrInvalidCall;
            }
            c->iaSetInputLayout(layout.get());
            MD3D11Buffer* buffers[] = {vertices_->buffer()};
            c->iaSetVertexBuffers(0, 1, buffers, &streamStride_, &streamOffset_);
            c->iaSetIndexBuffer(indices_ ? indices_->buffer() : nullptr, kNDXGIFormatR32UInt, 0);
            inputDirty_ = false;
        }
        if (topology != topology_) {
            c->iaSetPrimitiveTopology(topology);
            topology_ = topology;
        }
        return kNComOK;
    }

    NComResult applyStates(MD3D11Device* d, MD3D11DeviceContext* c) {
        const auto& rs = renderStates_;
        ND3D11BlendDesc blend;
        ND3D11RenderTargetBlendDesc& t = blend.renderTarget[0];
        t.blendEnable = rs[kND3D9RsAlphaBlendEnable] != 0;
        t.srcBlend = d9BlendOf(rs[kND3D9RsSrcBlend]);
        t.destBlend = d9BlendOf(rs[kND3D9RsDestBlend]);
        const bool separate = rs[kND3D9RsSeparateAlphaBlendEnable] != 0;
        t.srcBlendAlpha = separate ? d9BlendOf(rs[kND3D9RsSrcBlendAlpha]) : t.srcBlend;
        t.destBlendAlpha = separate ? d9BlendOf(rs[kND3D9RsDestBlendAlpha]) : t.destBlend;
        NComPtr<MD3D11BlendState> blendState;
        NComResult result = d->createBlendState(&blend, blendState.put());
        if (ncomFailed(result)) return result;
        c->omSetBlendState(blendState.get(), nullptr, 0xFFFFFFFFu);

        ND3D11DepthStencilDesc depth;
        depth.depthEnable = rs[kND3D9RsZEnable] != 0 && depthStencil_;
        depth.depthWriteMask =
            rs[kND3D9RsZWriteEnable] ? kND3D11DepthWriteMaskAll : kND3D11DepthWriteMaskZero;
        depth.depthFunc = d9ComparisonOf(rs[kND3D9RsZFunc]);
        depth.stencilEnable = false;
        NComPtr<MD3D11DepthStencilState> depthState;
        result = d->createDepthStencilState(&depth, depthState.put());
        if (ncomFailed(result)) return result;
        c->omSetDepthStencilState(depthState.get(), 0);

        ND3D11RasterizerDesc raster;
        // Direct3D 9 names the winding that is culled; front faces are the others.
        switch (rs[kND3D9RsCullMode]) {
            case kND3D9CullCW:
                raster.cullMode = kND3D11CullBack;
                raster.frontCounterClockwise = true;
                break;
            case kND3D9CullCCW:
                raster.cullMode = kND3D11CullBack;
                raster.frontCounterClockwise = false;
                break;
            default:
                raster.cullMode = kND3D11CullNone;
                break;
        }
        raster.scissorEnable = rs[kND3D9RsScissorTestEnable] != 0;
        raster.slopeScaledDepthBias = d9FloatOf(rs[kND3D9RsSlopeScaleDepthBias]);
        // The bias is a depth value; the depth buffers hold 24 bits.
        raster.depthBias = int32_t(d9FloatOf(rs[kND3D9RsDepthBias]) * 16777215.0f + 0.5f);
        NComPtr<MD3D11RasterizerState> rasterState;
        result = d->createRasterizerState(&raster, rasterState.put());
        if (ncomFailed(result)) return result;
        c->rsSetState(rasterState.get());
        return kNComOK;
    }

    D9CoreRef core_;
    ND3D9PresentParameters parameters_;
    NComPtr<MDXGISwapChain> swapChain_;
    NComPtr<D9Surface> backBuffer_;
    NComPtr<D9Surface> autoDepth_;
    NComPtr<D9Surface> renderTarget_;
    NComPtr<D9Surface> depthStencil_;
    ND3D9Viewport viewport_;
    ND3D9Rect scissor_;
    std::array<uint32_t, kD9RenderStates> renderStates_{};
    std::array<Sampler, kD9SamplerStages> samplers_;
    std::array<NComPtr<D9Texture>, kD9SamplerStages> textures_;
    Registers<float, kD9VertexFloatRegisters> vertexFloats_;
    Registers<float, kD9PixelFloatRegisters> pixelFloats_;
    Registers<int32_t, kD9IntRegisters> vertexInts_;
    Registers<int32_t, kD9IntRegisters> pixelInts_;
    NComPtr<D9VertexShader> vertexShader_;
    NComPtr<D9PixelShader> pixelShader_;
    NComPtr<D9Declaration> declaration_;
    NComPtr<D9VertexBuffer> vertices_;
    NComPtr<D9IndexBuffer> indices_;
    uint32_t streamOffset_ = 0;
    uint32_t streamStride_ = 0;
    NComPtr<MD3D11Buffer> fanIndices_;
    uint32_t fanCapacity_ = 0;
    ND3D11PrimitiveTopology topology_ = kND3D11TopologyUndefined;
    uint64_t shaderSerial_ = 0;
    bool targetsDirty_ = true;
    bool viewportDirty_ = true;
    bool statesDirty_ = true;
    bool shadersDirty_ = true;
    bool texturesDirty_ = true;
    bool inputDirty_ = true;
    uint32_t sceneDepth_ = 0;
    D9Lost lost_ = D9Lost::kNone;
    uint32_t lostPolls_ = 0;
    uint64_t stateCalls_ = 0;
};

D9Device* d9DeviceOf(MD3D9Device* device) {
    return d9ImplOf<D9Device>(device);
}

// ---- the Direct3D object ----

class D9Object final : public NComObject<MD3D9> {
public:
    uint32_t getAdapterCount() override { return 1; }

    NComResult getAdapterDisplayMode(uint32_t adapter, ND3D9DisplayMode* mode) override {
        if (adapter != 0 || !mode) return kND3D9ErrInvalidCall;
        *mode = ND3D9DisplayMode();
        mode->format = kND3D9FmtX8R8G8B8;
        NComPtr<MDXGIFactory> factory;
        NComPtr<MDXGIAdapter> dxgiAdapter;
        NComPtr<MDXGIOutput> output;
        if (ncomSucceeded(ndxgiCreateFactory(MDXGIFactory::kIID, factory.putVoid())) &&
            ncomSucceeded(factory->enumAdapters(0, dxgiAdapter.put())) &&
            ncomSucceeded(dxgiAdapter->enumOutputs(0, output.put()))) {
            uint32_t count = 1;
            NDXGIModeDesc modes[1];
            if (ncomSucceeded(output->getDisplayModeList(kNDXGIFormatB8G8R8A8UNorm, 0, &count, modes)) &&
                count == 1) {
                mode->width = modes[0].width;
                mode->height = modes[0].height;
                if (modes[0].refreshRate.denominator != 0)
                    mode->refreshRate = modes[0].refreshRate.numerator / modes[0].refreshRate.denominator;
            }
        }
        return kNComOK;
    }

    // The devices draw one sample per pixel.
    NComResult checkDeviceMultiSampleType(uint32_t adapter, ND3D9DevType, ND3D9Format, bool,
                                          ND3D9MultiSampleType multiSample,
                                          uint32_t* qualityLevels) override {
        if (adapter != 0) return kND3D9ErrInvalidCall;
        if (qualityLevels) *qualityLevels = multiSample <= 1 ? 1 : 0;
        return multiSample <= 1 ? kNComOK : kND3D9ErrNotAvailable;
    }

    NComResult getDeviceCaps(uint32_t adapter, ND3D9DevType type, ND3D9Caps* caps) override {
        if (adapter != 0 || !caps) return kND3D9ErrInvalidCall;
        *caps = ND3D9Caps();
        caps->deviceType = type;
        caps->maxTextureWidth = caps->maxTextureHeight = 8192;
        caps->vertexShaderVersion = 0xFFFE0300u;
        caps->pixelShaderVersion = 0xFFFF0300u;
        caps->maxVertexShaderConst = kD9VertexFloatRegisters;
        return kNComOK;
    }

    NComResult createDevice(uint32_t adapter, ND3D9DevType type, void* focusWindow, uint32_t,
                            ND3D9PresentParameters* parameters, MD3D9Device** device) override {
        if (adapter != 0 || !parameters || !device) return kND3D9ErrInvalidCall;
        *device = nullptr;
        if (parameters->multiSampleType > 1 || !parameters->windowed) return kND3D9ErrInvalidCall;
        void* window = parameters->deviceWindow ? parameters->deviceWindow : focusWindow;
        NDXGISwapChainDesc chain;
        chain.bufferDesc.width = parameters->backBufferWidth;
        chain.bufferDesc.height = parameters->backBufferHeight;
        chain.bufferDesc.format = kNDXGIFormatB8G8R8A8UNorm;
        chain.outputWindow = window;
        chain.windowed = true;
        const ND3DFeatureLevel levels[] = {kND3DFeatureLevel11_0, kND3DFeatureLevel10_1,
                                           kND3DFeatureLevel10_0};
        auto core = std::make_shared<D9Core>();
        NComPtr<MDXGISwapChain> swapChain;
        auto make = [&](ND3DDriverType driver) {
            return nd3d11CreateDeviceAndSwapChain(nullptr, driver, nullptr, 0, levels, 3, kND3D11SDKVersion,
                                                  &chain, swapChain.put(), core->device.put(), nullptr,
                                                  core->context.put());
        };
        NComResult result = kND3D9ErrNotAvailable;
        switch (type) {
            case kND3D9DevTypeHAL:
                // Where the processor stands in for a software GL there is no hardware device: the
                // caller goes on to the next context of its order, a software one.
                result = make(kND3DDriverTypeHardware);
                break;
            case kND3D9DevTypeRef:
                result = make(kND3DDriverTypeWarp);
                break;
            case kND3D9DevTypeNullRef:
                result = make(kND3DDriverTypeNull);
                break;
            default:
                return kND3D9ErrInvalidCall;
        }
        if (ncomFailed(result)) return kND3D9ErrNotAvailable;
        nd3d11UseIntegerPixelCentres(core->device.get(), true);
        if (NComPtr<MD3D10Multithread> multithread = core->device.query<MD3D10Multithread>())
            (void)multithread->setMultithreadProtected(true);  // the earlier setting is of no interest
        std::lock_guard<std::recursive_mutex> hold(core->lock);
        auto made = NComPtr<D9Device>::adopt(new D9Device(core));
        result = made->initialise(window, parameters, std::move(swapChain));
        if (ncomFailed(result))
            return result == kNComOutOfMemory ? kND3D9ErrOutOfVideoMemory : kND3D9ErrNotAvailable;
        *device = made.detach();
        return kNComOK;
    }

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D9::kIID) return static_cast<MD3D9*>(this);
        return nullptr;
    }
};

}  // namespace

MD3D9* nd3d9Create(uint32_t sdkVersion) {
    if (sdkVersion != kND3D9SDKVersion) return nullptr;
    return new D9Object();
}

void nd3d9InjectDeviceLoss(MD3D9Device* device, uint32_t lostPolls) {
    if (D9Device* made = d9DeviceOf(device)) made->loseDevice(lostPolls);
}

uint32_t nd3d9DefaultPoolObjects(MD3D9Device* device) {
    D9Device* made = d9DeviceOf(device);
    return made ? made->defaultPoolObjects() : 0;
}

uint64_t nd3d9StateCallCount(MD3D9Device* device) {
    D9Device* made = d9DeviceOf(device);
    return made ? made->stateCalls() : 0;
}
