// The platform's Direct3D 9 interfaces as the render core's Direct3D 9 back end calls them: the
// Direct3D object, the device with its render states, sampler states, shader constants and draws,
// textures, surfaces, vertex and index buffers, vertex declarations and shaders, and the entry point
// "Direct3DCreate9" of the module "d3d9.dll" (found at run time through the library loader). Our own
// declarations over the COM-style base, with the platform's numbers for formats, states and results
// wherever the callers pass or test them.
//
// The stand-in behind them (qt/ND3D9System.h) translates every call onto the Direct3D 11 stand-in
// (and through it onto OpenGL 3.3 core or the processor device); docs/direct3d.md gives the mapping.
// Shader "byte code" is the Direct3D 11 stand-in's record naming a program of its shader table
// (ND3D11ShaderTable.h): a Direct3D 9 program reads its float constant registers from the uniform
// block of its stage's constant buffer 0 (256 vec4 for vertex, 224 for pixel) and its integer
// registers from constant buffer 1 (16 ivec4); sampler stage n is texture and sampler slot n.
#pragma once

#include <cstdint>

#include "platform/com/NCom.h"

// ---- module and entry point ----
constexpr char kND3D9LibraryName[] = "d3d9.dll";
constexpr char kND3D9CreateName[] = "Direct3DCreate9";
constexpr uint32_t kND3D9SDKVersion = 32;

// ---- results ----
constexpr NComResult kND3D9ErrNotFound = static_cast<int32_t>(0x88760866u);
constexpr NComResult kND3D9ErrDeviceLost = static_cast<int32_t>(0x88760868u);
constexpr NComResult kND3D9ErrDeviceNotReset = static_cast<int32_t>(0x88760869u);
constexpr NComResult kND3D9ErrNotAvailable = static_cast<int32_t>(0x8876086Au);
constexpr NComResult kND3D9ErrInvalidCall = static_cast<int32_t>(0x8876086Cu);
constexpr NComResult kND3D9ErrDriverInternalError = static_cast<int32_t>(0x88760827u);
constexpr NComResult kND3D9ErrOutOfVideoMemory = static_cast<int32_t>(0x8876017Cu);
constexpr NComResult kND3D9ErrDeviceRemoved = static_cast<int32_t>(0x88760870u);

// ---- formats, pools, usages ----
enum ND3D9Format : uint32_t {
    kND3D9FmtUnknown = 0,
    kND3D9FmtA8R8G8B8 = 21,  // bytes B, G, R, A
    kND3D9FmtX8R8G8B8 = 22,  // bytes B, G, R, unused
    kND3D9FmtA8 = 28,        // one byte, read by shaders as (0, 0, 0, a)
    kND3D9FmtD24S8 = 75,
    kND3D9FmtD16 = 80,
    kND3D9FmtIndex16 = 101,
    kND3D9FmtIndex32 = 102,
};
enum ND3D9Pool : uint32_t { kND3D9PoolDefault = 0, kND3D9PoolManaged = 1, kND3D9PoolSystemMem = 2 };
enum : uint32_t { kND3D9UsageRenderTarget = 0x1, kND3D9UsageDepthStencil = 0x2 };

enum ND3D9DevType : uint32_t { kND3D9DevTypeHAL = 1, kND3D9DevTypeRef = 2, kND3D9DevTypeNullRef = 4 };
enum : uint32_t {
    kND3D9CreateFPUPreserve = 0x2,
    kND3D9CreateMultithreaded = 0x4,
    kND3D9CreateSoftwareVertexProcessing = 0x20,
    kND3D9CreateHardwareVertexProcessing = 0x40,
};
enum ND3D9SwapEffect : uint32_t { kND3D9SwapEffectDiscard = 1 };
enum : uint32_t { kND3D9PresentIntervalOne = 0x1, kND3D9PresentIntervalImmediate = 0x80000000u };
enum : uint32_t { kND3D9ClearTarget = 0x1, kND3D9ClearZBuffer = 0x2, kND3D9ClearStencil = 0x4 };
// 0 none, 2 to 16 samples.
using ND3D9MultiSampleType = uint32_t;

