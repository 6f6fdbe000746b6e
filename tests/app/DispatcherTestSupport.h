// What the Dispatcher tests share. The session objects are fakes registered in a class factory of
// the test's own: the fakes record what the Dispatcher asks of them and answer what a test sets (the
// real server connection is tried with the Dispatcher in DispatcherServerConnectionPeerTests.cpp).
// The stored computers are real: a server storage folder written by python's plistlib, a keychain on
// files, both in a temporary folder, read by the program's server list.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "app/QDDispatcher.h"
#include "app/QDSessionObjects.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "servers/ServerListTestSupport.h"
#include "servers/ServersTestSupport.h"
#include "settings/RDGServerSettings.h"
#include "settings/SSHServerSettings.h"
#include "support/RunTool.h"
#include "support/TestFiles.h"
#include "webapi/WDispatcherImpl.h"

namespace dispatchertest {

using serverstest::str;
using serverstest::text;

// What the fakes were asked, in order, across all of them ("object: call").
inline std::vector<std::string>& callLog() {
    static std::vector<std::string> log;
    return log;
}
inline void logCall(const std::string& entry) {
    callLog().push_back(entry);
}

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
    // The session's own settings: a fresh copy of `remoteSettings` at each call, as a protocol's session
    // hands them out, or the connection's settings themselves when the test set none.
    NRef<RFBServerSettings> remoteConnectionSettings() override {
        if (!hasRemote) return nullptr;
        return remoteSettings ? RFBServerSettings::settingsCopy(remoteSettings.get()) : settings_;
    }
    int32_t state() override { return state_; }
    bool wasConnected() override { return wasConnected_; }
    void establish(NDictionary*, bool observe, bool curtain, bool fileTransferOnly) override {
        established.push_back({observe, curtain, fileTransferOnly});
    }
    void playRecording(NString* path) override { recording = text(path); }
    NRef<RFBServerSettings> remoteSettings;
    void showFileTransferWindow() override { ++fileTransferWindowShown; }
    void setFocused(bool focused) override { focusCalls.push_back(focused); }
    void deactivate() override { ++deactivated; }
    void drop() override { ++dropped; }

    bool isPlayingRecording() override { return playing; }
    void cleanupFileTransfer() override { logCall(name + ": cleanupFileTransfer"); }
    NRef<NString> remoteDesktopName() override { return nullptr; }
    NRef<SSHServerSettings> sshServerSettings() override { return ssh; }
    NRef<RDGServerSettings> rdGatewaySettings() override { return gateway; }
    void attachViewerToConnection() override { logCall(name + ": attachViewer"); }
    void hideRDPControl() override { logCall(name + ": hideRDPControl"); }
    void continueWithInit() override { logCall(name + ": continueWithInit"); }
    void setSecurity(int32_t type, NString* user, NString* password, bool store) override {
        logCall(name + ": setSecurity " + std::to_string(type) + " " + text(user) + " " + text(password) +
                " " + std::to_string(store));
    }
    void selectSession(int32_t command) override {
        logCall(name + ": selectSession " + std::to_string(command));
    }
    void setSSHKeyPassphrase(NString* secret, bool store) override {
        logCall(name + ": setSSHKeyPassphrase " + text(secret) + " " + std::to_string(store));
    }
    void setSSHPassword(NString* secret, bool store) override {
        logCall(name + ": setSSHPassword " + text(secret) + " " + std::to_string(store));
    }
    void setRDPCredentials(NString* user, NString* password, NString* domain, bool store) override {
        logCall(name + ": setRDPCredentials " + text(user) + " " + text(password) + " " + text(domain) + " " +
                std::to_string(store));
    }
    void acceptRDPCertificate() override { logCall(name + ": acceptRDPCertificate"); }
    void setRDPGatewayCredentials(NString* user, NString* password, NString* domain, bool store) override {
        logCall(name + ": setRDPGatewayCredentials " + text(user) + " " + text(password) + " " +
                text(domain) + " " + std::to_string(store));
    }
    void setQDPCredentials(int32_t type, NString* user, NString* password, bool store) override {
        logCall(name + ": setQDPCredentials " + std::to_string(type) + " " + text(user) + " " +
                text(password) + " " + std::to_string(store));
    }
    void selectQDPSession(NString* id) override { logCall(name + ": selectQDPSession " + text(id)); }
    void setCapsLockState(QDCapsLockChange change) override {
        logCall(name + ": capsLock " + std::to_string(change.down) + std::to_string(change.active) +
                std::to_string(change.willSendUp));
    }
    void sendXKeysym(uint16_t keysym, NObject*, QDKeysymAction action) override {
        logCall(name + ": keysym " + std::to_string(keysym) + " " + std::to_string(action.deadKey) +
                std::to_string(action.down));
    }
    void sendUnicodeString(NString* s) override { logCall(name + ": unicode " + text(s)); }
    bool sendKeyWithModifiers(uint16_t keysym) override {
        logCall(name + ": keyWithModifiers " + std::to_string(keysym));
        return mapsKeys;
    }
    void changeKeyModifierState(NString* modifier, bool pressed) override {
        logCall(name + ": modifier " + text(modifier) + " " + std::to_string(pressed));
    }
    int32_t keyboardMode() override { return keyboardMode_; }
    bool isModifierSuppressed(NString* modifier) override { return text(modifier) == suppressedModifier; }

