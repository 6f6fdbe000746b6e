#include "ngl/scene/NGLSprite.h"

#include <cmath>
#include <typeinfo>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLProgram.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/NGLVertexBuffer.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLSpriteBatch.h"
#include "ngl/scene/NGLValues.h"

namespace {

// The premultiplied texture effect every sprite is drawn with.
constexpr int32_t kNGLSpriteStandardEffect = 3;

NGLVector4 spriteTransformed(double x, double y, const NGLMatrix4& matrix) {
    NGLVector4 v(static_cast<float>(x), static_cast<float>(y), 0, 1);
    matrix.transformVector(&v);
    return v;
}

}  // namespace

// What one hit test reads: pending values for hitTest, applied ones for hitTestImmediate.
struct NGLSprite::HitState {
    float alpha = 0;
    bool animatingAlpha = false;
    NRect frame{};
    bool hasChildren = false;
    NGLMatrix4 world;
    NPoint origin{0, 0};
    NRef<NBitmap> mask;
    float screenScale = 1;
    float interfaceScale = 1;
};

NGLSprite::NGLSprite() {
    setBoxIncludesChildren(false);
}

NGLSprite::~NGLSprite() {
    if (mask_) mask_->release();
}

void* NGLSprite::cast(const char* token) {
    N_CAST_AS(NGLSprite)
    return NGLTexturedObject::cast(token);
}

bool NGLSprite::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLSpriteFrame: {
            NGLRectValue* rect = ncast<NGLRectValue>(value);
            setFrameImmediate(rect ? rect->rect() : NRect{});
            return true;
        }
        case kNGLSpriteAlpha: {
            NNumber* number = ncast<NNumber>(value);
            setAlphaImmediate(number ? number->floatValue() : 0.0f);
            return true;
        }
        case kNGLSpriteWorldTransform: {
            NGLTransformValue* transform = ncast<NGLTransformValue>(value);
            snapshot_ = transform ? transform->matrix() : NGLMatrix4();
            return true;
        }
        case kNGLSpriteRenderOrigin: {
            NGLNPointValue* point = ncast<NGLNPointValue>(value);
            publishedOrigin_ = point ? point->point() : NPoint{0, 0};
            return true;
        }
        case kNGLSpriteMask: {
            NBitmap* mask = ncast<NBitmap>(value);
            if (mask && mask->pixelFormat() != NBitmapFormatRGBA32 &&
                mask->pixelFormat() != NBitmapFormatBGRA32)
                mask = nullptr;
            if (mask) mask->retain();
            if (mask_) mask_->release();
            mask_ = mask;
            return true;
        }
        default:
            return NGLTexturedObject::setValueForKey(value, key);
    }
}

NRef<NObject> NGLSprite::valueForKey(int32_t key) {
    switch (key) {
        case kNGLSpriteFrame:
            return NGLRectValue::valueWithRect(currentFrame());
        case kNGLSpriteAlpha:
            return NNumber::numberWithFloat(alpha_);
        case kNGLSpriteWorldTransform:
            return NGLTransformValue::valueWithMatrix(snapshot_);
        case kNGLSpriteRenderOrigin:
            return NGLNPointValue::valueWithPoint(publishedOrigin_);
        case kNGLSpriteMask:
            return NRef<NObject>(mask_);
        default:
            return NGLTexturedObject::valueForKey(key);
    }
}

void NGLSprite::initWithRenderManager(NGLRenderManager* manager) {
    setRenderManager(manager);
    setStandardModel(kNGLModelQuad);
    setStandardEffect(kNGLSpriteStandardEffect);
}

NGLLayoutMetrics NGLSprite::computeLayoutMetrics() {
    NGLLayoutMetrics metrics = NGLSceneObject::computeLayoutMetrics();
    NIntSize size = bitmapSize();
    if (metrics.width == 0 && size.width != 0) metrics.width = static_cast<double>(size.width);
    if (metrics.height == 0 && size.height != 0) metrics.height = static_cast<double>(size.height);
    return metrics;
}

void NGLSprite::setBitmapImmediate(NBitmap* bitmap) {
    NGLTexturedObject::setBitmapImmediate(bitmap);
    invalidateLayoutCache();
}

// ---- frame and alpha ----

NRect NGLSprite::currentFrame() {
    NGLBBox box = NGLSceneObject::boundingBox();
    return NRect{{box.x, box.y}, {box.width, box.height}};
}

