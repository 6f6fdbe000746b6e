#include "media/gpu/NMediaSampleBufferD3D11.h"

#include <cstdio>
#include <iterator>

#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"

namespace {

constexpr char kNMediaSampleBufferD3D11Tag[] = "NMediaSampleDXGI";

struct NMediaSampleFlagName {
    uint32_t bit;
    const char* name;
};

constexpr NMediaSampleFlagName kNMediaSampleBindNames[] = {
    {0x1, "D3D11_BIND_VERTEX_BUFFER"},     {0x2, "D3D11_BIND_INDEX_BUFFER"},
    {0x8, "D3D11_BIND_SHADER_RESOURCE"},   {0x10, "D3D11_BIND_STREAM_OUTPUT"},
    {0x20, "D3D11_BIND_RENDER_TARGET"},    {0x40, "D3D11_BIND_DEPTH_STENCIL"},
    {0x80, "D3D11_BIND_UNORDERED_ACCESS"}, {0x200, "D3D11_BIND_DECODER"},
    {0x400, "D3D11_BIND_VIDEO_ENCODER"},
};

constexpr NMediaSampleFlagName kNMediaSampleCPUAccessNames[] = {
    {0x20000, "D3D11_CPU_ACCESS_READ"},
    {0x10000, "D3D11_CPU_ACCESS_WRITE"},
};

constexpr NMediaSampleFlagName kNMediaSampleMiscNames[] = {
    {0x1, "D3D11_RESOURCE_MISC_GENERATE_MIPS"},
    {0x2, "D3D11_RESOURCE_MISC_SHARED"},
    {0x4, "D3D11_RESOURCE_MISC_TEXTURECUBE"},
    {0x10, "D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS"},
    {0x20, "D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS"},
    {0x40, "D3D11_RESOURCE_MISC_BUFFER_STRUCTURED"},
    {0x80, "D3D11_RESOURCE_MISC_RESOURCE_CLAMP"},
    {0x100, "D3D11_RESOURCE_MISC_SHARED_KEYEDMUTEX"},
    {0x200, "D3D11_RESOURCE_MISC_GDI_COMPATIBLE"},
    {0x800, "D3D11_RESOURCE_MISC_SHARED_NTHANDLE"},
    {0x1000, "D3D11_RESOURCE_MISC_RESTRICTED_CONTENT"},
    {0x2000, "D3D11_RESOURCE_MISC_RESTRICT_SHARED_RESOURCE"},
    {0x4000, "D3D11_RESOURCE_MISC_RESTRICT_SHARED_RESOURCE_DRIVER"},
    {0x8000, "D3D11_RESOURCE_MISC_GUARDED"},
    {0x20000, "D3D11_RESOURCE_MISC_TILE_POOL"},
    {0x40000, "D3D11_RESOURCE_MISC_TILED"},
};

std::string mediaSampleHex(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof text, "0x%x", value);
    return text;
}

// The names of the set bits in the table's order joined by " | ", then what is left as one number.
template <size_t N>
std::string mediaSampleFlagText(uint32_t flags, const NMediaSampleFlagName (&names)[N], const char* none) {
    if (flags == 0) return none;
    std::string text;
    uint32_t left = flags;
    for (const NMediaSampleFlagName& name : names) {
        if (!(flags & name.bit)) continue;
        if (!text.empty()) text += " | ";
        text += name.name;
        left &= ~name.bit;
    }
    if (left) {
        if (!text.empty()) text += " | ";
        text += mediaSampleHex(left);
    }
    return text;
}

}  // namespace

// ---- NMediaSampleBufferD3D11 ----

NMediaSampleBufferD3D11::NMediaSampleBufferD3D11(MD3D11Texture2D* texture) : texture_(texture) {
    if (texture_) texture_->addRef();
}

NMediaSampleBufferD3D11::~NMediaSampleBufferD3D11() {
    if (texture_) texture_->release();
}

NRef<NMediaSampleBufferD3D11> NMediaSampleBufferD3D11::bufferWithTexture(MD3D11Texture2D* texture) {
    return nnew<NMediaSampleBufferD3D11>(texture);
}

void* NMediaSampleBufferD3D11::cast(const char* token) {
    N_CAST_AS(NMediaSampleBufferD3D11)
    return NMediaSampleBuffer::cast(token);
}

std::string NMediaSampleBufferD3D11::formatName(uint32_t format) {
    if (format == kNDXGIFormatNV12) return "DXGI_FORMAT_NV12";
    return "format type " + std::to_string(static_cast<int32_t>(format));
}

std::string NMediaSampleBufferD3D11::usageName(uint32_t usage) {
    switch (usage) {
        case kND3D11UsageDefault:
            return "D3D11_USAGE_DEFAULT";
        case kND3D11UsageImmutable:
            return "D3D11_USAGE_IMMUTABLE";
        case kND3D11UsageDynamic:
            return "D3D11_USAGE_DYNAMIC";
        case kND3D11UsageStaging:
            return "D3D11_USAGE_STAGING";
        default:
            return "usage type " + std::to_string(static_cast<int32_t>(usage));
    }
}

std::string NMediaSampleBufferD3D11::bindFlagNames(uint32_t flags) {
    if (flags == kND3D11BindConstantBuffer) return "D3D11_BIND_CONSTANT_BUFFER";
    return mediaSampleFlagText(flags, kNMediaSampleBindNames, "no bind flags");
}

