// What the server list model's tests share: the process's server list over a storage folder of the
// tests' own, and a fixture that gives every test a settings file with the program's defaults, a
// group of its own holding the computers it stores, and a model over that group; all of it goes
// afterwards.
#pragma once

#include <gtest/gtest.h>

#include <QApplication>
#include <memory>
#include <string>
#include <vector>

#include "app/QDAppSettingsController.h"
#include "app/QDDefaultAppSettings.h"
#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NArray.h"
#include "foundation/io/NAppSettings.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "settings/QDConnectionTypes.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"
#include "support/SharedServerListSupport.h"
#include "support/TestFiles.h"
#include "ui/serverlist/QDServerListModel.h"

namespace serverlisttest {

inline QDServerList* sharedServerList() {
    static TempFolder folder("ui-serverlist-storage");
    static QDServerList* list = startSharedServerList(folder, "serverlist-device");
    return list;
}

inline NRef<NString> text(const std::string& value) {
    return NString::stringWithUTF8String(value.c_str());
}

inline std::string str(NString* value) {
    return value ? std::string(value->UTF8String()) : std::string("(null)");
}

// A computer to store: its kind, name and address, and a few switches.
struct Computer {
    NString* type = kQDConnectionTypeVNC;
    std::string name;
    std::string address = "127.0.0.1";
    bool apple = false;  // a VNC Apple server
    std::string os;      // "hostOS" when not empty
};

class ServerListModelTest : public testing::Test {
protected:
    void SetUp() override {
        settings_ = NAppSettings::sharedSettings();
        ASSERT_TRUE(settings_);
        ASSERT_TRUE(settings_->loadFromPath(folder_.nfile("appsettings.plist").get()).isOK());
        ASSERT_TRUE(qdRegisterDefaultAppSettings(settings_.get()).isOK());
        list_ = sharedServerList();
        ASSERT_TRUE(list_);
        static int groups = 0;
        groupUid_ = text("group-" + std::to_string(++groups));
        group_ = QDNetScannerStored::create(groupUid_.get(), NSTR("Tests"), list_);
        list_->addScanners(NArray::arrayWithObject(group_.get()).get());
        view_ = QDServerListView::initWithServerList(list_);
        model_ = std::make_unique<QDServerListModel>(view_.get(), nullptr);
    }
    void TearDown() override {
        model_.reset();
        for (const NRef<NString>& uid : computers_) list_->removeServerWithUid(uid.get(), false);
        list_->removeScanner(group_.get());
        view_ = nullptr;
    }

    // Stores the computer in the test's group; answers its uid.
    NRef<NString> store(const Computer& computer) {
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            computer.type, text(computer.name).get(), text(computer.address).get(), list_->keychain().get());
        EXPECT_TRUE(settings);
        if (!settings) return nullptr;
        settings->setCategories(NArray::arrayWithObject(groupUid_.get()).get());
        if (computer.apple) {
            EXPECT_TRUE(settings->setObjectForKey(kRFBServerTypeApple, kRFBKeyServerType).isOK());
        }
        if (!computer.os.empty()) settings->setHostOS(text(computer.os).get());
        NResult status = NResultOK;
        NRef<NMutableSet> changed = list_->saveServer(settings.get(), &status);
        EXPECT_EQ(status.code(), NResultOK);
        list_->notifyCategoriesChanged(changed.get(), true);
        computers_.push_back(settings->serverUid());
        return settings->serverUid();
    }
    std::vector<NRef<NString>> storeNamed(const std::vector<std::string>& names) {
        std::vector<NRef<NString>> uids;
        for (const std::string& name : names) {
            Computer computer;
            computer.name = name;
            uids.push_back(store(computer));
        }
        return uids;
    }
    // Shows the test's group.
    void showGroup() { model_->selectScanner(group_.get()); }
    QString uidAt(int position) const {
        return model_->cellAt(position).value(kQDServerListCellDataUID).toString();
    }

    TempFolder folder_{"ui-serverlist-test"};
    NRef<NAppSettings> settings_;
    QDServerList* list_ = nullptr;
    NRef<NString> groupUid_;
    NRef<QDNetScannerStored> group_;
    NRef<QDServerListView> view_;
    std::unique_ptr<QDServerListModel> model_;
    std::vector<NRef<NString>> computers_;
};

}  // namespace serverlisttest
