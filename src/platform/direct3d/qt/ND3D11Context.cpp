// The immediate context: the bound pipeline, applied to the calling thread's GL context at each
// draw (only what changed since that context last drew), and the clears, copies, updates and maps.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "foundation/core/NLog.h"
#include "platform/direct3d/qt/ND3D11Objects.h"
#include "platform/direct3d/qt/ND3D11System.h"

namespace nd3d11 {

namespace {

constexpr char kND3D11ContextTag[] = "D3D11Context";

GLenum glBlend(ND3D11Blend blend) {
    switch (blend) {
        case kND3D11BlendZero:
            return GL_ZERO;
        case kND3D11BlendOne:
            return GL_ONE;
        case kND3D11BlendSrcColor:
            return GL_SRC_COLOR;
        case kND3D11BlendInvSrcColor:
            return GL_ONE_MINUS_SRC_COLOR;
        case kND3D11BlendSrcAlpha:
            return GL_SRC_ALPHA;
        case kND3D11BlendInvSrcAlpha:
            return GL_ONE_MINUS_SRC_ALPHA;
        case kND3D11BlendDestAlpha:
            return GL_DST_ALPHA;
        case kND3D11BlendInvDestAlpha:
            return GL_ONE_MINUS_DST_ALPHA;
        case kND3D11BlendDestColor:
            return GL_DST_COLOR;
        case kND3D11BlendInvDestColor:
            return GL_ONE_MINUS_DST_COLOR;
    }
    return GL_ZERO;
}

GLenum glBlendOp(ND3D11BlendOp op) {
    switch (op) {
        case kND3D11BlendOpSubtract:
            return GL_FUNC_SUBTRACT;
        case kND3D11BlendOpRevSubtract:
            return GL_FUNC_REVERSE_SUBTRACT;
        case kND3D11BlendOpMin:
            return GL_MIN;
        case kND3D11BlendOpMax:
            return GL_MAX;
        default:
            return GL_FUNC_ADD;
    }
}

GLenum glComparison(ND3D11ComparisonFunc func) {
    // The platform's numbers run in the GL's order: never, less, equal, less-equal, greater,
    // not-equal, greater-equal, always.
    return GL_NEVER + (uint32_t(func) - kND3D11ComparisonNever);
}

GLenum glStencilOp(ND3D11StencilOp op) {
    switch (op) {
        case kND3D11StencilOpZero:
            return GL_ZERO;
        case kND3D11StencilOpReplace:
            return GL_REPLACE;
        case kND3D11StencilOpIncrSat:
            return GL_INCR;
        case kND3D11StencilOpDecrSat:
            return GL_DECR;
        case kND3D11StencilOpInvert:
            return GL_INVERT;
        case kND3D11StencilOpIncr:
            return GL_INCR_WRAP;
        case kND3D11StencilOpDecr:
            return GL_DECR_WRAP;
        default:
            return GL_KEEP;
    }
}

GLenum glTopology(ND3D11PrimitiveTopology topology) {
    switch (topology) {
        case kND3D11TopologyPointList:
            return GL_POINTS;
        case kND3D11TopologyLineList:
            return GL_LINES;
        case kND3D11TopologyLineStrip:
            return GL_LINE_STRIP;
        case kND3D11TopologyTriangleList:
            return GL_TRIANGLES;
        case kND3D11TopologyTriangleStrip:
            return GL_TRIANGLE_STRIP;
        default:
            return GL_NONE;
    }
}

// Draws handed to the GL by every device of the process (tests count them), and depth-stencil
// clears.
std::atomic<uint64_t> drawCalls{0};
std::atomic<uint64_t> depthStencilClears{0};

template <class T, class I>
NComPtr<T> ours(I* object) {
    return NComPtr<T>::retain(static_cast<T*>(object));
}

}  // namespace

void noteDrawCall() {
    drawCalls.fetch_add(1, std::memory_order_relaxed);
}

void noteDepthStencilClear() {
    depthStencilClears.fetch_add(1, std::memory_order_relaxed);
}

// ---- reference count, interfaces ----

NComResult ImmediateContext::queryInterface(const NComGUID& iid, void** out) {
    if (!out) return kNComPointer;
    if (iid == MComUnknown::kIID || iid == MD3D11DeviceChild::kIID || iid == MD3D11DeviceContext::kIID) {
        addRef();
        *out = static_cast<MD3D11DeviceContext*>(this);
        return kNComOK;
    }
    if (iid == MD3D10Multithread::kIID) return device_.queryInterface(iid, out);
    *out = nullptr;
    return kNComNoInterface;
}

uint32_t ImmediateContext::addRef() {
    return device_.addRef();
}

uint32_t ImmediateContext::release() {
    return device_.release();
}

void ImmediateContext::clearState() {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    Pipeline empty;
    std::swap(pipeline_, empty);
}

// ---- binding ----

void ImmediateContext::vsSetShader(MD3D11VertexShader* shader, MD3D11ClassInstance* const*, uint32_t) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.vertexShader = ours<VertexShader>(shader);
}

void ImmediateContext::psSetShader(MD3D11PixelShader* shader, MD3D11ClassInstance* const*, uint32_t) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.pixelShader = ours<PixelShader>(shader);
}

void ImmediateContext::vsSetConstantBuffers(uint32_t startSlot, uint32_t count,
                                            MD3D11Buffer* const* buffers) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < count && startSlot + i < kConstantBufferSlots; ++i)
        pipeline_.vertexConstants[startSlot + i] = ours<Buffer>(buffers ? buffers[i] : nullptr);
}

void ImmediateContext::psSetConstantBuffers(uint32_t startSlot, uint32_t count,
                                            MD3D11Buffer* const* buffers) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < count && startSlot + i < kConstantBufferSlots; ++i)
        pipeline_.pixelConstants[startSlot + i] = ours<Buffer>(buffers ? buffers[i] : nullptr);
}

void ImmediateContext::psSetShaderResources(uint32_t startSlot, uint32_t count,
                                            MD3D11ShaderResourceView* const* views) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < count && startSlot + i < kResourceSlots; ++i)
        pipeline_.resources[startSlot + i] = ours<ShaderResourceView>(views ? views[i] : nullptr);
}

void ImmediateContext::psSetSamplers(uint32_t startSlot, uint32_t count,
                                     MD3D11SamplerState* const* samplers) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < count && startSlot + i < kSamplerSlots; ++i)
        pipeline_.samplers[startSlot + i] = NComPtr<SamplerState>::retain(
            samplers && samplers[i] ? static_cast<SamplerState*>(samplers[i]) : nullptr);
}

