// The processor device: whether it stands in for the display's GL, and its immediate context's draws,
// clears, copies and updates on memory (through ND3D11CpuRaster.h). Its frames are shown in windows
// by ND3D11Windows.cpp.
#include "platform/direct3d/qt/ND3D11Processor.h"

#include <xcb/xcb.h>

#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <QX11Info>
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "foundation/core/NLog.h"
#include "platform/direct3d/ND3D11CpuRaster.h"
#include "platform/direct3d/qt/ND3D11Objects.h"

namespace nd3d11 {

namespace {

constexpr char kND3D11ProcessorTag[] = "D3D11Processor";

struct ProcessorPolicy {
    std::mutex lock;
    bool keptDisplayGL = false;
    int decided = -1;  // -1 not yet, 0 the display's GL, 1 the processor
};

ProcessorPolicy& processorPolicy() {
    static ProcessorPolicy* shared = new ProcessorPolicy;  // kept for the whole process
    return *shared;
}

bool processorEnvironmentSays(const char* name, std::initializer_list<const char*> values) {
    const char* value = std::getenv(name);
    if (!value || !*value) return false;
    if (values.size() == 0) return std::string(value) != "0" && std::string(value) != "false";
    for (const char* wanted : values)
        if (std::string(value) == wanted) return true;
    return false;
}

// Whether the X server offers some way of direct rendering on a GPU.
bool processorServerRendersDirectly() {
    xcb_connection_t* connection = QX11Info::connection();
    if (!connection) return true;  // nothing known: the GL is asked
    const char* const names[] = {"DRI3", "DRI2", "NV-GLX", "ATIFGLEXTENSION"};
    xcb_query_extension_cookie_t cookies[4];
    for (int i = 0; i < 4; ++i)
        cookies[i] = xcb_query_extension(connection, uint16_t(std::strlen(names[i])), names[i]);
    bool any = false;
    for (int i = 0; i < 4; ++i) {
        xcb_query_extension_reply_t* reply = xcb_query_extension_reply(connection, cookies[i], nullptr);
        if (reply) {
            any = any || reply->present;
            std::free(reply);
        }
    }
    return any;
}

// Decides (GUI thread, with a GUI application) whether the display's GL is a software rasteriser.
bool processorDisplayGLIsSoftware(std::string* why) {
    if (processorEnvironmentSays("LIBGL_ALWAYS_SOFTWARE", {})) {
        *why = "LIBGL_ALWAYS_SOFTWARE";
        return true;
    }
    if (processorEnvironmentSays("GALLIUM_DRIVER", {"llvmpipe", "softpipe", "swr"})) {
        *why = "GALLIUM_DRIVER";
        return true;
    }
    if (QX11Info::isPlatformX11() && !processorServerRendersDirectly()) {
        *why = "no direct rendering on the X server";
        return true;
    }
    if (!gl::prepare()) {
        *why = "no OpenGL";
        return true;
    }
    *why = gl::renderer();
    return gl::isSoftware();
}

}  // namespace

namespace processor {

void keepDisplayGL() {
    ProcessorPolicy& policy = processorPolicy();
    std::lock_guard<std::mutex> hold(policy.lock);
    policy.keptDisplayGL = true;
}

bool replacesGL() {
    ProcessorPolicy& policy = processorPolicy();
    {
        std::lock_guard<std::mutex> hold(policy.lock);
        if (policy.keptDisplayGL) return false;
        if (policy.decided >= 0) return policy.decided == 1;
    }
    // Only the GUI thread with a GUI application decides; until then the GL is used.
    if (!gl::isGuiThread() || !qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return false;
    std::string why;
    const bool software = processorDisplayGLIsSoftware(&why);
    std::lock_guard<std::mutex> hold(policy.lock);
    if (policy.decided < 0) {
        policy.decided = software ? 1 : 0;
        if (software)
            nlog(kND3D11ProcessorTag, nullptr, kNLogLevelInfo,
                 "the display's OpenGL is a software rasteriser (%s): the processor draws.", why.c_str());
        else
            nlog(kND3D11ProcessorTag, nullptr, kNLogLevelInfo, "the display's OpenGL is \"%s\".",
                 why.c_str());
    }
    return policy.decided == 1;
}

bool screenMode(NDXGIModeDesc* mode) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen || !mode) return false;
    const QSize size = screen->size() * screen->devicePixelRatio();
    mode->width = uint32_t(size.width());
    mode->height = uint32_t(size.height());
    mode->refreshRate.numerator = uint32_t(std::lround(screen->refreshRate() * 1000.0));
    mode->refreshRate.denominator = 1000;
    mode->format = kNDXGIFormatR8G8B8A8UNorm;
    return true;
}

}  // namespace processor

