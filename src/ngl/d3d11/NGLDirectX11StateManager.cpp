#include "ngl/d3d11/NGLDirectX11StateManager.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <utility>

#include "foundation/core/NLog.h"
#include "media/imaging/NPixelRows.h"
#include "ngl/d3d11/NGLDirectX11Access.h"
#include "ngl/d3d11/NGLDirectX11Program.h"
#include "ngl/d3d11/NGLDirectX11Texture.h"
#include "ngl/d3d11/NGLDirectX11VertexBuffer.h"

namespace {

constexpr char kDX11StateManagerTag[] = "DX11StateManager";

ND3D11Blend blendFactor(int32_t factor) {
    switch (factor) {
        case kNGLBlendFactorZero:
            return kND3D11BlendZero;
        case kNGLBlendFactorOne:
            return kND3D11BlendOne;
        case kNGLBlendFactorSourceAlpha:
            return kND3D11BlendSrcAlpha;
        case kNGLBlendFactorOneMinusSourceAlpha:
            return kND3D11BlendInvSrcAlpha;
        case kNGLBlendFactorDestinationAlpha:
            return kND3D11BlendDestAlpha;
        case kNGLBlendFactorOneMinusDestinationAlpha:
            return kND3D11BlendInvDestAlpha;
        default:
            return kND3D11BlendZero;
    }
}

int32_t systemFactor(ND3D11Blend blend) {
    switch (blend) {
        case kND3D11BlendOne:
            return kNGLBlendFactorOne;
        case kND3D11BlendSrcAlpha:
            return kNGLBlendFactorSourceAlpha;
        case kND3D11BlendInvSrcAlpha:
            return kNGLBlendFactorOneMinusSourceAlpha;
        case kND3D11BlendDestAlpha:
            return kNGLBlendFactorDestinationAlpha;
        case kND3D11BlendInvDestAlpha:
            return kNGLBlendFactorOneMinusDestinationAlpha;
        default:
            return kNGLBlendFactorZero;
    }
}

// Which frame buffer is current: the Direct3D 11 one, or null.
NGLDirectX11FrameBuffer* directFrameBuffer(NGLFrameBuffer* frameBuffer) {
    return ncast<NGLDirectX11FrameBuffer>(frameBuffer);
}

}  // namespace

void* NGLDirectX11StateManager::cast(const char* token) {
    N_CAST_AS(NGLDirectX11StateManager)
    return NGLStateManager::cast(token);
}

// ---- defaults and limits ----

ND3D11RasterizerDesc NGLDirectX11StateManager::defaultRasterizerDesc() {
    ND3D11RasterizerDesc desc;
    desc.fillMode = kND3D11FillSolid;
    desc.cullMode = kND3D11CullFront;
    desc.frontCounterClockwise = false;
    desc.depthBias = 0;
    desc.depthBiasClamp = 0.0f;
    desc.slopeScaledDepthBias = 0.0f;
    desc.depthClipEnable = true;
    desc.scissorEnable = false;
    desc.multisampleEnable = false;
    desc.antialiasedLineEnable = false;
    return desc;
}

ND3D11BlendDesc NGLDirectX11StateManager::defaultBlendDesc() {
    ND3D11BlendDesc desc;
    desc.alphaToCoverageEnable = false;
    desc.independentBlendEnable = false;
    ND3D11RenderTargetBlendDesc& target = desc.renderTarget[0];
    target.blendEnable = false;
    target.srcBlend = kND3D11BlendOne;
    target.destBlend = kND3D11BlendZero;
    target.blendOp = kND3D11BlendOpAdd;
    target.srcBlendAlpha = kND3D11BlendOne;
    target.destBlendAlpha = kND3D11BlendZero;
    target.blendOpAlpha = kND3D11BlendOpAdd;
    target.renderTargetWriteMask = kND3D11ColorWriteEnableAll;
    return desc;
}

ND3D11DepthStencilDesc NGLDirectX11StateManager::defaultDepthStencilDesc() {
    ND3D11DepthStencilDesc desc;
    desc.depthEnable = false;
    desc.depthWriteMask = kND3D11DepthWriteMaskAll;
    desc.depthFunc = kND3D11ComparisonLess;
    desc.stencilEnable = false;
    desc.stencilReadMask = 0xFF;
    desc.stencilWriteMask = 0xFF;
    desc.frontFace = {kND3D11StencilOpKeep, kND3D11StencilOpIncr, kND3D11StencilOpKeep,
                      kND3D11ComparisonAlways};
    desc.backFace = {kND3D11StencilOpKeep, kND3D11StencilOpDecr, kND3D11StencilOpKeep,
                     kND3D11ComparisonAlways};
    return desc;
}

