// The device: resources, views, state objects, shaders and input layouts, checked as the platform
// checks them and made as GL objects of the share group.
#include <strings.h>
#include <QOpenGLContext>
#include <algorithm>
#include <cstring>

#include "foundation/core/NLog.h"
#include "platform/direct3d/qt/ND3D11Objects.h"

namespace nd3d11 {

namespace {
constexpr char kND3D11DeviceTag[] = "D3D11Device";

constexpr NComGUID implIID(uint32_t n) {
    return NComGUID{0x3D11F000u + n, 0x51E7, 0x4D11, {0x9B, 0x1C, 0x51, 0xE7, 0x00, 0x00, 0x0D, 0x11}};
}

// Equal descriptions give equal keys (field by field: no padding bytes go in).
struct KeyWriter {
    std::string text;
    template <class T>
    KeyWriter& operator<<(T value) {
        text.append(reinterpret_cast<const char*>(&value), sizeof value);
        return *this;
    }
};

std::string keyOf(const ND3D11BlendDesc& d) {
    KeyWriter key;
    key << 'B' << d.alphaToCoverageEnable << d.independentBlendEnable;
    for (const ND3D11RenderTargetBlendDesc& t : d.renderTarget)
        key << t.blendEnable << t.srcBlend << t.destBlend << t.blendOp << t.srcBlendAlpha << t.destBlendAlpha
            << t.blendOpAlpha << t.renderTargetWriteMask;
    return key.text;
}

std::string keyOf(const ND3D11DepthStencilDesc& d) {
    KeyWriter key;
    key << 'D' << d.depthEnable << d.depthWriteMask << d.depthFunc << d.stencilEnable << d.stencilReadMask
        << d.stencilWriteMask;
    for (const ND3D11DepthStencilOpDesc* face : {&d.frontFace, &d.backFace})
        key << face->stencilFailOp << face->stencilDepthFailOp << face->stencilPassOp << face->stencilFunc;
    return key.text;
}

std::string keyOf(const ND3D11RasterizerDesc& d) {
    KeyWriter key;
    key << 'R' << d.fillMode << d.cullMode << d.frontCounterClockwise << d.depthBias << d.depthBiasClamp
        << d.slopeScaledDepthBias << d.depthClipEnable << d.scissorEnable << d.multisampleEnable
        << d.antialiasedLineEnable;
    return key.text;
}

std::string keyOf(const ND3D11SamplerDesc& d) {
    KeyWriter key;
    key << 'S' << d.filter << d.addressU << d.addressV << d.addressW << d.mipLODBias << d.maxAnisotropy
        << d.comparisonFunc << d.borderColor[0] << d.borderColor[1] << d.borderColor[2] << d.borderColor[3]
        << d.minLOD << d.maxLOD;
    return key.text;
}

bool validBlend(ND3D11Blend blend) {
    return blend >= kND3D11BlendZero && blend <= kND3D11BlendInvDestColor;
}
bool validBlendOp(ND3D11BlendOp op) {
    return op >= kND3D11BlendOpAdd && op <= kND3D11BlendOpMax;
}
bool validComparison(ND3D11ComparisonFunc func) {
    return func >= kND3D11ComparisonNever && func <= kND3D11ComparisonAlways;
}
bool validStencilOp(ND3D11StencilOp op) {
    return op >= kND3D11StencilOpKeep && op <= kND3D11StencilOpDecr;
}
bool validAddress(ND3D11TextureAddressMode mode) {
    return mode >= kND3D11AddressWrap && mode <= kND3D11AddressBorder;
}

GLenum glAddress(ND3D11TextureAddressMode mode) {
    switch (mode) {
        case kND3D11AddressWrap:
            return GL_REPEAT;
        case kND3D11AddressMirror:
            return GL_MIRRORED_REPEAT;
        case kND3D11AddressBorder:
            return GL_CLAMP_TO_BORDER;
        default:
            return GL_CLAMP_TO_EDGE;
    }
}

// The filter's parts: bit 0x10 linear minification, 0x4 linear magnification, 0x1 linear between
// mip levels; 0x40 anisotropic (taken as linear); 0x80 comparison, which no shader here takes.
bool validFilter(uint32_t filter) {
    if (filter & 0x80) return false;
    return (filter & ~uint32_t(0x55)) == 0;
}

void makeGLSampler(QOpenGLFunctions_3_3_Core* f, const ND3D11SamplerDesc& d, GLuint* name) {
    f->glGenSamplers(1, name);
    uint32_t filter = d.filter;
    bool anisotropic = (filter & 0x40) != 0;
    bool minLinear = anisotropic || (filter & 0x10);
    bool magLinear = anisotropic || (filter & 0x4);
    bool mipLinear = anisotropic || (filter & 0x1);
    GLenum minFilter = minLinear ? (mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST)
                                 : (mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST);
    f->glSamplerParameteri(*name, GL_TEXTURE_MIN_FILTER, GLint(minFilter));
    f->glSamplerParameteri(*name, GL_TEXTURE_MAG_FILTER, magLinear ? GL_LINEAR : GL_NEAREST);
    f->glSamplerParameteri(*name, GL_TEXTURE_WRAP_S, GLint(glAddress(d.addressU)));
    f->glSamplerParameteri(*name, GL_TEXTURE_WRAP_T, GLint(glAddress(d.addressV)));
    f->glSamplerParameteri(*name, GL_TEXTURE_WRAP_R, GLint(glAddress(d.addressW)));
    f->glSamplerParameterfv(*name, GL_TEXTURE_BORDER_COLOR, d.borderColor);
    f->glSamplerParameterf(*name, GL_TEXTURE_MIN_LOD, d.minLOD);
    f->glSamplerParameterf(*name, GL_TEXTURE_MAX_LOD, d.maxLOD);
    f->glSamplerParameterf(*name, GL_TEXTURE_LOD_BIAS, d.mipLODBias);
}

// Shared handles: a number per shared texture, never reused.
struct SharedTable {
    std::mutex lock;
    uint64_t next = 0x5D3D0000;
    std::map<uintptr_t, std::weak_ptr<TextureCore>> textures;
};
SharedTable& sharedTable() {
    static SharedTable* table = new SharedTable;  // kept for the whole process
    return *table;
}

bool sizeOfPlane(const ND3D11Texture2DDesc& desc, uint32_t plane, uint32_t* width, uint32_t* height) {
    *width = plane == 0 ? desc.width : desc.width / 2;
    *height = plane == 0 ? desc.height : desc.height / 2;
    return true;
}

}  // namespace

void uploadRows(QOpenGLFunctions_3_3_Core* f, GLuint texture, const GLFormat& format, uint32_t texel,
                uint32_t x, uint32_t y, uint32_t width, uint32_t height, const uint8_t* data,
                uint32_t pitch) {
    f->glBindTexture(GL_TEXTURE_2D, texture);
    std::vector<uint8_t> packed;
    if (pitch % texel != 0) {  // rows the GL cannot step through: packed first
        packed.resize(size_t(width) * texel * height);
        for (uint32_t row = 0; row < height; ++row)
            std::memcpy(packed.data() + size_t(row) * width * texel, data + size_t(row) * pitch,
                        size_t(width) * texel);
        data = packed.data();
        pitch = width * texel;
    }
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, GLint(pitch / texel));
    f->glTexSubImage2D(GL_TEXTURE_2D, 0, GLint(x), GLint(y), GLsizei(width), GLsizei(height), format.format,
                       format.type, data);
    f->glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
}

