// The platform's Direct3D 11 and DXGI interfaces as the render core, the video sprite, the GPU sample
// buffers and the hardware decoders' frame allocator call them: devices and their immediate contexts,
// textures and buffers with their views, state objects, shaders and input layouts, the DXGI factory,
// adapters, outputs and swap chains, shared handles, and the entry points of the modules "d3d11.dll"
// and "dxgi.dll" (found at run time through the library loader). Our own declarations of what that
// code calls, over the COM-style base, with the platform's numbers for formats, flags and results
// wherever the callers pass or test them.
//
// The stand-in behind them (qt/ND3D11System.h) translates the calls onto OpenGL 3.3 core through Qt;
// docs/direct3d.md gives its mapping rules. Interfaces are used under the rules of the platform:
// getters hand out references the caller releases, descriptions are copied, and a device without
// multithread protection is used by one thread at a time.
#pragma once

#include <cstdint>

#include "platform/com/NCom.h"

// ---- module and entry-point names ----
constexpr char kND3D11LibraryName[] = "d3d11.dll";
constexpr char kNDXGILibraryName[] = "dxgi.dll";
constexpr char kND3D11CreateDeviceName[] = "D3D11CreateDevice";
constexpr char kND3D11CreateDeviceAndSwapChainName[] = "D3D11CreateDeviceAndSwapChain";
constexpr char kNDXGICreateFactoryName[] = "CreateDXGIFactory";
// The same entry point under the name of the later factory interface, which the hardware decoders load.
constexpr char kNDXGICreateFactory1Name[] = "CreateDXGIFactory1";
// The interface version the callers are built for; a device is made only for this one.
constexpr uint32_t kND3D11SDKVersion = 7;

// ---- results ----
// Invalid use of an interface: a call its object cannot take in its present state.
constexpr NComResult kNDXGIInvalidCall = static_cast<int32_t>(0x887A0001u);
// An index past the last adapter, output or buffer.
constexpr NComResult kNDXGINotFound = static_cast<int32_t>(0x887A0002u);
// The caller's array is too small for the whole list (the part that fits was written).
constexpr NComResult kNDXGIMoreData = static_cast<int32_t>(0x887A0003u);
// Nothing on this machine offers what was asked for (no GL, a driver type or level not available).
constexpr NComResult kNDXGIUnsupported = static_cast<int32_t>(0x887A0004u);
// The device is gone (its GL context was lost, or a test removed it): make a new one.
constexpr NComResult kNDXGIDeviceRemoved = static_cast<int32_t>(0x887A0005u);
constexpr NComResult kNDXGIDeviceHung = static_cast<int32_t>(0x887A0006u);
constexpr NComResult kNDXGIDeviceReset = static_cast<int32_t>(0x887A0007u);
// A map that was asked not to wait found the GPU still writing the resource.
constexpr NComResult kNDXGIWasStillDrawing = static_cast<int32_t>(0x887A000Au);
// A success: the window cannot be seen, nothing was shown.
constexpr NComResult kNDXGIStatusOccluded = static_cast<int32_t>(0x087A0001u);
// The driver's own code for a removed device, which presenting may answer as well.
constexpr NComResult kND3DDriverDeviceRemoved = static_cast<int32_t>(0x88760870u);

// ---- formats (the platform's numbers) ----
enum NDXGIFormat : uint32_t {
    kNDXGIFormatUnknown = 0,
    kNDXGIFormatR32G32B32A32Float = 2,
    kNDXGIFormatR32G32B32Float = 6,
    kNDXGIFormatR16G16B16A16Float = 10,
    kNDXGIFormatR16G16B16A16UNorm = 11,
    kNDXGIFormatR32G32Float = 16,
    kNDXGIFormatR10G10B10A2UNorm = 24,
    kNDXGIFormatR8G8B8A8UNorm = 28,
    kNDXGIFormatR32Float = 41,
    kNDXGIFormatR32UInt = 42,
    kNDXGIFormatD24UNormS8UInt = 45,
    kNDXGIFormatR8G8UNorm = 49,
    kNDXGIFormatR16UInt = 57,
    kNDXGIFormatR8UNorm = 61,
    kNDXGIFormatA8UNorm = 65,  // one byte, read as (0, 0, 0, a)
    kNDXGIFormatB8G8R8A8UNorm = 87,
    kNDXGIFormatAYUV = 100,
    kNDXGIFormatNV12 = 103,
    kNDXGIFormatP010 = 104,
    kNDXGIFormatYUY2 = 107,
    kNDXGIFormatP8 = 113,
};