int32_t NGLDirectX11StateManager::maxTextureSizeForLevel(int32_t minor, int32_t major) {
    switch (major) {
        case 9:
            return minor == 3 ? 4096 : 2048;
        case 10:
            return 8192;
        case 11:
        case 12:
            return 16384;
        default:
            return 0;
    }
}

int32_t NGLDirectX11StateManager::maxUniformComponentsForLevel(int32_t major) {
    switch (major) {
        case 9:
            return 256;
        case 10:
        case 11:
        case 12:
            return 4096;
        default:
            return 0;
    }
}

// ---- state objects ----

ND3D11RasterizerDesc NGLDirectX11StateManager::rasterizerDesc() const {
    ND3D11RasterizerDesc desc = rasterizerDesc_;
    if (rasterizerState_) rasterizerState_->getDesc(&desc);
    return desc;
}

ND3D11BlendDesc NGLDirectX11StateManager::blendDesc() const {
    ND3D11BlendDesc desc = blendDesc_;
    if (blendState_) blendState_->getDesc(&desc);
    return desc;
}

ND3D11DepthStencilDesc NGLDirectX11StateManager::depthStencilDesc() const {
    ND3D11DepthStencilDesc desc = depthStencilDesc_;
    if (depthStencilState_) depthStencilState_->getDesc(&desc);
    return desc;
}

NResult NGLDirectX11StateManager::replaceRasterizer(const ND3D11RasterizerDesc& desc, const char* failure) {
    rasterizerDesc_ = desc;
    NGLDirectX11Access access(this);
    rasterizerState_.reset();
    if (!access.ready()) return NResultFail;
    NComResult result = access.device()->createRasterizerState(&desc, rasterizerState_.put());
    if (ncomFailed(result)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, failure, static_cast<uint32_t>(result));
        return NResultFail;
    }
    access.deviceContext()->rsSetState(rasterizerState_.get());
    return NResultOK;
}

NResult NGLDirectX11StateManager::replaceBlend(const ND3D11BlendDesc& desc, const char* failure) {
    blendDesc_ = desc;
    NGLDirectX11Access access(this);
    blendState_.reset();
    if (!access.ready()) return NResultFail;
    NComResult result = access.device()->createBlendState(&desc, blendState_.put());
    if (ncomFailed(result)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, failure, static_cast<uint32_t>(result));
        return NResultFail;
    }
    access.deviceContext()->omSetBlendState(blendState_.get(), nullptr, 0xFFFFFFFFu);
    return NResultOK;
}

NResult NGLDirectX11StateManager::replaceDepthStencil(const ND3D11DepthStencilDesc& desc,
                                                      const char* failure) {
    depthStencilDesc_ = desc;
    NGLDirectX11Access access(this);
    depthStencilState_.reset();
    if (!access.ready()) return NResultFail;
    NComResult result = access.device()->createDepthStencilState(&desc, depthStencilState_.put());
    if (ncomFailed(result)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, failure, static_cast<uint32_t>(result));
        return NResultFail;
    }
    access.deviceContext()->omSetDepthStencilState(depthStencilState_.get(), 1);
    return NResultOK;
}

void NGLDirectX11StateManager::releaseStates() {
    rasterizerState_.reset();
    blendState_.reset();
    depthStencilState_.reset();
}

// ---- targets and frames ----

NResult NGLDirectX11StateManager::bindFrameBuffer(NGLFrameBuffer* frameBuffer) {
    NGLDirectX11FrameBuffer* direct = directFrameBuffer(frameBuffer);
    if (!direct) return NResultFail;
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    MD3D11RenderTargetView* views[] = {direct->renderTargetView()};
    access.deviceContext()->omSetRenderTargets(1, views, direct->depthStencilView());
    if (frameClipOn_) (void)applyScissor();  // offscreen: the scene's own scissor only
    return NResultOK;
}

NResult NGLDirectX11StateManager::bindMainRenderTarget() {
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    MD3D11RenderTargetView* views[] = {access.context()->renderTargetView()};
    access.deviceContext()->omSetRenderTargets(1, views, access.context()->depthStencilView());
    if (frameClipOn_) (void)applyScissor();
    return NResultOK;
}

