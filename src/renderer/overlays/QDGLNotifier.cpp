#include "renderer/overlays/QDGLNotifier.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NDictionary.h"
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
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "ngl/scene/NGLRenderInfo.h"
#include "ngl/scene/NGLValues.h"

namespace {

constexpr float kQDGLNotifierFontSize = 16.0f;
constexpr double kQDGLNotifierLabelHeightLimit = 1000000.0;
constexpr double kQDGLBlinkPeriod = 2.0;
constexpr float kQDGLBlinkHoverAlpha = 0.2f;
// The largest side of the box's own bitmap (pixels): a background or a text that asks for more is
// drawn without it.
constexpr double kQDGLNotifierMaxPixels = 16384.0;

template <class T>
T* qdglNotifierValue(NDictionary* style, const char* key) {
    NRef<NString> name = NString::stringWithUTF8String(key);
    return ncast<T>(style->objectForKeyNoRetain(name.get()));
}

// One threshold of the dip curve as a 16-bit fraction of the whole time (truncated); no time: 0.
uint16_t qdglNotifierThreshold(double part, double total) {
    if (!(total > 0)) return 0;
    return uint16_t(std::trunc(std::min(std::max(part / total * 65535.0, 0.0), 65535.0)));
}

float qdglNotifierSeconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
}

}  // namespace

QDGLNotifier::QDGLNotifier() = default;

QDGLNotifier::~QDGLNotifier() {
    linkHoverHandlers.removeAll();
    linkClickHandlers.removeAll();
    if (label_) {
        label_->hoverHandlers.removeSelectorsForTarget(this);
        label_->actionHandlers.removeSelectorsForTarget(this);
        label_->release();
    }
    if (icon_) icon_->release();
    if (boxBitmap_) boxBitmap_->release();
}

void* QDGLNotifier::cast(const char* token) {
    N_CAST_AS(QDGLNotifier)
    return NGLSprite::cast(token);
}

void QDGLNotifier::initWithRenderManager(NGLRenderManager* manager) {
    NGLSprite::initWithRenderManager(manager);
    NRef<NGLSprite> icon = nnew<NGLSprite>();
    icon->initWithRenderManager(manager);
    addChildImmediate(icon.get());
    icon_ = icon.get();
    icon_->retain();

    NRef<NGLLinkLabel> label = nnew<NGLLinkLabel>();
    label->initWithRenderManager(manager);
    label->applyTextColor(NColor::colorWithRGBA(255, 255, 255, 255).get());
    label->applyFont(NFont::boldSystemFontOfSize(kQDGLNotifierFontSize).get());
    label->applyLineBreakMode(2);
    label->applyAntialiased(true);
    label->hoverHandlers.addFunction(this, &QDGLNotifier::forwardHover);
    label->actionHandlers.addFunction(this, &QDGLNotifier::forwardClick);
    addChildImmediate(label.get());
    label_ = label.get();
    label_->retain();

    setVisibleImmediate(false);
    setFrameImmediate(NRect{{0, 0}, {1, 1}});
}

void QDGLNotifier::forwardHover(QDGLNotifier* self, NRef<NGLLinkLabel> label, NRef<NString> link,
                                int32_t phase) {
    self->linkHoverHandlers.perform(label, link, phase);
}

void QDGLNotifier::forwardClick(QDGLNotifier* self, NRef<NGLLinkLabel> label, NRef<NString> link) {
    self->linkClickHandlers.perform(label, link);
}

bool QDGLNotifier::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLNotifierBackground: {
            background_ = NRef<NBitmap>(ncast<NBitmap>(value));
            return true;
        }
        case kQDGLNotifierPosition: {
            NNumber* number = ncast<NNumber>(value);
            position_ = number ? number->intValue() : kQDGLNotifierCentre;
            return true;
        }
        case kQDGLNotifierMargins: {
            margins_ = QDGLMargins::fromValue(value);
            return true;
        }
        case kQDGLNotifierStyle:
            applyStyle(ncast<NDictionary>(value));
            return true;
        default:
            return NGLSprite::setValueForKey(value, key);
    }
}

