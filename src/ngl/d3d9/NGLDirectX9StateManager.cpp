#include "ngl/d3d9/NGLDirectX9StateManager.h"

#include <cmath>
#include <cstring>

#include "foundation/core/NLog.h"
#include "ngl/d3d9/NGLDirectX9Access.h"
#include "ngl/d3d9/NGLDirectX9Program.h"
#include "ngl/d3d9/NGLDirectX9Texture.h"
#include "ngl/d3d9/NGLDirectX9VertexBuffer.h"

namespace {

constexpr char kDX9StateManagerTag[] = "DX9StateManager";

NResult logStateFailure(const char* format, NComResult result) {
    nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug, format, static_cast<uint32_t>(result));
    return NResultFail;
}

uint32_t floatBits(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

uint32_t colorByte(float component) {
    return uint32_t(int64_t(component * 255.0)) & 0xFF;
}

}  // namespace

void* NGLDirectX9StateManager::cast(const char* token) {
    N_CAST_AS(NGLDirectX9StateManager)
    return NGLStateManager::cast(token);
}

NGLDirectX9StateManager::~NGLDirectX9StateManager() {
    releaseSavedSurfaces();
}

uint32_t NGLDirectX9StateManager::blendFactor(int32_t factor) {
    switch (factor) {
        case kNGLBlendFactorOne:
            return kND3D9BlendOne;
        case kNGLBlendFactorSourceAlpha:
            return kND3D9BlendSrcAlpha;
        case kNGLBlendFactorOneMinusSourceAlpha:
            return kND3D9BlendInvSrcAlpha;
        case kNGLBlendFactorDestinationAlpha:
            return kND3D9BlendDestAlpha;
        case kNGLBlendFactorOneMinusDestinationAlpha:
            return kND3D9BlendInvDestAlpha;
        default:
            return kND3D9BlendZero;
    }
}

float NGLDirectX9StateManager::depthUnit(uint32_t bits) {
    return 1.0f / float((uint64_t(1) << bits) - 1);
}

void NGLDirectX9StateManager::releaseSavedSurfaces() {
    if (mainRenderTarget_) mainRenderTarget_->release();
    if (mainDepthStencil_) mainDepthStencil_->release();
    mainRenderTarget_ = nullptr;
    mainDepthStencil_ = nullptr;
}

NResult NGLDirectX9StateManager::renderState(ND3D9RenderState state, uint32_t value, const char* name) {
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setRenderState(state, value);
    if (ncomFailed(result)) {
        nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug,
             "DX9 error - SetRenderState(%s) failed with error [0x%x].", name, static_cast<uint32_t>(result));
        return NResultFail;
    }
    return NResultOK;
}

// ---- targets and frames ----

NResult NGLDirectX9StateManager::bindFrameBuffer(NGLFrameBuffer* frameBuffer) {
    auto* direct = ncast<NGLDirectX9FrameBuffer>(frameBuffer);
    if (!direct) {
        nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug, "bad framebuffer.");
        return NResultInvalidArguments;
    }
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    if (!mainRenderTarget_) {
        NComResult result = device->getRenderTarget(0, &mainRenderTarget_);
        if (ncomFailed(result)) {
            mainRenderTarget_ = nullptr;
            return logStateFailure("DX9 error - GetRenderTarget failed with error [0x%x].", result);
        }
        result = device->getDepthStencilSurface(&mainDepthStencil_);
        if (result == kND3D9ErrNotFound) {
            mainDepthStencil_ = nullptr;
            nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug, "depth stencil surface not found.");
        } else if (ncomFailed(result)) {
            mainDepthStencil_ = nullptr;
            return logStateFailure("failed to get depth stencil surfacewith error [0x%x].", result);
        }
    }
    // The surfaces of a frame buffer whose device was reset come back from its texture.
    if (!direct->colorSurface() && direct->colorTexture())
        (void)direct->attachTexture(direct->colorTexture());
    NComResult result = device->setRenderTarget(0, direct->colorSurface());
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetRenderTarget failed with error [0x%x].", result);
    result = device->setDepthStencilSurface(direct->depthStencilSurface());
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetDepthStencilSurface failed with error [0x%x].", result);
    frameBufferBound_ = true;
    (void)device->getViewport(&viewport_);  // binding a target makes the viewport the whole target
    return NResultOK;
}

