// What the multi-viewer window tests share: one private X display with Mesa's llvmpipe behind the
// Direct3D 11 stand-in and one QApplication for the whole program, application settings of the test's
// own, a host that records hand-overs, and a fixture that opens a real multi-viewer (controller, window
// controller, window, renderer view, dialogs) over a list of computers.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QWidget>
#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/io/NAppSettings.h"
#include "multiviewer/MQDMultiViewerWindow.h"
#include "multiviewer/MultiViewerFakeHost.h"
#include "multiviewer/QDMultiViewerController.h"
#include "multiviewer/qt/QDQtMultiViewer.h"
#include "peers/XvfbDisplay.h"
#include "servers/QDServerList.h"
#include "settings/RFBServerSettings.h"
#include "support/QtTestSupport.h"

namespace mvqt {

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;

peers::XvfbDisplay* display();

// Runs what is posted now, deferred deletions included.
void pumpPosted();

using RecordingHost = mvtest::FakeHost;

// Application settings with the seven multi-viewer keys at their defaults, counting the writes of each
// key.
class CountingSettings : public NAppSettingsGeneric {
    N_OBJECT(CountingSettings)
public:
    CountingSettings();
    void* cast(const char* token) override {
        N_CAST_AS(CountingSettings)
        return NAppSettingsGeneric::cast(token);
    }
    void setObjectForKey(MObject* value, NString* key) override;
    int writes(const char* key) const;
    int totalWrites() const { return int(written.size()); }
    std::vector<std::string> written;
};

class MultiViewerWindowTest : public ::testing::Test {
protected:
    void TearDown() override;
    // Opens the multi-viewer over the computers; false when it did not start.
    bool open(const std::vector<NRef<RFBServerSettings>>& computers);
    QDQtMultiViewer* windowController() const { return windowController_.get(); }
    // The modal dialog shown now (an error page), or null.
    static QDialog* activeModalDialog();

    NRef<CountingSettings> app = nnew<CountingSettings>();
    NRef<RecordingHost> host = nnew<RecordingHost>();
    NRef<QDMultiViewerController> controller;
    NRef<QDQtMultiViewer> windowController_;
    NRef<QDServerList> serverList;  // the list dropped computers are found in (null: the shared one)
};

}  // namespace mvqt