// ---- device creation ----
enum ND3DDriverType : int32_t {
    kND3DDriverTypeUnknown = 0,  // the device goes on the adapter given
    kND3DDriverTypeHardware = 1,
    kND3DDriverTypeReference = 2,
    kND3DDriverTypeNull = 3,  // no output: resources and calls, nothing drawn
    kND3DDriverTypeSoftware = 4,
    kND3DDriverTypeWarp = 5,  // the software rasteriser
};
enum ND3DFeatureLevel : uint32_t {
    kND3DFeatureLevel9_1 = 0x9100,
    kND3DFeatureLevel9_2 = 0x9200,
    kND3DFeatureLevel9_3 = 0x9300,
    kND3DFeatureLevel10_0 = 0xA000,
    kND3DFeatureLevel10_1 = 0xA100,
    kND3DFeatureLevel11_0 = 0xB000,
    kND3DFeatureLevel11_1 = 0xB100,
};

// ---- resources ----
enum ND3D11Usage : uint32_t {
    kND3D11UsageDefault = 0,
    kND3D11UsageImmutable = 1,
    kND3D11UsageDynamic = 2,
    kND3D11UsageStaging = 3,
};
enum : uint32_t {
    kND3D11BindVertexBuffer = 0x1,
    kND3D11BindIndexBuffer = 0x2,
    kND3D11BindConstantBuffer = 0x4,
    kND3D11BindShaderResource = 0x8,
    kND3D11BindRenderTarget = 0x20,
    kND3D11BindDepthStencil = 0x40,
    kND3D11BindDecoder = 0x200,
};
enum : uint32_t { kND3D11CPUAccessWrite = 0x10000, kND3D11CPUAccessRead = 0x20000 };
enum : uint32_t { kND3D11ResourceMiscShared = 0x2 };

struct NDXGISampleDesc {
    uint32_t count = 1;
    uint32_t quality = 0;
};

struct ND3D11Texture2DDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t mipLevels = 1;
    uint32_t arraySize = 1;
    NDXGIFormat format = kNDXGIFormatUnknown;
    NDXGISampleDesc sampleDesc;
    ND3D11Usage usage = kND3D11UsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
};

struct ND3D11BufferDesc {
    uint32_t byteWidth = 0;
    ND3D11Usage usage = kND3D11UsageDefault;
    uint32_t bindFlags = 0;
    uint32_t cpuAccessFlags = 0;
    uint32_t miscFlags = 0;
    uint32_t structureByteStride = 0;
};

// Initial content: for a texture, rows `rowPitch` bytes apart.
struct ND3D11SubresourceData {
    const void* bytes = nullptr;
    uint32_t rowPitch = 0;
    uint32_t slicePitch = 0;
};

// A region of a resource: [left, right) x [top, bottom) x [front, back); for a buffer, bytes.
struct ND3D11Box {
    uint32_t left = 0;
    uint32_t top = 0;
    uint32_t front = 0;
    uint32_t right = 0;
    uint32_t bottom = 0;
    uint32_t back = 1;
};

enum ND3D11MapType : uint32_t {
    kND3D11MapRead = 1,
    kND3D11MapWrite = 2,
    kND3D11MapReadWrite = 3,
};
// Answer kNDXGIWasStillDrawing instead of waiting for the GPU.
enum : uint32_t { kND3D11MapFlagDoNotWait = 0x100000 };

struct ND3D11MappedSubresource {
    void* data = nullptr;
    uint32_t rowPitch = 0;
    uint32_t depthPitch = 0;
};

// ---- views ----
enum : uint32_t {
    kND3D11SRVDimensionTexture2D = 4,
    kND3D11RTVDimensionTexture2D = 4,
    kND3D11DSVDimensionTexture2D = 3,
};

