// The Qt drawing backend of the platform bitmap: exact pixels of shapes and paths (antialiasing off),
// the colour byte order by bitmap format, the alpha of rounded rectangles, gradients, arcs' angles,
// drawing while locked, and text: sizes, widths and the line-break modes with their ellipses.
#include <gtest/gtest.h>

#include <QFontMetricsF>
#include <cmath>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "media/imaging/NBitmapCanvas.h"
#include "media/imaging/NColor.h"
#include "media/imaging/NFont.h"
#include "media/imaging/qt/NBitmapQt.h"
#include "media/imaging/qt/NFontQt.h"
#include "media/imaging/qt/NQtTextLayout.h"

namespace {

constexpr uint32_t kClear = 0;

struct Drawing {
    NRef<NBitmapQt> bitmap;
    NRef<NBitmapCanvas> canvas;
};

// A cleared platform bitmap and a canvas over it.
Drawing drawing(int32_t format, int64_t width, int64_t height) {
    Drawing d;
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(format);
    d.bitmap = NRef<NBitmapQt>(ncast<NBitmapQt>(bitmap.get()));
    d.bitmap->setSize(NIntSize{width, height});
    d.canvas = NBitmapCanvas::canvasWithBitmap(d.bitmap.get());
    NRef<NColor> clear = NColor::clearColor();
    d.canvas->clearWithColor(clear.get());
    return d;
}

uint32_t storedAt(NBitmapQt* bitmap, int64_t x, int64_t y) {
    bitmap->lockPixels();
    uint32_t v = npixel::load32(bitmap->rowAddress(y) + 4 * x);
    bitmap->unlockPixels();
    return v;
}

// The bitmap as rows of '#' (a pixel that is not all zero) and '.'.
std::vector<std::string> mask(NBitmapQt* bitmap) {
    std::vector<std::string> rows;
    bitmap->lockPixels();
    NIntSize size = bitmap->size();
    for (int64_t y = 0; y < size.height; ++y) {
        std::string row;
        for (int64_t x = 0; x < size.width; ++x)
            row += npixel::load32(bitmap->rowAddress(y) + 4 * x) != kClear ? '#' : '.';
        rows.push_back(row);
    }
    bitmap->unlockPixels();
    return rows;
}

NRef<NColor> rgba(int r, int g, int b, int a) {
    return NColor::colorWithRGBA(r, g, b, a);
}

TEST(QtDrawing, FillRectColoursLandInTheBitmapsByteOrder) {
    struct Case {
        int32_t format;
        uint32_t stored;  // little-endian word of the memory bytes
    };
    // Opaque red: bytes FF 00 00 FF in RGBA32, 00 00 FF FF in BGRA32.
    const Case cases[] = {{NBitmapFormatRGBA32, 0xFF0000FFu}, {NBitmapFormatBGRA32, 0xFFFF0000u}};
    for (const Case& c : cases) {
        Drawing d = drawing(c.format, 6, 4);
        d.canvas->setFillColor(rgba(255, 0, 0, 255).get());
        d.canvas->fillRect(NIntRect{{1, 1}, {3, 2}});
        EXPECT_EQ(mask(d.bitmap.get()), (std::vector<std::string>{"......", ".###..", ".###..", "......"}));
        EXPECT_EQ(storedAt(d.bitmap.get(), 2, 2), c.stored) << c.format;
    }
    // RGB565 storage takes the colour as it is: 0xF800 for red.
    NRef<NBitmap> bitmap = NBitmap::bitmapWithFormat(NBitmapFormatRGB565);
    bitmap->setSize(NIntSize{2, 1});
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    canvas->setFillColor(rgba(255, 0, 0, 255).get());
    canvas->fillRect(NIntRect{{0, 0}, {2, 1}});
    bitmap->lockPixels();
    EXPECT_EQ(npixel::load16(bitmap->rowAddress(0)), 0xF800);
    bitmap->unlockPixels();
}

TEST(QtDrawing, DefaultsAndTransform) {
    Drawing d = drawing(NBitmapFormatRGBA32, 6, 3);
    // The fill colour starts opaque black; the transform moves what follows.
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 3, 1, 0, 1};
    d.canvas->setTransform(matrix);
    d.canvas->fillRect(NIntRect{{0, 0}, {2, 1}});
    EXPECT_EQ(mask(d.bitmap.get()), (std::vector<std::string>{"......", "...##.", "......"}));
    EXPECT_EQ(storedAt(d.bitmap.get(), 3, 1), 0xFF000000u);
    EXPECT_FALSE(d.bitmap->antialiased());
    EXPECT_FLOAT_EQ(d.bitmap->lineWidth(), 1.0f);
}

