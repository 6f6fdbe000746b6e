// The settings-editor tests run on the GUI thread of one QApplication of the offscreen platform, made
// before the first test and destroyed after the last.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include <QComboBox>

#include "ui/settings/QDSettingsEditorDelegates.h"
#include "ui/settings/QDSettingsEditorView.h"

namespace {

class SettingsTestApplication : public testing::Environment {
public:
    void SetUp() override {
        static int argc = 1;
        static char name[] = "ui_settings_tests";
        static char* argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
        // The stored-list choices offer their edit entries only when a settings page can be opened.
        QDSettingsEditorView::setStoredListPageOpener([](QDStoredListPage) {});
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

testing::Environment* const kSettingsTestApplication =
    testing::AddGlobalTestEnvironment(new SettingsTestApplication);

}  // namespace