namespace {

bool compileShader(QOpenGLFunctions_3_3_Core* f, const ND3D11ShaderProgram& program, GLuint* shader) {
    std::string source = "#version 330 core\n";
    if (program.stage == kND3D11ShaderStageVertex) {
        // The program's main runs first; then its clip position turns from the Direct3D convention
        // (depth 0 to 1, row 0 at the top) into the GL's (depth -1 to 1, row 0 at the bottom of the
        // target, which is where the first row of a texture lies).
        // A device under the integer-centre rule moves every position by half a pixel first.
        source +=
            "#define main nd3d11_program_main\n#line 1\n" + program.glsl +
            "\n#undef main\nuniform vec2 nd3d11_centreShift;\nvoid main() {\n    nd3d11_program_main();\n"
            "    gl_Position.xy += nd3d11_centreShift * gl_Position.w;\n"
            "    gl_Position = vec4(gl_Position.x, -gl_Position.y, 2.0 * gl_Position.z - gl_Position.w,"
            " gl_Position.w);\n}\n";
    } else {
        source += "#line 1\n" + program.glsl + "\n";
    }
    *shader =
        f->glCreateShader(program.stage == kND3D11ShaderStageVertex ? GL_VERTEX_SHADER : GL_FRAGMENT_SHADER);
    const char* text = source.c_str();
    f->glShaderSource(*shader, 1, &text, nullptr);
    f->glCompileShader(*shader);
    GLint compiled = 0;
    f->glGetShaderiv(*shader, GL_COMPILE_STATUS, &compiled);
    if (compiled) return true;
    char log[1024] = {};
    f->glGetShaderInfoLog(*shader, sizeof log - 1, nullptr, log);
    nlog(kND3D11DeviceTag, nullptr, kNLogLevelInfo, "shader \"%s\" does not compile: %s",
         program.name.c_str(), log);
    f->glDeleteShader(*shader);
    *shader = 0;
    return false;
}

}  // namespace

const NComGUID kDeviceImplIID = implIID(1);
const NComGUID kTextureImplIID = implIID(2);
const NComGUID kBufferImplIID = implIID(3);
const NComGUID kAdapterImplIID = implIID(4);

