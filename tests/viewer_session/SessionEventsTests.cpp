// The Qt viewer once it is attached to its session: the session's events (fired on the session's lists
// and reposted to the GUI thread) reach every live window and no other; the local-cursor choice; a
// restart that holds lock notices back; events that arrive after the viewer was let go; a screenshot of
// several windows; a render view that cannot be made ending the session through the server connection.
#include <gtest/gtest.h>

#include <QImage>
#include <functional>
#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "foundation/containers/NData.h"
#include "media/imaging/NBitmap.h"
#include "platform/direct3d/qt/ND3D11System.h"
#include "settings/RFBServerSettingsKeys.h"
#include "viewer/qt/session/QDQtViewerWindowLink.h"

using namespace viewertest;

namespace {

NRef<NBitmap> solidBitmap(int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b) {
    std::vector<uint8_t> pixels(size_t(w * h * 4));
    for (size_t i = 0; i < pixels.size(); i += 4) {
        pixels[i] = r;
        pixels[i + 1] = g;
        pixels[i + 2] = b;
        pixels[i + 3] = 0xFF;
    }
    return NRef<NBitmap>(
        NBitmapGeneric::bitmapWithData(NBitmapFormatRGBA32, NIntSize{w, h}, w * 4, false, pixels.data(), true)
            .get());
}

class SessionEventsTest : public ViewerTest {
public:
    // A viewer attached to the session with two windows that show a display and one whose display
    // went away.
    void attach() {
        makeViewer()->initializeViewer(false);
        live0 = addWindow(true, 1);
        live1 = addWindow(true, 2);
        gone = addWindow(false, 3);
        viewer->attachToConnection(connection.get());
        log.lines.clear();
    }
    // Waits until the line reached both live windows.
    bool reachedLiveWindows(const std::string& line) {
        return pumpUntil([&] { return log.has("w0: " + line) && log.has("w1: " + line); });
    }
    // Every event posted before now has been handled: a cursor move sent after them has arrived.
    bool drained() {
        session->callbacks().cursorMoved.perform(NRef<QDRemoteConnection>(session.get()), 9999, 9999);
        const bool done = reachedLiveWindows("cursor at 9999,9999");
        std::vector<std::string> kept;
        for (const std::string& l : log.lines)
            if (l.find("cursor at 9999,9999") == std::string::npos) kept.push_back(l);
        log.lines = kept;
        return done;
    }
    QDRemoteConnection::Ref ref() { return QDRemoteConnection::Ref(session.get()); }

