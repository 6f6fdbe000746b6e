#include <gtest/gtest.h>

#include <QColor>
#include <QFile>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <string>
#include <vector>

#include "support/LogCapture.h"
#include "support/StartupChecks.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDStyleConstants.h"
#include "widgets/QDTheme.h"
#include "widgets/WidgetsStartup.h"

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

TEST(Theme, MetricsAnswerTheirValueAndZeroOutsideTheTable) {
    NRef<QDTheme> theme = QDTheme::shared();
    struct Case {
        uint16_t element;
        int value;
    } cases[] = {{0, 22},  {1, 12}, {3, 38}, {19, 50}, {26, 12},  {29, 22},
                 {35, 80}, {39, 8}, {40, 0}, {41, 0},  {65535, 0}};
    LogCapture log;
    for (const Case& c : cases) EXPECT_EQ(theme->metricForElement(c.element), c.value) << c.element;
    EXPECT_EQ(log.text(), "");  // unknown metrics are silent
}

TEST(ImageHelpers, PathsJoinFolderNameResolutionSuffixAndExtension) {
    struct Case {
        const char* name;
        const char* folder;
        bool high;
        const char* path;
    } cases[] = {
        {"error", ":images/", false, ":images/error.png"},
        {"error", ":images/", true, ":images/error_2x.png"},
        {"error", ":images", false, ":images/error.png"},       // the "/" is put in
        {"error", "C:\\art\\", true, "C:\\art\\error_2x.png"},  // a backslash ends a folder too
        {"error", "", false, "error.png"},                      // no folder: the name alone
        {"error", "", true, "error_2x.png"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qdImagePath(QString::fromUtf8(c.name), QString::fromUtf8(c.folder), c.high).toStdString(),
                  c.path);
}

TEST(ImageHelpers, IconsAndPixmapsLoadThePlainFormAtRatioOneTheDoubleFormWhenForcedAndNothingWhenMissing) {
    ASSERT_FALSE(qdIsHighDpi());
    struct Case {
        const char* name;
        const char* folder;
        bool force;
        int side;  // 0: missing
    } cases[] = {
        {kQDErrorSignName, kQDErrorSignFolder, false, 16},
        {kQDErrorSignName, kQDErrorSignFolder, true, 32},
        {kQDSearchIconName, kQDSearchFieldFolder, false, 12},  // folder without the final "/"
        {kQDSearchIconName, kQDSearchFieldFolder, true, 24},
        {"spinner3", kQDSpinnerFolder, false, 20},
        {"no_such_image", kQDErrorSignFolder, false, 0},
        {"left", ":images/", true, 12},  // the frame pieces have a "_2x" form as well
    };
    for (const Case& c : cases) {
        QIcon icon = qdIconNamed(QString::fromUtf8(c.name), QString::fromUtf8(c.folder), c.force);
        QPixmap pixmap = qdPixmapNamed(QString::fromUtf8(c.name), QString::fromUtf8(c.folder), c.force);
        EXPECT_EQ(icon.isNull(), c.side == 0) << c.name << " " << c.force;
        EXPECT_EQ(pixmap.isNull(), c.side == 0) << c.name << " " << c.force;
        if (c.side) {
            EXPECT_EQ(pixmap.size(), QSize(c.side, c.side)) << c.name << " " << c.force;
            EXPECT_EQ(pixmap.devicePixelRatio(), 1.0);
            EXPECT_EQ(icon.availableSizes().value(0), QSize(c.side, c.side)) << c.name;
        }
    }
}

TEST(ImageHelpers, TheAboutLogoIsTheProgramsIconAtFortyEightOrNinetySixPixels) {
    QPixmap normal =
        qdPixmapNamed(QString::fromLatin1(kQDAboutLogoName), QString::fromLatin1(kQDAboutLogoFolder));
    QPixmap forced =
        qdPixmapNamed(QString::fromLatin1(kQDAboutLogoName), QString::fromLatin1(kQDAboutLogoFolder), true);
    EXPECT_EQ(normal.size(), QSize(48, 48));
    EXPECT_EQ(forced.size(), QSize(96, 96));
    // Not a file of that name in the caller's folder: "about_logo.png" does not exist.
    EXPECT_TRUE(
        qdIconNamed(QString::fromLatin1(kQDAboutLogoName), QString::fromLatin1(kQDAboutLogoFolder)).isNull());
}

TEST(ImageHelpers, EveryImageTheCodeLoadsIsInTheResources) {
    std::vector<std::string> missing;
    for (const QDImageName& image : kQDImageNames) {
        int count = image.count ? image.count : 1;
        for (int i = 1; i <= count; ++i) {
            QString name = QString::fromLatin1(image.name);
            if (image.count) name = name.arg(i);
            for (bool high : {false, true}) {
                if (high && !image.loadsHigh) continue;
                QString path = qdImagePath(name, QString::fromLatin1(image.folder), high);
                if (!QFile::exists(path)) missing.push_back(path.toStdString());
            }
        }
    }
    for (const char* format : kQDFramePieceFormats)
        for (const char* ending : {".png", "_blue.png"}) {
            QString path = QString::fromLatin1(format).arg(QString::fromLatin1(ending));
            if (!QFile::exists(path)) missing.push_back(path.toStdString());
        }
    EXPECT_EQ(missing, std::vector<std::string>{});
}

TEST(ImageHelpers, TheScaleIsTheScreensWholeDotsPerInchOverNinetySixAndButtonsFollowIt) {
    // The offscreen screen has 100 logical dots per inch (in floating point, not always exactly), so its
    // scale, 100 / 96, differs from the ratio 1 and the button's height is fixed.
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    EXPECT_EQ(qdScreenScaleFactor(), qRound(screen->logicalDotsPerInchX()) / 96.0);
    ASSERT_NE(qdScreenScaleFactor(), qdDevicePixelRatio());
    QWidget parent;
    QPushButton* button = qdPushButtonWithTitle(QStringLiteral("Connect"), &parent);
    EXPECT_EQ(button->parent(), &parent);
    EXPECT_EQ(button->text(), QStringLiteral("Connect"));
    QPushButton plain(QStringLiteral("Connect"));
    EXPECT_EQ(plain.minimumHeight(), 0);
    EXPECT_EQ(button->minimumHeight(), plain.sizeHint().height() + 2);
    EXPECT_EQ(button->maximumHeight(), button->minimumHeight());
    EXPECT_EQ(button->sizePolicy().horizontalPolicy(), QSizePolicy::Fixed);
    EXPECT_EQ(button->sizePolicy().verticalPolicy(), QSizePolicy::Preferred);
}

TEST(StartupRegistrations, TheWidgetKitsClassesFollowTheTable) {
    startupchecks::expectStartupRegistrations(&nstartupOfferWidgets);
}

}  // namespace