void NGLDirectX11StateManager::releaseResources() {
    releaseStates();
    NGLStateManager::releaseResources();
}

void NGLDirectX11StateManager::releaseOwnResources() {
    if (context()) {
        cullFaceEnabled_ = true;
        frontFaceCCW_ = true;
        blendMode_ = kNGLBlendOff;
        polygonOffsetEnabled_ = false;
        releaseStates();
        rasterizerDesc_ = defaultRasterizerDesc();
        sceneScissor_ = rasterizerDesc_.scissorEnable;
        blendDesc_ = defaultBlendDesc();
        depthStencilDesc_ = defaultDepthStencilDesc();
    }
    NGLStateManager::releaseOwnResources();
}

NResult NGLDirectX11StateManager::beginFrame() {
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    MD3D11Device* device = access.device();
    MD3D11DeviceContext* deviceContext = access.deviceContext();
    // Missing objects come from their last descriptions (the defaults unless changed); a failure
    // leaves that state as the device has it.
    if (!rasterizerState_) (void)device->createRasterizerState(&rasterizerDesc_, rasterizerState_.put());
    if (!blendState_) (void)device->createBlendState(&blendDesc_, blendState_.put());
    if (!depthStencilState_)
        (void)device->createDepthStencilState(&depthStencilDesc_, depthStencilState_.put());
    if (rasterizerState_) deviceContext->rsSetState(rasterizerState_.get());
    if (blendState_) deviceContext->omSetBlendState(blendState_.get(), nullptr, 0xFFFFFFFFu);
    if (depthStencilState_) deviceContext->omSetDepthStencilState(depthStencilState_.get(), 1);
    access.context()->frameBegun();
    return NResultOK;
}

NResult NGLDirectX11StateManager::endFrame(bool /*flag*/) {
    return NResultOK;
}

void NGLDirectX11StateManager::setClearColor(float red, float green, float blue, float alpha) {
    clearColor_[0] = red;
    clearColor_[1] = green;
    clearColor_[2] = blue;
    clearColor_[3] = alpha;
}

void NGLDirectX11StateManager::currentTargets(NGLDirectX11Context* context,
                                              MD3D11RenderTargetView** renderTarget,
                                              MD3D11DepthStencilView** depthStencil) {
    NRef<NGLFrameBuffer> current = currentFrameBuffer();
    if (NGLDirectX11FrameBuffer* direct = directFrameBuffer(current.get())) {
        *renderTarget = direct->renderTargetView();
        *depthStencil = direct->depthStencilView();
    } else {
        *renderTarget = context->renderTargetView();
        *depthStencil = context->depthStencilView();
    }
}

NResult NGLDirectX11StateManager::clear(uint32_t mask) {
    if (mask == 0) return NResultOK;
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    MD3D11RenderTargetView* renderTarget = nullptr;
    MD3D11DepthStencilView* depthStencil = nullptr;
    // The frame buffer stays alive while it is current; the views are borrowed for these calls only.
    currentTargets(access.context(), &renderTarget, &depthStencil);
    if ((mask & kNGLClearColor) && renderTarget) {
        if (frameClipOn_ && !currentFrameBuffer())
            access.deviceContext()->clearView(renderTarget, clearColor_, &frameClip_, 1);
        else
            access.deviceContext()->clearRenderTargetView(renderTarget, clearColor_);
    }
    if ((mask & kNGLClearDepth) && depthStencil)
        access.deviceContext()->clearDepthStencilView(depthStencil, kND3D11ClearDepth, 1.0f, 0);
    return NResultOK;
}

// ---- depth ----

bool NGLDirectX11StateManager::isDepthTestEnabled() {
    return depthTestEnabled_;
}

NResult NGLDirectX11StateManager::setDepthTestEnabled(bool enabled) {
    if (enabled == depthTestEnabled_) return NResultOK;
    depthTestEnabled_ = enabled;
    ND3D11DepthStencilDesc desc = depthStencilDesc();
    desc.depthEnable = enabled;
    return replaceDepthStencil(desc, "failed to create depth stencil state (test) with result [0x%x].");
}

bool NGLDirectX11StateManager::isDepthWriteEnabled() {
    return depthWriteEnabled_;
}

