// The root renderer's tooltips: keys 29-34, the requests controls make on hover, and the label's
// layout and fade. Kept apart from NGLNotifierRenderer.cpp because it needs the control's class,
// whose file asks the root renderer for tooltips in turn.
#include <algorithm>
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
#include "ngl/NGLTimingFunction.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLTextLabel.h"

namespace {

// A hidden tooltip lets the next one show without the delay for this long.
constexpr float kNGLNotifierTooltipGrace = 0.5f;
// The label sits this far below the pointer.
constexpr double kNGLNotifierTooltipPointerGap = 20.0;
// The text wraps within this height (points): in practice no limit.
constexpr double kNGLNotifierTooltipTextHeight = 9999.0;

// A duration as the fade may use it: negative and non-finite values count as none.
float nglNotifierTooltipSeconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0.0f ? seconds : 0.0f;
}

// One threshold of the dip curve: the fraction of the whole time, in 65535ths.
uint16_t nglNotifierTooltipThreshold(float part, float total) {
    if (!(total > 0.0f)) return 0;  // no time at all: no division by it
    const double fraction = double(part) / double(total) * 65535.0;
    return uint16_t(std::trunc(std::min(std::max(fraction, 0.0), 65535.0)));
}

}  // namespace

// ---- keys ----

bool NGLNotifierRenderer::applyTooltipKey(NObject* value, int32_t key) {
    switch (key) {
        case kNGLNotifierRendererTooltipLabel: {
            NGLTextLabel* label = ncast<NGLTextLabel>(value);
            if (label) label->retain();
            if (tooltipLabel_) tooltipLabel_->release();
            tooltipLabel_ = label;
            return true;
        }
        case kNGLNotifierRendererTooltipFadeInDuration:
        case kNGLNotifierRendererTooltipDisplayDuration:
        case kNGLNotifierRendererTooltipFadeOutDuration: {
            NNumber* number = ncast<NNumber>(value);
            const float seconds = number ? number->floatValue() : 0.0f;
            float& field = key == kNGLNotifierRendererTooltipFadeInDuration    ? tooltipFadeIn_
                           : key == kNGLNotifierRendererTooltipDisplayDuration ? tooltipDisplay_
                                                                               : tooltipFadeOut_;
            field = seconds;
            return true;
        }
        case kNGLNotifierRendererTooltipControl:
            if (NGLControl* control = ncast<NGLControl>(value)) {
                showTooltipImmediate(control);
            } else {
                NNumber* number = ncast<NNumber>(value);
                hideTooltipImmediate(number && number->boolValue());
            }
            return true;
        case kNGLNotifierRendererTooltipRecentlyHidden:
            return true;  // only its pending change means something
        default:
            return NGLRenderTree::setValueForKey(value, key);
    }
}

NRef<NObject> NGLNotifierRenderer::tooltipValueForKey(int32_t key) {
    switch (key) {
        case kNGLNotifierRendererTooltipLabel:
            return NRef<NObject>(tooltipLabel_);
        case kNGLNotifierRendererTooltipFadeInDuration:
            return NNumber::numberWithFloat(tooltipFadeIn_);
        case kNGLNotifierRendererTooltipDisplayDuration:
            return NNumber::numberWithFloat(tooltipDisplay_);
        case kNGLNotifierRendererTooltipFadeOutDuration:
            return NNumber::numberWithFloat(tooltipFadeOut_);
        case kNGLNotifierRendererTooltipControl:
            return NRef<NObject>(tooltipControl_);
        case kNGLNotifierRendererTooltipRecentlyHidden:
            return NNumber::numberWithBool(false);
        default:
            return NGLRenderTree::valueForKey(key);
    }
}

// ---- accessors ----

float NGLNotifierRenderer::tooltipFadeInDuration() {
    return readFloat(kNGLNotifierRendererTooltipFadeInDuration, tooltipFadeIn_);
}

void NGLNotifierRenderer::setTooltipFadeInDuration(float seconds) {
    recordFloat(kNGLNotifierRendererTooltipFadeInDuration, seconds);
}

float NGLNotifierRenderer::tooltipDisplayDuration() {
    return readFloat(kNGLNotifierRendererTooltipDisplayDuration, tooltipDisplay_);
}

void NGLNotifierRenderer::setTooltipDisplayDuration(float seconds) {
    recordFloat(kNGLNotifierRendererTooltipDisplayDuration, seconds);
}

