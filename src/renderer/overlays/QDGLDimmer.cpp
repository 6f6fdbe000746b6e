#include "renderer/overlays/QDGLDimmer.h"

#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/d3d11/NGLDirectX11ShadersCreator.h"
#include "ngl/scene/NGLEffect.h"
#include "ngl/scene/NGLModel.h"

namespace {
constexpr float kQDGLDimStrength = 0.7f;
}  // namespace

void* QDGLDimmer::cast(const char* token) {
    N_CAST_AS(QDGLDimmer)
    return NGLSprite::cast(token);
}

bool QDGLDimmer::setValueForKey(NObject* value, int32_t key) {
    if (key != kQDGLDimmerColor) return NGLSprite::setValueForKey(value, key);
    NColor* color = ncast<NColor>(value);
    if (!color) {
        color_ = NGLVector4(0, 0, 0, 0);
        return true;
    }
    const NColorComponents c = color->premultipliedComponents();
    color_ = NGLVector4(c.red, c.green, c.blue, c.alpha);
    return true;
}

void QDGLDimmer::initWithRenderManager(NGLRenderManager* manager) {
    NGLSprite::initWithRenderManager(manager);
    setStandardModel(kNGLModelQuad);
    setStandardEffect(kNGLEffectSolidColor);
}

void QDGLDimmer::setColorTransaction(NColor* color) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, color, kQDGLDimmerColor);
    else
        (void)setValueForKey(color, kQDGLDimmerColor);
}

void QDGLDimmer::draw(NGLRenderInfo* info) {
    if (!appliedModel() || !appliedEffect()) return;
    const NRect rect = currentFrame();
    NGLMatrix4 place;
    place.initScaleTranslation(float(rect.size.width), float(rect.size.height), 1,
                               float(passOrigin().x + rect.origin.x - targetOrigin().x),
                               float(passOrigin().y + rect.origin.y - targetOrigin().y), 0);
    const NGLMatrix4 mvp = viewMatrix(info).multiply(worldMatrix()).multiply(place);
    drawModel(appliedModel(), nullptr, mvp, 0, 0, false);
}

void QDGLDimmer::setExtraUniforms(NGLEffect* effect) {
    const float factor = appliedAlpha() * (dim_ ? kQDGLDimStrength : 1.0f);
    (void)effect->setColor(
        NGLVector4(color_.x * factor, color_.y * factor, color_.z * factor, color_.w * factor));
}

// Without blocksEvents the dimmer is not there for input: hit tests pass to what lies below.
bool QDGLDimmer::acceptsTouch(NGLTouch* touch) {
    return blocksEvents_ && NGLSprite::acceptsTouch(touch);
}
bool QDGLDimmer::acceptsMouseEvent(NGLMouseEvent* event) {
    return blocksEvents_ && NGLSprite::acceptsMouseEvent(event);
}
bool QDGLDimmer::acceptsTabletEvent(NGLTabletEvent* event) {
    return blocksEvents_ && NGLSprite::acceptsTabletEvent(event);
}
bool QDGLDimmer::acceptsHiLevelEvent(NGLHiLevelEvent* event) {
    return blocksEvents_ && NGLSprite::acceptsHiLevelEvent(event);
}

void QDGLDimmer::touchesEvent(NGLMultiTouchEvent* event) {
    if (!blocksEvents_) NGLSprite::touchesEvent(event);
}
void QDGLDimmer::mouseEvent(NGLMouseEvent* event) {
    if (!blocksEvents_) NGLSprite::mouseEvent(event);
}
void QDGLDimmer::tabletEvent(NGLTabletEvent* event) {
    if (!blocksEvents_) NGLSprite::tabletEvent(event);
}
void QDGLDimmer::handleEvent(NGLHiLevelEvent* event) {
    if (!blocksEvents_) NGLSprite::handleEvent(event);
}