TEST(QtDrawing, StrokesAndLines) {
    Drawing d = drawing(NBitmapFormatRGBA32, 7, 6);
    d.canvas->setStrokeColor(rgba(0, 255, 0, 255).get());
    d.canvas->drawLine(0, 0.5, 7, 0.5);
    d.canvas->strokeRect(NIntRect{{1, 2}, {4, 3}});
    EXPECT_EQ(mask(d.bitmap.get()),
              (std::vector<std::string>{"#######", ".......", ".#####.", ".#...#.", ".#...#.", ".#####."}));
    EXPECT_EQ(storedAt(d.bitmap.get(), 3, 0), 0xFF00FF00u);
}

TEST(QtDrawing, Circles) {
    Drawing d = drawing(NBitmapFormatRGBA32, 9, 9);
    d.canvas->setFillColor(rgba(0, 0, 255, 255).get());
    d.canvas->fillCircle(4.5, 4.5, 3.5);
    // Qt's aliased rasterisation of the circle over [1, 8] × [1, 8].
    EXPECT_EQ(mask(d.bitmap.get()),
              (std::vector<std::string>{".........", ".........", "..#####..", ".#######.", ".#######.",
                                        ".#######.", ".#######.", "..#####..", "........."}));
    EXPECT_EQ(storedAt(d.bitmap.get(), 4, 4), 0xFFFF0000u);
}

TEST(QtDrawing, PathsFillOddEven) {
    Drawing d = drawing(NBitmapFormatRGBA32, 6, 6);
    d.canvas->addRect(NIntRect{{0, 0}, {6, 6}});
    d.canvas->addRect(NIntRect{{2, 2}, {2, 2}});
    d.canvas->fillPath();
    EXPECT_EQ(mask(d.bitmap.get()),
              (std::vector<std::string>{"######", "######", "##..##", "##..##", "######", "######"}));
    // A triangle from lines, closed; beginPath forgets the rectangles.
    Drawing t = drawing(NBitmapFormatRGBA32, 5, 4);
    t.canvas->beginPath();
    t.canvas->moveTo(0, 0);
    t.canvas->lineTo(4, 0);
    t.canvas->lineTo(0, 4);
    t.canvas->closePath();
    t.canvas->fillPath();
    EXPECT_EQ(mask(t.bitmap.get()), (std::vector<std::string>{"####.", "###..", "##...", "#...."}));
}

TEST(QtDrawing, ArcsFollowTheAngleConvention) {
    // From 0 to π/2 counter-clockwise runs from the right through the upper-right quarter; clockwise
    // from the bottom through the lower-right quarter.
    struct Case {
        bool clockwise;
        int inkedQuarterY;  // 0 upper half, 1 lower half
    };
    for (const Case c : {Case{false, 0}, Case{true, 1}}) {
        Drawing d = drawing(NBitmapFormatRGBA32, 20, 20);
        d.canvas->setLineWidth(2);
        d.canvas->drawArc(10, 10, 6, 0, M_PI / 2, c.clockwise);
        std::vector<std::string> rows = mask(d.bitmap.get());
        int upperRight = 0, lowerRight = 0, left = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 20; ++x) {
                if (rows[size_t(y)][size_t(x)] != '#') continue;
                if (x < 9)
                    ++left;
                else if (y < 10)
                    ++upperRight;
                else
                    ++lowerRight;
            }
        EXPECT_EQ(left, 0) << c.clockwise;
        EXPECT_GT(c.inkedQuarterY == 0 ? upperRight : lowerRight, 5) << c.clockwise;
        EXPECT_LE(c.inkedQuarterY == 0 ? lowerRight : upperRight, 2) << c.clockwise;
    }
}

