#include "ngl/scene/NGLTextLabel.h"

#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmap.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "ngl/NGLRenderManager.h"
#include "ngl/scene/NGLValues.h"

namespace {

// Keeps `value` in `*field` (retained) unless it is the same object; answers whether it changed.
template <class T>
bool nglTextLabelKeep(T** field, T* value) {
    if (*field == value) return false;
    if (value) value->retain();
    if (*field) (*field)->release();
    *field = value;
    return true;
}

double nglTextLabelWhole(double pixels, double scale) {
    return std::ceil(pixels / scale);
}

}  // namespace

NGLTextLabel::NGLTextLabel() {
    font_ = NFont::systemFontOfSize(16.0f).detach();
    textColor_ = NColor::colorWithRGBA(0, 0, 0, 255).detach();
}

NGLTextLabel::~NGLTextLabel() {
    for (NObject* held : {static_cast<NObject*>(text_), static_cast<NObject*>(font_),
                          static_cast<NObject*>(scaledFont_), static_cast<NObject*>(textColor_),
                          static_cast<NObject*>(backgroundBitmap_), static_cast<NObject*>(backgroundColor_)})
        if (held) held->release();
}

void* NGLTextLabel::cast(const char* token) {
    N_CAST_AS(NGLTextLabel)
    return NGLLayer::cast(token);
}

// ---- applying ----

bool NGLTextLabel::setValueForKey(NObject* value, int32_t key) {
    NNumber* number = ncast<NNumber>(value);
    switch (key) {
        case kNGLTextLabelText:
            applyText(ncast<NString>(value));
            return true;
        case kNGLTextLabelFont:
            applyFont(ncast<NFont>(value));
            return true;
        case kNGLTextLabelTextColor:
            applyTextColor(ncast<NColor>(value));
            return true;
        case kNGLTextLabelAlignment:
            applyAlignment(number ? number->intValue() : 0);
            return true;
        case kNGLTextLabelLineBreakMode:
            applyLineBreakMode(number ? number->intValue() : 0);
            return true;
        case kNGLTextLabelBackgroundBitmap:
            applyBackgroundBitmap(ncast<NBitmap>(value));
            return true;
        case kNGLTextLabelBackgroundColor:
            applyBackgroundColor(ncast<NColor>(value));
            return true;
        case kNGLTextLabelTextRect: {
            NGLRectValue* rect = ncast<NGLRectValue>(value);
            applyTextRect(rect ? rect->rect() : NRect{{0, 0}, {0, 0}});
            return true;
        }
        case kNGLTextLabelAntialiased:
            applyAntialiased(number ? number->boolValue() : false);
            return true;
        default:
            return NGLLayer::setValueForKey(value, key);
    }
}

NRef<NObject> NGLTextLabel::valueForKey(int32_t key) {
    switch (key) {
        case kNGLTextLabelText:
            return NRef<NObject>(text_);
        case kNGLTextLabelFont:
            return NRef<NObject>(font_);
        case kNGLTextLabelScaledFont:
            return NRef<NObject>(scaledFont_);
        case kNGLTextLabelTextColor:
            return NRef<NObject>(textColor_);
        case kNGLTextLabelAlignment:
            return NNumber::numberWithInt(alignment_);
        case kNGLTextLabelLineBreakMode:
            return NNumber::numberWithInt(lineBreakMode_);
        case kNGLTextLabelBackgroundBitmap:
            return NRef<NObject>(backgroundBitmap_);
        case kNGLTextLabelBackgroundColor:
            return NRef<NObject>(backgroundColor_);
        case kNGLTextLabelTextRect:
            return NGLRectValue::valueWithRect(textRect_);
        case kNGLTextLabelAntialiased:
            return NNumber::numberWithBool(antialiased_);
        default:
            return NGLSprite::valueForKey(key);
    }
}

void NGLTextLabel::applyText(NString* text) {
    if (text_ == text || (text_ && text && text_->isEqual(text))) return;
    (void)nglTextLabelKeep(&text_, text);
    markForRedraw();
}

void NGLTextLabel::applyFont(NFont* font) {
    if (!nglTextLabelKeep(&font_, font)) return;
    deriveScaledFont();
    markForRedraw();
}

void NGLTextLabel::applyTextColor(NColor* color) {
    if (nglTextLabelKeep(&textColor_, color)) markForRedraw();
}

void NGLTextLabel::applyAlignment(int32_t alignment) {
    if (alignment_ == alignment) return;
    alignment_ = alignment;
    markForRedraw();
}

void NGLTextLabel::applyLineBreakMode(int32_t mode) {
    if (lineBreakMode_ == mode) return;
    lineBreakMode_ = mode;
    markForRedraw();
}

