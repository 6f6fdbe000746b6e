// The session's INPUT and CLIPBOARD channels against the test server over 127.0.0.1: what the server
// records for a table of user actions, the clipboard flows in both directions (automatic and
// manual, size limits, the echo guard, a Status that answers a request), failing channels, live
// settings, the statistics dictionary and the connection reports.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestClipboardChannel.h"
#include "QDPTestControlServer.h"
#include "QDPTestInputChannel.h"
#include "QDPTestSupport.h"
#include "clipboard/QDFileContractPosix.h"
#include "clipboard/QDFileContractWalk.h"
#include "connection/QDConnInfoGS.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NClock.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"
#include "foundation/thread/NSelectorList.h"
#include "keyboard/QDKeysyms.h"
#include "net/MMultichannel.h"
#include "qdp/QDPClientAsync.h"
#include "qdp/QDPSessionStatistics.h"
#include "qdp/QDPTransportDest.h"
#include "qdp/QDRemoteConnectionQDP.h"
#include "qdp/channels/QDPClipboardClient.h"
#include "renderer_api/MQDPRenderer.h"
#include "settings/QDPSettings.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/FileContractTestSupport.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

using Transport = QDPTestServer::Transport;
using Session = QDRemoteConnectionQDP;

// Work for the main run loop, run by the test's thread (the main thread) when it drains the queue.
std::mutex gMainMutex;
std::vector<NRef<NVoidSelector>> gMainQueue;

void postToTestMainThread(NVoidSelector* selector, double) {
    selector->retainTarget();
    std::lock_guard<std::mutex> guard(gMainMutex);
    gMainQueue.push_back(NRef<NVoidSelector>(selector));
}

void drainMainThread() {
    std::vector<NRef<NVoidSelector>> work;
    {
        std::lock_guard<std::mutex> guard(gMainMutex);
        work.swap(gMainQueue);
    }
    for (NRef<NVoidSelector>& selector : work) {
        selector->perform();
        selector->releaseTarget();
    }
}

// A renderer that records the alerts it is asked to show and lets the test end them.
class AlertRenderer : public NObject, public MQDClipboardAlertRenderer {
    N_OBJECT(AlertRenderer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(AlertRenderer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardAlertRenderer)
        return nullptr;
    }
    void showAlert(NString* text, NString* button, NDictionary* style, double duration) override {
        std::lock_guard<std::mutex> guard(mutex_);
        bool enabled = style->boolForKey(NSTR("yesButtonEnabled"));
        alerts_.push_back(std::string(text->UTF8String()) + " [" + button->UTF8String() +
                          (enabled ? "" : ", grey") + "] " + std::to_string(int(duration)));
    }
    void addAlertResultSelector(ResultSelector* selector) override {
        std::lock_guard<std::mutex> guard(mutex_);
        results_.addSelector(selector);
    }
    void removeAlertResultSelectorsForTarget(MObject* target) override {
        std::lock_guard<std::mutex> guard(mutex_);
        results_.removeSelectorsForTarget(target);
    }
    // The result listeners registered now.
    uint64_t listeners() {
        std::lock_guard<std::mutex> guard(mutex_);
        return results_.count();
    }
    // The user ends the alert (on the main thread, as a renderer reports).
    void finish(int32_t result) {
        NSelectorList<int32_t> listeners;
        {
            std::lock_guard<std::mutex> guard(mutex_);
            listeners = results_;
        }
        listeners.perform(result);
    }
    std::vector<std::string> alerts() {
        drainMainThread();
        std::lock_guard<std::mutex> guard(mutex_);
        return alerts_;
    }
    size_t count(const std::string& alert) {
        std::vector<std::string> all = alerts();
        return size_t(std::count(all.begin(), all.end(), alert));
    }
    // True once the alert was shown `times` times.
    bool showed(const std::string& alert, size_t times = 1) {
        return waitUntil([&] { return count(alert) >= times; });
    }

private:
    std::mutex mutex_;
    std::vector<std::string> alerts_;
    NSelectorList<int32_t> results_;
};

// An 800 × 600 remote desktop, whose holder has two renderers for the clipboard's alerts.
class DesktopRenderer : public NObject, public MQDPRenderer, public MQDClipboardAlertHolder {
    N_OBJECT(DesktopRenderer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(DesktopRenderer)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDPRenderer)
        N_CAST_AS(MQDClipboardAlertHolder)
        return nullptr;
    }
    NRect desktopRect() override { return NRect{{0, 0}, {800, 600}}; }
    NIntRect frameBufferRect() override { return NIntRect{{0, 0}, {800, 600}}; }
    void setFrameBufferRect(NIntRect) override {}
    NRef<NArray> alertRenderers() override {
        return NArray::arrayWithObjects(first.get(), NString::stringWithUTF8String("not a renderer").get(),
                                        second.get());
    }

    NRef<AlertRenderer> first = nnew<AlertRenderer>();
    NRef<AlertRenderer> second = nnew<AlertRenderer>();
};

// Stands for the cloud account's connection reporter.
class FakeReporter : public NObject, public QDConnInfoGS {
    N_OBJECT(FakeReporter)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FakeReporter)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDConnInfoGS)
        return nullptr;
    }
    void connectionStarted(RFBServerSettings* settings, uint32_t, NDictionary*, NString* reason) override {
        add(std::string("started ") + (settings ? "settings " : "none ") + text(reason));
    }
    void connectionOngoing() override {}
    void connectionFinished(const QDConnInfoSummary&) override { add("finished"); }
    std::vector<std::string> events() {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_;
    }

private:
    void add(std::string event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_.push_back(std::move(event));
    }
    std::mutex mutex_;
    std::vector<std::string> events_;
};

// What the session told its user interface, in order, and the last clipboard it handed over.
class ClipboardSessionOwner : public QDPSessionOwner {
    N_OBJECT(ClipboardSessionOwner)
public:
    NRef<QDClipboard> lastClipboard() {
        std::lock_guard<std::mutex> guard(mutex_);
        return clipboard_;
    }
    void add(std::string event, NRef<QDClipboard> clipboard = nullptr) {
        addWith(std::move(event), [&] {
            if (clipboard) clipboard_ = clipboard;
        });
    }

    static void onSettings(ClipboardSessionOwner* self, QDRemoteConnection::Ref) { self->add("settings"); }
    static void onRequested(ClipboardSessionOwner* self, QDRemoteConnection::Ref,
                            NRef<QDClipboard> clipboard) {
        self->add("requested", clipboard);
    }
    static void onSent(ClipboardSessionOwner* self, QDRemoteConnection::Ref, int32_t status) {
        self->add("sent " + std::to_string(status));
    }
    static void onPromises(ClipboardSessionOwner* self, QDRemoteConnection::Ref,
                           NRef<QDClipboard> clipboard) {
        self->add("promises", clipboard);
    }
    static void onReceiving(ClipboardSessionOwner* self, QDRemoteConnection::Ref) { self->add("receiving"); }
    static void onReceived(ClipboardSessionOwner* self, QDRemoteConnection::Ref, NRef<QDClipboard> clipboard,
                           int32_t status) {
        self->add("received " + std::to_string(status) + (clipboard ? "" : " null"), clipboard);
    }

private:
    NRef<QDClipboard> clipboard_;
};

NRef<NDictionary> clipboardCaps(bool autoSync, bool getSet, int64_t maxSize) {
    NRef<NMutableDictionary> caps = NRef<NMutableDictionary>(
        ncast<NMutableDictionary>(QDPTestClipboardChannel::defaultCaps()->mutableCopy().get()));
    caps->setObjectForKey(NNumber::numberWithBool(autoSync).get(),
                          str(kQDPClipboardCapAutoSyncAvailable).get());
    caps->setObjectForKey(NNumber::numberWithBool(getSet).get(), str(kQDPClipboardCapGetSetAvailable).get());
    if (maxSize)
        caps->setObjectForKey(NNumber::numberWithLongLong(maxSize).get(), str(kQDPClipboardCapMaxSize).get());
    return NRef<NDictionary>(caps.get());
}

NRef<NData> filledData(size_t count, char fill) {
    std::string s(count, fill);
    return NData::dataWithBytes(s.data(), s.size());
}

NRef<QDClipboard> textClipboard(const char* value) {
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    EXPECT_EQ(clipboard->setString(str(value).get()), NResultOK);
    return clipboard;
}