void ImmediateContext::iaSetInputLayout(MD3D11InputLayout* layout) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.layout = ours<InputLayout>(layout);
}

void ImmediateContext::iaSetVertexBuffers(uint32_t startSlot, uint32_t count, MD3D11Buffer* const* buffers,
                                          const uint32_t* strides, const uint32_t* offsets) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < count && startSlot + i < kVertexBufferSlots; ++i) {
        VertexBinding& binding = pipeline_.vertexBuffers[startSlot + i];
        binding.buffer = ours<Buffer>(buffers ? buffers[i] : nullptr);
        binding.stride = strides ? strides[i] : 0;
        binding.offset = offsets ? offsets[i] : 0;
    }
}

void ImmediateContext::iaSetIndexBuffer(MD3D11Buffer* buffer, NDXGIFormat format, uint32_t offset) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.indexBuffer = ours<Buffer>(buffer);
    pipeline_.indexFormat = format;
    pipeline_.indexOffset = offset;
}

void ImmediateContext::iaSetPrimitiveTopology(ND3D11PrimitiveTopology topology) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.topology = topology;
}

void ImmediateContext::omSetRenderTargets(uint32_t count, MD3D11RenderTargetView* const* views,
                                          MD3D11DepthStencilView* depthStencil) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i)
        pipeline_.renderTargets[i] = ours<RenderTargetView>(i < count && views ? views[i] : nullptr);
    pipeline_.depthStencil = ours<DepthStencilView>(depthStencil);
}

void ImmediateContext::omSetBlendState(MD3D11BlendState* state, const float blendFactor[4], uint32_t) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.blend = NComPtr<BlendState>::retain(static_cast<BlendState*>(state));
    for (int i = 0; i < 4; ++i) pipeline_.blendFactor[i] = blendFactor ? blendFactor[i] : 1.0f;
}

void ImmediateContext::omSetDepthStencilState(MD3D11DepthStencilState* state, uint32_t stencilRef) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.depthStencilState = NComPtr<DepthStencilState>::retain(static_cast<DepthStencilState*>(state));
    pipeline_.stencilRef = stencilRef;
}

void ImmediateContext::rsSetState(MD3D11RasterizerState* state) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.rasterizer = NComPtr<RasterizerState>::retain(static_cast<RasterizerState*>(state));
}

void ImmediateContext::rsSetViewports(uint32_t count, const ND3D11Viewport* viewports) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    // One viewport is all a shader of this stand-in can address; the first one counts.
    pipeline_.haveViewport = count > 0 && viewports;
    if (pipeline_.haveViewport) pipeline_.viewport = viewports[0];
}

void ImmediateContext::rsSetScissorRects(uint32_t count, const ND3D11Rect* rects) {
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    pipeline_.haveScissor = count > 0 && rects;
    if (pipeline_.haveScissor) pipeline_.scissor = rects[0];
}

// ---- applying the pipeline ----

bool ImmediateContext::applyTargets(Scope& scope) {
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    uint64_t serials[9] = {};
    bool any = false;
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i)
        if (RenderTargetView* view = pipeline_.renderTargets[i].get()) {
            serials[i] = view->texture->core->serial;
            scope.touch(view->texture->core->sync, view->texture->core->isShared());
            any = true;
        }
    if (DepthStencilView* view = pipeline_.depthStencil.get()) {
        serials[8] = view->texture->core->serial;
        scope.touch(view->texture->core->sync, false);
        any = true;
    }
    if (!any) return false;
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.drawFramebuffer);
    if (thread.applied.attachmentsKnown &&
        std::memcmp(thread.applied.attachments, serials, sizeof serials) == 0)
        return true;
    GLenum buffers[kRenderTargetSlots];
    for (uint32_t i = 0; i < kRenderTargetSlots; ++i) {
        RenderTargetView* view = pipeline_.renderTargets[i].get();
        f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i, GL_TEXTURE_2D,
                                  view ? view->texture->core->planes[0] : 0, 0);
        buffers[i] = view ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
    }
    DepthStencilView* depth = pipeline_.depthStencil.get();
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D,
                              depth ? depth->texture->core->planes[0] : 0, 0);
    f->glDrawBuffers(kRenderTargetSlots, buffers);
    std::memcpy(thread.applied.attachments, serials, sizeof serials);
    thread.applied.attachmentsKnown = true;
    return true;
}

bool ImmediateContext::applyProgram(Scope& scope, LinkedProgram** linked) {
    QOpenGLFunctions_3_3_Core* f = scope.f();
    DeviceCore& core = *device_.core;
    VertexShader& vertex = *pipeline_.vertexShader.get();
    PixelShader& pixel = *pipeline_.pixelShader.get();
    if (vertex.generation != core.generation || pixel.generation != core.generation) return false;
    auto key = std::make_pair(vertex.serial, pixel.serial);
    auto found = core.programs.find(key);
    if (found == core.programs.end()) {
        LinkedProgram made;
        made.program = f->glCreateProgram();
        f->glAttachShader(made.program, vertex.shader);
        f->glAttachShader(made.program, pixel.shader);
        // Vertex inputs get the locations of their place in the table's list.
        for (size_t i = 0; i < vertex.program->inputs.size(); ++i)
            f->glBindAttribLocation(made.program, GLuint(i), vertex.program->inputs[i].attribute.c_str());
        f->glLinkProgram(made.program);
        GLint status = 0;
        f->glGetProgramiv(made.program, GL_LINK_STATUS, &status);
        if (!status) {
            char log[1024] = {};
            f->glGetProgramInfoLog(made.program, sizeof log - 1, nullptr, log);
            nlog(kND3D11ContextTag, nullptr, kNLogLevelInfo, "\"%s\" and \"%s\" do not link: %s",
                 vertex.program->name.c_str(), pixel.program->name.c_str(), log);
            f->glDeleteProgram(made.program);
            made.program = 0;
        } else {
            made.linked = true;
            f->glUseProgram(made.program);
            auto bindBlocks = [&](const ND3D11ShaderProgram& program, GLuint base) {
                for (const ND3D11ShaderConstantBuffer& buffer : program.constantBuffers) {
                    GLuint index = f->glGetUniformBlockIndex(made.program, buffer.block.c_str());
                    if (index == GL_INVALID_INDEX || buffer.slot >= kConstantBufferSlots) continue;
                    f->glUniformBlockBinding(made.program, index, base + buffer.slot);
                    GLint size = 0;
                    f->glGetActiveUniformBlockiv(made.program, index, GL_UNIFORM_BLOCK_DATA_SIZE, &size);
                    made.blocks.push_back({base + buffer.slot, size});
                }
            };
            made.centreShift = f->glGetUniformLocation(made.program, "nd3d11_centreShift");
            bindBlocks(*vertex.program, 0);
            bindBlocks(*pixel.program, kPixelBindingBase);
            for (size_t unit = 0; unit < pixel.program->textures.size(); ++unit) {
                GLint location =
                    f->glGetUniformLocation(made.program, pixel.program->textures[unit].uniform.c_str());
                if (location >= 0) f->glUniform1i(location, GLint(unit));
            }
        }
        found = core.programs.emplace(key, std::move(made)).first;
    }
    if (!found->second.linked) return false;
    f->glUseProgram(found->second.program);
    if (found->second.centreShift >= 0) {
        float x = 0, y = 0;
        centreShift(&x, &y);
        f->glUniform2f(found->second.centreShift, x, y);
    }
    *linked = &found->second;
    return true;
}