// ---- render and sampler states ----
enum ND3D9RenderState : uint32_t {
    kND3D9RsZEnable = 7,
    kND3D9RsZWriteEnable = 14,
    kND3D9RsSrcBlend = 19,
    kND3D9RsDestBlend = 20,
    kND3D9RsCullMode = 22,
    kND3D9RsZFunc = 23,
    kND3D9RsAlphaBlendEnable = 27,
    kND3D9RsScissorTestEnable = 174,
    kND3D9RsSlopeScaleDepthBias = 175,  // a float's bits
    kND3D9RsDepthBias = 195,            // a float's bits: added to the depth (0 to 1)
    kND3D9RsSeparateAlphaBlendEnable = 206,
    kND3D9RsSrcBlendAlpha = 207,
    kND3D9RsDestBlendAlpha = 208,
};
enum ND3D9Blend : uint32_t {
    kND3D9BlendZero = 1,
    kND3D9BlendOne = 2,
    kND3D9BlendSrcColor = 3,
    kND3D9BlendInvSrcColor = 4,
    kND3D9BlendSrcAlpha = 5,
    kND3D9BlendInvSrcAlpha = 6,
    kND3D9BlendDestAlpha = 7,
    kND3D9BlendInvDestAlpha = 8,
    kND3D9BlendDestColor = 9,
    kND3D9BlendInvDestColor = 10,
};
// Which faces are culled: those clockwise on the screen, counter-clockwise, or none.
enum ND3D9Cull : uint32_t { kND3D9CullNone = 1, kND3D9CullCW = 2, kND3D9CullCCW = 3 };
enum ND3D9Cmp : uint32_t {
    kND3D9CmpNever = 1,
    kND3D9CmpLess = 2,
    kND3D9CmpEqual = 3,
    kND3D9CmpLessEqual = 4,
    kND3D9CmpGreater = 5,
    kND3D9CmpNotEqual = 6,
    kND3D9CmpGreaterEqual = 7,
    kND3D9CmpAlways = 8,
};
enum ND3D9SamplerState : uint32_t {
    kND3D9SampAddressU = 1,
    kND3D9SampAddressV = 2,
    kND3D9SampMagFilter = 5,
    kND3D9SampMinFilter = 6,
};
enum ND3D9TextureFilter : uint32_t { kND3D9TexfNone = 0, kND3D9TexfPoint = 1, kND3D9TexfLinear = 2 };
enum ND3D9TextureAddress : uint32_t {
    kND3D9TaddressWrap = 1,
    kND3D9TaddressMirror = 2,
    kND3D9TaddressClamp = 3
};

// ---- drawing ----
enum ND3D9PrimitiveType : uint32_t {
    kND3D9PtPointList = 1,
    kND3D9PtLineList = 2,
    kND3D9PtLineStrip = 3,
    kND3D9PtTriangleList = 4,
    kND3D9PtTriangleStrip = 5,
    kND3D9PtTriangleFan = 6,
};
enum ND3D9DeclType : uint8_t {
    kND3D9DeclTypeFloat1 = 0,
    kND3D9DeclTypeFloat2 = 1,
    kND3D9DeclTypeFloat3 = 2,
    kND3D9DeclTypeFloat4 = 3,
    kND3D9DeclTypeUnused = 17,
};
enum : uint8_t { kND3D9DeclMethodDefault = 0 };
enum ND3D9DeclUsage : uint8_t {
    kND3D9DeclUsagePosition = 0,
    kND3D9DeclUsageNormal = 3,
    kND3D9DeclUsageTexCoord = 5,
    kND3D9DeclUsageColor = 10,
};
struct ND3D9VertexElement {
    uint16_t stream = 0;  // 0xFF ends the list
    uint16_t offset = 0;
    uint8_t type = kND3D9DeclTypeUnused;
    uint8_t method = kND3D9DeclMethodDefault;
    uint8_t usage = 0;
    uint8_t usageIndex = 0;
};
constexpr ND3D9VertexElement kND3D9DeclEnd = {0xFF, 0, kND3D9DeclTypeUnused, 0, 0, 0};

// ---- records ----
struct ND3D9DisplayMode {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t refreshRate = 0;
    ND3D9Format format = kND3D9FmtUnknown;
};

