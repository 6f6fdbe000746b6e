// The canvas's creation and the drawing operations it forwards to the bitmap's drawing interface.
#include "media/imaging/NBitmapCanvas.h"

#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NAttributedString.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvasRows.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"

namespace ncanvas {

Surface Surface::of(NBitmap* bitmap) {
    Surface s;
    if (!bitmap) return s;
    s.base = bitmap->pixelData();
    s.bytesPerRow = bitmap->bytesPerRow();
    s.bytesPerPixel = bitmap->bytesPerPixel();
    s.format = bitmap->pixelFormat();
    int64_t length = bitmap->byteLength();
    if (!s.base || s.bytesPerRow <= 0 || length <= 0 || (s.bytesPerPixel != 2 && s.bytesPerPixel != 4)) {
        s.base = nullptr;
        return s;
    }
    s.storageWidth = s.bytesPerRow / s.bytesPerPixel;
    s.storageHeight = length / s.bytesPerRow;
    NIntSize size = bitmap->size();
    s.width = std::min(std::max<int64_t>(size.width, 0), s.storageWidth);
    s.height = std::min(std::max<int64_t>(size.height, 0), s.storageHeight);
    return s;
}

}  // namespace ncanvas

NRef<NBitmapCanvas> NBitmapCanvas::canvasWithBitmap(NBitmap* bitmap) {
    NRef<NBitmapCanvas> canvas = nnew<NBitmapCanvas>();
    canvas->setBitmap(bitmap);
    return canvas;
}

void* NBitmapCanvas::cast(const char* token) {
    N_CAST_AS(NBitmapCanvas)
    return NObject::cast(token);
}

void NBitmapCanvas::setBitmap(NBitmap* bitmap) {
    NRef<NBitmap> held(bitmap);
    backend_ = NRef<MBitmapDrawing>(ncast<MBitmapDrawing>(bitmap));
    bitmap_ = std::move(held);
}

// ---- forwarded drawing: nothing happens without a backend ----

void NBitmapCanvas::setFillColor(NColor* color) {
    if (backend_) backend_->setFillColor(color);
}
void NBitmapCanvas::setStrokeColor(NColor* color) {
    if (backend_) backend_->setStrokeColor(color);
}
void NBitmapCanvas::setTextColor(NColor* color) {
    if (backend_) backend_->setTextColor(color);
}
void NBitmapCanvas::setAntialiased(bool antialiased) {
    if (backend_) backend_->setAntialiased(antialiased);
}
void NBitmapCanvas::setLineWidth(double width) {
    if (backend_) backend_->setLineWidth(float(width));
}
void NBitmapCanvas::setLineDash(const float* lengths, int64_t count) {
    if (backend_) backend_->setLineDash(lengths, count);
}
void NBitmapCanvas::setTransform(const float* matrix) {
    if (backend_) backend_->setTransform(matrix);
}
void NBitmapCanvas::fillCircle(double x, double y, double radius) {
    if (backend_) backend_->fillCircle(x, y, radius);
}
void NBitmapCanvas::strokeCircle(double x, double y, double radius) {
    if (backend_) backend_->strokeCircle(x, y, radius);
}
void NBitmapCanvas::fillAndStrokeCircle(double x, double y, double radius) {
    if (backend_) backend_->fillAndStrokeCircle(x, y, radius);
}
void NBitmapCanvas::drawLine(double x1, double y1, double x2, double y2) {
    if (backend_) backend_->drawLine(x1, y1, x2, y2);
}
void NBitmapCanvas::drawArc(double x, double y, double radius, double start, double end, bool clockwise) {
    if (backend_) backend_->drawArc(x, y, radius, start, end, clockwise);
}
void NBitmapCanvas::fillRect(NIntRect rect) {
    if (backend_) backend_->fillRect(rect);
}
void NBitmapCanvas::strokeRect(NIntRect rect) {
    if (backend_) backend_->strokeRect(rect);
}
void NBitmapCanvas::fillAndStrokeRect(NIntRect rect) {
    if (backend_) backend_->fillAndStrokeRect(rect);
}
void NBitmapCanvas::fillRoundedRect(NIntRect rect, double radius) {
    if (backend_) backend_->fillRoundedRect(rect, radius);
}
void NBitmapCanvas::strokeRoundedRect(NIntRect rect, double radius) {
    if (backend_) backend_->strokeRoundedRect(rect, radius);
}
void NBitmapCanvas::moveTo(double x, double y) {
    if (backend_) backend_->moveTo(x, y);
}
void NBitmapCanvas::lineTo(double x, double y) {
    if (backend_) backend_->lineTo(x, y);
}
void NBitmapCanvas::addCircle(double x, double y, double radius) {
    if (backend_) backend_->addCircle(x, y, radius);
}
void NBitmapCanvas::addRect(NIntRect rect) {
    if (backend_) backend_->addRect(rect);
}
void NBitmapCanvas::addRoundedRect(NIntRect rect, double radius) {
    if (backend_) backend_->addRoundedRect(rect, radius);
}
void NBitmapCanvas::addArc(double x, double y, double radius, double start, double end, bool clockwise) {
    if (backend_) backend_->addArc(x, y, radius, start, end, clockwise);
}
void NBitmapCanvas::closePath() {
    if (backend_) backend_->closePath();
}
void NBitmapCanvas::fillPath() {
    if (backend_) backend_->fillPath();
}
void NBitmapCanvas::fillPathWithGradient(NPoint start, NPoint end, NArray* colors, const float* locations) {
    if (backend_) backend_->fillPathWithGradient(start, end, colors, locations);
}
void NBitmapCanvas::strokePath() {
    if (backend_) backend_->strokePath();
}
void NBitmapCanvas::beginPath() {
    if (backend_) backend_->beginPath();
}
void NBitmapCanvas::drawText(NString* text, NFont* font, int32_t alignment, int32_t lineBreakMode,
                             NRect rect) {
    if (backend_) backend_->drawTextInRect(text, font, alignment, lineBreakMode, rect, false);
}
void NBitmapCanvas::drawTextAtPoint(NString* text, NFont* font, double x, double baselineY) {
    if (backend_) backend_->drawTextAtPoint(text, font, x, baselineY);
}
NSize NBitmapCanvas::measureText(NString* text, NFont* font, int32_t lineBreakMode, NSize maximum) {
    return backend_ ? backend_->measureText(text, font, lineBreakMode, maximum) : NSize{0, 0};
}
NSize NBitmapCanvas::measureTextUnbounded(NString* text, NFont* font) {
    constexpr double kUnbounded = 1000000;
    return measureText(text, font, 0, NSize{kUnbounded, kUnbounded});
}
NRect NBitmapCanvas::textBounds(NString* text, NFont* font) {
    return backend_ ? backend_->textBounds(text, font) : NRect{{0, 0}, {0, 0}};
}
void NBitmapCanvas::characterWidths(NString* text, NFont* font, std::vector<double>* widths) {
    if (backend_) backend_->characterWidths(text, font, widths);
}
void NBitmapCanvas::charABCWidths(char16_t character, NFont* font, float* a, float* b, float* c) {
    if (backend_) backend_->charABCWidths(character, font, a, b, c);
}