NResult NGLDirectX11StateManager::setDepthWriteEnabled(bool enabled) {
    if (enabled == depthWriteEnabled_) return NResultOK;
    depthWriteEnabled_ = enabled;
    ND3D11DepthStencilDesc desc = depthStencilDesc();
    desc.depthWriteMask = enabled ? kND3D11DepthWriteMaskAll : kND3D11DepthWriteMaskZero;
    return replaceDepthStencil(desc, "failed to create depth stencil state (mask) with result [0x%x].");
}

// ---- viewport ----

NGLViewport NGLDirectX11StateManager::viewport() {
    NGLViewport answer;
    answer.x = static_cast<int32_t>(viewportRect_[0]);
    answer.y = static_cast<int32_t>(viewportRect_[1]);
    answer.width = static_cast<int32_t>(viewportRect_[2]);
    answer.height = static_cast<int32_t>(viewportRect_[3]);
    return answer;
}

NResult NGLDirectX11StateManager::setViewport(int32_t x, int32_t y, int32_t width, int32_t height,
                                              bool keepOrientation) {
    viewportRect_[0] = x;
    viewportRect_[1] = y;
    viewportRect_[2] = width;
    viewportRect_[3] = height;
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    int32_t rotation = access.context()->displayRotation();
    if (!keepOrientation && (rotation == 2 || rotation == 4)) std::swap(width, height);
    ND3D11Viewport viewport;
    viewport.topLeftX = static_cast<float>(x);
    viewport.topLeftY = static_cast<float>(y);
    viewport.width = static_cast<float>(width);
    viewport.height = static_cast<float>(height);
    viewport.minDepth = 0.0f;
    viewport.maxDepth = 1.0f;
    access.deviceContext()->rsSetViewports(1, &viewport);
    viewport_ = viewport;
    return NResultOK;
}

// ---- read-back ----

NResult NGLDirectX11StateManager::readPixels(int32_t x, int32_t y, int32_t width, int32_t height,
                                             void* destination, uint64_t destinationLength,
                                             int32_t pixelFormat) {
    if (pixelFormat != kNGLReadPixelsRGBA) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, "invalid texture format [%d] to read pixels.",
             pixelFormat);
        return NResultFail;
    }
    if (width <= 0 || height <= 0 || !destination ||
        destinationLength / 4 / static_cast<uint64_t>(width) < static_cast<uint64_t>(height)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, "no room for %dx%d pixels in %lld bytes.", width,
             height, static_cast<long long>(destinationLength));
        return NResultInvalidArguments;
    }
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    MD3D11RenderTargetView* renderTarget = nullptr;
    MD3D11DepthStencilView* depthStencil = nullptr;
    currentTargets(access.context(), &renderTarget, &depthStencil);
    if (!renderTarget) return NResultFail;

    NComPtr<MD3D11Texture2D> source;
    {
        NComPtr<MD3D11Resource> resource;
        renderTarget->getResource(resource.put());
        NComResult result =
            resource ? resource->queryInterface(MD3D11Texture2D::kIID, source.putVoid()) : kNComNoInterface;
        if (ncomFailed(result)) {
            nlog(kDX11StateManagerTag, this, kNLogLevelDebug,
                 "failed to query ID3D11Texture2D with error [0x%x].", static_cast<uint32_t>(result));
            return NResultFail;
        }
    }
    ND3D11Texture2DDesc sourceDesc;
    source->getDesc(&sourceDesc);

    // Rows counted from the top of the target: the viewport's height turns them.
    int64_t viewportHeight = static_cast<int64_t>(viewport_.height);
    int64_t top = viewportHeight - y - height;
    int64_t bottom = viewportHeight - y;
    int64_t right = int64_t(x) + width;
    if (x < 0 || top < 0 || right > int64_t(sourceDesc.width) || bottom > int64_t(sourceDesc.height)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, "pixels %d,%d %dx%d lie outside the target.", x, y,
             width, height);
        return NResultInvalidArguments;
    }

    ND3D11Texture2DDesc stagingDesc;
    stagingDesc.width = static_cast<uint32_t>(width);
    stagingDesc.height = static_cast<uint32_t>(height);
    stagingDesc.mipLevels = 1;
    stagingDesc.arraySize = 1;
    stagingDesc.format = sourceDesc.format;
    stagingDesc.sampleDesc.count = 1;
    stagingDesc.sampleDesc.quality = 0;
    stagingDesc.usage = kND3D11UsageStaging;
    stagingDesc.bindFlags = 0;
    stagingDesc.cpuAccessFlags = kND3D11CPUAccessRead;
    stagingDesc.miscFlags = 0;
    NComPtr<MD3D11Texture2D> staging;
    NComResult result = access.device()->createTexture2D(&stagingDesc, nullptr, staging.put());
    if (ncomFailed(result)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, "texture creation failed with error [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }

    ND3D11Box box;
    box.left = static_cast<uint32_t>(x);
    box.right = static_cast<uint32_t>(right);
    box.top = static_cast<uint32_t>(top);
    box.bottom = static_cast<uint32_t>(bottom);
    box.front = 0;
    box.back = 1;
    MD3D11DeviceContext* deviceContext = access.deviceContext();
    deviceContext->copySubresourceRegion(staging.get(), 0, 0, 0, 0, source.get(), 0, &box);

    ND3D11MappedSubresource mapped;
    result = deviceContext->map(staging.get(), 0, kND3D11MapRead, 0, &mapped);
    if (ncomFailed(result)) {
        nlog(kDX11StateManagerTag, this, kNLogLevelDebug, "failed to map texture with error [0x%x].",
             static_cast<uint32_t>(result));
        return NResultFail;
    }
    bool bgra = sourceDesc.format == kNDXGIFormatB8G8R8A8UNorm;
    if (bgra || sourceDesc.format == kNDXGIFormatR8G8B8A8UNorm) {
        auto* out = static_cast<uint8_t*>(destination);
        const auto* rows = static_cast<const uint8_t*>(mapped.data);
        size_t rowBytes = static_cast<size_t>(width) * 4;
        // The bottom row of the rectangle first: the staging rows from the last to the first.
        for (int32_t row = 0; row < height; ++row) {
            const uint8_t* in = rows + static_cast<size_t>(height - 1 - row) * mapped.rowPitch;
            uint8_t* line = out + static_cast<size_t>(row) * rowBytes;
            if (!bgra) {
                std::memcpy(line, in, rowBytes);
                continue;
            }
            npixelRowSwapRedBlue(line, in, int64_t(width));
        }
    }
    deviceContext->unmap(staging.get(), 0);
    return NResultOK;
}

