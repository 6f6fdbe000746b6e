// The platform bitmap's drawing interface: shapes, paths, gradients and text with QPainter.
#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <cmath>

#include "foundation/containers/NArray.h"
#include "foundation/qt/NStringQt.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NPixelFormat.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "media/imaging/qt/NFontQt.h"
#include "media/imaging/qt/NQtTextLayout.h"

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

constexpr double kDegreesPerRadian = 180.0 / M_PI;
// Text drawn into a rectangle lays out in its width; its height is not a limit.
constexpr double kTextLayoutHeight = 1000000;
constexpr double kMeasuredHeightPadding = 2;
constexpr char16_t kSpace = 0x20;
constexpr char16_t kSpaceStandIn = u't';

uint32_t packedOf(NColor* color, uint32_t fallback) {
    return color ? color->packedValue() : fallback;
}

NFontQt* qtFont(NFont* font) {
    return ncast<NFontQt>(font);
}

QString qstringOf(NString* text) {
    return text ? NStringQt::toQString(text) : QString();
}

QRectF qrectOf(NIntRect rect) {
    return QRectF(double(rect.origin.x), double(rect.origin.y), double(rect.size.width),
                  double(rect.size.height));
}

}  // namespace

// ---- state ----

QColor NBitmapQt::qcolorOf(uint32_t packed) {
    uint32_t r = npixel::red(packed), g = npixel::green(packed), b = npixel::blue(packed);
    uint32_t a = npixel::alpha(packed);
    // A 32-bit image keeps bytes B, G, R, A: a bitmap in R, G, B, A order hands its red in as Qt's blue.
    bool exchange = image_.format() != QImage::Format_RGB16 && pixelFormat() != NBitmapFormatBGRA32;
    return exchange ? QColor(int(b), int(g), int(r), int(a)) : QColor(int(r), int(g), int(b), int(a));
}

