// The Qt viewer with scripted windows on a real server connection and a real renderer holder: one
// window per renderer (single and several displays), sizing and showing when the frame buffer is
// ready (restoring a stored geometry), a renderer that goes away, window closes, the viewer's close,
// full screen, toolbar pinning, titles, failures and cleanup.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ViewerSessionTestSupport.h"
#include "viewer/QDViewerWindowState.h"

using namespace viewertest;

namespace {

class QtViewerTest : public ViewerTest {
public:
    void setAppSpecific(NDictionary* states, const char* extraKey = nullptr, bool extraValue = false) {
        NRef<NMutableDictionary> specific = NMutableDictionary::dictionary();
        if (states) specific->setObjectForKey(states, ns("windowState").get());
        if (extraKey)
            specific->setObjectForKey(NNumber::numberWithBool(extraValue).get(), ns(extraKey).get());
        session->settings()->setGenericAppSpecificSettings(specific.get());
    }
    static NRef<NDictionary> statesFor(int64_t display, NDictionary* record) {
        NRef<NMutableDictionary> states = NMutableDictionary::dictionary();
        QDViewerWindowState::setRecordForDisplay(states.get(), display, record);
        return NRef<NDictionary>(states.get());
    }
    // Gives a window's renderer a frame buffer of the size.
    void frameBuffer(FakeLink* link, int64_t w, int64_t h) {
        link->renderer()->setContentRect(NIntRect{{0, 0}, {w, h}});
    }
    static bool contains(const std::vector<std::string>& lines, const std::string& line) {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
};

TEST_F(QtViewerTest, OneWindowPerRendererOfTheHolder) {
    onLink = [](FakeLink* link) { link->live = true; };
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    EXPECT_EQ(links.size(), 0u);
    ASSERT_FALSE(holder->prepare().failed());  // the session's first renderer
    ASSERT_EQ(links.size(), 1u);
    EXPECT_EQ(links[0]->renderer().get(), ncast<QDGLRenderer>(holder->renderers()->objectAtIndexNoRetain(0)));
    EXPECT_EQ(log.of("w0"), (std::vector<std::string>{"init", "setup observe=0"}));
    EXPECT_EQ(hooks, 1);
    // The first layer makes the frame buffer ready: the window is sized and shown.
    NRef<NObject> layer = nnew<NObject>();
    holder->addLayer(layer.get());
    EXPECT_TRUE(links[0]->initialized);
    EXPECT_TRUE(links[0]->shown);
    // A second display in the same session gets a window of its own; the hook is installed once.
    addWindow(true, 2);
    EXPECT_EQ(links.size(), 2u);
    EXPECT_EQ(v->windowControllers()->count(), 2u);
    EXPECT_EQ(hooks, 1);
}

TEST_F(QtViewerTest, RenderersMadeBeforeTheViewerListenedGetTheirWindows) {
    ASSERT_FALSE(holder->prepare().failed());
    NRef<NObject> layer = nnew<NObject>();
    holder->addLayer(layer.get());  // the session showed its first layer before the viewer existed
    onLink = [](FakeLink* link) { link->live = true; };
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    ASSERT_EQ(links.size(), 1u);
    EXPECT_TRUE(links[0]->shown);
    EXPECT_TRUE(links[0]->initialized);
}

TEST_F(QtViewerTest, AViewerLetGoAfterCleanupGetsNoHolderEvent) {
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    v->cleanup();
    viewer = nullptr;
    v = nullptr;  // the last reference: the viewer is gone
    ASSERT_FALSE(holder->prepare().failed());
    NRef<NObject> layer = nnew<NObject>();
    holder->addLayer(layer.get());
    holder->setSingleView(false);
    NRef<NObject> second = nnew<NObject>();
    holder->addLayer(second.get());
    holder->removeLayer(second.get());
    EXPECT_EQ(links.size(), 0u);
}

TEST_F(QtViewerTest, FrameBufferReadySizesAndShowsEachWindowOnce) {
    struct Case {
        const char* name;
        std::function<void(QtViewerTest*, FakeLink*)> arrange;
        std::vector<std::string> expected;  // lines that must appear, in this order
        std::vector<std::string> absent;
    } cases[] = {
        {"no stored settings: pinned, initial geometry",
         [](QtViewerTest* t, FakeLink*) { t->session->settings()->setGenericAppSpecificSettings(nullptr); },
         {"content 800x600", "physical minimum 800x600", "pinned 1 forced", "initial geometry for 800x600",
          "geometry (10, 20) 800x600", "show once", "render forced", "show", "activate", "zoom fit",
          "autofocus 0", "start rendering", "view only 0"},
         {"will restore"}},
        {"stored geometry restored as it was",
         [](QtViewerTest* t, FakeLink*) {
             t->setAppSpecific(statesFor(3, stateRecord(100, 50, 900, 700, true).get()).get());
         },
         {"pinned defaults 10", "pinned 1 forced", "will restore", "geometry (100, 50) 900x700", "fit aspect",
          "show"},
         {"initial geometry for 800x600"}},
        {"stored content size through the window's frame",
         [](QtViewerTest* t, FakeLink* l) {
             l->extra = NIntSize{8, 30};
             t->setAppSpecific(statesFor(3, stateRecord(100, 50, 900, 700, false, 640, 480).get()).get());
         },
         {"client rect from (100, 50) 640x480 content", "geometry (100, 50) 648x510"},
         {}},
        {"stored position outside the screens moved in",
         [](QtViewerTest* t, FakeLink* l) {
             l->extra = NIntSize{8, 30};
             l->available = NIntRect{{0, 24}, {1920, 1056}};
             t->setAppSpecific(statesFor(3, stateRecord(5000, -900, 900, 700, true).get()).get());
         },
         {"geometry (4, 54) 900x700"},
         {}},
        {"stored size below the minimum raised",
         [](QtViewerTest* t, FakeLink* l) {
             l->minimum = NIntSize{400, 300};
             t->setAppSpecific(statesFor(3, stateRecord(10, 10, 100, 80, true).get()).get());
         },
         {"geometry (10, 10) 400x300"},
         {}},
        {"another display's state is not used",
         [](QtViewerTest* t, FakeLink*) {
             t->setAppSpecific(statesFor(4, stateRecord(1, 1, 900, 700, true).get()).get());
         },
         {"initial geometry for 800x600"},
         {"will restore"}},
        {"a stored record without its size is not restored",
         [](QtViewerTest* t, FakeLink*) {
             NRef<NMutableDictionary> bad = stateRecord(1, 1, 900, 700, true)->mutableDictionaryCopy();
             bad->removeObjectForKey(ns("windowHeight").get());
             t->setAppSpecific(statesFor(3, bad.get()).get());
         },
         {"initial geometry for 800x600"},
         {"will restore"}},
        {"no aspect fit when the view cannot size the window",
         [](QtViewerTest* t, FakeLink* l) {
             l->canResize = false;
             t->setAppSpecific(statesFor(3, stateRecord(100, 50, 900, 700, true).get()).get());
         },
         {"geometry (100, 50) 900x700"},
         {"fit aspect"}},
        {"pinned states from the settings",
         [](QtViewerTest* t, FakeLink*) { t->setAppSpecific(nullptr, "isToolbarPinned", false); },
         {"pinned defaults 00", "pinned 0 forced"},
         {}},
        {"starts in full screen",
         [](QtViewerTest* t, FakeLink*) {
             (void)t->session->settings()->setObjectForKey(
                 NNumber::numberWithBool(true).get(), ns("kRFBServerSettingsKeyViewerStartFullscreen").get());
         },
         {"view fullscreen 1", "enter full screen", "activate"},
         {"show"}},
        {"locked remote screen",
         [](QtViewerTest* t, FakeLink*) { t->session->screenLocked = true; },
         {"lock notifier 1"},
         {"observe notifier 1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SetUp();
        NRef<QDQtViewer> v = makeViewer();
        FakeLink* link = addWindow(true, 3);
        frameBuffer(link, 800, 600);
        c.arrange(this, link);
        log.lines.clear();
        v->frameBufferReady();
        std::vector<std::string> got = log.of("w0");
        size_t at = 0;
        for (const std::string& line : c.expected) {
            while (at < got.size() && got[at] != line) ++at;
            EXPECT_LT(at, got.size()) << "missing or out of order: " << line;
        }
        for (const std::string& line : c.absent) EXPECT_FALSE(contains(got, line)) << line;
        EXPECT_TRUE(link->initialized);
        // Once only.
        log.lines.clear();
        v->frameBufferReady();
        EXPECT_FALSE(contains(log.of("w0"), "show once"));
        TearDown();
        links.clear();
        renderers.clear();
        log.lines.clear();
    }
}

TEST_F(QtViewerTest, FrameBufferReadySkipsWindowsNotReady) {
    app->setObjectForKey(NNumber::numberWithInt(0).get(), ns("kQDSettingsKeyDefaultConnectionMode").get());
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    FakeLink* shown = addWindow(true, 1);
    FakeLink* noDisplay = addWindow(false, 2);
    onLink = [](FakeLink* link) { link->initStatus = -7; };
    FakeLink* failed = addWindow(true, 3);
    onLink = nullptr;
    v->frameBufferReady();
    EXPECT_TRUE(shown->shown);
    EXPECT_TRUE(contains(log.of("w0"), "observe notifier 1"));  // every session starts watching
    EXPECT_FALSE(noDisplay->shown);
    EXPECT_FALSE(noDisplay->initialized);
    EXPECT_FALSE(failed->shown);
    EXPECT_FALSE(contains(log.of("w2"), "setup observe=1"));
    // The failed view stays in the list until cleanup and its failure reached the Dispatcher.
    EXPECT_EQ(v->windowControllers()->count(), 3u);
    ASSERT_TRUE(pumpUntil([&] { return !delegate->failures.empty(); }));
    EXPECT_EQ(delegate->failures[0], -7);
    v->cleanup();
    EXPECT_TRUE(failed->tornDown);
}

TEST_F(QtViewerTest, AWindowThatCannotBeMadeIsReportedAsTheViewersFailure) {
    refuseWindows = true;
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    NRef<QDGLRenderer> renderer = nnew<QDGLRenderer>();
    v->createWindow(renderer.get());
    EXPECT_EQ(v->windowControllers()->count(), 0u);
    ASSERT_TRUE(pumpUntil([&] { return !delegate->failures.empty(); }));
    EXPECT_EQ(session->count("cancel"), 1);
}

TEST_F(QtViewerTest, RendererRemovedClosesItsWindow) {
    NRef<QDQtViewer> v = makeViewer();
    FakeLink* first = addWindow(true, 1);
    FakeLink* second = addWindow(true, 2);
    v->frameBufferReady();
    NRef<QDGLRenderer> stranger = nnew<QDGLRenderer>();
    v->rendererRemoved(stranger.get());
    v->rendererRemoved(nullptr);
    EXPECT_FALSE(first->closed);
    EXPECT_FALSE(second->closed);
    // The display went away: its renderer has no layers, so the window closes without a question and
    // the session goes on with the other one.
    second->live = false;
    second->state = stateRecord(300, 200, 640, 480, true);
    v->rendererRemoved(second->renderer().get());
    EXPECT_TRUE(contains(log.of("w1"), "confirm close 0"));
    EXPECT_TRUE(second->tornDown);
    EXPECT_EQ(v->windowControllers()->count(), 1u);
    EXPECT_EQ(delegate->closes, 0);
    // The display returns: its new window gets the old geometry.
    FakeLink* back = addWindow(true, 2);
    frameBuffer(back, 640, 480);
    v->frameBufferReady();
    EXPECT_EQ(back->geometry.origin.x, 300);
    EXPECT_EQ(back->geometry.size.width, 640);
}

TEST_F(QtViewerTest, ClosingAWindowThatShowsADisplayEndsTheSession) {
    NRef<QDQtViewer> v = makeViewer();
    FakeLink* first = addWindow(true, 1);
    FakeLink* second = addWindow(true, 2);
    first->state = stateRecord(1, 2, 300, 200, true);
    second->state = stateRecord(5, 6, 700, 500, true);
    EXPECT_EQ(v->shouldConfirmClose(), kQDViewerCloseReasonSeveralWindows);
    first->close();
    EXPECT_TRUE(v->isClosing());
    EXPECT_TRUE(second->closed);
    EXPECT_FALSE(second->confirmClose);
    EXPECT_EQ(delegate->closes, 1);
    ASSERT_TRUE(delegate->closedStates);
    EXPECT_EQ(delegate->closedStates->count(), 2u);
    NRef<NDictionary> one = QDViewerWindowState::recordForDisplay(delegate->closedStates.get(), 1);
    NRef<NDictionary> two = QDViewerWindowState::recordForDisplay(delegate->closedStates.get(), 2);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->longLongForKey(ns("windowWidth").get()), 300);
    EXPECT_EQ(two->longLongForKey(ns("windowWidth").get()), 700);
    EXPECT_EQ(v->shouldConfirmClose(), kQDViewerCloseReasonNone);  // closing already
    EXPECT_EQ(session->count("release all"), 1);
}

TEST_F(QtViewerTest, ClosingWindowsWhoseDisplaysWentAway) {
    NRef<QDQtViewer> v = makeViewer();
    FakeLink* first = addWindow(true, 1);
    FakeLink* second = addWindow(true, 2);
    v->frameBufferReady();
    first->live = false;
    second->live = false;  // both displays went away (their windows remembered them)
    first->state = stateRecord(1, 2, 300, 200, true);
    first->close();
    EXPECT_TRUE(first->tornDown);
    EXPECT_EQ(delegate->closes, 0);
    ASSERT_TRUE(v->closedWindowStates());
    EXPECT_TRUE(QDViewerWindowState::recordForDisplay(v->closedWindowStates().get(), 1));
    second->close();  // no state: nothing kept for it
    EXPECT_FALSE(QDViewerWindowState::recordForDisplay(v->closedWindowStates().get(), 2));
    EXPECT_EQ(delegate->closes, 1);
    EXPECT_FALSE(delegate->closedStates);
    // A window of no controller changes nothing.
    QObject stranger;
    v->windowClosed(&stranger);
    EXPECT_EQ(delegate->closes, 1);
}

TEST_F(QtViewerTest, CloseViewer) {
    struct Case {
        const char* name;
        int windows;
        bool confirm;
        bool userKeeps;
        int closes;
        std::vector<bool> closed;
    } cases[] = {
        {"no windows still reports the close", 0, false, false, 1, {}},
        {"without asking closes every window", 2, false, false, 1, {true, true}},
        {"asking: the user agrees", 2, true, false, 1, {true, true}},
        {"asking: the user keeps the session", 2, true, true, 0, {false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delegate->closes = 0;
        delegate->closedStates = nullptr;
        links.clear();
        NRef<QDQtViewer> v = makeViewer();
        for (int i = 0; i < c.windows; ++i) addWindow(true, i + 1)->refuseClose = c.userKeeps;
        v->closeViewer(c.confirm);
        EXPECT_EQ(delegate->closes, c.closes);
        if (c.windows == 0) {
            ASSERT_TRUE(delegate->closedStates);
            EXPECT_EQ(delegate->closedStates->count(), 0u);
        }
        for (size_t i = 0; i < c.closed.size(); ++i) {
            EXPECT_EQ(links[i]->closed, c.closed[i]) << i;
            EXPECT_EQ(links[i]->confirmClose, i == 0 ? c.confirm : false || (c.confirm && c.userKeeps)) << i;
        }
        v->cleanup();
    }
}

TEST_F(QtViewerTest, TheDispatchersCleanupDuringTheCloseLeavesNothingBehind) {
    NRef<QDQtViewer> v = makeViewer();
    addWindow(true, 1);
    addWindow(false, 2);
    addWindow(true, 3);
    // As the Dispatcher does: it drops the connection and cleans the viewer up from the close report.
    delegate->onClose = [&] {
        viewer->cleanup();
        viewer = nullptr;
    };
    v->closeViewer(false);
    v = nullptr;
    EXPECT_EQ(delegate->closes, 1);
    for (const NRef<FakeLink>& link : links) EXPECT_TRUE(link->tornDown);
}

TEST_F(QtViewerTest, FullScreenAndBack) {
    NRef<QDQtViewer> v = makeViewer();
    FakeLink* maximized = addWindow(true, 1);
    FakeLink* normal = addWindow(true, 2);
    FakeLink* gone = addWindow(false, 3);
    maximized->maximized = true;
    v->setFullscreen(true);
    EXPECT_TRUE(v->isFullscreen());
    EXPECT_TRUE(maximized->wasMaximized);
    EXPECT_FALSE(normal->wasMaximized);
    EXPECT_TRUE(contains(log.of("w0"), "enter full screen"));
    EXPECT_TRUE(contains(log.of("w1"), "pointer at cursor"));
    EXPECT_TRUE(log.of("w2").empty() || !contains(log.of("w2"), "enter full screen"));
    log.lines.clear();
    v->setFullscreen(true);  // already
    EXPECT_TRUE(log.lines.empty());
    v->setFullscreen(false);
    EXPECT_FALSE(v->isFullscreen());
    EXPECT_TRUE(contains(log.of("w0"), "show maximized"));
    EXPECT_TRUE(contains(log.of("w1"), "show normal"));
    EXPECT_FALSE(maximized->wasMaximized);
    EXPECT_FALSE(contains(log.of("w2"), "view fullscreen 0"));
    (void)gone;
}

TEST_F(QtViewerTest, ToolbarPinnedIsStoredPerMode) {
    struct Case {
        bool fullscreenView;
        const char* key;
        const char* other;
    } cases[] = {{false, "isToolbarPinned", "isToolbarPinnedFullscreen"},
                 {true, "isToolbarPinnedFullscreen", "isToolbarPinned"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key);
        session->settings()->setGenericAppSpecificSettings(nullptr);
        session->calls.clear();
        links.clear();
        NRef<QDQtViewer> v = makeViewer();
        addWindow(true, 1)->viewFullscreen = c.fullscreenView;
        addWindow(false, 2);
        log.lines.clear();
        v->setToolbarPinned(false);
        NRef<NDictionary> specific = session->settings()->genericAppSpecificSettings();
        ASSERT_TRUE(specific);
        ASSERT_TRUE(specific->numberForKey(ns(c.key).get()));
        EXPECT_FALSE(specific->boolForKey(ns(c.key).get()));
        EXPECT_FALSE(specific->objectForKey(ns(c.other).get()));
        EXPECT_EQ(session->count("apply"), 1);
        EXPECT_TRUE(contains(log.of(links[0]->name()), "pinned 0"));
        EXPECT_TRUE(log.of(links[1]->name()).empty());
        v->cleanup();
    }
}

TEST_F(QtViewerTest, TitlesCarryDisplayNumbersWithSeveralWindows) {
    NRef<QDQtViewer> v = makeViewer();
    FakeLink* gone = addWindow(false, 1);
    FakeLink* first = addWindow(true, 1);
    v->updateWindowTitle();
    EXPECT_EQ(first->title, "Office (VNC)");
    EXPECT_EQ(gone->title, "");  // the window of no display keeps its title
    FakeLink* second = addWindow(true, 2);
    v->updateWindowTitle();
    EXPECT_EQ(first->title, "Office [1] (VNC)");
    EXPECT_EQ(second->title, "Office [2] (VNC)");
}

// Two sessions to one host differ in their titles: a computer named by its address shows the port,
// and the desktop's name the server gives follows, as one line of plain text.
TEST(QtViewerTitles, TheNameShowsThePortAndTheServersDesktop) {
    const struct {
        const char* name;
        const char* desktop;  // null: none
        const char* title;
    } cases[] = {
        {"127.0.0.1", nullptr, "127.0.0.1:5901"},
        {"127.0.0.1", "desk:1 (alice)", "127.0.0.1:5901 \u2014 desk:1 (alice)"},
        {"Office", "desk:1 (alice)", "Office \u2014 desk:1 (alice)"},
        {"Office", "Office", "Office"},
        {"Office", "", "Office"},
        {"Office", "two\nlines\x01\tand  blanks ", "Office \u2014 two lines and blanks"},
        {"Office", "0123456789012345678901234567890123456789012345678901234567890123456789",
         "Office \u2014 01234567890123456789012345678901234567890123456789012345678\u2026"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.title);
        NRef<RFBSettings> settings = nnew<RFBSettings>();
        settings->setName(NString::stringWithUTF8String(c.name).get());
        settings->setAddress(NString::stringWithUTF8String("127.0.0.1").get());
        settings->setPort(5901);
        NRef<NString> desktop = c.desktop ? NString::stringWithUTF8String(c.desktop) : nullptr;
        EXPECT_EQ(QDQtViewer::titleName(settings.get(), desktop.get()).toStdString(), c.title);
    }
}

TEST_F(QtViewerTest, CleanupTearsDownAndDetaches) {
    NRef<QDQtViewer> v = makeViewer();
    v->initializeViewer(false);
    FakeLink* link = addWindow(true, 1);
    QObject* window = link->window();
    v->windowActivated(window);
    EXPECT_TRUE(v->activeWindowController());
    v->cleanup();
    EXPECT_TRUE(link->tornDown);
    EXPECT_FALSE(v->activeWindowController());
    EXPECT_EQ(v->windowControllers()->count(), 0u);
    EXPECT_FALSE(v->serverConnection());
    EXPECT_FALSE(v->statisticsTimer());
    // Late calls do nothing.
    v->frameBufferReady();
    v->windowClosed(window);
    NRef<QDGLRenderer> renderer = nnew<QDGLRenderer>();
    v->createWindow(renderer.get());
    EXPECT_EQ(v->windowControllers()->count(), 0u);
    EXPECT_EQ(delegate->closes, 0);
}

}  // namespace