// "type:length" for every type of a clipboard, sorted by type.
std::string contents(QDClipboard* clipboard) {
    if (!clipboard) return "null";
    std::vector<std::string> parts;
    NRef<NArray> types = clipboard->types();
    NFOREACH(NString, type, types) {
        NRef<NData> data = clipboard->dataForType(type.get());
        parts.push_back(text(type.get()) + ":" + std::to_string(data ? data->length() : 0));
    }
    std::sort(parts.begin(), parts.end());
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

// One session with input and clipboard clients against one serving test server.
class InputClipboardTest : public ::testing::TestWithParam<Transport> {
protected:
    void TearDown() override {
        qdpEndSession(session.get());
        if (server) server->stopServing();
    }

    void serve(QDPTestControlServer::Config config = QDPTestControlServer::Config()) {
        config.authTypes = {kQDPAuthSystemLogon, kQDPAuthSessionToken};
        server = std::make_unique<QDPTestControlServer>(std::move(config), GetParam());
        server->addChannel(input);
        server->addChannel(clipboard);
        server->serve();
    }

    void startSession(uint32_t options = kQDConnectionOptionClipboard | kQDConnectionOptionAutoReconnect,
                      NString* keyboardMode = kQDPKeyboardModeUnicode) {
        NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
        args->settings = sessionTestComputer(server->server().endpoint()->port(),
                                             GetParam() == Transport::TCP, true, "Wonderland-7");
        (void)args->settings->setObjectForKey(keyboardMode, kQDPKeyKeyboardMode);
        args->settings->setClipboardIsAutoSyncEnabled(true);
        args->options = options;
        session = NRef<Session>(ncast<Session>(QDRemoteConnection::connectionWithSettings(args.get()).get()));
        ASSERT_TRUE(session);
        QDPSessionLimits limits;
        limits.readStep = 50000;
        limits.reconnectDelay = 20000;
        session->setLimits(limits);
        NRef<NClassFactory> factory = NClassFactory::create();
        factory->registerClass(QDPInputClient::kClass, &nclassFactoryCreate<QDPInputClient>);
        factory->registerClass(QDPClipboardClient::kClass, &nclassFactoryCreate<QDPClipboardClient>);
        session->setChannelFactory(factory.get());
        session->setConnectionReporter(reporter.get());
        session->setRenderer(renderer.get());
        QDRemoteConnection::Callbacks& lists = session->callbacks();
        lists.initFinished.addFunction(owner.get(), &ClipboardSessionOwner::onInit);
        lists.validated.addFunction(owner.get(), &ClipboardSessionOwner::onValidated);
        lists.settingsChanged.addFunction(owner.get(), &ClipboardSessionOwner::onSettings);
        lists.reconnectFinished.addFunction(owner.get(), &ClipboardSessionOwner::onReconnected);
        MQDClipboardOperations::ClipboardCallbacks& cb = session->clipboardCallbacks();
        cb.dataRequested.addFunction(owner.get(), &ClipboardSessionOwner::onRequested);
        cb.dataSent.addFunction(owner.get(), &ClipboardSessionOwner::onSent);
        cb.promisesReceived.addFunction(owner.get(), &ClipboardSessionOwner::onPromises);
        cb.dataReceiving.addFunction(owner.get(), &ClipboardSessionOwner::onReceiving);
        cb.dataReceived.addFunction(owner.get(), &ClipboardSessionOwner::onReceived);
        ASSERT_EQ(session->start().code(), NResultOK.code());
    }

    bool reaches(int32_t state) {
        return waitUntil([&] { return session->state() == state || session->hasFinished(); }) &&
               session->state() == state;
    }

    // Up to running: the video's first frame is the test's to report.
    bool running() {
        if (!reaches(Session::kStateWaitFirstFrame)) return false;
        session->mainDisplayDidShowFirstFrame();
        return reaches(Session::kStateRunning);
    }

    // A flag of the running session's settings, read under the session's lock.
    bool flag(bool (RFBServerSettings::*read)()) {
        return qdpWithSettings(session.get(),
                               [&](RFBServerSettings* settings) { return (settings->*read)(); });
    }

    template <class T>
    NRef<T> clipboardMessage(size_t index) {
        std::vector<NRef<QDPClipboardMessage>> all = clipboard->messages();
        return index < all.size() ? NRef<T>(ncast<T>(all[index].get())) : nullptr;
    }

    std::shared_ptr<QDPTestInputChannel> input = std::make_shared<QDPTestInputChannel>();
    std::shared_ptr<QDPTestClipboardChannel> clipboard = std::make_shared<QDPTestClipboardChannel>();
    std::unique_ptr<QDPTestControlServer> server;
    NRef<ClipboardSessionOwner> owner = nnew<ClipboardSessionOwner>();
    NRef<FakeReporter> reporter = nnew<FakeReporter>();
    NRef<DesktopRenderer> renderer = nnew<DesktopRenderer>();
    NRef<Session> session;
};

// One line per recorded INPUT message.
std::string describe(QDPInputMessage* m) {
    char line[160];
    if (auto* mouse = ncast<QDPInputMessageMouse>(m)) {
        snprintf(line, sizeof line, "mouse %g,%g b%u move%d d%g,%g", mouse->x, mouse->y, mouse->buttons,
                 mouse->isMove ? 1 : 0, mouse->deltaX, mouse->deltaY);
    } else if (auto* key = ncast<QDPInputMessageKeyboard>(m)) {
        snprintf(line, sizeof line, "key %x %s", uint32_t(key->key), key->down ? "down" : "up");
    } else if (auto* unicode = ncast<QDPInputMessageUnicode>(m)) {
        snprintf(line, sizeof line, "unicode %s", text(unicode->text.get()).c_str());
    } else if (auto* wheel = ncast<QDPInputMessageWheel>(m)) {
        snprintf(line, sizeof line, "wheel %g,%g d%g,%g precise%d", wheel->x, wheel->y, wheel->deltaX,
                 wheel->deltaY, wheel->isPrecise ? 1 : 0);
    } else if (auto* shortcut = ncast<QDPInputMessageShortcut>(m)) {
        snprintf(line, sizeof line, "shortcut %s", text(shortcut->name.get()).c_str());
    } else if (auto* point = ncast<QDPInputMessageTabletPoint>(m)) {
        snprintf(line, sizeof line, "pen %g,%g pressure %g", point->x, point->y, point->pressure);
    } else if (auto* proximity = ncast<QDPInputMessageTabletProximity>(m)) {
        snprintf(line, sizeof line, "proximity %s", proximity->entering ? "in" : "out");
    } else {
        snprintf(line, sizeof line, "type %d", int(m->messageType()));
    }
    return line;
}

TEST_P(InputClipboardTest, ServerRecordsWhatEachUserActionSends) {
    input = std::make_shared<QDPTestInputChannel>(QDPTestInputCaps{{"cmd-tab"}, {12, 13, 14}, true});
    serve();
    startSession();
    ASSERT_TRUE(running());
    QDPTabletPoint pen;
    pen.x = 5;
    pen.y = 6;
    pen.pressure = 0.5;
    pen.mask = kQDPTabletMaskPressure;
    QDPTabletProximity near;
    near.entering = 1;
    struct Action {
        const char* what;
        std::function<NResult()> act;
        std::vector<std::string> recorded;  // what the server gets for it
    };
    Session* s = session.get();
    const std::vector<Action> actions = {
        {"pointer inside",
         [&] { return s->sendPointerEvent(1, 10, 20, true); },
         {"mouse 10,20 b1 move1 d11,21"}},
        {"pointer beyond the desktop is clamped to its last pixel",
         [&] { return s->sendPointerEvent(0, 900, -5, false); },
         {"mouse 799,0 b0 move0 d789,-20"}},
        {"wheel",
         [&] { return s->sendScrollEvent(30, 40, 1.5f, -2.0f, true); },
         {"wheel 30,40 d1.5,-2 precise1"}},
        {"key code", [&] { return s->sendKeyCode(0x26, true, 0, 0); }, {"key 26 down"}},
        {"typed character goes as text",
         [&] { return s->sendXKeysym('a', 'a', QDKeysymAction::press()); },
         {"unicode a"}},
        {"its key-up sends nothing", [&] { return s->sendXKeysym('a', 'a', QDKeysymAction::release()); }, {}},
        {"dead key sends nothing",
         [&] { return s->sendXKeysym(kXK_dead_acute, 0, QDKeysymAction::dead(true)); },
         {}},
        {"special key goes as keysym",
         [&] { return s->sendXKeysym(kXK_Return, 13, QDKeysymAction::press()); },
         {"key ff0d down"}},
        {"and its key-up too",
         [&] { return s->sendXKeysym(kXK_Return, 13, QDKeysymAction::release()); },
         {"key ff0d up"}},
        {"key-up of a key never pressed sends nothing",
         [&] { return s->sendXKeysym(kXK_Escape, 0, QDKeysymAction::release()); },
         {}},
        {"text", [&] { return s->sendString(str("h\xC3\xA9").get(), nullptr, 0); }, {"unicode h\xC3\xA9"}},
        {"shortcut the server knows",
         [&] { return s->sendShortcut(str("cmd-tab").get(), nullptr); },
         {"shortcut cmd-tab"}},
        {"pen sample", [&] { return s->sendTabletPoint(pen); }, {"pen 5,6 pressure 0.5"}},
        {"pen proximity", [&] { return s->sendTabletProximity(near); }, {"proximity in"}},
    };
    std::vector<std::string> expected;
    for (const Action& action : actions) {
        SCOPED_TRACE(action.what);
        EXPECT_EQ(action.act().code(), NResultOK.code());
        expected.insert(expected.end(), action.recorded.begin(), action.recorded.end());
        ASSERT_TRUE(input->waitForMessages(expected.size()));
    }
    ASSERT_EQ(s->sendKeyCode(0x27, false, 0, 0).code(), 0);  // a last message shows nothing else came
    expected.push_back("key 27 up");
    ASSERT_TRUE(input->waitForMessages(expected.size()));
    std::vector<std::string> got;
    for (const NRef<QDPInputMessage>& m : input->messages()) got.push_back(describe(m.get()));
    EXPECT_EQ(got, expected);
    auto* first = ncast<QDPInputMessageMouse>(input->messages()[0].get());
    double now = NClock::unixTime() - kNTimeIntervalSince1970To2001;
    EXPECT_NEAR(first->time, now, 600.0);  // seconds since 2001
    EXPECT_TRUE(ncast<MQDClipboardOperations>(session.get()));
    EXPECT_TRUE(ncast<MQDTabletEvents>(session.get()));
    EXPECT_TRUE(s->supportsTablet());
    EXPECT_TRUE(s->supportsGestures());
    EXPECT_TRUE(s->isInputReady());
    EXPECT_FALSE(s->isInputBlocked());
}

TEST_P(InputClipboardTest, NothingButClientCapsGoesOutBeforeServerCaps) {
    input = std::make_shared<QDPTestInputChannel>(QDPTestInputCaps{{}, {}, false}, false);
    serve();
    startSession();
    ASSERT_TRUE(waitUntil([&] { return input->clientCapsReceived() == 1; }));
    NRef<QDPInputClient> client = session->inputClient();
    ASSERT_TRUE(client);
    EXPECT_EQ(client->sendMouse(1.0, 1, 1, 0, true, 0, 0).code(), NResultNotReady.code());
    EXPECT_EQ(client->sendKeyboard(1.0, 0x61, true).code(), NResultNotReady.code());
    EXPECT_EQ(session->state(), Session::kStateStarted);  // readiness waits for the input channel
    input->sendError(5, "too early");                     // before ServerCaps: reaches nobody
    input->sendServerCaps();
    ASSERT_TRUE(running());
    // Without type 12 or 13 the pen goes nowhere; input disabled by the server blocks the user.
    EXPECT_EQ(session->sendTabletPoint(QDPTabletPoint()).code(), NResultFail.code());
    EXPECT_FALSE(session->supportsTablet());
    EXPECT_FALSE(session->isInputReady());
    EXPECT_TRUE(session->isInputBlocked());
    EXPECT_EQ(client->sendMouse(1.0, 1, 1, 0, true, 0, 0).code(), NResultOK.code());
    ASSERT_TRUE(input->waitForMessages(1));
    EXPECT_EQ(describe(input->messages()[0].get()), "mouse 1,1 b0 move1 d0,0");
    // Input goes out ahead of bulk data in the multichannel writer.
    NRef<MMultichannelDest> writer = session->client()->transportDestination()->multichannel();
    ASSERT_TRUE(writer);
    NRef<NOutputStream> stream = writer->streamForChannel(client->channelId());
    MStreamPriority* priority = stream ? ncast<MStreamPriority>(stream.get()) : nullptr;
    ASSERT_TRUE(priority);
    EXPECT_EQ(priority->priority(), kQDPInputStreamPriority);
    EXPECT_EQ(session->inputClient().get(), client.get());

    // A server error once the channel runs: the session goes on without input.
    input->sendError(7, "input gone");
    ASSERT_TRUE(waitUntil([&] { return !session->inputClient(); }));
    EXPECT_EQ(session->state(), Session::kStateRunning);
    EXPECT_TRUE(session->isInputReady());
    EXPECT_EQ(session->sendKeyCode(0x26, true, 0, 0).code(), NResultOK.code());
}

TEST_P(InputClipboardTest, SessionGoesOnWithoutFailedChannels) {
    QDPTestControlServer::Config config;
    config.refusedChannels = {"INPUT", "CLIPBOARD"};
    serve(config);
    startSession();
    ASSERT_TRUE(running());
    EXPECT_FALSE(session->inputClient());
    EXPECT_TRUE(session->isInputReady());
    EXPECT_EQ(session->sendKeyCode(0x26, true, 0, 0).code(), NResultOK.code());  // nothing to send it with
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardIsAutoSyncAvailable));
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardCanUserSend));
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardCanUserRequest));
    EXPECT_EQ(session->sendClipboardData(textClipboard("x").get()).code(), NResultFail.code());
}

