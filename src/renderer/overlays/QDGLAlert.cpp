#include "renderer/overlays/QDGLAlert.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "media/imaging/NPixelFormat.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLMath.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLStateManager.h"
#include "ngl/NGLTimingFunction.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLEvent.h"
#include "ngl/scene/NGLNotifierRenderer.h"
#include "renderer/overlays/QDGLRoundedRectLabel.h"

namespace {

constexpr float kQDGLAlertFontSize = 12.0f;
constexpr float kQDGLAlertFade = 0.25f;
constexpr float kQDGLAlertLabelCorner = 5.0f;
constexpr double kQDGLAlertCloseSide = 16.0;
constexpr double kQDGLAlertButtonGap = 10.0;

enum { kQDGLAlertNormal = 0, kQDGLAlertPushed = 1, kQDGLAlertHovered = 2, kQDGLAlertDisabled = 3 };

template <class T>
T* qdglAlertValue(NDictionary* style, const char* key) {
    NRef<NString> name = NString::stringWithUTF8String(key);
    return ncast<T>(style->objectForKeyNoRetain(name.get()));
}

NRef<NColor> qdglAlertColor(NDictionary* style, const char* key, uint8_t r, uint8_t g, uint8_t b) {
    if (NColor* color = qdglAlertValue<NColor>(style, key)) return NRef<NColor>(color);
    return NColor::colorWithRGBA(r, g, b, 255);
}

}  // namespace

QDGLAlert::QDGLAlert() {
    setMarginsImmediate(0, 0, 0, 34);
}

QDGLAlert::~QDGLAlert() {
    statusListeners.removeAll();
    if (closeButton_) {
        closeButton_->actionListeners.removeSelectorsForTarget(this);
        closeButton_->release();
    }
    if (answerButton_) {
        answerButton_->actionListeners.removeSelectorsForTarget(this);
        answerButton_->release();
    }
    for (QDGLRoundedRectLabel*& label : labels_)
        if (label) label->release();
}

void* QDGLAlert::cast(const char* token) {
    N_CAST_AS(QDGLAlert)
    return QDGLNotifier::cast(token);
}

void QDGLAlert::initWithRenderManager(NGLRenderManager* manager) {
    QDGLNotifier::initWithRenderManager(manager);
    setContentScaleImmediate(1.0f);
    label()->applyFont(NFont::boldSystemFontOfSize(kQDGLAlertFontSize).get());
    for (QDGLRoundedRectLabel*& slot : labels_) {
        NRef<QDGLRoundedRectLabel> made = nnew<QDGLRoundedRectLabel>();
        made->initWithRenderManager(manager);
        made->applyFont(NFont::boldSystemFontOfSize(kQDGLAlertFontSize).get());
        made->applyAntialiased(true);
        made->setCornerRadius(kQDGLAlertLabelCorner);
        slot = made.get();
        slot->retain();
    }
    NRef<NGLButton> answer = nnew<NGLButton>();
    answer->initWithRenderManager(manager);
    answer->capturesPointer = false;
    answer->actionListeners.addFunction(this, &QDGLAlert::buttonPressed);
    addChildImmediate(answer.get());
    answerButton_ = answer.get();
    answerButton_->retain();
    NRef<NGLButton> close = nnew<NGLButton>();
    close->initWithRenderManager(manager);
    close->capturesPointer = false;
    close->actionListeners.addFunction(this, &QDGLAlert::buttonPressed);
    close->setVisibleImmediate(false);
    addChildImmediate(close.get());
    closeButton_ = close.get();
    closeButton_->retain();
    layoutContent(NSize{1, 1});
}

void QDGLAlert::showWithText(NString* text, NString* answerTitle, NDictionary* style, double duration) {
    awaitingAnswer_ = true;
    label()->setLinkText(text);
    NRef<NMutableDictionary> copy =
        style ? NMutableDictionary::dictionaryWithDictionary(style) : NMutableDictionary::dictionary();
    NRef<NString> title = answerTitle ? NRef<NString>(answerTitle) : NString::stringWithUTF8String("");
    copy->setObjectForKey(title.get(), NString::stringWithUTF8String("yesButtonTitle").get());
    setStyle(copy.get());
    duration_ = duration;
    if (duration > 0) {
        showForDuration(kQDGLAlertFade, float(duration), kQDGLAlertFade);
    } else if (duration < 0) {
        show(kQDGLAlertFade);
    } else {
        awaitingAnswer_ = false;
        fadeOut(kQDGLAlertFade);
    }
}