TEST(QtDrawing, RoundedRectFillSetsTheFillAlphaEverywhereInked) {
    Drawing d = drawing(NBitmapFormatRGBA32, 12, 8);
    d.canvas->setFillColor(rgba(10, 20, 30, 255).get());
    d.canvas->fillRect(NIntRect{{0, 0}, {1, 1}});  // an earlier pixel elsewhere
    d.canvas->setFillColor(rgba(200, 100, 50, 0x80).get());
    d.canvas->fillRoundedRect(NIntRect{{2, 1}, {8, 6}}, 4);
    std::vector<std::string> rows = mask(d.bitmap.get());
    EXPECT_EQ(rows[3], "..########..");
    EXPECT_EQ(rows[7], "............");
    EXPECT_EQ(rows[1][2], '.');  // a rounded corner
    for (int64_t y = 0; y < 8; ++y)
        for (int64_t x = 0; x < 12; ++x) {
            uint32_t v = storedAt(d.bitmap.get(), x, y);
            if (v != 0) {
                EXPECT_EQ(npixel::alpha(v), 0x80u) << x << "," << y;
            }
        }
    // The colour itself is drawn opaque, then given the alpha.
    EXPECT_EQ(storedAt(d.bitmap.get(), 5, 3), 0x80326400u | 200u);
    EXPECT_EQ(storedAt(d.bitmap.get(), 0, 0), 0x801E140Au);
}

TEST(QtDrawing, StrokedRoundedRectAndItsPathAreRound) {
    Drawing d = drawing(NBitmapFormatRGBA32, 14, 10);
    d.canvas->strokeRoundedRect(NIntRect{{1, 1}, {12, 8}}, 3);
    // Straight sides on the rectangle's edges (the right one at x = 13), arcs of radius 3 between.
    EXPECT_EQ(mask(d.bitmap.get()),
              (std::vector<std::string>{
                  "..............", "..##########..", ".#..........#.", ".#..........#.", ".#...........#",
                  ".#...........#", ".#...........#", ".#..........#.", "..##.......#..", "....#######..."}));
    // The path is emptied afterwards.
    Drawing again = drawing(NBitmapFormatRGBA32, 4, 4);
    again.canvas->strokeRoundedRect(NIntRect{{0, 0}, {4, 4}}, 1);
    again.canvas->fillPath();
    EXPECT_EQ(mask(again.bitmap.get())[2][2], '.');
}

TEST(QtDrawing, GradientFillsThePathBetweenItsColours) {
    Drawing d = drawing(NBitmapFormatRGBA32, 11, 1);
    d.canvas->addRect(NIntRect{{0, 0}, {11, 1}});
    NRef<NColor> black = NColor::blackColor(), white = NColor::whiteColor();
    MObject* colours[] = {black.get(), white.get()};
    NRef<NArray> array = NArray::arrayWithObjectsCount(colours, 2);
    const float locations[] = {0, 1};
    d.canvas->fillPathWithGradient(NPoint{0, 0}, NPoint{10, 0}, array.get(), locations);
    uint32_t previous = 0;
    for (int64_t x = 0; x < 10; ++x) {
        uint32_t v = storedAt(d.bitmap.get(), x, 0);
        EXPECT_EQ(npixel::red(v), npixel::green(v));
        EXPECT_EQ(npixel::red(v), npixel::blue(v));
        EXPECT_EQ(npixel::alpha(v), 255u);
        EXPECT_GE(npixel::red(v), previous) << x;
        previous = npixel::red(v);
    }
    EXPECT_LT(npixel::red(storedAt(d.bitmap.get(), 0, 0)), 20u);
    EXPECT_GT(npixel::red(storedAt(d.bitmap.get(), 9, 0)), 200u);
    // Beyond the end point the gradient starts again.
    EXPECT_LT(npixel::red(storedAt(d.bitmap.get(), 10, 0)), 40u);
}