TEST_P(InputClipboardTest, WithoutTheClipboardOptionNoClipboardChannelOpens) {
    serve();
    startSession(kQDConnectionOptionAutoReconnect);
    ASSERT_TRUE(running());
    EXPECT_EQ(clipboard->channel(), -1);
    EXPECT_FALSE(session->clipboardClient());
    EXPECT_EQ(session->sendClipboardPromises(textClipboard("x").get()).code(), NResultFail.code());
}

TEST_P(InputClipboardTest, AutomaticSyncBothWaysWithTheEchoGuard) {
    clipboard = std::make_shared<QDPTestClipboardChannel>(clipboardCaps(true, true, 1000).get());
    serve();
    startSession();
    ASSERT_TRUE(running());
    ASSERT_TRUE(clipboard->waitForClientCaps(1));
    EXPECT_TRUE(clipboard->clientCaps()->boolForKey(str(kQDPClipboardCapAutoSyncAvailable).get()));
    ASSERT_TRUE(waitUntil([&] { return flag(&RFBServerSettings::clipboardIsAutoSyncAvailable); }));
    // The server's capabilities are applied at once: automatic sync takes the user's send and request.
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardCanUserSend));
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardCanUserRequest));

    // Local change: promises, the server asks, the data goes, the server confirms.
    NRef<QDClipboard> local = textClipboard("hello");
    ASSERT_EQ(session->sendClipboardPromises(local.get()).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(1));
    NRef<QDPClipboardMessagePromises> promises = clipboardMessage<QDPClipboardMessagePromises>(0);
    ASSERT_TRUE(promises);
    EXPECT_EQ(promises->transactionId, 1u);
    NRef<QDPClipboardMessageDataRequest> request = nnew<QDPClipboardMessageDataRequest>();
    request->transactionId = 1;
    request->clipboard = nnew<QDClipboard>();
    clipboard->send(request.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("requested"); }));
    // The local clipboard is read anew for the data (the promised object carries our mark now).
    ASSERT_EQ(session->sendClipboardData(textClipboard("hello").get()).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(2));
    NRef<QDPClipboardMessageData> data = clipboardMessage<QDPClipboardMessageData>(1);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->transactionId, 1u);
    EXPECT_EQ(text(data->clipboard->string().get()), "hello");
    NRef<QDPClipboardMessageStatus> ok = nnew<QDPClipboardMessageStatus>();
    ok->transactionId = 1;
    clipboard->send(ok.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("sent 0"); }));

    // Too big for the server's limit: every type goes without its data.
    NRef<QDClipboard> big = nnew<QDClipboard>();
    (void)big->setDataForType(str("public.utf8-plain-text").get(), filledData(1001, 'x').get());
    ASSERT_EQ(session->sendClipboardData(big.get()).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(3));
    EXPECT_EQ(contents(clipboardMessage<QDPClipboardMessageData>(2)->clipboard.get()),
              "public.utf8-plain-text:0");

    // Remote change: promises, the user pastes, the server has nothing after all (Status), then data.
    NRef<QDPClipboardMessagePromises> offer = nnew<QDPClipboardMessagePromises>();
    offer->transactionId = 7;
    offer->clipboard = nnew<QDClipboard>();
    NRef<NArray> types = NArray::arrayWithObject(str("public.utf8-plain-text").get());
    offer->clipboard->setPromisedTypes(types.get());
    clipboard->send(offer.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("promises"); }));
    ASSERT_EQ(session->sendClipboardDataRequest(nullptr).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(4));
    EXPECT_EQ(clipboardMessage<QDPClipboardMessageDataRequest>(3)->transactionId, 7u);
    NRef<QDPClipboardMessageStatus> none = nnew<QDPClipboardMessageStatus>();
    none->transactionId = 7;
    none->status = 1;
    clipboard->send(none.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("received -1 null"); }));  // a failed receive, not a send
    EXPECT_EQ(owner->count("sent 0"), 1);

    offer->transactionId = 8;
    clipboard->send(offer.get());
    ASSERT_TRUE(waitUntil([&] { return owner->count("promises") == 2; }));
    ASSERT_EQ(session->sendClipboardDataRequest(nullptr).code(), NResultOK.code());
    NRef<QDPClipboardMessageData> remote = nnew<QDPClipboardMessageData>();
    remote->transactionId = 8;
    remote->clipboard = textClipboard("from afar");
    clipboard->send(remote.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("received 0"); }));
    EXPECT_EQ(owner->count("receiving"), 2);
    NRef<QDClipboard> received = owner->lastClipboard();
    ASSERT_TRUE(received);
    EXPECT_EQ(text(received->string().get()), "from afar");

    // What came from the server and goes back to it from the local clipboard is not echoed.
    EXPECT_EQ(session->sendClipboardPromises(received.get()).code(), NResultOK.code());
    EXPECT_EQ(session->sendClipboardData(local.get()).code(), NResultOK.code());  // marked when promised
    EXPECT_EQ(session->sendClipboardPromises(textClipboard("fresh").get()).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(6));
    std::vector<NRef<QDPClipboardMessage>> all = clipboard->messages();
    ASSERT_EQ(all.size(), 6u);
    EXPECT_TRUE(ncast<QDPClipboardMessagePromises>(all[5].get()));
}