struct ND3D11ShaderResourceViewDesc {
    NDXGIFormat format = kNDXGIFormatUnknown;
    uint32_t viewDimension = kND3D11SRVDimensionTexture2D;
    uint32_t mostDetailedMip = 0;
    uint32_t mipLevels = 1;
};

struct ND3D11RenderTargetViewDesc {
    NDXGIFormat format = kNDXGIFormatUnknown;
    uint32_t viewDimension = kND3D11RTVDimensionTexture2D;
    uint32_t mipSlice = 0;
};

struct ND3D11DepthStencilViewDesc {
    NDXGIFormat format = kNDXGIFormatUnknown;
    uint32_t viewDimension = kND3D11DSVDimensionTexture2D;
    uint32_t flags = 0;
    uint32_t mipSlice = 0;
};

// ---- fixed-function state ----
enum ND3D11Blend : uint32_t {
    kND3D11BlendZero = 1,
    kND3D11BlendOne = 2,
    kND3D11BlendSrcColor = 3,
    kND3D11BlendInvSrcColor = 4,
    kND3D11BlendSrcAlpha = 5,
    kND3D11BlendInvSrcAlpha = 6,
    kND3D11BlendDestAlpha = 7,
    kND3D11BlendInvDestAlpha = 8,
    kND3D11BlendDestColor = 9,
    kND3D11BlendInvDestColor = 10,
};
enum ND3D11BlendOp : uint32_t {
    kND3D11BlendOpAdd = 1,
    kND3D11BlendOpSubtract = 2,
    kND3D11BlendOpRevSubtract = 3,
    kND3D11BlendOpMin = 4,
    kND3D11BlendOpMax = 5,
};
enum : uint8_t { kND3D11ColorWriteEnableAll = 0x0F };

struct ND3D11RenderTargetBlendDesc {
    bool blendEnable = false;
    ND3D11Blend srcBlend = kND3D11BlendOne;
    ND3D11Blend destBlend = kND3D11BlendZero;
    ND3D11BlendOp blendOp = kND3D11BlendOpAdd;
    ND3D11Blend srcBlendAlpha = kND3D11BlendOne;
    ND3D11Blend destBlendAlpha = kND3D11BlendZero;
    ND3D11BlendOp blendOpAlpha = kND3D11BlendOpAdd;
    uint8_t renderTargetWriteMask = kND3D11ColorWriteEnableAll;  // bits R 1, G 2, B 4, A 8
};

struct ND3D11BlendDesc {
    bool alphaToCoverageEnable = false;
    bool independentBlendEnable = false;
    ND3D11RenderTargetBlendDesc renderTarget[8];
};

enum ND3D11ComparisonFunc : uint32_t {
    kND3D11ComparisonNever = 1,
    kND3D11ComparisonLess = 2,
    kND3D11ComparisonEqual = 3,
    kND3D11ComparisonLessEqual = 4,
    kND3D11ComparisonGreater = 5,
    kND3D11ComparisonNotEqual = 6,
    kND3D11ComparisonGreaterEqual = 7,
    kND3D11ComparisonAlways = 8,
};
enum ND3D11StencilOp : uint32_t {
    kND3D11StencilOpKeep = 1,
    kND3D11StencilOpZero = 2,
    kND3D11StencilOpReplace = 3,
    kND3D11StencilOpIncrSat = 4,
    kND3D11StencilOpDecrSat = 5,
    kND3D11StencilOpInvert = 6,
    kND3D11StencilOpIncr = 7,
    kND3D11StencilOpDecr = 8,
};
enum ND3D11DepthWriteMask : uint32_t { kND3D11DepthWriteMaskZero = 0, kND3D11DepthWriteMaskAll = 1 };

struct ND3D11DepthStencilOpDesc {
    ND3D11StencilOp stencilFailOp = kND3D11StencilOpKeep;
    ND3D11StencilOp stencilDepthFailOp = kND3D11StencilOpKeep;
    ND3D11StencilOp stencilPassOp = kND3D11StencilOpKeep;
    ND3D11ComparisonFunc stencilFunc = kND3D11ComparisonAlways;
};

