#include "ngl/video/NGLVideoSprite.h"

#include <cstdint>
#include <initializer_list>
#include <limits>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NClassRegistry.h"
#include "foundation/core/NLog.h"
#include "foundation/text/NString.h"
#include "media/samples/NMediaSample.h"
#include "media/samples/NMediaSampleBuffer.h"
#include "media/types/NMediaType.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEffectCode.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLValues.h"

namespace {

constexpr char kNGLVideoSpriteTag[] = "NGLVideoSprite";
constexpr char kNGLVideoSpriteInterface[] = "NGLVideoSprite";
constexpr int32_t kNGLVideoSpriteTriangles = 4;

}  // namespace

bool nglVideoPlaneFits(int64_t offset, int64_t pitch, int64_t rowBytes, int64_t rows, uint64_t length) {
    if (offset < 0 || rowBytes <= 0 || rows <= 0 || pitch < rowBytes) return false;
    // offset + (rows - 1) × pitch + rowBytes <= length, without overflow.
    uint64_t end = static_cast<uint64_t>(offset);
    uint64_t steps = static_cast<uint64_t>(rows - 1);
    uint64_t stride = static_cast<uint64_t>(pitch);
    if (steps != 0 && stride > (std::numeric_limits<uint64_t>::max() - end) / steps) return false;
    end += steps * stride;
    if (static_cast<uint64_t>(rowBytes) > std::numeric_limits<uint64_t>::max() - end) return false;
    end += static_cast<uint64_t>(rowBytes);
    return end <= length;
}

// ---- NGLVideoSprite ----

void* NGLVideoSprite::cast(const char* token) {
    N_CAST_AS(NGLVideoSprite)
    return NGLSprite::cast(token);
}

NRef<NGLVideoSprite> NGLVideoSprite::videoSpriteForContext(NGLRenderManager* manager, NGLContext* context) {
    NRef<NClassRegistry> registry = NClassRegistry::shared();
    int32_t count = registry->implementationCount(kNClassFactoryName, kNGLVideoSpriteInterface);
    for (int32_t index = 0; index < count; ++index) {
        NRef<NGLVideoSprite> sprite = ncast<NGLVideoSprite>(
            registry->createObject(kNClassFactoryName, kNGLVideoSpriteInterface, index));
        if (!sprite || !sprite->supportsContext(context)) continue;
        sprite->initWithRenderManager(manager);
        return sprite;
    }
    return nullptr;
}

bool NGLVideoSprite::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLVideoSpriteKeyTag: {
            NNumber* number = ncast<NNumber>(value);
            tag_ = number ? number->intValue() : 0;
            return true;
        }
        case kNGLVideoSpriteKeyEffect:
            if (NNumber* number = ncast<NNumber>(value)) createEffect(number->intValue());
            return true;
        case kNGLVideoSpriteKeyFrameRect: {
            NGLNIntRectValue* rect = ncast<NGLNIntRectValue>(value);
            frameRect_ = rect ? rect->rect() : NIntRect{};
            return true;
        }
        case kNGLVideoSpriteKeyShowsFrameBuffer: {
            NNumber* number = ncast<NNumber>(value);
            showsFrameBuffer_ = number ? number->boolValue() : false;
            return true;
        }
        case kNGLVideoSpriteKeySample:
            if (NMediaSample* sample = ncast<NMediaSample>(value)) applySample(sample);
            return true;
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLVideoSprite::valueForKey(int32_t key) {
    switch (key) {
        case kNGLVideoSpriteKeyTag:
            return NNumber::numberWithInt(tag_);
        case kNGLVideoSpriteKeyFrameRect:
            return NGLNIntRectValue::valueWithRect(frameRect_);
        case kNGLVideoSpriteKeyShowsFrameBuffer:
            return NNumber::numberWithBool(showsFrameBuffer_);
        default:
            return NGLSprite::valueForKey(key);
    }
}

void NGLVideoSprite::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardModel(kNGLModelQuad);
}

NResult NGLVideoSprite::uploadFrameBuffer(const void* /*pixels*/, NIntSize /*size*/, int32_t /*pixelFormat*/,
                                          int64_t /*bytesPerRow*/, bool /*flipped*/) {
    return NResultNotImplemented;
}

NResult NGLVideoSprite::updateFrameBufferRect(const void* /*pixels*/, NIntRect /*rect*/,
                                              int32_t /*pixelFormat*/, int64_t /*bytesPerRow*/,
                                              bool /*flipped*/) {
    return NResultNotImplemented;
}