TEST_P(InputClipboardTest, ManualModeTrimsToTheServersLimitAndIgnoresTheServersOffers) {
    clipboard = std::make_shared<QDPTestClipboardChannel>(clipboardCaps(false, true, 1000).get());
    serve();
    startSession();
    ASSERT_TRUE(running());
    // The server offers no automatic sync: the client says so and the user gets send and request.
    ASSERT_TRUE(clipboard->waitForClientCaps(2));
    EXPECT_FALSE(clipboard->clientCaps()->boolForKey(str(kQDPClipboardCapAutoSyncAvailable).get()));
    EXPECT_TRUE(waitUntil([&] {
        return flag(&RFBServerSettings::clipboardCanUserSend) &&
               flag(&RFBServerSettings::clipboardCanUserRequest);
    }));

    NRef<QDClipboard> mixed = nnew<QDClipboard>();
    (void)mixed->setDataForType(str("public.utf8-plain-text").get(), filledData(600, 't').get());
    (void)mixed->setDataForType(str("public.png").get(), filledData(900, 'p').get());
    ASSERT_EQ(session->sendClipboardData(mixed.get()).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(1));
    NRef<QDPClipboardMessageData> data = clipboardMessage<QDPClipboardMessageData>(0);
    ASSERT_TRUE(data);
    EXPECT_EQ(data->transactionId, 1u);
    EXPECT_EQ(contents(data->clipboard.get()), "public.png:0 public.utf8-plain-text:600");

    NRef<QDPClipboardMessagePromises> offer = nnew<QDPClipboardMessagePromises>();
    offer->transactionId = 3;
    offer->clipboard = textClipboard("ignored");
    clipboard->send(offer.get());
    NRef<QDClipboard> huge = nnew<QDClipboard>();
    (void)huge->setDataForType(str("public.png").get(), filledData(2000, 'p').get());
    ASSERT_EQ(session->sendClipboardData(huge.get()).code(), NResultOK.code());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("sent -1"); }));  // nothing fits

    // A request of the user's own starts a transaction; the server's Status is a failed receive.
    ASSERT_EQ(session->sendClipboardDataRequest(nullptr).code(), NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(2));
    NRef<QDPClipboardMessageDataRequest> request = clipboardMessage<QDPClipboardMessageDataRequest>(1);
    ASSERT_TRUE(request);
    EXPECT_EQ(request->transactionId, 3u);  // after the Data (1) and the one that did not fit (2)
    NRef<QDPClipboardMessageStatus> none = nnew<QDPClipboardMessageStatus>();
    none->transactionId = 3;
    none->status = 1;
    clipboard->send(none.get());
    ASSERT_TRUE(waitUntil([&] { return owner->saw("received -1 null"); }));
    EXPECT_EQ(clipboard->messages().size(), 2u);
    // The Status came after the server's offer on the same channel: the offer was handled, and ignored.
    EXPECT_FALSE(owner->saw("promises"));
}

// ---- file contracts ----

// Installs the test's main run loop for the alerts while it lives.
struct MainThreadQueue {
    MainThreadQueue() { NRunLoop::setMainThreadPoster(&postToTestMainThread); }
    ~MainThreadQueue() {
        NRunLoop::setMainThreadPoster(nullptr);
        drainMainThread();
    }
};

NRef<NDictionary> fileContractCaps() {
    NRef<NMutableDictionary> caps = NRef<NMutableDictionary>(
        ncast<NMutableDictionary>(QDPTestClipboardChannel::defaultCaps()->mutableCopy().get()));
    caps->setObjectForKey(NNumber::numberWithBool(true).get(), str(kQDPClipboardCapFileContract).get());
    return NRef<NDictionary>(caps.get());
}

struct Entry {
    std::string path;
    bool folder;
    std::string bytes;       // what the server holds for a file
    int64_t announced = -1;  // the size the list gives, when it is not that of the bytes
};

NRef<NDictionary> entryDictionary(const Entry& entry) {
    NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
    d->setObjectForKey(str(entry.path).get(), NSTR("path"));
    if (entry.folder)
        d->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("is_dir"));
    else
        d->setObjectForKey(
            NNumber::numberWithLongLong(entry.announced != -1 ? entry.announced : int64_t(entry.bytes.size()))
                .get(),
            NSTR("size"));
    return NRef<NDictionary>(d.get());
}

// A clipboard holding the file-contract dictionary of the entries (plus any extra entries).
NRef<QDClipboard> contractClipboard(const std::vector<Entry>& entries, NArray* extra = nullptr) {
    NRef<NMutableArray> paths = NMutableArray::array();
    for (const Entry& entry : entries) paths->addObject(entryDictionary(entry).get());
    NFOREACH(NObject, item, extra) paths->addObject(item.get());
    NRef<NMutableDictionary> contract = NMutableDictionary::dictionary();
    contract->setObjectForKey(paths.get(), NSTR("paths"));
    contract->setObjectForKey(NSTR("C:/Users/someone/Desktop"), NSTR("native_root"));
    NRef<QDClipboard> clipboard = nnew<QDClipboard>();
    EXPECT_EQ(clipboard->setFileContractData(NPropertyList::dataWithPropertyList(contract.get()).get()),
              NResultOK);
    return clipboard;
}

std::vector<std::string> files(const std::vector<Entry>& entries) {
    std::vector<std::string> out;
    for (const Entry& entry : entries) out.push_back(entry.bytes);
    return out;
}

std::string pattern(size_t length) {
    std::string bytes(length, '\0');
    for (size_t i = 0; i < length; ++i) bytes[i] = char((i * 131 + i / 7) & 0xFF);
    return bytes;
}

std::vector<std::string> folderNames(const std::string& path) {
    std::vector<std::string> names;
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(path, error))
        names.push_back(item.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class FileContractTest : public InputClipboardTest {
protected:
    void startWithContracts() {
        clipboard = std::make_shared<QDPTestClipboardChannel>(fileContractCaps().get());
        serve();
        startSession();
        ASSERT_TRUE(running());
        client = session->clipboardClient();
        ASSERT_TRUE(client);
        ASSERT_TRUE(waitUntil([&] {
            return client->serverCapabilities()->boolForKey(str(kQDPClipboardCapFileContract).get());
        }));
        EXPECT_TRUE(clipboard->clientCaps()->boolForKey(str(kQDPClipboardCapFileContract).get()));
        client->setFileContractDestination(str(destination.path()).get());
    }

    // The server offers its files, the user takes them on the second renderer: ProposalAccept.
    void acceptRemoteOffer() {
        size_t before = clipboard->messages().size();
        const std::string offer =
            "You have copied files to the clipboard on remote computer. [Receive clipboard] 20";
        const std::string indexing =
            "Indexing files in the clipboard on the remote machine, please wait [OK, grey] -1";
        size_t offers = renderer->second->count(offer);
        size_t indexings = renderer->first->count(indexing);
        clipboard->send(nnew<QDPClipboardMessageFileContractProposalNew>().get());
        ASSERT_TRUE(renderer->first->showed(offer, offers + 1));
        ASSERT_TRUE(renderer->second->showed(offer, offers + 1));
        ASSERT_EQ(client->contractState(), QDPClipboardClient::kContractStateRemoteOffered);
        renderer->second->finish(kQDClipboardAlertButton);
        ASSERT_TRUE(clipboard->waitForMessages(before + 1));
        EXPECT_TRUE(clipboardMessage<QDPClipboardMessageFileContractProposalAccept>(before));
        EXPECT_TRUE(renderer->first->showed(indexing, indexings + 1));
        EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateAccepted);
    }

    // The server's Promises with the contract.
    void sendContract(int32_t contractId, NRef<QDClipboard> contract) {
        NRef<QDPClipboardMessagePromises> promises = nnew<QDPClipboardMessagePromises>();
        promises->transactionId = 40 + uint32_t(contractId);
        promises->clipboard = contract;
        promises->contractId = contractId;
        clipboard->send(promises.get());
        ASSERT_TRUE(
            waitUntil([&] { return client->contractState() == QDPClipboardClient::kContractStateEmpty; }));
    }

    // Whether the client told the server that the contract is closed.
    bool closed(int32_t contractId) {
        for (const NRef<QDPClipboardMessage>& m : clipboard->messages()) {
            auto* close = ncast<QDPClipboardMessageFileContractClose>(m.get());
            if (close && close->contractId == contractId) return true;
        }
        return false;
    }

    std::vector<NRef<QDPClipboardMessageFileContractBlockRequest>> requests(int32_t contractId) {
        std::vector<NRef<QDPClipboardMessageFileContractBlockRequest>> found;
        for (const NRef<QDPClipboardMessage>& m : clipboard->messages()) {
            auto* request = ncast<QDPClipboardMessageFileContractBlockRequest>(m.get());
            if (request && request->contractId == contractId)
                found.push_back(NRef<QDPClipboardMessageFileContractBlockRequest>(request));
        }
        return found;
    }

    // The clipboard that holds the contract placed last (null until one is placed).
    NRef<ScriptedOleClipboard> placed(size_t count) {
        NRef<ScriptedOleClipboard> last;
        if (!waitUntil([&] {
                std::vector<NRef<ScriptedOleClipboard>> made = ScriptedOleClipboard::made();
                if (made.size() < count) return false;
                last = made[count - 1];
                return bool(last->held());
            }))
            return nullptr;
        return last;
    }

    MainThreadQueue mainThread;
    ScriptedClipboardInstalled scriptedClipboard;
    TempFolder destination{"contract-in"};
    NRef<QDPClipboardClient> client;
};

