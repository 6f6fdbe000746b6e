// The text-cutting rule and the labels built on it. Cut positions are asserted, never text widths:
// every width in these tables is made from the advances of the font in use.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QImage>
#include <QSignalSpy>
#include <string>
#include <vector>

#include "WidgetsTestSupport.h"
#include "widgets/QDTextCutting.h"

namespace {

// The rule as the walk describes it: measure prefix + next unit, stop at the first that fails; a
// surrogate pair is one step.
QString walkCut(const QFontMetrics& metrics, const QString& text, int width) {
    if (metrics.horizontalAdvance(text) <= width) return text;
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    QString prefix;
    for (int i = 0; i < text.size();) {
        int step =
            (text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) ? 2 : 1;
        if (metrics.horizontalAdvance(prefix + text.mid(i, step)) + dots > width) break;
        prefix += text.mid(i, step);
        i += step;
    }
    return prefix + QStringLiteral("...");
}

TEST(TextCutting, CutsAfterTheLastPrefixThatLeavesRoomForTheDots) {
    QWidget widget;
    QFontMetrics metrics = widget.fontMetrics();
    const QString text = QStringLiteral("Conference room display");
    const int dots = metrics.horizontalAdvance(QStringLiteral("..."));
    auto width = [&](const char* prefix) { return metrics.horizontalAdvance(QString::fromLatin1(prefix)); };
    struct Case {
        int width;
        const char* shown;
    } cases[] = {
        {width("Conference room display"), "Conference room display"},  // exactly the advance: whole
        {width("Conference room display") + 40, "Conference room display"},
        {width("Conference room display") - 1, nullptr},  // just too narrow: cut (below)
        {width("Conf") + dots, "Conf..."},                // "Conf" + "e" fails by a pixel or more
        {width("Confe") + dots - 1, "Conf..."},
        {width("Confe") + dots, "Confe..."},
        {width("C") + dots - 1, "..."},  // not even the first character
        {0, "..."},
        {-5, "..."},
    };
    for (const Case& c : cases) {
        QString shown = qdCutText(metrics, text, c.width);
        if (c.shown)
            EXPECT_EQ(shown.toStdString(), c.shown) << c.width;
        else
            EXPECT_TRUE(shown.endsWith(QStringLiteral("...")) && shown.size() < text.size() + 3) << c.width;
    }
    EXPECT_EQ(qdCutText(metrics, QString(), 0), QString());
    EXPECT_EQ(qdCutText(metrics, QString(), -1).toStdString(), "...");  // even nothing is wider than -1
}

TEST(TextCutting, AgreesWithTheUnitByUnitWalkAtEveryWidth) {
    QWidget widget;
    QFontMetrics metrics = widget.fontMetrics();
    const QString texts[] = {
        QStringLiteral("AVAVAV To Tw Ty WAVE"),      // kerning pairs
        QStringLiteral("office efficient ffi ffl"),  // ligature candidates
        QStringLiteral("MMMMMMMMiiiiiiii....    spaces"),
        QString::fromUtf8("caf\xC3\xA9 \xF0\x9F\x98\x80\xF0\x9F\x98\x80 ok"),  // accent, surrogate pairs
        QString::fromUtf8("\xD0\x9F\xD1\x80\xD0\xB8\xD0\xB2\xD0\xB5\xD1\x82 \xE4\xB8\x96\xE7\x95\x8C"),
        QStringLiteral("x"),
        // Long, with kerning all along: the estimate from single characters is far off here.
        QStringLiteral("AVAVAVAVAVAVAVAVAVAV ToToToToTo WAWAWAWAWA LTLTLTLT yyyy,,,,.... fffffiiiii"),
    };
    for (const QString& text : texts) {
        int full = metrics.horizontalAdvance(text);
        for (int width = -1; width <= full + 2; ++width) {
            QString expected = walkCut(metrics, text, width);
            QString shown = qdCutText(metrics, text, width);
            ASSERT_EQ(shown.toStdString(), expected.toStdString()) << text.toStdString() << " at " << width;
            if (width < full) {
                EXPECT_TRUE(shown.endsWith(QStringLiteral("...")));
                // A pair is never split: the prefix ends before a high surrogate or after a whole pair.
                QString prefix = shown.left(shown.size() - 3);
                EXPECT_FALSE(!prefix.isEmpty() && prefix.at(prefix.size() - 1).isHighSurrogate()) << width;
            }
        }
    }
}

TEST(TextCutting, LabelsAndCheckBoxesShowTheCutFormAndKeepTheFullText) {
    QWidget parent;
    parent.resize(400, 100);
    const QString text = QStringLiteral("Workstation in the basement");
    QDLabelWithTextCutting label(text, &parent);
    QDCheckBoxWithTextCutting box(&parent);
    box.setFullText(text);
    parent.show();  // a shown widget gets its resize events at once
    const int dots = advanceOf(label, QStringLiteral("..."));
    struct Case {
        const char* prefix;  // the cut shows this prefix and "..."; null: the whole text
        const char* next;    // the unit after it, which no longer fits
    } cases[] = {{"Work", "s"}, {"Workstation in", " "}, {nullptr, nullptr}, {"", "W"}};
    for (const Case& c : cases) {
        int width = c.prefix ? advanceOf(label, QString::fromLatin1(c.prefix) + QString::fromLatin1(c.next)) +
                                   dots - 1
                             : advanceOf(label, text);
        label.resize(width, 20);
        box.resize(width, 20);  // the indicator's width is not taken off
        std::string expected = c.prefix ? std::string(c.prefix) + "..." : text.toStdString();
        EXPECT_EQ(label.text().toStdString(), expected) << width;
        EXPECT_EQ(box.text().toStdString(), expected) << width;
        EXPECT_EQ(label.fullText(), text);
        EXPECT_EQ(box.fullText(), text);
    }
}

TEST(TextCutting, TheParentsWidthIsUsedOnlyWhenAskedForAndThereIsAParent) {
    const QString text = QStringLiteral("Reception desk");
    QWidget parent;
    QDLabelWithTextCutting child(text, &parent);
    parent.show();
    child.resize(5, 20);
    parent.resize(advanceOf(child, text), 40);
    EXPECT_EQ(child.text().toStdString(), "...");
    child.setUsesParentWidth(true);
    EXPECT_EQ(child.text(), text);
    EXPECT_TRUE(child.usesParentWidth());

    QDLabelWithTextCutting orphan(text);
    orphan.show();
    orphan.resize(5, 20);
    orphan.setUsesParentWidth(true);
    EXPECT_EQ(orphan.text().toStdString(), "...");  // no parent: its own width
}

TEST(TextCutting, LabelsShowMarkupAsPlainText) {
    QDLabelWithTextCutting label(QStringLiteral("<img src=x><b>bold</b>"));
    label.resize(1000, 20);
    EXPECT_EQ(label.textFormat(), Qt::PlainText);
    EXPECT_EQ(label.text(), QStringLiteral("<img src=x><b>bold</b>"));
    QDLabelSeparator separator;
    EXPECT_EQ(separator.textFormat(), Qt::PlainText);
}

TEST(ElidedLabel, ReportsElisionFromItsPaintAndSignalsOnlyChanges) {
    QDElidedLabel label(QStringLiteral("one two three four five six seven eight nine ten eleven twelve"));
    EXPECT_EQ(label.sizePolicy().horizontalPolicy(), QSizePolicy::Expanding);
    QSignalSpy spy(&label, &QDElidedLabel::elisionChanged);
    const int spacing = label.fontMetrics().lineSpacing();
    const int wide = advanceOf(label, label.text()) + 20;
    struct Case {
        int width, height;
        bool elided;
    } cases[] = {
        {wide, spacing * 2, false},         // one line, room for it
        {wide / 3, spacing * 2, true},      // wraps, but only one line fits: the rest is left out
        {wide / 3, spacing * 2 - 1, true},  // shorter than two line spacings: the first is the last
        {wide / 3, spacing * 10, false},    // every line fits
        {wide, spacing, false},             // one line, drawn as the last one, nothing follows
    };
    std::vector<bool> signalled;
    bool previous = false;
    for (const Case& c : cases) {
        label.resize(c.width, c.height);
        (void)label.grab();  // paints
        EXPECT_EQ(label.isElided(), c.elided) << c.width << "x" << c.height;
        EXPECT_EQ(label.property("isElided").toBool(), c.elided);
        if (c.elided != previous) signalled.push_back(c.elided);
        previous = c.elided;
    }
    ASSERT_EQ(spy.count(), int(signalled.size()));
    for (int i = 0; i < spy.count(); ++i) EXPECT_EQ(spy.at(i).at(0).toBool(), signalled[i]);
    label.setText(QStringLiteral("short"));
    EXPECT_EQ(label.property("text").toString(), QStringLiteral("short"));
}

TEST(ElidedLabel, LinesAreCentredAndShiftedThreePixelsAndTheFirstStartsAtTheTop) {
    QDElidedLabel label(QStringLiteral("MMMM"));
    const int advance = advanceOf(label, QStringLiteral("MMMM"));
    label.resize(advance + 40, label.fontMetrics().lineSpacing() * 3);
    label.setAutoFillBackground(false);
    QImage image = label.grab().toImage();
    // The ink of the line lies between x = 20 + 3 and 20 + 3 + advance, and none above the line's top.
    int leftmost = image.width(), rightmost = -1;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                leftmost = std::min(leftmost, x);
                rightmost = std::max(rightmost, x);
            }
    ASSERT_GE(rightmost, 0);
    EXPECT_GE(leftmost, 23);
    EXPECT_LE(leftmost, 23 + 3);  // the glyph's own side bearing
    EXPECT_LE(rightmost, 23 + advance);
}

TEST(LabelSeparator, DrawsARuleAcrossItsMiddleInItsColour) {
    QDLabelSeparator separator;
    separator.resize(50, 11);
    EXPECT_EQ(separator.color(), QColor(Qt::black));
    separator.setColor(QColor(0, 0, 255));
    QImage image = separator.grab().toImage();
    // The rule lies on y = 5.5: the rows beside it are tinted blue, the edges are not.
    auto blueness = [&](int x, int y) {
        QColor c(image.pixel(x, y));
        return c.blue() - c.red();
    };
    for (int x : {1, 25, 48}) {
        EXPECT_GT(std::max(blueness(x, 5), blueness(x, 6)), 100) << x;
        EXPECT_LT(blueness(x, 0), 20) << x;
        EXPECT_LT(blueness(x, 10), 20) << x;
    }
}

}  // namespace
