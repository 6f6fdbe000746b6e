// The objects of the Direct3D 11 stand-in: devices and their immediate contexts, textures, buffers,
// views, state objects, shaders, input layouts, and the DXGI factory, adapters, outputs and swap
// chains. Private to the stand-in (the interfaces are those of ND3D11Api.h).
//
// Locking: every call that reaches the GL holds its device's lock (a recursive mutex in the device's
// core, which every object the device made keeps alive) and runs in the calling thread's GL context
// (a Scope). Objects keep the device's core, never the device itself, so the bindings of the
// immediate context make no cycle with the device. A texture's shared part (TextureCore) is also
// reached by the devices that opened it; its fence has a lock of its own.
#pragma once

#include <cstdlib>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/core/NZeroedBlock.h"
#include "platform/direct3d/ND3D11Api.h"
#include "platform/direct3d/ND3D11Formats.h"
#include "platform/direct3d/ND3D11ShaderTable.h"
#include "platform/direct3d/qt/ND3D11GL.h"

namespace nd3d11 {

constexpr uint32_t kConstantBufferSlots = 14;
constexpr uint32_t kResourceSlots = 16;
constexpr uint32_t kSamplerSlots = 16;
constexpr uint32_t kVertexBufferSlots = 16;
constexpr uint32_t kRenderTargetSlots = 8;
// The GL uniform-buffer binding of a pixel-stage constant buffer is this plus its slot.
constexpr uint32_t kPixelBindingBase = kConstantBufferSlots;
// The serials that name the default state objects (a null state bound).
constexpr uint64_t kDefaultBlendSerial = 1;
constexpr uint64_t kDefaultDepthStencilSerial = 2;
constexpr uint64_t kDefaultRasterizerSerial = 3;

// Zeroed bytes that cost nothing until they are written: a large block comes from the system as
// pages that stay unmapped until first touched (foundation/core/NZeroedBlock.h), so a texture made and
// replaced before anything draws on it (a swap chain's buffers while its window takes its size, a
// depth buffer never tested, a tile's texture whose rows are read in place) costs no pass over its
// bytes and no resident memory, and gives its pages back to the system when it goes.
class ZeroedMemory {
public:
    // False when the memory cannot be had (the old bytes are gone either way).
    bool allocate(size_t size) {
        if (!size) {
            block_.release();
            return true;
        }
        return block_.allocate(size);
    }
    uint8_t* data() { return static_cast<uint8_t*>(block_.data()); }
    const uint8_t* data() const { return static_cast<const uint8_t*>(block_.data()); }
    size_t size() const { return block_.size(); }
    bool empty() const { return block_.size() == 0; }

private:
    NZeroedBlock block_;
};

// Private identifiers: the stand-in's own class behind one of its interfaces.
extern const NComGUID kDeviceImplIID;
extern const NComGUID kTextureImplIID;
extern const NComGUID kBufferImplIID;
extern const NComGUID kAdapterImplIID;

// Hardware: the display's GL; Processor: the processor device (memory and the stand-in's own
// rasteriser, ND3D11CpuRaster.h, no GL at all); Null: resources without drawing.
enum class AdapterKind { Hardware, Processor, Null };

// A linked GL program of one vertex and one pixel shader, with the size of each uniform block.
struct LinkedProgram {
    GLuint program = 0;
    struct Block {
        GLuint binding = 0;
        GLint size = 0;
    };
    std::vector<Block> blocks;
    GLint centreShift = -1;  // the appended uniform that moves positions to whole-pixel centres
    bool linked = false;
};

// What a device's objects share: its lock, its kind and level, whether it is removed, its caches.
struct DeviceCore {
    std::recursive_mutex lock;
    AdapterKind kind = AdapterKind::Hardware;
    ND3DFeatureLevel level = kND3DFeatureLevel11_0;
    uint64_t generation = 0;          // of its share group; 0 for a null device
    std::atomic<int32_t> removal{0};  // the code presenting answers once removed (0: not removed)
    bool multithreadProtected = false;
    bool multiContext = false;  // called from more than one thread so far
    std::thread::id firstThread;
    bool calledYet = false;
    // Linked programs by (vertex shader serial, pixel shader serial).
    std::map<std::pair<uint64_t, uint64_t>, LinkedProgram> programs;
    // Live state objects by their description, so that equal descriptions answer one object.
    std::map<std::string, MComUnknown*> states;
    GLuint defaultSampler = 0;