void NGLVideoSprite::setSample(NMediaSample* sample) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    // A zero-length taking-over change: a later frame recorded before the pass replaces this one.
    manager->animateValueForKey(this, nullptr, sample, kNGLVideoSpriteKeySample, 0.0f, 0.0f, false, true);
}

int32_t NGLVideoSprite::tag() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLVideoSpriteKeyTag) : nullptr;
    return number ? number->intValue() : tag_;
}

void NGLVideoSprite::setTag(int32_t tag) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(tag).get(), kNGLVideoSpriteKeyTag);
}

NIntRect NGLVideoSprite::frameRect() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntRectValue> rect =
        manager ? manager->valueForKey<NGLNIntRectValue>(this, kNGLVideoSpriteKeyFrameRect) : nullptr;
    return rect ? rect->rect() : frameRect_;
}

void NGLVideoSprite::setFrameRect(NIntRect rect) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNIntRectValue::valueWithRect(rect).get(),
                                kNGLVideoSpriteKeyFrameRect);
}

bool NGLVideoSprite::showsFrameBuffer() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLVideoSpriteKeyShowsFrameBuffer) : nullptr;
    return number ? number->boolValue() : showsFrameBuffer_;
}

void NGLVideoSprite::setShowsFrameBuffer(bool shows) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(shows).get(),
                                kNGLVideoSpriteKeyShowsFrameBuffer);
}

bool NGLVideoSprite::hasVideoEffect() {
    NGLEffect* effect = appliedEffect();
    return effect && effect->type() == kNGLVideoEffectKind;
}

NGLMatrix4 NGLVideoSprite::quadMatrix() {
    NRect rect = currentFrame();
    NGLMatrix4 place;
    place.initScaleTranslation(static_cast<float>(rect.size.width), static_cast<float>(rect.size.height), 1,
                               static_cast<float>(passOrigin().x + rect.origin.x - targetOrigin().x),
                               static_cast<float>(passOrigin().y + rect.origin.y - targetOrigin().y), 0);
    // a.multiply(b) applies b first: the quad placement, then the world, then the projection.
    return projectionMatrix().multiply(worldMatrix()).multiply(place);
}

// ---- NGLVideoSpriteDX ----

NGLVideoSpriteDX::~NGLVideoSpriteDX() {
    NGLRenderManager* manager = renderManager();
    for (NGLTexture* texture : {lumaTexture_, chromaTexture_}) {
        if (!texture) continue;
        if (manager) manager->releaseLater(texture);
        texture->release();
    }
}

void* NGLVideoSpriteDX::cast(const char* token) {
    N_CAST_AS(NGLVideoSpriteDX)
    return NGLVideoSprite::cast(token);
}

NIntSize NGLVideoSpriteDX::naturalSize() {
    return naturalSize_;
}

int32_t NGLVideoSpriteDX::filterForLayout(int32_t layout) const {
    return layout == kNGLVideoFramePlanar ? kNGLFilterLinear : kNGLFilterPoint;
}

bool NGLVideoSpriteDX::planesReady() const {
    return lumaTexture_ && chromaTexture_ && lumaTexture_->isInitialised() && chromaTexture_->isInitialised();
}

void NGLVideoSpriteDX::applySample(NMediaSample* sample) {
    applyMemorySample(sample);
}