NRect NGLSprite::frame() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLRectValue> value = manager ? manager->valueForKey<NGLRectValue>(this, kNGLSpriteFrame) : nullptr;
    return value ? value->rect() : currentFrame();
}

NGLBBox NGLSprite::boundingBox() {
    NRect rect = frame();
    return NGLBBox(rect.origin.x, rect.origin.y, 0, rect.size.width, rect.size.height, 0);
}

void NGLSprite::setFrame(NRect rect) {
    NRect before = frame();
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->setValueForKey(this, NGLRectValue::valueWithRect(rect).get(), kNGLSpriteFrame);
    if (rect.size.width != before.size.width || rect.size.height != before.size.height) {
        setNeedsLayout();
        invalidateLayoutCache();
    }
}

void NGLSprite::setFrameImmediate(NRect rect) {
    NGLBBox box(rect.origin.x, rect.origin.y, 0, rect.size.width, rect.size.height, 0);
    (void)NGLSceneObject::setValueForKey(NGLBBoxValue::valueWithBox(box).get(), kNGLSceneObjectBoundingBox);
}

void NGLSprite::setAlphaImmediate(float alpha) {
    alpha_ = alpha;
}

float NGLSprite::alpha() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLSpriteAlpha) : nullptr;
    return number ? number->floatValue() : alpha_;
}

void NGLSprite::setAlpha(float alpha) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithFloat(alpha).get(), kNGLSpriteAlpha);
}

void NGLSprite::setAlphaRecursively(float alpha) {
    setValueForKeyRecursively(NNumber::numberWithFloat(alpha).get(), kNGLSpriteAlpha);
}

void NGLSprite::animateAlphaTo(float target, float duration, float delay) {
    animateAlphaFromTo(alpha(), target, duration, delay);
}

void NGLSprite::animateAlphaFromTo(float start, float target, float duration, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->animateValueForKey(this, NNumber::numberWithFloat(start).get(),
                                NNumber::numberWithFloat(target).get(), kNGLSpriteAlpha, duration, delay,
                                false, false);
}

void NGLSprite::animateAlpha(float target, float duration, float delay) {
    animateValueForKeyRecursively(NNumber::numberWithFloat(alpha()).get(),
                                  NNumber::numberWithFloat(target).get(), kNGLSpriteAlpha, duration, delay);
}

NRef<NBitmap> NGLSprite::mask() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NBitmap>(this, kNGLSpriteMask) : NRef<NBitmap>(mask_);
}

void NGLSprite::setMask(NBitmap* mask) {
    if (NGLRenderManager* manager = renderManager()) manager->setValueForKey(this, mask, kNGLSpriteMask);
}

NIntSize NGLSprite::naturalSize() {
    NRef<NBitmap> pending = bitmap();
    return pending ? pending->size() : NIntSize{0, 0};
}

// ---- the prepare pass ----

NGLMatrix4 NGLSprite::computeWorldMatrix(NGLPrepareInfo* info) {
    return NGLSceneObject::updateWorldTransform(info);
}

void NGLSprite::publishWorldTransform(const NGLMatrix4& world) {
    NGLRenderManager* manager = renderManager();
    if (!manager) {
        snapshot_ = world;
        return;
    }
    NLockGuard guard(manager->lock());
    if (manager->isShutDown()) return;
    (void)setValueForKey(NGLTransformValue::valueWithMatrix(world).get(), kNGLSpriteWorldTransform);
}

void NGLSprite::publishRenderOrigin() {
    NGLRenderManager* manager = renderManager();
    if (!manager) {
        publishedOrigin_ = passOrigin_;
        return;
    }
    NLockGuard guard(manager->lock());
    if (manager->isShutDown()) return;
    (void)setValueForKey(NGLNPointValue::valueWithPoint(passOrigin_).get(), kNGLSpriteRenderOrigin);
}

NGLMatrix4 NGLSprite::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = computeWorldMatrix(info);
    if (info) {
        passOrigin_ = info->offset;
        targetOrigin_ = NPoint{info->viewport.origin.x, info->viewport.origin.y};
    }
    publishWorldTransform(world);
    publishRenderOrigin();
    return world;
}