// ---- the immediate context on memory ----

namespace {

// A plane of a texture in memory as the rasteriser reads or writes it.
ND3D11CpuTarget processorPlane(TextureCore& core, uint32_t plane) {
    ND3D11CpuTarget target;
    target.format = nd3d11CpuTexelFormat(core.desc.format, plane);
    if (core.memory.empty()) return target;
    target.texels = core.memory.data() + (plane == 0 ? 0 : core.layout.secondPlaneOffset);
    target.pitch = core.layout.rowPitch;
    target.width = int32_t(plane == 0 ? core.desc.width : core.desc.width / 2);
    target.height = int32_t(plane == 0 ? core.desc.height : core.desc.height / 2);
    return target;
}

// A plane as draws and copies read it: the caller's rows when the texture reads rows in place
// (MD3D11TextureRowsInPlace), else its own memory.
ND3D11CpuTarget processorSource(TextureCore& core, uint32_t plane) {
    ND3D11CpuTarget target = processorPlane(core, plane);
    if (core.rowsInPlace && plane == 0) {
        // Read only: the rasteriser's textures and the copies never write a source.
        target.texels = const_cast<uint8_t*>(core.rowsInPlace);
        target.pitch = core.rowsInPlacePitch;
    }
    return target;
}

// Before a write into the texture: a texture that reads rows in place takes them into its own memory
// and reads that from then on, so the write changes the texture and never the caller's rows.
void processorOwnMemory(TextureCore& core) {
    if (!core.rowsInPlace) return;
    const ND3D11CpuTarget own = processorPlane(core, 0);
    const size_t rowBytes = size_t(own.width) * nd3d11TexelBytes(core.desc.format);
    if (own.texels)
        for (int32_t row = 0; row < own.height; ++row)
            std::memcpy(own.texels + size_t(row) * own.pitch,
                        core.rowsInPlace + size_t(row) * core.rowsInPlacePitch, rowBytes);
    core.rowsInPlace = nullptr;
    core.rowsInPlacePitch = 0;
}

}  // namespace

void ImmediateContext::settleProcessorClear(TextureCore& core) {
    if (core.pendingClear.flags == 0 || !core.inMemory()) return;
    const TextureCore::PendingClear pending = core.pendingClear;
    core.pendingClear = TextureCore::PendingClear();
    nd3d11CpuClearDepthStencil(processorPlane(core, 0), pending.flags, pending.depth, pending.stencil);
    noteDepthStencilClear();
}

void ImmediateContext::processorClear(TextureCore& core, const float color[4], const ND3D11Rect* rect) {
    if (!core.inMemory() || core.desc.format == kNDXGIFormatNV12 ||
        core.desc.format == kNDXGIFormatD24UNormS8UInt)
        return;
    ND3D11CpuTarget target = processorPlane(core, 0);
    if (rect && target.texels) {
        // The rectangle as a target of its own: the same rows, moved to its first texel.
        target.texels +=
            size_t(rect->top) * target.pitch + size_t(rect->left) * nd3d11TexelBytes(core.desc.format);
        target.width = rect->right - rect->left;
        target.height = rect->bottom - rect->top;
    }
    nd3d11CpuClear(target, color);
}