TEST(QtDrawing, DrawingWhileLockedOnceKeepsTheLock) {
    Drawing d = drawing(NBitmapFormatRGBA32, 3, 1);
    d.bitmap->lockPixels();
    uint8_t* row = d.bitmap->rowAddress(0);
    d.canvas->fillRect(NIntRect{{1, 0}, {1, 1}});
    EXPECT_EQ(d.bitmap->lockCount(), 1);
    EXPECT_EQ(d.bitmap->rowAddress(0), row);
    EXPECT_EQ(npixel::load32(row + 4), 0xFF000000u);
    d.bitmap->unlockPixels();
    // Without an image nothing is drawn, and nothing breaks.
    NRef<NBitmapQt> empty = nnew<NBitmapQt>();
    empty->fillRect(NIntRect{{0, 0}, {1, 1}});
    EXPECT_EQ(empty->size().width, 0);
}

// ---- text ----

NRef<NFont> defaultFont() {
    return NFont::systemFontOfSize(12);
}

TEST(QtText, SizesWithTheDefaultFont) {
    NRef<NFont> font = defaultFont();
    ASSERT_TRUE(font);
    NRef<NBitmapQt> bitmap = nnew<NBitmapQt>();
    bitmap->setPixelFormat(NBitmapFormatRGBA32);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    NSize size = canvas->measureTextUnbounded(NSTR("Hello"), font.get());
    // Measuring works on a bitmap without pixels (it is sized 1 × 1 for it).
    EXPECT_EQ(bitmap->size().width, 1);
    QFontMetricsF metrics(static_cast<NFontQt*>(font.get())->qfont());
    EXPECT_NEAR(size.width, metrics.horizontalAdvance("Hello"), 0.5);
    EXPECT_DOUBLE_EQ(size.height, metrics.height() + 2);
    NRect bounds = canvas->textBounds(NSTR("Hello"), font.get());
    EXPECT_NEAR(bounds.size.width, size.width, 0.01);
    EXPECT_DOUBLE_EQ(bounds.size.height, double(font->ascent()));
    EXPECT_DOUBLE_EQ(canvas->textBounds(NSTR("."), font.get()).size.height, double(font->ascent()));
    // Wrapped into a narrow width: more lines, each no wider than the width.
    NSize wrapped = canvas->measureText(NSTR("one two three four"), font.get(), 0, NSize{40, 1000});
    EXPECT_LE(wrapped.width, 40);
    EXPECT_GT(wrapped.height, 2 * metrics.height());
    // Only whole lines within the height count; and no font, no size.
    NSize cut =
        canvas->measureText(NSTR("one two three four"), font.get(), 0, NSize{40, metrics.height() + 1});
    EXPECT_DOUBLE_EQ(cut.height, metrics.height() + 2);
    NSize none = canvas->measureText(NSTR("x"), nullptr, 0, NSize{40, 40});
    EXPECT_EQ(none.width, 0);
    EXPECT_EQ(none.height, 0);
}

TEST(QtText, CharacterWidthsMeasureASpaceAsT) {
    NRef<NFont> font = defaultFont();
    NRef<NBitmapQt> bitmap = nnew<NBitmapQt>();
    std::vector<double> widths;
    bitmap->characterWidths(NSTR("m t"), font.get(), &widths);
    ASSERT_EQ(widths.size(), 3u);
    EXPECT_GT(widths[0], widths[2]);
    EXPECT_DOUBLE_EQ(widths[1], widths[2]);
    float a = 0, b = 0, c = 0;
    bitmap->charABCWidths(u'm', font.get(), &a, &b, &c);
    EXPECT_GT(b, 0);
    EXPECT_NEAR(a + b + c, widths[0], 0.01);
}