void QDGLAlert::applyStyle(NDictionary* style) {
    QDGLNotifier::applyStyle(style);
    if (!style || !answerButton_) return;
    NString* title = qdglAlertValue<NString>(style, "yesButtonTitle");
    NRef<NString> empty = NString::stringWithUTF8String("");
    if (!title) title = empty.get();
    NRef<NColor> normal = qdglAlertColor(style, "normalButtonBackground", 114, 114, 114);
    NRef<NColor> pushed = qdglAlertColor(style, "pushedButtonBackground", 146, 146, 146);
    NRef<NColor> hovered = qdglAlertColor(style, "hoveredButtonBackground", 130, 130, 130);
    NRef<NColor> disabled = qdglAlertColor(style, "disabledButtonBackground", 84, 84, 84);
    NRef<NColor> text = qdglAlertColor(style, "textColor", 255, 255, 255);
    NRef<NColor> disabledText = qdglAlertColor(style, "disabledTextColor", 114, 114, 114);
    NNumber* enabled = qdglAlertValue<NNumber>(style, "yesButtonEnabled");

    answerButton_->setNormalImageImmediate(
        renderButtonImage(labels_[kQDGLAlertNormal], title, text.get(), normal.get()).get(), false);
    answerButton_->setPressedImageImmediate(
        renderButtonImage(labels_[kQDGLAlertPushed], title, text.get(), pushed.get()).get(), false);
    answerButton_->setHoverImageImmediate(
        renderButtonImage(labels_[kQDGLAlertHovered], title, text.get(), hovered.get()).get(), false);
    answerButton_->setDisabledImageImmediate(
        renderButtonImage(labels_[kQDGLAlertDisabled], title, disabledText.get(), disabled.get()).get(),
        false);
    answerButton_->setControlEnabledImmediate(enabled ? enabled->boolValue() : true);

    const int64_t side = int64_t(std::trunc(kQDGLAlertCloseSide * double(appliedScreenScale())));
    NRef<NGLStateManager> stateManager = stateManagerOfManager();
    closeButton_->setNormalImageImmediate(
        renderCloseImage(normal.get(), text.get(), side, stateManager.get()).get(), false);
    closeButton_->setPressedImageImmediate(
        renderCloseImage(pushed.get(), text.get(), side, stateManager.get()).get(), false);
    closeButton_->setHoverImageImmediate(
        renderCloseImage(hovered.get(), text.get(), side, stateManager.get()).get(), false);
}

NRef<NBitmap> QDGLAlert::renderButtonImage(QDGLRoundedRectLabel* state, NString* title, NColor* text,
                                           NColor* background) {
    state->applyText(title);
    const NSize size = state->textSize();
    state->setFrameAndBitmap(NRect{{0, 0}, {size.width + 10, size.height + 6}});
    state->applyTextRect(NRect{{5, 3}, size});
    state->applyTextColor(text);
    state->applyBackgroundColor(background);
    state->renderIfNeeded();
    return NRef<NBitmap>(state->appliedBitmap());
}

NRef<NBitmap> QDGLAlert::renderCloseImage(NColor* background, NColor* cross, int64_t side,
                                          NGLStateManager* stateManager) {
    if (side <= 0 || side > 4096) return NRef<NBitmap>();
    NRef<NBitmap> bitmap =
        NBitmap::bitmapWithSize(NBitmapFormatRGBA32, stateManager ? stateManager->context() : nullptr);
    if (!bitmap) return bitmap;
    bitmap->setSize(NIntSize{side, side});
    bitmap->lockPixels();
    {
        NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
        canvas->clearWithColor(NColor::clearColor().get());
        const double c = double(side) / 2, r = double(side) / 4;
        canvas->setFillColor(background);
        canvas->beginPath();
        canvas->addCircle(c, c, c);
        canvas->fillPath();
        canvas->setStrokeColor(cross);
        canvas->setLineWidth(3.0);
        const double pi = kNGLPi;
        auto at = [&](double angle) { return NPoint{c + r * std::cos(angle), c + r * std::sin(angle)}; };
        const double ends[2][2] = {{5 * pi / 4, pi / 4}, {7 * pi / 4, 3 * pi / 4}};
        for (const auto& line : ends) {
            canvas->beginPath();
            NPoint from = at(line[0]), to = at(line[1]);
            canvas->moveTo(from.x, from.y);
            canvas->lineTo(to.x, to.y);
            canvas->strokePath();
        }
    }
    bitmap->unlockPixels();
    return bitmap;
}