void ImmediateContext::centreShift(float* x, float* y) const {
    *x = *y = 0;
    const ND3D11Viewport& v = pipeline_.viewport;
    if (!pipeline_.integerPixelCentres || !pipeline_.haveViewport || v.width <= 0 || v.height <= 0) return;
    *x = 1.0f / v.width;
    *y = -1.0f / v.height;
}

void ImmediateContext::applyFixedFunction(ThreadGL& thread) {
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    AppliedState& applied = thread.applied;

    uint64_t blendSerial = pipeline_.blend ? pipeline_.blend->serial : kDefaultBlendSerial;
    if (applied.blend != blendSerial) {
        ND3D11BlendDesc desc = pipeline_.blend ? pipeline_.blend->desc : ND3D11BlendDesc();
        // The first target's blending serves every target: the GL 3.3 core blends all alike.
        const ND3D11RenderTargetBlendDesc& target = desc.renderTarget[0];
        if (target.blendEnable) {
            f->glEnable(GL_BLEND);
            f->glBlendFuncSeparate(glBlend(target.srcBlend), glBlend(target.destBlend),
                                   glBlend(target.srcBlendAlpha), glBlend(target.destBlendAlpha));
            f->glBlendEquationSeparate(glBlendOp(target.blendOp), glBlendOp(target.blendOpAlpha));
        } else {
            f->glDisable(GL_BLEND);
        }
        uint8_t mask = target.renderTargetWriteMask;
        f->glColorMask(mask & 1, (mask >> 1) & 1, (mask >> 2) & 1, (mask >> 3) & 1);
        if (desc.alphaToCoverageEnable)
            f->glEnable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        else
            f->glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
        applied.blend = blendSerial;
    }
    if (std::memcmp(applied.blendFactor, pipeline_.blendFactor, sizeof applied.blendFactor) != 0) {
        f->glBlendColor(pipeline_.blendFactor[0], pipeline_.blendFactor[1], pipeline_.blendFactor[2],
                        pipeline_.blendFactor[3]);
        std::memcpy(applied.blendFactor, pipeline_.blendFactor, sizeof applied.blendFactor);
    }

    uint64_t depthSerial =
        pipeline_.depthStencilState ? pipeline_.depthStencilState->serial : kDefaultDepthStencilSerial;
    if (applied.depthStencil != depthSerial || applied.stencilRef != pipeline_.stencilRef) {
        ND3D11DepthStencilDesc desc =
            pipeline_.depthStencilState ? pipeline_.depthStencilState->desc : ND3D11DepthStencilDesc();
        if (desc.depthEnable) {
            f->glEnable(GL_DEPTH_TEST);
            f->glDepthFunc(glComparison(desc.depthFunc));
        } else {
            f->glDisable(GL_DEPTH_TEST);
        }
        f->glDepthMask(desc.depthWriteMask == kND3D11DepthWriteMaskAll ? GL_TRUE : GL_FALSE);
        if (desc.stencilEnable) {
            f->glEnable(GL_STENCIL_TEST);
            GLint ref = GLint(pipeline_.stencilRef & 0xFF);
            f->glStencilFuncSeparate(GL_FRONT, glComparison(desc.frontFace.stencilFunc), ref,
                                     desc.stencilReadMask);
            f->glStencilFuncSeparate(GL_BACK, glComparison(desc.backFace.stencilFunc), ref,
                                     desc.stencilReadMask);
            f->glStencilOpSeparate(GL_FRONT, glStencilOp(desc.frontFace.stencilFailOp),
                                   glStencilOp(desc.frontFace.stencilDepthFailOp),
                                   glStencilOp(desc.frontFace.stencilPassOp));
            f->glStencilOpSeparate(GL_BACK, glStencilOp(desc.backFace.stencilFailOp),
                                   glStencilOp(desc.backFace.stencilDepthFailOp),
                                   glStencilOp(desc.backFace.stencilPassOp));
            f->glStencilMask(desc.stencilWriteMask);
        } else {
            f->glDisable(GL_STENCIL_TEST);
        }
        applied.depthStencil = depthSerial;
        applied.stencilRef = pipeline_.stencilRef;
    }

    uint64_t rasterSerial = pipeline_.rasterizer ? pipeline_.rasterizer->serial : kDefaultRasterizerSerial;
    ND3D11RasterizerDesc raster = pipeline_.rasterizer ? pipeline_.rasterizer->desc : ND3D11RasterizerDesc();
    if (applied.rasterizer != rasterSerial) {
        if (raster.cullMode == kND3D11CullNone) {
            f->glDisable(GL_CULL_FACE);
        } else {
            f->glEnable(GL_CULL_FACE);
            f->glCullFace(raster.cullMode == kND3D11CullFront ? GL_FRONT : GL_BACK);
        }
        // The GL sees the target with its first row at the bottom, the mirror of Direct3D's view:
        // a triangle clockwise on the Direct3D screen turns counter-clockwise for the GL.
        f->glFrontFace(raster.frontCounterClockwise ? GL_CW : GL_CCW);
        f->glPolygonMode(GL_FRONT_AND_BACK, raster.fillMode == kND3D11FillWireframe ? GL_LINE : GL_FILL);
        if (raster.depthBias != 0 || raster.slopeScaledDepthBias != 0.0f) {
            // A bias unit of a 24-bit depth buffer is the GL's smallest resolvable difference too.
            f->glEnable(GL_POLYGON_OFFSET_FILL);
            f->glPolygonOffset(raster.slopeScaledDepthBias, float(raster.depthBias));
        } else {
            f->glDisable(GL_POLYGON_OFFSET_FILL);
        }
        if (raster.depthClipEnable)
            f->glDisable(GL_DEPTH_CLAMP);
        else
            f->glEnable(GL_DEPTH_CLAMP);
        if (raster.scissorEnable)
            f->glEnable(GL_SCISSOR_TEST);
        else
            f->glDisable(GL_SCISSOR_TEST);
        applied.rasterizer = rasterSerial;
    }
    if (raster.scissorEnable) {
        // Rows count from the top on both sides: the target's first row is the GL's row 0.
        ND3D11Rect rect = pipeline_.haveScissor ? pipeline_.scissor : ND3D11Rect();
        if (!applied.scissorKnown || std::memcmp(&applied.scissor, &rect, sizeof rect) != 0) {
            f->glScissor(rect.left, rect.top, std::max(0, rect.right - rect.left),
                         std::max(0, rect.bottom - rect.top));
            applied.scissor = rect;
            applied.scissorKnown = true;
        }
    }
    const ND3D11Viewport& viewport = pipeline_.viewport;
    if (!applied.viewportKnown || std::memcmp(&applied.viewport, &viewport, sizeof viewport) != 0) {
        f->glViewport(GLint(std::lround(viewport.topLeftX)), GLint(std::lround(viewport.topLeftY)),
                      GLsizei(std::lround(viewport.width)), GLsizei(std::lround(viewport.height)));
        f->glDepthRange(viewport.minDepth, viewport.maxDepth);
        applied.viewport = viewport;
        applied.viewportKnown = true;
    }
}

