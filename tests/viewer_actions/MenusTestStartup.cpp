// The menu tests' application object: a QApplication (menus are widgets) with the run loop's bridge,
// made once for the whole program on its main thread.
#include <gtest/gtest.h>

#include <QApplication>
#include <memory>

#include "foundation/qt/QtEventFilter.h"

namespace {

class MenusEnvironment : public testing::Environment {
public:
    void SetUp() override {
        application_ = std::make_unique<QApplication>(argc_, argv_);
        filter_ = std::make_unique<QtEventFilter>();
        application_->installEventFilter(filter_.get());
    }
    void TearDown() override {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        application_->removeEventFilter(filter_.get());
        filter_.reset();
        application_.reset();
    }

private:
    int argc_ = 1;
    char name_[16] = "viewer_actions";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtEventFilter> filter_;
};

testing::Environment* const gMenusEnvironment = testing::AddGlobalTestEnvironment(new MenusEnvironment);

}  // namespace
