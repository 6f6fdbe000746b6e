#include "widgets/QDTextCutting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QPen>
#include <QResizeEvent>
#include <QTextLayout>
#include <QTextLine>

namespace {

const QString& qdTextCuttingDots() {
    static const QString dots = QStringLiteral("...");
    return dots;
}

// The end of the prefix after `length` units, moved past a low surrogate so that a pair stays whole.
int qdTextCuttingBoundary(const QString& text, int length) {
    if (length > 0 && length < text.size() && text.at(length).isLowSurrogate() &&
        text.at(length - 1).isHighSurrogate())
        return length + 1;
    return length;
}

}  // namespace

// What the cut keeps of the last metrics it was given (a run of labels shares one font): the advance
// of "..." and the advances of the Latin-1 characters, filled as they are met.
struct QDTextCuttingCache {
    QFontMetrics metrics{QFont()};
    int dotsWidth = -1;
    int latin1[256];
};

QDTextCuttingCache& qdTextCuttingCacheFor(const QFontMetrics& metrics) {
    thread_local QDTextCuttingCache cache;
    if (cache.dotsWidth < 0 || !(cache.metrics == metrics)) {
        cache.metrics = metrics;
        cache.dotsWidth = metrics.horizontalAdvance(qdTextCuttingDots());
        for (int& advance : cache.latin1) advance = -1;
    }
    return cache;
}

// A character's own advance, for the estimate.
int qdTextCuttingCharAdvance(QDTextCuttingCache& cache, QChar c) {
    if (c.unicode() >= 256) return cache.metrics.horizontalAdvance(c);
    int& advance = cache.latin1[c.unicode()];
    if (advance < 0) advance = cache.metrics.horizontalAdvance(c);
    return advance;
}

QString qdCutText(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString& dots = qdTextCuttingDots();
    QDTextCuttingCache& cache = qdTextCuttingCacheFor(metrics);
    const int dotsWidth = cache.dotsWidth;
    // The walk stops at the first prefix p + unit that does not fit. The advance of a growing prefix
    // never shrinks, so that first failure is the boundary `high` after the last boundary `low` that
    // fits: found from an estimate (the sum of the characters' own advances, which leaves out kerning
    // and shaping) checked by measuring the two prefixes around it, and by halving the range between
    // what the checks proved when the estimate was off. The tests hold this against the walk.
    auto fails = [&](int length) { return metrics.horizontalAdvance(text.left(length)) + dotsWidth > width; };
    int low = 0;             // the prefix of this length fits (the empty one counts as fitting)
    int high = text.size();  // the prefix of this length fails (the whole text does)
    int estimate = 0;
    for (int sum = 0, i = 0; i < text.size();) {
        int next = qdTextCuttingBoundary(text, i + 1);
        sum += next - i == 1 ? qdTextCuttingCharAdvance(cache, text.at(i)) : metrics.averageCharWidth();
        if (sum + dotsWidth > width) break;
        estimate = next;
        i = next;
    }
    if (estimate > 0) {
        if (fails(estimate))
            high = estimate;
        else
            low = estimate;
    }
    if (low == estimate) {
        int after = qdTextCuttingBoundary(text, low + 1);
        if (after < high) {
            if (fails(after))
                high = after;
            else
                low = after;
        }
    }
    while (high - low > 1) {
        int middle = qdTextCuttingBoundary(text, low + (high - low) / 2);
        if (middle >= high) break;
        if (fails(middle))
            high = middle;
        else
            low = middle;
    }
    return text.left(low) + dots;
}

// ---- QDCheckBoxWithTextCutting ----

QDCheckBoxWithTextCutting::QDCheckBoxWithTextCutting(QWidget* parent) : QCheckBox(parent) {}

void QDCheckBoxWithTextCutting::setFullText(const QString& text) {
    fullText_ = text;
    cut();
}

void QDCheckBoxWithTextCutting::cut() {
    setText(qdCutText(fontMetrics(), fullText_, rect().width()));
}

void QDCheckBoxWithTextCutting::resizeEvent(QResizeEvent* event) {
    QCheckBox::resizeEvent(event);
    cut();
}

// ---- QDLabelWithTextCutting ----

QDLabelWithTextCutting::QDLabelWithTextCutting(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

QDLabelWithTextCutting::QDLabelWithTextCutting(const QString& text, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    fullText_ = text;
    cut();
}

void QDLabelWithTextCutting::setFullText(const QString& text) {
    fullText_ = text;
    cut();
}

void QDLabelWithTextCutting::setUsesParentWidth(bool usesParentWidth) {
    usesParentWidth_ = usesParentWidth;
    cut();
}

void QDLabelWithTextCutting::cut() {
    int width = rect().width();
    if (usesParentWidth_ && parentWidget()) width = parentWidget()->width();
    QLabel::setText(qdCutText(fontMetrics(), fullText_, width));
}

void QDLabelWithTextCutting::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    cut();
}

// ---- QDElidedLabel ----

QDElidedLabel::QDElidedLabel(const QString& text, QWidget* parent) : QFrame(parent), content_(text) {
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

void QDElidedLabel::setText(const QString& text) {
    content_ = text;
    update();
}

void QDElidedLabel::paintEvent(QPaintEvent* event) {
    QFrame::paintEvent(event);
    QPainter painter(this);
    QFontMetrics metrics = painter.fontMetrics();
    const int spacing = metrics.lineSpacing();
    const int width = this->width();
    const int height = this->height();
    int y = 0;
    bool didElide = false;
    QTextLayout layout(content_, painter.font());
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        QString lineText = content_.mid(line.textStart(), line.textLength());
        int advance = metrics.horizontalAdvance(lineText);
        if (height >= y + 2 * spacing && width >= advance) {
            line.draw(&painter, QPoint((width - advance) / 2 + 3, y));
            y += spacing;
            continue;
        }
        QString lastLine = metrics.elidedText(lineText, Qt::ElideRight, width);
        painter.drawText(QPoint((width - metrics.horizontalAdvance(lastLine)) / 2 + 3, y + metrics.ascent()),
                         lastLine);
        didElide = layout.createLine().isValid();
        break;
    }
    layout.endLayout();
    if (didElide != elided_) {
        elided_ = didElide;
        emit elisionChanged(didElide);
    }
}

// ---- QDLabelSeparator ----

QDLabelSeparator::QDLabelSeparator(QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
}

void QDLabelSeparator::setColor(const QColor& color) {
    color_ = color;
    update();
}

void QDLabelSeparator::paintEvent(QPaintEvent* event) {
    QLabel::paintEvent(event);
    QPainter painter(this);
    painter.save();
    QRectF area(rect());
    float middle = static_cast<float>(area.y() + area.height() / 2);
    painter.setPen(QPen(QBrush(color_, Qt::SolidPattern), 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
    painter.drawLine(QPointF(area.x(), middle), QPointF(area.x() + area.width(), middle));
    painter.restore();
}