    bool isNull() const { return kind == AdapterKind::Null; }
    bool isProcessor() const { return kind == AdapterKind::Processor; }
    // Whether the device has the GL under it (neither null nor the processor device).
    bool usesGL() const { return kind == AdapterKind::Hardware; }
    bool removed() const { return removal.load() != 0 || (generation != 0 && gl::isLost(generation)); }
    NComResult removalCode() const;
    // Whether each call's GL work must be fenced for the next context (see Scope).
    bool fencesEveryCall() const { return multithreadProtected || multiContext; }
    // A program that dies takes its linked programs with it (under the lock, in a scope).
    void forgetPrograms(QOpenGLFunctions_3_3_Core* f, uint64_t shaderSerial);
    ~DeviceCore();
};
using DeviceCorePtr = std::shared_ptr<DeviceCore>;

// The fence of the last GL work on a resource and the context that did it.
struct SyncPoint {
    std::mutex lock;
    FencePtr fence;
    uint64_t lastContext = 0;
};

// One call's hold on a device: its lock, and the calling thread's GL context made current (none
// for a null device, a removed one, or a thread that cannot have one). At the end, work that
// another context may see next is fenced and flushed; a resource touched in a context other than
// the one that last worked on it first waits for that work's fence.
class Scope {
public:
    explicit Scope(DeviceCore& device);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

    ThreadGL* thread = nullptr;
    QOpenGLFunctions_3_3_Core* f() const { return thread->gl; }
    bool hasGL() const { return thread != nullptr; }
    // Before the GL reaches the resource; `shared` resources are fenced after every call.
    void touch(SyncPoint& sync, bool shared);
    // The call sent GL commands.
    void worked() { worked_ = true; }

private:
    DeviceCore& device_;
    std::unique_lock<std::recursive_mutex> hold_;
    std::vector<SyncPoint*> touched_;
    bool worked_ = false;
    bool shared_ = false;
};

// A texture's description and storage, shared by the devices that opened it.
struct TextureCore {
    ND3D11Texture2DDesc desc;
    uint64_t serial = 0;
    uint64_t generation = 0;  // of the GL names (0: none, a staging texture or a null device's)
    GLuint planes[2] = {};    // GL textures: the texture, or NV12's luma (R8) and chroma (RG8) planes
    // Staging textures: their memory and the read-backs on their way into it.
    ND3D11MemoryLayout layout;
    ZeroedMemory memory;
    GLuint packBuffer = 0;
    struct Readback {
        FencePtr fence;
        uint64_t offset = 0;  // of the first row, in the memory and in the pack buffer alike
        uint32_t rowBytes = 0;
        uint32_t rows = 0;
    };
    std::vector<Readback> readbacks;
    bool mapped = false;
    SyncPoint sync;
    NDXGISharedHandle handle = nullptr;
    // A whole clear of a depth-stencil texture that no GL work has needed yet (under the device's
    // lock; never on a shared texture, which other devices reach under their own locks). It is made
    // before anything reads or writes the texture: a draw that tests depth or stencil, a copy, a
    // view of it in a shader. A frame that clears its depth buffer and never tests depth costs no
    // pass over the buffer.
    struct PendingClear {
        uint32_t flags = 0;  // kND3D11ClearDepth | kND3D11ClearStencil; 0: none
        float depth = 1.0f;
        uint8_t stencil = 0;
    };
    PendingClear pendingClear;

    // A texture of the processor device: every plane lives in `memory` (as a staging texture's do).
    bool processor = false;
    // Rows the caller keeps that a texture of the processor device reads in place of `memory`
    // (MD3D11TextureRowsInPlace; under the device's lock): null while it reads its own memory.
    const uint8_t* rowsInPlace = nullptr;
    uint32_t rowsInPlacePitch = 0;

