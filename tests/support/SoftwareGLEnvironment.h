#pragma once

// One private X display with Mesa's software rasteriser and one GUI application for a whole test
// program, made before its first test and gone after its last: the environment of the programs that
// draw through the Direct3D 11 stand-in. Register it once per program:
//
//     testing::Environment* const kDisplay =
//         testing::AddGlobalTestEnvironment(new testgl::SoftwareGLEnvironment("renderer_tests"));

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <cstdlib>
#include <memory>
#include <string>

#include "peers/XvfbDisplay.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "support/SoftwareGLDisplay.h"
#include "support/TestFiles.h"

namespace testgl {

class SoftwareGLEnvironment : public testing::Environment {
public:
    explicit SoftwareGLEnvironment(std::string programName) : name_(std::move(programName)) {}
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", runtime_.path().c_str(), 1);
        ASSERT_TRUE(xvfb_.start()) << "Xvfb did not start (package xvfb)";
        started_ = &xvfb_;
        useSoftwareGLOn(xvfb_);
        ASSERT_TRUE(xvfb_.waitForOpenGL())
            << "no OpenGL on the display (packages mesa-utils, libgl1-mesa-dri)";
        argv_[0] = name_.data();
        application_ = std::make_unique<QGuiApplication>(argc_, argv_);
    }
    void TearDown() override {
        nd3d11ShutdownGL();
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
    peers::XvfbDisplay xvfb_;
    peers::XvfbDisplay* started_ = nullptr;
    std::unique_ptr<QGuiApplication> application_;
};

}  // namespace testgl