void ImmediateContext::applyInputs(Scope& scope, uint64_t* vertices) {
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    f->glBindVertexArray(thread.vertexArray);
    *vertices = UINT64_MAX;
    const std::vector<ND3D11ShaderInput>& inputs = pipeline_.vertexShader->program->inputs;
    uint32_t used = uint32_t(inputs.size());
    for (uint32_t i = 0; i < used; ++i) {
        const InputLayout::Element* element =
            pipeline_.layout ? pipeline_.layout->find(inputs[i].semanticName, inputs[i].semanticIndex)
                             : nullptr;
        if (!element) {  // nothing feeds the input: the draw cannot be made
            *vertices = 0;
            continue;
        }
        const VertexBinding& binding = pipeline_.vertexBuffers[element->slot];
        Buffer* buffer = binding.buffer.get();
        if (!buffer || buffer->name == 0) {
            // An unbound slot reads zeros.
            f->glDisableVertexAttribArray(i);
            f->glVertexAttribP4ui(i, GL_UNSIGNED_INT_2_10_10_10_REV, GL_FALSE, 0);
            continue;
        }
        scope.touch(buffer->sync, false);
        uint64_t start = uint64_t(binding.offset) + element->offset;
        f->glBindBuffer(GL_ARRAY_BUFFER, buffer->name);
        f->glVertexAttribPointer(i, GLint(element->floats), GL_FLOAT, GL_FALSE, GLsizei(binding.stride),
                                 reinterpret_cast<const void*>(uintptr_t(start)));
        f->glEnableVertexAttribArray(i);
        // How many whole vertices the buffer holds for this input.
        uint64_t end = start + element->floats * 4u;
        uint64_t available = 0;
        if (end <= buffer->desc.byteWidth)
            available =
                binding.stride == 0 ? UINT64_MAX : (buffer->desc.byteWidth - end) / binding.stride + 1;
        *vertices = std::min(*vertices, available);
    }
    for (uint32_t i = used; i < thread.enabledAttributes; ++i) f->glDisableVertexAttribArray(i);
    thread.enabledAttributes = used;
    Buffer* indices = pipeline_.indexBuffer.get();
    f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices ? indices->name : 0);
    if (indices) scope.touch(indices->sync, false);
}

bool ImmediateContext::applyPipeline(Scope& scope, uint64_t* vertices) {
    if (!scope.hasGL() || !pipeline_.vertexShader || !pipeline_.pixelShader || !pipeline_.haveViewport ||
        pipeline_.viewport.width <= 0 || pipeline_.viewport.height <= 0)
        return false;
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    settleClearsForDraw(scope);
    if (!applyTargets(scope)) return false;
    LinkedProgram* linked = nullptr;
    if (!applyProgram(scope, &linked)) return false;
    applyFixedFunction(thread);

    // Constant buffers; one smaller than its block (or none) is read through a copy padded with zeros,
    // as the platform reads zeros past a buffer's end.
    for (const LinkedProgram::Block& block : linked->blocks) {
        Buffer* buffer = block.binding < kPixelBindingBase
                             ? pipeline_.vertexConstants[block.binding].get()
                             : pipeline_.pixelConstants[block.binding - kPixelBindingBase].get();
        if (buffer && buffer->name) scope.touch(buffer->sync, false);
        if (buffer && buffer->name && GLint(buffer->desc.byteWidth) >= block.size) {
            f->glBindBufferBase(GL_UNIFORM_BUFFER, block.binding, buffer->name);
            continue;
        }
        GLuint& padded = thread.paddedUniforms[block.binding];
        if (!padded) f->glGenBuffers(1, &padded);
        std::vector<uint8_t> zeros(size_t(std::max(block.size, 16)), 0);
        f->glBindBuffer(GL_COPY_WRITE_BUFFER, padded);
        f->glBufferData(GL_COPY_WRITE_BUFFER, GLsizeiptr(zeros.size()), zeros.data(), GL_STREAM_DRAW);
        if (buffer && buffer->name) {
            f->glBindBuffer(GL_COPY_READ_BUFFER, buffer->name);
            f->glCopyBufferSubData(GL_COPY_READ_BUFFER, GL_COPY_WRITE_BUFFER, 0, 0,
                                   GLsizeiptr(buffer->desc.byteWidth));
        }
        f->glBindBufferBase(GL_UNIFORM_BUFFER, block.binding, padded);
    }

    // Textures of the pixel stage, each on a unit of its own with its sampler. A texture that is
    // also a render target now reads as unbound, as the platform unbinds it.
    const std::vector<ND3D11ShaderTexture>& textures = pipeline_.pixelShader->program->textures;
    for (size_t unit = 0; unit < textures.size(); ++unit) {
        const ND3D11ShaderTexture& texture = textures[unit];
        f->glActiveTexture(GLenum(GL_TEXTURE0 + unit));
        ShaderResourceView* view =
            texture.textureSlot < kResourceSlots ? pipeline_.resources[texture.textureSlot].get() : nullptr;
        GLuint name = 0;
        if (view && view->texture->core->generation == device_.core->generation) {
            bool target = false;
            for (const auto& rtv : pipeline_.renderTargets)
                target = target || (rtv && rtv->texture->core == view->texture->core);
            if (!target) {
                name = view->texture->core->planes[view->plane];
                scope.touch(view->texture->core->sync, view->texture->core->isShared());
            }
        }
        f->glBindTexture(GL_TEXTURE_2D, name);
        GLuint sampler = 0;
        if (texture.samplerSlot >= 0) {
            SamplerState* state = uint32_t(texture.samplerSlot) < kSamplerSlots
                                      ? pipeline_.samplers[texture.samplerSlot].get()
                                      : nullptr;
            sampler = state && state->sampler ? state->sampler : defaultSamplerOf(*device_.core, f);
        }
        f->glBindSampler(GLuint(unit), sampler);
    }
    applyInputs(scope, vertices);
    return *vertices > 0;
}