    bool isStaging() const { return desc.usage == kND3D11UsageStaging; }
    bool isShared() const { return (desc.miscFlags & kND3D11ResourceMiscShared) != 0; }
    // Whether the texels are in `memory` (a staging texture or one of the processor device).
    bool inMemory() const { return isStaging() || processor; }
    uint32_t planeCount() const { return desc.format == kNDXGIFormatNV12 ? 2 : 1; }
    // The bytes of one texel of a plane (NV12's chroma: two, U and V).
    uint32_t planeTexel(uint32_t plane) const { return plane == 0 ? nd3d11TexelBytes(desc.format) : 2; }
    // A box of the first plane in the box of another (NV12's chroma has half the rows and columns).
    static ND3D11Box planeBox(const ND3D11Box& box, uint32_t plane) {
        if (plane == 0) return box;
        ND3D11Box half = box;
        half.left /= 2;
        half.right /= 2;
        half.top /= 2;
        half.bottom /= 2;
        return half;
    }
    ~TextureCore();
};

class Texture2D final
    : public NComObject<MD3D11Texture2D, MDXGIResource, MDXGISurface, MD3D11TextureRowsInPlace> {
public:
    Texture2D(DeviceCorePtr owner, std::shared_ptr<TextureCore> shared)
        : device(std::move(owner)), core(std::move(shared)) {}
    void getDesc(ND3D11Texture2DDesc* desc) override;
    NComResult getSharedHandle(NDXGISharedHandle* handle) override;
    NComResult getDesc(NDXGISurfaceDesc* desc) override;
    NComResult map(NDXGIMappedRect* mapped, uint32_t flags) override;
    NComResult unmap() override;
    // Answered only for a texture of the processor device (interfaceFor).
    NComResult readRowsInPlace(const void* rows, uint32_t rowPitch) override;
    // This object's reference count (the caller's own reference included).
    uint32_t references();

    const DeviceCorePtr device;
    const std::shared_ptr<TextureCore> core;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class Buffer final : public NComObject<MD3D11Buffer> {
public:
    Buffer(DeviceCorePtr owner, const ND3D11BufferDesc& description)
        : device(std::move(owner)), desc(description) {}
    ~Buffer() override;

    const DeviceCorePtr device;
    const ND3D11BufferDesc desc;
    uint64_t serial = 0;
    GLuint name = 0;
    uint64_t generation = 0;
    // Index buffers: a copy of the indices, to check draws against; staging buffers and every buffer
    // of the processor device: their memory.
    ZeroedMemory memory;
    bool mapped = false;
    SyncPoint sync;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class ShaderResourceView final : public NComObject<MD3D11ShaderResourceView> {
public:
    ShaderResourceView(NComPtr<Texture2D> viewed, uint32_t viewedPlane, NDXGIFormat viewFormat)
        : texture(std::move(viewed)), plane(viewedPlane), format(viewFormat) {}
    void getResource(MD3D11Resource** resource) override;
    const NComPtr<Texture2D> texture;
    const uint32_t plane;
    const NDXGIFormat format;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class RenderTargetView final : public NComObject<MD3D11RenderTargetView> {
public:
    explicit RenderTargetView(NComPtr<Texture2D> target) : texture(std::move(target)) {}
    void getResource(MD3D11Resource** resource) override;
    const NComPtr<Texture2D> texture;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class DepthStencilView final : public NComObject<MD3D11DepthStencilView> {
public:
    explicit DepthStencilView(NComPtr<Texture2D> target) : texture(std::move(target)) {}
    void getResource(MD3D11Resource** resource) override;
    const NComPtr<Texture2D> texture;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

// A state object: an immutable description, known to the device by its key while it lives.
template <class Interface, class Desc>
class State final : public NComObject<Interface> {
public:
    State(DeviceCorePtr owner, const Desc& description, std::string descriptionKey)
        : device(std::move(owner)),
          desc(description),
          key(std::move(descriptionKey)),
          serial(gl::nextSerial()) {}
    ~State() override;
    void getDesc(Desc* out) override {
        if (out) *out = desc;
    }

    const DeviceCorePtr device;
    const Desc desc;
    const std::string key;
    const uint64_t serial;
    GLuint sampler = 0;  // sampler states: the GL sampler object
    uint64_t generation = 0;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == Interface::kIID)
            return static_cast<Interface*>(this);
        return nullptr;
    }
};
using BlendState = State<MD3D11BlendState, ND3D11BlendDesc>;
using DepthStencilState = State<MD3D11DepthStencilState, ND3D11DepthStencilDesc>;
using RasterizerState = State<MD3D11RasterizerState, ND3D11RasterizerDesc>;
using SamplerState = State<MD3D11SamplerState, ND3D11SamplerDesc>;

template <class Interface>
class Shader final : public NComObject<Interface> {
public:
    Shader(DeviceCorePtr owner, std::shared_ptr<const ND3D11ShaderProgram> source)
        : device(std::move(owner)), program(std::move(source)), serial(gl::nextSerial()) {}
    ~Shader() override;

    const DeviceCorePtr device;
    const std::shared_ptr<const ND3D11ShaderProgram> program;
    const uint64_t serial;
    GLuint shader = 0;
    uint64_t generation = 0;

protected:
    void* interfaceFor(const NComGUID& iid) override {
        if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == Interface::kIID)
            return static_cast<Interface*>(this);
        return nullptr;
    }
};
using VertexShader = Shader<MD3D11VertexShader>;
using PixelShader = Shader<MD3D11PixelShader>;

class InputLayout final : public NComObject<MD3D11InputLayout> {
public:
    struct Element {
        std::string semanticName;
        uint32_t semanticIndex = 0;
        uint32_t floats = 0;
        uint32_t slot = 0;
        uint32_t offset = 0;
    };
    InputLayout(DeviceCorePtr owner, std::vector<Element> fed)
        : device(std::move(owner)), elements(std::move(fed)), serial(gl::nextSerial()) {}
    // The element that feeds the semantic, or null.
    const Element* find(const std::string& semanticName, uint32_t semanticIndex) const;

    const DeviceCorePtr device;
    const std::vector<Element> elements;
    const uint64_t serial;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class Device;

// The device's immediate context: the bound pipeline and the calls that draw, clear, copy and map.
// It shares its device's reference count.
class ImmediateContext final : public MD3D11DeviceContext {
public:
    explicit ImmediateContext(Device& device) : device_(device) {}
    ~ImmediateContext() override = default;

    void setIntegerPixelCentres(bool on) { pipeline_.integerPixelCentres = on; }
    // The clip-space move of a position (times its w) that puts whole target coordinates on pixel
    // centres under the integer-centre rule: half a pixel right and down; 0, 0 otherwise.
    void centreShift(float* x, float* y) const;

    NComResult queryInterface(const NComGUID& iid, void** out) override;
    uint32_t addRef() override;
    uint32_t release() override;

    void vsSetShader(MD3D11VertexShader* shader, MD3D11ClassInstance* const* instances,
                     uint32_t instanceCount) override;
    void psSetShader(MD3D11PixelShader* shader, MD3D11ClassInstance* const* instances,
                     uint32_t instanceCount) override;
    void vsSetConstantBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers) override;
    void psSetConstantBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers) override;
    void psSetShaderResources(uint32_t startSlot, uint32_t count,
                              MD3D11ShaderResourceView* const* views) override;
    void psSetSamplers(uint32_t startSlot, uint32_t count, MD3D11SamplerState* const* samplers) override;
    void iaSetInputLayout(MD3D11InputLayout* layout) override;
    void iaSetVertexBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers,
                            const uint32_t* strides, const uint32_t* offsets) override;
    void iaSetIndexBuffer(MD3D11Buffer* buffer, NDXGIFormat format, uint32_t offset) override;
    void iaSetPrimitiveTopology(ND3D11PrimitiveTopology topology) override;
    void omSetRenderTargets(uint32_t count, MD3D11RenderTargetView* const* views,
                            MD3D11DepthStencilView* depthStencil) override;
    void omSetBlendState(MD3D11BlendState* state, const float blendFactor[4], uint32_t sampleMask) override;
    void omSetDepthStencilState(MD3D11DepthStencilState* state, uint32_t stencilRef) override;
    void rsSetState(MD3D11RasterizerState* state) override;
    void rsSetViewports(uint32_t count, const ND3D11Viewport* viewports) override;
    void rsSetScissorRects(uint32_t count, const ND3D11Rect* rects) override;
    void clearRenderTargetView(MD3D11RenderTargetView* view, const float color[4]) override;
    void clearView(MD3D11RenderTargetView* view, const float color[4], const ND3D11Rect* rects,
                   uint32_t count) override;
    void clearDepthStencilView(MD3D11DepthStencilView* view, uint32_t clearFlags, float depth,
                               uint8_t stencil) override;
    void draw(uint32_t vertexCount, uint32_t startVertex) override;
    void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) override;
    void copySubresourceRegion(MD3D11Resource* destination, uint32_t destinationSubresource, uint32_t x,
                               uint32_t y, uint32_t z, MD3D11Resource* source, uint32_t sourceSubresource,
                               const ND3D11Box* box) override;
    void updateSubresource(MD3D11Resource* destination, uint32_t subresource, const ND3D11Box* box,
                           const void* data, uint32_t rowPitch, uint32_t depthPitch) override;
    NComResult map(MD3D11Resource* resource, uint32_t subresource, ND3D11MapType type, uint32_t mapFlags,
                   ND3D11MappedSubresource* mapped) override;
    void unmap(MD3D11Resource* resource, uint32_t subresource) override;