void ImmediateContext::memoryCopy(Texture2D& destination, uint32_t x, uint32_t y, Texture2D& source,
                                  const ND3D11Box& box) {
    TextureCore& to = *destination.core;
    TextureCore& from = *source.core;
    if (!to.inMemory() || !from.inMemory() || to.memory.empty() || from.memory.empty()) return;
    processorOwnMemory(to);  // (a texture copied into itself then copies within its own memory)
    for (uint32_t plane = 0; plane < from.planeCount(); ++plane) {
        const ND3D11Box part = TextureCore::planeBox(box, plane);
        const uint32_t texel = from.planeTexel(plane);
        const ND3D11CpuTarget rows = processorSource(from, plane);
        const uint64_t toBase = plane == 0 ? 0 : to.layout.secondPlaneOffset;
        const uint32_t toX = plane == 0 ? x : x / 2;
        const uint32_t toY = plane == 0 ? y : y / 2;
        for (uint32_t row = 0; row < part.bottom - part.top; ++row)
            std::memmove(
                to.memory.data() + toBase + uint64_t(toY + row) * to.layout.rowPitch + uint64_t(toX) * texel,
                rows.texels + uint64_t(part.top + row) * rows.pitch + uint64_t(part.left) * texel,
                size_t(part.right - part.left) * texel);
    }
}

void ImmediateContext::processorUpdate(TextureCore& core, const ND3D11Box& box, const uint8_t* bytes,
                                       uint32_t rowPitch) {
    if (!core.inMemory() || core.memory.empty()) return;
    processorOwnMemory(core);
    const uint32_t texel = nd3d11TexelBytes(core.desc.format);
    const size_t rowBytes = size_t(box.right - box.left) * texel;
    for (uint32_t row = 0; row < box.bottom - box.top; ++row)
        std::memcpy(
            core.memory.data() + uint64_t(box.top + row) * core.layout.rowPitch + uint64_t(box.left) * texel,
            bytes + size_t(row) * rowPitch, rowBytes);
}

