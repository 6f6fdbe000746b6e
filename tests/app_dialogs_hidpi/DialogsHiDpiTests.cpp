// The session choice on a screen of device pixel ratio 2 (offscreen platform, QT_SCALE_FACTOR=2): its
// picture buttons use the "_2x" pictures, and those are in the resources.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImageReader>
#include <QPushButton>
#include <QRegularExpression>
#include <memory>

#include "dialogs/QDInitDialogKeys.h"
#include "dialogs/QDSessionSelectRequesters.h"
#include "foundation/containers/NDictionary.h"

namespace {

class DialogsHiDpiApplication : public testing::Environment {
public:
    void SetUp() override {
        qputenv("QT_SCALE_FACTOR", "2");
        static int argc = 1;
        static char name[] = "app_dialogs_hidpi_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kDialogsHiDpiApplication =
    testing::AddGlobalTestEnvironment(new DialogsHiDpiApplication);

TEST(DialogsHiDpi, SessionChoiceUsesTheDoublePictures) {
    ASSERT_EQ(qApp->devicePixelRatio(), 2.0);
    for (bool wouldLogin : {false, true}) {
        NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
        request->setBoolForKey(wouldLogin, kQDMVControllerRequestWouldLogin);
        QDSessionSelectRequester requester(request.get());
        for (QPushButton* button : {requester.guestButton(), requester.virtualDisplayButton()}) {
            const QString sheet = button->styleSheet();
            const QRegularExpression url(QStringLiteral("url\\((:[^)]+)\\)"));
            int pictures = 0;
            for (auto match = url.globalMatch(sheet); match.hasNext(); ++pictures) {
                const QString path = match.next().captured(1);
                EXPECT_TRUE(path.endsWith(QStringLiteral("_2x.png"))) << path.toStdString();
                // The header only: decoding an image this large would convert it on Qt's worker threads.
                QImageReader picture(path);
                EXPECT_TRUE(picture.canRead()) << path.toStdString();
                EXPECT_EQ(picture.size(), QSize(296, 228)) << path.toStdString();
            }
            EXPECT_EQ(pictures, 4);
        }
        EXPECT_TRUE(requester.virtualDisplayButton()->styleSheet().contains(
            wouldLogin ? QStringLiteral("session_select_virtual_login_2x.png")
                       : QStringLiteral("session_select_virtual_2x.png")));
    }
}

}  // namespace