struct ND3D9PresentParameters {
    uint32_t backBufferWidth = 0;  // 0: the window's
    uint32_t backBufferHeight = 0;
    ND3D9Format backBufferFormat = kND3D9FmtUnknown;
    uint32_t backBufferCount = 0;
    ND3D9MultiSampleType multiSampleType = 0;
    uint32_t multiSampleQuality = 0;
    ND3D9SwapEffect swapEffect = kND3D9SwapEffectDiscard;
    void* deviceWindow = nullptr;  // null: the focus window of CreateDevice
    bool windowed = true;
    bool enableAutoDepthStencil = false;
    ND3D9Format autoDepthStencilFormat = kND3D9FmtUnknown;
    uint32_t flags = 0;
    uint32_t fullScreenRefreshRateInHz = 0;
    uint32_t presentationInterval = 0;
};

// What the callers read of the device's capabilities.
struct ND3D9Caps {
    ND3D9DevType deviceType = kND3D9DevTypeHAL;
    uint32_t maxTextureWidth = 0;
    uint32_t maxTextureHeight = 0;
    uint32_t vertexShaderVersion = 0;  // 0xFFFE0300 for 3.0
    uint32_t pixelShaderVersion = 0;   // 0xFFFF0300 for 3.0
    uint32_t maxVertexShaderConst = 0;
};

struct ND3D9Viewport {
    uint32_t x = 0;
    uint32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
    float minZ = 0.0f;
    float maxZ = 1.0f;
};

// [left, right) x [top, bottom), rows from the top.
struct ND3D9Rect {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};

struct ND3D9SurfaceDesc {
    ND3D9Format format = kND3D9FmtUnknown;
    uint32_t usage = 0;
    ND3D9Pool pool = kND3D9PoolDefault;
    ND3D9MultiSampleType multiSampleType = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};

struct ND3D9LockedRect {
    int32_t pitch = 0;
    void* bits = nullptr;
};

// ---- interfaces ----
class MD3D9Device;

class MD3D9Resource : public MComUnknown {
public:
    static const NComGUID kIID;
};

class MD3D9Surface : public MD3D9Resource {
public:
    static const NComGUID kIID;
    virtual NComResult getDesc(ND3D9SurfaceDesc* desc) = 0;
    // Null rectangle: the whole surface. Only memory surfaces, and a texture's level 0 through the
    // texture's own lock.
    virtual NComResult lockRect(ND3D9LockedRect* locked, const ND3D9Rect* rect, uint32_t flags) = 0;
    virtual NComResult unlockRect() = 0;
};

class MD3D9BaseTexture : public MD3D9Resource {
public:
    static const NComGUID kIID;
};

class MD3D9Texture : public MD3D9BaseTexture {
public:
    static const NComGUID kIID;
    virtual NComResult getLevelDesc(uint32_t level, ND3D9SurfaceDesc* desc) = 0;
    // Managed textures only (render targets are written by drawing).
    virtual NComResult lockRect(uint32_t level, ND3D9LockedRect* locked, const ND3D9Rect* rect,
                                uint32_t flags) = 0;
    virtual NComResult unlockRect(uint32_t level) = 0;
    virtual NComResult getSurfaceLevel(uint32_t level, MD3D9Surface** surface) = 0;
};

class MD3D9VertexBuffer : public MD3D9Resource {
public:
    static const NComGUID kIID;
    // Size 0 with offset 0: the whole buffer.
    virtual NComResult lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual NComResult unlock() = 0;
};

class MD3D9IndexBuffer : public MD3D9Resource {
public:
    static const NComGUID kIID;
    virtual NComResult lock(uint32_t offset, uint32_t size, void** data, uint32_t flags) = 0;
    virtual NComResult unlock() = 0;
};

class MD3D9VertexDeclaration : public MComUnknown {
public:
    static const NComGUID kIID;
};
class MD3D9VertexShader : public MComUnknown {
public:
    static const NComGUID kIID;
};
class MD3D9PixelShader : public MComUnknown {
public:
    static const NComGUID kIID;
};

class MD3D9Device : public MComUnknown {
public:
    static const NComGUID kIID;