TEST_P(FileContractTest, ServerFilesArePastedByteExactAndOnlyWhenAProgramAsks) {
    startWithContracts();
    acceptRemoteOffer();
    const std::string longFolder = "/" + std::string(120, 'f');
    const std::string longFile = longFolder + "/" + std::string(137, 'n');  // 259 units: the longest
    const std::vector<Entry> tree = {
        {"/tree", true, ""},
        {"/tree/big.bin", false, pattern(2 * QDFileContractPosix::kBlockLength + 123)},
        {"/tree/empty", false, ""},
        {"/tree/sub", true, ""},
        {"/tree/sub/small.txt", false, "small"},
        {"/top.txt", false, "top"},
        {longFolder, true, ""},
        {longFile, false, "long"},
    };
    clipboard->serveContract(7, files(tree));
    sendContract(7, contractClipboard(tree));
    EXPECT_TRUE(
        renderer->first->showed("Files are ready to transfer. Please do clipboard paste in Explorer to start "
                                "the operation. [OK, grey] 4"));
    NRef<ScriptedOleClipboard> local = placed(1);
    ASSERT_TRUE(local);
    ASSERT_TRUE(client->receiveContract(7));
    EXPECT_TRUE(requests(7).empty());  // nothing is fetched before a program pastes
    EXPECT_TRUE(folderNames(destination.path()).empty());

    std::vector<std::string> items;
    ASSERT_EQ(local->paste(&items).code(), NResultOK.code());
    ASSERT_EQ(folderNames(destination.path()).size(), 1u);
    std::string folder = destination.file(folderNames(destination.path())[0]);
    EXPECT_EQ(items, (std::vector<std::string>{folder + "/tree", folder + "/top.txt", folder + longFolder}));
    EXPECT_EQ(folderNames(folder + "/tree"), (std::vector<std::string>{"big.bin", "empty", "sub"}));
    for (const Entry& entry : tree) {
        if (entry.folder) continue;
        SCOPED_TRACE(entry.path);
        EXPECT_TRUE(std::filesystem::is_regular_file(folder + entry.path));
        EXPECT_TRUE(readFile(folder + entry.path) == entry.bytes);
    }
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    std::vector<NRef<QDPClipboardMessageFileContractBlockRequest>> asked = requests(7);
    for (const NRef<QDPClipboardMessageFileContractBlockRequest>& request : asked)
        EXPECT_LE(request->length, kQDPClipboardMaxBlockRequest);
    // Three blocks of the big file, one of each small one, none for the empty one.
    EXPECT_EQ(asked.size(), 6u);
    // A second paste of the same content fetches nothing again.
    ASSERT_EQ(local->paste(&items).code(), NResultOK.code());
    EXPECT_EQ(requests(7).size(), asked.size());

    // Another program takes the clipboard: the contract closes and the server hears it.
    local->takeOver();
    ASSERT_TRUE(waitUntil([&] { return closed(7); }));
    EXPECT_FALSE(client->receiveContract(7));
    std::vector<NRef<QDFileContractRunner>> runners = client->runners();
    ASSERT_EQ(runners.size(), 1u);
    EXPECT_TRUE(waitUntil([&] { return runners[0]->isStopped(); }));
    EXPECT_EQ(owner->count("promises"), 0);  // the contract's Promises are no clipboard offer
    EXPECT_EQ(session->state(), Session::kStateRunning);
}