// Rows that hold ink.
std::vector<int64_t> inkedRows(NBitmapQt* bitmap) {
    std::vector<int64_t> rows;
    std::vector<std::string> m = mask(bitmap);
    for (size_t y = 0; y < m.size(); ++y)
        if (m[y].find('#') != std::string::npos) rows.push_back(int64_t(y));
    return rows;
}

TEST(QtText, LineBreakModes) {
    NRef<NFont> font = defaultFont();
    QFont qfont = static_cast<NFontQt*>(font.get())->qfont();
    QString text = "The quick brown fox jumps over the lazy dog";
    const QChar ellipsis(0x2026);
    struct Case {
        int32_t mode;
        bool oneLine;
        int ellipsisAt;  // -1 none, 0 at the end, 1 inside
    };
    const Case cases[] = {{0, false, -1}, {1, false, -1}, {2, false, -1}, {3, true, 1},  {4, true, 0},
                          {5, true, 1},   {6, false, -1}, {7, false, -1}, {8, false, -1}};
    for (const Case& c : cases) {
        std::vector<NQtTextLine> lines =
            nqtLayOutText(text, qfont, NQtLineBreak::forMode(c.mode, false), 80, 0, false);
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.size() == 1, c.oneLine) << c.mode;
        for (const NQtTextLine& line : lines) EXPECT_LE(line.naturalWidth, 80.5) << c.mode;
        QString first = lines.front().text;
        int at = first.indexOf(ellipsis);
        EXPECT_EQ(at < 0 ? -1 : (at == first.size() - 1 ? 0 : 1), c.ellipsisAt)
            << c.mode << " " << first.toStdString();
    }
    // A word too long for the width is broken across lines, so wrapping never needs an ellipsis.
    QString longWord = "Incomprehensibilities abc";
    std::vector<NQtTextLine> six =
        nqtLayOutText(longWord, qfont, NQtLineBreak::forMode(6, false), 60, 0, false);
    EXPECT_GT(six.size(), 1u);
    EXPECT_EQ(six.front().text.indexOf(ellipsis), -1);
    // Mode 7 drops the word the ellipsis cut.
    EXPECT_EQ(nqtElidedText("alpha beta gamma", qfont, NQtLineBreak::forMode(7, false),
                            QFontMetricsF(qfont).horizontalAdvance("alpha beta ga") + 1),
              "alpha beta" + QString(ellipsis));
}

// A text's line breaks (LF or CR LF) start new lines, measured and drawn, wrapped in a width or not;
// the ellipsis modes show one line, the breaks as blanks.
TEST(QtText, LineBreaksInTheTextStartNewLines) {
    NRef<NFont> font = defaultFont();
    QFont qfont = static_cast<NFontQt*>(font.get())->qfont();
    for (const char* text : {"first line\nsecond line\nthird", "first line\r\nsecond line\r\nthird"}) {
        for (qreal width : {0.0, 400.0}) {
            std::vector<NQtTextLine> lines = nqtLayOutText(QString::fromUtf8(text), qfont,
                                                           NQtLineBreak::forMode(0, false), width, 0, false);
            ASSERT_EQ(lines.size(), 3u) << text << " " << width;
            EXPECT_EQ(lines[0].text, QStringLiteral("first line"));
            EXPECT_EQ(lines[1].text, QStringLiteral("second line"));
            EXPECT_EQ(lines[2].text, QStringLiteral("third"));
        }
        std::vector<NQtTextLine> one =
            nqtLayOutText(QString::fromUtf8(text), qfont, NQtLineBreak::forMode(4, false), 1000, 0, false);
        ASSERT_EQ(one.size(), 1u);
        EXPECT_EQ(one[0].text, QStringLiteral("first line second line third"));
    }
    NRef<NBitmapQt> bitmap = nnew<NBitmapQt>();
    bitmap->setPixelFormat(NBitmapFormatRGBA32);
    NRef<NBitmapCanvas> canvas = NBitmapCanvas::canvasWithBitmap(bitmap.get());
    QFontMetricsF metrics(qfont);
    const NSize two = canvas->measureTextUnbounded(NSTR("Address\nDetails"), font.get());
    EXPECT_GT(two.height, 2 * metrics.height());
    EXPECT_LT(two.width, metrics.horizontalAdvance("Address Details"));
}