NResult NGLDirectX9StateManager::bindMainRenderTarget() {
    if (!mainRenderTarget_) {
        nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug, "no main render target.");
        return NResultFail;
    }
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setRenderTarget(0, mainRenderTarget_);
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetRenderTarget failed with error [0x%x].", result);
    result = device->setDepthStencilSurface(mainDepthStencil_);
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetDepthStencilSurface failed with error [0x%x].", result);
    frameBufferBound_ = false;
    (void)device->getViewport(&viewport_);  // binding a target makes the viewport the whole target
    return NResultOK;
}

void NGLDirectX9StateManager::resetCache() {
    cullFaceEnabled_ = true;
    frontFaceCCW_ = true;
    depthTestEnabled_ = false;
    depthWriteEnabled_ = false;
    scissorTestEnabled_ = false;
    polygonOffsetEnabled_ = false;
    blendMode_ = kNGLBlendOff;
    clearColor_ = 0;
    viewport_ = ND3D9Viewport();
    viewport_.width = viewport_.height = 0;
    scissorRect_ = ND3D9Rect();
    frameBufferBound_ = false;
}

void NGLDirectX9StateManager::releaseOwnResources() {
    NGLStateManager::releaseOwnResources();
    resetCache();
    releaseSavedSurfaces();
    // The device tests depth from its creation when it has a depth buffer; the cache says off.
    NGLDirectX9Access access(this);
    if (MD3D9Device* device = access.device()) (void)device->setRenderState(kND3D9RsZEnable, 0);
}

