#pragma once

// One private X display of a given size with Mesa's software rasteriser and one widgets application
// (with the foundation's run-loop bridge as its event filter) for a whole test program: the
// environment of the programs that show windows drawing through the Direct3D 11 stand-in. Register it
// once per program and keep the pointer:
//
//     auto* const gDisplay =
//     static_cast<testgl::SoftwareGLWidgetsEnvironment*>(testing::AddGlobalTestEnvironment(
//         new testgl::SoftwareGLWidgetsEnvironment("viewer_gui", 1920, 1080)));

#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/qt/QtEventFilter.h"
#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/SoftwareGLDisplay.h"
#include "support/TestFiles.h"

namespace testgl {

class SoftwareGLWidgetsEnvironment : public testing::Environment {
public:
    SoftwareGLWidgetsEnvironment(std::string programName, int width, int height)
        : name_(std::move(programName)), folder_(name_ + "-xvfb"), width_(width), height_(height) {}
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ASSERT_TRUE(xvfb_.start(folder_.path(), width_, height_)) << "Xvfb did not start";
        useSoftwareGLOn(xvfb_);
        ASSERT_TRUE(xvfb_.waitForOpenGL()) << "no OpenGL on the display";
        started_ = &xvfb_;
        argv_[0] = name_.data();
        application_ = std::make_unique<QApplication>(argc_, argv_);
        filter_ = std::make_unique<QtEventFilter>();
        application_->installEventFilter(filter_.get());
    }
    void TearDown() override {
        // Windows deleted later go before the GL share group does.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        nd3d11ShutdownGL();
        if (application_) application_->removeEventFilter(filter_.get());
        filter_.reset();
        application_.reset();
        started_ = nullptr;
        xvfb_.stop();
    }
    // The display while the environment is up, else null.
    peers::XvfbDisplay* display() const { return started_; }

private:
    std::string name_;
    int argc_ = 1;
    char* argv_[2] = {nullptr, nullptr};
    TempFolder runtime_{"xdg-runtime"};
    TempFolder folder_;
    int width_;
    int height_;
    peers::XvfbDisplay xvfb_;
    peers::XvfbDisplay* started_ = nullptr;
    std::unique_ptr<QApplication> application_;
    std::unique_ptr<QtEventFilter> filter_;
};

}  // namespace testgl