// ---- blending ----

NResult NGLDirectX11StateManager::setLineWidth(float /*width*/) {
    return NResultOK;  // lines are one pixel wide
}

int32_t NGLDirectX11StateManager::blendMode() {
    return blendMode_;
}

NResult NGLDirectX11StateManager::setBlendMode(int32_t mode) {
    if (mode == blendMode_) return NResultOK;
    blendMode_ = mode;
    if (mode == kNGLBlendCustom) return NResultOK;  // the factors of the last setBlendFunc stay
    ND3D11BlendDesc desc = blendDesc();
    ND3D11RenderTargetBlendDesc& target = desc.renderTarget[0];
    target.blendEnable = true;
    switch (mode) {
        case kNGLBlendOff:
            target.blendEnable = false;
            break;
        case kNGLBlendAlpha:
            target.srcBlend = target.srcBlendAlpha = kND3D11BlendSrcAlpha;
            target.destBlend = target.destBlendAlpha = kND3D11BlendInvSrcAlpha;
            break;
        case kNGLBlendPremultiplied:
            target.srcBlend = target.srcBlendAlpha = kND3D11BlendOne;
            target.destBlend = target.destBlendAlpha = kND3D11BlendInvSrcAlpha;
            break;
        case kNGLBlendReplace:
            target.srcBlend = target.srcBlendAlpha = kND3D11BlendOne;
            target.destBlend = target.destBlendAlpha = kND3D11BlendZero;
            break;
        default:
            break;  // blending on with the factors there are
    }
    return replaceBlend(desc, "failed to create blend state (blend) with result [0x%x].");
}

NGLBlendFunc NGLDirectX11StateManager::blendFunc() {
    ND3D11BlendDesc desc = blendDesc();
    const ND3D11RenderTargetBlendDesc& target = desc.renderTarget[0];
    NGLBlendFunc func;
    func.source = systemFactor(target.srcBlend);
    func.destination = systemFactor(target.destBlend);
    func.sourceAlpha = systemFactor(target.srcBlendAlpha);
    func.destinationAlpha = systemFactor(target.destBlendAlpha);
    return func;
}