NResult NGLDirectX9StateManager::beginFrame() {
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->beginScene();
    if (ncomFailed(result))
        return logStateFailure("DX9 error - BeginScene failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9StateManager::endFrame(bool) {
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->endScene();
    if (ncomFailed(result)) return logStateFailure("DX9 error - EndScene failed with error [0x%x].", result);
    return NResultOK;
}

void NGLDirectX9StateManager::setClearColor(float red, float green, float blue, float alpha) {
    clearColor_ = colorByte(alpha) << 24 | colorByte(red) << 16 | colorByte(green) << 8 | colorByte(blue);
}

NResult NGLDirectX9StateManager::clear(uint32_t mask) {
    if (mask == 0) return NResultOK;
    NGLDirectX9Access access(this);
    NGLDirectX9Context* context = access.context();
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    const bool depthBuffer = context->options().depthBuffer != 0;
    if (mask == kNGLClearDepth && !depthBuffer) return NResultInvalidArguments;
    clearFlags_ = 0;
    if (mask & kNGLClearColor) clearFlags_ |= kND3D9ClearTarget;
    if ((mask & kNGLClearDepth) && depthBuffer) clearFlags_ |= kND3D9ClearZBuffer;
    NComResult result = device->clear(0, nullptr, clearFlags_, clearColor_, 1.0f, 0);
    if (ncomFailed(result)) return logStateFailure("DX9 error - Clear failed with error [0x%x].", result);
    return NResultOK;
}

// ---- depth ----

bool NGLDirectX9StateManager::isDepthTestEnabled() {
    return depthTestEnabled_;
}

NResult NGLDirectX9StateManager::setDepthTestEnabled(bool enabled) {
    if (enabled == depthTestEnabled_) return NResultOK;
    depthTestEnabled_ = enabled;
    return renderState(kND3D9RsZEnable, enabled ? 1 : 0, "D3DRS_ZENABLE");
}

bool NGLDirectX9StateManager::isDepthWriteEnabled() {
    return depthWriteEnabled_;
}

NResult NGLDirectX9StateManager::setDepthWriteEnabled(bool enabled) {
    if (enabled == depthWriteEnabled_) return NResultOK;
    depthWriteEnabled_ = enabled;
    return renderState(kND3D9RsZWriteEnable, enabled ? 1 : 0, "D3DRS_ZWRITEENABLE");
}

// ---- viewport, scissor, read-back ----

NGLViewport NGLDirectX9StateManager::viewport() {
    return NGLViewport{int32_t(viewport_.x), int32_t(viewport_.y), int32_t(viewport_.width),
                       int32_t(viewport_.height)};
}

NResult NGLDirectX9StateManager::setViewport(int32_t x, int32_t y, int32_t width, int32_t height, bool) {
    if (uint32_t(x) == viewport_.x && uint32_t(y) == viewport_.y && uint32_t(width) == viewport_.width &&
        uint32_t(height) == viewport_.height)
        return NResultOK;
    viewport_.x = uint32_t(x);
    viewport_.y = uint32_t(y);
    viewport_.width = uint32_t(width);
    viewport_.height = uint32_t(height);
    viewport_.minZ = 0.0f;
    viewport_.maxZ = 1.0f;
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setViewport(&viewport_);
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetViewport failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9StateManager::setScissorTestEnabled(bool enabled) {
    if (enabled == scissorTestEnabled_) return NResultOK;
    scissorTestEnabled_ = enabled;
    return renderState(kND3D9RsScissorTestEnable, enabled ? 1 : 0, "D3DRS_SCISSORTESTENABLE");
}

NResult NGLDirectX9StateManager::setScissorRect(NRect rect) {
    const double h = double(viewport_.height);
    const double x = rect.origin.x, y = rect.origin.y, width = rect.size.width, height = rect.size.height;
    ND3D9Rect made;
    made.left = int32_t(std::trunc(x));
    made.top = int32_t(std::trunc(h - y - height));
    made.right = int32_t(std::trunc(x + width));
    made.bottom = int32_t(std::trunc(h - y));
    if (made.left == scissorRect_.left && made.top == scissorRect_.top && made.right == scissorRect_.right &&
        made.bottom == scissorRect_.bottom)
        return NResultOK;
    scissorRect_ = made;
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    NComResult result = device->setScissorRect(&scissorRect_);
    if (ncomFailed(result))
        return logStateFailure("DX9 error - SetScissorRect failed with error [0x%x].", result);
    return NResultOK;
}

NResult NGLDirectX9StateManager::readPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                            void* destination, uint64_t destinationLength,
                                            int32_t pixelFormat) {
    if (pixelFormat != kNGLReadPixelsRGBA) {
        nlog(kDX9StateManagerTag, nullptr, kNLogLevelDebug, "invalid texture format [%d] to read pixels.",
             pixelFormat);
        return NResultFail;
    }
    if (width <= 0 || height <= 0 || x < 0 || y < 0 || !destination ||
        destinationLength < uint64_t(width) * uint64_t(height) * 4)
        return NResultInvalidArguments;
    NGLDirectX9Access access(this);
    MD3D9Device* device = access.device();
    if (!device) return NResultFail;
    MD3D9Surface* target = nullptr;
    NComResult result = device->getRenderTarget(0, &target);
    if (ncomFailed(result))
        return logStateFailure("DX9 error - GetRenderTarget failed with error [0x%x].", result);
    ND3D9SurfaceDesc desc;
    (void)target->getDesc(&desc);  // a surface always describes itself
    const int64_t h = int64_t(viewport_.height);
    const int64_t top = h - y - height;
    if (top < 0 || int64_t(x) + width > int64_t(desc.width) || h - y > int64_t(desc.height)) {
        target->release();
        return NResultInvalidArguments;
    }
    MD3D9Surface* memory = nullptr;
    result = device->createOffscreenPlainSurface(desc.width, desc.height, desc.format, kND3D9PoolSystemMem,
                                                 &memory, nullptr);
    if (ncomFailed(result)) {
        target->release();
        return logStateFailure("DX9 error - CreateOffscreenPlainSurface failed with error [0x%x].", result);
    }
    NResult outcome = NResultOK;
    result = device->getRenderTargetData(target, memory);
    if (ncomFailed(result)) {
        outcome = logStateFailure("DX9 error - GetRenderTargetData failed with error [0x%x].", result);
    } else {
        ND3D9Rect rect{x, int32_t(top), x + width, int32_t(h - y)};
        ND3D9LockedRect locked;
        result = memory->lockRect(&locked, &rect, 0);
        if (ncomFailed(result)) {
            outcome = logStateFailure("DX9 error - Surface lock rect failed with error [0x%x].", result);
        } else {
            auto* to = static_cast<uint8_t*>(destination);
            for (int32_t row = height - 1; row >= 0; --row) {
                const uint8_t* from = static_cast<const uint8_t*>(locked.bits) + int64_t(row) * locked.pitch;
                for (int32_t i = 0; i < width; ++i, from += 4, to += 4) {
                    to[0] = from[2];
                    to[1] = from[1];
                    to[2] = from[0];
                    to[3] = from[3];
                }
            }
            result = memory->unlockRect();
            if (ncomFailed(result))
                outcome =
                    logStateFailure("DX9 error - Surface unlock rect failed with error [0x%x].", result);
        }
    }
    memory->release();
    target->release();
    return outcome;
}

NResult NGLDirectX9StateManager::setLineWidth(float) {
    return NResultNotImplemented;
}

// ---- blending ----

int32_t NGLDirectX9StateManager::blendMode() {
    return blendMode_;
}

NResult NGLDirectX9StateManager::setBlendMode(int32_t mode) {
    if (mode == blendMode_) return NResultOK;
    blendMode_ = mode;
    struct Step {
        ND3D9RenderState state;
        uint32_t value;
        const char* name;
    };
    const Step off = {kND3D9RsAlphaBlendEnable, 0, "D3DRS_ALPHABLENDENABLE"};
    const Step on = {kND3D9RsAlphaBlendEnable, 1, "D3DRS_ALPHABLENDENABLE"};
    const Step separateOff = {kND3D9RsSeparateAlphaBlendEnable, 0, "D3DRS_SEPARATEALPHABLENDENABLE"};
    const Step separateOn = {kND3D9RsSeparateAlphaBlendEnable, 1, "D3DRS_SEPARATEALPHABLENDENABLE"};
    auto source = [](uint32_t v) { return Step{kND3D9RsSrcBlend, v, "D3DRS_SRCBLEND"}; };
    auto destination = [](uint32_t v) { return Step{kND3D9RsDestBlend, v, "D3DRS_DESTBLEND"}; };
    Step steps[4];
    int count = 0;
    switch (mode) {
        case kNGLBlendOff:
            steps[count++] = off;
            steps[count++] = separateOff;
            break;
        case kNGLBlendAlpha:
            steps[count++] = separateOff;
            steps[count++] = on;
            steps[count++] = source(kND3D9BlendSrcAlpha);
            steps[count++] = destination(kND3D9BlendInvSrcAlpha);
            break;
        case kNGLBlendPremultiplied:
            steps[count++] = separateOff;
            steps[count++] = on;
            steps[count++] = source(kND3D9BlendOne);
            steps[count++] = destination(kND3D9BlendInvSrcAlpha);
            break;
        case kNGLBlendReplace:
            steps[count++] = separateOff;
            steps[count++] = on;
            steps[count++] = source(kND3D9BlendOne);
            steps[count++] = destination(kND3D9BlendZero);
            break;
        case kNGLBlendCustom:
            steps[count++] = on;
            steps[count++] = separateOn;
            break;
        default:
            return NResultOK;
    }
    for (int i = 0; i < count; ++i) {
        NResult result = renderState(steps[i].state, steps[i].value, steps[i].name);
        if (result.failed()) return result;
    }
    return NResultOK;
}

NGLBlendFunc NGLDirectX9StateManager::blendFunc() {
    return blendFunc_;
}

NResult NGLDirectX9StateManager::setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                                              int32_t destinationAlpha) {
    if (blendMode_ != kNGLBlendCustom) return NResultOK;
    blendFunc_ = NGLBlendFunc{source, destination, sourceAlpha, destinationAlpha};
    NResult result = renderState(kND3D9RsSrcBlend, blendFactor(source), "D3DRS_SRCBLEND");
    if (!result.failed())
        result = renderState(kND3D9RsDestBlend, blendFactor(destination), "D3DRS_DESTBLEND");
    if (!result.failed())
        result = renderState(kND3D9RsSrcBlendAlpha, blendFactor(sourceAlpha), "D3DRS_SRCBLENDALPHA");
    if (!result.failed())
        result = renderState(kND3D9RsDestBlendAlpha, blendFactor(destinationAlpha), "D3DRS_DESTBLENDALPHA");
    return result;
}