GLFormat glFormatOf(NDXGIFormat format, uint32_t plane) {
    switch (format) {
        case kNDXGIFormatR8G8B8A8UNorm:
            return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
        case kNDXGIFormatB8G8R8A8UNorm:
            return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
        case kNDXGIFormatR8UNorm:
        case kNDXGIFormatA8UNorm:
            return {GL_R8, GL_RED, GL_UNSIGNED_BYTE};
        case kNDXGIFormatR8G8UNorm:
            return {GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        case kNDXGIFormatR16G16B16A16UNorm:
            return {GL_RGBA16, GL_RGBA, GL_UNSIGNED_SHORT};
        case kNDXGIFormatR16G16B16A16Float:
            return {GL_RGBA16F, GL_RGBA, GL_HALF_FLOAT};
        case kNDXGIFormatR10G10B10A2UNorm:
            return {GL_RGB10_A2, GL_RGBA, GL_UNSIGNED_INT_2_10_10_10_REV};
        case kNDXGIFormatD24UNormS8UInt:
            return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
        case kNDXGIFormatNV12:
            return plane == 0 ? GLFormat{GL_R8, GL_RED, GL_UNSIGNED_BYTE}
                              : GLFormat{GL_RG8, GL_RG, GL_UNSIGNED_BYTE};
        default:
            return {};
    }
}

// ---- device core and scopes ----

NComResult DeviceCore::removalCode() const {
    int32_t code = removal.load();
    return code != 0 ? code : kNDXGIDeviceRemoved;
}

void DeviceCore::forgetPrograms(QOpenGLFunctions_3_3_Core* f, uint64_t shaderSerial) {
    for (auto it = programs.begin(); it != programs.end();) {
        if (it->first.first == shaderSerial || it->first.second == shaderSerial) {
            if (f && it->second.program) f->glDeleteProgram(it->second.program);
            it = programs.erase(it);
        } else {
            ++it;
        }
    }
}

DeviceCore::~DeviceCore() {
    if (generation == 0) return;
    ThreadGL* thread = gl::current();
    if (!thread || thread->generation != generation) return;
    for (auto& entry : programs)
        if (entry.second.program) thread->gl->glDeleteProgram(entry.second.program);
    if (defaultSampler) thread->gl->glDeleteSamplers(1, &defaultSampler);
}

Scope::Scope(DeviceCore& device) : device_(device), hold_(device.lock) {
    std::thread::id caller = std::this_thread::get_id();
    if (!device.calledYet) {
        device.calledYet = true;
        device.firstThread = caller;
    } else if (!device.multiContext && device.firstThread != caller) {
        device.multiContext = true;
    }
    if (!device.usesGL() || device.removed()) return;
    thread = gl::current();
    if (thread && thread->generation != device.generation) thread = nullptr;
}

Scope::~Scope() {
    if (!thread || !worked_ || touched_.empty()) return;
    FencePtr fence;
    if (device_.fencesEveryCall() || shared_) fence = gl::insertFence(*thread);
    for (SyncPoint* sync : touched_) {
        std::lock_guard<std::mutex> hold(sync->lock);
        sync->fence = fence;
        sync->lastContext = thread->id;
    }
}

void Scope::touch(SyncPoint& sync, bool shared) {
    if (!thread) return;
    {
        std::lock_guard<std::mutex> hold(sync.lock);
        if (sync.lastContext != 0 && sync.lastContext != thread->id && sync.fence)
            gl::waitForFence(*thread, *sync.fence);
    }
    if (std::find(touched_.begin(), touched_.end(), &sync) == touched_.end()) touched_.push_back(&sync);
    shared_ = shared_ || shared;
}

// ---- shared handles ----

NDXGISharedHandle registerSharedTexture(const std::shared_ptr<TextureCore>& core) {
    SharedTable& table = sharedTable();
    std::lock_guard<std::mutex> hold(table.lock);
    uintptr_t handle = uintptr_t(++table.next);
    table.textures[handle] = core;
    return reinterpret_cast<NDXGISharedHandle>(handle);
}

std::shared_ptr<TextureCore> findSharedTexture(NDXGISharedHandle handle) {
    SharedTable& table = sharedTable();
    std::lock_guard<std::mutex> hold(table.lock);
    auto found = table.textures.find(reinterpret_cast<uintptr_t>(handle));
    return found == table.textures.end() ? nullptr : found->second.lock();
}

void forgetSharedTexture(NDXGISharedHandle handle) {
    SharedTable& table = sharedTable();
    std::lock_guard<std::mutex> hold(table.lock);
    table.textures.erase(reinterpret_cast<uintptr_t>(handle));
}

Texture2D* textureOf(MComUnknown* object) {
    NComPtr<MComUnknown> held;
    if (!object || ncomFailed(object->queryInterface(kTextureImplIID, held.putVoid()))) return nullptr;
    // The object outlives this call: its caller holds it.
    return static_cast<Texture2D*>(reinterpret_cast<MD3D11Texture2D*>(held.get()));
}

Buffer* bufferOf(MComUnknown* object) {
    NComPtr<MComUnknown> held;
    if (!object || ncomFailed(object->queryInterface(kBufferImplIID, held.putVoid()))) return nullptr;
    return static_cast<Buffer*>(reinterpret_cast<MD3D11Buffer*>(held.get()));
}

// ---- textures ----

TextureCore::~TextureCore() {
    if (handle) forgetSharedTexture(handle);
    if (generation == 0) return;
    ThreadGL* thread = gl::current();
    if (!thread || thread->generation != generation) return;
    thread->gl->glDeleteTextures(2, planes);
    if (packBuffer) thread->gl->glDeleteBuffers(1, &packBuffer);
}

void Texture2D::getDesc(ND3D11Texture2DDesc* desc) {
    if (desc) *desc = core->desc;
}

NComResult Texture2D::getSharedHandle(NDXGISharedHandle* handle) {
    if (!handle) return kNComPointer;
    *handle = core->handle;
    return core->handle ? kNComOK : kNDXGIInvalidCall;
}

NComResult Texture2D::getDesc(NDXGISurfaceDesc* desc) {
    if (!desc) return kNComPointer;
    desc->width = core->desc.width;
    desc->height = core->desc.height;
    desc->format = core->desc.format;
    desc->sampleDesc = core->desc.sampleDesc;
    return kNComOK;
}

NComResult Texture2D::map(NDXGIMappedRect* mapped, uint32_t flags) {
    if (!mapped) return kNComPointer;
    Scope scope(*device);
    if (device->removed()) return kNDXGIDeviceRemoved;
    if (flags != kNDXGIMapRead || !core->isStaging() || !(core->desc.cpuAccessFlags & kND3D11CPUAccessRead) ||
        core->mapped)
        return kNDXGIInvalidCall;
    (void)finishReadbacks(scope, *core, true);  // waiting: it always finishes
    core->mapped = true;
    mapped->pitch = int32_t(core->layout.rowPitch);
    mapped->bits = core->memory.data();
    return kNComOK;
}

NComResult Texture2D::unmap() {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    if (!core->mapped) return kNDXGIInvalidCall;
    core->mapped = false;
    return kNComOK;
}

uint32_t Texture2D::references() {
    uint32_t count = addRef();
    release();
    return count - 1;
}

NComResult Texture2D::readRowsInPlace(const void* rows, uint32_t rowPitch) {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    TextureCore& texture = *core;
    if (!rows) {
        texture.rowsInPlace = nullptr;
        texture.rowsInPlacePitch = 0;
        return kNComOK;
    }
    if (device->removed()) return kNDXGIDeviceRemoved;
    const ND3D11Texture2DDesc& d = texture.desc;
    const uint32_t writes = kND3D11BindRenderTarget | kND3D11BindDepthStencil;
    if (!texture.processor || texture.isStaging() || texture.isShared() || (d.bindFlags & writes) != 0 ||
        d.format == kNDXGIFormatNV12 || d.format == kNDXGIFormatD24UNormS8UInt ||
        uint64_t(rowPitch) < uint64_t(d.width) * nd3d11TexelBytes(d.format))
        return kNComInvalidArgument;
    texture.rowsInPlace = static_cast<const uint8_t*>(rows);
    texture.rowsInPlacePitch = rowPitch;
    return kNComOK;
}

void* Texture2D::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11Resource::kIID ||
        iid == MD3D11Texture2D::kIID || iid == kTextureImplIID)
        return static_cast<MD3D11Texture2D*>(this);
    if (iid == MDXGIResource::kIID) return static_cast<MDXGIResource*>(this);
    if (iid == MDXGISurface::kIID) return static_cast<MDXGISurface*>(this);
    if (iid == MD3D11TextureRowsInPlace::kIID && core->processor)
        return static_cast<MD3D11TextureRowsInPlace*>(this);
    return nullptr;
}