NGLBBox NGLSprite::worldBoundingBox() {
    NRect rect = currentFrame();
    NGLBBox box(rect.origin.x + passOrigin_.x - targetOrigin_.x,
                rect.origin.y + passOrigin_.y - targetOrigin_.y, 0, rect.size.width, rect.size.height, 0);
    if (box.isEmpty()) return box;
    NGLVector4 a = spriteTransformed(box.x, box.y, worldMatrix());
    NGLVector4 b = spriteTransformed(box.x + box.width, box.y + box.height, worldMatrix());
    double x0 = std::fmin(a.x, b.x), y0 = std::fmin(a.y, b.y);
    return NGLBBox(x0, y0, 0, std::fabs(double(b.x) - a.x), std::fabs(double(b.y) - a.y), 0);
}

// ---- drawing ----

NGLMatrix4 NGLSprite::viewMatrix(NGLRenderInfo* info) {
    return info ? info->outputOrientation.multiply(projectionMatrix()) : projectionMatrix();
}

void NGLSprite::drawModel(NGLModel* model, NGLTexture* texture, const NGLMatrix4& mvp, float pixelWidth,
                          float pixelHeight, bool setsPixelSize) {
    NGLEffect* effect = appliedEffect();
    NGLProgram* program = effect ? effect->program() : nullptr;
    NGLVertexBuffer* buffer = model ? model->vertexBuffer() : nullptr;
    if (!program || !buffer) return;
    if (NRef<NGLStateManager> stateManager = stateManagerOfManager())
        (void)stateManager->setBlendMode(kNGLBlendPremultiplied);  // the manager skips an equal state
    if (program->begin() != NResultOK) return;
    (void)effect->setMVPMatrix(mvp);  // each setter answers false when the effect lacks the uniform
    (void)effect->setAlpha(alpha_);
    if (setsPixelSize) (void)effect->setPixelSize(pixelWidth, pixelHeight);
    (void)effect->setTexture(texture, 0);
    setExtraUniforms(effect);
    if (buffer->bindBuffers() == NResultOK && buffer->setProgram(effect, 0) == NResultOK) {
        (void)program->beginPass();
        (void)buffer->drawAll(kNGLSpriteTriangles);
        (void)program->endPass();
    }
    (void)program->end();
}

NGLMatrix4 NGLSprite::quadMatrix(NGLRenderInfo* info, const NRect& rect) {
    NGLMatrix4 place;
    place.initScaleTranslation(static_cast<float>(rect.size.width), static_cast<float>(rect.size.height), 1,
                               static_cast<float>(passOrigin_.x + rect.origin.x - targetOrigin_.x),
                               static_cast<float>(passOrigin_.y + rect.origin.y - targetOrigin_.y), 0);
    // a.multiply(b) applies b first: the quad placement, then the world, then the view.
    return viewMatrix(info).multiply(worldMatrix()).multiply(place);
}

void NGLSprite::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    NRect rect = currentFrame();
    NGLMatrix4 mvp = quadMatrix(info, rect);
    float scale = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, 1.0f / static_cast<float>(rect.size.width * scale),
              1.0f / static_cast<float>(rect.size.height * scale), true);
}

bool NGLSprite::drawIntoBatch(NGLSpriteBatch* batch, NGLRenderInfo* info) {
    // Only the plain sprite: a subclass may draw otherwise or set uniforms of its own. Picking passes
    // draw one by one.
    if (!batch || !info || info->picking || typeid(*this) != typeid(NGLSprite)) return false;
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect())
        return true;  // draws nothing
    if (!batch->accepts(appliedModel(), appliedEffect())) return false;
    return batch->append(texture, quadMatrix(info, currentFrame()), alpha_);
}

// ---- hit tests ----

bool NGLSprite::hitTestWith(const HitState& state, NPoint point) {
    if (state.alpha == 0 && !state.animatingAlpha) return false;
    if (state.frame.size.width == 0 && state.frame.size.height == 0 && state.hasChildren) return true;
    NGLVector4 local = spriteTransformed(point.x, point.y, state.world.inverse());
    float lx = static_cast<float>(local.x - (state.origin.x + state.frame.origin.x));
    float ly = static_cast<float>(local.y - (state.origin.y + state.frame.origin.y));
    if (!(lx >= 0 && lx <= state.frame.size.width && ly >= 0 && ly <= state.frame.size.height)) return false;
    NBitmap* mask = state.mask.get();
    if (!mask) return true;
    float s = state.screenScale / state.interfaceScale;
    double px = std::floor(double(lx * s) + 0.5);
    double py = std::floor(double(ly * s) + 0.5);
    NIntSize size = mask->size();
    if (!(px >= 0 && py >= 0 && px < double(size.width) && py < double(size.height))) return true;
    mask->lockPixels();
    // Mask row 0 is the top of the frame; local y grows upward.
    const uint8_t* row = mask->rowAddress(size.height - 1 - static_cast<int64_t>(py));
    uint8_t alphaByte = row ? row[static_cast<int64_t>(px) * 4 + 3] : 0;
    mask->unlockPixels();
    return alphaByte > 0;
}