void NGLTextLabel::applyBackgroundBitmap(NBitmap* bitmap) {
    if (nglTextLabelKeep(&backgroundBitmap_, bitmap)) markForRedraw();
}

void NGLTextLabel::applyBackgroundColor(NColor* color) {
    if (nglTextLabelKeep(&backgroundColor_, color)) markForRedraw();
}

void NGLTextLabel::applyTextRect(NRect rect) {
    if (rect.origin.x == textRect_.origin.x && rect.origin.y == textRect_.origin.y &&
        rect.size.width == textRect_.size.width && rect.size.height == textRect_.size.height)
        return;
    textRect_ = rect;
    markForRedraw();
}

void NGLTextLabel::applyAntialiased(bool antialiased) {
    if (antialiased_ == antialiased) return;
    antialiased_ = antialiased;
    markForRedraw();
}

// ---- scales and the scaled font ----

void NGLTextLabel::setRenderManager(NGLRenderManager* manager) {
    NGLLayer::setRenderManager(manager);
    deriveScaledFont();
}

void NGLTextLabel::setScreenScaleImmediate(float scale) {
    NGLLayer::setScreenScaleImmediate(scale);
    deriveScaledFont();
}

void NGLTextLabel::setContentScaleImmediate(float scale) {
    NGLLayer::setContentScaleImmediate(scale);
    deriveScaledFont();
}

void NGLTextLabel::deriveScaledFont() {
    NRef<NFont> scaled = NGLRenderManager::fontForScale(font_, appliedScreenScale(), appliedContentScale());
    (void)nglTextLabelKeep(&scaledFont_, scaled.get());
}

NRef<NFont> NGLTextLabel::scaledFont() {
    NRef<NFont> pending = font();
    if (!pending) return nullptr;
    NGLRenderManager* manager = renderManager();
    NRef<NFont> current =
        manager ? manager->valueForKey<NFont>(this, kNGLTextLabelScaledFont) : NRef<NFont>(scaledFont_);
    float screen = screenScale(), content = contentScale();
    if (NGLRenderManager::isFontSizeEqual(current.get(), pending.get(), screen, content)) return current;
    return NGLRenderManager::fontForScale(pending.get(), screen, content);
}

// ---- getters and setters ----

template <class T>
static NRef<T> nglTextLabelPending(NGLTextLabel* label, int32_t key, T* applied) {
    NGLRenderManager* manager = label->renderManager();
    return manager ? manager->valueForKey<T>(label, key) : NRef<T>(applied);
}

static void nglTextLabelRecord(NGLTextLabel* label, int32_t key, NObject* value) {
    if (NGLRenderManager* manager = label->renderManager()) manager->setValueForKey(label, value, key);
}

NRef<NString> NGLTextLabel::text() {
    return nglTextLabelPending<NString>(this, kNGLTextLabelText, text_);
}
void NGLTextLabel::setText(NString* text) {
    nglTextLabelRecord(this, kNGLTextLabelText, text);
}
NRef<NFont> NGLTextLabel::font() {
    return nglTextLabelPending<NFont>(this, kNGLTextLabelFont, font_);
}
void NGLTextLabel::setFont(NFont* font) {
    nglTextLabelRecord(this, kNGLTextLabelFont, font);
}
NRef<NColor> NGLTextLabel::textColor() {
    return nglTextLabelPending<NColor>(this, kNGLTextLabelTextColor, textColor_);
}
void NGLTextLabel::setTextColor(NColor* color) {
    nglTextLabelRecord(this, kNGLTextLabelTextColor, color);
}
NRef<NBitmap> NGLTextLabel::backgroundBitmap() {
    return nglTextLabelPending<NBitmap>(this, kNGLTextLabelBackgroundBitmap, backgroundBitmap_);
}
void NGLTextLabel::setBackgroundBitmap(NBitmap* bitmap) {
    nglTextLabelRecord(this, kNGLTextLabelBackgroundBitmap, bitmap);
}
NRef<NColor> NGLTextLabel::backgroundColor() {
    return nglTextLabelPending<NColor>(this, kNGLTextLabelBackgroundColor, backgroundColor_);
}
void NGLTextLabel::setBackgroundColor(NColor* color) {
    nglTextLabelRecord(this, kNGLTextLabelBackgroundColor, color);
}

int32_t NGLTextLabel::intThroughManager(int32_t key, int32_t applied) {
    NGLRenderManager* manager = renderManager();
    if (!manager) return applied;
    NRef<NNumber> number = manager->valueForKey<NNumber>(this, key);
    return number ? number->intValue() : 0;
}

