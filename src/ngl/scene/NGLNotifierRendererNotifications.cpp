// The root renderer's notification panel: a white text on a background picture that grows to hold
// it, with an optional icon, placed in the centre or a corner and faded in and out (keys 35, 38, 39).
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"

namespace {

// The text wraps within this height (points): in practice no limit.
constexpr double kNGLNotifierPanelTextHeight = 9999.0;
constexpr float kNGLNotifierPanelFontSize = 16.0f;

// A size in pixels a bitmap can hold (a NaN or an overflow is none).
bool nglNotifierPanelPixelsValid(double width, double height) {
    return width >= 1 && height >= 1 && width <= double(kNBitmapMaxDimension) &&
           height <= double(kNBitmapMaxDimension);
}

}  // namespace

// ---- keys ----

bool NGLNotifierRenderer::applyNotificationKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLNotifierRendererNotificationShowing:
            return true;  // only its animation means something: a panel is fading in
        case kNGLNotifierRendererNotificationInset: {
            NNumber* number = ncast<NNumber>(value);
            notificationInset_ = number ? number->floatValue() : 0.0f;
            return true;
        }
        case kNGLNotifierRendererNotificationMargins: {
            NGLMarginValue* margins = ncast<NGLMarginValue>(value);
            notificationMargins_ = margins ? NGLNotificationMargins{margins->left(), margins->right(),
                                                                    margins->top(), margins->bottom()}
                                           : NGLNotificationMargins{};
            return true;
        }
        default:
            return NGLRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLNotifierRenderer::notificationValueForKey(int32_t key) {
    switch (key) {
        case kNGLNotifierRendererNotificationInset:
            return NNumber::numberWithFloat(notificationInset_);
        case kNGLNotifierRendererNotificationMargins:
            return NGLMarginValue::valueWithMargins(notificationMargins_.left, notificationMargins_.right,
                                                    notificationMargins_.top, notificationMargins_.bottom);
        default:
            return NGLRenderTree::valueForKey(key);
    }
}

float NGLNotifierRenderer::notificationInset() {
    return readFloat(kNGLNotifierRendererNotificationInset, notificationInset_);
}

void NGLNotifierRenderer::setNotificationInset(float inset) {
    recordFloat(kNGLNotifierRendererNotificationInset, inset);
}

NGLNotificationMargins NGLNotifierRenderer::notificationMargins() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return notificationMargins_;
    NRef<NGLMarginValue> margins =
        manager->valueForKey<NGLMarginValue>(this, kNGLNotifierRendererNotificationMargins);
    return margins
               ? NGLNotificationMargins{margins->left(), margins->right(), margins->top(), margins->bottom()}
               : NGLNotificationMargins{};
}

void NGLNotifierRenderer::setNotificationMargins(double left, double right, double top, double bottom) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLMarginValue::valueWithMargins(left, right, top, bottom).get(),
                                kNGLNotifierRendererNotificationMargins);
}

NRef<NGLTextLabel> NGLNotifierRenderer::notificationLabel() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NGLTextLabel>(notificationLabel_);
    NLockGuard guard(manager->lock());
    return NRef<NGLTextLabel>(notificationLabel_);
}

NRef<NGLSprite> NGLNotifierRenderer::notificationIcon() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NGLSprite>(notificationIcon_);
    NLockGuard guard(manager->lock());
    return NRef<NGLSprite>(notificationIcon_);
}

int32_t NGLNotifierRenderer::notificationPlacement() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return notificationPlacement_;
    NLockGuard guard(manager->lock());
    return notificationPlacement_;
}

// ---- showing and hiding (any thread, under the manager's lock) ----

