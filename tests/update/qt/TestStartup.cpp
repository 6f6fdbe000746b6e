// This test program registers the updater window's classes (and those of the libraries below it), and
// makes one QApplication for all its tests.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "foundation/NStartup.h"
#include "update/qt/UpdateQtStartup.h"

void ntestStartupOffer(NStartupCatalog& catalog) {
    catalog.include(nstartupOfferUpdateQt);
}

namespace {

class UpdaterDialogTestApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "update_qt_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        QCoreApplication::setApplicationName(QStringLiteral("Quendal"));
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kUpdaterDialogTestApplication =
    testing::AddGlobalTestEnvironment(new UpdaterDialogTestApplication);

}  // namespace