void QDGLNotifier::applyStyle(NDictionary* style) {
    if (!style) return;
    if (NBitmap* image = qdglNotifierValue<NBitmap>(style, "background"))
        (void)setValueForKey(image, kQDGLNotifierBackground);
    if (NColor* color = qdglNotifierValue<NColor>(style, "textColor")) label_->applyTextColor(color);
    NNumber* position = qdglNotifierValue<NNumber>(style, "position");
    position_ = position ? position->intValue() : kQDGLNotifierBottomRight;
    struct Length {
        const char* key;
        double* field;
    } lengths[] = {{"paddingLeft", &paddingLeft_},     {"paddingRight", &paddingRight_},
                   {"paddingBottom", &paddingBottom_}, {"paddingTop", &paddingTop_},
                   {"marginLeft", &margins_.left},     {"marginRight", &margins_.right},
                   {"marginBottom", &margins_.bottom}, {"marginTop", &margins_.top}};
    for (const Length& length : lengths)
        if (NNumber* number = qdglNotifierValue<NNumber>(style, length.key))
            *length.field = number->doubleValue();
    if (NColor* color = qdglNotifierValue<NColor>(style, "linkColor")) label_->applyLinkColor(color);
    if (NNumber* underlined = qdglNotifierValue<NNumber>(style, "linkUnderlined"))
        label_->applyLinkUnderlined(underlined->boolValue());
}

// ---- recorded changes ----

void QDGLNotifier::setBackgroundImage(NBitmap* image) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, image, kQDGLNotifierBackground);
}

void QDGLNotifier::setPosition(int32_t position) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithInt(position).get(), kQDGLNotifierPosition);
}

void QDGLNotifier::setMargins(double left, double right, double bottom, double top) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLMarginValue::valueWithMargins(left, right, top, bottom).get(),
                                kQDGLNotifierMargins);
}

void QDGLNotifier::setStyle(NDictionary* style) {
    if (NGLRenderManager* manager = renderManager()) manager->setValueForKey(this, style, kQDGLNotifierStyle);
}

// ---- showing and hiding ----

void QDGLNotifier::show(float fadeIn) {
    fadeOut_ = -1.0f;
    setVisible(true);
    // The running alpha animation is taken over, as a show-for-a-time and a fade-out take it over: a
    // plain animation would be applied at the next pass, after a show-for-a-time asked for in the
    // same moment (the clipboard's "Receiving" and "Received"), and leave the notifier up for good.
    if (NGLRenderManager* manager = renderManager())
        manager->animateValueForKeyWithCompletion(
            this, NNumber::numberWithFloat(0.0f).get(), NNumber::numberWithFloat(1.0f).get(), kNGLSpriteAlpha,
            qdglNotifierSeconds(fadeIn), 0.0f, false, NGLTimingFunction());
    checkPointer();
}

void QDGLNotifier::fadeOut(float duration) {
    fadeOut_ = duration;
    // Takes over a running show-for-a-time: a plain animation would wait behind it, and a hide would
    // leave the notifier up until its time ran out.
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    manager->animateValueForKeyWithCompletion(
        this, NNumber::numberWithFloat(1.0f).get(), NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha,
        qdglNotifierSeconds(duration), 0.0f, false, NGLTimingFunction());
}

void QDGLNotifier::showForDuration(float fadeIn, float hold, float fadeOut) {
    fadeOut_ = fadeOut;
    setVisible(true);
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const double in = qdglNotifierSeconds(fadeIn), held = qdglNotifierSeconds(hold),
                 out = qdglNotifierSeconds(fadeOut);
    const double total = in + held + out;
    const NGLTimingFunction dip =
        NGLTimingFunction::dip(qdglNotifierThreshold(in, total), qdglNotifierThreshold(in + held, total));
    manager->animateValueForKeyWithCompletion(this, NNumber::numberWithFloat(1.0f).get(),
                                              NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha,
                                              float(total), 0.0f, false, dip);
    checkPointer();
}

