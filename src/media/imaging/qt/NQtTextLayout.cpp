#include "media/imaging/qt/NQtTextLayout.h"

#include <QFontMetricsF>
#include <QTextLayout>
#include <QTextOption>

namespace {

constexpr qreal kUnbounded = 1e9;
constexpr int32_t kLastMode = 7;
const QChar kEllipsis(0x2026);

enum : int32_t {
    kAlignLeading = 0,
    kAlignTrailing = 1,
    kAlignCentred = 2,
};

// Cuts an elided text back to its last whole word before the ellipsis.
QString dropCutWord(const QString& elided, const QString& text) {
    if (!elided.endsWith(kEllipsis) || elided == text) return elided;
    QString kept = elided.left(elided.size() - 1);
    if (kept.size() < text.size() && !text.at(kept.size()).isSpace()) {
        int space = kept.lastIndexOf(' ');
        if (space > 0) kept = kept.left(space);
    }
    return kept.trimmed() + kEllipsis;
}

}  // namespace

NQtLineBreak NQtLineBreak::forMode(int32_t mode, bool measuring) {
    NQtLineBreak lineBreak;
    if (mode < 0 || mode > kLastMode) return lineBreak;
    lineBreak.singleLine = !measuring && (mode == 3 || mode == 4 || mode == 5);
    lineBreak.ellipsis = mode >= 3;
    lineBreak.elideMode = (mode == 3 || mode == 5) ? Qt::ElideMiddle : Qt::ElideRight;
    lineBreak.wholeWords = mode == 7;
    return lineBreak;
}

QString nqtElidedText(const QString& text, const QFont& font, const NQtLineBreak& lineBreak, qreal width) {
    if (!lineBreak.ellipsis || width <= 0) return text;
    QString elided = QFontMetricsF(font).elidedText(text, lineBreak.elideMode, width);
    return lineBreak.wholeWords ? dropCutWord(elided, text) : elided;
}

std::vector<NQtTextLine> nqtLayOutText(const QString& text, const QFont& font, const NQtLineBreak& lineBreak,
                                       qreal width, int32_t alignment, bool rightToLeft) {
    bool bounded = width > 0;
    // The text's own line breaks: Qt's layout breaks lines only at the line separator, and draws a
    // line feed as a blank. A single line keeps its breaks as blanks (it is elided as one line).
    QString broken = text;
    broken.replace(QLatin1String("\r\n"), QStringLiteral("\n"));
    broken.replace(QLatin1Char('\n'), lineBreak.singleLine ? QChar(QLatin1Char(' ')) : QChar::LineSeparator);
    QString shown = lineBreak.singleLine ? nqtElidedText(broken, font, lineBreak, width) : broken;
    QTextOption option;
    option.setWrapMode(lineBreak.singleLine || !bounded ? QTextOption::NoWrap
                                                        : QTextOption::WrapAtWordBoundaryOrAnywhere);
    Qt::Alignment horizontal = Qt::AlignLeading;
    if (alignment == kAlignTrailing) horizontal = Qt::AlignTrailing;
    if (alignment == kAlignCentred) horizontal = Qt::AlignHCenter;
    option.setAlignment(bounded ? horizontal : Qt::AlignLeading);
    option.setTextDirection(rightToLeft ? Qt::RightToLeft : Qt::LeftToRight);

    QTextLayout layout(shown, font);
    layout.setTextOption(option);
    layout.setCacheEnabled(true);
    layout.beginLayout();
    qreal y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        line.setLineWidth(bounded ? width : kUnbounded);
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();

    std::vector<NQtTextLine> lines;
    for (int i = 0; i < layout.lineCount(); ++i) {
        QTextLine line = layout.lineAt(i);
        QString lineText = shown.mid(line.textStart(), line.textLength());
        if (lineText.endsWith(QChar::LineSeparator)) lineText.chop(1);  // it draws as a glyph
        qreal natural = line.naturalTextWidth();
        qreal x = line.naturalTextRect().x();
        if (!bounded) x = 0;
        lines.push_back(
            NQtTextLine{lineText, QRectF(x, line.y(), natural, line.height()), natural, line.ascent()});
    }
    return lines;
}