int32_t NGLTextLabel::alignment() {
    return intThroughManager(kNGLTextLabelAlignment, alignment_);
}
void NGLTextLabel::setAlignment(int32_t alignment) {
    nglTextLabelRecord(this, kNGLTextLabelAlignment, NNumber::numberWithInt(alignment).get());
}
int32_t NGLTextLabel::lineBreakMode() {
    return intThroughManager(kNGLTextLabelLineBreakMode, lineBreakMode_);
}
void NGLTextLabel::setLineBreakMode(int32_t mode) {
    nglTextLabelRecord(this, kNGLTextLabelLineBreakMode, NNumber::numberWithInt(mode).get());
}
bool NGLTextLabel::antialiased() {
    return intThroughManager(kNGLTextLabelAntialiased, antialiased_ ? 1 : 0) != 0;
}
void NGLTextLabel::setAntialiased(bool antialiased) {
    nglTextLabelRecord(this, kNGLTextLabelAntialiased, NNumber::numberWithBool(antialiased).get());
}
NRect NGLTextLabel::textRect() {
    NGLRenderManager* manager = renderManager();
    if (!manager) return textRect_;
    NRef<NGLRectValue> value = manager->valueForKey<NGLRectValue>(this, kNGLTextLabelTextRect);
    return value ? value->rect() : NRect{{0, 0}, {0, 0}};
}
void NGLTextLabel::setTextRect(NRect rect) {
    nglTextLabelRecord(this, kNGLTextLabelTextRect, NGLRectValue::valueWithRect(rect).get());
}

// ---- measuring ----

void NGLTextLabel::setMeasuringBitmap(NBitmap* bitmap) {
    measuringBitmap_ = NRef<NBitmap>(bitmap);
}

NSize NGLTextLabel::measure(NString* text, NFont* font, float screenScale, bool inSize, NSize size,
                            int32_t mode) {
    NGLRenderManager* manager = renderManager();
    if (!text || !font || !manager || !(screenScale > 0)) return NSize{0, 0};
    NSize pixels = inSize ? manager->measureTextInSize(
                                text, font, mode, NSize{size.width * screenScale, size.height * screenScale},
                                measuringBitmap_.get())
                          : manager->measureText(text, font, measuringBitmap_.get());
    return NSize{nglTextLabelWhole(pixels.width, screenScale), nglTextLabelWhole(pixels.height, screenScale)};
}

NSize NGLTextLabel::fittingSize() {
    NRef<NString> pendingText = text();
    NRef<NFont> font = scaledFont();
    return measure(pendingText.get(), font.get(), screenScale(), false, NSize{0, 0}, 0);
}

NSize NGLTextLabel::textSize() {
    return measure(text_, scaledFont_, appliedScreenScale(), false, NSize{0, 0}, 0);
}

NSize NGLTextLabel::textSizeForSize(NSize size) {
    NRef<NString> pendingText = text();
    NRef<NFont> font = scaledFont();
    return measure(pendingText.get(), font.get(), screenScale(), true, size, lineBreakMode());
}

NSize NGLTextLabel::currentTextSizeForSize(NSize size) {
    return measure(text_, scaledFont_, appliedScreenScale(), true, size, lineBreakMode_);
}

void NGLTextLabel::sizeToFit() {
    NRect frame = this->frame();
    frame.size = fittingSize();
    setFrame(frame);
}

void NGLTextLabel::sizeToFitImmediate() {
    NRect frame = currentFrame();
    frame.size = textSize();
    setFrameImmediate(frame);
}

// ---- painting ----

NRect NGLTextLabel::textAreaInPixels() {
    double s = appliedScreenScale();
    NRect frame = currentFrame();
    if (textRect_.origin.x == 0 && textRect_.origin.y == 0 && textRect_.size.width == 0 &&
        textRect_.size.height == 0)
        return NRect{{0, 0}, {frame.size.width * s, frame.size.height * s}};
    return NRect{{textRect_.origin.x * s, textRect_.origin.y * s},
                 {textRect_.size.width * s, textRect_.size.height * s}};
}

void NGLTextLabel::paintBackground(NBitmapCanvas* canvas) {
    if (backgroundBitmap_) {
        // Cleared first, so that no pixel of an earlier text survives outside a smaller image.
        canvas->clearWithColor(NColor::clearColor().get());
        NRef<NBitmap> background(backgroundBitmap_);
        background->lockPixels();
        canvas->drawBitmap(background.get(), NIntPoint{0, 0});
        background->unlockPixels();
    } else {
        canvas->clearWithColor(backgroundColor_ ? backgroundColor_ : NColor::clearColor().get());
    }
}

void NGLTextLabel::drawInCanvas(NRect /*rect*/, NBitmapCanvas* canvas) {
    if (!canvas) return;
    NRect area = textAreaInPixels();
    paintBackground(canvas);
    if (!text_ || !scaledFont_) return;
    canvas->setTextColor(textColor_);
    canvas->setAntialiased(antialiased_);
    canvas->drawText(text_, scaledFont_, alignment_, lineBreakMode_, area);
}