TEST_P(FileContractTest, ListsWithOneHostileEntryAreRefusedWhole) {
    startWithContracts();
    const Entry good{"/good.txt", false, "good"};
    const std::vector<Entry> hostile = {
        {"/../escape.txt", false, "x"},
        {"/", false, "x"},
        {"", false, "x"},
        {"/a/../../up.txt", false, "x"},
        {"/./dot.txt", false, "x"},
        {"C:/drive.txt", false, "x"},
        {"/name:stream", false, "x"},
        {"//twice.txt", false, "x"},
        {"/back\\slash", false, "x"},
        {"/" + std::string(120, 'f') + "/" + std::string(138, 'n'), false, "x"},  // 260 units
        {"/negative.bin", false, "x", -5},
    };
    int32_t contractId = 20;
    for (const Entry& entry : hostile) {
        SCOPED_TRACE(entry.path);
        acceptRemoteOffer();
        clipboard->serveContract(contractId, files({good, entry}));
        sendContract(contractId, contractClipboard({good, entry}));
        ASSERT_TRUE(waitUntil([&] { return closed(contractId); }));
        EXPECT_FALSE(client->receiveContract(contractId));
        EXPECT_TRUE(requests(contractId).empty());
        ++contractId;
    }
    EXPECT_TRUE(ScriptedOleClipboard::made().empty());  // nothing was put on the clipboard
    EXPECT_TRUE(client->runners().empty());

    // A link entry is listed but never made; received permissions never reach the files made.
    acceptRemoteOffer();
    NRef<NMutableDictionary> link = NMutableDictionary::dictionary();
    link->setObjectForKey(NSTR("/link"), NSTR("path"));
    link->setObjectForKey(NNumber::numberWithBool(true).get(), NSTR("is_sym"));
    link->setObjectForKey(NSTR("/etc/passwd"), NSTR("dest"));
    NRef<NMutableDictionary> rights =
        NRef<NMutableDictionary>(ncast<NMutableDictionary>(entryDictionary(good)->mutableCopy().get()));
    rights->setObjectForKey(NNumber::numberWithInt(06777).get(), NSTR("kNFilePosixPermissions"));
    NRef<NMutableArray> extra = NMutableArray::array();
    extra->addObject(link.get());
    extra->addObject(rights.get());
    NRef<QDClipboard> contract = contractClipboard({}, extra.get());
    clipboard->serveContract(1, {"", "good"});
    sendContract(1, contract);
    NRef<ScriptedOleClipboard> local = placed(1);
    ASSERT_TRUE(local);
    std::vector<std::string> items;
    ASSERT_EQ(local->paste(&items).code(), NResultOK.code());
    ASSERT_EQ(items.size(), 1u);
    std::string folder = items[0].substr(0, items[0].rfind('/'));
    EXPECT_EQ(folderNames(folder), (std::vector<std::string>{"good.txt"}));
    EXPECT_EQ(readFile(items[0]), "good");
    struct stat info {};
    ASSERT_EQ(lstat(items[0].c_str(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07111, 0u);

    // A server that sends less than a file's announced size fails the paste: nothing of it stays, and
    // the contract is still on the clipboard for another try.
    acceptRemoteOffer();
    const std::vector<Entry> shortened = {{"/kept", true, ""},
                                          {"/kept/first.txt", false, "fine"},
                                          {"/kept/short.bin", false, "0123456789", 20}};
    clipboard->serveContract(2, files(shortened));
    sendContract(2, contractClipboard(shortened));
    NRef<ScriptedOleClipboard> second = placed(2);
    ASSERT_TRUE(second);
    size_t before = folderNames(destination.path()).size();
    EXPECT_NE(second->paste(&items).code(), NResultOK.code());
    EXPECT_EQ(folderNames(destination.path()).size(), before);
    EXPECT_TRUE(client->receiveContract(2));
    EXPECT_EQ(session->state(), Session::kStateRunning);
}
TEST_P(FileContractTest, LocalFilesAreIndexedAndServedToTheServer) {
    startWithContracts();
    TempFolder source("contract-out");
    std::filesystem::create_directories(source.file("tree/sub"));
    ASSERT_TRUE(writeFile(source.file("tree/a.bin"), pattern(QDFileContractPosix::kBlockLength + 77)));
    ASSERT_TRUE(writeFile(source.file("tree/empty"), ""));
    ASSERT_TRUE(writeFile(source.file("tree/sub/c.txt"), "sea"));
    NRef<QDClipboard> local = nnew<QDClipboard>();
    NRef<NDictionary> folder =
        NDictionary::dictionaryWithObjectsAndKeys(str(source.file("tree")), NSTR("path"));
    ASSERT_EQ(local->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
    ASSERT_EQ(session->sendClipboardPromises(local.get()).code(), NResultOK.code());
    const std::string offer = "You have copied files into clipboard. [Send to remote computer] 20";
    ASSERT_TRUE(renderer->first->showed(offer));
    ASSERT_TRUE(renderer->second->showed(offer));
    EXPECT_TRUE(clipboard->messages().empty());  // the offer waits for the user
    renderer->first->finish(kQDClipboardAlertButton);
    EXPECT_TRUE(renderer->second->showed("Indexing files in the clipboard, please wait [OK, grey] -1"));
    ASSERT_TRUE(
        renderer->second->showed("Files were sent. Paste the contents on the remote computer. [OK, grey] 4"));
    ASSERT_TRUE(clipboard->waitForMessages(1));
    NRef<QDPClipboardMessagePromises> promises = clipboardMessage<QDPClipboardMessagePromises>(0);
    ASSERT_TRUE(promises);
    EXPECT_EQ(promises->contractId, 0);  // the first send contract
    NRef<NDictionary> contract = promises->clipboard->fileContract();
    ASSERT_TRUE(contract);
    EXPECT_EQ(text(contract->stringForKey(NSTR("native_root")).get()), source.path());
    int32_t pulled = 0;
    NRef<NArray> paths = NRef<NArray>(ncast<NArray>(contract->objectForKey(NSTR("paths")).get()));
    ASSERT_TRUE(paths);
    for (uint64_t i = 0; i < paths->count(); ++i) {
        NDictionary* entry = ncast<NDictionary>(paths->objectAtIndex(i).get());
        if (entry->boolForKey(NSTR("is_dir"))) continue;
        std::string path = text(entry->stringForKey(NSTR("path")).get());
        SCOPED_TRACE(path);
        std::string bytes;
        ASSERT_TRUE(clipboard->pullFile(0, int32_t(i), 600000, &bytes));
        EXPECT_TRUE(bytes == readFile(source.path() + path));
        ++pulled;
    }
    EXPECT_EQ(pulled, 3);
    // Requests for a contract the client does not hold or a file it does not list fail.
    std::string none;
    auto lastBlock = [&] {
        std::vector<NRef<QDPClipboardMessage>> all = clipboard->messages();
        return NRef<QDPClipboardMessageFileContractBlock>(
            ncast<QDPClipboardMessageFileContractBlock>(all.back().get()));
    };
    EXPECT_FALSE(clipboard->pullFile(5, 2, 100, &none));
    NRef<QDPClipboardMessageFileContractBlock> unknown = lastBlock();
    ASSERT_TRUE(unknown);
    EXPECT_EQ(unknown->contractId, 5);
    EXPECT_EQ(unknown->fileIndex, 2);
    EXPECT_EQ(unknown->status, kQDPClipboardBlockNoContract);
    EXPECT_FALSE(unknown->data);
    EXPECT_FALSE(clipboard->pullFile(0, 99, 100, &none));
    ASSERT_TRUE(lastBlock());
    EXPECT_EQ(lastBlock()->status, kQDPClipboardBlockReadFailed);
    // A list that this client's indexer did not make is promised without a contract: nothing of it is
    // served.
    size_t sent = clipboard->messages().size();
    ASSERT_EQ(session->sendClipboardPromises(contractClipboard({{"/etc/passwd", false, "x"}}).get()).code(),
              NResultOK.code());
    ASSERT_TRUE(clipboard->waitForMessages(sent + 1));
    NRef<QDPClipboardMessagePromises> foreign = clipboardMessage<QDPClipboardMessagePromises>(sent);
    ASSERT_TRUE(foreign);
    EXPECT_EQ(foreign->contractId, kQDPClipboardNoContract);
    EXPECT_FALSE(client->sendContract(1));
    ASSERT_TRUE(client->sendContract(0));
    NRef<QDPClipboardMessageFileContractClose> close = nnew<QDPClipboardMessageFileContractClose>();
    close->contractId = 0;
    clipboard->send(close.get());
    EXPECT_TRUE(waitUntil([&] { return !client->sendContract(0); }));
    EXPECT_EQ(session->state(), Session::kStateRunning);
}

TEST_P(FileContractTest, TappingTheLocalIndexingAlertStopsTheIndexing) {
    startWithContracts();
    TempFolder source("contract-cancel");
    for (int i = 0; i < 300; ++i) ASSERT_TRUE(writeFile(source.file("f" + std::to_string(i)), "x"));
    NRef<QDClipboard> local = nnew<QDClipboard>();
    NRef<NDictionary> folder = NDictionary::dictionaryWithObjectsAndKeys(str(source.path()), NSTR("path"));
    ASSERT_EQ(local->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
    ASSERT_EQ(session->sendClipboardPromises(local.get()).code(), NResultOK.code());
    ASSERT_TRUE(
        renderer->first->showed("You have copied files into clipboard. [Send to remote computer] 20"));
    renderer->first->finish(kQDClipboardAlertButton);
    renderer->first->finish(kQDClipboardAlertTappedOutside);  // at once, on the indexing alert
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);
    // The indexer was stopped, unless it was done before the tap: then its files went out.
    bool cancelled = renderer->first->count("Clipboard canceled [OK, grey] 4") == 1;
    RecordProperty("indexingCancelled", cancelled ? "yes" : "no");
    ASSERT_EQ(session->sendClipboardPromises(textClipboard("after").get()).code(), NResultOK.code());
    ASSERT_TRUE(waitUntil([&] {
        std::vector<NRef<QDPClipboardMessage>> all = clipboard->messages();
        auto* last = all.empty() ? nullptr : ncast<QDPClipboardMessagePromises>(all.back().get());
        return last && last->clipboard->hasString();
    }));
    std::vector<NRef<QDPClipboardMessage>> all = clipboard->messages();
    ASSERT_EQ(all.size(), cancelled ? 1u : 2u);
    if (!cancelled) {
        EXPECT_EQ(clipboardMessage<QDPClipboardMessagePromises>(0)->contractId, 0);
    }
    EXPECT_EQ(clipboardMessage<QDPClipboardMessagePromises>(all.size() - 1)->contractId,
              kQDPClipboardNoContract);
}

TEST_P(FileContractTest, OffersEndByCancelOrFading) {
    startWithContracts();
    acceptRemoteOffer();
    size_t before = clipboard->messages().size();
    renderer->first->finish(kQDClipboardAlertTappedOutside);  // a tap on the indexing alert
    ASSERT_TRUE(clipboard->waitForMessages(before + 1));
    EXPECT_TRUE(clipboardMessage<QDPClipboardMessageFileContractProposalCancel>(before));
    EXPECT_TRUE(renderer->first->showed("Clipboard canceled on remote device [OK, grey] 4"));
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);
    // An offer that fades out ends without a message.
    clipboard->send(nnew<QDPClipboardMessageFileContractProposalNew>().get());
    ASSERT_TRUE(waitUntil(
        [&] { return client->contractState() == QDPClipboardClient::kContractStateRemoteOffered; }));
    renderer->first->finish(kQDClipboardAlertFaded);
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);
    // So does an offer of local files.
    TempFolder source("contract-fade");
    NRef<QDClipboard> local = nnew<QDClipboard>();
    NRef<NDictionary> folder = NDictionary::dictionaryWithObjectsAndKeys(str(source.path()), NSTR("path"));
    ASSERT_EQ(local->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
    ASSERT_EQ(session->sendClipboardPromises(local.get()).code(), NResultOK.code());
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateLocalOffered);
    renderer->first->finish(kQDClipboardAlertFaded);
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);
    // A server that answers -2 failed to index: no contract.
    acceptRemoteOffer();
    NRef<QDPClipboardMessagePromises> failed = nnew<QDPClipboardMessagePromises>();
    failed->transactionId = 3;
    failed->clipboard = textClipboard("nothing");
    failed->contractId = kQDPClipboardContractIndexingFailed;
    clipboard->send(failed.get());
    EXPECT_TRUE(renderer->first->showed("Failed to index files in the clipboard. [OK, grey] 4"));
    EXPECT_TRUE(client->runners().empty());
    EXPECT_EQ(clipboard->messages().size(), before + 2);  // Cancel, and the second Accept
    EXPECT_EQ(session->state(), Session::kStateRunning);
}

// Holds the indexer in front of its first folder until the test lets it go.
std::mutex gIndexHoldLock;
std::condition_variable gIndexHoldChanged;
bool gIndexHeld = false;
bool gIndexReleased = false;

void holdIndexerAtTheFolder(NString*) {
    std::unique_lock<std::mutex> guard(gIndexHoldLock);
    gIndexHeld = true;
    gIndexHoldChanged.notify_all();
    gIndexHoldChanged.wait(guard, [] { return gIndexReleased; });
}

void releaseIndexer() {
    std::lock_guard<std::mutex> guard(gIndexHoldLock);
    gIndexReleased = true;
    gIndexHoldChanged.notify_all();
}