void ImmediateContext::processorDraw(uint32_t count, uint32_t start, int32_t baseVertex, bool indexed) {
    DeviceCore& core = *device_.core;
    std::lock_guard<std::recursive_mutex> hold(core.lock);
    Pipeline& p = pipeline_;
    if (core.removed() || count == 0 || !p.vertexShader || !p.pixelShader || !p.haveViewport ||
        p.viewport.width <= 0 || p.viewport.height <= 0)
        return;
    const ND3D11PrimitiveTopology topology = p.topology;
    if (topology < kND3D11TopologyPointList || topology > kND3D11TopologyTriangleStrip) return;
    const ND3D11ShaderProgram& vertexProgram = *p.vertexShader->program;
    const ND3D11ShaderProgram& pixelProgram = *p.pixelShader->program;
    if (!vertexProgram.cpu.vertex || !pixelProgram.cpu.pixel) return;
    RenderTargetView* targetView = p.renderTargets[0].get();
    if (!targetView || !targetView->texture->core->inMemory()) return;
    TextureCore& targetCore = *targetView->texture->core;

    // The vertices the bound buffers hold for every input the vertex stage reads, as the GL's draws
    // count them; an input nothing feeds makes the draw impossible.
    struct Feed {
        const uint8_t* bytes = nullptr;  // null: an unbound slot (reads zeros)
        uint64_t size = 0;
        uint64_t start = 0;
        uint32_t stride = 0;
        uint32_t floats = 0;
    };
    const std::vector<ND3D11ShaderInput>& inputs = vertexProgram.inputs;
    const uint32_t inputCount = uint32_t(std::min<size_t>(inputs.size(), kND3D11CpuMaxInputs));
    Feed feeds[kND3D11CpuMaxInputs];
    uint64_t available = UINT64_MAX;
    for (uint32_t i = 0; i < inputCount; ++i) {
        const InputLayout::Element* element =
            p.layout ? p.layout->find(inputs[i].semanticName, inputs[i].semanticIndex) : nullptr;
        if (!element) return;
        const VertexBinding& binding = p.vertexBuffers[element->slot];
        Buffer* buffer = binding.buffer.get();
        if (!buffer || buffer->memory.empty()) continue;
        Feed& feed = feeds[i];
        feed.bytes = buffer->memory.data();
        feed.size = buffer->memory.size();
        feed.start = uint64_t(binding.offset) + element->offset;
        feed.stride = binding.stride;
        feed.floats = element->floats;
        const uint64_t end = feed.start + element->floats * 4u;
        uint64_t whole = 0;
        if (end <= feed.size)
            whole = binding.stride == 0 ? UINT64_MAX : (feed.size - end) / binding.stride + 1;
        available = std::min(available, whole);
    }
    if (available == 0) return;

    // Which vertex each position of the primitive list takes.
    std::vector<uint32_t> order(count);
    if (indexed) {
        Buffer* indices = p.indexBuffer.get();
        const uint32_t size = nd3d11IndexBytes(p.indexFormat);
        if (!indices || size == 0) return;
        const uint64_t first = p.indexOffset + uint64_t(start) * size;
        if (first + uint64_t(count) * size > indices->memory.size()) {
            nlog(kND3D11ProcessorTag, nullptr, kNLogLevelDebug,
                 "indexed draw refused: indices past the index buffer.");
            return;
        }
        const uint8_t* bytes = indices->memory.data() + first;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t index;
            if (size == 4) {
                std::memcpy(&index, bytes + size_t(i) * 4, 4);
            } else {
                uint16_t shortIndex;
                std::memcpy(&shortIndex, bytes + size_t(i) * 2, 2);
                index = shortIndex;
            }
            const int64_t vertex = int64_t(index) + baseVertex;
            if (vertex < 0 || uint64_t(vertex) >= available) {
                nlog(kND3D11ProcessorTag, nullptr, kNLogLevelDebug,
                     "indexed draw refused: index %lld past the %llu vertices bound.", (long long)vertex,
                     (unsigned long long)available);
                return;
            }
            order[i] = uint32_t(vertex);
        }
    } else {
        if (uint64_t(start) + count > available) {
            nlog(kND3D11ProcessorTag, nullptr, kNLogLevelDebug,
                 "draw of vertices %u to %u refused: the buffers hold %llu.", start, start + count - 1,
                 (unsigned long long)available);
            return;
        }
        for (uint32_t i = 0; i < count; ++i) order[i] = start + i;
    }

    // Constant buffers by slot (a slot without a buffer reads zeros).
    ND3D11CpuConstants vertexConstants, pixelConstants;
    for (uint32_t slot = 0; slot < kConstantBufferSlots && slot < kND3D11CpuConstantSlots; ++slot) {
        if (Buffer* buffer = p.vertexConstants[slot].get(); buffer && !buffer->memory.empty()) {
            vertexConstants.data[slot] = buffer->memory.data();
            vertexConstants.size[slot] = uint32_t(buffer->memory.size());
        }
        if (Buffer* buffer = p.pixelConstants[slot].get(); buffer && !buffer->memory.empty()) {
            pixelConstants.data[slot] = buffer->memory.data();
            pixelConstants.size[slot] = uint32_t(buffer->memory.size());
        }
    }

    // The vertex stage, once for each vertex the list names.
    std::vector<ND3D11CpuVertexOut> out(count);
    std::vector<int64_t> done;  // per vertex of the range: its place in `out`, or -1
    uint32_t lowest = *std::min_element(order.begin(), order.end());
    uint32_t highest = *std::max_element(order.begin(), order.end());
    const bool share = uint64_t(highest - lowest) < uint64_t(count) * 4 + 64;
    if (share) done.assign(size_t(highest - lowest) + 1, -1);
    ND3D11CpuVertexIn in;
    in.constants = &vertexConstants;
    float shiftX = 0, shiftY = 0;
    centreShift(&shiftX, &shiftY);
    for (uint32_t i = 0; i < count; ++i) {
        const uint32_t vertex = order[i];
        if (share) {
            int64_t& known = done[vertex - lowest];
            if (known >= 0) {
                out[i] = out[size_t(known)];
                continue;
            }
            known = int64_t(i);
        }
        for (uint32_t k = 0; k < inputCount; ++k) {
            float* value = in.inputs[k];
            value[0] = value[1] = value[2] = 0.0f;
            value[3] = 1.0f;
            const Feed& feed = feeds[k];
            if (!feed.bytes) {
                value[3] = 0.0f;
                continue;
            }
            std::memcpy(value, feed.bytes + feed.start + uint64_t(vertex) * feed.stride, feed.floats * 4u);
        }
        std::memset(out[i].varyings, 0, sizeof out[i].varyings);
        vertexProgram.cpu.vertex(in, &out[i]);
        out[i].position[0] += shiftX * out[i].position[3];
        out[i].position[1] += shiftY * out[i].position[3];
    }

    // Textures of the pixel stage; one that is also a render target reads as unbound.
    ND3D11CpuTexture textures[kND3D11CpuMaxTextures];
    const uint32_t textureCount =
        uint32_t(std::min<size_t>(pixelProgram.textures.size(), kND3D11CpuMaxTextures));
    for (uint32_t unit = 0; unit < textureCount; ++unit) {
        const ND3D11ShaderTexture& texture = pixelProgram.textures[unit];
        ShaderResourceView* view =
            texture.textureSlot < kResourceSlots ? p.resources[texture.textureSlot].get() : nullptr;
        if (!view || !view->texture->core->inMemory()) continue;
        TextureCore& viewed = *view->texture->core;
        bool target = false;
        for (const auto& rtv : p.renderTargets)
            target = target || (rtv && rtv->texture->core == view->texture->core);
        if (target) continue;
        settleProcessorClear(viewed);
        const ND3D11CpuTarget plane = processorSource(viewed, view->plane);
        ND3D11CpuTexture& made = textures[unit];
        made.format =
            nd3d11CpuTexelFormat(view->format == kNDXGIFormatUnknown ? viewed.desc.format : view->format,
                                 viewed.desc.format == kNDXGIFormatNV12 ? view->plane : 0);
        made.texels = plane.texels;
        made.pitch = plane.pitch;
        made.width = plane.width;
        made.height = plane.height;
        ND3D11SamplerDesc sampler;
        if (texture.samplerSlot >= 0 && uint32_t(texture.samplerSlot) < kSamplerSlots &&
            p.samplers[texture.samplerSlot])
            sampler = p.samplers[texture.samplerSlot]->desc;
        made.linear = (uint32_t(sampler.filter) & 0x54) != 0;
        made.addressU = sampler.addressU;
        made.addressV = sampler.addressV;
        std::memcpy(made.border, sampler.borderColor, sizeof made.border);
    }

    ND3D11CpuDraw draw;
    draw.target = processorPlane(targetCore, 0);
    if (DepthStencilView* depth = p.depthStencil.get()) {
        const ND3D11DepthStencilDesc desc =
            p.depthStencilState ? p.depthStencilState->desc : ND3D11DepthStencilDesc();
        if (desc.depthEnable || desc.stencilEnable) {
            settleProcessorClear(*depth->texture->core);
            draw.depth = processorPlane(*depth->texture->core, 0);
        }
    }
    draw.viewport = p.viewport;
    if (p.haveScissor) draw.scissor = p.scissor;
    draw.rasterizer = p.rasterizer ? p.rasterizer->desc : ND3D11RasterizerDesc();
    draw.blend = p.blend ? p.blend->desc.renderTarget[0] : ND3D11RenderTargetBlendDesc();
    std::memcpy(draw.blendFactor, p.blendFactor, sizeof draw.blendFactor);
    draw.depthStencil = p.depthStencilState ? p.depthStencilState->desc : ND3D11DepthStencilDesc();
    draw.stencilRef = p.stencilRef;
    draw.vertex = &vertexProgram.cpu;
    draw.pixel = &pixelProgram.cpu;
    draw.pixelConstants = &pixelConstants;
    draw.textures = textures;
    draw.textureCount = textureCount;
    (void)nd3d11CpuRasterize(draw, topology, out.data(), count);
    noteDrawCall();
}

}  // namespace nd3d11