    // Lets go of every binding (the device is going).
    void clearState();

private:
    struct VertexBinding {
        NComPtr<Buffer> buffer;
        uint32_t stride = 0;
        uint32_t offset = 0;
    };
    // The pipeline state: set by the calls above, applied to the GL at each draw.
    struct Pipeline {
        NComPtr<VertexShader> vertexShader;
        NComPtr<PixelShader> pixelShader;
        NComPtr<Buffer> vertexConstants[kConstantBufferSlots];
        NComPtr<Buffer> pixelConstants[kConstantBufferSlots];
        NComPtr<ShaderResourceView> resources[kResourceSlots];
        NComPtr<SamplerState> samplers[kSamplerSlots];
        NComPtr<InputLayout> layout;
        VertexBinding vertexBuffers[kVertexBufferSlots];
        NComPtr<Buffer> indexBuffer;
        NDXGIFormat indexFormat = kNDXGIFormatUnknown;
        uint32_t indexOffset = 0;
        ND3D11PrimitiveTopology topology = kND3D11TopologyUndefined;
        NComPtr<RenderTargetView> renderTargets[kRenderTargetSlots];
        NComPtr<DepthStencilView> depthStencil;
        NComPtr<BlendState> blend;
        float blendFactor[4] = {1, 1, 1, 1};
        NComPtr<DepthStencilState> depthStencilState;
        uint32_t stencilRef = 0;
        NComPtr<RasterizerState> rasterizer;
        bool haveViewport = false;
        ND3D11Viewport viewport;
        bool haveScissor = false;
        ND3D11Rect scissor;
        bool integerPixelCentres = false;  // the Direct3D 9 face's rule (nd3d11UseIntegerPixelCentres)
    };

