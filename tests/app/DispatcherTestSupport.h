// What the Dispatcher tests share. The session objects are fakes registered in a class factory of
// the test's own: the real server connection, connect-progress window, viewer and multi-viewer are
// not built yet, so the fakes record what the Dispatcher asks of them and answer what a test sets.
// The stored computers are real: a server storage folder written by python's plistlib, a keychain on
// files, both in a temporary folder.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "app/QDDispatcher.h"
#include "app/QDSessionObjects.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "servers/ServersTestSupport.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"

namespace dispatchertest {

using serverstest::str;
using serverstest::text;

struct EstablishCall {
    bool observe;
    bool curtain;
    bool fileTransfer;
};

class FakeServerConnection final : public QDServerConnection {
    N_OBJECT(FakeServerConnection)
public:
    static NObject* create() { return new FakeServerConnection(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeServerConnection)
        return QDServerConnection::cast(token);
    }
    // Every server connection made since the last `reset`, in order.
    static std::vector<NRef<FakeServerConnection>>& made() {
        static std::vector<NRef<FakeServerConnection>> list;
        return list;
    }

    void initWithSettings(RFBServerSettings* settings, QDDispatcher*) override {
        settings_ = NRef<RFBServerSettings>(settings);
        made().push_back(NRef<FakeServerConnection>(this));
    }
    NRef<RFBServerSettings> settings() override { return settings_; }
    NRef<NObject> remoteConnection() override {
        return hasRemote ? NRef<NObject>(remoteToken_.get()) : nullptr;
    }
    NRef<RFBServerSettings> remoteConnectionSettings() override { return hasRemote ? settings_ : nullptr; }
    int32_t state() override { return state_; }
    bool wasConnected() override { return wasConnected_; }
    void establish(NDictionary*, bool observe, bool curtain, bool fileTransferOnly) override {
        established.push_back({observe, curtain, fileTransferOnly});
    }
    void playRecording(NString* path) override { recording = text(path); }
    void showFileTransferWindow() override { ++fileTransferWindowShown; }
    void setFocused(bool focused) override { focusCalls.push_back(focused); }
    void deactivate() override { ++deactivated; }
    void drop() override { ++dropped; }

    // The session reached its screen: it has a remote connection reporting its settings.
    void becomeConnected(int32_t state = 13) {
        hasRemote = true;
        wasConnected_ = true;
        state_ = state;
    }

    bool hasRemote = false;
    int32_t state_ = 0;
    bool wasConnected_ = false;
    std::vector<EstablishCall> established;
    std::string recording;
    int fileTransferWindowShown = 0;
    std::vector<bool> focusCalls;
    int deactivated = 0;
    int dropped = 0;

private:
    NRef<RFBServerSettings> settings_;
    NRef<NNumber> remoteToken_ = NNumber::numberWithInt(1);
};

class FakeInitDialog final : public QDInitDialogController {
    N_OBJECT(FakeInitDialog)
public:
    static NObject* create() { return new FakeInitDialog(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeInitDialog)
        return QDInitDialogController::cast(token);
    }
    void initWithSettings(RFBServerSettings*) override {}
    void show() override { ++shown; }
    void showConnecting() override { ++connecting; }
    void showReconnecting() override { ++reconnecting; }

    int shown = 0;
    int connecting = 0;
    int reconnecting = 0;
};

class FakeViewer final : public QDSessionViewer {
    N_OBJECT(FakeViewer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeViewer)
        return QDSessionViewer::cast(token);
    }
    void bringToFront() override { ++broughtToFront; }
    void setFocused(bool focused) override { focusCalls.push_back(focused); }
    NRef<NData> captureScreenshot(int32_t maxWidth, int32_t maxHeight) override {
        askedWidth = maxWidth;
        askedHeight = maxHeight;
        return screenshot;
    }
    void closeViewer(bool) override {}
    void cleanup() override { ++cleanedUp; }

    NRef<NData> screenshot = NData::dataWithBytes("\x89PNG thumbnail", 14);
    int broughtToFront = 0;
    std::vector<bool> focusCalls;
    int32_t askedWidth = 0;
    int32_t askedHeight = 0;
    int cleanedUp = 0;
};