bool NGLNotifierRenderer::notificationFrame(int32_t placement, double w, double h, double W, double Hr,
                                            NRect* out) const {
    const NGLNotificationMargins& m = notificationMargins_;
    NPoint origin;
    switch (placement) {
        case kNGLNotificationCentre:
            origin = NPoint{std::trunc((W - w) / 2), std::trunc((Hr - h) / 2)};
            break;
        case kNGLNotificationTopRight:
            origin = NPoint{std::trunc(W - w - m.right), std::trunc(m.top)};
            break;
        case kNGLNotificationBottomRight:
            origin = NPoint{std::trunc(W - w - m.right), std::trunc(Hr - h - m.bottom)};
            break;
        case kNGLNotificationBottomLeft:
            origin = NPoint{std::trunc(m.left), std::trunc(Hr - h - m.bottom)};
            break;
        default:
            return false;
    }
    *out = NRect{origin, {std::trunc(w), std::trunc(h)}};
    return true;
}

void NGLNotifierRenderer::showNotification(NBitmap* background, NBitmap* icon, NString* text,
                                           int32_t placement, float fadeIn) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NLockGuard guard(manager->lock());
    (void)showNotificationLocked(background, icon, text, placement, fadeIn);  // ignored while one fades in
}

void NGLNotifierRenderer::showNotificationWithTimes(NBitmap* background, NBitmap* icon, NString* text,
                                                    int32_t placement, float fadeIn, float display,
                                                    float fadeOut) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NLockGuard guard(manager->lock());
    // An ignored notification must not cut short the one that is showing.
    if (!showNotificationLocked(background, icon, text, placement, fadeIn)) return;
    if (notificationLabel_) notificationLabel_->animateAlphaTo(0.0f, fadeOut, fadeIn + display);
    if (notificationIcon_) notificationIcon_->animateAlphaTo(0.0f, fadeOut, fadeIn + display);
}

bool NGLNotifierRenderer::showNotificationLocked(NBitmap* background, NBitmap* icon, NString* text,
                                                 int32_t placement, float fadeIn) {
    NGLRenderManager* manager = renderManager();
    if (manager->isAnimatingKey(this, kNGLNotifierRendererNotificationShowing)) return false;
    // Marks the panel as busy for the fade-in; applying the key stores nothing.
    manager->animateValueForKey(this, nullptr, nullptr, kNGLNotifierRendererNotificationShowing, fadeIn, 0.0f,
                                false, false);

    if ((background || text) && !notificationLabel_) {
        NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
        label->initWithRenderManager(manager);
        label->setLineBreakMode(2);
        label->setTextColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
        NRef<NFont> font = notificationFont_ ? NRef<NFont>(notificationFont_)
                                             : NFont::boldSystemFontOfSize(kNGLNotifierPanelFontSize);
        label->setFont(font.get());
        label->setAlphaImmediate(0.0f);  // not in the tree yet: nobody else sees it
        addChild(label.get());
        notificationLabel_ = label.detach();
    } else if (notificationLabel_) {
        notificationLabel_->stopAnimationForKey(kNGLSpriteAlpha);
    }
    if (icon && !notificationIcon_) {
        NRef<NGLSprite> sprite = nnew<NGLSprite>();
        sprite->initWithRenderManager(manager);
        sprite->setAlphaImmediate(0.0f);
        addChild(sprite.get());
        notificationIcon_ = sprite.detach();
    } else if (notificationIcon_) {
        notificationIcon_->stopAnimationForKey(kNGLSpriteAlpha);
    }
    notificationPlacement_ = placement;

    const NRect frame = this->frame();
    const double W = frame.size.width, Hr = frame.size.height;
    float scale = screenScale();
    if (!(std::isfinite(scale) && scale > 0)) scale = 1.0f;
    const double s = scale;
    const double p = notificationInset();
    double tw = 0, th = 0;
    if (NGLTextLabel* label = notificationLabel_) {
        const NGLNotificationMargins margins = notificationMargins();
        if (text) {
            label->setText(text);
            const NSize size = label->textSizeForSize(
                NSize{W - 4 * p - margins.left - margins.right, kNGLNotifierPanelTextHeight});
            tw = size.width;
            th = size.height;
        } else {
            label->setText(nullptr);  // no earlier text shows on a new panel
        }
        double w, h;
        if (background) {
            const NIntSize pixels = background->size();
            w = double(pixels.width) / s;
            h = double(pixels.height) / s;
            if (tw > w - 2 * p) w = tw + 2 * p;
            if (th > h - 2 * p) h = th + 2 * p;
            const double pw = std::trunc(w * s), ph = std::trunc(h * s);
            if (nglNotifierPanelPixelsValid(pw, ph)) {
                NRef<NGLStateManager> stateManager = manager->stateManager();
                NRef<NBitmap> panel = NBitmap::bitmapWithSize(
                    background->pixelFormat(), stateManager ? stateManager->context() : nullptr);
                if (panel) {
                    panel->setSize(NIntSize{int64_t(pw), int64_t(ph)});
                    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(panel.get());
                    panel->lockPixels();
                    canvas->drawBitmapStretched(background, NRect{{0.5, 0.5}, {0, 0}});
                    panel->unlockPixels();
                    label->setBackgroundBitmap(panel.get());
                }
            }
        } else {
            w = tw + 2 * p;
            h = th + 2 * p;
        }
        NRect labelFrame;
        if (notificationFrame(placement, w, h, W, Hr, &labelFrame)) label->setFrame(labelFrame);
        const double textY = icon ? std::trunc(h - th - p) : std::trunc((h - th) / 2);
        label->setTextRect(
            NRect{{std::trunc((w - tw) / 2), textY}, {std::trunc(tw), kNGLNotifierPanelTextHeight}});
        label->animateAlphaTo(1.0f, fadeIn, 0.0f);
    }
    notificationTextHeight_ = th;

    if (!icon) {
        if (notificationIcon_) notificationIcon_->setVisible(false);
        return true;
    }
    NGLSprite* sprite = notificationIcon_;
    sprite->setBitmap(icon);
    sprite->setVisible(true);
    if (placement == kNGLNotificationCentre) {
        const NIntSize pixels = icon->size();
        const double iw = double(pixels.width) / s, ih = double(pixels.height) / s;
        sprite->setFrame(NRect{{std::trunc((W - iw) / 2), std::trunc((Hr - ih + th + p) / 2)},
                               {std::trunc(iw), std::trunc(ih)}});
    }
    sprite->animateAlphaTo(1.0f, fadeIn, 0.0f);
    return true;
}