    // Everything a draw needs, applied to the GL; false when the draw cannot happen. `vertices` is
    // how many vertices the bound buffers hold for every input the vertex shader reads.
    bool applyPipeline(Scope& scope, uint64_t* vertices);
    bool applyProgram(Scope& scope, LinkedProgram** linked);
    void applyFixedFunction(ThreadGL& thread);
    bool applyTargets(Scope& scope);
    // The texture's pending clear made now, before GL work on it (see TextureCore::pendingClear);
    // for a draw, those of the textures it will read or test, before its state is applied.
    void settleClear(Scope& scope, TextureCore& core);
    void settleClearsForDraw(Scope& scope);
    void clearDepthStencilNow(Scope& scope, TextureCore& core, uint32_t flags, float depth, uint8_t stencil);
    void applyInputs(Scope& scope, uint64_t* vertices);
    void copyTexture(Scope& scope, Texture2D& destination, uint32_t x, uint32_t y, Texture2D& source,
                     const ND3D11Box& box);
    // ---- the processor device (ND3D11Processor.cpp) ----
    // A draw of the vertices (through the index buffer when `indexed`), checked as the GL's are.
    void processorDraw(uint32_t count, uint32_t start, int32_t baseVertex, bool indexed);
    // The colour of the whole texture, or of the rectangle (rows from the top, inside the texture).
    void processorClear(TextureCore& core, const float color[4], const ND3D11Rect* rect = nullptr);
    // A copy between two textures in memory, plane by plane.
    void memoryCopy(Texture2D& destination, uint32_t x, uint32_t y, Texture2D& source, const ND3D11Box& box);
    void processorUpdate(TextureCore& core, const ND3D11Box& box, const uint8_t* bytes, uint32_t rowPitch);
    // The pending clear of a depth-stencil texture in memory, made now.
    void settleProcessorClear(TextureCore& core);

    Device& device_;
    Pipeline pipeline_;
};

class Device final : public NComObject<MD3D11Device, MD3D10Multithread, MDXGIDevice1> {
public:
    explicit Device(DeviceCorePtr shared) : core(std::move(shared)), context(*this) {}
    ~Device() override;