// ---- buffers ----

Buffer::~Buffer() {
    if (generation == 0 || name == 0) return;
    ThreadGL* thread = gl::current();
    if (thread && thread->generation == generation) thread->gl->glDeleteBuffers(1, &name);
}

void* Buffer::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11Resource::kIID ||
        iid == MD3D11Buffer::kIID || iid == kBufferImplIID)
        return static_cast<MD3D11Buffer*>(this);
    return nullptr;
}

// ---- views ----

namespace {
template <class View>
void viewResource(View& view, MD3D11Resource** resource) {
    if (!resource) return;
    view.texture->addRef();
    *resource = view.texture.get();
}
}  // namespace

void ShaderResourceView::getResource(MD3D11Resource** resource) {
    viewResource(*this, resource);
}
void* ShaderResourceView::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11View::kIID ||
        iid == MD3D11ShaderResourceView::kIID)
        return static_cast<MD3D11ShaderResourceView*>(this);
    return nullptr;
}
void RenderTargetView::getResource(MD3D11Resource** resource) {
    viewResource(*this, resource);
}
void* RenderTargetView::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11View::kIID ||
        iid == MD3D11RenderTargetView::kIID)
        return static_cast<MD3D11RenderTargetView*>(this);
    return nullptr;
}
void DepthStencilView::getResource(MD3D11Resource** resource) {
    viewResource(*this, resource);
}
void* DepthStencilView::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11View::kIID ||
        iid == MD3D11DepthStencilView::kIID)
        return static_cast<MD3D11DepthStencilView*>(this);
    return nullptr;
}

// ---- states, shaders, layouts ----

template <class Interface, class Desc>
State<Interface, Desc>::~State() {
    std::lock_guard<std::recursive_mutex> hold(device->lock);
    auto found = device->states.find(key);
    if (found != device->states.end() &&
        found->second == static_cast<MComUnknown*>(static_cast<Interface*>(this)))
        device->states.erase(found);
    if (sampler && generation != 0) {
        ThreadGL* thread = gl::current();
        if (thread && thread->generation == generation) thread->gl->glDeleteSamplers(1, &sampler);
    }
}

template <class Interface>
Shader<Interface>::~Shader() {
    Scope scope(*device);
    device->forgetPrograms(scope.hasGL() ? scope.f() : nullptr, serial);
    if (shader && scope.hasGL() && generation == scope.thread->generation) scope.f()->glDeleteShader(shader);
}

template class State<MD3D11BlendState, ND3D11BlendDesc>;
template class State<MD3D11DepthStencilState, ND3D11DepthStencilDesc>;
template class State<MD3D11RasterizerState, ND3D11RasterizerDesc>;
template class State<MD3D11SamplerState, ND3D11SamplerDesc>;
template class Shader<MD3D11VertexShader>;
template class Shader<MD3D11PixelShader>;

const InputLayout::Element* InputLayout::find(const std::string& semanticName, uint32_t semanticIndex) const {
    for (const Element& element : elements)
        if (element.semanticIndex == semanticIndex &&
            strcasecmp(element.semanticName.c_str(), semanticName.c_str()) == 0)
            return &element;
    return nullptr;
}

void* InputLayout::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11InputLayout::kIID)
        return static_cast<MD3D11InputLayout*>(this);
    return nullptr;
}

// ---- the device ----

Device::~Device() {
    context.clearState();
}