// ---- culling and polygon offset ----

NResult NGLDirectX9StateManager::sendCullMode() {
    const uint32_t mode = !cullFaceEnabled_ ? kND3D9CullNone : frontFaceCCW_ ? kND3D9CullCW : kND3D9CullCCW;
    return renderState(kND3D9RsCullMode, mode, "D3DRS_CULLMODE");
}

bool NGLDirectX9StateManager::isCullFaceEnabled() {
    return cullFaceEnabled_;
}

NResult NGLDirectX9StateManager::setCullFaceEnabled(bool enabled) {
    if (enabled == cullFaceEnabled_) return NResultOK;
    cullFaceEnabled_ = enabled;
    return sendCullMode();
}

bool NGLDirectX9StateManager::isFrontFaceCCW() {
    return frontFaceCCW_;
}

NResult NGLDirectX9StateManager::setFrontFaceCCW(bool ccw) {
    if (ccw == frontFaceCCW_) return NResultOK;
    frontFaceCCW_ = ccw;
    return cullFaceEnabled_ ? sendCullMode() : NResultOK;
}

NResult NGLDirectX9StateManager::setPolygonOffsetEnabled(bool enabled) {
    if (enabled == polygonOffsetEnabled_) return NResultOK;
    polygonOffsetEnabled_ = enabled;
    // Both states take floats: a slope of 1.0 and one unit of the depth buffer drawn into.
    const float unit = depthUnit(frameBufferBound_ ? 24 : 16);
    NResult result =
        renderState(kND3D9RsSlopeScaleDepthBias, enabled ? floatBits(1.0f) : 0, "D3DRS_SLOPESCALEDEPTHBIAS");
    if (result.failed()) return result;
    return renderState(kND3D9RsDepthBias, enabled ? floatBits(unit) : 0, "D3DRS_DEPTHBIAS");
}