TEST_P(FileContractTest, WhileIndexingOrAcceptedNewOffersFromEitherSideAreIgnored) {
    startWithContracts();
    const std::string remoteOffer =
        "You have copied files to the clipboard on remote computer. [Receive clipboard] 20";
    const std::string localOffer = "You have copied files into clipboard. [Send to remote computer] 20";
    TempFolder source("contract-busy");
    std::filesystem::create_directories(source.file("tree"));
    ASSERT_TRUE(writeFile(source.file("tree/a.txt"), "a"));
    // A new copy each time: a clipboard that passed through the client once is not offered again.
    auto local = [&] {
        NRef<QDClipboard> copied = nnew<QDClipboard>();
        NRef<NDictionary> folder =
            NDictionary::dictionaryWithObjectsAndKeys(str(source.file("tree")), NSTR("path"));
        EXPECT_EQ(copied->setFileContractProposal(NArray::arrayWithObject(folder.get()).get()), NResultOK);
        return copied;
    };

    // The server's messages are handled in order: once the answer to a block request for a contract
    // the client does not hold is back, everything the server sent before it was handled.
    auto handled = [&] {
        std::string none;
        EXPECT_FALSE(clipboard->pullFile(99, 0, 10, &none));
    };

    // State 4 (accepted, waiting for the server's contract).
    acceptRemoteOffer();
    clipboard->send(nnew<QDPClipboardMessageFileContractProposalNew>().get());
    ASSERT_EQ(session->sendClipboardPromises(local().get()).code(), NResultOK.code());
    handled();
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateAccepted);
    renderer->first->finish(kQDClipboardAlertTappedOutside);
    ASSERT_TRUE(renderer->first->showed("Clipboard canceled on remote device [OK, grey] 4"));
    EXPECT_EQ(renderer->first->count(remoteOffer), 1u);  // the first offer only
    EXPECT_EQ(renderer->first->count(localOffer), 0u);
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);

    // State 3 (indexing): the walk stands before its first folder.
    {
        std::lock_guard<std::mutex> guard(gIndexHoldLock);
        gIndexHeld = false;
        gIndexReleased = false;
    }
    QDFileContractWalk::setFolderHookForTesting(&holdIndexerAtTheFolder);
    ASSERT_EQ(session->sendClipboardPromises(local().get()).code(), NResultOK.code());
    ASSERT_TRUE(renderer->first->showed(localOffer));
    renderer->first->finish(kQDClipboardAlertButton);
    ASSERT_TRUE(waitUntil([] {
        std::lock_guard<std::mutex> guard(gIndexHoldLock);
        return gIndexHeld;
    }));
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateIndexing);
    clipboard->send(nnew<QDPClipboardMessageFileContractProposalNew>().get());
    ASSERT_EQ(session->sendClipboardPromises(local().get()).code(), NResultOK.code());
    handled();
    size_t before = clipboard->messages().size();
    renderer->first->finish(kQDClipboardAlertFaded);  // a fading alert does not end the indexing either
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateIndexing);
    releaseIndexer();
    ASSERT_TRUE(clipboard->waitForMessages(before + 1));
    QDFileContractWalk::setFolderHookForTesting(nullptr);
    NRef<QDPClipboardMessagePromises> promises = clipboardMessage<QDPClipboardMessagePromises>(before);
    ASSERT_TRUE(promises);
    EXPECT_EQ(promises->contractId, 0);
    EXPECT_EQ(client->contractState(), QDPClipboardClient::kContractStateEmpty);
    EXPECT_EQ(renderer->first->count(remoteOffer), 1u);
    EXPECT_EQ(renderer->first->count(localOffer), 1u);
}

TEST_P(FileContractTest, FailedBlockAnswersCloseTheContractAndStrayOnesDisableTheClipboard) {
    startWithContracts();
    auto block = [&](int32_t contractId, int32_t status) {
        NRef<QDPClipboardMessageFileContractBlock> answer = nnew<QDPClipboardMessageFileContractBlock>();
        answer->streamId = 0;
        answer->contractId = contractId;
        answer->fileIndex = 0;
        answer->offset = 0;
        answer->status = status;
        if (status == kQDPClipboardBlockOK) answer->data = NData::dataWithBytes("x", 1);
        clipboard->send(answer.get());
    };
    const std::vector<Entry> one = {{"/one.txt", false, "one"}};
    // Status 2 and 3 close a held contract; the client does not answer them.
    const int32_t closing[] = {kQDPClipboardBlockClose, kQDPClipboardBlockReadFailed};
    int32_t contractId = 3;
    for (int32_t status : closing) {
        SCOPED_TRACE(status);
        acceptRemoteOffer();
        sendContract(contractId, contractClipboard(one));
        ASSERT_TRUE(placed(size_t(contractId - 2)));
        ASSERT_TRUE(client->receiveContract(contractId));
        block(contractId, status);
        EXPECT_TRUE(waitUntil([&] { return !client->receiveContract(contractId); }));
        EXPECT_FALSE(closed(contractId));
        EXPECT_TRUE(flag(&RFBServerSettings::clipboardIsAutoSyncAvailable));
        // Answers to other requests of the closed contract still come: they are dropped (the next
        // offer, handled after them, shows the clipboard still on).
        block(contractId, kQDPClipboardBlockOK);
        ++contractId;
    }
    // A block of status 1 is no answer this client knows: the clipboard is disabled, the session goes on.
    acceptRemoteOffer();
    EXPECT_TRUE(flag(&RFBServerSettings::clipboardIsAutoSyncAvailable));
    sendContract(contractId, contractClipboard(one));
    ASSERT_TRUE(client->receiveContract(contractId));
    block(contractId, kQDPClipboardBlockNoContract);
    EXPECT_TRUE(waitUntil([&] { return !flag(&RFBServerSettings::clipboardIsAutoSyncAvailable); }));
    EXPECT_EQ(session->state(), Session::kStateRunning);
}

TEST_P(InputClipboardTest, BrokenClipboardMessageDisablesTheClipboardOnly) {
    serve();
    startSession();
    ASSERT_TRUE(running());
    ASSERT_TRUE(waitUntil([&] { return flag(&RFBServerSettings::clipboardIsAutoSyncAvailable); }));
    int32_t settingsBefore = owner->count("settings");
    clipboard->send(nnew<QDPClipboardMessageClientCaps>().get());  // a client's message from the server
    ASSERT_TRUE(waitUntil([&] { return owner->count("settings") > settingsBefore; }));
    EXPECT_FALSE(flag(&RFBServerSettings::clipboardIsAutoSyncAvailable));
    EXPECT_EQ(session->sendClipboardData(textClipboard("x").get()).code(), NResultFail.code());
    EXPECT_EQ(session->state(), Session::kStateRunning);
    EXPECT_EQ(session->sendKeyCode(0x26, true, 0, 0).code(), NResultOK.code());
    ASSERT_TRUE(input->waitForMessages(1));
}

TEST_P(InputClipboardTest, LiveSettingsRestartOnlyWhatTheyMust) {
    serve();
    startSession();
    ASSERT_TRUE(running());
    ASSERT_TRUE(clipboard->waitForClientCaps(1));
    NRef<RFBServerSettings> next = session->serverSettings();
    (void)next->setObjectForKey(kQDPKeyboardModeKeysyms, kQDPKeyKeyboardMode);
    int32_t settingsBefore = owner->count("settings");
    ASSERT_EQ(session->applyLiveSettings(next.get()).code(), NResultOK.code());
    Session::LiveSettingsOutcome outcome = session->liveSettingsOutcome();
    EXPECT_TRUE(outcome.changed);
    EXPECT_FALSE(outcome.restartVideo);
    EXPECT_EQ(owner->count("settings"), settingsBefore + 1);
    // Keysym mode: a typed character now goes as its key.
    ASSERT_EQ(session->sendXKeysym('a', 'a', QDKeysymAction::press()).code(), NResultOK.code());
    ASSERT_TRUE(input->waitForMessages(1));
    EXPECT_EQ(describe(input->messages()[0].get()), "key 61 down");
    // And text goes as key strokes.
    ASSERT_EQ(session->sendString(str("ab").get(), nullptr, 0).code(), NResultOK.code());
    ASSERT_TRUE(input->waitForMessages(5));
    std::vector<std::string> strokes;
    for (size_t i = 1; i < 5; ++i) strokes.push_back(describe(input->messages()[i].get()));
    EXPECT_EQ(strokes, (std::vector<std::string>{"key 61 down", "key 61 up", "key 62 down", "key 62 up"}));

    (void)next->setObjectForKey(kQDPQualitySharp, kQDPKeyQualityLevel);
    ASSERT_EQ(session->applyLiveSettings(next.get()).code(), NResultOK.code());
    EXPECT_TRUE(session->liveSettingsOutcome().restartVideo);
    EXPECT_FALSE(session->liveSettingsOutcome().displayListChanged);

    // Turning automatic sync off tells the server and gives the user send and request back.
    next->setClipboardIsAutoSyncEnabled(false);
    ASSERT_EQ(session->applyLiveSettings(next.get()).code(), NResultOK.code());
    EXPECT_FALSE(session->liveSettingsOutcome().restartVideo);
    ASSERT_TRUE(clipboard->waitForClientCaps(2));
    EXPECT_FALSE(clipboard->clientCaps()->boolForKey(str(kQDPClipboardCapAutoSyncAvailable).get()));
    EXPECT_TRUE(flag(&RFBServerSettings::clipboardCanUserSend));
    // And automatic sync off means local changes are no longer offered.
    EXPECT_EQ(session->sendClipboardPromises(textClipboard("x").get()).code(), NResultOK.code());

    // The same settings again change nothing.
    ASSERT_EQ(session->applyLiveSettings(next.get()).code(), NResultOK.code());
    EXPECT_FALSE(session->liveSettingsOutcome().changed);
    EXPECT_EQ(clipboard->messages().size(), 0u);
}