float NGLNotifierRenderer::tooltipFadeOutDuration() {
    return readFloat(kNGLNotifierRendererTooltipFadeOutDuration, tooltipFadeOut_);
}

void NGLNotifierRenderer::setTooltipFadeOutDuration(float seconds) {
    recordFloat(kNGLNotifierRendererTooltipFadeOutDuration, seconds);
}

NRef<NGLTextLabel> NGLNotifierRenderer::tooltipLabel() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NGLTextLabel>(tooltipLabel_);
    return manager->valueForKey<NGLTextLabel>(this, kNGLNotifierRendererTooltipLabel);
}

NRef<NGLControl> NGLNotifierRenderer::tooltipControl() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return NRef<NGLControl>(ncast<NGLControl>(tooltipControl_));
    return manager->valueForKey<NGLControl>(this, kNGLNotifierRendererTooltipControl);
}

bool NGLNotifierRenderer::isTooltipRecentlyHidden() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return false;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, kNGLNotifierRendererTooltipRecentlyHidden);
    return number && number->boolValue();
}

bool NGLNotifierRenderer::isTooltipControl(NObject* object) {
    if (!object) return false;
    NGLRenderManager* manager = renderManager();
    NRef<NObject> current = manager ? manager->valueForKey(this, kNGLNotifierRendererTooltipControl)
                                    : NRef<NObject>(tooltipControl_);
    return current.get() == object;
}

// ---- requests (any thread) ----

void NGLNotifierRenderer::queueTooltipControl(NObject* value, float delay) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    // Taking over: a newer request replaces one that still waits for its delay.
    manager->animateValueForKey(this, nullptr, value, kNGLNotifierRendererTooltipControl, 0.0f, delay, false,
                                true);
}

void NGLNotifierRenderer::showTooltipForControl(NGLControl* control) {
    NGLRenderManager* manager = renderManager();
    if (!manager || !control) return;
    NLockGuard guard(manager->lock());  // the label is made and faded on the render pass
    // The alpha shown now, not the pending one: a shown tooltip's fade runs all its life, and its
    // pending value is the fade's end, 0.
    const bool visible = tooltipLabel_ && tooltipLabel_->appliedAlpha() > 0.0f;
    const bool atOnce = visible || isTooltipRecentlyHidden();
    queueTooltipControl(control, atOnce ? 0.0f : tooltipDelay_);
}

void NGLNotifierRenderer::hideTooltipForControl(NGLControl* control) {
    if (isTooltipControl(control)) hideTooltip(true);
}

bool NGLNotifierRenderer::refreshTooltipForControl(NGLControl* control) {
    if (isTooltipControl(control)) queueTooltipControl(control, 0.0f);
    return false;
}

void NGLNotifierRenderer::hideTooltip(bool withGrace) {
    queueTooltipControl(NNumber::numberWithBool(withGrace).get(), 0.0f);
}

// ---- applying key 33 (render pass) ----

void NGLNotifierRenderer::showTooltipImmediate(NGLControl* control) {
    control->retain();
    if (tooltipControl_) tooltipControl_->release();
    tooltipControl_ = control;
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    if (!tooltipLabel_) {
        NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
        label->initWithRenderManager(manager);
        NRef<NFont> font = NFont::systemFontOfSize(tooltipFontSize_);
        label->applyFont(font.get());
        label->setAlphaImmediate(0.0f);
        label->applyLineBreakMode(2);
        label->applyAlignment(0);
        addChildImmediate(label.get());
        manager->applyValueImmediately(this, label.get(), kNGLNotifierRendererTooltipLabel);
        if (!tooltipLabel_) return;  // the manager is shut down
    }
    layoutTooltip();
    const float fadeIn = nglNotifierTooltipSeconds(tooltipFadeIn_);
    const float display = nglNotifierTooltipSeconds(tooltipDisplay_);
    const float fadeOut = nglNotifierTooltipSeconds(tooltipFadeOut_);
    const float total = fadeIn + display + fadeOut;
    const NGLTimingFunction dip = NGLTimingFunction::dip(
        nglNotifierTooltipThreshold(fadeIn, total), nglNotifierTooltipThreshold(fadeIn + display, total));
    // From 1 to 0 on the dip curve: up from 0 during the fade-in, held, then down during the
    // fade-out; continuing from the alpha shown now, so a visible label does not fade in again.
    manager->animateValueForKeyWithCompletion(tooltipLabel_, NNumber::numberWithFloat(1.0f).get(),
                                              NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha, total,
                                              0.0f, true, dip);
}