void NGLNotifierRenderer::hideNotification(float fadeOut) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NLockGuard guard(manager->lock());
    stopAnimationForKey(kNGLNotifierRendererNotificationShowing);
    for (NGLSprite* part : {static_cast<NGLSprite*>(notificationLabel_), notificationIcon_}) {
        if (!part) continue;
        part->stopAnimationForKey(kNGLSpriteAlpha);
        part->animateAlphaTo(0.0f, fadeOut, 0.0f);
    }
}

void NGLNotifierRenderer::setNotificationFont(NFont* font) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    NLockGuard guard(manager->lock());
    if (notificationLabel_) {
        notificationLabel_->setFont(font);
        return;
    }
    if (font) font->retain();
    if (notificationFont_) notificationFont_->release();
    notificationFont_ = font;
}

// ---- a new frame (render pass) ----

void NGLNotifierRenderer::placeNotificationForFrame(NRect frame) {
    const double W = frame.size.width, Hr = frame.size.height;
    if (notificationLabel_) {
        const NRect current = notificationLabel_->currentFrame();
        NRect placed;
        if (notificationFrame(notificationPlacement_, current.size.width, current.size.height, W, Hr,
                              &placed))
            notificationLabel_->setFrame(placed);
    }
    if (notificationIcon_ && notificationPlacement_ == kNGLNotificationCentre) {
        const NRect icon = notificationIcon_->currentFrame();
        const double p = notificationInset_;
        notificationIcon_->setFrame(
            NRect{{std::trunc((W - icon.size.width) / 2),
                   std::trunc((Hr - icon.size.height + notificationTextHeight_ + p) / 2)},
                  icon.size});
    }
}