class FakeMultiViewer final : public QDMultiViewerController {
    N_OBJECT(FakeMultiViewer)
public:
    static NObject* create() { return new FakeMultiViewer(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeMultiViewer)
        return QDMultiViewerController::cast(token);
    }
    static bool& startSucceeds() {
        static bool value = true;
        return value;
    }
    static std::vector<NRef<NArray>>& started() {
        static std::vector<NRef<NArray>> list;
        return list;
    }
    bool startWithServers(NArray* servers, QDDispatcher*) override {
        started().push_back(NArray::arrayWithArray(servers));
        return startSucceeds();
    }
};

// The stored computers every Dispatcher test starts with (uids as in the fixture program below).
constexpr const char* kAlphaUid = "A1111111-0000-0000-0000-000000000001";   // VNC "Alpha" 10.0.0.1
constexpr const char* kDeltaUid = "D1111111-0000-0000-0000-000000000004";   // RDP "Delta" 10.0.0.4
constexpr const char* kTarnUid = "Q1111111-0000-0000-0000-000000000005";    // own protocol "Tarn box"
constexpr const char* kTunnelUid = "T1111111-0000-0000-0000-000000000006";  // VNC password, SSH tunnel

inline const char* storedComputersProgram() {
    return R"PY(
import os, plistlib, sys
root = sys.argv[1]
def put(rel, value):
    path = os.path.join(root, rel)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(plistlib.dumps(value, fmt=plistlib.FMT_BINARY))
put("servers/A1111111-0000-0000-0000-000000000001.qdserver", {"serverUid": "A1111111-0000-0000-0000-000000000001",
    "connectionType": "connectionTypeVNC", "name": "Alpha", "address": "10.0.0.1", "privacy.storeThumbnail": True})
put("servers/D1111111-0000-0000-0000-000000000004.qdserver", {"serverUid": "D1111111-0000-0000-0000-000000000004",
    "connectionType": "connectionTypeRDP", "name": "Delta", "address": "10.0.0.4"})
put("servers/Q1111111-0000-0000-0000-000000000005.qdserver", {"serverUid": "Q1111111-0000-0000-0000-000000000005",
    "connectionType": "connectionTypeQDP", "name": "Tarn box", "address": "10.0.0.5"})
put("servers/T1111111-0000-0000-0000-000000000006.qdserver", {"serverUid": "T1111111-0000-0000-0000-000000000006",
    "connectionType": "connectionTypeVNC", "name": "Tunnel", "address": "10.0.0.6", "securityType": 2,
    "needStoreAuth": True, "ssh.useTunnel": True,
    "ssh.tunnelHost": "jump.example", "ssh.tunnelPort": 22, "ssh.tunnelUsername": "me",
    "ssh.tunnelAuthType": "ssh.tunnelAuthType.passwordOrInteractive"})
)PY";
}

// A folder with the stored computers above, written once per test program (a run of the program
// costs more than a copy); empty when the program failed, with its output in `output`.
inline const std::string& storedComputersFolder(std::string* output) {
    static TempFolder folder("dispatcher-stored");
    static std::string written;
    static const bool ok = !folder.path().empty() &&
                           runTool({"python3", "-c", storedComputersProgram(), folder.path()}, &written) == 0;
    static const std::string none;
    *output = written;
    return ok ? folder.path() : none;
}