NResult NGLDirectX11StateManager::setBlendFunc(int32_t source, int32_t destination, int32_t sourceAlpha,
                                               int32_t destinationAlpha) {
    ND3D11BlendDesc desc = blendDesc();
    ND3D11RenderTargetBlendDesc& target = desc.renderTarget[0];
    target.blendEnable = true;
    target.srcBlend = blendFactor(source);
    target.destBlend = blendFactor(destination);
    target.srcBlendAlpha = blendFactor(sourceAlpha);
    target.destBlendAlpha = blendFactor(destinationAlpha);
    return replaceBlend(desc, "failed to create blend state (func) with result [0x%x].");
}

// ---- rasterizer ----

bool NGLDirectX11StateManager::isCullFaceEnabled() {
    return rasterizerDesc().cullMode != kND3D11CullNone;
}

NResult NGLDirectX11StateManager::setCullFaceEnabled(bool enabled) {
    if (enabled == cullFaceEnabled_) return NResultOK;
    cullFaceEnabled_ = enabled;
    ND3D11RasterizerDesc desc = rasterizerDesc();
    desc.cullMode = enabled ? kND3D11CullFront : kND3D11CullNone;
    return replaceRasterizer(desc, "failed to create rasterizer state (cull face) with result [0x%x].");
}

bool NGLDirectX11StateManager::isFrontFaceCCW() {
    return !rasterizerDesc().frontCounterClockwise;
}

NResult NGLDirectX11StateManager::setFrontFaceCCW(bool ccw) {
    if (ccw == frontFaceCCW_) return NResultOK;
    frontFaceCCW_ = ccw;
    ND3D11RasterizerDesc desc = rasterizerDesc();
    desc.frontCounterClockwise = !ccw;
    return replaceRasterizer(desc, "failed to create rasterizer state (front face ccw) with result [0x%x].");
}

NResult NGLDirectX11StateManager::setPolygonOffsetEnabled(bool enabled) {
    if (enabled == polygonOffsetEnabled_) return NResultOK;
    polygonOffsetEnabled_ = enabled;
    ND3D11RasterizerDesc desc = rasterizerDesc();
    desc.depthBias = enabled ? 1 : 0;
    desc.slopeScaledDepthBias = enabled ? 1.0f : 0.0f;
    return replaceRasterizer(desc, "failed to create rasterizer state (polygon offset) with result [0x%x].");
}

NResult NGLDirectX11StateManager::setScissorTestEnabled(bool enabled) {
    sceneScissor_ = enabled;
    if (frameClipOn_) return applyScissor();
    ND3D11RasterizerDesc desc = rasterizerDesc();
    if (desc.scissorEnable == enabled) return NResultOK;
    desc.scissorEnable = enabled;
    return replaceRasterizer(desc, "failed to create rasterizer state (scissor) with result [0x%x].");
}

NResult NGLDirectX11StateManager::setScissorRect(NRect rect) {
    double height = viewport_.height;
    ND3D11Rect scissor;
    scissor.left = static_cast<int32_t>(rect.origin.x);
    scissor.right = static_cast<int32_t>(rect.origin.x + rect.size.width);
    scissor.top = static_cast<int32_t>(height - rect.origin.y - rect.size.height);
    scissor.bottom = static_cast<int32_t>(height - rect.origin.y);
    NGLDirectX11Access access(this);
    if (!access.ready()) return NResultFail;
    scissorRect_ = scissor;
    if (frameClipOn_) return applyScissor();
    access.deviceContext()->rsSetScissorRects(1, &scissor);
    return NResultOK;
}

bool NGLDirectX11StateManager::setFrameClip(const NIntRect* clip) {
    frameClipOn_ = clip != nullptr;
    if (clip) {
        auto edge = [](int64_t value) { return int32_t(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX)); };
        frameClip_.left = edge(clip->origin.x);
        frameClip_.top = edge(clip->origin.y);
        frameClip_.right = edge(clip->origin.x + std::max<int64_t>(clip->size.width, 0));
        frameClip_.bottom = edge(clip->origin.y + std::max<int64_t>(clip->size.height, 0));
    }
    (void)applyScissor();
    return true;
}

bool NGLDirectX11StateManager::currentFrameClip(NIntRect* clip) {
    if (!frameClipOn_ || currentFrameBuffer() || !clip) return false;
    *clip =
        NIntRect{{frameClip_.left, frameClip_.top},
                 {int64_t(frameClip_.right) - frameClip_.left, int64_t(frameClip_.bottom) - frameClip_.top}};
    return true;
}