    FakeLink* live0 = nullptr;
    FakeLink* live1 = nullptr;
    FakeLink* gone = nullptr;
};

TEST_F(SessionEventsTest, EachSessionEventReachesEveryLiveWindowOnly) {
    attach();
    NRef<NBitmap> shape = solidBitmap(4, 6, 255, 0, 0);
    struct Case {
        const char* name;
        std::function<void(SessionEventsTest&)> fire;
        std::vector<std::string> lines;  // what each live window shows, in order
    };
    const std::vector<Case> cases = {
        {"size",
         [](SessionEventsTest& t) { t.session->callbacks().sizeChanged.perform(t.ref(), 800, 600); },
         {"fb size 800x600"}},
        {"cursor position",
         [](SessionEventsTest& t) { t.session->callbacks().cursorMoved.perform(t.ref(), 5, 7); },
         {"cursor at 5,7"}},
        {"cursor shape",
         [shape](SessionEventsTest& t) {
             t.session->callbacks().cursorImage.perform(t.ref(), NRef<NObject>(shape.get()), 1, 2, 2.0);
         },
         {"cursor 4x6 hot 1,2 scale 2.00"}},
        {"local cursor refused",
         [](SessionEventsTest& t) { t.session->callbacks().cursorVisible.perform(t.ref(), false); },
         {"local cursor 0"}},
        {"local cursor allowed",
         [](SessionEventsTest& t) { t.session->callbacks().cursorVisible.perform(t.ref(), true); },
         {"local cursor 1"}},
        {"settings changed",
         [](SessionEventsTest& t) { t.session->callbacks().settingsChanged.perform(t.ref()); },
         {"view only 0"}},
        {"reconnect without a message",
         [](SessionEventsTest& t) { t.session->callbacks().reconnectStarted.perform(t.ref(), nullptr); },
         {"info panel hidden", "hide shortcut tooltip", "alert Reconnecting..."}},
        {"reconnect finished",
         [](SessionEventsTest& t) { t.session->callbacks().reconnectFinished.perform(t.ref()); },
         {"alert none"}},
        {"reconnect with a message",
         [](SessionEventsTest& t) {
             t.session->callbacks().reconnectStarted.perform(t.ref(), ns("Wait a bit"));
         },
         {"info panel hidden", "hide shortcut tooltip", "alert Wait a bit"}},
        {"frame buffer fetched",
         [](SessionEventsTest& t) { t.session->callbacks().validated.perform(t.ref()); },
         {"alert none"}},
        {"screen locked",
         [](SessionEventsTest& t) { t.session->lockStateCallbacks().perform(t.ref(), true); },
         {"lock notifier 1"}},
        {"screen unlocked",
         [](SessionEventsTest& t) { t.session->lockStateCallbacks().perform(t.ref(), false); },
         {"lock notifier 0"}},
        {"recording",
         [](SessionEventsTest& t) { t.session->recordingStateCallbacks().perform(true, 0); },
         {"rec 1"}},
        {"clipboard sent",
         [](SessionEventsTest& t) { t.session->clipboardCallbacks().dataSent.perform(t.ref(), 0); },
         {"clipboard notice 2"}},
        {"clipboard not sent",
         [](SessionEventsTest& t) { t.session->clipboardCallbacks().dataSent.perform(t.ref(), -5); },
         {"clipboard notice 1"}},
        {"clipboard arriving",
         [](SessionEventsTest& t) { t.session->clipboardCallbacks().dataReceiving.perform(t.ref()); },
         {"clipboard notice 3"}},
        {"clipboard received",
         [](SessionEventsTest& t) {
             t.session->clipboardCallbacks().dataReceived.perform(t.ref(), nnew<QDClipboard>(), 0);
         },
         {"clipboard notice 5"}},
        {"clipboard not received",
         [](SessionEventsTest& t) {
             t.session->clipboardCallbacks().dataReceived.perform(t.ref(), nnew<QDClipboard>(), -3);
         },
         {"clipboard notice 4"}},
        {"clipboard asked for",
         [](SessionEventsTest& t) {
             t.session->clipboardCallbacks().dataRequested.perform(t.ref(), nullptr);
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log.lines.clear();
        c.fire(*this);
        ASSERT_TRUE(drained());
        EXPECT_EQ(log.of("w0"), c.lines);
        EXPECT_EQ(log.of("w1"), c.lines);
        EXPECT_TRUE(log.of("w2").empty());
    }
    EXPECT_TRUE(viewer->isRecording());
}

TEST_F(SessionEventsTest, AReconnectIsCountedWhileItRuns) {
    attach();
    session->callbacks().reconnectStarted.perform(ref(), nullptr);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(viewer->isReconnecting());
    EXPECT_FALSE(viewer->isConnectionInfoVisible());
    session->callbacks().reconnectFinished.perform(ref());
    ASSERT_TRUE(drained());
    EXPECT_FALSE(viewer->isReconnecting());
}

TEST_F(SessionEventsTest, TheLocalCursorFollowsTheSettingsAndTheSession) {
    attach();
    struct Case {
        bool hide, always, allowed, shown;
    };
    const Case cases[] = {
        {false, false, true, true}, {false, false, false, false}, {false, true, false, true},
        {true, false, true, false}, {true, true, true, false},    {true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.hide) + std::to_string(c.always) + std::to_string(c.allowed));
        NRef<RFBServerSettings> s = session->settings();
        (void)s->setObjectForKey(NNumber::numberWithBool(c.hide).get(), kRFBKeyHideLocalCursor);
        (void)s->setObjectForKey(NNumber::numberWithBool(c.always).get(), kRFBKeyAlwaysShowCursor);
        log.lines.clear();
        session->callbacks().cursorVisible.perform(ref(), c.allowed);
        ASSERT_TRUE(drained());
        const std::vector<std::string> expected{std::string("local cursor ") + (c.shown ? "1" : "0")};
        EXPECT_EQ(log.of("w0"), expected);
        EXPECT_EQ(log.of("w1"), expected);
        EXPECT_TRUE(log.of("w2").empty());
    }
}

TEST_F(SessionEventsTest, AResizeableSessionFollowsTheFirstWindowsView) {
    attach();
    live0->viewSize = NIntSize{1001, 757};
    live1->viewSize = NIntSize{640, 480};
    (void)session->settings()->setObjectForKey(NNumber::numberWithBool(true).get(),
                                               ns("isViewResizeable").get());
    session->callbacks().settingsChanged.perform(ref());
    ASSERT_TRUE(drained());
    const std::vector<std::string> expected{"view only 0", "view resizeable 1"};
    EXPECT_EQ(log.of("w0"), expected);
    EXPECT_EQ(log.of("w1"), expected);
    EXPECT_TRUE(log.of("w2").empty());
    EXPECT_EQ(session->count("view size 1001x757"), 1);
    // Without the setting nothing is resized.
    (void)session->settings()->setObjectForKey(NNumber::numberWithBool(false).get(),
                                               ns("isViewResizeable").get());
    log.lines.clear();
    session->callbacks().settingsChanged.perform(ref());
    ASSERT_TRUE(drained());
    EXPECT_EQ(log.of("w0"), std::vector<std::string>{"view only 0"});
    EXPECT_EQ(session->count("view size 1001x757"), 1);
}

TEST_F(SessionEventsTest, TheFirstFrameCursorReachesEveryLiveWindow) {
    attach();
    NRef<NBitmap> shape = solidBitmap(8, 8, 0, 0, 255);
    struct Case {
        NObject* image;
        NPoint position;
        std::vector<std::string> lines;
    };
    const Case cases[] = {
        {shape.get(), NPoint{30, 40}, {"cursor 8x8 hot 3,4 scale 1.00", "cursor at 30,40"}},
        {shape.get(), NPoint{-1, 40}, {"cursor 8x8 hot 3,4 scale 1.00"}},
        {nullptr, NPoint{30, 40}, {}},
    };
    for (const Case& c : cases) {
        log.lines.clear();
        viewer->setCursorImage(c.image, NIntPoint{3, 4}, 1.0, c.position);
        EXPECT_EQ(log.of("w0"), c.lines);
        EXPECT_EQ(log.of("w1"), c.lines);
        EXPECT_TRUE(log.of("w2").empty());
    }
}

TEST_F(SessionEventsTest, ARestartHoldsLockNoticesBackUntilTheNextFrameBuffer) {
    attach();
    viewer->setRestartPending(true);
    session->lockStateCallbacks().perform(ref(), true);
    ASSERT_TRUE(drained());
    EXPECT_TRUE(log.of("w0").empty());
    session->callbacks().validated.perform(ref());
    ASSERT_TRUE(reachedLiveWindows("alert none"));
    EXPECT_FALSE(viewer->isRestartPending());
    session->lockStateCallbacks().perform(ref(), true);
    EXPECT_TRUE(reachedLiveWindows("lock notifier 1"));
}

TEST_F(SessionEventsTest, ALockAnswerEndsTheWaitForIt) {
    attach();
    viewer->requestScreenLock(ns("back soon").get());
    ASSERT_TRUE(viewer->isScreenLockPending());
    session->lockStateCallbacks().perform(ref(), true);
    ASSERT_TRUE(reachedLiveWindows("lock notifier 1"));
    EXPECT_FALSE(viewer->isScreenLockPending());
}

TEST_F(SessionEventsTest, EventsAfterTheViewerWasLetGoReachNoWindow) {
    attach();
    // One event already on its way when the owner lets the viewer go, one fired after.
    session->callbacks().sizeChanged.perform(ref(), 640, 480);
    viewer->cleanup();
    session->callbacks().sizeChanged.perform(ref(), 320, 240);
    session->callbacks().reconnectStarted.perform(ref(), nullptr);
    session->clipboardCallbacks().dataSent.perform(ref(), 0);
    pumpFor(0.0);
    for (const std::string& line : log.lines) EXPECT_EQ(line.find("fb size"), std::string::npos) << line;
    EXPECT_FALSE(viewer->isReconnecting());
    viewer = nullptr;
    // The session keeps no record of the viewer.
    session->callbacks().sizeChanged.perform(ref(), 100, 100);
    pumpFor(0.0);
}

TEST_F(SessionEventsTest, AScreenshotOfSeveralWindowsPlacesEachDisplayOnTheDesktop) {
    makeViewer()->initializeViewer(false);
    // Two displays side by side (left 200 x 100 red, right 100 x 100 green) and one that went away.
    FakeLink* left = addWindow(true, 1);
    FakeLink* right = addWindow(true, 2);
    FakeLink* away = addWindow(false, 3);
    left->renderer()->setContentRect(NIntRect{{0, 0}, {200, 100}});
    right->renderer()->setContentRect(NIntRect{{200, 0}, {100, 100}});
    holder->setContentRect(NIntRect{{0, 0}, {300, 100}});
    struct Case {
        int32_t w, h;
        int expectW, expectH;
        NIntSize leftSize, rightSize;  // what each window is asked for
        int boundary;                  // first column of the right display
    };
    const Case cases[] = {
        {0, 0, 300, 100, {200, 100}, {100, 100}, 200},
        {150, 150, 150, 50, {100, 50}, {50, 50}, 100},
        {600, 100, 300, 100, {200, 100}, {100, 100}, 200},
        {0, 50, 150, 50, {100, 50}, {50, 50}, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        left->snapshot = solidBitmap(c.leftSize.width, c.leftSize.height, 255, 0, 0);
        right->snapshot = solidBitmap(c.rightSize.width, c.rightSize.height, 0, 255, 0);
        log.lines.clear();
        NRef<NData> png = viewer->captureScreenshot(c.w, c.h);
        ASSERT_TRUE(png);
        QImage image = QImage::fromData(static_cast<const uchar*>(png->bytes()), int(png->length()), "PNG");
        ASSERT_EQ(image.size(), QSize(c.expectW, c.expectH));
        EXPECT_EQ(log.of("w0"), std::vector<std::string>{"snapshot " + std::to_string(c.leftSize.width) +
                                                         "x" + std::to_string(c.leftSize.height)});
        EXPECT_EQ(log.of("w1"), std::vector<std::string>{"snapshot " + std::to_string(c.rightSize.width) +
                                                         "x" + std::to_string(c.rightSize.height)});
        EXPECT_TRUE(log.of("w2").empty());
        EXPECT_EQ(image.pixel(0, 0), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(c.boundary - 1, c.expectH - 1), qRgb(255, 0, 0));
        EXPECT_EQ(image.pixel(c.boundary, 0), qRgb(0, 255, 0));
        EXPECT_EQ(image.pixel(c.expectW - 1, c.expectH - 1), qRgb(0, 255, 0));
    }
    // A display lower than the desktop leaves black below it.
    right->renderer()->setContentRect(NIntRect{{200, 0}, {100, 60}});
    left->snapshot = solidBitmap(200, 100, 255, 0, 0);
    right->snapshot = solidBitmap(100, 60, 0, 255, 0);
    NRef<NData> png = viewer->captureScreenshot(0, 0);
    ASSERT_TRUE(png);
    QImage image = QImage::fromData(static_cast<const uchar*>(png->bytes()), int(png->length()), "PNG");
    EXPECT_EQ(image.pixel(250, 59), qRgb(0, 255, 0));
    EXPECT_EQ(image.pixel(250, 60), qRgb(0, 0, 0));
    // Without any picture there is no screenshot.
    left->snapshot = nullptr;
    right->snapshot = nullptr;
    (void)away;
    holder->setContentRect(NIntRect{{0, 0}, {0, 0}});
    EXPECT_FALSE(viewer->captureScreenshot(0, 0));
}

// The program's own window maker on a machine without Direct3D: every context kind fails, the window
// is never shown, and the failure ends the session through the server connection.
TEST_F(SessionEventsTest, ARenderViewWithoutAnyContextEndsTheSession) {
    NRef<QDQtViewer> v = makeViewer();
    v->setWindowMaker(&QDQtViewerWindowLink::make);
    v->initializeViewer(false);
    nd3d11Unregister();
    ASSERT_FALSE(holder->prepare().failed());  // the session's first renderer
    nd3d11Register();
    ASSERT_EQ(v->windowControllers()->count(), 1u);
    auto* link = ncast<QDQtViewerWindowLink>(v->windowControllers()->objectAtIndexNoRetain(0));
    ASSERT_NE(link, nullptr);
    NRef<NError> error = link->lastError();
    ASSERT_TRUE(error);
    EXPECT_EQ(std::string(error->localizedDescription()->UTF8String()).rfind("Context creation failed.", 0),
              0u);
    ASSERT_TRUE(pumpUntil([&] { return !delegate->failures.empty(); }));
    EXPECT_EQ(delegate->failures, std::vector<int32_t>{-1});
    EXPECT_EQ(session->count("cancel"), 1);
    EXPECT_FALSE(link->viewerWindow()->isVisible());
    EXPECT_EQ(link->viewerWindow()->centralWidget(), nullptr);
}

}  // namespace
