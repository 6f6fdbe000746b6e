// Text laid out for the Qt drawing backend: what a line-break mode means (wrapping and trimming) and
// the lines a text takes in a width. Shared by drawing and measuring so both agree.
//
// Line-break modes: 0 wraps (no trimming); 3 and 5 keep one line and put the ellipsis in its middle;
// 4 keeps one line ending in an ellipsis; 1, 2, 6 and 7 wrap, breaking a word that does not fit a
// line, and trim (by character, word, or with an ellipsis) only a last line cut off by a height,
// which text drawn into a rectangle never has (its height is not a limit). Modes above 7 are mode 0.
// Measuring never keeps to one line. `nqtElidedText` with mode 7 drops a cut word whole.
#pragma once

#include <QFont>
#include <QRectF>
#include <QString>
#include <Qt>
#include <cstdint>
#include <vector>

struct NQtLineBreak {
    bool singleLine = false;  // no wrapping
    bool ellipsis = false;
    Qt::TextElideMode elideMode = Qt::ElideRight;
    bool wholeWords = false;  // an ellipsis replaces whole words

    static NQtLineBreak forMode(int32_t mode, bool measuring);
};

struct NQtTextLine {
    QString text;
    QRectF rect;         // in the layout's coordinates (top-left of the first line at 0, 0)
    qreal naturalWidth;  // the width its text takes
    qreal ascent;        // from the line's top to its baseline
};

// The lines of `text` in `width` (0 or less: unbounded), aligned by `alignment` (0 leading, 1
// trailing, 2 centred; others leading) and written right to left when `rightToLeft`.
std::vector<NQtTextLine> nqtLayOutText(const QString& text, const QFont& font, const NQtLineBreak& lineBreak,
                                       qreal width, int32_t alignment, bool rightToLeft);

// The text of one line cut to `width` with the ellipsis of the line-break mode.
QString nqtElidedText(const QString& text, const QFont& font, const NQtLineBreak& lineBreak, qreal width);