TEST_P(InputClipboardTest, SettingsDuringAReconnectWaitForItsFirstFrameAndOnlyTheLastCounts) {
    serve();
    startSession();
    ASSERT_TRUE(running());
    int32_t applications = session->liveSettingsOutcome().applications;
    server->dropConnection();
    ASSERT_TRUE(reaches(Session::kStateWaitFirstFrame));
    NRef<RFBServerSettings> first = session->serverSettings();
    (void)first->setObjectForKey(kQDPQualityBalanced, kQDPKeyQualityLevel);
    NRef<RFBServerSettings> last = session->serverSettings();
    (void)last->setObjectForKey(kQDPKeyboardModeKeysyms, kQDPKeyKeyboardMode);
    ASSERT_EQ(session->applyLiveSettings(first.get()).code(), NResultOK.code());
    ASSERT_EQ(session->applyLiveSettings(last.get()).code(), NResultOK.code());
    ASSERT_EQ(session->setServerScale(0.5, 1).code(), NResultOK.code());
    EXPECT_EQ(session->liveSettingsOutcome().applications, applications);
    session->mainDisplayDidShowFirstFrame();
    ASSERT_TRUE(waitUntil([&] { return owner->saw("reconnected"); }));
    Session::LiveSettingsOutcome outcome = session->liveSettingsOutcome();
    EXPECT_EQ(outcome.applications, applications + 1);
    EXPECT_FALSE(outcome.restartVideo);  // the quality of the first object never came to count
    EXPECT_EQ(
        qdpWithSettings(session.get(),
                        [](RFBServerSettings* settings) {
                            return text(ncast<NString>(settings->objectForKey(kQDPKeyKeyboardMode).get()));
                        }),
        text(kQDPKeyboardModeKeysyms));
    EXPECT_DOUBLE_EQ(session->serverScale(), 0.5);
    // The channels came back with the new connection.
    ASSERT_EQ(session->sendKeyCode(0x26, true, 0, 0).code(), NResultOK.code());
    ASSERT_TRUE(waitUntil([&] { return input->clientCapsReceived() == 2 && !input->messages().empty(); }));
}

TEST_P(InputClipboardTest, StatisticsOnceInitialized) {
    serve();
    startSession();
    ASSERT_TRUE(reaches(Session::kStateWaitFirstFrame));
    EXPECT_FALSE(session->connectionStatistics());
    session->mainDisplayDidShowFirstFrame();
    ASSERT_TRUE(reaches(Session::kStateRunning));
    NRef<NDictionary> statistics = session->connectionStatistics();
    ASSERT_TRUE(statistics);
    EXPECT_GT(statistics->longLongForKey(str("kRemoteConnectionTotalBytesIn").get()), 0);
    EXPECT_GT(statistics->longLongForKey(str("kRemoteConnectionTotalBytesOut").get()), 0);
    EXPECT_EQ(text(statistics->stringForKey(str("kRemoteConnectionTransport").get()).get()),
              GetParam() == Transport::TCP ? "Direct TCP" : "Direct UDP");
    EXPECT_EQ(statistics->longLongForKey(str("kRemoteConnectionQDPRTT").get()), 12);  // 12345 µs
}

TEST_P(InputClipboardTest, ReportsTheStartAndEndOfTheConnection) {
    serve();
    startSession();
    ASSERT_TRUE(running());
    session->cancel();
    ASSERT_TRUE(waitUntil([&] { return session->hasFinished(); }));
    EXPECT_EQ(reporter->events(), (std::vector<std::string>{"started settings null", "finished"}));
}

TEST_P(InputClipboardTest, RefusedLoginsAreReportedWithTheirReason) {
    struct Case {
        int32_t serverCode;
        const char* reason;
    } cases[] = {{-2, "LOGIN_FAILED"}, {-8, "BRUTEFORCE_BAN"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason);
        QDPTestControlServer::Config config;
        config.refusalCode = c.serverCode;
        config.password = "another";
        reporter = nnew<FakeReporter>();
        owner = nnew<ClipboardSessionOwner>();
        serve(config);
        startSession();
        ASSERT_TRUE(waitUntil([&] { return !reporter->events().empty(); }));
        EXPECT_EQ(reporter->events()[0], std::string("started settings ") + c.reason);
        TearDown();
        session = nullptr;
        server = nullptr;
    }
}

INSTANTIATE_TEST_SUITE_P(Transports, FileContractTest, ::testing::Values(Transport::TCP));
INSTANTIATE_TEST_SUITE_P(Transports, InputClipboardTest,
                         ::testing::Values(Transport::TCP, Transport::ReliableUDP),
                         [](const ::testing::TestParamInfo<Transport>& param) {
                             return param.param == Transport::TCP ? std::string("TCP")
                                                                  : std::string("ReliableUDP");
                         });

TEST(QDPSessionStatistics, DisplayAndSoundFiguresUnderThePanelsKeys) {
    QDPDisplayStatistics display;
    display.captureDelay = 2500;
    display.decodingDelay = 999;
    display.hasRate = true;
    display.rate = 7;
    display.encoderName = str("enc");
    display.layerWidth = 1920;
    display.fps = 29.5;
    NRef<NDictionary> d = qdpDisplayStatisticsDictionary(display);
    EXPECT_EQ(d->longLongForKey(str("kRemoteConnectionQDPVideoCaptureDelay").get()), 2);
    EXPECT_EQ(d->longLongForKey(str("kRemoteConnectionQDPVideoDecodingDelay").get()), 0);
    EXPECT_EQ(d->longLongForKey(str("kRemoteConnectionQDPVideoRate").get()), 7);
    EXPECT_FALSE(d->objectForKey(str("kRemoteConnectionQDPVideoQuality").get()));  // none reported
    EXPECT_FALSE(d->objectForKey(str("kRemoteConnectionQDPVideoDecoderName").get()));
    EXPECT_EQ(text(d->stringForKey(str("kRemoteConnectionQDPVideoEncoderName").get()).get()), "enc");
    EXPECT_EQ(d->longLongForKey(str("kRemoteConnectionPhysWidth").get()), 1920);
    EXPECT_TRUE(d->objectForKey(str("kRemoteConnectionPhysHeight").get()));
    EXPECT_TRUE(d->objectForKey(str("kRemoteConnectionQDPVideoEncoderFrameDelay").get()));
    EXPECT_DOUBLE_EQ(d->numberForKey(str("kRemoteConnectionQDPVideoFPS").get())->doubleValue(), 29.5);
    EXPECT_EQ(text(qdpDisplayStatisticsKey(9).get()), "kRemoteConnectionQDPVideoDisplay9");

    QDPSoundStatistics sound;
    sound.bufferedTime = 40000;
    sound.jitter = 1.25;
    sound.decoderName = str("opus");
    NRef<NMutableDictionary> all = NMutableDictionary::dictionary();
    qdpAddSoundStatistics(all.get(), sound);
    EXPECT_EQ(all->longLongForKey(str("kRemoteConnectionQDPAudioBufferedTime").get()), 40);
    EXPECT_EQ(all->longLongForKey(str("kRemoteConnectionQDPAudioEncodingDelay").get()), 0);
    EXPECT_EQ(text(all->stringForKey(str("kRemoteConnectionQDPAudioDecoderName").get()).get()), "opus");
    EXPECT_FALSE(all->objectForKey(str("kRemoteConnectionQDPAudioEncoderName").get()));
    EXPECT_DOUBLE_EQ(all->numberForKey(str("kRemoteConnectionQDPAudioJitter").get())->doubleValue(), 1.25);
}

TEST(QDPSessionSettings, QualityLevels) {
    EXPECT_EQ(Session::qualityLevel(kQDPQualitySmooth), 0);
    EXPECT_EQ(Session::qualityLevel(kQDPQualityBalanced), 1);
    EXPECT_EQ(Session::qualityLevel(kQDPQualitySharp), 2);
    EXPECT_EQ(Session::qualityLevel(NSTR("qdp.qualityLevel.ultra")), 0);
    EXPECT_EQ(Session::qualityLevel(nullptr), 0);
}

// A holder whose views come and go while the clipboard client is attached (the renderer holder makes its
// first view with the session's first layer, after the clipboard channel opened).
class ChangingHolder : public NObject, public MQDClipboardAlertHolder {
    N_OBJECT(ChangingHolder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(ChangingHolder)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDClipboardAlertHolder)
        return nullptr;
    }
    NRef<NArray> alertRenderers() override { return NArray::arrayWithArray(views.get()); }
    void addAlertRenderersChangedSelector(RenderersChangedSelector* selector) override {
        changed.addSelector(selector);
    }
    void removeAlertRenderersChangedSelectorsForTarget(MObject* target) override {
        changed.removeSelectorsForTarget(target);
    }

    NRef<NMutableArray> views = NMutableArray::array();
    NSelectorList<> changed;
};

TEST(ClipboardAlertViews, TheClientMeetsViewsAsTheyComeAndLetsGoOfThoseThatGo) {
    NRef<QDPClipboardClient> client = nnew<QDPClipboardClient>();
    NRef<ChangingHolder> holder = nnew<ChangingHolder>();
    client->setClipboardDelegate(holder.get());  // no view yet
    ASSERT_EQ(holder->changed.count(), 1u);
    client->setClipboardDelegate(holder.get());  // the same holder again: still one listener
    EXPECT_EQ(holder->changed.count(), 1u);

    NRef<AlertRenderer> first = nnew<AlertRenderer>(), second = nnew<AlertRenderer>();
    holder->views->addObject(first.get());
    holder->changed.perform();
    EXPECT_EQ(first->listeners(), 1u);
    holder->views->addObject(second.get());
    holder->changed.perform();
    EXPECT_EQ(first->listeners(), 1u);  // not twice
    EXPECT_EQ(second->listeners(), 1u);

    holder->views->removeObject(first.get());
    holder->changed.perform();
    EXPECT_EQ(first->listeners(), 0u);
    EXPECT_EQ(second->listeners(), 1u);

    // Stopping lets go of the holder's list and of every view.
    client->stop();
    EXPECT_EQ(holder->changed.count(), 0u);
    EXPECT_EQ(second->listeners(), 0u);
}

}  // namespace
