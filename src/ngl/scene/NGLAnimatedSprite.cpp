#include "ngl/scene/NGLAnimatedSprite.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLock.h"
#include "media/imaging/NBitmap.h"
#include "ngl/NGLFrameClock.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

NGLAnimatedSprite::~NGLAnimatedSprite() {
    dropResource(textures_);
    textures_ = nullptr;
    if (frames_) frames_->release();
}

void* NGLAnimatedSprite::cast(const char* token) {
    N_CAST_AS(NGLAnimatedSprite)
    return NGLSprite::cast(token);
}

double NGLAnimatedSprite::now() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLFrameClock> clock = manager ? manager->frameClock() : nullptr;
    return clock ? clock->now() : 0.0;
}

bool NGLAnimatedSprite::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLAnimatedSpriteFrames: {
            NArray* frames = ncast<NArray>(value);
            if (frames) frames->retain();
            if (frames_) frames_->release();
            frames_ = frames;
            currentFrame_ = 0;
            if (!textures_) textures_ = NMutableArray::array().detach();
            textures_->removeAllObjects();
            NRef<NGLStateManager> stateManager = stateManagerOfManager();
            for (uint64_t i = 0; frames && i < frames->count(); ++i) {
                NBitmap* bitmap = ncast<NBitmap>(frames->objectAtIndexNoRetain(i));
                NRef<NGLTexture> texture =
                    NGLTexture::textureWithBitmap(stateManager.get(), bitmap, appliedTextureOption());
                if (texture) textures_->addObject(texture.get());
            }
            return true;
        }
        case kNGLAnimatedSpriteFramesPerSecond: {
            NNumber* number = ncast<NNumber>(value);
            framesPerSecond_ = number ? number->intValue() : 0;
            return true;
        }
        case kNGLAnimatedSpriteCenter: {
            NGLNPointValue* point = ncast<NGLNPointValue>(value);
            center_ = point ? point->point() : NPoint{0, 0};
            return true;
        }
        case kNGLAnimatedSpriteRunning: {
            NNumber* number = ncast<NNumber>(value);
            running_ = number && number->boolValue();
            currentFrame_ = 0;
            if (frames_ && frames_->count() > 0)
                NGLSprite::setBitmapImmediate(ncast<NBitmap>(frames_->objectAtIndexNoRetain(0)));
            startTime_ = now();
            return true;
        }
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> NGLAnimatedSprite::valueForKey(int32_t key) {
    switch (key) {
        case kNGLAnimatedSpriteFrames:
            return NRef<NObject>(frames_);
        case kNGLAnimatedSpriteFramesPerSecond:
            return NNumber::numberWithInt(framesPerSecond_);
        case kNGLAnimatedSpriteCenter:
            return NGLNPointValue::valueWithPoint(center_);
        case kNGLAnimatedSpriteRunning:
            return NNumber::numberWithBool(running_);
        default:
            return NGLSprite::valueForKey(key);
    }
}

void NGLAnimatedSprite::setTextureOptionImmediate(int32_t option) {
    NGLSprite::setTextureOptionImmediate(option);
    for (uint64_t i = 0; textures_ && i < textures_->count(); ++i)
        if (NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(i)))
            (void)texture->setFilterOption(option);
}

NGLMatrix4 NGLAnimatedSprite::updateWorldTransform(NGLPrepareInfo* info) {
    // The local transform is applied in the draw: the world matrix is the camera's.
    NGLMatrix4 world = info ? info->camera : NGLMatrix4();
    (void)computeWorldMatrix(info);  // keeps the projection; the draw uses the camera (key 18)
    if (appliedModel() && appliedEffect() && textures_) {
        if (running_) {
            double elapsed = now() - startTime_;
            double index = static_cast<double>(static_cast<float>(framesPerSecond_)) * elapsed;
            // Past the end (or before the start, or beyond any int): the animation ends.
            if (!(index >= 0 && index < double(textures_->count()))) {
                currentFrame_ = 0;
                running_ = false;
                setVisibleImmediate(false);
                return world;
            }
            currentFrame_ = static_cast<int32_t>(index);
        }
        if (info) info->anotherFrame = info->anotherFrame || running_;
    }
    publishWorldTransform(world);
    return world;
}

void NGLAnimatedSprite::draw(NGLRenderInfo* info) {
    if (!isShown() || !appliedModel() || !appliedEffect() || !textures_ || currentFrame_ < 0 ||
        uint64_t(currentFrame_) >= textures_->count())
        return;
    NGLTexture* texture = ncast<NGLTexture>(textures_->objectAtIndexNoRetain(uint64_t(currentFrame_)));
    if (!texture) return;
    NRect rect = currentFrame();
    NGLMatrix4 place;
    place.initScaleTranslation(static_cast<float>(rect.size.width), static_cast<float>(rect.size.height), 1,
                               static_cast<float>(center_.x - rect.size.width * 0.5),
                               static_cast<float>(center_.y - rect.size.height * 0.5), 0);
    // Placement, then the local transform, then the world matrix, then the view.
    NGLMatrix4 mvp =
        viewMatrix(info).multiply(worldTransformSnapshot()).multiply(localTransform()).multiply(place);
    float scale = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, 1.0f / static_cast<float>(rect.size.width * scale),
              1.0f / static_cast<float>(rect.size.height * scale), true);
}

NRef<NArray> NGLAnimatedSprite::frames() {
    NGLRenderManager* manager = renderManager();
    return manager ? manager->valueForKey<NArray>(this, kNGLAnimatedSpriteFrames) : NRef<NArray>(frames_);
}

void NGLAnimatedSprite::setFrames(NArray* frames) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, frames, kNGLAnimatedSpriteFrames);
}

int32_t NGLAnimatedSprite::framesPerSecond() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number =
        manager ? manager->valueForKey<NNumber>(this, kNGLAnimatedSpriteFramesPerSecond) : nullptr;
    return number ? number->intValue() : framesPerSecond_;
}

void NGLAnimatedSprite::setFramesPerSecond(int32_t rate) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(rate).get(), kNGLAnimatedSpriteFramesPerSecond);
}

NPoint NGLAnimatedSprite::center() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> point =
        manager ? manager->pointValueForKey(this, kNGLAnimatedSpriteCenter) : nullptr;
    return point ? point->point() : center_;
}

void NGLAnimatedSprite::setCenter(NPoint point) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLNPointValue::valueWithPoint(point).get(), kNGLAnimatedSpriteCenter);
}

bool NGLAnimatedSprite::isRunning() {
    NGLRenderManager* manager = renderManager();
    NRef<NNumber> number = manager ? manager->valueForKey<NNumber>(this, kNGLAnimatedSpriteRunning) : nullptr;
    return number ? number->boolValue() : running_;
}

void NGLAnimatedSprite::setRunning(bool running) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithBool(running).get(), kNGLAnimatedSpriteRunning);
}