// ---- attributed text ----

namespace {

// A run's width and height in the font.
NSize runSize(NBitmapCanvas* canvas, NString* text, NFont* font) {
    if (font->isFixedPitch())
        return NSize{double(text->length()) * font->fixedAdvance(), font->fixedLineHeight()};
    std::vector<double> widths;
    canvas->characterWidths(text, font, &widths);
    double width = 0;
    for (double w : widths) width += w;
    return NSize{width, std::floor(double(font->ascent()) + 2.0 * double(font->descent()) + 0.5)};
}

}  // namespace

void NBitmapCanvas::drawAttributedString(NAttributedString* text, double x, double y) {
    if (!text) return;
    NRef<NString> string = text->string();
    NRef<NMutableArray> attributes = text->attributes();
    const NRangeVector* runs = text->runs();
    for (uint64_t i = 0; i < runs->count && attributes && i < attributes->count(); ++i) {
        NDictionary* dictionary = ncast<NDictionary>(attributes->objectAtIndexNoRetain(i));
        if (!dictionary) continue;
        NRef<NFont> font = dictionary->objectOfClassForKey<NFont>(NSTR("NSFont"));
        if (!font) continue;
        NRef<NColor> foreground = dictionary->objectOfClassForKey<NColor>(NSTR("CTForegroundColor"));
        NRef<NColor> background = dictionary->objectOfClassForKey<NColor>(NSTR("CTBackgroundColor"));
        NRef<NString> run = string->substringWithRange(runs->items[i]);
        NSize size = runSize(this, run.get(), font.get());
        if (background) {
            setFillColor(background.get());
            int64_t top = int64_t(std::lround(y - std::ceil(double(font->ascent()))));
            fillRect(NIntRect{{int64_t(std::lround(x)), top},
                              {int64_t(std::ceil(size.width)), int64_t(std::lround(size.height))}});
        }
        if (foreground) {
            setTextColor(foreground.get());
            drawTextAtPoint(run.get(), font.get(), x, y);
        }
        x += size.width;
    }
}
