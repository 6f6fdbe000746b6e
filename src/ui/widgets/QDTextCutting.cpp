#include "ui/widgets/QDTextCutting.h"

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

QString qdCutText(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString& dots = qdTextCuttingDots();
    int dotsWidth = metrics.horizontalAdvance(dots);
    // The walk stops at the first prefix p + unit that does not fit. The advance of a growing prefix
    // never shrinks, so that first failure is found by halving the range of prefix lengths instead of
    // measuring every prefix in turn (the tests hold this against the unit-by-unit walk).
    auto fails = [&](int length) { return metrics.horizontalAdvance(text.left(length)) + dotsWidth > width; };
    int low = 0;             // the prefix of this length fits (the empty one always "fits")
    int high = text.size();  // the prefix of this length fails (the whole text does)
    while (high - low > 1) {
        int middle = qdTextCuttingBoundary(text, low + (high - low) / 2);
        if (middle >= high) break;
        if (fails(middle))
            high = middle;
        else
            low = middle;
    }
    // `high` is the first failing boundary after `low`: one code point (one or two units) further.
    int first = qdTextCuttingBoundary(text, low + 1);
    if (first < high && fails(first)) high = first;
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