void NGLVideoSpriteDX::applyMemorySample(NMediaSample* sample) {
    if (!sample) return;
    NMediaType* type = sample->type();
    int32_t format = type ? type->format() : 0;
    if (format == kNMediaFormatYV12) setFrameLayout(kNGLVideoFramePlanar);
    if (format == kNMediaFormatNV12) setFrameLayout(kNGLVideoFrameNV12);
    int32_t layout = frameLayout();
    createEffect(layout == kNGLVideoFramePlanar ? kNGLVideoEffectPlanar : kNGLVideoEffectNV12);

    auto attribute = [type](int32_t key) { return type ? type->integerForKey(key) : 0; };
    int64_t width = attribute(kNMediaTypeWidth);
    int64_t height = attribute(kNMediaTypeHeight);
    int64_t yOffset = attribute(kNMediaTypeYOffset);
    int64_t yPitch = attribute(kNMediaTypeYPitch);
    NMediaSampleBuffer* buffer = sample->buffer();
    const uint8_t* bytes = buffer ? buffer->bytes() : nullptr;
    if (!bytes) return;
    uint64_t length = buffer->length();

    NIntSize lumaSize{width, height};
    NIntSize chromaSize{};
    int64_t chromaOffset = 0, chromaPitch = 0;
    if (layout == kNGLVideoFramePlanar) {
        // Both chroma planes, one below the other under one pitch: Cb in the top half, Cr below.
        chromaSize = NIntSize{width / 2, height};
        chromaOffset = attribute(kNMediaTypeUOffset);
        chromaPitch = attribute(kNMediaTypeUPitch);
    } else {
        // One byte per texel of the interleaved Cb, Cr pairs.
        chromaSize = NIntSize{width, height / 2};
        chromaOffset = attribute(kNMediaTypeUVOffset);
        chromaPitch = attribute(kNMediaTypeUVPitch);
    }
    if (!nglVideoPlaneFits(yOffset, yPitch, lumaSize.width, lumaSize.height, length) ||
        !nglVideoPlaneFits(chromaOffset, chromaPitch, chromaSize.width, chromaSize.height, length) ||
        yPitch > INT32_MAX || chromaPitch > INT32_MAX) {
        nlog(kNGLVideoSpriteTag, this, kNLogLevelDebug,
             "frame %lldx%lld refused: its planes do not lie inside the %llu bytes of the buffer.",
             static_cast<long long>(width), static_cast<long long>(height),
             static_cast<unsigned long long>(length));
        return;
    }
    naturalSize_ = NIntSize{width, height};

    const uint8_t* luma = bytes + yOffset;
    const uint8_t* chroma = bytes + chromaOffset;
    if (lumaTexture_ && chromaTexture_) {
        (void)lumaTexture_->updateBytes(luma, lumaSize, kNGLTextureAlpha8, yPitch,
                                        false);  // the texture logs
        (void)chromaTexture_->updateBytes(chroma, chromaSize, kNGLTextureAlpha8, chromaPitch, false);
    } else {
        NRef<NGLStateManager> stateManager = stateManagerOfManager();
        int32_t filter = filterForLayout(layout);
        for (NGLTexture** field : {&lumaTexture_, &chromaTexture_}) {
            NRef<NGLTexture> made =
                NGLTexture::textureWithFormatAndFilter(stateManager.get(), kNGLTextureAlpha8, filter);
            NGLTexture* old = *field;
            *field = made.detach();
            if (!old) continue;
            if (NGLRenderManager* manager = renderManager()) manager->releaseLater(old);
            old->release();
        }
        if (lumaTexture_) (void)lumaTexture_->setBytes(luma, lumaSize, kNGLTextureAlpha8, yPitch, false);
        if (chromaTexture_)
            (void)chromaTexture_->setBytes(chroma, chromaSize, kNGLTextureAlpha8, chromaPitch, false);
    }
    if (NGLRenderManager* manager = renderManager()) manager->setNeedsRedraw();
}

void NGLVideoSpriteDX::draw(NGLRenderInfo* /*info*/) {
    NGLEffect* effect = appliedEffect();
    NGLModel* model = appliedModel();
    if (!planesReady() || !model || !effect) return;
    NGLProgram* program = effect->program();
    NGLVertexBuffer* buffer = model->vertexBuffer();
    if (!program || !buffer) return;
    if (NRef<NGLStateManager> stateManager = stateManagerOfManager())
        (void)stateManager->setBlendMode(kNGLBlendPremultiplied);
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(quadMatrix());
    (void)effect->setTexture(lumaTexture_, 0);
    (void)effect->setTexture(chromaTexture_, 1);
    if (frameLayout() == kNGLVideoFrameNV12) {
        // The NV12 effects take the chroma texture's size through these two.
        (void)effect->setAlpha(static_cast<float>(chromaTexture_->width()));
        (void)effect->setFloatUniform(static_cast<float>(chromaTexture_->height()));
    }
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        (void)buffer->drawAll(kNGLVideoSpriteTriangles);
        (void)program->endPass();
    }
    (void)program->end();
}

// ---- NGLRGBVideoSprite ----

