// Helpers of the file manager window tests: the program's X display, a recorder of what the window
// asks of the desktop (alerts with scripted answers, the name prompt, opening and showing files), and
// a fixture with a file manager controller over scripted computers and the real window controller.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QTest>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "FileManagerTestSupport.h"
#include "filemanager/QDFXController.h"
#include "filemanager/qt/QDFXModel.h"
#include "filemanager/qt/QDFXWindow.h"
#include "filemanager/qt/QDFXWindowController.h"
#include "foundation/qt/NStringQt.h"
#include "peers/XvfbDisplay.h"
#include "qdp/messages/QDPFileMessages.h"
#include "support/QtTestSupport.h"
#include "support/TestFiles.h"

namespace fxwindowtest {

// The program's X server (started before the application object).
peers::XvfbDisplay& screen();

// Pumps the event loop, deferred deletions included (processEvents leaves those to the loop's own
// level), until the window is gone.
inline bool windowDeleted(const QPointer<QDFXWindow>& window) {
    return pumpUntil([&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return window.isNull();
    });
}

inline std::string text(NString* s) {
    return s ? s->UTF8String() : "NULL";
}

inline NRef<NString> ns(const std::string& s) {
    return NString::stringWithUTF8String(s.c_str());
}

// What the window asked of the desktop, with the answers the test scripts.
struct Desktop {
    std::vector<std::string> alerts;  // "title | text | first | second"
    std::deque<int32_t> answers;      // none left: the last button (as if the box was closed)
    std::function<void()> duringAlert;
    std::vector<std::string> opened;  // local paths of file URLs
    std::vector<std::string> revealed;
    QString promptAnswer;  // null: cancelled

    QDFXWindowServices services() {
        QDFXWindowServices made;
        made.alert = [this](NString* title, NString* body, NString* first, NString* second, int32_t) {
            alerts.push_back(text(title) + " | " + text(body) + " | " + text(first) + " | " + text(second));
            if (duringAlert) duringAlert();
            int32_t answer = second ? 1 : 0;
            if (!answers.empty()) {
                answer = answers.front();
                answers.pop_front();
            }
            return answer;
        };
        made.prompt = [this](const QString&, const QString&) { return promptAnswer; };
        made.openURL = [this](const QUrl& url) {
            opened.push_back(url.isLocalFile() ? url.toLocalFile().toStdString()
                                               : "URL " + url.toString().toStdString());
            return true;
        };
        made.reveal = [this](const QString& path) { revealed.push_back(path.toStdString()); };
        return made;
    }
};

struct Entry {
    std::string name;
    bool isDir = false;
    int64_t size = 0;
};

// A controller over two scripted computers with the real window controller; its window is shown.
class WindowFixture : public ::testing::Test {
protected:
    void SetUp() override {
        QDFXWindow::setDefaultServices(desktop.services());
        directories->homeFolder = "/home/me";
        QDFXController::Environment environment;
        environment.localFileAPI = NRef<MQDPFileAsync>(localFiles.get());
        environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
        environment.temporaryRoot = temporary.path();
        environment.makeWindowController = [this](QDFXController* made) {
            bridge = QDFXWindowController::create(made);
            return NRef<MQDFXWindowController>(bridge.get());
        };
        controller = QDFXController::create(connection.get(), remoteFiles.get(), nullptr, environment);
        ASSERT_TRUE(bridge);
        window = bridge->window();
        controller->remote.isLoading = false;
        controller->showWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.data(), kWindowWaitMilliseconds));
        window->activateWindow();
        ASSERT_TRUE(pumpUntil([&] { return window->isActiveWindow(); }));
        ASSERT_TRUE(drainMainLoop());
    }

    void TearDown() override {
        if (controller) controller->cleanup();
        controller = nullptr;
        bridge = nullptr;
        EXPECT_TRUE(windowDeleted(window));
        QDFXWindow::setDefaultServices(QDFXWindowServices());
    }

    // The pane shows the folder with these entries (a listing as a browse task brings it).
    void list(bool isLocal, const std::string& folder, const std::vector<Entry>& entries) {
        NRef<NMutableArray> made = NMutableArray::array();
        for (const Entry& each : entries) {
            NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
            entry->name = ns(each.name);
            entry->type = each.isDir ? 1 : 2;
            entry->size = each.isDir ? -1 : each.size;
            made->addObject(entry.get());
        }
        (isLocal ? controller->local : controller->remote).isLoading = false;
        controller->setListing(ns(folder).get(), made.get(), isLocal);
        ASSERT_TRUE(drainMainLoop());
        controller->windowController->updateControls();
        ASSERT_TRUE(drainMainLoop());
    }

    // Selects the rows of a table as the user would (the controller hears of it).
    void select(bool isLocal, const std::vector<int>& rows) {
        QDFXTableView* table = isLocal ? window->localTable() : window->remoteTable();
        QItemSelectionModel* selection = table->selectionModel();
        selection->clearSelection();
        for (int row : rows)
            selection->select(table->model()->index(row, 0),
                              QItemSelectionModel::Select | QItemSelectionModel::Rows);
        table->setFocus();
        ASSERT_TRUE(drainMainLoop());
    }

    int rowNamed(bool isLocal, const std::string& name) {
        QDFXModel* model = isLocal ? window->localModel() : window->remoteModel();
        for (int row = 0; row < model->rowCount(); ++row)
            if (model->nameAtRow(row).toStdString() == name) return row;
        return -1;
    }

    // The operations the scripted computers were asked for, in order.
    std::vector<std::string> localOperations() const { return localFiles->operations(); }
    std::vector<std::string> remoteOperations() const { return remoteFiles->operations(); }
    // The last send or receive the remote computer was asked for ("" for none).
    std::string lastTransfer() const {
        std::vector<std::string> all = remoteFiles->operations();
        for (auto it = all.rbegin(); it != all.rend(); ++it)
            if (it->rfind("send ", 0) == 0 || it->rfind("receive ", 0) == 0) return *it;
        return std::string();
    }
    size_t transferCount() const {
        size_t count = 0;
        for (const std::string& each : remoteFiles->operations())
            if (each.rfind("send ", 0) == 0 || each.rfind("receive ", 0) == 0) ++count;
        return count;
    }
    bool remoteAsked(const std::string& operation) const {
        std::vector<std::string> all = remoteFiles->operations();
        return std::find(all.begin(), all.end(), operation) != all.end();
    }
    bool localAsked(const std::string& operation) const {
        std::vector<std::string> all = localFiles->operations();
        return std::find(all.begin(), all.end(), operation) != all.end();
    }

    Desktop desktop;
    TempFolder temporary{"fxwindow"};
    NRef<ScriptedFileAPI> localFiles = nnew<ScriptedFileAPI>();
    NRef<ScriptedFileAPI> remoteFiles = nnew<ScriptedFileAPI>();
    NRef<FixedDirectories> directories = nnew<FixedDirectories>();
    NRef<RecordingConnection> connection = nnew<RecordingConnection>();
    NRef<QDFXWindowController> bridge;
    NRef<QDFXController> controller;
    QPointer<QDFXWindow> window;
};

}  // namespace fxwindowtest