void* Device::interfaceFor(const NComGUID& iid) {
    if (iid == MComUnknown::kIID || iid == MD3D11Device::kIID || iid == kDeviceImplIID)
        return static_cast<MD3D11Device*>(this);
    if (iid == MD3D10Multithread::kIID) return static_cast<MD3D10Multithread*>(this);
    if (iid == MDXGIDevice::kIID || iid == MDXGIDevice1::kIID) return static_cast<MDXGIDevice1*>(this);
    return nullptr;
}

void Device::getImmediateContext(MD3D11DeviceContext** out) {
    if (!out) return;
    context.addRef();
    *out = &context;
}

bool Device::setMultithreadProtected(bool protect) {
    std::lock_guard<std::recursive_mutex> hold(core->lock);
    bool before = core->multithreadProtected;
    core->multithreadProtected = protect;
    return before;
}

bool Device::getMultithreadProtected() {
    std::lock_guard<std::recursive_mutex> hold(core->lock);
    return core->multithreadProtected;
}

NComResult Device::getAdapter(MDXGIAdapter** adapter) {
    if (!adapter) return kNComPointer;
    *adapter = new Adapter(core->kind);
    return kNComOK;
}

NComResult Device::makeTexture(const ND3D11Texture2DDesc& d, const ND3D11SubresourceData* initial,
                               NComPtr<Texture2D>* texture) {
    uint32_t texel = nd3d11TexelBytes(d.format);
    uint32_t maxSize = core->usesGL() ? gl::maxTextureSize() : 16384;
    bool staging = d.usage == kND3D11UsageStaging;
    bool depth = d.format == kNDXGIFormatD24UNormS8UInt;
    bool nv12 = d.format == kNDXGIFormatNV12;
    bool valid = texel != 0 && d.width > 0 && d.height > 0 && d.width <= maxSize && d.height <= maxSize &&
                 d.mipLevels == 1 && d.arraySize == 1 && d.sampleDesc.count == 1 && d.sampleDesc.quality == 0;
    if (staging) {
        valid = valid && d.bindFlags == 0 && d.cpuAccessFlags != 0 && d.miscFlags == 0 && !depth;
    } else {
        uint32_t allowed = kND3D11BindShaderResource | kND3D11BindRenderTarget | kND3D11BindDecoder;
        if (depth) allowed = kND3D11BindDepthStencil;
        if (nv12) allowed = kND3D11BindShaderResource | kND3D11BindDecoder;
        valid = valid && d.usage == kND3D11UsageDefault && d.cpuAccessFlags == 0 &&
                (d.bindFlags & ~allowed) == 0 && (d.miscFlags & ~uint32_t(kND3D11ResourceMiscShared)) == 0;
        if (depth)
            valid = valid && (d.bindFlags & kND3D11BindDepthStencil) &&
                    !(d.miscFlags & kND3D11ResourceMiscShared);
    }
    if (nv12) valid = valid && d.width % 2 == 0 && d.height % 2 == 0;
    if (!valid) return kNComInvalidArgument;

    Scope scope(*core);
    if (core->removed()) return kNDXGIDeviceRemoved;
    auto made = std::make_shared<TextureCore>();
    made->desc = d;
    made->serial = gl::nextSerial();
    if (staging) {
        if (!nd3d11MemoryLayout(d.format, d.width, d.height, &made->layout)) return kNComInvalidArgument;
        if (!made->memory.allocate(made->layout.totalBytes)) return kNComOutOfMemory;
        if (initial && initial->bytes) {
            uint32_t rows = made->layout.rows + (nv12 ? d.height / 2 : 0);
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(made->memory.data() + size_t(row) * made->layout.rowPitch,
                            static_cast<const uint8_t*>(initial->bytes) + size_t(row) * initial->rowPitch,
                            size_t(d.width) * texel);
        }
    } else if (core->isProcessor()) {
        // The processor device's textures live in memory, every plane as a staging texture's does.
        if (!nd3d11MemoryLayout(d.format, d.width, d.height, &made->layout)) return kNComInvalidArgument;
        made->processor = true;
        if (!made->memory.allocate(made->layout.totalBytes)) return kNComOutOfMemory;
        if (initial && initial->bytes && !depth) {
            uint32_t rows = made->layout.rows + (nv12 ? d.height / 2 : 0);
            for (uint32_t row = 0; row < rows; ++row)
                std::memcpy(made->memory.data() + size_t(row) * made->layout.rowPitch,
                            static_cast<const uint8_t*>(initial->bytes) + size_t(row) * initial->rowPitch,
                            size_t(d.width) * texel);
        }
    } else if (core->usesGL()) {
        if (!scope.hasGL()) return kNDXGIDeviceRemoved;
        QOpenGLFunctions_3_3_Core* f = scope.f();
        made->generation = core->generation;
        f->glGenTextures(GLsizei(made->planeCount()), made->planes);
        for (uint32_t plane = 0; plane < made->planeCount(); ++plane) {
            uint32_t width, height;
            sizeOfPlane(d, plane, &width, &height);
            GLFormat format = glFormatOf(d.format, plane);
            f->glBindTexture(GL_TEXTURE_2D, made->planes[plane]);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
            f->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
            if (d.format == kNDXGIFormatA8UNorm) {
                // The one channel is stored as red and read as alpha.
                const GLint swizzle[] = {GL_ZERO, GL_ZERO, GL_ZERO, GL_RED};
                f->glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, swizzle);
            }
            f->glTexImage2D(GL_TEXTURE_2D, 0, GLint(format.internalFormat), GLsizei(width), GLsizei(height),
                            0, format.format, format.type, nullptr);
            if (initial && initial->bytes && !depth) {
                const auto* bytes = static_cast<const uint8_t*>(initial->bytes);
                if (plane == 1) bytes += size_t(initial->rowPitch) * d.height;
                uploadRows(f, made->planes[plane], format, plane == 0 ? texel : 2, 0, 0, width, height, bytes,
                           initial->rowPitch);
            }
        }
        if (f->glGetError() == GL_OUT_OF_MEMORY) return kNComOutOfMemory;
        scope.touch(made->sync, made->isShared());
        scope.worked();
    }
    if (made->isShared()) made->handle = registerSharedTexture(made);
    *texture = NComPtr<Texture2D>::adopt(new Texture2D(core, std::move(made)));
    return kNComOK;
}