// ---- drawing ----

void ImmediateContext::draw(uint32_t vertexCount, uint32_t startVertex) {
    if (device_.core->isProcessor()) {
        processorDraw(vertexCount, startVertex, 0, false);
        return;
    }
    Scope scope(*device_.core);
    GLenum mode = glTopology(pipeline_.topology);
    if (!scope.hasGL() || vertexCount == 0 || mode == GL_NONE) return;
    uint64_t vertices = 0;
    if (!applyPipeline(scope, &vertices)) return;
    if (uint64_t(startVertex) + vertexCount > vertices) {
        nlog(kND3D11ContextTag, nullptr, kNLogLevelDebug,
             "draw of vertices %u to %u refused: the buffers hold %llu.", startVertex,
             startVertex + vertexCount - 1, (unsigned long long)vertices);
        return;
    }
    scope.f()->glDrawArrays(mode, GLint(startVertex), GLsizei(vertexCount));
    drawCalls.fetch_add(1, std::memory_order_relaxed);
    scope.worked();
}

void ImmediateContext::drawIndexed(uint32_t indexCount, uint32_t startIndex, int32_t baseVertex) {
    if (device_.core->isProcessor()) {
        processorDraw(indexCount, startIndex, baseVertex, true);
        return;
    }
    Scope scope(*device_.core);
    GLenum mode = glTopology(pipeline_.topology);
    Buffer* indices = pipeline_.indexBuffer.get();
    uint32_t size = nd3d11IndexBytes(pipeline_.indexFormat);
    if (!scope.hasGL() || indexCount == 0 || mode == GL_NONE || !indices || size == 0) return;
    uint64_t first = pipeline_.indexOffset + uint64_t(startIndex) * size;
    uint64_t end = first + uint64_t(indexCount) * size;
    if (end > indices->memory.size()) {
        nlog(kND3D11ContextTag, nullptr, kNLogLevelDebug,
             "indexed draw refused: indices past the index buffer.");
        return;
    }
    uint64_t vertices = 0;
    if (!applyPipeline(scope, &vertices)) return;
    // Every index, moved by the base vertex, must name a vertex the bound buffers hold.
    int64_t lowest = INT64_MAX;
    int64_t highest = INT64_MIN;
    const uint8_t* bytes = indices->memory.data() + first;
    for (uint32_t i = 0; i < indexCount; ++i) {
        uint32_t index;
        if (size == 4) {
            std::memcpy(&index, bytes + size_t(i) * 4, 4);
        } else {
            uint16_t shortIndex;
            std::memcpy(&shortIndex, bytes + size_t(i) * 2, 2);
            index = shortIndex;
        }
        lowest = std::min<int64_t>(lowest, index);
        highest = std::max<int64_t>(highest, index);
    }
    if (lowest + baseVertex < 0 || uint64_t(highest + baseVertex) >= vertices) {
        nlog(kND3D11ContextTag, nullptr, kNLogLevelDebug,
             "indexed draw refused: index %lld past the %llu vertices bound.",
             (long long)(highest + baseVertex), (unsigned long long)vertices);
        return;
    }
    scope.f()->glDrawElementsBaseVertex(mode, GLsizei(indexCount),
                                        size == 4 ? GL_UNSIGNED_INT : GL_UNSIGNED_SHORT,
                                        reinterpret_cast<const void*>(uintptr_t(first)), baseVertex);
    drawCalls.fetch_add(1, std::memory_order_relaxed);
    scope.worked();
}

// ---- clears ----

void ImmediateContext::clearRenderTargetView(MD3D11RenderTargetView* view, const float color[4]) {
    auto* target = static_cast<RenderTargetView*>(view);
    if (device_.core->isProcessor()) {
        if (!target || !color || target->texture->device != device_.core) return;
        std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
        if (!device_.core->removed()) processorClear(*target->texture->core, color);
        return;
    }
    Scope scope(*device_.core);
    if (!scope.hasGL() || !target || !color || target->texture->device != device_.core) return;
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    TextureCore& core = *target->texture->core;
    scope.touch(core.sync, core.isShared());
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.writeFramebuffer);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, core.planes[0], 0);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    f->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    // A clear ignores the scissor and the write mask.
    f->glDisable(GL_SCISSOR_TEST);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    f->glClearBufferfv(GL_COLOR, 0, color);
    thread.applied.blend = 0;
    thread.applied.rasterizer = 0;
    scope.worked();
}