TEST(QtText, AlignmentPlacesEachLineInTheWidth) {
    NRef<NFont> font = defaultFont();
    QFont qfont = static_cast<NFontQt*>(font.get())->qfont();
    struct Case {
        int32_t alignment;
        double share;  // of the free width left of the text
    };
    for (const Case c : {Case{0, 0}, Case{1, 1}, Case{2, 0.5}, Case{9, 0}}) {
        std::vector<NQtTextLine> lines =
            nqtLayOutText("Hi", qfont, NQtLineBreak::forMode(0, false), 200, c.alignment, false);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_NEAR(lines[0].rect.x(), (200 - lines[0].naturalWidth) * c.share, 1) << c.alignment;
    }
    // Drawn trailing: the ink sits at the right end of the rectangle.
    Drawing d = drawing(NBitmapFormatRGBA32, 100, 30);
    d.canvas->drawText(NSTR("Hi"), font.get(), 1, 0, NRect{{0, 2}, {100, 20}});
    std::vector<std::string> m = mask(d.bitmap.get());
    size_t leftmost = 100;
    for (const std::string& row : m)
        if (row.find('#') != std::string::npos) leftmost = std::min(leftmost, row.find('#'));
    EXPECT_GT(leftmost, 70u);
}

TEST(QtText, DrawnTextStaysOnOneLineInTheEllipsisModesAndTakesTheTextColour) {
    NRef<NFont> font = defaultFont();
    double lineHeight = QFontMetricsF(static_cast<NFontQt*>(font.get())->qfont()).height();
    for (int32_t mode : {0, 4}) {
        Drawing d = drawing(NBitmapFormatRGBA32, 120, 80);
        d.canvas->setTextColor(rgba(255, 0, 0, 255).get());
        d.canvas->drawText(NSTR("The quick brown fox jumps over the lazy dog"), font.get(), 0, mode,
                           NRect{{10, 5}, {80, 20}});
        std::vector<int64_t> rows = inkedRows(d.bitmap.get());
        ASSERT_FALSE(rows.empty()) << mode;
        EXPECT_GE(rows.front(), 5);
        if (mode == 4) {
            EXPECT_LT(double(rows.back()), 5 + lineHeight) << "one line";
        } else {
            EXPECT_GT(double(rows.back()), 5 + lineHeight) << "wrapped";
        }
        // Red ink: its first byte (red in RGBA32) is the largest.
        uint32_t v = 0;
        std::vector<std::string> m = mask(d.bitmap.get());
        for (int64_t x = 0; x < 120 && !v; ++x)
            if (m[size_t(rows.front())][size_t(x)] == '#') v = storedAt(d.bitmap.get(), x, rows.front());
        EXPECT_GT(npixel::red(v), npixel::blue(v));
    }
    // At a point: the baseline is the given y, so ink ends at it.
    Drawing d = drawing(NBitmapFormatRGBA32, 60, 40);
    d.canvas->drawTextAtPoint(NSTR("Hxn"), font.get(), 2, 20);
    std::vector<int64_t> rows = inkedRows(d.bitmap.get());
    ASSERT_FALSE(rows.empty());
    EXPECT_LE(rows.back(), 20);
    EXPECT_GE(rows.back(), 18);
    EXPECT_LT(rows.front(), 12);
}

}  // namespace