    // S_OK; kND3D9ErrDeviceLost while the device is lost and cannot be reset yet,
    // kND3D9ErrDeviceNotReset once it can; kND3D9ErrDriverInternalError when it is gone for good.
    virtual NComResult testCooperativeLevel() = 0;
    // kND3D9ErrInvalidCall while a default-pool resource, or a reference to the back buffer or the
    // automatic depth buffer beyond the device's own, is still alive.
    virtual NComResult reset(ND3D9PresentParameters* parameters) = 0;
    virtual NComResult present(const ND3D9Rect* source, const ND3D9Rect* destination, void* window,
                               const void* dirtyRegion) = 0;
    virtual NComResult getDeviceCaps(ND3D9Caps* caps) = 0;

    virtual NComResult createTexture(uint32_t width, uint32_t height, uint32_t levels, uint32_t usage,
                                     ND3D9Format format, ND3D9Pool pool, MD3D9Texture** texture,
                                     void** sharedHandle) = 0;
    virtual NComResult createVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, ND3D9Pool pool,
                                          MD3D9VertexBuffer** buffer, void** sharedHandle) = 0;
    virtual NComResult createIndexBuffer(uint32_t length, uint32_t usage, ND3D9Format format, ND3D9Pool pool,
                                         MD3D9IndexBuffer** buffer, void** sharedHandle) = 0;
    virtual NComResult createDepthStencilSurface(uint32_t width, uint32_t height, ND3D9Format format,
                                                 ND3D9MultiSampleType multiSample, uint32_t quality,
                                                 bool discard, MD3D9Surface** surface,
                                                 void** sharedHandle) = 0;
    virtual NComResult createOffscreenPlainSurface(uint32_t width, uint32_t height, ND3D9Format format,
                                                   ND3D9Pool pool, MD3D9Surface** surface,
                                                   void** sharedHandle) = 0;
    // Copies a render target into a memory surface of its size and format.
    virtual NComResult getRenderTargetData(MD3D9Surface* renderTarget, MD3D9Surface* destination) = 0;

    // Setting a render target also sets the viewport to the whole target.
    virtual NComResult setRenderTarget(uint32_t index, MD3D9Surface* surface) = 0;
    virtual NComResult getRenderTarget(uint32_t index, MD3D9Surface** surface) = 0;
    virtual NComResult setDepthStencilSurface(MD3D9Surface* surface) = 0;
    // kND3D9ErrNotFound when none is set.
    virtual NComResult getDepthStencilSurface(MD3D9Surface** surface) = 0;

    virtual NComResult beginScene() = 0;
    virtual NComResult endScene() = 0;
    virtual NComResult clear(uint32_t count, const ND3D9Rect* rects, uint32_t flags, uint32_t color, float z,
                             uint32_t stencil) = 0;
    virtual NComResult setViewport(const ND3D9Viewport* viewport) = 0;
    virtual NComResult getViewport(ND3D9Viewport* viewport) = 0;
    virtual NComResult setRenderState(ND3D9RenderState state, uint32_t value) = 0;
    virtual NComResult getRenderState(ND3D9RenderState state, uint32_t* value) = 0;
    virtual NComResult setScissorRect(const ND3D9Rect* rect) = 0;

    virtual NComResult setTexture(uint32_t stage, MD3D9BaseTexture* texture) = 0;
    virtual NComResult setSamplerState(uint32_t stage, ND3D9SamplerState type, uint32_t value) = 0;
    virtual NComResult getSamplerState(uint32_t stage, ND3D9SamplerState type, uint32_t* value) = 0;

    virtual NComResult createVertexDeclaration(const ND3D9VertexElement* elements,
                                               MD3D9VertexDeclaration** declaration) = 0;
    virtual NComResult setVertexDeclaration(MD3D9VertexDeclaration* declaration) = 0;
    virtual NComResult createVertexShader(const void* byteCode, uint64_t length,
                                          MD3D9VertexShader** shader) = 0;
    virtual NComResult setVertexShader(MD3D9VertexShader* shader) = 0;
    virtual NComResult createPixelShader(const void* byteCode, uint64_t length,
                                         MD3D9PixelShader** shader) = 0;
    virtual NComResult setPixelShader(MD3D9PixelShader* shader) = 0;
    virtual NComResult setVertexShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual NComResult setVertexShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;
    virtual NComResult setPixelShaderConstantF(uint32_t start, const float* data, uint32_t count) = 0;
    virtual NComResult setPixelShaderConstantI(uint32_t start, const int32_t* data, uint32_t count) = 0;

    virtual NComResult setStreamSource(uint32_t stream, MD3D9VertexBuffer* buffer, uint32_t offset,
                                       uint32_t stride) = 0;
    virtual NComResult setIndices(MD3D9IndexBuffer* buffer) = 0;
    virtual NComResult drawPrimitive(ND3D9PrimitiveType type, uint32_t startVertex,
                                     uint32_t primitiveCount) = 0;
    virtual NComResult drawIndexedPrimitive(ND3D9PrimitiveType type, int32_t baseVertex, uint32_t minIndex,
                                            uint32_t vertexCount, uint32_t startIndex,
                                            uint32_t primitiveCount) = 0;
};

