// The widget kit on a screen of device pixel ratio 2 (offscreen platform, QT_SCALE_FACTOR=2): the
// "_2x" images are loaded without being forced, icons are rendered at twice their logical size, and
// the spinner starts at twice its size until its first frame.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "widgets/QDButtons.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDLineEdits.h"

namespace {

class HiDpiApplication : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_SCALE_FACTOR", "2");
        static int argc = 1;
        static char name[] = "ui_widgets_hidpi_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kHiDpiApplication = testing::AddGlobalTestEnvironment(new HiDpiApplication);

TEST(HiDpiImages, TheDoubleFormIsLoadedWithoutBeingForced) {
    ASSERT_EQ(qdDevicePixelRatio(), 2.0);
    EXPECT_TRUE(qdIsHighDpi());
    struct Case {
        const char* name;
        const char* folder;
        int pixels;
    } cases[] = {
        {kQDErrorSignName, kQDErrorSignFolder, 32},
        {kQDSearchCancelName, kQDSearchFieldFolder, 24},
        {kQDAboutLogoName, kQDAboutLogoFolder, 96},
    };
    for (const Case& c : cases) {
        QPixmap pixmap = qdPixmapNamed(QString::fromLatin1(c.name), QString::fromLatin1(c.folder));
        EXPECT_EQ(pixmap.size(), QSize(c.pixels, c.pixels)) << c.name;
        EXPECT_EQ(pixmap.devicePixelRatio(), 2.0) << c.name;
    }
    EXPECT_FALSE(
        qdIconNamed(QString::fromLatin1(kQDErrorSignName), QString::fromLatin1(kQDErrorSignFolder)).isNull());
}

TEST(HiDpiImages, SearchIconsAreRenderedAtTwentyFourPixelsAndPlacedAtTwelve) {
    QDLineEditWithClearButton field;
    for (int state = 0; state <= 3; ++state) {
        EXPECT_EQ(field.pixmaps().value(state).size(), QSize(24, 24)) << state;
        EXPECT_EQ(field.pixmaps().value(state).devicePixelRatio(), 2.0);
    }
    field.show();
    field.resize(200, 28);
    EXPECT_EQ(field.searchIconRect().size(), QSize(12, 12));
    EXPECT_EQ(field.clearButtonRect().size(), QSize(12, 12));
    QDLineEditWithErrorSign edit;
    EXPECT_EQ(edit.errorPixmap().size(), QSize(32, 32));
}

TEST(HiDpiSpinner, IsFortyPixelsUntilItsFirstFrameThenTwentyWithAFortyPixelImage) {
    QWidget parent;
    QDSpinner spinner(&parent);
    EXPECT_EQ(spinner.size(), QSize(40, 40));
    spinner.start();
    ASSERT_TRUE(QMetaObject::invokeMethod(&spinner, "timerTimeoutSlot", Qt::DirectConnection));
    EXPECT_EQ(spinner.size(), QSize(20, 20));
    QPixmap shown = spinner.pixmap(Qt::ReturnByValue);
    EXPECT_EQ(shown.size(), QSize(40, 40));
    EXPECT_EQ(shown.devicePixelRatio(), 2.0);
    spinner.stop();
}

}  // namespace