void NGLNotifierRenderer::hideTooltipImmediate(bool withGrace) {
    if (tooltipControl_) tooltipControl_->release();
    tooltipControl_ = nullptr;
    NGLRenderManager* manager = renderManager();
    if (!tooltipLabel_ || !manager) return;
    if (withGrace)
        manager->animateValueForKeyWithTiming(this, nullptr, NNumber::numberWithBool(true).get(),
                                              kNGLNotifierRendererTooltipRecentlyHidden, 0.0f,
                                              kNGLNotifierTooltipGrace, false, false, NGLTimingFunction());
    // Taking over the running fade: the label vanishes on the next pass.
    manager->animateValueForKeyWithCompletion(tooltipLabel_, nullptr, NNumber::numberWithFloat(0.0f).get(),
                                              kNGLSpriteAlpha, 0.0f, 0.0f, false, NGLTimingFunction());
}

void NGLNotifierRenderer::layoutTooltip() {
    NGLControl* control = ncast<NGLControl>(tooltipControl_);
    NGLTextLabel* label = tooltipLabel_;
    if (!label || !control) return;
    NRef<NObject> title = control->valueForKey(kNGLControlTitle);
    label->applyText(ncast<NString>(title.get()));

    const NRect frame = currentFrame();
    const NSize text =
        label->currentTextSizeForSize(NSize{frame.size.width / 2, kNGLNotifierTooltipTextHeight});
    const double width = std::trunc(text.width + tooltipInset_);
    const double height = std::trunc(text.height + tooltipInset_);

    const float scale = appliedScreenScale();
    const float pixelWidth = std::trunc(float(width) * scale),
                pixelHeight = std::trunc(float(height) * scale);
    if (pixelWidth >= 1 && pixelHeight >= 1 && pixelWidth <= float(kNBitmapMaxDimension) &&
        pixelHeight <= float(kNBitmapMaxDimension)) {
        NRef<NGLStateManager> stateManager = renderManager() ? renderManager()->stateManager() : nullptr;
        NRef<NBitmap> bitmap =
            NBitmap::bitmapWithSize(NBitmapFormatRGBA32, stateManager ? stateManager->context() : nullptr);
        if (bitmap) {
            bitmap->setSize(NIntSize{int64_t(pixelWidth), int64_t(pixelHeight)});
            NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
            canvas->clearWithColor(tooltipColor_);
            label->applyBackgroundBitmap(bitmap.get());
        }
    }

    // Near the pointer, within reach of the control, and inside the renderer on the right and top.
    const NRect area = control->currentScreenRect();
    double x = pointer_.x;
    if (x < area.origin.x) x = area.origin.x;
    if (x > area.origin.x + area.size.width) x = area.origin.x + area.size.width;
    double y = pointer_.y - height - kNGLNotifierTooltipPointerGap;
    if (y < area.origin.y - 2 * height) y = area.origin.y - 2 * height;
    if (y > area.origin.y + area.size.height + height) y = area.origin.y + area.size.height + height;
    if (x + width > frame.size.width) x = frame.size.width - width;
    if (y + height > frame.size.height) y = frame.size.height - height;

    label->setFrameImmediate(NRect{{std::trunc(x), std::trunc(y)}, {width, height}});
    label->applyTextRect(NRect{{std::trunc((width - text.width) / 2), std::trunc((height - text.height) / 2)},
                               {std::trunc(text.width), kNGLNotifierTooltipTextHeight}});
}

void NGLNotifierRenderer::endTooltipForFrameChange() {
    if (!tooltipLabel_) return;
    if (tooltipControl_) tooltipControl_->release();
    tooltipControl_ = nullptr;
    NRef<NGLTextLabel> label(tooltipLabel_);
    label->finishAllTransactions();
    label->setAlphaImmediate(0.0f);
}

void NGLNotifierRenderer::releasePanels() {
    if (tooltipLabel_) tooltipLabel_->release();
    tooltipLabel_ = nullptr;
    if (tooltipControl_) tooltipControl_->release();
    tooltipControl_ = nullptr;
    if (notificationLabel_) notificationLabel_->release();
    notificationLabel_ = nullptr;
    if (notificationIcon_) notificationIcon_->release();
    notificationIcon_ = nullptr;
    if (notificationFont_) notificationFont_->release();
    notificationFont_ = nullptr;
}