bool NGLSprite::hitTest(NPoint point) {
    HitState state;
    state.alpha = alpha();
    state.animatingAlpha = isAnimatingKey(kNGLSpriteAlpha);
    state.frame = frame();
    NRef<NArray> pendingChildren = children();
    state.hasChildren = pendingChildren && pendingChildren->count() > 0;
    NGLRenderManager* manager = renderManager();
    if (manager) {
        NLockGuard guard(manager->lock());
        if (manager->isShutDown()) return false;
        state.world = snapshot_;
        state.origin = publishedOrigin_;
    }
    state.mask = mask();
    state.screenScale = screenScale();
    state.interfaceScale = interfaceScale();
    return hitTestWith(state, point);
}

bool NGLSprite::hitTestImmediate(NPoint point) {
    HitState state;
    state.alpha = alpha_;
    state.frame = currentFrame();
    state.hasChildren = appliedChildren() && appliedChildren()->count() > 0;
    state.world = snapshot_;
    state.origin = passOrigin_;
    state.mask = NRef<NBitmap>(mask_);
    state.screenScale = appliedScreenScale();
    state.interfaceScale = appliedInterfaceScale();
    return hitTestWith(state, point);
}

bool NGLSprite::acceptsTouch(NGLTouch* touch) {
    return touch && hitTest(touch->location());
}

bool NGLSprite::acceptsMouseEvent(NGLMouseEvent* event) {
    return event && hitTest(event->location());
}

bool NGLSprite::acceptsTabletEvent(NGLTabletEvent* event) {
    return event && hitTest(event->location());
}

bool NGLSprite::acceptsHiLevelEvent(NGLHiLevelEvent* event) {
    if (!event) return false;
    if (event->ignoresLocation()) return true;
    return hitTest(event->location());
}

// ---- point conversions ----

NPoint NGLSprite::convertPointToWorld(NPoint point) {
    NRect rect = frame();
    NGLMatrix4 world;
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        world = snapshot_;
        origin = publishedOrigin_;
    }
    NGLVector4 v =
        spriteTransformed(origin.x + rect.origin.x + point.x, origin.y + rect.origin.y + point.y, world);
    return NPoint{v.x, v.y};
}

NPoint NGLSprite::convertPointFromWorld(NPoint point) {
    NRect rect = frame();
    NGLMatrix4 world;
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        world = snapshot_;
        origin = publishedOrigin_;
    }
    NGLVector4 v = spriteTransformed(point.x, point.y, world.inverse());
    return NPoint{static_cast<float>(v.x - (origin.x + rect.origin.x)),
                  static_cast<float>(v.y - (origin.y + rect.origin.y))};
}

NPoint NGLSprite::pixelPointFromWorld(NPoint point) {
    NPoint local = convertPointFromWorld(point);
    double s = screenScale();
    return NPoint{local.x * s, (frame().size.height - local.y) * s};
}

namespace {

NRect spriteRectOfCorners(NPoint origin, NRect frame, const NGLMatrix4& matrix) {
    float x0 = static_cast<float>(origin.x + frame.origin.x);
    float y0 = static_cast<float>(origin.y + frame.origin.y);
    float x1 = x0 + static_cast<float>(frame.size.width);
    float y1 = y0 + static_cast<float>(frame.size.height);
    NGLVector4 a = spriteTransformed(x0, y0, matrix);
    NGLVector4 b = spriteTransformed(x1, y1, matrix);
    double minX = std::fmin(a.x, b.x), minY = std::fmin(a.y, b.y);
    return NRect{{minX, minY}, {std::fmax(a.x, b.x) - minX, std::fmax(a.y, b.y) - minY}};
}

}  // namespace

NRect NGLSprite::screenRect() {
    NRect rect = frame();
    NGLMatrix4 world;
    NPoint origin{0, 0};
    if (NGLRenderManager* manager = renderManager()) {
        NLockGuard guard(manager->lock());
        world = snapshot_;
        origin = publishedOrigin_;
    }
    return spriteRectOfCorners(origin, rect, world);
}

NRect NGLSprite::currentScreenRect() {
    return spriteRectOfCorners(passOrigin_, currentFrame(), snapshot_);
}