struct ND3D11DepthStencilDesc {
    bool depthEnable = true;
    ND3D11DepthWriteMask depthWriteMask = kND3D11DepthWriteMaskAll;
    ND3D11ComparisonFunc depthFunc = kND3D11ComparisonLess;
    bool stencilEnable = false;
    uint8_t stencilReadMask = 0xFF;
    uint8_t stencilWriteMask = 0xFF;
    ND3D11DepthStencilOpDesc frontFace;
    ND3D11DepthStencilOpDesc backFace;
};

enum ND3D11FillMode : uint32_t { kND3D11FillWireframe = 2, kND3D11FillSolid = 3 };
enum ND3D11CullMode : uint32_t { kND3D11CullNone = 1, kND3D11CullFront = 2, kND3D11CullBack = 3 };

struct ND3D11RasterizerDesc {
    ND3D11FillMode fillMode = kND3D11FillSolid;
    ND3D11CullMode cullMode = kND3D11CullBack;
    bool frontCounterClockwise = false;  // front faces are clockwise on the screen (y down) otherwise
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    bool depthClipEnable = true;
    bool scissorEnable = false;
    bool multisampleEnable = false;
    bool antialiasedLineEnable = false;
};

enum ND3D11Filter : uint32_t {
    kND3D11FilterMinMagMipPoint = 0,
    kND3D11FilterMinMagLinearMipPoint = 0x14,
    kND3D11FilterMinMagMipLinear = 0x15,
};
enum ND3D11TextureAddressMode : uint32_t {
    kND3D11AddressWrap = 1,
    kND3D11AddressMirror = 2,
    kND3D11AddressClamp = 3,
    kND3D11AddressBorder = 4,
};

struct ND3D11SamplerDesc {
    ND3D11Filter filter = kND3D11FilterMinMagMipLinear;
    ND3D11TextureAddressMode addressU = kND3D11AddressClamp;
    ND3D11TextureAddressMode addressV = kND3D11AddressClamp;
    ND3D11TextureAddressMode addressW = kND3D11AddressClamp;
    float mipLODBias = 0.0f;
    uint32_t maxAnisotropy = 1;
    ND3D11ComparisonFunc comparisonFunc = kND3D11ComparisonNever;
    float borderColor[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    float minLOD = 0.0f;
    float maxLOD = 3.402823466e38f;
};

// Pixels from the top-left corner of the target (y grows downwards), depth from 0 (near) to 1.
struct ND3D11Viewport {
    float topLeftX = 0.0f;
    float topLeftY = 0.0f;
    float width = 0.0f;
    float height = 0.0f;
    float minDepth = 0.0f;
    float maxDepth = 1.0f;
};

// Pixels from the top-left corner: [left, right) x [top, bottom).
struct ND3D11Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

enum : uint32_t { kND3D11ClearDepth = 0x1, kND3D11ClearStencil = 0x2 };

// ---- input assembly ----
enum ND3D11PrimitiveTopology : uint32_t {
    kND3D11TopologyUndefined = 0,
    kND3D11TopologyPointList = 1,
    kND3D11TopologyLineList = 2,
    kND3D11TopologyLineStrip = 3,
    kND3D11TopologyTriangleList = 4,
    kND3D11TopologyTriangleStrip = 5,
};
enum ND3D11InputClassification : uint32_t { kND3D11InputPerVertexData = 0 };

// One vertex attribute: the shader input of that semantic name and index reads `format` at `offset`
// bytes into each vertex of the buffer bound at `inputSlot`.
struct ND3D11InputElementDesc {
    const char* semanticName = nullptr;
    uint32_t semanticIndex = 0;
    NDXGIFormat format = kNDXGIFormatUnknown;
    uint32_t inputSlot = 0;
    uint32_t alignedByteOffset = 0;
    ND3D11InputClassification inputSlotClass = kND3D11InputPerVertexData;
    uint32_t instanceDataStepRate = 0;
};

// ---- DXGI ----
enum : uint32_t { kNDXGIEnumModesInterlaced = 1 };
enum : uint32_t { kNDXGIUsageRenderTargetOutput = 0x20 };
enum NDXGISwapEffect : uint32_t { kNDXGISwapEffectDiscard = 0 };
// Present: check only whether presenting would show the frame; nothing is shown.
enum : uint32_t { kNDXGIPresentTest = 0x1 };
// What present1 is told of the frame: the rectangles of the back buffer (rows from the top) that
// changed since the frame presented before; no rectangles for a frame that changed everywhere.
struct NDXGIPresentParameters {
    uint32_t dirtyRectsCount = 0;
    const ND3D11Rect* dirtyRects = nullptr;
};
enum : uint32_t { kNDXGIMapRead = 0x1 };

// A window presenting may draw into: the handle of a window registered with the stand-in
// (qt/ND3D11System.h); null for none.
using NDXGIWindow = void*;
// A name of a shared texture that another device of this process opens.
using NDXGISharedHandle = void*;

struct NDXGIRational {
    uint32_t numerator = 0;
    uint32_t denominator = 0;
};

struct NDXGIModeDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    NDXGIRational refreshRate;
    NDXGIFormat format = kNDXGIFormatUnknown;
    uint32_t scanlineOrdering = 0;
    uint32_t scaling = 0;
};