bool NGLDirectX11StateManager::isOutsideFrameClip(const NGLMatrix4& mvp, NRect rect) {
    if (!frameClipOn_ || currentFrameBuffer()) return false;
    const float* m = mvp.m;
    const ND3D11Viewport& v = viewport_;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (int corner = 0; corner < 4; ++corner) {
        const float x = float(corner & 1 ? rect.origin.x + rect.size.width : rect.origin.x);
        const float y = float(corner & 2 ? rect.origin.y + rect.size.height : rect.origin.y);
        // The vertex stage's transform (the matrix's columns), then the viewport's, rows from the top.
        const float cx = m[0] * x + m[4] * y + m[12], cy = m[1] * x + m[5] * y + m[13];
        const float cw = m[3] * x + m[7] * y + m[15];
        if (!(cw > 0.0f)) return false;
        const float px = v.topLeftX + (cx / cw + 1.0f) * 0.5f * v.width;
        const float py = v.topLeftY + (1.0f - cy / cw) * 0.5f * v.height;
        if (!std::isfinite(px) || !std::isfinite(py)) return false;
        left = std::min(left, px), right = std::max(right, px);
        top = std::min(top, py), bottom = std::max(bottom, py);
    }
    return right + 1.0f <= float(frameClip_.left) || left - 1.0f >= float(frameClip_.right) ||
           bottom + 1.0f <= float(frameClip_.top) || top - 1.0f >= float(frameClip_.bottom);
}

NResult NGLDirectX11StateManager::applyScissor() {
    const bool clipped = frameClipOn_ && !currentFrameBuffer();
    const bool enabled = sceneScissor_ || clipped;
    ND3D11Rect rect = sceneScissor_ ? scissorRect_ : frameClip_;
    if (sceneScissor_ && clipped) {
        rect.left = std::max(rect.left, frameClip_.left);
        rect.top = std::max(rect.top, frameClip_.top);
        rect.right = std::max(rect.left, std::min(rect.right, frameClip_.right));
        rect.bottom = std::max(rect.top, std::min(rect.bottom, frameClip_.bottom));
    }
    {
        NGLDirectX11Access access(this);
        if (!access.ready()) return NResultFail;
        if (enabled) access.deviceContext()->rsSetScissorRects(1, &rect);
    }
    ND3D11RasterizerDesc desc = rasterizerDesc();
    if (desc.scissorEnable == enabled) return NResultOK;
    desc.scissorEnable = enabled;
    return replaceRasterizer(desc, "failed to create rasterizer state (scissor) with result [0x%x].");
}

// ---- limits ----

int32_t NGLDirectX11StateManager::maxVertexUniformComponents() {
    auto* context = ncast<NGLWindowsContext>(this->context());
    return context ? maxUniformComponentsForLevel(context->featureLevel().major) : 0;
}

int32_t NGLDirectX11StateManager::maxFragmentUniformComponents() {
    return maxVertexUniformComponents();
}

NIntSize NGLDirectX11StateManager::maxTextureSize() {
    auto* context = ncast<NGLWindowsContext>(this->context());
    if (!context) return NIntSize{0, 0};
    NGLFeatureLevel level = context->featureLevel();
    int64_t size = maxTextureSizeForLevel(level.minor, level.major);
    return NIntSize{size, size};
}

NIntSize NGLDirectX11StateManager::maxRenderTargetSize() {
    return maxTextureSize();
}

// ---- the back end's objects ----

int32_t NGLDirectX11StateManager::backendType() {
    return kNGLBackendDirect3D11;
}

NRef<NGLFrameBuffer> NGLDirectX11StateManager::createFrameBuffer() {
    return nnew<NGLDirectX11FrameBuffer>();
}

NRef<NGLProgram> NGLDirectX11StateManager::createProgram() {
    return nnew<NGLDirectX11Program>();
}

NRef<NGLTexture> NGLDirectX11StateManager::createTexture() {
    return nnew<NGLDirectX11Texture>();
}

NRef<NGLVertexBuffer> NGLDirectX11StateManager::createVertexBuffer() {
    return nnew<NGLDirectX11VertexBuffer>();
}

NResult NGLDirectX11StateManager::recreateResources(uint32_t flags) {
    releaseStates();
    return NGLStateManager::recreateResources(flags);
}

void NGLDirectX11StateManager::resourcesWillReset() {}

void NGLDirectX11StateManager::resourcesDidReset() {}
