// What the main-window tests share: the process's server list over a storage folder of the tests'
// own, and a fixture that gives every test a settings file of its own with the program's defaults,
// stores the computers and groups it asks for and removes them (and the window) afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <deque>
#include <string>
#include <vector>

#include "app/QDDefaultAppSettings.h"
#include "app/QDMainWindowController.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NArray.h"
#include "foundation/io/NAppSettings.h"
#include "peers/XvfbDisplay.h"
#include "servers/QDServerList.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "support/QtTestSupport.h"
#include "support/SharedServerListSupport.h"
#include "support/TestFiles.h"
#include "ui/mainwindow/QDMainWindowQt.h"

namespace mainwindowtest {

// The whole screen of the tests' X display, as the X server has it.
bool screenshot(peers::XvfbDisplay::Screenshot* shot);

// The process's server list, started once over a storage folder that lives as long as the program.
inline QDServerList* sharedServerList() {
    static TempFolder folder("ui-mainwindow-storage");
    static QDServerList* list = startSharedServerList(folder, "mainwindow-device");
    return list;
}

inline NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

inline std::string str(NString* value) {
    return value ? std::string(value->UTF8String()) : std::string("(null)");
}

// Answers the message boxes that open, one after another, by pressing the button with the next
// answer's text, and keeps what each box showed. A box with no answer left, or without a button of
// that text, is answered with its last button, so a test never hangs on one it did not expect.
class AlertAnswerer {
public:
    struct Seen {
        QString title;
        QString text;
        QStringList buttons;
    };
    explicit AlertAnswerer(std::deque<QString> answers) : answers_(std::move(answers)) {
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { answer(); });
        timer_.start();
    }
    const std::vector<Seen>& seen() const { return seen_; }

private:
    void answer() {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box || box == answered_ || !box->isVisible()) return;
        answered_ = box;
        Seen shown{box->windowTitle(), box->text(), {}};
        QAbstractButton* chosen = nullptr;
        const QString wanted = answers_.empty() ? QString() : answers_.front();
        if (!answers_.empty()) answers_.pop_front();
        for (QAbstractButton* button : box->buttons()) {
            shown.buttons << button->text();
            if (button->text() == wanted) chosen = button;
        }
        if (!chosen && !box->buttons().isEmpty()) chosen = box->buttons().last();
        seen_.push_back(shown);
        if (chosen) chosen->click();
    }

    std::deque<QString> answers_;
    std::vector<Seen> seen_;
    QPointer<QMessageBox> answered_;
    QTimer timer_;
};

class MainWindowTest : public testing::Test {
protected:
    void SetUp() override {
        settings_ = NAppSettings::sharedSettings();
        ASSERT_TRUE(settings_);
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        ASSERT_TRUE(qdRegisterDefaultAppSettings(settings_.get()).isOK());
        controller_ = QDMainWindowController::shared();
        ASSERT_TRUE(controller_);
        list_ = sharedServerList();
        ASSERT_TRUE(list_);
    }
    void TearDown() override {
        controller_->destroyWindow();
        controller_->setMessagePresenter(nullptr);
        controller_->setPathChooser(nullptr);
        for (const NRef<NString>& uid : computers_) list_->removeServerWithUid(uid.get(), false);
        for (const NRef<QDNetScannerStored>& group : groups_) list_->removeScanner(group.get());
    }

    // A stored VNC computer, in the groups given.
    NRef<RFBServerSettings> storeComputer(const std::string& name, const std::vector<NString*>& groups = {}) {
        NRef<RFBServerSettings> computer = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, text(name).get(), NSTR("127.0.0.1"), list_->keychain().get());
        EXPECT_TRUE(computer);
        if (!computer) return computer;
        NRef<NMutableArray> categories = NMutableArray::array();
        for (NString* group : groups) categories->addObject(group);
        if (!groups.empty()) computer->setCategories(categories.get());
        NResult status = NResultOK;
        NRef<NMutableSet> changed = list_->saveServer(computer.get(), &status);
        EXPECT_EQ(status.code(), NResultOK);
        list_->notifyCategoriesChanged(changed.get(), true);  // the views take the computer
        computers_.push_back(computer->serverUid());
        return computer;
    }
    void forgetComputer(NString* uid) { computers_.push_back(NRef<NString>(uid)); }
    NRef<QDNetScannerStored> storeGroup(const std::string& uid, const std::string& name) {
        NRef<QDNetScannerStored> group = QDNetScannerStored::create(text(uid).get(), text(name).get(), list_);
        list_->addScanners(NArray::arrayWithObject(group.get()).get());
        groups_.push_back(group);
        return group;
    }
    QDMainWindowQt* window() const { return static_cast<QDMainWindowQt*>(controller_->window()); }
    // Initializes (when needed) and shows the window, waiting until it is on the screen.
    QDMainWindowQt* shownWindow() {
        controller_->activate();
        QDMainWindowQt* shown = window();
        EXPECT_TRUE(shown);
        if (!shown) return nullptr;
        EXPECT_TRUE(pumpUntil([shown] { return shown->isVisible() && shown->isActiveWindow(); }));
        return shown;
    }

    TempFolder folder_{"ui-mainwindow-test"};
    NRef<NAppSettings> settings_;
    NRef<QDMainWindowController> controller_;
    QDServerList* list_ = nullptr;
    std::vector<NRef<NString>> computers_;
    std::vector<NRef<QDNetScannerStored>> groups_;
};

}  // namespace mainwindowtest