namespace {

constexpr char kNGLRGBVideoVertex0[] =
    "precision highp float;precision lowp int;\n"
    "attribute vec2 a_vertex;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_mvpMatrix;\n"
    "varying vec2 v_texCoord;\n"
    "void main() {\n"
    "    v_texCoord = a_texCoord;\n"
    "    gl_Position = u_mvpMatrix * vec4(a_vertex.x, a_vertex.y, 0.0, 1.0);\n"
    "}\n";

constexpr char kNGLRGBVideoVertex1[] =
    "precision highp float;precision lowp int;\n"
    "attribute vec2 a_vertex;\n"
    "attribute vec2 a_texCoord;\n"
    "uniform mat4 u_mvpMatrix;\n"
    "uniform float u_alpha;\n"
    "uniform float u_time;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec2 v_coordDevice;\n"
    "varying vec2 v_pixelSize;\n"
    "void main() {\n"
    "    v_texCoord = a_texCoord;\n"
    "    v_coordDevice = vec2(u_alpha * a_texCoord.x, u_time * a_texCoord.y);\n"
    "    v_pixelSize = vec2(1.0 / u_alpha, 1.0 / u_time);\n"
    "    gl_Position = u_mvpMatrix * vec4(a_vertex.x, a_vertex.y, 0.0, 1.0);\n"
    "}\n";

#define NGL_RGB_VIDEO_CONVERT                                                              \
    "vec4 videoRGB(float y, float cb, float cr) {\n"                                       \
    "    float l = 1.1643 * (y - 0.0625);\n"                                               \
    "    float u = cb - 0.5;\n"                                                            \
    "    float v = cr - 0.5;\n"                                                            \
    "    return vec4(l + 1.5958 * v, l - 0.39173 * u - 0.8129 * v, l + 2.017 * u, 1.0);\n" \
    "}\n"

constexpr char kNGLRGBVideoFragment0[] =
    "precision highp float;precision lowp int;\n"
    "uniform sampler2D u_map_0;\n"
    "uniform sampler2D u_map_1;\n"
    "varying vec2 v_texCoord;\n" NGL_RGB_VIDEO_CONVERT
    "void main() {\n"
    "    float y = texture2D(u_map_0, v_texCoord).r;\n"
    "    float cb = texture2D(u_map_1, vec2(v_texCoord.x, v_texCoord.y / 2.0)).r;\n"
    "    float cr = texture2D(u_map_1, vec2(v_texCoord.x, 0.5 + v_texCoord.y / 2.0)).r;\n"
    "    gl_FragColor = videoRGB(y, cb, cr);\n"
    "}\n";

constexpr char kNGLRGBVideoFragment1[] =
    "precision highp float;precision lowp int;\n"
    "uniform sampler2D u_map_0;\n"
    "uniform sampler2D u_map_1;\n"
    "varying vec2 v_texCoord;\n"
    "varying vec2 v_coordDevice;\n"
    "varying vec2 v_pixelSize;\n" NGL_RGB_VIDEO_CONVERT
    "void main() {\n"
    "    float texX = floor(v_coordDevice.x / 2.0) * 2.0;\n"
    "    float y = texture2D(u_map_0, v_texCoord).r;\n"
    "    float cb = texture2D(u_map_1, vec2((texX + 0.5) * v_pixelSize.x, v_texCoord.y)).r;\n"
    "    float cr = texture2D(u_map_1, vec2((texX + 1.5) * v_pixelSize.x, v_texCoord.y)).r;\n"
    "    gl_FragColor = videoRGB(y, cb, cr);\n"
    "}\n";

#undef NGL_RGB_VIDEO_CONVERT

}  // namespace

void* NGLRGBVideoSprite::cast(const char* token) {
    // Its class chain leaves out the Direct3D sprites' shared class.
    N_CAST_AS(NGLRGBVideoSprite)
    return NGLVideoSprite::cast(token);
}

bool NGLRGBVideoSprite::supportsContext(NGLContext* context) {
    return context && context->backendType() == kNGLBackendOpenGL;
}

int32_t NGLRGBVideoSprite::filterForLayout(int32_t /*layout*/) const {
    return kNGLFilterLinear;
}

const char* NGLRGBVideoSprite::vertexSource(int32_t type) {
    return type == kNGLVideoEffectPlanar ? kNGLRGBVideoVertex0
           : type == kNGLVideoEffectNV12 ? kNGLRGBVideoVertex1
                                         : nullptr;
}

const char* NGLRGBVideoSprite::fragmentSource(int32_t type) {
    return type == kNGLVideoEffectPlanar ? kNGLRGBVideoFragment0
           : type == kNGLVideoEffectNV12 ? kNGLRGBVideoFragment1
                                         : nullptr;
}

void NGLRGBVideoSprite::createEffect(int32_t type) {
    if (hasVideoEffect()) return;
    NRef<NGLEffectTypedSourceCode> code;
    const char* vertex = vertexSource(type);
    const char* fragment = fragmentSource(type);
    if (vertex && fragment) {
        NRef<NString> vertexText = NString::stringWithUTF8String(vertex);
        NRef<NString> fragmentText = NString::stringWithUTF8String(fragment);
        code =
            NGLEffectTypedSourceCode::codeWithSources(vertexText.get(), fragmentText.get(), nullptr, nullptr);
    }
    // Other types get a video effect without code: it makes no program and draws nothing.
    NRef<NGLEffect> effect = NGLEffect::effectWithCode(kNGLVideoEffectKind, code.get());
    setEffectImmediate(effect.get());
}