std::string NMediaSampleBufferD3D11::cpuAccessFlagNames(uint32_t flags) {
    return mediaSampleFlagText(flags, kNMediaSampleCPUAccessNames, "no access flags");
}

std::string NMediaSampleBufferD3D11::miscFlagNames(uint32_t flags) {
    return mediaSampleFlagText(flags, kNMediaSampleMiscNames, "no misc flags");
}

NRef<NString> NMediaSampleBufferD3D11::description() {
    if (!texture_) return NString::stringWithUTF8String("NMediaSampleD3D11, no texture.");
    ND3D11Texture2DDesc desc;
    texture_->getDesc(&desc);
    std::string text = "NMediaSampleD3D11:\n{\n";
    text += "\t" + std::to_string(desc.width) + "x" + std::to_string(desc.height) + ",\n";
    text += "\tformat: " + formatName(desc.format) + ",\n";
    text += "\tusage: " + usageName(desc.usage) + ",\n";
    text += "\tbind flags: " + bindFlagNames(desc.bindFlags) + ",\n";
    text += "\tcpu access flags: " + cpuAccessFlagNames(desc.cpuAccessFlags) + ",\n";
    text += "\tmisc flags: " + miscFlagNames(desc.miscFlags) + "\n}";
    return NString::stringWithUTF8String(text.c_str());
}

// ---- NMediaSampleBufferDXGI ----

NMediaSampleBufferDXGI::NMediaSampleBufferDXGI(MDXGISurface* surface, bool mapped,
                                               const NDXGIMappedRect& rect)
    : surface_(surface) {
    if (surface_) surface_->addRef();
    // A mapping without a surface could never be undone: only a surface is taken as mapped.
    if (mapped && surface_) {
        mapped_ = true;
        rect_ = rect;
    }
}

NMediaSampleBufferDXGI::~NMediaSampleBufferDXGI() {
    if (!surface_) return;
    if (mapped_ && ncomFailed(surface_->unmap()))
        nlog(kNMediaSampleBufferD3D11Tag, nullptr, kNLogLevelDebug, "failed to unmap");
    surface_->release();
}

NRef<NMediaSampleBufferDXGI> NMediaSampleBufferDXGI::bufferWithSurface(MDXGISurface* surface, bool mapped,
                                                                       const NDXGIMappedRect& rect) {
    return nnew<NMediaSampleBufferDXGI>(surface, mapped, rect);
}

void* NMediaSampleBufferDXGI::cast(const char* token) {
    N_CAST_AS(NMediaSampleBufferDXGI)
    if (void* p = NMediaSampleBuffer::cast(token)) return p;
    N_CAST_AS(MMediaSampleBufferLocking)
    return nullptr;
}

NRef<NString> NMediaSampleBufferDXGI::description() {
    return NString::stringWithUTF8String("NMediaSampleDXGI");
}

const uint8_t* NMediaSampleBufferDXGI::bytes() {
    return mapped_ ? rect_.bits : nullptr;
}

uint8_t* NMediaSampleBufferDXGI::mutableBytes() {
    return mapped_ ? rect_.bits : nullptr;
}

uint64_t NMediaSampleBufferDXGI::length() {
    if (!mapped_ || !surface_ || rect_.pitch <= 0) return 0;
    NDXGISurfaceDesc desc;
    NComResult result = surface_->getDesc(&desc);
    if (ncomFailed(result)) {
        nlog(kNMediaSampleBufferD3D11Tag, nullptr, kNLogLevelDebug,
             "IDXGISurface::GetDesc failed with error 0x%x.", static_cast<uint32_t>(result));
        return 0;
    }
    return uint64_t(desc.height) * uint64_t(rect_.pitch);
}

NResult NMediaSampleBufferDXGI::lock() {
    if (mapped_) return NResultOK;
    NDXGIMappedRect rect;
    if (!surface_ || ncomFailed(surface_->map(&rect, kNDXGIMapRead))) {
        nlog(kNMediaSampleBufferD3D11Tag, nullptr, kNLogLevelDebug, "failed to lock");
        return NResultFail;
    }
    rect_ = rect;
    mapped_ = true;
    return NResultOK;
}

// ---- adapter contexts ----

void* NVideoAdapterContext::cast(const char* token) {
    N_CAST_AS(NVideoAdapterContext)
    return NObject::cast(token);
}

NVideoAdapterContextDX11::NVideoAdapterContextDX11(MD3D11Device* device, MD3D11DeviceContext* deviceContext)
    : device_(device), deviceContext_(deviceContext) {
    if (device_) device_->addRef();
    if (deviceContext_) deviceContext_->addRef();
}

NVideoAdapterContextDX11::~NVideoAdapterContextDX11() {
    if (deviceContext_) deviceContext_->release();
    if (device_) device_->release();
}

NRef<NVideoAdapterContextDX11> NVideoAdapterContextDX11::contextWithDevice(
    MD3D11Device* device, MD3D11DeviceContext* deviceContext) {
    return nnew<NVideoAdapterContextDX11>(device, deviceContext);
}

void* NVideoAdapterContextDX11::cast(const char* token) {
    N_CAST_AS(NVideoAdapterContextDX11)
    return NVideoAdapterContext::cast(token);
}