NComResult Device::createTexture2D(const ND3D11Texture2DDesc* desc, const ND3D11SubresourceData* initial,
                                   MD3D11Texture2D** texture) {
    if (!desc) return kNComInvalidArgument;
    NComPtr<Texture2D> made;
    NComResult result = makeTexture(*desc, initial, &made);
    if (ncomFailed(result)) return result;
    if (!texture) return kNComFalse;  // the description was checked; nothing is kept
    *texture = made.detach();
    return kNComOK;
}

NComResult Device::createBuffer(const ND3D11BufferDesc* desc, const ND3D11SubresourceData* initial,
                                MD3D11Buffer** buffer) {
    if (!desc || desc->byteWidth == 0) return kNComInvalidArgument;
    const ND3D11BufferDesc& d = *desc;
    bool staging = d.usage == kND3D11UsageStaging;
    if (staging) {
        if (d.bindFlags != 0 || d.cpuAccessFlags == 0) return kNComInvalidArgument;
    } else {
        uint32_t allowed = kND3D11BindVertexBuffer | kND3D11BindIndexBuffer | kND3D11BindConstantBuffer;
        if (d.usage != kND3D11UsageDefault || d.cpuAccessFlags != 0 || d.bindFlags == 0 ||
            (d.bindFlags & ~allowed))
            return kNComInvalidArgument;
        // A constant buffer is bound as nothing else, and is whole 16-byte registers, at most 4096.
        if ((d.bindFlags & kND3D11BindConstantBuffer) &&
            (d.bindFlags != kND3D11BindConstantBuffer || d.byteWidth % 16 != 0 || d.byteWidth > 65536))
            return kNComInvalidArgument;
    }
    if (d.miscFlags != 0) return kNComInvalidArgument;
    Scope scope(*core);
    if (core->removed()) return kNDXGIDeviceRemoved;
    auto made = NComPtr<Buffer>::adopt(new Buffer(core, d));
    made->serial = gl::nextSerial();
    const auto* bytes = initial ? static_cast<const uint8_t*>(initial->bytes) : nullptr;
    if (staging || (d.bindFlags & kND3D11BindIndexBuffer) || core->isProcessor()) {
        if (!made->memory.allocate(d.byteWidth)) return kNComOutOfMemory;
        if (bytes) std::memcpy(made->memory.data(), bytes, d.byteWidth);
    }
    if (!staging && core->usesGL()) {
        if (!scope.hasGL()) return kNDXGIDeviceRemoved;
        QOpenGLFunctions_3_3_Core* f = scope.f();
        made->generation = core->generation;
        f->glGenBuffers(1, &made->name);
        // The copy-write target binds a buffer without touching the vertex array's index binding.
        f->glBindBuffer(GL_COPY_WRITE_BUFFER, made->name);
        std::vector<uint8_t> zeros;
        if (!bytes) zeros.assign(d.byteWidth, 0);
        f->glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(d.byteWidth), bytes ? bytes : zeros.data(),
                        GL_STATIC_DRAW);
        if (f->glGetError() == GL_OUT_OF_MEMORY) return kNComOutOfMemory;
        scope.touch(made->sync, false);
        scope.worked();
    }
    if (!buffer) return kNComFalse;
    *buffer = made.detach();
    return kNComOK;
}

NComResult Device::createShaderResourceView(MD3D11Resource* resource,
                                            const ND3D11ShaderResourceViewDesc* desc,
                                            MD3D11ShaderResourceView** view) {
    Texture2D* texture = textureOf(resource);
    if (!texture || texture->device != core) return kNComInvalidArgument;
    const ND3D11Texture2DDesc& t = texture->core->desc;
    if (!(t.bindFlags & kND3D11BindShaderResource)) return kNComInvalidArgument;
    NDXGIFormat format = desc ? desc->format : t.format;
    if (desc && (desc->viewDimension != kND3D11SRVDimensionTexture2D || desc->mostDetailedMip != 0 ||
                 (desc->mipLevels != 1 && desc->mipLevels != UINT32_MAX)))
        return kNComInvalidArgument;
    uint32_t plane = 0;
    if (t.format == kNDXGIFormatNV12) {
        // A view of one plane: the luma as one channel, the interleaved chroma as two.
        if (format == kNDXGIFormatR8UNorm)
            plane = 0;
        else if (format == kNDXGIFormatR8G8UNorm)
            plane = 1;
        else
            return kNComInvalidArgument;
    } else if (format == kNDXGIFormatUnknown) {
        format = t.format;
    } else if (format != t.format) {
        return kNComInvalidArgument;
    }
    if (core->removed()) return kNDXGIDeviceRemoved;
    if (!view) return kNComFalse;
    *view = new ShaderResourceView(NComPtr<Texture2D>::retain(texture), plane, format);
    return kNComOK;
}

