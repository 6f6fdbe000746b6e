#include "renderer/overlays/QDGLCursor.h"

#include <cmath>

#include "foundation/containers/NNumber.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTexture.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

void* QDGLCursor::cast(const char* token) {
    N_CAST_AS(QDGLCursor)
    return NGLSprite::cast(token);
}

bool QDGLCursor::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLCursorHotSpot: {
            NGLNIntPointValue* point = ncast<NGLNIntPointValue>(value);
            hotSpot_ = point ? point->point() : NIntPoint{0, 0};
            return true;
        }
        case kQDGLCursorScale: {
            NNumber* number = ncast<NNumber>(value);
            const float scale = number ? number->floatValue() : 1.0f;
            // A scale from a remote server that cannot size a quad draws at 1.
            scale_ = std::isfinite(scale) && scale > 0 ? scale : 1.0f;
            return true;
        }
        case kQDGLCursorPosition: {
            NGLNPointValue* point = ncast<NGLNPointValue>(value);
            position_ = point ? point->point() : NPoint{0, 0};
            return true;
        }
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

NRef<NObject> QDGLCursor::valueForKey(int32_t key) {
    switch (key) {
        case kQDGLCursorHotSpot:
            return NGLNIntPointValue::valueWithPoint(hotSpot_);
        case kQDGLCursorPosition:
            return NGLNPointValue::valueWithPoint(position_);
        default:
            return NGLSprite::valueForKey(key);
    }
}

NIntPoint QDGLCursor::hotSpot() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNIntPointValue> value =
        manager ? manager->valueForKey<NGLNIntPointValue>(this, kQDGLCursorHotSpot) : nullptr;
    return value ? value->point() : hotSpot_;
}

void QDGLCursor::setHotSpot(NIntPoint hotSpot) {
    NRef<NGLNIntPointValue> value = NGLNIntPointValue::valueWithPoint(hotSpot);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLCursorHotSpot);
    else
        (void)setValueForKey(value.get(), kQDGLCursorHotSpot);
}

void QDGLCursor::setScale(float scale) {
    NRef<NNumber> value = NNumber::numberWithFloat(scale);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLCursorScale);
    else
        (void)setValueForKey(value.get(), kQDGLCursorScale);
}

NPoint QDGLCursor::position() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNPointValue> value =
        manager ? manager->valueForKey<NGLNPointValue>(this, kQDGLCursorPosition) : nullptr;
    return value ? value->point() : position_;
}

void QDGLCursor::setPosition(NPoint position) {
    NRef<NGLNPointValue> value = NGLNPointValue::valueWithPoint(position);
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, value.get(), kQDGLCursorPosition);
    else
        (void)setValueForKey(value.get(), kQDGLCursorPosition);
}

NGLMatrix4 QDGLCursor::updateWorldTransform(NGLPrepareInfo* info) {
    NGLSceneObject* parent = parentReference();
    if (NGLSprite* sprite = ncast<NGLSprite>(parent))
        parentOrigin_ = sprite->currentFrame().origin;
    else
        parentOrigin_ = info ? info->offset : NPoint{0, 0};
    return NGLSprite::updateWorldTransform(info);
}

NRect QDGLCursor::quadRect() const {
    NGLTexture* texture = appliedTexture();
    if (!texture) return NRect{{0, 0}, {0, 0}};
    const double width = std::trunc(double(texture->width()) * scale_);
    const double height = std::trunc(double(texture->height()) * scale_);
    // The hot spot on the draw point, the scene's y axis up.
    return NRect{{drawPoint_.x + parentOrigin_.x - double(hotSpot_.x) * scale_,
                  drawPoint_.y + parentOrigin_.y - (height - double(hotSpot_.y) * scale_)},
                 {width, height}};
}

void QDGLCursor::draw(NGLRenderInfo* info) {
    NGLTexture* texture = appliedTexture();
    if (!texture || !texture->isInitialised() || !appliedModel() || !appliedEffect()) return;
    const NRect quad = quadRect();
    if (!(quad.size.width > 0 && quad.size.height > 0)) return;
    NGLMatrix4 place;
    place.initScaleTranslation(float(quad.size.width), float(quad.size.height), 1, float(quad.origin.x),
                               float(quad.origin.y), 0);
    const NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix()).multiply(place);
    const NRect frame = currentFrame();
    const double s = appliedScreenScale();
    drawModel(appliedModel(), texture, mvp, float(1.0 / (frame.size.width * s)),
              float(1.0 / (frame.size.height * s)), true);
}
