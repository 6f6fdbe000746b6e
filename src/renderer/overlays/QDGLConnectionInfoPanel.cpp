#include "renderer/overlays/QDGLConnectionInfoPanel.h"

#include <algorithm>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/NGLTimingFunction.h"
#include "ngl/NGLVertexRepo.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLModel.h"
#include "ngl/scene/NGLTextLabel.h"
#include "ngl/scene/NGLValues.h"
#include "renderer/QDGLShaderCreators.h"

namespace {

template <class T>
T* qdglInfoPanelAdopt(NRef<T> made) {
    T* raw = made.get();
    raw->retain();
    return raw;
}

NRef<NGLTextLabel> qdglInfoPanelLabel(NGLRenderManager* manager, float size, NColor* color) {
    NRef<NGLTextLabel> label = nnew<NGLTextLabel>();
    label->initWithRenderManager(manager);
    label->applyFont(NFont::systemFontOfSize(size).get());
    label->applyTextColor(color);
    return label;
}

uint16_t qdglInfoPanelThreshold(double part, double total) {
    if (!(total > 0)) return 0;
    return uint16_t(std::trunc(std::min(std::max(part / total * 65535.0, 0.0), 65535.0)));
}

float qdglInfoPanelSeconds(float seconds) {
    return std::isfinite(seconds) && seconds > 0 ? seconds : 0.0f;
}

NRect qdglInfoPanelFrame(double x, double y, double w, double h) {
    return NRect{{std::trunc(x), std::trunc(y)}, {std::trunc(w), std::trunc(h)}};
}

}  // namespace

QDGLConnectionInfoPanel::~QDGLConnectionInfoPanel() {
    if (copyButton_) copyButton_->release();
    if (detail_) detail_->release();
    if (text_) text_->release();
    if (title_) title_->release();
    if (image_) image_->release();
}

void* QDGLConnectionInfoPanel::cast(const char* token) {
    N_CAST_AS(QDGLConnectionInfoPanel)
    return NGLLayer::cast(token);
}

bool QDGLConnectionInfoPanel::setValueForKey(NObject* value, int32_t key) {
    switch (key) {
        case kQDGLInfoPanelBackground: {
            background_ = NRef<NBitmap>(ncast<NBitmap>(value));
            return true;
        }
        case kQDGLInfoPanelMargins: {
            margins_ = QDGLMargins::fromValue(value);
            return true;
        }
        case kQDGLInfoPanelImageSide:
        case kQDGLInfoPanelSpacing: {
            NNumber* number = ncast<NNumber>(value);
            const double amount = number ? number->doubleValue() : 0;
            // Remote texts never reach these; a value that cannot size anything counts as none.
            (key == kQDGLInfoPanelImageSide ? imageSide_ : spacing_) =
                std::isfinite(amount) && amount > 0 ? amount : 0;
            return true;
        }
        default:
            return NGLLayer::setValueForKey(value, key);
    }
}

void QDGLConnectionInfoPanel::initWithRenderManager(NGLRenderManager* manager) {
    NGLLayer::initWithRenderManager(manager);
    NRef<NGLSprite> image = nnew<NGLSprite>();
    image->initWithRenderManager(manager);
    image->setStandardModel(kNGLModelQuad);
    image->setStandardEffect(kQDGLEffectRoundImage);
    addChildImmediate(image.get());
    image_ = qdglInfoPanelAdopt(image);

    NRef<NColor> white = NColor::colorWithRGBA(255, 255, 255, 255);
    title_ = qdglInfoPanelAdopt(qdglInfoPanelLabel(manager, 12, white.get()));
    addChildImmediate(title_);
    text_ = qdglInfoPanelAdopt(qdglInfoPanelLabel(manager, 9, white.get()));
    addChildImmediate(text_);
    detail_ =
        qdglInfoPanelAdopt(qdglInfoPanelLabel(manager, 9, NColor::colorWithRGBA(127, 127, 127, 255).get()));
    detail_->applyAlignment(0);
    addChildImmediate(detail_);

    NRef<NGLButton> button = nnew<NGLButton>();
    button->initWithRenderManager(manager);
    addChildImmediate(button.get());
    copyButton_ = qdglInfoPanelAdopt(button);

    setVisibleImmediate(false);
    setAlphaImmediate(0);
}

// ---- recorded changes ----

void QDGLConnectionInfoPanel::setBackgroundImage(NBitmap* image) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, image, kQDGLInfoPanelBackground);
}

void QDGLConnectionInfoPanel::setMargins(double left, double right, double bottom, double top) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NGLMarginValue::valueWithMargins(left, right, top, bottom).get(),
                                kQDGLInfoPanelMargins);
}

void QDGLConnectionInfoPanel::setImageSize(double side) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithDouble(side).get(), kQDGLInfoPanelImageSide);
}

void QDGLConnectionInfoPanel::setSpacing(double spacing) {
    if (NGLRenderManager* manager = renderManager())
        manager->setValueForKey(this, NNumber::numberWithDouble(spacing).get(), kQDGLInfoPanelSpacing);
}

