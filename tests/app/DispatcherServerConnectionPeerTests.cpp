// The Dispatcher with the program's real server connection and VNC session against Xtigervnc
// (VncAuth, 127.0.0.1 only): the connection the Dispatcher makes finds the Dispatcher as its delegates,
// so the session's credential request and its first frame reach the Dispatcher's handling (dialog
// pages, viewer, saved computer), every one of them on the GUI thread.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <string>
#include <vector>

#include "app/DispatcherTestSupport.h"
#include "app/QDQApplication.h"
#include "app/QDServerConnection.h"
#include "foundation/io/NAppSettings.h"
#include "keyboard/QDKeyMapper.h"
#include "peers/VNCPeers.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "rfb/RFBConnection.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"
#include "support/Waiting.h"

namespace dispatchertest {
namespace {

constexpr char kPassword[] = "secret12";
constexpr double kLongWait = 60.0;

bool onGUIThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// A connect-progress dialog that records its pages and whether each came on the GUI thread.
class RecordingDialog final : public QDInitDialogController {
    N_OBJECT(RecordingDialog)
public:
    static NObject* create() { return new RecordingDialog(); }
    void* cast(const char* token) override {
        N_CAST_AS(RecordingDialog)
        return QDInitDialogController::cast(token);
    }
    void initWithSettings(RFBServerSettings*) override {}
    void show() override { add("show"); }
    void showConnecting() override { add("connecting"); }
    void showReconnecting() override { add("reconnecting"); }
    void close() override { add("close"); }
    void showError(NString* message, bool) override { add("error " + text(message)); }
    void showAuthenticationFailed(int32_t code, NString*) override {
        add("authFailed " + std::to_string(code));
    }
    void showSecurity(NArray* types) override {
        add(types && types->count() > 0 ? "security" : "security none");
    }

    void add(const std::string& page) {
        pages.push_back(page);
        if (!onGUIThread()) offGUIThread.push_back(page);
    }
    bool has(const std::string& page) const {
        for (const std::string& p : pages)
            if (p == page) return true;
        return false;
    }
    std::vector<std::string> pages;
    std::vector<std::string> offGUIThread;
};

// What the real connections the factory makes take from the test.
struct ConnectionEnvironment {
    NRef<NAppSettingsGeneric> appSettings;
    NRef<QDKeyMapper> keyMapper;
    NRef<RFBFrameBufferHolder> holder;
};
ConnectionEnvironment& connectionEnvironment() {
    static ConnectionEnvironment environment;
    return environment;
}

NObject* makeRealConnection() {
    QDServerConnection* connection = new QDServerConnection();
    QDServerConnection::Environment environment;
    environment.appSettings = connectionEnvironment().appSettings;
    environment.keyMapper = connectionEnvironment().keyMapper;
    environment.makeRenderer = [] {
        connectionEnvironment().holder = nnew<RFBFrameBufferHolder>();
        return NRef<MQDPRenderer>(connectionEnvironment().holder.get());
    };
    connection->setEnvironment(environment);
    return connection;
}

class DispatcherServerConnectionPeerTest : public DispatcherFixture {
protected:
    void SetUp() override {
        DispatcherFixture::SetUp();
        if (HasFatalFailure()) return;
        ASSERT_TRUE(folder_.valid());
        ASSERT_TRUE(peers::writeVNCPasswordFile(folder_.file("vncpasswd"), kPassword));
        peers::TigerVNCOptions options;
        options.securityTypes = "VncAuth";
        options.passwordFile = folder_.file("vncpasswd");
        ASSERT_TRUE(tiger_.start(folder_.path(), options)) << tiger_.log();
        connectionEnvironment().appSettings = nnew<NAppSettingsGeneric>();
        connectionEnvironment().keyMapper = nnew<QDKeyMapper>(connectionEnvironment().appSettings.get());

        // The Dispatcher's session objects: the real server connection, a recording dialog, fake viewers.
        NRef<NClassFactory> factory = NClassFactory::create();
        factory->registerImplementation(QDServerConnection::kClass, QDServerConnection::kClass,
                                        &makeRealConnection, 1);
        factory->registerImplementation(RecordingDialog::kClass, QDInitDialogController::kClass,
                                        &RecordingDialog::create, 1);
        factory->registerImplementation(FakeViewer::kClass, QDSessionViewer::kClass, &FakeViewer::create, 1);
        factory->closeRegistrations();
        factory_ = factory;
        dispatcher_->setClassFactory(factory_.get());

        QDDispatcher::Hooks hooks;
        hooks.showAlert = [this](NString* title, NString* body, NString*, NString*) {
            alerts_.push_back(text(title) + ": " + text(body));
            return 1;
        };
        hooks.activateMainWindow = [] {};
        hooks.setGlobalInputLock = [](bool) {};
        hooks.capsLockState = [] { return false; };
        hooks.connectionStateChanged = [this](NString* uid) {
            stateChanges_.push_back(text(uid));
            if (!onGUIThread()) ++stateChangesOffGUIThread_;
        };
        dispatcher_->setHooks(hooks);
    }
    void TearDown() override {
        NRef<RFBConnection> session(rfb());
        DispatcherFixture::TearDown();
        if (session) {
            EXPECT_TRUE(waitUntil([&] { return session->isThreadFinished(); }, kLongWait));
        }
        connectionEnvironment() = ConnectionEnvironment();
        // The sessions leave objects for the factory to release later; other tests expect none.
        (void)qdWaitForFactoryIdle(0.05);
    }