class MD3D9 : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual uint32_t getAdapterCount() = 0;
    virtual NComResult getAdapterDisplayMode(uint32_t adapter, ND3D9DisplayMode* mode) = 0;
    // S_OK when the device type can make a back buffer of that format with that many samples;
    // kND3D9ErrNotAvailable otherwise.
    virtual NComResult checkDeviceMultiSampleType(uint32_t adapter, ND3D9DevType type, ND3D9Format format,
                                                  bool windowed, ND3D9MultiSampleType multiSample,
                                                  uint32_t* qualityLevels) = 0;
    virtual NComResult getDeviceCaps(uint32_t adapter, ND3D9DevType type, ND3D9Caps* caps) = 0;
    // Fills in a zero back-buffer size and an unknown format as the device uses them.
    virtual NComResult createDevice(uint32_t adapter, ND3D9DevType type, void* focusWindow, uint32_t flags,
                                    ND3D9PresentParameters* parameters, MD3D9Device** device) = 0;
};

// "Direct3DCreate9" of "d3d9.dll": the Direct3D object (one reference), or null for another SDK
// version or where no device can be made.
using ND3D9CreateFunction = MD3D9* (*)(uint32_t sdkVersion);

// ---- run-time effects ("D3DXCreateEffect" of "d3dx9_34.dll") ----
// No stand-in provides this module: the callers look it up among the modules already present and do
// without effects when it is missing. These are the calls they make when it is there.
using ND3DXHandle = const char*;

class MD3DXBuffer : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual void* getBufferPointer() = 0;
    virtual uint32_t getBufferSize() = 0;
};

class MD3DXEffect : public MComUnknown {
public:
    static const NComGUID kIID;
    virtual NComResult begin(uint32_t* passes, uint32_t flags) = 0;
    virtual NComResult beginPass(uint32_t pass) = 0;
    virtual NComResult commitChanges() = 0;
    virtual NComResult endPass() = 0;
    virtual NComResult end() = 0;
    virtual NComResult onLostDevice() = 0;
    virtual NComResult onResetDevice() = 0;
    virtual ND3DXHandle getParameterByName(ND3DXHandle parent, const char* name) = 0;
    virtual NComResult setMatrix(ND3DXHandle parameter, const float* matrix) = 0;
    virtual NComResult setFloatArray(ND3DXHandle parameter, const float* values, uint32_t count) = 0;
    virtual NComResult setVectorArray(ND3DXHandle parameter, const float* vectors, uint32_t count) = 0;
    virtual NComResult setVector(ND3DXHandle parameter, const float* vector) = 0;
    virtual NComResult setInt(ND3DXHandle parameter, int32_t value) = 0;
    virtual NComResult setFloat(ND3DXHandle parameter, float value) = 0;
    virtual NComResult setTexture(ND3DXHandle parameter, MD3D9BaseTexture* texture) = 0;
};

// D3DXCreateEffect (device, source, length, defines, include, flags, pool, effect, errors).
using ND3DXCreateEffectFunction = NComResult (*)(MD3D9Device* device, const void* source, uint32_t length,
                                                 const void* defines, void* include, uint32_t flags,
                                                 void* pool, MD3DXEffect** effect, MD3DXBuffer** errors);