    // The session reached its screen: it has a remote connection reporting its settings.
    void becomeConnected(int32_t state = 13) {
        hasRemote = true;
        wasConnected_ = true;
        state_ = state;
    }

    std::string name = "session";
    bool playing = false;
    bool mapsKeys = true;
    int32_t keyboardMode_ = 0;
    std::string suppressedModifier;
    NRef<SSHServerSettings> ssh;
    NRef<RDGServerSettings> gateway;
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
    void showConnecting() override {
        ++connecting;
        pages.push_back("connecting");
    }
    void showReconnecting() override {
        ++reconnecting;
        pages.push_back("reconnecting");
    }
    void hide() override { pages.push_back("hide"); }
    void close() override { pages.push_back("close"); }
    void showAuthenticating() override { pages.push_back("authenticating"); }
    void showProgressText(NString* t) override { pages.push_back("progress " + text(t)); }
    void setProgress(int32_t percent) override { pages.push_back("percent " + std::to_string(percent)); }
    void showError(NString* message, bool canReconnect) override {
        pages.push_back(std::string("error") + (canReconnect ? "+reconnect " : " ") + text(message));
    }
    void showAuthenticationFailed(int32_t code, NString*) override {
        pages.push_back("authFailed " + std::to_string(code));
    }
    void showSecurity(NArray* types) override {
        pages.push_back("security " + std::to_string(types->count()));
    }
    void showSSHPassphrase() override { pages.push_back("sshPassphrase"); }
    void showSSHPassword() override { pages.push_back("sshPassword"); }
    void showSessionSelect(NString* console, NString* loggingIn, bool, bool) override {
        pages.push_back("sessionSelect " + text(console) + " " + text(loggingIn));
    }
    void showSessionSelectError() override { pages.push_back("sessionSelectError"); }
    void showRDPAuth(NString* user, NString*, NString*, bool) override {
        pages.push_back("rdpAuth " + text(user));
    }
    void showRDPGatewayAuth(NString* user, NString*, NString*, bool) override {
        pages.push_back("rdpGatewayAuth " + text(user));
    }
    void showRDPCertificate(NString* host, NSSLCertificate*) override {
        pages.push_back("rdpCertificate " + text(host));
    }
    void showQDPAuth(NArray* types) override { pages.push_back("qdpAuth " + std::to_string(types->count())); }
    void showQDPSessionEntries(NArray* entries) override {
        pages.push_back("qdpSessions " + std::to_string(entries->count()));
    }

    std::vector<std::string> pages;

    int shown = 0;
    int connecting = 0;
    int reconnecting = 0;
};

class FakeViewer final : public QDSessionViewer {
    N_OBJECT(FakeViewer)
public:
    static NObject* create() { return new FakeViewer(); }
    // What a closing viewer window does (by default nothing).
    static std::function<void(FakeViewer*)>& onClose() {
        static std::function<void(FakeViewer*)> action;
        return action;
    }
    void initWithConnection(QDServerConnection* serverConnection) override { session = serverConnection; }
    void initializeViewer(bool observe) override { initialized.push_back(observe); }
    void releaseInputLock() override { ++inputLockReleased; }
    QDServerConnection* session = nullptr;
    std::vector<bool> initialized;
    int inputLockReleased = 0;
    int closed = 0;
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
    void closeViewer(bool) override {
        ++closed;
        if (onClose()) onClose()(this);
    }
    void cleanup() override { ++cleanedUp; }