void ImmediateContext::clearView(MD3D11RenderTargetView* view, const float color[4], const ND3D11Rect* rects,
                                 uint32_t count) {
    auto* target = static_cast<RenderTargetView*>(view);
    if (!target || !color || !rects || count == 0 || target->texture->device != device_.core) return;
    TextureCore& core = *target->texture->core;
    const int32_t width = int32_t(core.desc.width), height = int32_t(core.desc.height);
    // Each rectangle cut to the target; empty ones clear nothing.
    auto cut = [&](const ND3D11Rect& rect, ND3D11Rect* out) {
        out->left = std::max(rect.left, 0);
        out->top = std::max(rect.top, 0);
        out->right = std::min(rect.right, width);
        out->bottom = std::min(rect.bottom, height);
        return out->left < out->right && out->top < out->bottom;
    };
    if (device_.core->isProcessor()) {
        std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
        if (device_.core->removed()) return;
        for (uint32_t i = 0; i < count; ++i) {
            ND3D11Rect rect;
            if (cut(rects[i], &rect)) processorClear(core, color, &rect);
        }
        return;
    }
    Scope scope(*device_.core);
    if (!scope.hasGL()) return;
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    scope.touch(core.sync, core.isShared());
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.writeFramebuffer);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, core.planes[0], 0);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    f->glDrawBuffer(GL_COLOR_ATTACHMENT0);
    f->glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The texture's first row is its top (as every target of the stand-in): a rectangle's rows are
    // the GL's rows as they are.
    f->glEnable(GL_SCISSOR_TEST);
    for (uint32_t i = 0; i < count; ++i) {
        ND3D11Rect rect;
        if (!cut(rects[i], &rect)) continue;
        f->glScissor(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
        f->glClearBufferfv(GL_COLOR, 0, color);
    }
    f->glDisable(GL_SCISSOR_TEST);
    thread.applied.blend = 0;
    thread.applied.rasterizer = 0;
    thread.applied.scissorKnown = false;
    scope.worked();
}

void ImmediateContext::clearDepthStencilView(MD3D11DepthStencilView* view, uint32_t clearFlags, float depth,
                                             uint8_t stencil) {
    Scope scope(*device_.core);
    auto* target = static_cast<DepthStencilView*>(view);
    const bool processor = device_.core->isProcessor() && !device_.core->removed();
    if ((!scope.hasGL() && !processor) || !target || target->texture->device != device_.core) return;
    clearFlags &= kND3D11ClearDepth | kND3D11ClearStencil;
    if (clearFlags == 0) return;
    const float value = std::min(1.0f, std::max(0.0f, depth));
    TextureCore& core = *target->texture->core;
    if (core.isShared()) {
        if (processor) {
            core.pendingClear.flags = clearFlags;
            core.pendingClear.depth = value;
            core.pendingClear.stencil = stencil;
            settleProcessorClear(core);
        } else {
            clearDepthStencilNow(scope, core, clearFlags, value, stencil);
        }
        return;
    }
    // A view is the whole texture, so this clear replaces whatever a pending one set for its parts.
    TextureCore::PendingClear& pending = core.pendingClear;
    pending.flags |= clearFlags;
    if (clearFlags & kND3D11ClearDepth) pending.depth = value;
    if (clearFlags & kND3D11ClearStencil) pending.stencil = stencil;
}

void ImmediateContext::settleClearsForDraw(Scope& scope) {
    // Before any of the draw's own state is applied: a clear binds and sets state of its own.
    if (DepthStencilView* view = pipeline_.depthStencil.get()) {
        // The GL neither reads nor writes depth and stencil while their tests are off.
        const ND3D11DepthStencilDesc desc =
            pipeline_.depthStencilState ? pipeline_.depthStencilState->desc : ND3D11DepthStencilDesc();
        if (desc.depthEnable || desc.stencilEnable) settleClear(scope, *view->texture->core);
    }
    for (const ND3D11ShaderTexture& texture : pipeline_.pixelShader->program->textures) {
        ShaderResourceView* view =
            texture.textureSlot < kResourceSlots ? pipeline_.resources[texture.textureSlot].get() : nullptr;
        if (view && view->texture->core->generation == device_.core->generation)
            settleClear(scope, *view->texture->core);
    }
}

void ImmediateContext::settleClear(Scope& scope, TextureCore& core) {
    if (core.pendingClear.flags == 0) return;
    const TextureCore::PendingClear pending = core.pendingClear;
    core.pendingClear = TextureCore::PendingClear();
    clearDepthStencilNow(scope, core, pending.flags, pending.depth, pending.stencil);
}

void ImmediateContext::clearDepthStencilNow(Scope& scope, TextureCore& core, uint32_t clearFlags, float value,
                                            uint8_t stencil) {
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    scope.touch(core.sync, false);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.writeFramebuffer);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, core.planes[0],
                              0);
    f->glDrawBuffer(GL_NONE);
    f->glDisable(GL_SCISSOR_TEST);
    f->glDepthMask(GL_TRUE);
    f->glStencilMask(0xFF);
    GLint stencilValue = stencil;
    if (clearFlags == (kND3D11ClearDepth | kND3D11ClearStencil))
        f->glClearBufferfi(GL_DEPTH_STENCIL, 0, value, stencilValue);
    else if (clearFlags == kND3D11ClearDepth)
        f->glClearBufferfv(GL_DEPTH, 0, &value);
    else
        f->glClearBufferiv(GL_STENCIL, 0, &stencilValue);
    thread.applied.depthStencil = 0;
    thread.applied.rasterizer = 0;
    depthStencilClears.fetch_add(1, std::memory_order_relaxed);
    scope.worked();
}

// ---- copies, updates, maps ----

bool finishReadbacks(Scope& scope, TextureCore& core, bool wait) {
    if (core.readbacks.empty()) return true;
    if (!scope.hasGL() || core.packBuffer == 0) {
        core.readbacks.clear();
        return true;
    }
    for (TextureCore::Readback& readback : core.readbacks)
        if (!gl::fenceSignaled(*scope.thread, *readback.fence, wait)) return false;
    QOpenGLFunctions_3_3_Core* f = scope.f();
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, core.packBuffer);
    const auto* landed = static_cast<const uint8_t*>(
        f->glMapBufferRange(GL_PIXEL_PACK_BUFFER, 0, GLsizeiptr(core.layout.totalBytes), GL_MAP_READ_BIT));
    if (landed) {
        for (const TextureCore::Readback& readback : core.readbacks)
            for (uint32_t row = 0; row < readback.rows; ++row) {
                uint64_t at = readback.offset + uint64_t(row) * core.layout.rowPitch;
                std::memcpy(core.memory.data() + at, landed + at, readback.rowBytes);
            }
        f->glUnmapBuffer(GL_PIXEL_PACK_BUFFER);
    }
    f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
    core.readbacks.clear();
    return true;
}