struct NDXGISwapChainDesc {
    NDXGIModeDesc bufferDesc;
    NDXGISampleDesc sampleDesc;
    uint32_t bufferUsage = kNDXGIUsageRenderTargetOutput;
    uint32_t bufferCount = 1;
    NDXGIWindow outputWindow = nullptr;
    bool windowed = true;
    NDXGISwapEffect swapEffect = kNDXGISwapEffectDiscard;
    uint32_t flags = 0;
};

struct NDXGISurfaceDesc {
    uint32_t width = 0;
    uint32_t height = 0;
    NDXGIFormat format = kNDXGIFormatUnknown;
    NDXGISampleDesc sampleDesc;
};

struct NDXGIMappedRect {
    int32_t pitch = 0;
    uint8_t* bits = nullptr;
};

// ---- interfaces ----
// Everything a device makes.
class MD3D11DeviceChild : public MComUnknown {
public:
    static const NComGUID kIID;
};

class MD3D11Resource : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
};

class MD3D11Buffer : public MD3D11Resource {
public:
    static const NComGUID kIID;
};

class MD3D11Texture2D : public MD3D11Resource {
public:
    static const NComGUID kIID;
    virtual void getDesc(ND3D11Texture2DDesc* desc) = 0;
};

// A texture of the processor device (the stand-in's own; nothing on the platform answers it): the
// texture reads its texels where the caller keeps them instead of from a copy of its own. Only
// textures of the processor device answer it (not its staging textures).
class MD3D11TextureRowsInPlace : public MComUnknown {
public:
    static const NComGUID kIID;
    // From now on every draw that samples the texture and every copy from it read its texels from
    // `rows` (`rowPitch` bytes apart, row 0 at the top, the texture's own size and format) until rows
    // are given anew; null rows make it read its own memory again, which holds what it held before
    // the rows were given. Nothing of the texture's ever writes the rows: an update of the texture or
    // a copy into it first takes the rows into its own memory, which it reads from then on. The
    // caller keeps the rows alive and unwritten whenever a draw, a copy or an update may read them.
    // kNComInvalidArgument for a texture that can take no rows (NV12 or depth-stencil, a render target,
    // shared) or a pitch shorter than one of its rows; kNDXGIDeviceRemoved for rows on a removed device (null
    // rows are always taken).
    virtual NComResult readRowsInPlace(const void* rows, uint32_t rowPitch) = 0;
};

class MD3D11View : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
    // The resource the view shows (a reference the caller releases).
    virtual void getResource(MD3D11Resource** resource) = 0;
};

class MD3D11ShaderResourceView : public MD3D11View {
public:
    static const NComGUID kIID;
};
class MD3D11RenderTargetView : public MD3D11View {
public:
    static const NComGUID kIID;
};
class MD3D11DepthStencilView : public MD3D11View {
public:
    static const NComGUID kIID;
};