QPen NBitmapQt::pen() {
    QPen pen(qcolorOf(strokeColor_), double(lineWidth_), Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    if (!dash_.empty()) pen.setDashPattern(QVector<qreal>(dash_.begin(), dash_.end()));
    return pen;
}

void NBitmapQt::setFillColor(NColor* color) {
    Guard guard(lock_);
    fillColor_ = packedOf(color, kOpaqueBlack);
}

void NBitmapQt::setStrokeColor(NColor* color) {
    Guard guard(lock_);
    strokeColor_ = packedOf(color, kOpaqueBlack);
}

void NBitmapQt::setTextColor(NColor* color) {
    Guard guard(lock_);
    textColor_ = packedOf(color, kOpaqueBlack);
}

void NBitmapQt::setAntialiased(bool antialiased) {
    Guard guard(lock_);
    antialiased_ = antialiased;
}

bool NBitmapQt::antialiased() {
    Guard guard(lock_);
    return antialiased_;
}

void NBitmapQt::setLineWidth(float width) {
    Guard guard(lock_);
    if (std::isfinite(width) && width >= 0) lineWidth_ = width;
}

float NBitmapQt::lineWidth() {
    Guard guard(lock_);
    return lineWidth_;
}

void NBitmapQt::setLineDash(const float* lengths, int64_t count) {
    Guard guard(lock_);
    dash_.clear();
    // Qt wants pairs of dash and gap lengths; an odd list repeats once, as a dash pattern does.
    for (int64_t i = 0; lengths && i < count; ++i) dash_.push_back(qreal(std::max(lengths[i], 0.0f)));
    if (dash_.size() % 2 == 1) dash_.insert(dash_.end(), dash_.begin(), dash_.end());
}

void NBitmapQt::setTransform(const float* m) {
    Guard guard(lock_);
    transform_ = m ? QTransform(m[0], m[1], m[4], m[5], m[12], m[13]) : QTransform();
}

// ---- painting ----

void NBitmapQt::paint(const std::function<void(QPainter&)>& body) {
    Guard guard(lock_);
    if (image_.isNull()) return;
    bool lockedOnce = lockCount_ == 1;
    if (lockedOnce) {
        lockCount_ = 0;
        recordLock();
    }
    {
        QPainter painter(&image_);
        painter.setRenderHint(QPainter::Antialiasing, antialiased_);
        painter.setRenderHint(QPainter::TextAntialiasing, antialiased_);
        painter.setTransform(transform_);
        body(painter);
    }
    if (lockedOnce) {
        lockCount_ = 1;
        recordLock();
    }
}

void NBitmapQt::fillAndStrokeCircle(double x, double y, double radius) {
    Guard guard(lock_);
    fillCircle(x, y, radius);
    strokeCircle(x, y, radius);
}

void NBitmapQt::fillCircle(double x, double y, double radius) {
    paint([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(qcolorOf(fillColor_));
        p.drawEllipse(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
    });
}

void NBitmapQt::strokeCircle(double x, double y, double radius) {
    paint([&](QPainter& p) {
        p.setPen(pen());
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
    });
}

void NBitmapQt::drawLine(double x1, double y1, double x2, double y2) {
    paint([&](QPainter& p) {
        p.setPen(pen());
        p.drawLine(QPointF(x1, y1), QPointF(x2, y2));
    });
}

void NBitmapQt::arcAngles(double start, double end, bool clockwise, double* qtStart, double* qtSweep) {
    // The drawing convention's angle (from the system's own start-and-sweep rule), measured clockwise
    // on the screen; Qt measures counter-clockwise.
    double from = (clockwise ? end : start) * kDegreesPerRadian;
    double sweep = (clockwise ? start - end : end - start) * kDegreesPerRadian;
    if (!clockwise) from = -from, sweep = -sweep;
    *qtStart = -from;
    *qtSweep = -sweep;
}

void NBitmapQt::drawArc(double x, double y, double radius, double start, double end, bool clockwise) {
    double qtStart, qtSweep;
    arcAngles(start, end, clockwise, &qtStart, &qtSweep);
    paint([&](QPainter& p) {
        QPainterPath arc;
        QRectF box(x - radius, y - radius, 2 * radius, 2 * radius);
        arc.arcMoveTo(box, qtStart);
        arc.arcTo(box, qtStart, qtSweep);
        p.strokePath(arc, pen());
    });
}

void NBitmapQt::fillAndStrokeRect(NIntRect rect) {
    Guard guard(lock_);
    fillRect(rect);
    strokeRect(rect);
}

void NBitmapQt::fillRect(NIntRect rect) {
    paint([&](QPainter& p) { p.fillRect(qrectOf(rect), qcolorOf(fillColor_)); });
}

void NBitmapQt::strokeRect(NIntRect rect) {
    paint([&](QPainter& p) {
        p.setPen(pen());
        p.setBrush(Qt::NoBrush);
        p.drawRect(qrectOf(rect));
    });
}

void NBitmapQt::fillRoundedRect(NIntRect rect, double radius) {
    Guard guard(lock_);
    uint32_t alpha = npixel::alpha(fillColor_);
    paint([&](QPainter& p) {
        // The corner ellipse is `radius` wide, so the corners' radius is half of it. The outline
        // covers the rectangle's last column and row but not beyond, as a pen of the fill colour.
        QColor opaque = qcolorOf(fillColor_ | npixel::kOpaque);
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.setPen(Qt::NoPen);
        p.setBrush(opaque);
        p.drawRoundedRect(qrectOf(rect), radius / 2, radius / 2);
    });
    if (image_.isNull() || image_.depth() != 32) return;
    // Every pixel that is not all zero takes the fill colour's alpha (alpha is the fourth byte).
    for (int y = 0; y < image_.height(); ++y) {
        uint8_t* row = image_.scanLine(y);
        for (int x = 0; x < image_.width(); ++x, row += 4)
            if (npixel::load32(row) != 0) row[3] = uint8_t(alpha);
    }
}

void NBitmapQt::strokeRoundedRect(NIntRect rect, double radius) {
    Guard guard(lock_);
    addRoundedRect(rect, radius);
    strokePath();
    beginPath();
}

// ---- paths ----

void NBitmapQt::moveTo(double x, double y) {
    Guard guard(lock_);
    currentPoint_ = QPointF(x, y);
}

void NBitmapQt::lineTo(double x, double y) {
    Guard guard(lock_);
    // A line continues the open figure (joined to its last point), or starts one at the current point.
    if (figureOpen_)
        path_.lineTo(currentPoint_);
    else
        path_.moveTo(currentPoint_);
    figureOpen_ = true;
    currentPoint_ = QPointF(x, y);
    path_.lineTo(currentPoint_);
}

void NBitmapQt::addCircle(double x, double y, double radius) {
    Guard guard(lock_);
    path_.addEllipse(QRectF(x - radius, y - radius, 2 * radius, 2 * radius));
    figureOpen_ = false;
}

void NBitmapQt::addRect(NIntRect rect) {
    Guard guard(lock_);
    path_.addRect(qrectOf(rect));
    figureOpen_ = false;
}

void NBitmapQt::addRoundedRect(NIntRect rect, double r) {
    Guard guard(lock_);
    double x = double(rect.origin.x), y = double(rect.origin.y);
    double w = double(rect.size.width), h = double(rect.size.height);
    moveTo(x, y + r);
    lineTo(x, y + h - r);
    addArc(x + r, y + h - r, r, M_PI, 3 * M_PI / 2, false);
    lineTo(x + w - r, y + h);
    addArc(x + w - r, y + h - r, r, 3 * M_PI / 2, 2 * M_PI, false);
    lineTo(x + w, y + r);
    addArc(x + w - r, y + r, r, 0, M_PI / 2, false);
    lineTo(x + r, y);
    addArc(x + r, y + r, r, M_PI / 2, M_PI, false);
}

void NBitmapQt::addArc(double x, double y, double radius, double start, double end, bool clockwise) {
    Guard guard(lock_);
    double qtStart, qtSweep;
    arcAngles(start, end, clockwise, &qtStart, &qtSweep);
    QRectF box(x - radius, y - radius, 2 * radius, 2 * radius);
    if (!figureOpen_) path_.arcMoveTo(box, qtStart);
    path_.arcTo(box, qtStart, qtSweep);  // joined to the open figure by a line
    figureOpen_ = true;
    currentPoint_ = path_.currentPosition();
}

void NBitmapQt::closePath() {
    Guard guard(lock_);
    path_.closeSubpath();
    figureOpen_ = false;
}

void NBitmapQt::fillPath() {
    Guard guard(lock_);
    QPainterPath path = path_;
    QBrush brush(qcolorOf(fillColor_));
    paint([&](QPainter& p) { p.fillPath(path, brush); });
}

void NBitmapQt::fillPathWithGradient(NPoint start, NPoint end, NArray* colors, const float* locations) {
    Guard guard(lock_);
    uint64_t count = colors ? colors->count() : 0;
    if (count == 0 || !locations) return;
    // Integer end points; the gradient repeats beyond them.
    QLinearGradient gradient(QPointF(std::trunc(start.x), std::trunc(start.y)),
                             QPointF(std::trunc(end.x), std::trunc(end.y)));
    gradient.setSpread(QGradient::RepeatSpread);
    for (uint64_t i = 0; i < count; ++i) {
        NColor* color = ncast<NColor>(colors->objectAtIndexNoRetain(i));
        qreal at = std::min(std::max(qreal(locations[i]), qreal(0)), qreal(1));
        if (color) gradient.setColorAt(at, qcolorOf(color->packedValue()));
    }
    QPainterPath path = path_;
    paint([&](QPainter& p) { p.fillPath(path, QBrush(gradient)); });
}

void NBitmapQt::strokePath() {
    Guard guard(lock_);
    QPainterPath path = path_;
    QPen stroke = pen();
    paint([&](QPainter& p) { p.strokePath(path, stroke); });
}

void NBitmapQt::beginPath() {
    Guard guard(lock_);
    path_ = QPainterPath();
    path_.setFillRule(Qt::OddEvenFill);
    figureOpen_ = false;
}

// ---- text ----

void NBitmapQt::ensureImageForText() {
    if (image_.isNull()) setSize(NIntSize{1, 1});
}

void NBitmapQt::drawTextInRect(NString* text, NFont* font, int32_t alignment, int32_t lineBreakMode,
                               NRect rect, bool option) {
    NFontQt* qt = qtFont(font);
    if (!text || !qt) return;
    Guard guard(lock_);
    std::vector<NQtTextLine> lines =
        nqtLayOutText(qstringOf(text), qt->qfont(), NQtLineBreak::forMode(lineBreakMode, false),
                      rect.size.width, alignment, option);
    QColor color = qcolorOf(textColor_);
    paint([&](QPainter& p) {
        p.setFont(qt->qfont());
        p.setPen(color);
        if (option) p.setLayoutDirection(Qt::RightToLeft);
        for (const NQtTextLine& line : lines) {
            if (line.rect.bottom() > kTextLayoutHeight) break;
            p.drawText(QPointF(rect.origin.x + line.rect.x(), rect.origin.y + line.rect.y() + line.ascent),
                       line.text);
        }
    });
}

void NBitmapQt::drawTextAtPoint(NString* text, NFont* font, double x, double baselineY) {
    NFontQt* qt = qtFont(font);
    if (!text || !qt) return;
    Guard guard(lock_);
    QString string = qstringOf(text);
    QColor color = qcolorOf(textColor_);
    paint([&](QPainter& p) {
        p.setFont(qt->qfont());
        p.setPen(color);
        p.drawText(QPointF(x, baselineY), string);
    });
}

NSize NBitmapQt::measureText(NString* text, NFont* font, int32_t lineBreakMode, NSize maximum) {
    NFontQt* qt = qtFont(font);
    if (!text || !qt) return NSize{0, 0};
    Guard guard(lock_);
    ensureImageForText();
    std::vector<NQtTextLine> lines = nqtLayOutText(
        qstringOf(text), qt->qfont(), NQtLineBreak::forMode(lineBreakMode, true), maximum.width, 0, false);
    double width = 0, height = 0;
    for (const NQtTextLine& line : lines) {
        // Only whole lines that fit the maximum height count.
        if (maximum.height > 0 && line.rect.bottom() > maximum.height) break;
        width = std::max(width, double(line.naturalWidth));
        height = line.rect.bottom();
    }
    if (maximum.width > 0) width = std::min(width, maximum.width);
    return NSize{width, height > 0 ? height + kMeasuredHeightPadding : 0};
}

NRect NBitmapQt::textBounds(NString* text, NFont* font) {
    NFontQt* qt = qtFont(font);
    if (!text || !qt) return NRect{{0, 0}, {0, 0}};
    Guard guard(lock_);
    ensureImageForText();
    std::vector<NQtTextLine> lines = nqtLayOutText(qstringOf(text), qt->qfont(), NQtLineBreak(), 0, 0, false);
    double width = lines.empty() ? 0 : double(lines.front().naturalWidth);
    return NRect{{0, 0}, {width, double(qt->ascent())}};
}

void NBitmapQt::characterWidths(NString* text, NFont* font, std::vector<double>* widths) {
    NFontQt* qt = qtFont(font);
    if (!text || !qt || !widths) return;
    Guard guard(lock_);
    ensureImageForText();
    QFontMetricsF metrics(qt->qfont());
    QString string = qstringOf(text);
    // Each unit alone; a space measures as the letter t (a lone space has no width of its own here).
    for (QChar unit : string)
        widths->push_back(metrics.horizontalAdvance(unit.unicode() == kSpace ? QChar(kSpaceStandIn) : unit));
}

void NBitmapQt::charABCWidths(char16_t character, NFont* font, float* a, float* b, float* c) {
    NFontQt* qt = qtFont(font);
    if (!qt) return;
    Guard guard(lock_);
    ensureImageForText();
    QFontMetricsF metrics(qt->qfont());
    QChar unit(character);
    float left = float(metrics.leftBearing(unit)), right = float(metrics.rightBearing(unit));
    float advance = float(metrics.horizontalAdvance(unit));
    if (a) *a = left;
    if (b) *b = advance - left - right;
    if (c) *c = right;
}