void ImmediateContext::copyTexture(Scope& scope, Texture2D& destination, uint32_t x, uint32_t y,
                                   Texture2D& source, const ND3D11Box& box) {
    TextureCore& to = *destination.core;
    TextureCore& from = *source.core;
    if (from.isStaging() && to.isStaging()) {
        (void)finishReadbacks(scope, from, true);  // waiting: they finish
        (void)finishReadbacks(scope, to, true);
        memoryCopy(destination, x, y, source, box);
        return;
    }
    if (!scope.hasGL()) return;
    ThreadGL& thread = *scope.thread;
    QOpenGLFunctions_3_3_Core* f = thread.gl;
    if (from.isStaging()) {
        // Memory to the GPU: the rows go up from the staging memory.
        (void)finishReadbacks(scope, from, true);
        settleClear(scope, to);
        scope.touch(to.sync, to.isShared());
        for (uint32_t plane = 0; plane < to.planeCount(); ++plane) {
            ND3D11Box part = TextureCore::planeBox(box, plane);
            uint64_t base = plane == 0 ? 0 : from.layout.secondPlaneOffset;
            uint32_t texel = from.planeTexel(plane);
            const uint8_t* rows = from.memory.data() + base + uint64_t(part.top) * from.layout.rowPitch +
                                  uint64_t(part.left) * texel;
            uploadRows(f, to.planes[plane], glFormatOf(to.desc.format, plane), texel, plane == 0 ? x : x / 2,
                       plane == 0 ? y : y / 2, part.right - part.left, part.bottom - part.top, rows,
                       from.layout.rowPitch);
        }
        scope.worked();
        return;
    }
    settleClear(scope, from);
    scope.touch(from.sync, from.isShared());
    f->glDisable(GL_SCISSOR_TEST);
    thread.applied.rasterizer = 0;
    if (to.isStaging()) {
        // The GPU to memory: read back into the pack buffer now; the rows reach the memory when a map
        // finds the fence signalled.
        if (!to.packBuffer) {
            f->glGenBuffers(1, &to.packBuffer);
            f->glBindBuffer(GL_PIXEL_PACK_BUFFER, to.packBuffer);
            f->glBufferData(GL_PIXEL_PACK_BUFFER, GLsizeiptr(to.layout.totalBytes), nullptr, GL_STREAM_READ);
        }
        f->glBindBuffer(GL_PIXEL_PACK_BUFFER, to.packBuffer);
        f->glBindFramebuffer(GL_READ_FRAMEBUFFER, thread.readFramebuffer);
        size_t first = to.readbacks.size();
        for (uint32_t plane = 0; plane < from.planeCount(); ++plane) {
            ND3D11Box part = TextureCore::planeBox(box, plane);
            uint32_t texel = from.planeTexel(plane);
            uint32_t toX = plane == 0 ? x : x / 2;
            uint32_t toY = plane == 0 ? y : y / 2;
            GLFormat format = glFormatOf(from.desc.format, plane);
            f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                      from.planes[plane], 0);
            f->glReadBuffer(GL_COLOR_ATTACHMENT0);
            f->glPixelStorei(GL_PACK_ROW_LENGTH, GLint(to.layout.rowPitch / texel));
            TextureCore::Readback readback;
            readback.offset = (plane == 0 ? 0 : to.layout.secondPlaneOffset) +
                              uint64_t(toY) * to.layout.rowPitch + uint64_t(toX) * texel;
            readback.rowBytes = (part.right - part.left) * texel;
            readback.rows = part.bottom - part.top;
            f->glReadPixels(GLint(part.left), GLint(part.top), GLsizei(part.right - part.left),
                            GLsizei(part.bottom - part.top), format.format, format.type,
                            reinterpret_cast<void*>(uintptr_t(readback.offset)));
            to.readbacks.push_back(readback);
        }
        f->glPixelStorei(GL_PACK_ROW_LENGTH, 0);
        f->glBindBuffer(GL_PIXEL_PACK_BUFFER, 0);
        FencePtr fence = gl::insertFence(thread);
        for (size_t i = first; i < to.readbacks.size(); ++i) to.readbacks[i].fence = fence;
        scope.worked();
        return;
    }
    // The GPU to the GPU, plane by plane.
    settleClear(scope, to);
    scope.touch(to.sync, to.isShared());
    f->glBindFramebuffer(GL_READ_FRAMEBUFFER, thread.readFramebuffer);
    f->glBindFramebuffer(GL_DRAW_FRAMEBUFFER, thread.writeFramebuffer);
    f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    for (uint32_t plane = 0; plane < from.planeCount(); ++plane) {
        ND3D11Box part = TextureCore::planeBox(box, plane);
        GLint toX = GLint(plane == 0 ? x : x / 2);
        GLint toY = GLint(plane == 0 ? y : y / 2);
        f->glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D,
                                  from.planes[plane], 0);
        f->glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, to.planes[plane],
                                  0);
        f->glReadBuffer(GL_COLOR_ATTACHMENT0);
        f->glDrawBuffer(GL_COLOR_ATTACHMENT0);
        GLint width = GLint(part.right - part.left);
        GLint height = GLint(part.bottom - part.top);
        f->glBlitFramebuffer(GLint(part.left), GLint(part.top), GLint(part.right), GLint(part.bottom), toX,
                             toY, toX + width, toY + height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }
    scope.worked();
}

void ImmediateContext::copySubresourceRegion(MD3D11Resource* destination, uint32_t destinationSubresource,
                                             uint32_t x, uint32_t y, uint32_t z, MD3D11Resource* source,
                                             uint32_t sourceSubresource, const ND3D11Box* box) {
    Texture2D* to = textureOf(destination);
    Texture2D* from = textureOf(source);
    if (!to || !from || to->device != device_.core || from->device != device_.core ||
        destinationSubresource != 0 || sourceSubresource != 0 || z != 0)
        return;
    const ND3D11Texture2DDesc& toDesc = to->core->desc;
    const ND3D11Texture2DDesc& fromDesc = from->core->desc;
    if (toDesc.format != fromDesc.format || toDesc.format == kNDXGIFormatD24UNormS8UInt) return;
    ND3D11Box region;
    if (box) {
        region = *box;
    } else {
        region.right = fromDesc.width;
        region.bottom = fromDesc.height;
    }
    // The box inside the source, its copy inside the destination; NV12 moves in whole 2 x 2 blocks.
    if (region.left >= region.right || region.top >= region.bottom || region.right > fromDesc.width ||
        region.bottom > fromDesc.height || region.front != 0 || region.back != 1 ||
        uint64_t(x) + (region.right - region.left) > toDesc.width ||
        uint64_t(y) + (region.bottom - region.top) > toDesc.height)
        return;
    if (toDesc.format == kNDXGIFormatNV12 &&
        ((region.left | region.right | region.top | region.bottom | x | y) & 1) != 0)
        return;
    if (to->core->mapped || from->core->mapped) return;
    Scope scope(*device_.core);
    if (device_.core->removed()) return;
    if (device_.core->isProcessor()) {
        settleProcessorClear(*from->core);
        memoryCopy(*to, x, y, *from, region);
        return;
    }
    copyTexture(scope, *to, x, y, *from, region);
}