class MD3D11BlendState : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
    virtual void getDesc(ND3D11BlendDesc* desc) = 0;
};
class MD3D11DepthStencilState : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
    virtual void getDesc(ND3D11DepthStencilDesc* desc) = 0;
};
class MD3D11RasterizerState : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
    virtual void getDesc(ND3D11RasterizerDesc* desc) = 0;
};
class MD3D11SamplerState : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
    virtual void getDesc(ND3D11SamplerDesc* desc) = 0;
};

class MD3D11InputLayout : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
};
class MD3D11VertexShader : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
};
class MD3D11PixelShader : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;
};
// Shader linkage and class instances exist only as the null arguments the callers pass.
class MD3D11ClassLinkage;
class MD3D11ClassInstance;

// The immediate context: state, drawing, copies and mapping. Index arguments count from the first
// slot given; arrays hold `count` entries (null entries unbind).
class MD3D11DeviceContext : public MD3D11DeviceChild {
public:
    static const NComGUID kIID;

    virtual void vsSetShader(MD3D11VertexShader* shader, MD3D11ClassInstance* const* instances,
                             uint32_t instanceCount) = 0;
    virtual void psSetShader(MD3D11PixelShader* shader, MD3D11ClassInstance* const* instances,
                             uint32_t instanceCount) = 0;
    virtual void vsSetConstantBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers) = 0;
    virtual void psSetConstantBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers) = 0;
    virtual void psSetShaderResources(uint32_t startSlot, uint32_t count,
                                      MD3D11ShaderResourceView* const* views) = 0;
    virtual void psSetSamplers(uint32_t startSlot, uint32_t count, MD3D11SamplerState* const* samplers) = 0;

    virtual void iaSetInputLayout(MD3D11InputLayout* layout) = 0;
    virtual void iaSetVertexBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers,
                                    const uint32_t* strides, const uint32_t* offsets) = 0;
    virtual void iaSetIndexBuffer(MD3D11Buffer* buffer, NDXGIFormat format, uint32_t offset) = 0;
    virtual void iaSetPrimitiveTopology(ND3D11PrimitiveTopology topology) = 0;

    virtual void omSetRenderTargets(uint32_t count, MD3D11RenderTargetView* const* views,
                                    MD3D11DepthStencilView* depthStencil) = 0;
    // Null state: the default description; null factor: all ones.
    virtual void omSetBlendState(MD3D11BlendState* state, const float blendFactor[4],
                                 uint32_t sampleMask) = 0;
    virtual void omSetDepthStencilState(MD3D11DepthStencilState* state, uint32_t stencilRef) = 0;
    virtual void rsSetState(MD3D11RasterizerState* state) = 0;
    virtual void rsSetViewports(uint32_t count, const ND3D11Viewport* viewports) = 0;
    virtual void rsSetScissorRects(uint32_t count, const ND3D11Rect* rects) = 0;

    // Clears ignore the scissor, blend and mask state.
    virtual void clearRenderTargetView(MD3D11RenderTargetView* view, const float color[4]) = 0;
    // Clears only the rectangles (rows from the top, cut to the target) of the view's colour, as
    // Direct3D 11.1's ClearView on a render-target view; a count of 0 clears nothing.
    virtual void clearView(MD3D11RenderTargetView* view, const float color[4], const ND3D11Rect* rects,
                           uint32_t count) = 0;
    virtual void clearDepthStencilView(MD3D11DepthStencilView* view, uint32_t clearFlags, float depth,
                                       uint8_t stencil) = 0;

    virtual void draw(uint32_t vertexCount, uint32_t startVertex) = 0;
    virtual void drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) = 0;

    // Copies the box of the source subresource (all of it for a null box) to (x, y) of the
    // destination; both of one format (NV12 copies both planes; its box and point are even).
    virtual void copySubresourceRegion(MD3D11Resource* destination, uint32_t destinationSubresource,
                                       uint32_t x, uint32_t y, uint32_t z, MD3D11Resource* source,
                                       uint32_t sourceSubresource, const ND3D11Box* box) = 0;
    // Writes rows `rowPitch` bytes apart into the box (all of it for a null box) of a default-usage
    // resource.
    virtual void updateSubresource(MD3D11Resource* destination, uint32_t subresource, const ND3D11Box* box,
                                   const void* data, uint32_t rowPitch, uint32_t depthPitch) = 0;
    // Staging resources (and staging buffers) only.
    virtual NComResult map(MD3D11Resource* resource, uint32_t subresource, ND3D11MapType type,
                           uint32_t mapFlags, ND3D11MappedSubresource* mapped) = 0;
    virtual void unmap(MD3D11Resource* resource, uint32_t subresource) = 0;
};