    NRef<RFBSettings> computer(bool withPassword) {
        NRef<RFBSettings> s = nnew<RFBSettings>();
        s->setServerUid(RFBServerSettings::generateServerUid().get());
        s->setName(NSTR("Tiger"));
        s->setAddress(NSTR("127.0.0.1"));
        s->setPort(tiger_.port());
        s->setSecurityType(kRFBSecurityVNCPassword);
        if (withPassword) s->setVNCPassword(NString::stringWithUTF8String(kPassword).get());
        s->setPreferredBpp(NNumber::numberWithInt(32).get());
        return s;
    }
    QDServerConnection* connection() {
        QDConnection* r = record(0);
        return r ? r->serverConnection().get() : nullptr;
    }
    RecordingDialog* dialog() {
        QDConnection* r = record(0);
        return r ? ncast<RecordingDialog>(r->initDialogController().get()) : nullptr;
    }
    RFBConnection* rfb() {
        QDServerConnection* c = connection();
        return c ? ncast<RFBConnection>(c->session().get()) : nullptr;
    }
    bool waitConnected() {
        return pumpUntil(
                   [&] {
                       QDServerConnection* c = connection();
                       return !c || c->state() == kQDServerConnectionFramebufferFetched ||
                              c->state() == kQDServerConnectionFailed;
                   },
                   kLongWait) &&
               connection() && connection()->state() == kQDServerConnectionFramebufferFetched;
    }
    // The Dispatcher's handling of the first frame: the dialog closed, a viewer on the real connection,
    // the computer saved and its state change told.
    void expectConnectedHandling(NString* uid) {
        EXPECT_TRUE(pumpUntil([&] { return dialog() && dialog()->has("close"); }, kLongWait));
        FakeViewer* viewer = ncast<FakeViewer>(record(0)->viewer().get());
        ASSERT_TRUE(viewer);
        EXPECT_EQ(viewer->session, connection());
        EXPECT_TRUE(serverList_->serverWithUid(uid));
        EXPECT_FALSE(stateChanges_.empty());
        EXPECT_EQ(stateChangesOffGUIThread_, 0);
        EXPECT_TRUE(dialog()->offGUIThread.empty());
    }

    peers::TempDir folder_;
    peers::TigerVNCServer tiger_;
    std::vector<std::string> stateChanges_;
    int stateChangesOffGUIThread_ = 0;
};

TEST_F(DispatcherServerConnectionPeerTest, TheFirstFrameReachesTheDispatchersConnectedHandling) {
    NRef<RFBSettings> s = computer(true);
    NRef<NString> uid = s->serverUid();
    ASSERT_TRUE(uid);
    dispatcher_->connectToScannedServer(s.get(), 0);
    ASSERT_EQ(recordCount(), 1u);
    ASSERT_TRUE(connection());
    ASSERT_TRUE(rfb());
    ASSERT_TRUE(waitConnected()) << tiger_.log();
    expectConnectedHandling(uid.get());
    EXPECT_FALSE(dialog()->has("security"));
    EXPECT_TRUE(alerts_.empty());
}

TEST_F(DispatcherServerConnectionPeerTest, TheCredentialRequestReachesTheDispatchersDialog) {
    NRef<RFBSettings> s = computer(false);
    NRef<NString> uid = s->serverUid();
    dispatcher_->connectToScannedServer(s.get(), 0);
    ASSERT_TRUE(connection());
    ASSERT_TRUE(pumpUntil([&] { return dialog() && dialog()->has("security"); }, kLongWait)) << tiger_.log();
    EXPECT_EQ(connection()->state(), kQDServerConnectionRequestingSecurityType);
    EXPECT_TRUE(dialog()->offGUIThread.empty());
    EXPECT_FALSE(record(0)->viewer());
    // The page's answer, through the Dispatcher, reaches the session: on to the screen and the
    // Dispatcher's handling of it.
    dispatcher_->initDialogConnectWithSecurityType(dialog(), kRFBSecurityVNCPassword, nullptr,
                                                   NString::stringWithUTF8String(kPassword).get(), false);
    ASSERT_TRUE(waitConnected()) << tiger_.log();
    expectConnectedHandling(uid.get());
}

TEST_F(DispatcherServerConnectionPeerTest, AFailureReachesTheDispatchersErrorPage) {
    // Nothing listens on the port once the server is gone.
    NRef<RFBSettings> s = computer(true);
    tiger_.stop();
    dispatcher_->connectToScannedServer(s.get(), 0);
    ASSERT_TRUE(connection());
    ASSERT_TRUE(pumpUntil(
        [&] {
            RecordingDialog* d = dialog();
            if (!d) return false;
            for (const std::string& page : d->pages)
                if (page.rfind("error ", 0) == 0) return true;
            return false;
        },
        kLongWait));
    EXPECT_EQ(connection()->state(), kQDServerConnectionFailed);
    EXPECT_FALSE(record(0)->viewer());
    EXPECT_TRUE(dialog()->offGUIThread.empty());
}

}  // namespace
}  // namespace dispatchertest