void QDGLNotifier::checkPointer() {
    NGLRenderManager* manager = renderManager();
    NRef<NGLNotifierRenderer> root = manager ? manager->rootRenderer() : nullptr;
    if (!root) return;
    const NPoint location = root->pointerLocation();
    if (hitTest(location)) manager->handleEvent(NGLMouseEvent::eventAtLocation(location).get());
}

void QDGLNotifier::setAlphaImmediate(float alpha) {
    NGLSprite::setAlphaImmediate(alpha);
    if (icon_) icon_->setAlphaImmediate(alpha);
    if (label_) label_->setAlphaImmediate(alpha);
}

void QDGLNotifier::draw(NGLRenderInfo* info) {
    NGLSprite::draw(info);
    if (appliedAlpha() == 0.0f && !isAnimatingKey(kNGLSpriteAlpha)) setVisibleImmediate(false);
}

void QDGLNotifier::handleEvent(NGLHiLevelEvent* event) {
    if (!ncast<NGLHoverEvent>(event)) return;
    const int32_t phase = event->phase();
    if (phase == kNGLPhaseBegan || phase == kNGLPhaseChanged) {
        // Fading out: opaque again at once (the running fade is replaced).
        NGLRenderManager* manager = renderManager();
        if (manager && alpha() == 0.0f && isAnimatingKey(kNGLSpriteAlpha)) {
            setVisibleImmediate(true);
            manager->animateValueForKeyWithTiming(this, NNumber::numberWithFloat(0.0f).get(),
                                                  NNumber::numberWithFloat(1.0f).get(), kNGLSpriteAlpha, 0.0f,
                                                  0.0f, false, true, NGLTimingFunction());
        }
    } else if (phase == kNGLPhaseEnded) {
        NGLRenderManager* manager = renderManager();
        NRef<NGLNotifierRenderer> root = manager ? manager->rootRenderer() : nullptr;
        const bool inside = root && hitTest(root->pointerLocation());
        if (!inside && appliedAlpha() == 1.0f && fadeOut_ > 0) fadeOut(fadeOut_);
    }
}

// ---- layout ----

void QDGLNotifier::layoutContent(NSize parent) {
    if (!label_ || !icon_) return;
    const double s = appliedContentScale();
    const double pL = s * paddingLeft_, pR = s * paddingRight_, pB = s * paddingBottom_, pT = s * paddingTop_;
    const NSize text = label_->currentTextSizeForSize(
        NSize{std::max(0.0, parent.width * 2 / 3), kQDGLNotifierLabelHeightLimit});
    const NIntSize image = icon_->imageSize();
    const double lw = text.width, lh = text.height, iw = double(image.width), ih = double(image.height);
    const double gap = ih > 0 && lh > 0 ? pT : 0;
    double width = std::max(iw, lw) + pL + pR;
    double height = ih + lh + pT + pB + gap;
    bool widthStretched = false, heightStretched = false;
    sizeToBackground(&width, &height, &widthStretched, &heightStretched);

    const double iconY = lh > 0 ? height - pT - ih : !heightStretched ? pB : (height - ih) / 2;
    const double iconX = !widthStretched && lw > iw ? pL : (width - iw) / 2;
    icon_->setFrameImmediate(NRect{{std::trunc(iconX), std::trunc(iconY)}, {iw, ih}});
    const double labelY = ih > 0 ? height - 2 * pT - ih - lh : !heightStretched ? pB : (height - lh) / 2;
    const double labelX = !widthStretched && iw > lw ? pL : (width - lw) / 2;
    label_->setFrameImmediate(NRect{{std::trunc(labelX), std::trunc(labelY)}, {lw, lh}});
    positionInParent(parent, width, height);
}