class MD3D11Device : public MComUnknown {
public:
    static const NComGUID kIID;

    virtual NComResult createBuffer(const ND3D11BufferDesc* desc, const ND3D11SubresourceData* initial,
                                    MD3D11Buffer** buffer) = 0;
    virtual NComResult createTexture2D(const ND3D11Texture2DDesc* desc, const ND3D11SubresourceData* initial,
                                       MD3D11Texture2D** texture) = 0;
    // A null description views the whole resource in its own format.
    virtual NComResult createShaderResourceView(MD3D11Resource* resource,
                                                const ND3D11ShaderResourceViewDesc* desc,
                                                MD3D11ShaderResourceView** view) = 0;
    virtual NComResult createRenderTargetView(MD3D11Resource* resource,
                                              const ND3D11RenderTargetViewDesc* desc,
                                              MD3D11RenderTargetView** view) = 0;
    virtual NComResult createDepthStencilView(MD3D11Resource* resource,
                                              const ND3D11DepthStencilViewDesc* desc,
                                              MD3D11DepthStencilView** view) = 0;
    // The layout's elements must feed every input of the vertex shader whose byte code is given.
    virtual NComResult createInputLayout(const ND3D11InputElementDesc* elements, uint32_t count,
                                         const void* byteCode, uint64_t length,
                                         MD3D11InputLayout** layout) = 0;
    // Byte code: a record naming a program of the shader table (ND3D11ShaderTable.h).
    virtual NComResult createVertexShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                          MD3D11VertexShader** shader) = 0;
    virtual NComResult createPixelShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                         MD3D11PixelShader** shader) = 0;
    // Equal descriptions answer the same state object.
    virtual NComResult createBlendState(const ND3D11BlendDesc* desc, MD3D11BlendState** state) = 0;
    virtual NComResult createDepthStencilState(const ND3D11DepthStencilDesc* desc,
                                               MD3D11DepthStencilState** state) = 0;
    virtual NComResult createRasterizerState(const ND3D11RasterizerDesc* desc,
                                             MD3D11RasterizerState** state) = 0;
    virtual NComResult createSamplerState(const ND3D11SamplerDesc* desc, MD3D11SamplerState** state) = 0;
    // The texture another device shared (its shared handle), as a resource of this device.
    virtual NComResult openSharedResource(NDXGISharedHandle handle, const NComGUID& iid, void** resource) = 0;
    virtual ND3DFeatureLevel getFeatureLevel() = 0;
    virtual void getImmediateContext(MD3D11DeviceContext** context) = 0;
};

// Serialising the immediate context between threads.
class MD3D10Multithread : public MComUnknown {
public:
    static const NComGUID kIID;
    // The earlier setting.
    virtual bool setMultithreadProtected(bool protect) = 0;
    virtual bool getMultithreadProtected() = 0;
};

// The video decoding interfaces: named so that callers can ask for them; no device of this stand-in
// has them (there is no video decoding hardware behind it).
class MD3D11VideoDevice : public MComUnknown {
public:
    static const NComGUID kIID;
};
class MD3D11VideoContext : public MComUnknown {
public:
    static const NComGUID kIID;
};

class MDXGIOutput : public MComUnknown {
public:
    static const NComGUID kIID;
    // With null `modes`, the number of modes in *count; else up to *count modes (kNDXGIMoreData when
    // there are more).
    virtual NComResult getDisplayModeList(NDXGIFormat format, uint32_t flags, uint32_t* count,
                                          NDXGIModeDesc* modes) = 0;
};

