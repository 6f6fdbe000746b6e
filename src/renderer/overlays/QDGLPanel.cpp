#include "renderer/overlays/QDGLPanel.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLNotifierRenderer.h"

void* QDGLPanel::cast(const char* token) {
    N_CAST_AS(QDGLPanel)
    return NGLLayer::cast(token);
}

bool QDGLPanel::setValueForKey(NObject* value, int32_t key) {
    if (key != kQDGLPanelHide) return NGLLayer::setValueForKey(value, key);
    animateAlpha(0.0f, float(fadeDuration_), 0.0f);
    return true;
}

void QDGLPanel::setBackgroundColor(NColor* color) {
    backgroundColor_ = NRef<NColor>(color);
    setNeedsRedraw();
}

void QDGLPanel::setCornerRadius(float radius) {
    if (!std::isfinite(radius) || radius < 0) return;
    cornerRadius_ = radius;
    setNeedsRedraw();
}

void QDGLPanel::setHideDelay(double seconds) {
    if (std::isfinite(seconds) && seconds >= 0) hideDelay_ = seconds;
}

void QDGLPanel::setFadeDuration(double seconds) {
    if (std::isfinite(seconds) && seconds >= 0) fadeDuration_ = seconds;
}

void QDGLPanel::showAndScheduleHide() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NRef<QDGLPanel> keep(this);
    // The waiting hide goes without being applied; a running fade ends where it was going, and the
    // alpha then comes back to 1.
    cancelTransactionsForKey(kQDGLPanelHide);
    finishTransactionsForKeyRecursively(kNGLSpriteAlpha);
    setVisible(true);
    setAlphaRecursively(1.0f);
    NRef<NGLNotifierRenderer> root = manager->rootRenderer();
    if ((root && hitTest(root->pointerLocation())) || containsHoverTarget(this)) return;
    manager->animateValueForKey(this, nullptr, nullptr, kQDGLPanelHide, 0.0f, float(hideDelay_), false,
                                false);
}

bool QDGLPanel::containsHoverTarget(NGLSceneObject* object) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !object) return false;
    NRef<NGLSceneObject> hovered = manager->hoveredObject();
    return hovered && containsObject(object, hovered.get());
}

bool QDGLPanel::containsObject(NGLSceneObject* object, NGLSceneObject* target) {
    if (object == target) return true;
    NRef<NArray> children = object->children();
    for (uint64_t i = 0; children && i < children->count(); ++i) {
        NGLSceneObject* child = ncast<NGLSceneObject>(children->objectAtIndexNoRetain(i));
        if (child && containsObject(child, target)) return true;
    }
    return false;
}

void QDGLPanel::draw(NGLRenderInfo* info) {
    NGLLayer::draw(info);
    if (appliedAlpha() == 0.0f && !isAnimatingKey(kNGLSpriteAlpha)) setVisibleImmediate(false);
}

void QDGLPanel::drawInCanvas(NRect rect, NBitmapCanvas* canvas) {
    if (!canvas) return;
    // A new bitmap holds whatever its memory held: cleared first, also when nothing is drawn on it.
    canvas->clearWithColor(NColor::clearColor().get());
    if (!backgroundColor_) return;
    canvas->setFillColor(backgroundColor_.get());
    // The canvas takes the corner's diameter.
    canvas->fillRoundedRect(NIntRect{{int64_t(std::floor(rect.origin.x)), int64_t(std::floor(rect.origin.y))},
                                     {int64_t(rect.size.width), int64_t(rect.size.height)}},
                            2 * double(cornerRadius_) * double(appliedScreenScale()));
}