void QDGLNotifier::sizeToBackground(double* width, double* height, bool* widthStretched,
                                    bool* heightStretched) {
    if (!background_) return;
    const double screen = appliedScreenScale();
    const double k = screen > 0 ? appliedInterfaceScale() / screen : 0;
    if (!(k > 0) || !std::isfinite(k)) return;
    const NIntSize size = background_->size();
    const double bw = double(size.width), bh = double(size.height);
    if (*width < bw * k) {
        *width = bw * k;
        *widthStretched = true;
    }
    if (*height < bh * k) {
        *height = bh * k;
        *heightStretched = true;
    }
    const double pw = std::max(*width / k, bw), ph = std::max(*height / k, bh);
    if (!(pw >= 1 && ph >= 1 && pw <= kQDGLNotifierMaxPixels && ph <= kQDGLNotifierMaxPixels)) return;
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    if (!boxBitmap_) {
        NRef<NBitmap> made =
            NBitmap::bitmapWithSize(background_->format(), stateManager ? stateManager->context() : nullptr);
        if (!made) return;
        boxBitmap_ = made.get();
        boxBitmap_->retain();
    }
    boxBitmap_->setSize(NIntSize{int64_t(pw), int64_t(ph)});
    NRef<NBitmap> box(boxBitmap_), source = background_;
    box->lockPixels();
    source->lockPixels();
    {
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(box.get());
        canvas->drawBitmapStretched(source.get(), NRect{{0.5, 0.5}, {0, 0}});
    }
    source->unlockPixels();
    box->unlockPixels();
    NGLSprite::setBitmapImmediate(box.get());
}

void QDGLNotifier::positionInParent(NSize parent, double width, double height) {
    const double W = parent.width, H = parent.height;
    double x = 0, y = 0;
    switch (position_) {
        case kQDGLNotifierCentre:
            x = (W - width) / 2, y = (H - height) / 2;
            break;
        case kQDGLNotifierBottomRight:
            x = W - width - margins_.right, y = margins_.bottom;
            break;
        case kQDGLNotifierTopRight:
            x = W - width - margins_.right, y = H - height - margins_.top;
            break;
        case kQDGLNotifierBottomLeft:
            x = margins_.left, y = margins_.bottom;
            break;
        case kQDGLNotifierTopLeft:
            x = margins_.left, y = H - height - margins_.top;
            break;
        case kQDGLNotifierBottomCentre:
            x = (W - width) / 2, y = margins_.bottom;
            break;
        case kQDGLNotifierTopCentre:
            x = (W - width) / 2, y = H - height - margins_.top;
            break;
        default: {
            const NRect frame = currentFrame();
            setFrameImmediate(NRect{frame.origin, {width, height}});
            return;
        }
    }
    setFrameImmediate(NRect{{std::trunc(x), std::trunc(y)}, {width, height}});
}

// ---- the blinking notifier ----

void* QDGLBlinkNotifier::cast(const char* token) {
    N_CAST_AS(QDGLBlinkNotifier)
    return QDGLNotifier::cast(token);
}

void QDGLBlinkNotifier::initWithRenderManager(NGLRenderManager* manager) {
    QDGLNotifier::initWithRenderManager(manager);
    iconSprite()->setUserInteractionEnabled(false);
    label()->setUserInteractionEnabled(false);
}

NGLMatrix4 QDGLBlinkNotifier::updateWorldTransform(NGLPrepareInfo* info) {
    NGLMatrix4 world = QDGLNotifier::updateWorldTransform(info);
    if (info) {
        const double step = std::isfinite(info->frameTime) && info->frameTime > 0 ? info->frameTime : 0;
        elapsed_ += step;
        if (elapsed_ > kQDGLBlinkPeriod) {
            elapsed_ = 0;
            iconSprite()->setVisibleImmediate(!iconSprite()->isShown());
        }
        info->anotherFrame = true;
    }
    return world;
}

void QDGLBlinkNotifier::draw(NGLRenderInfo* info) {
    NGLSprite::draw(info);
}

void QDGLBlinkNotifier::handleEvent(NGLHiLevelEvent* event) {
    if (!ncast<NGLHoverEvent>(event)) return;
    if (event->phase() == kNGLPhaseBegan) iconSprite()->setAlphaImmediate(kQDGLBlinkHoverAlpha);
    if (event->phase() == kNGLPhaseEnded) iconSprite()->setAlphaImmediate(1.0f);
}