class MDXGIAdapter : public MComUnknown {
public:
    static const NComGUID kIID;
    // kNDXGINotFound past the last output.
    virtual NComResult enumOutputs(uint32_t index, MDXGIOutput** output) = 0;
};

class MDXGIFactory : public MComUnknown {
public:
    static const NComGUID kIID;
    // kNDXGINotFound past the last adapter.
    virtual NComResult enumAdapters(uint32_t index, MDXGIAdapter** adapter) = 0;
};
// The later factory interface the decoders ask for; nothing they call is new in it.
class MDXGIFactory2 : public MDXGIFactory {
public:
    static const NComGUID kIID;
};

class MDXGIDevice : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getAdapter(MDXGIAdapter** adapter) = 0;
};
class MDXGIDevice1 : public MDXGIDevice {
public:
    static const NComGUID kIID;
};

// A resource's face towards other devices.
class MDXGIResource : public MComUnknown {
public:
    static const NComGUID kIID;
    // The handle of a texture made with kND3D11ResourceMiscShared; kNDXGIInvalidCall for others.
    virtual NComResult getSharedHandle(NDXGISharedHandle* handle) = 0;
};

// A texture as a plain surface: its size and format, and reading a staging texture's bytes.
class MDXGISurface : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult getDesc(NDXGISurfaceDesc* desc) = 0;
    virtual NComResult map(NDXGIMappedRect* mapped, uint32_t flags) = 0;
    virtual NComResult unmap() = 0;
};

class MDXGISwapChain : public MComUnknown {
public:
    static const NComGUID kIID;
    // Shows the back buffer in the window (nothing without one). kNDXGIStatusOccluded when the window
    // cannot be seen; the device's removal code once it is gone. kNDXGIPresentTest shows nothing.
    virtual NComResult present(uint32_t syncInterval, uint32_t flags) = 0;
    // The same, told which parts of the frame changed (DXGI 1.2's Present1): a window the processor
    // shows frames in takes only those parts; elsewhere the whole frame is shown. Null parameters
    // present the whole frame.
    virtual NComResult present1(uint32_t syncInterval, uint32_t flags,
                                const NDXGIPresentParameters* parameters) = 0;
    virtual NComResult getBuffer(uint32_t index, const NComGUID& iid, void** buffer) = 0;
    // Count 0 and format unknown keep theirs. kNDXGIInvalidCall while the back buffer is still held
    // (by the caller or by a view).
    virtual NComResult resizeBuffers(uint32_t count, uint32_t width, uint32_t height, NDXGIFormat format,
                                     uint32_t flags) = 0;
};

// ---- entry points ----
// "D3D11CreateDevice" of "d3d11.dll": a device on the adapter (driver type unknown), or on the
// default one of the driver type (no adapter). `levels` null: every level, highest first. Each out
// parameter may be null.
using ND3D11CreateDeviceFunction = NComResult (*)(MDXGIAdapter* adapter, ND3DDriverType driverType,
                                                  void* softwareModule, uint32_t flags,
                                                  const ND3DFeatureLevel* levels, uint32_t levelCount,
                                                  uint32_t sdkVersion, MD3D11Device** device,
                                                  ND3DFeatureLevel* level, MD3D11DeviceContext** context);
// "D3D11CreateDeviceAndSwapChain" of "d3d11.dll": the same, and a swap chain for the description.
using ND3D11CreateDeviceAndSwapChainFunction =
    NComResult (*)(MDXGIAdapter* adapter, ND3DDriverType driverType, void* softwareModule, uint32_t flags,
                   const ND3DFeatureLevel* levels, uint32_t levelCount, uint32_t sdkVersion,
                   const NDXGISwapChainDesc* swapChainDesc, MDXGISwapChain** swapChain, MD3D11Device** device,
                   ND3DFeatureLevel* level, MD3D11DeviceContext** context);
// "CreateDXGIFactory" of "dxgi.dll": a factory answering the interface asked for.
using NDXGICreateFactoryFunction = NComResult (*)(const NComGUID& iid, void** factory);