void QDGLConnectionInfoPanel::setImage(NBitmap* image) {
    image_->setBitmap(image);
}
void QDGLConnectionInfoPanel::setTitle(NString* title) {
    title_->setText(title);
}
void QDGLConnectionInfoPanel::setText(NString* text) {
    text_->setText(text);
}
void QDGLConnectionInfoPanel::setDetail(NString* detail) {
    detail_->setText(detail);
}
void QDGLConnectionInfoPanel::setTitleFont(NFont* font) {
    title_->setFont(font);
}
void QDGLConnectionInfoPanel::setTextFont(NFont* font) {
    text_->setFont(font);
}
void QDGLConnectionInfoPanel::setDetailFont(NFont* font) {
    detail_->setFont(font);
}

void QDGLConnectionInfoPanel::fadeIn(float duration) {
    setVisible(true);
    animateAlphaFromTo(0.0f, 1.0f, qdglInfoPanelSeconds(duration), 0.0f);
}

void QDGLConnectionInfoPanel::fadeOut(float duration) {
    animateAlphaFromTo(1.0f, 0.0f, qdglInfoPanelSeconds(duration), 0.0f);
}

void QDGLConnectionInfoPanel::showForDuration(float fadeIn, float hold, float fadeOut) {
    setVisible(true);
    NGLRenderManager* manager = renderManager();
    if (!manager) return;
    const double in = qdglInfoPanelSeconds(fadeIn), held = qdglInfoPanelSeconds(hold);
    const double total = in + held + qdglInfoPanelSeconds(fadeOut);
    manager->animateValueForKeyWithCompletion(
        this, NNumber::numberWithFloat(1.0f).get(), NNumber::numberWithFloat(0.0f).get(), kNGLSpriteAlpha,
        float(total), 0.0f, false,
        NGLTimingFunction::dip(qdglInfoPanelThreshold(in, total), qdglInfoPanelThreshold(in + held, total)));
}

// ---- render pass ----

void QDGLConnectionInfoPanel::setAlphaImmediate(float alpha) {
    NGLLayer::setAlphaImmediate(alpha);
    NGLSprite* children[] = {image_, title_, text_, detail_, copyButton_};
    for (NGLSprite* child : children)
        if (child) child->setAlphaImmediate(alpha);
}

void QDGLConnectionInfoPanel::draw(NGLRenderInfo* info) {
    NGLLayer::draw(info);
    if (appliedAlpha() == 0.0f && !isAnimatingKey(kNGLSpriteAlpha)) setVisibleImmediate(false);
}

void QDGLConnectionInfoPanel::drawInCanvas(NRect /*rect*/, NBitmapCanvas* canvas) {
    if (!canvas || !background_) return;
    NRef<NBitmap> background = background_;
    background->lockPixels();
    canvas->drawBitmapStretched(background.get(), NRect{{0.5, 0.5}, {0, 0}});
    background->unlockPixels();
}

void QDGLConnectionInfoPanel::layoutInParent(NRect parent) {
    if (!background_ || !title_) return;
    const double s = appliedContentScale();
    const double g = spacing_;
    const double S = s * imageSide_;
    const bool hasImage = image_->appliedBitmap() != nullptr;
    const double iw = hasImage ? S : 0, ih = hasImage ? S : 0;
    const NSize title = title_->textSize(), text = text_->textSize(), detail = detail_->textSize();
    const double tw = title.width, th = title.height, xw = text.width, xh = text.height;
    const double dw = detail.width, dh = detail.height;
    const NIntSize button = copyButton_->imageSize();
    const double bw = double(button.width), bh = double(button.height);

    const double row = ih > 0 ? S : th > 0 ? (xh > 0 ? S : th) : xh > 0 ? xh : 0;
    detail_->setFrameImmediate(qdglInfoPanelFrame(g, g, dw, dh));
    const double base = g + dh + (dh > 0 ? g : 0);
    image_->setFrameImmediate(qdglInfoPanelFrame(g, base, iw, ih));
    const double left = g + iw + (iw > 0 ? g / 2 : 0);
    text_->setFrameImmediate(qdglInfoPanelFrame(left, base, xw, xh));
    title_->setFrameImmediate(qdglInfoPanelFrame(left, base + row - th, tw, th));

    double width = std::max(dw + (bw > 0 ? bw + g : 0), iw + (iw > 0 ? g / 2 : 0) + std::max(tw, xw)) + 2 * g;
    double height = 2 * g + row + dh + (dh > 0 ? g : 0);
    const double screen = appliedScreenScale();
    if (screen > 0) {
        const NIntSize pixels = background_->size();
        width = std::max(width, std::floor(double(pixels.width) / screen + 0.5));
        height = std::max(height, std::floor(double(pixels.height) / screen + 0.5));
    }
    copyButton_->setFrameImmediate(qdglInfoPanelFrame(width - bw - g, g, bw, bh));
    setFrameImmediate(NRect{
        {parent.origin.x + parent.size.width - width - margins_.right, parent.origin.y + margins_.bottom},
        {width, height}});
}