    NRef<NData> screenshot = NData::dataWithBytes("\x89PNG thumbnail", 14);
    int broughtToFront = 0;
    std::vector<bool> focusCalls;
    int32_t askedWidth = 0;
    int32_t askedHeight = 0;
    int cleanedUp = 0;
};

class FakeMultiViewer final : public QDMultiViewerLauncher {
    N_OBJECT(FakeMultiViewer)
public:
    static NObject* create() { return new FakeMultiViewer(); }
    void* cast(const char* token) override {
        N_CAST_AS(FakeMultiViewer)
        return QDMultiViewerLauncher::cast(token);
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
        // The program's server list over the folder, as the life cycle starts it; its quick-connect
        // history goes to settings of the test's own.
        listSettings_ = nnew<NAppSettingsGeneric>();
        (void)listSettings_->loadFromPath(serverstest::str(settingsFolder_.file("appsettings.plist")).get());
        QDServerList::Services services;
        services.appSettings = NRef<NAppSettings>(listSettings_.get());
        programList_ = serverstest::newServerList(root_.path(), keychain_.get(), false, nullptr, services);
        programList_->start();
        storage_ = programList_->storage();
        ASSERT_TRUE(storage_);
        serverList_ = nnew<QDDispatcherServerList>(programList_.get());
        ASSERT_EQ(serverList_->servers()->count(), 4u);

        factory_ = NClassFactory::create();
        factory_->registerImplementation(FakeServerConnection::kClass, QDServerConnection::kClass,
                                         &FakeServerConnection::create, 1);
        factory_->registerImplementation(FakeInitDialog::kClass, QDInitDialogController::kClass,
                                         &FakeInitDialog::create, 1);
        factory_->registerImplementation(FakeMultiViewer::kClass, QDMultiViewerLauncher::kClass,
                                         &FakeMultiViewer::create, 1);
        factory_->registerImplementation(FakeViewer::kClass, QDSessionViewer::kClass, &FakeViewer::create, 1);
        factory_->registerImplementation(WDispatcherImpl::kClass, WDispatcher::kClass,
                                         &WDispatcherImpl::create, 1);
        callLog().clear();
        FakeViewer::onClose() = nullptr;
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
        if (!appSettings_ || !dispatcher_) {  // SetUp failed
            if (programList_) programList_->stop();
            return;
        }
        int i = 0;
        for (NString* key : {kQDSettingsKeyDefaultConnectionMode, kQDSettingsKeyShowingServerListAtStart})
            appSettings_->setObjectForKey(savedSettings_[i++].get(), key);
        while (dispatcher_ && dispatcher_->connections()->count() > 0)
            dispatcher_->dropConnection(
                ncast<QDConnection>(dispatcher_->connections()->objectAtIndexNoRetain(0)), nullptr);
        FakeServerConnection::made().clear();
        FakeMultiViewer::started().clear();
        FakeViewer::onClose() = nullptr;
        dispatcher_ = nullptr;
        programList_->stop();
    }

    // The computers as a fresh read of the storage folder has them (not the list's memory).
    NRef<NArray> storedOnDisk() {
        NRef<QDServerStorage> fresh = serverstest::openStorage(root_.path(), keychain_.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        NRef<NMutableSet> groups;
        if (!fresh || fresh->load(servers.get(), &groups).failed()) return NArray::array();
        return NArray::arrayWithArray(servers.get());
    }
    NRef<RFBServerSettings> storedOnDisk(const char* uid) {
        NRef<NArray> all = storedOnDisk();
        return NRef<RFBServerSettings>(serverstest::serverWithUid(all.get(), uid));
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
    TempFolder settingsFolder_{"dispatcher-settings"};
    serverstest::TempKeychain keychain_;
    NRef<NAppSettingsGeneric> listSettings_;
    NRef<QDServerList> programList_;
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