NComResult Device::createRenderTargetView(MD3D11Resource* resource, const ND3D11RenderTargetViewDesc* desc,
                                          MD3D11RenderTargetView** view) {
    Texture2D* texture = textureOf(resource);
    if (!texture || texture->device != core) return kNComInvalidArgument;
    const ND3D11Texture2DDesc& t = texture->core->desc;
    if (!(t.bindFlags & kND3D11BindRenderTarget)) return kNComInvalidArgument;
    if (desc && ((desc->format != kNDXGIFormatUnknown && desc->format != t.format) ||
                 desc->viewDimension != kND3D11RTVDimensionTexture2D || desc->mipSlice != 0))
        return kNComInvalidArgument;
    if (core->removed()) return kNDXGIDeviceRemoved;
    if (!view) return kNComFalse;
    *view = new RenderTargetView(NComPtr<Texture2D>::retain(texture));
    return kNComOK;
}

NComResult Device::createDepthStencilView(MD3D11Resource* resource, const ND3D11DepthStencilViewDesc* desc,
                                          MD3D11DepthStencilView** view) {
    Texture2D* texture = textureOf(resource);
    if (!texture || texture->device != core) return kNComInvalidArgument;
    const ND3D11Texture2DDesc& t = texture->core->desc;
    if (!(t.bindFlags & kND3D11BindDepthStencil)) return kNComInvalidArgument;
    if (desc &&
        ((desc->format != kNDXGIFormatUnknown && desc->format != t.format) ||
         desc->viewDimension != kND3D11DSVDimensionTexture2D || desc->mipSlice != 0 || desc->flags != 0))
        return kNComInvalidArgument;
    if (core->removed()) return kNDXGIDeviceRemoved;
    if (!view) return kNComFalse;
    *view = new DepthStencilView(NComPtr<Texture2D>::retain(texture));
    return kNComOK;
}

NComResult Device::createInputLayout(const ND3D11InputElementDesc* elements, uint32_t count,
                                     const void* byteCode, uint64_t length, MD3D11InputLayout** layout) {
    ND3D11ShaderStage stage;
    std::string name;
    if (!nd3d11ShaderByteCodeRead(byteCode, length, &stage, &name) || stage != kND3D11ShaderStageVertex)
        return kNComInvalidArgument;
    std::shared_ptr<const ND3D11ShaderProgram> program = nd3d11ShaderTableFind(name, stage);
    if (!program || (count > 0 && !elements) || count > 32) return kNComInvalidArgument;
    std::vector<InputLayout::Element> made;
    for (uint32_t i = 0; i < count; ++i) {
        const ND3D11InputElementDesc& e = elements[i];
        uint32_t floats = nd3d11VertexFloatCount(e.format);
        if (!e.semanticName || floats == 0 || e.inputSlot >= kVertexBufferSlots ||
            e.alignedByteOffset % 4 != 0 || e.inputSlotClass != kND3D11InputPerVertexData ||
            e.instanceDataStepRate != 0)
            return kNComInvalidArgument;
        made.push_back({e.semanticName, e.semanticIndex, floats, e.inputSlot, e.alignedByteOffset});
    }
    auto built = NComPtr<InputLayout>::adopt(new InputLayout(core, std::move(made)));
    // Every input the vertex shader reads must be fed.
    for (const ND3D11ShaderInput& input : program->inputs)
        if (!built->find(input.semanticName, input.semanticIndex)) {
            nlog(kND3D11DeviceTag, nullptr, kNLogLevelDebug, "the layout does not feed \"%s\" %u of \"%s\".",
                 input.semanticName.c_str(), input.semanticIndex, name.c_str());
            return kNComInvalidArgument;
        }
    if (core->removed()) return kNDXGIDeviceRemoved;
    if (!layout) return kNComFalse;
    *layout = built.detach();
    return kNComOK;
}

namespace {
template <class ShaderClass, class Interface>
NComResult makeShader(const DeviceCorePtr& core, ND3D11ShaderStage wanted, const void* byteCode,
                      uint64_t length, MD3D11ClassLinkage* linkage, Interface** shader) {
    ND3D11ShaderStage stage;
    std::string name;
    if (linkage || !nd3d11ShaderByteCodeRead(byteCode, length, &stage, &name) || stage != wanted)
        return kNComInvalidArgument;
    std::shared_ptr<const ND3D11ShaderProgram> program = nd3d11ShaderTableFind(name, stage);
    if (!program) {
        nlog(kND3D11DeviceTag, nullptr, kNLogLevelDebug, "no shader \"%s\" in the table.", name.c_str());
        return kNComInvalidArgument;
    }
    if (core->isProcessor() && (wanted == kND3D11ShaderStageVertex ? program->cpu.vertex == nullptr
                                                                   : program->cpu.pixel == nullptr)) {
        nlog(kND3D11DeviceTag, nullptr, kNLogLevelDebug, "shader \"%s\" has no processor stage.",
             name.c_str());
        return kNComInvalidArgument;
    }
    auto made = NComPtr<ShaderClass>::adopt(new ShaderClass(core, program));
    {
        Scope scope(*core);
        if (core->removed()) return kNDXGIDeviceRemoved;
        if (core->usesGL()) {
            if (!scope.hasGL()) return kNDXGIDeviceRemoved;
            if (!compileShader(scope.f(), *program, &made->shader)) return kNComInvalidArgument;
            made->generation = core->generation;
        }
    }
    if (!shader) return kNComFalse;
    *shader = made.detach();
    return kNComOK;
}

// One live state object per description: a new one, or the one the device already has.
template <class StateClass, class Interface, class Desc>
NComResult makeState(const DeviceCorePtr& core, const Desc& desc, Interface** state) {
    std::string key = keyOf(desc);
    std::lock_guard<std::recursive_mutex> hold(core->lock);
    if (core->removed()) return kNDXGIDeviceRemoved;
    auto found = core->states.find(key);
    if (found != core->states.end()) {
        if (!state) return kNComFalse;
        found->second->addRef();
        *state = static_cast<Interface*>(static_cast<StateClass*>(static_cast<Interface*>(found->second)));
        return kNComOK;
    }
    auto made = NComPtr<StateClass>::adopt(new StateClass(core, desc, key));
    if (!state) return kNComFalse;
    core->states[key] = static_cast<Interface*>(made.get());
    *state = made.detach();
    return kNComOK;
}
}  // namespace

