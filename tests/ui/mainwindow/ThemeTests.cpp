#include <gtest/gtest.h>

#include <QColor>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/StartupChecks.h"
#include "ui/mainwindow/MainWindowStartup.h"
#include "ui/mainwindow/QDStyleConstants.h"
#include "ui/mainwindow/QDTheme.h"

namespace {

std::vector<uint8_t> bytes(const NByteVector& set) {
    return std::vector<uint8_t>(set.items, set.items + set.count);
}

TEST(Theme, ElementsAnswerTheirOwnColourForTheirStatesAndTheNormalOneOtherwise) {
    NRef<QDTheme> theme = QDTheme::shared();
    ASSERT_TRUE(theme);
    struct Case {
        uint16_t element;
        uint8_t state;
        const char* colour;
    } cases[] = {
        {0, 0, "#00204d"},  {0, 1, "#00204d"},                       // no states of its own
        {1, 0, "#00204d"},  {1, 1, "#ffffff"},   {1, 2, "#435664"},  // two states
        {1, 3, "#00204d"},  {1, 200, "#00204d"},                     // states it does not list
        {2, 1, "#00204d"},  {2, 2, "#ffffff"},                       // one state
        {9, 0, "#777777"},  {10, 1, "#ebebeb"},  {10, 2, "#f7f7f7"}, {10, 3, "#ffffff"},
        {20, 1, "#e0ebf4"}, {20, 2, "#ffffff"},  {20, 3, "#e0e3e5"},  // state 2 is not among them
        {22, 1, "#c3d3e0"}, {22, 2, "#ffffff"},  {22, 3, "#d3d7d9"}, {23, 0, "#5cdd46"},
        {25, 1, "#c1c5c8"}, {25, 2, "#7d8c98"},
    };
    LogCapture log;
    for (const Case& c : cases) {
        const QColor& colour = theme->colorForElement(c.element, c.state);
        EXPECT_TRUE(colour.isValid()) << c.element << "/" << int(c.state);
        EXPECT_EQ(colour.name().toStdString(), c.colour) << c.element << "/" << int(c.state);
    }
    EXPECT_EQ(log.text(), "");
}

TEST(Theme, AnUnknownElementIsLoggedAndAnswersBlack) {
    NRef<QDTheme> theme = QDTheme::shared();
    for (uint16_t element : {uint16_t(26), uint16_t(65535)}) {
        LogCapture log;
        const QColor& colour = theme->colorForElement(element, 0);
        EXPECT_EQ(colour, QColor(Qt::black));
        EXPECT_EQ(&colour, &QDStyleConstants::fallbackColor());
        EXPECT_EQ(log.countLines("[Palette         ] cannot find color for element [" +
                                 std::to_string(element) + "]."),
                  1);
    }
}

TEST(Theme, ColoursAreAnsweredByReferenceIntoThePalette) {
    NRef<QDTheme> theme = QDTheme::shared();
    uint64_t count = 0;
    const QDPaletteRecord* palette = QDStyleConstants::palette(&count);
    ASSERT_EQ(count, 26u);
    EXPECT_EQ(&theme->colorForElement(1, 2), &palette[1].colors[2]);
    EXPECT_EQ(&theme->colorForElement(1, 3), &palette[1].colors[0]);
}

TEST(StyleConstants, ThePaletteHoldsTwentySixElementsInOrderWithTheirStateSets) {
    uint64_t count = 0;
    const QDPaletteRecord* palette = QDStyleConstants::palette(&count);
    ASSERT_EQ(count, 26u);
    for (uint16_t i = 0; i < count; ++i) {
        EXPECT_EQ(palette[i].element, i);
        EXPECT_TRUE(palette[i].colors[0].isValid()) << i;
    }
    EXPECT_EQ(bytes(palette[0].states), std::vector<uint8_t>{});
    EXPECT_EQ(bytes(palette[1].states), (std::vector<uint8_t>{1, 2}));
    EXPECT_EQ(bytes(palette[2].states), std::vector<uint8_t>{1});
    EXPECT_EQ(bytes(palette[20].states), (std::vector<uint8_t>{1, 3}));
    EXPECT_EQ(bytes(palette[25].states), std::vector<uint8_t>{1});
    // Colours a record does not list stay invalid.
    EXPECT_FALSE(palette[20].colors[2].isValid());
    EXPECT_FALSE(palette[22].colors[2].isValid());
    EXPECT_FALSE(palette[2].colors[2].isValid());
    EXPECT_FALSE(palette[6].colors[1].isValid());
}

TEST(StyleConstants, TheComputerIdFieldsStyleSheetAndTheFallbackColour) {
    EXPECT_EQ(QDStyleConstants::computerIdStyleSheet().toStdString(),
              "QLineEdit { height: 24px; padding-left: 5px; padding-right: 5px; border: none; border: 1px "
              "solid #b1b1b1; }");
    EXPECT_EQ(QDStyleConstants::fallbackColor(), QColor(Qt::black));
}

TEST(Theme, StateSetsHoldTheSecondStateOnlyWhenItDiffers) {
    struct Case {
        uint8_t first, second;
        std::vector<uint8_t> expected;
    } cases[] = {{1, 2, {1, 2}}, {2, 1, {2, 1}}, {3, 3, {3}}, {0, 0, {0}}};
    for (const Case& c : cases) {
        NByteVector set{};
        QDTheme::stateSetWithStates(&set, c.first, c.second);
        EXPECT_EQ(bytes(set), c.expected);
        set.freeItems();
    }
}

TEST(Theme, TheSharedThemeIsOneInstance) {
    NRef<QDTheme> a = QDTheme::shared();
    NRef<QDTheme> b = QDTheme::shared();
    ASSERT_TRUE(a);
    EXPECT_EQ(a.get(), b.get());
    EXPECT_STREQ(a->className(), "QDTheme");
}

TEST(StartupRegistrations, TheMainWindowsClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferMainWindow);
}

}  // namespace