void ImmediateContext::updateSubresource(MD3D11Resource* destination, uint32_t subresource,
                                         const ND3D11Box* box, const void* data, uint32_t rowPitch,
                                         uint32_t) {
    if (!data || subresource != 0) return;
    const auto* bytes = static_cast<const uint8_t*>(data);
    if (Buffer* buffer = bufferOf(destination)) {
        if (buffer->device != device_.core || buffer->desc.usage != kND3D11UsageDefault) return;
        uint32_t left = box ? box->left : 0;
        uint32_t right = box ? box->right : buffer->desc.byteWidth;
        if (left >= right || right > buffer->desc.byteWidth) return;
        Scope scope(*device_.core);
        if (device_.core->removed()) return;
        if (!buffer->memory.empty()) std::memcpy(buffer->memory.data() + left, bytes, right - left);
        if (device_.core->isProcessor()) return;
        if (!scope.hasGL() || !buffer->name) return;
        scope.touch(buffer->sync, false);
        scope.f()->glBindBuffer(GL_COPY_WRITE_BUFFER, buffer->name);
        scope.f()->glBufferSubData(GL_COPY_WRITE_BUFFER, GLintptr(left), GLsizeiptr(right - left), bytes);
        scope.worked();
        return;
    }
    Texture2D* texture = textureOf(destination);
    if (!texture || texture->device != device_.core) return;
    TextureCore& core = *texture->core;
    const ND3D11Texture2DDesc& desc = core.desc;
    if (desc.usage != kND3D11UsageDefault || desc.format == kNDXGIFormatNV12 ||
        desc.format == kNDXGIFormatD24UNormS8UInt)
        return;
    ND3D11Box region;
    if (box) {
        region = *box;
    } else {
        region.right = desc.width;
        region.bottom = desc.height;
    }
    if (region.left >= region.right || region.top >= region.bottom || region.right > desc.width ||
        region.bottom > desc.height || region.front != 0 || region.back != 1)
        return;
    uint32_t texel = nd3d11TexelBytes(desc.format);
    if (uint64_t(rowPitch) < uint64_t(region.right - region.left) * texel && region.bottom - region.top > 1)
        return;
    Scope scope(*device_.core);
    if (device_.core->isProcessor() && !device_.core->removed()) {
        processorUpdate(core, region, bytes, rowPitch == 0 ? (region.right - region.left) * texel : rowPitch);
        return;
    }
    if (device_.core->removed() || !scope.hasGL()) return;
    scope.touch(core.sync, core.isShared());
    uploadRows(scope.f(), core.planes[0], glFormatOf(desc.format, 0), texel, region.left, region.top,
               region.right - region.left, region.bottom - region.top, bytes,
               rowPitch == 0 ? (region.right - region.left) * texel : rowPitch);
    scope.worked();
}

NComResult ImmediateContext::map(MD3D11Resource* resource, uint32_t subresource, ND3D11MapType type,
                                 uint32_t mapFlags, ND3D11MappedSubresource* mapped) {
    if (!mapped) return kNComInvalidArgument;
    *mapped = ND3D11MappedSubresource();
    if (subresource != 0 || type < kND3D11MapRead || type > kND3D11MapReadWrite ||
        (mapFlags & ~uint32_t(kND3D11MapFlagDoNotWait)) != 0)
        return kNComInvalidArgument;
    uint32_t needed = (type & kND3D11MapRead ? uint32_t(kND3D11CPUAccessRead) : 0u) |
                      (type & kND3D11MapWrite ? uint32_t(kND3D11CPUAccessWrite) : 0u);
    Scope scope(*device_.core);
    if (device_.core->removed()) return kNDXGIDeviceRemoved;
    if (Buffer* buffer = bufferOf(resource)) {
        if (buffer->device != device_.core || buffer->desc.usage != kND3D11UsageStaging ||
            (buffer->desc.cpuAccessFlags & needed) != needed || buffer->mapped)
            return kNComInvalidArgument;
        buffer->mapped = true;
        mapped->data = buffer->memory.data();
        mapped->rowPitch = buffer->desc.byteWidth;
        mapped->depthPitch = buffer->desc.byteWidth;
        return kNComOK;
    }
    Texture2D* texture = textureOf(resource);
    if (!texture || texture->device != device_.core) return kNComInvalidArgument;
    TextureCore& core = *texture->core;
    if (!core.isStaging() || (core.desc.cpuAccessFlags & needed) != needed || core.mapped)
        return kNComInvalidArgument;
    // Read-backs still on their way: the GPU is still drawing what the map would show.
    if (!finishReadbacks(scope, core, (mapFlags & kND3D11MapFlagDoNotWait) == 0))
        return kNDXGIWasStillDrawing;
    core.mapped = true;
    mapped->data = core.memory.data();
    mapped->rowPitch = core.layout.rowPitch;
    mapped->depthPitch = uint32_t(core.layout.totalBytes);
    return kNComOK;
}

void ImmediateContext::unmap(MD3D11Resource* resource, uint32_t subresource) {
    if (subresource != 0) return;
    std::lock_guard<std::recursive_mutex> hold(device_.core->lock);
    if (Buffer* buffer = bufferOf(resource)) {
        if (buffer->device == device_.core) buffer->mapped = false;
        return;
    }
    Texture2D* texture = textureOf(resource);
    if (texture && texture->device == device_.core) texture->core->mapped = false;
}

}  // namespace nd3d11

uint64_t nd3d11DrawCallCount() {
    return nd3d11::drawCalls.load(std::memory_order_relaxed);
}

uint64_t nd3d11DepthStencilClearCount() {
    return nd3d11::depthStencilClears.load(std::memory_order_relaxed);
}