// ---- limits, projections, makers ----

int32_t NGLDirectX9StateManager::maxVertexUniformComponents() {
    return 1024;
}

int32_t NGLDirectX9StateManager::maxFragmentUniformComponents() {
    return 896;
}

NIntSize NGLDirectX9StateManager::maxTextureSize() {
    NGLDirectX9Access access(this);
    return access.context() ? access.context()->maxTextureSize() : NIntSize{0, 0};
}

NIntSize NGLDirectX9StateManager::maxRenderTargetSize() {
    NGLDirectX9Access access(this);
    return access.context() ? access.context()->maxRenderTargetSize() : NIntSize{0, 0};
}

NGLMatrix4 NGLDirectX9StateManager::orthographicProjection(float left, float right, float bottom, float top,
                                                           float nearDepth, float farDepth) {
    NGLContext* context = this->context();
    const float scale = context && context->options().screenScale > 0 ? context->options().screenScale : 1.0f;
    const float p = 0.5f / scale;
    NGLMatrix4 matrix;
    matrix.initOrthographic(left + p, right + p, bottom - p, top - p, nearDepth, farDepth);
    return matrix;
}

NGLMatrix4 NGLDirectX9StateManager::projectionForRect(NRect rect) {
    return orthographicProjection(float(rect.origin.x), float(rect.origin.x + rect.size.width),
                                  float(rect.origin.y), float(rect.origin.y + rect.size.height), -1.0f, 1.0f);
}

int32_t NGLDirectX9StateManager::backendType() {
    return kNGLBackendDirect3D9;
}

NRef<NGLFrameBuffer> NGLDirectX9StateManager::createFrameBuffer() {
    return nnew<NGLDirectX9FrameBuffer>();
}

NRef<NGLProgram> NGLDirectX9StateManager::createProgram() {
    return nnew<NGLDirectX9Program>();
}

NRef<NGLTexture> NGLDirectX9StateManager::createTexture() {
    return nnew<NGLDirectX9Texture>();
}

NRef<NGLVertexBuffer> NGLDirectX9StateManager::createVertexBuffer() {
    return nnew<NGLDirectX9VertexBuffer>();
}

void NGLDirectX9StateManager::resourcesWillReset() {
    // The device lets go of what it has bound (a frame buffer's surfaces, textures at their stages),
    // or those objects would outlive their release below and the reset would be refused.
    {
        NGLDirectX9Access access(this);
        if (MD3D9Device* device = access.device()) {
            if (mainRenderTarget_) {
                (void)device->setRenderTarget(0, mainRenderTarget_);
                (void)device->setDepthStencilSurface(mainDepthStencil_);
            }
            for (uint32_t stage = 0; stage < 16; ++stage) (void)device->setTexture(stage, nullptr);
        }
    }
    releaseSavedSurfaces();
    frameBufferBound_ = false;
    NGLStateManager::resourcesWillReset();
}

void NGLDirectX9StateManager::resourcesDidReset() {
    // A reset puts every device state back to its default: so does the cache (the owner then runs the
    // context's setupDefaultStates, which lines the cull mode up with it), and the viewport is the new
    // back buffer's.
    const uint32_t color = clearColor_;
    resetCache();
    clearColor_ = color;
    NGLDirectX9Access access(this);
    if (MD3D9Device* device = access.device()) {
        (void)device->getViewport(&viewport_);
        // The device's depth test starts with its automatic depth buffer; the cache says off.
        (void)device->setRenderState(kND3D9RsZEnable, 0);
    }
    NGLStateManager::resourcesDidReset();
}