    NComResult createBuffer(const ND3D11BufferDesc* desc, const ND3D11SubresourceData* initial,
                            MD3D11Buffer** buffer) override;
    NComResult createTexture2D(const ND3D11Texture2DDesc* desc, const ND3D11SubresourceData* initial,
                               MD3D11Texture2D** texture) override;
    NComResult createShaderResourceView(MD3D11Resource* resource, const ND3D11ShaderResourceViewDesc* desc,
                                        MD3D11ShaderResourceView** view) override;
    NComResult createRenderTargetView(MD3D11Resource* resource, const ND3D11RenderTargetViewDesc* desc,
                                      MD3D11RenderTargetView** view) override;
    NComResult createDepthStencilView(MD3D11Resource* resource, const ND3D11DepthStencilViewDesc* desc,
                                      MD3D11DepthStencilView** view) override;
    NComResult createInputLayout(const ND3D11InputElementDesc* elements, uint32_t count, const void* byteCode,
                                 uint64_t length, MD3D11InputLayout** layout) override;
    NComResult createVertexShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                  MD3D11VertexShader** shader) override;
    NComResult createPixelShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                 MD3D11PixelShader** shader) override;
    NComResult createBlendState(const ND3D11BlendDesc* desc, MD3D11BlendState** state) override;
    NComResult createDepthStencilState(const ND3D11DepthStencilDesc* desc,
                                       MD3D11DepthStencilState** state) override;
    NComResult createRasterizerState(const ND3D11RasterizerDesc* desc,
                                     MD3D11RasterizerState** state) override;
    NComResult createSamplerState(const ND3D11SamplerDesc* desc, MD3D11SamplerState** state) override;
    NComResult openSharedResource(NDXGISharedHandle handle, const NComGUID& iid, void** resource) override;
    ND3DFeatureLevel getFeatureLevel() override { return core->level; }
    void getImmediateContext(MD3D11DeviceContext** out) override;

    bool setMultithreadProtected(bool protect) override;
    bool getMultithreadProtected() override;
    NComResult getAdapter(MDXGIAdapter** adapter) override;

    // A texture of this device (the swap chain's back buffer is one).
    NComResult makeTexture(const ND3D11Texture2DDesc& desc, const ND3D11SubresourceData* initial,
                           NComPtr<Texture2D>* texture);

    const DeviceCorePtr core;
    ImmediateContext context;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

class Adapter final : public NComObject<MDXGIAdapter> {
public:
    explicit Adapter(AdapterKind adapterKind) : kind(adapterKind) {}
    NComResult enumOutputs(uint32_t index, MDXGIOutput** output) override;
    const AdapterKind kind;

protected:
    void* interfaceFor(const NComGUID& iid) override;
};

// Shared handles: the textures made shareable, by handle, while they live.
NDXGISharedHandle registerSharedTexture(const std::shared_ptr<TextureCore>& core);
std::shared_ptr<TextureCore> findSharedTexture(NDXGISharedHandle handle);
void forgetSharedTexture(NDXGISharedHandle handle);

// The stand-in's object behind an interface pointer (null when it is not one of ours).
Texture2D* textureOf(MComUnknown* object);
Buffer* bufferOf(MComUnknown* object);

// Counts a draw handed to the GL or the rasteriser, and a depth-stencil clear made (the tests' counters
// of ND3D11System.h).
void noteDrawCall();
void noteDepthStencilClear();

// GL formats of a texture plane.
struct GLFormat {
    GLenum internalFormat = 0;
    GLenum format = 0;
    GLenum type = 0;
};
GLFormat glFormatOf(NDXGIFormat format, uint32_t plane);

// Copies the read-backs that have landed into a staging texture's memory; with `wait`, waits for
// all of them. False when some are still on their way.
bool finishReadbacks(Scope& scope, TextureCore& core, bool wait);
// Writes rows (`pitch` bytes apart in `data`) into the rectangle of a GL texture plane.
void uploadRows(QOpenGLFunctions_3_3_Core* f, GLuint texture, const GLFormat& format, uint32_t texel,
                uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* data, uint32_t pitch);
// The sampler that a pixel shader's unbound sampler slot reads with: the platform's default.
GLuint defaultSamplerOf(DeviceCore& core, QOpenGLFunctions_3_3_Core* f);

}  // namespace nd3d11