NComResult Device::createVertexShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                      MD3D11VertexShader** shader) {
    return makeShader<VertexShader>(core, kND3D11ShaderStageVertex, byteCode, length, linkage, shader);
}

NComResult Device::createPixelShader(const void* byteCode, uint64_t length, MD3D11ClassLinkage* linkage,
                                     MD3D11PixelShader** shader) {
    return makeShader<PixelShader>(core, kND3D11ShaderStagePixel, byteCode, length, linkage, shader);
}

NComResult Device::createBlendState(const ND3D11BlendDesc* desc, MD3D11BlendState** state) {
    if (!desc) return kNComInvalidArgument;
    for (const ND3D11RenderTargetBlendDesc& t : desc->renderTarget)
        if (!validBlend(t.srcBlend) || !validBlend(t.destBlend) || !validBlend(t.srcBlendAlpha) ||
            !validBlend(t.destBlendAlpha) || !validBlendOp(t.blendOp) || !validBlendOp(t.blendOpAlpha) ||
            t.renderTargetWriteMask > 0xF)
            return kNComInvalidArgument;
    return makeState<BlendState>(core, *desc, state);
}

NComResult Device::createDepthStencilState(const ND3D11DepthStencilDesc* desc,
                                           MD3D11DepthStencilState** state) {
    if (!desc || !validComparison(desc->depthFunc) || desc->depthWriteMask > kND3D11DepthWriteMaskAll)
        return kNComInvalidArgument;
    for (const ND3D11DepthStencilOpDesc* face : {&desc->frontFace, &desc->backFace})
        if (!validComparison(face->stencilFunc) || !validStencilOp(face->stencilFailOp) ||
            !validStencilOp(face->stencilDepthFailOp) || !validStencilOp(face->stencilPassOp))
            return kNComInvalidArgument;
    return makeState<DepthStencilState>(core, *desc, state);
}

NComResult Device::createRasterizerState(const ND3D11RasterizerDesc* desc, MD3D11RasterizerState** state) {
    if (!desc || (desc->fillMode != kND3D11FillSolid && desc->fillMode != kND3D11FillWireframe) ||
        desc->cullMode < kND3D11CullNone || desc->cullMode > kND3D11CullBack)
        return kNComInvalidArgument;
    return makeState<RasterizerState>(core, *desc, state);
}

NComResult Device::createSamplerState(const ND3D11SamplerDesc* desc, MD3D11SamplerState** state) {
    if (!desc || !validFilter(desc->filter) || !validAddress(desc->addressU) ||
        !validAddress(desc->addressV) || !validAddress(desc->addressW) || desc->maxAnisotropy < 1 ||
        desc->maxAnisotropy > 16 || desc->minLOD > desc->maxLOD)
        return kNComInvalidArgument;
    Scope scope(*core);
    MD3D11SamplerState* made = nullptr;
    NComResult result = makeState<SamplerState>(core, *desc, &made);
    if (ncomFailed(result)) return result;
    auto* sampler = static_cast<SamplerState*>(made);
    if (sampler->sampler == 0 && scope.hasGL()) {
        makeGLSampler(scope.f(), *desc, &sampler->sampler);
        sampler->generation = core->generation;
    }
    if (!state) {
        made->release();
        return kNComFalse;
    }
    *state = made;
    return kNComOK;
}

NComResult Device::openSharedResource(NDXGISharedHandle handle, const NComGUID& iid, void** resource) {
    if (!resource) return kNComPointer;
    *resource = nullptr;
    std::shared_ptr<TextureCore> shared = findSharedTexture(handle);
    // A GL texture opens on a device of its share group; a texture in memory on a processor device.
    const bool opens =
        shared && (core->isProcessor() ? shared->processor
                                       : shared->generation != 0 && shared->generation == core->generation);
    if (!opens) return kNComInvalidArgument;
    if (core->removed()) return kNDXGIDeviceRemoved;
    auto opened = NComPtr<Texture2D>::adopt(new Texture2D(core, std::move(shared)));
    return opened->queryInterface(iid, resource);
}

// ---- samplers bound to nothing: the platform's default (linear, clamped) ----

GLuint defaultSamplerOf(DeviceCore& core, QOpenGLFunctions_3_3_Core* f) {
    if (!core.defaultSampler) makeGLSampler(f, ND3D11SamplerDesc(), &core.defaultSampler);
    return core.defaultSampler;
}

}  // namespace nd3d11