// A Dispatcher over the stored computers above, with fake session objects and recorded alerts.
class DispatcherFixture : public ::testing::Test {
protected:
    void SetUp() override {
        FakeServerConnection::made().clear();
        FakeMultiViewer::started().clear();
        FakeMultiViewer::startSucceeds() = true;
        ASSERT_FALSE(root_.path().empty());
        std::string output;
        const std::string& stored = storedComputersFolder(&output);
        ASSERT_FALSE(stored.empty()) << output;
        std::error_code copied;
        std::filesystem::copy(stored, root_.path(), std::filesystem::copy_options::recursive, copied);
        ASSERT_FALSE(copied) << copied.message();
        storage_ = serverstest::openStorage(root_.path(), keychain_.get());
        NResult loaded = NResultFail;
        serverList_ = nnew<QDDispatcherServerList>(storage_.get(), &loaded);
        ASSERT_EQ(loaded, NResultOK);
        ASSERT_EQ(serverList_->servers()->count(), 4u);

        factory_ = NClassFactory::create();
        factory_->registerImplementation(FakeServerConnection::kClass, QDServerConnection::kClass,
                                         &FakeServerConnection::create, 1);
        factory_->registerImplementation(FakeInitDialog::kClass, QDInitDialogController::kClass,
                                         &FakeInitDialog::create, 1);
        factory_->registerImplementation(FakeMultiViewer::kClass, QDMultiViewerController::kClass,
                                         &FakeMultiViewer::create, 1);
        factory_->closeRegistrations();

        dispatcher_ = nnew<QDDispatcher>();
        dispatcher_->setClassFactory(factory_.get());
        dispatcher_->setServerList(serverList_.get());
        QDDispatcher::Hooks hooks;
        hooks.showAlert = [this](NString* title, NString* body, NString*, NString*) {
            alerts_.push_back(text(title) + ": " + text(body));
            if (alertAnswers_.empty()) return 1;
            int32_t answer = alertAnswers_.front();
            alertAnswers_.erase(alertAnswers_.begin());
            return answer;
        };
        hooks.activateMainWindow = [this]() { ++mainWindowActivations_; };
        dispatcher_->setHooks(hooks);

        appSettings_ = NAppSettings::sharedSettings();
        ASSERT_TRUE(appSettings_);
        for (NString* key : {kQDSettingsKeyDefaultConnectionMode, kQDSettingsKeyShowingServerListAtStart})
            savedSettings_.push_back(appSettings_->objectForKey(key));
    }

    void TearDown() override {
        if (!appSettings_ || !dispatcher_) return;  // SetUp failed
        int i = 0;
        for (NString* key : {kQDSettingsKeyDefaultConnectionMode, kQDSettingsKeyShowingServerListAtStart})
            appSettings_->setObjectForKey(savedSettings_[i++].get(), key);
        while (dispatcher_ && dispatcher_->connections()->count() > 0)
            dispatcher_->dropConnection(
                ncast<QDConnection>(dispatcher_->connections()->objectAtIndexNoRetain(0)), nullptr);
        FakeServerConnection::made().clear();
        FakeMultiViewer::started().clear();
    }

    void setMode(int32_t mode) { appSettings_->setIntForKey(mode, kQDSettingsKeyDefaultConnectionMode); }

    NRef<RFBServerSettings> stored(const char* uid) { return serverList_->serverWithUid(str(uid).get()); }
    QDConnection* record(uint64_t index) {
        NRef<NArray> all = dispatcher_->connections();
        return index < all->count() ? ncast<QDConnection>(all->objectAtIndexNoRetain(index)) : nullptr;
    }
    FakeServerConnection* fake(uint64_t index) {
        QDConnection* r = record(index);
        return r ? ncast<FakeServerConnection>(r->serverConnection().get()) : nullptr;
    }
    FakeInitDialog* dialog(uint64_t index) {
        QDConnection* r = record(index);
        return r ? ncast<FakeInitDialog>(r->initDialogController().get()) : nullptr;
    }
    uint64_t recordCount() { return dispatcher_->connections()->count(); }
    std::vector<std::string> history() { return serverstest::strings(serverList_->history().get()); }

    TempFolder root_{"dispatcher"};
    serverstest::TempKeychain keychain_;
    NRef<QDServerStorage> storage_;
    NRef<QDDispatcherServerList> serverList_;
    NRef<NClassFactory> factory_;
    NRef<QDDispatcher> dispatcher_;
    NRef<NAppSettings> appSettings_;
    std::vector<NRef<NObject>> savedSettings_;
    std::vector<std::string> alerts_;
    std::vector<int32_t> alertAnswers_;
    int mainWindowActivations_ = 0;
};

}  // namespace dispatchertest