void QDGLAlert::layoutContent(NSize parent) {
    if (!answerButton_) return;
    const double s = appliedContentScale();
    const double screen = appliedScreenScale();
    const double k = screen > 0 ? double(appliedInterfaceScale()) / screen : 0;
    const NSize text = label()->currentTextSizeForSize(NSize{std::max(0.0, parent.width * 2 / 3), 1000000.0});
    const double lw = text.width, lh = text.height;
    NBitmap* image = answerButton_->appliedImage(NGLButton::kNormal, false);
    const double bw = image ? std::trunc(double(image->size().width) * k) : 0;
    const double bh = image ? std::trunc(double(image->size().height) * k) : 0;
    double width = std::max(bw, lw) + s * (paddingLeft() + paddingRight());
    double height = bh + kQDGLAlertButtonGap + lh + s * (paddingTop() + paddingBottom());
    bool widthStretched = false, heightStretched = false;
    sizeToBackground(&width, &height, &widthStretched, &heightStretched);
    label()->setFrameImmediate(
        NRect{{std::trunc((width - lw) / 2), std::trunc(bh + s * paddingBottom() + kQDGLAlertButtonGap)},
              {std::trunc(lw), std::trunc(lh)}});
    answerButton_->setFrameImmediate(
        NRect{{std::trunc((width - bw) / 2), std::trunc(s * paddingBottom())}, {bw, bh}});
    closeButton_->setFrameImmediate(
        NRect{{std::trunc(width - kQDGLAlertCloseSide), std::trunc(height - 20.8)},
              {kQDGLAlertCloseSide, kQDGLAlertCloseSide}});
    positionInParent(parent, width, height);
}

void QDGLAlert::buttonPressed(QDGLAlert* self, NRef<NGLControl> sender) {
    NRef<QDGLAlert> keep(self);
    self->awaitingAnswer_ = false;
    self->report(sender.get() == self->answerButton_ ? kQDGLAlertAnswered : kQDGLAlertClosed);
    const float fade = self->fadeOutDuration();
    self->fadeOut(fade);
    self->closeButton_->animateAlphaFromTo(1.0f, 0.0f, fade > 0 ? fade : 0.0f, 0.0f);
}

void QDGLAlert::report(int32_t status) {
    NGLRenderManager* manager = renderManager();
    if (!manager) {
        performReport(this, status);
        return;
    }
    manager->performAfterPass(
        NSelectorWithTarget::initWithFunctionAndArguments(this, &QDGLAlert::performReport, status).get());
}

void QDGLAlert::performReport(QDGLAlert* self, int32_t status) {
    self->statusListeners.perform(NRef<QDGLAlert>(self), status);
}

void QDGLAlert::draw(NGLRenderInfo* info) {
    QDGLNotifier::draw(info);
    if (appliedAlpha() != 0.0f || isAnimatingKey(kNGLSpriteAlpha)) return;
    closeButton_->setVisibleImmediate(false);
    if (awaitingAnswer_) {  // faded out unanswered
        awaitingAnswer_ = false;
        report(kQDGLAlertTimedOut);
    }
}

void QDGLAlert::handleEvent(NGLHiLevelEvent* event) {
    if (!awaitingAnswer_ || !ncast<NGLHoverEvent>(event)) return;
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const int32_t phase = event->phase();
    if (phase == kNGLPhaseBegan || phase == kNGLPhaseChanged) {
        if (alpha() == 0.0f && isAnimatingKey(kNGLSpriteAlpha)) {
            setVisibleImmediate(true);
            manager->animateValueForKeyWithTiming(this, NNumber::numberWithFloat(0.0f).get(),
                                                  NNumber::numberWithFloat(1.0f).get(), kNGLSpriteAlpha, 0.0f,
                                                  0.0f, false, true, NGLTimingFunction());
        }
        if (!closeButton_->isShown()) {  // every move would restart the fade otherwise
            closeButton_->setVisibleImmediate(true);
            closeButton_->animateAlphaFromTo(0.0f, 1.0f, kQDGLAlertFade, 0.0f);
        }
    } else if (phase == kNGLPhaseEnded) {
        NRef<NGLNotifierRenderer> root = manager->rootRenderer();
        const bool inside = root && NGLSprite::hitTest(root->pointerLocation());
        if (!inside && appliedAlpha() == 1.0f && fadeOutDuration() > 0) {
            closeButton_->animateAlphaFromTo(1.0f, 0.0f, kQDGLAlertFade, 0.0f);
            animateAlphaFromTo(1.0f, 0.0f, fadeOutDuration(), float(std::max(0.0, duration_)));
        }
    }
}

bool QDGLAlert::hitTest(NPoint point) {
    return awaitingAnswer_ && QDGLNotifier::hitTest(point);
}

bool QDGLAlert::hitTestImmediate(NPoint point) {
    return awaitingAnswer_ && QDGLNotifier::hitTestImmediate(point);
}

void QDGLAlert::setAlphaImmediate(float alpha) {
    QDGLNotifier::setAlphaImmediate(alpha);
    if (answerButton_) answerButton_->setAlphaImmediate(alpha);
}
