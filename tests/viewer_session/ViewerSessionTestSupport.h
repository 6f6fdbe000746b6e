// What the session viewer's tests share: a scripted session made through a private class factory, the
// server connection's delegate that records what reached the Dispatcher's side, scripted windows (a
// QDViewerWindowLink whose liveness, display and window answers the test sets, recording every call),
// and a fixture that brings a real QDServerConnection over the scripted session with a real renderer
// holder to the point where the Dispatcher makes the viewer.
#pragma once

#include <gtest/gtest.h>

#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QString>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/QDServerConnection.h"
#include "connection/MQDAppleRFBFeatures.h"
#include "connection/MQDClipboardOperations.h"
#include "connection/MQDPlaybackControl.h"
#include "connection/MQDPrinting.h"
#include "connection/MQDScreenLocking.h"
#include "connection/MQDViewResize.h"
#include "connection/QDAppleDrag.h"
#include "connection/QDRemoteConnection.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NAppSettings.h"
#include "keyboard/QDKeyMapper.h"
#include "media/imaging/NBitmap.h"
#include "renderer/QDGLRenderer.h"
#include "renderer/QDGLRendererHolder.h"
#include "servers/QDServerStorage.h"
#include "settings/RFBSettings.h"
#include "support/QtTestSupport.h"
#include "viewer/qt/session/QDQtViewer.h"

namespace viewertest {

inline NRef<NString> ns(const char* s) {
    return NString::stringWithUTF8String(s);
}

// A session that records what the viewer asks of it.
class ScriptedSession final : public QDRemoteConnection,
                              public MQDScreenLocking,
                              public MQDViewResize,
                              public MQDClipboardOperations,
                              public MQDRecordingControl,
                              public MQDPlaybackControl,
                              public MQDPrinting,
                              public MQDAppleRFBFeatures {
    N_OBJECT(ScriptedSession)
public:
    // Whether sessions made from now on offer playback control (read by the server connection when it
    // attaches, so set before `establish`).
    static bool& offersPlayback() {
        static bool offers = false;
        return offers;
    }
    static NObject* create() { return new ScriptedSession(); }
    static std::vector<NRef<ScriptedSession>>& all() {
        static std::vector<NRef<ScriptedSession>> list;
        return list;
    }
    void* cast(const char* token) override {
        N_CAST_AS(ScriptedSession)
        if (void* p = QDRemoteConnection::cast(token)) return p;
        if (screenLocking) N_CAST_AS(MQDScreenLocking)
        if (viewResize) N_CAST_AS(MQDViewResize)
        N_CAST_AS(MQDClipboardOperations)
        N_CAST_AS(MQDRecordingControl)
        if (playback) N_CAST_AS(MQDPlaybackControl)
        N_CAST_AS(MQDPrinting)
        N_CAST_AS(MQDAppleRFBFeatures)
        return nullptr;
    }
    bool acceptsSettings(RFBServerSettings*) override { return true; }
    NResult initWithArgs(QDRemoteConnectionInitArgs* args) override {
        all().push_back(NRef<ScriptedSession>(this));
        return QDRemoteConnection::initWithArgs(args);
    }
    NResult start() override { return NResultOK; }
    ScriptedSession() : playback(offersPlayback()) {}
    void cancel() override {
        calls.push_back("cancel");
        NLockGuard guard(lock());
        removeAllObservers();
    }
    bool isCancelled() override { return false; }
    void continueWithInit() override {}
    void pause() override { calls.push_back("pause"); }
    NResult resume() override {
        calls.push_back("resume");
        return NResultOK;
    }
    NResult sendKeyCode(uint32_t, bool, uint16_t, uint16_t) override { return NResultOK; }
    NResult sendXKeysym(uint32_t, int32_t, QDKeysymAction) override { return NResultOK; }
    NResult sendPointerEvent(int32_t, int32_t, int32_t, bool) override { return NResultOK; }
    NResult sendScrollEvent(int32_t, int32_t, float, float, bool) override { return NResultOK; }
    NResult sendString(NString*, NString*, uint32_t) override { return NResultOK; }
    NResult applyLiveSettings(RFBServerSettings*) override {
        calls.push_back("apply");
        return NResultOK;
    }
    NRef<RFBServerSettings> serverSettings() override { return settings(); }
    NRef<NString> remoteDesktopName() override { return ns("remote desk"); }
    bool isInputBlocked() override { return false; }
    bool sendsKeysEncrypted() override { return false; }
    bool supportsGestures() override { return false; }
    bool isInputReady() override { return true; }
    bool hasActiveFileTransfers() override { return fileTransfers; }
    void releaseAllModifiers() override { calls.push_back("release all"); }
    // MQDScreenLocking
    bool lockScreenSupported() override { return true; }
    bool isLockStateKnown() override { return lockKnown; }
    NResult setScreenLocked(bool locked, NObject* message) override {
        NString* text = ncast<NString>(message);
        calls.push_back(std::string("lock ") + (locked ? "1" : "0") +
                        (text ? " " + std::string(text->UTF8String()) : ""));
        return lockStatus;
    }
    bool isScreenLocked() override { return screenLocked; }
    // MQDViewResize
    bool isViewResizeable() override { return true; }
    NIntSize adjustedViewSize(NIntSize proposed) override {
        return NIntSize{proposed.width / 2 * 2, proposed.height / 2 * 2};
    }
    void setViewSize(int64_t width, int64_t height) override {
        calls.push_back("view size " + std::to_string(width) + "x" + std::to_string(height));
    }

    // MQDClipboardOperations
    NRef<QDClipboard> newClipboard() override { return nnew<QDClipboard>(); }
    NResult sendClipboardPromises(QDClipboard*) override { return NResultOK; }
    NResult sendClipboardData(QDClipboard*) override { return NResultOK; }
    NResult sendClipboardDataRequest(QDClipboard*) override { return NResultOK; }
    // MQDRecordingControl
    NResult startRecording(NOutputStream*) override { return NResultOK; }
    NResult finishRecording() override { return NResultOK; }
    RecordingStateCallbacks& recordingStateCallbacks() override { return recordingState_; }
    // MQDPlaybackControl
    NResult restartPlayback(NInputStream*) override { return NResultOK; }
    bool isPlayback() override { return playback; }
    NResult setPlaybackRate(int64_t numerator, int64_t denominator) override {
        calls.push_back("rate " + std::to_string(numerator) + "/" + std::to_string(denominator));
        return NResultOK;
    }
    double playbackPosition() override { return position; }
    double playbackDuration() override { return duration; }
    bool isPlaying() override { return playing; }
    void pausePlayback() override {
        playing = false;
        calls.push_back("pause playback");
    }
    void resumePlayback() override {
        playing = true;
        calls.push_back("resume playback");
    }
    double volume() override { return playbackVolume; }
    void setVolume(double v) override { playbackVolume = v; }
    EndOfRecordingCallbacks& endOfRecordingCallbacks() override { return endOfRecording; }
    NResult sendShortcut(NString* name, NString*) override {
        calls.push_back(std::string("shortcut ") + (name ? name->UTF8String() : ""));
        return NResultOK;
    }

    // MQDAppleRFBFeatures
    NRef<QDAppleDrag> dragState() override { return drag; }
    NResult startDrag() override { return NResultOK; }
    NResult dropClipboard() override { return NResultOK; }
    NResult endDrop() override { return NResultOK; }
    NResult sendDraggedFiles(NArray*, NString*) override { return NResultOK; }

    bool count(const std::string& line) const {
        int n = 0;
        for (const std::string& c : calls) n += c == line;
        return n;
    }

    std::vector<std::string> calls;
    bool fileTransfers = false;
    bool screenLocking = true;
    bool viewResize = true;
    bool lockKnown = true;
    bool screenLocked = false;
    NResult lockStatus = NResultOK;
    bool playback = false;
    bool playing = false;
    double position = 0;
    double duration = 0;
    double playbackVolume = 0.5;
    EndOfRecordingCallbacks endOfRecording;
    NRef<QDAppleDrag> drag = nnew<QDAppleDrag>();

private:
    RecordingStateCallbacks recordingState_;
};

// The Dispatcher's side of the server connection: what reached it.
class RecordingDelegate final : public NObject, public MQDServerConnectionDelegate {
    N_OBJECT(RecordingDelegate)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RecordingDelegate)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MQDServerConnectionDelegate)
        return nullptr;
    }
    void connectionDidFail(QDServerConnection*, int32_t) override {}
    void connectionDidFinishInitialization(QDServerConnection*) override {}
    void connectionFetchingFramebuffer(QDServerConnection*, int32_t) override {}
    void connectionDidFetchFramebuffer(QDServerConnection*) override {}
    void connectionFileManagerReady(QDServerConnection*) override {}
    void connectionDidFocus(QDServerConnection*) override { ++focused; }
    void connectionDidUnfocus(QDServerConnection*) override { ++unfocused; }
    void viewerWindowDidClose(QDServerConnection*, NDictionary* windowState) override {
        ++closes;
        closedStates = NRef<NDictionary>(windowState);
        if (onClose) onClose();
    }
    void viewerDidFail(QDServerConnection*, int32_t error) override { failures.push_back(error); }

    int focused = 0;
    int unfocused = 0;
    int closes = 0;
    NRef<NDictionary> closedStates;
    std::vector<int32_t> failures;
    std::function<void()> onClose;
};

class FakeLink;

// What every scripted window did, in order ("<window name>: <call>").
struct WindowLog {
    std::vector<std::string> lines;
    std::vector<std::string> of(const std::string& name) const {
        std::vector<std::string> mine;
        for (const std::string& l : lines)
            if (l.rfind(name + ": ", 0) == 0) mine.push_back(l.substr(name.size() + 2));
        return mine;
    }
    bool has(const std::string& line) const {
        for (const std::string& l : lines)
            if (l == line) return true;
        return false;
    }
};

// A scripted window of one renderer. Closing it runs the viewer's windowClosed as a real window does
// (unless the test made it refuse, as a user who keeps the window would).
class FakeLink final : public QDViewerWindowLink {
    N_OBJECT(FakeLink)
public:
    FakeLink(QDQtViewer* viewer, QDGLRenderer* renderer, WindowLog* log, std::string name)
        : viewer_(viewer), renderer_(renderer), log_(log), name_(std::move(name)) {
        object_.setObjectName(QString::fromStdString(name_));
    }
    void* cast(const char* token) override {
        N_CAST_AS(FakeLink)
        return QDViewerWindowLink::cast(token);
    }
    const std::string& name() const { return name_; }

    NRef<QDGLRenderer> renderer() override { return renderer_; }
    QObject* window() override { return &object_; }
    bool isLive() override { return live; }
    int32_t initWithRenderer() override {
        note("init");
        return initStatus;
    }
    void finishSetup(QDServerConnection*, bool observe) override {
        note(std::string("setup observe=") + (observe ? "1" : "0"));
    }
    void setContentSize(NIntSize s) override { note("content " + size(s)); }
    void setPhysicalMinimumSize(NIntSize s) override { note("physical minimum " + size(s)); }
    NIntSize minimumSize() override { return minimum; }
    NIntRect availableGeometryAt(NIntPoint) override { return available; }
    NIntSize frameExtra() override { return extra; }
    NIntRect clientRectFromSaved(NIntRect r, bool isContent) override {
        note(std::string("client rect from ") + rect(r) + (isContent ? " content" : " client"));
        // The window adds its frame.
        return NIntRect{r.origin, {r.size.width + extra.width, r.size.height + extra.height}};
    }
    NIntRect initialGeometry(NIntSize s) override {
        note("initial geometry for " + size(s));
        return NIntRect{{10, 20}, s};
    }
    void willRestoreGeometry() override { note("will restore"); }
    void setGeometry(NIntRect r) override {
        geometry = r;
        note("geometry " + rect(r));
    }
    void resize(NIntSize s) override { note("resize " + size(s)); }
    void fitToAspect() override { note("fit aspect"); }
    void show() override {
        shown = true;
        note("show");
    }
    void showNormal() override {
        minimized = maximized = false;
        note("show normal");
    }
    void showMaximized() override {
        maximized = true;
        note("show maximized");
    }
    void showMinimized() override {
        minimized = true;
        note("show minimized");
    }
    bool isMaximized() override { return maximized; }
    bool isMinimized() override { return minimized; }
    void enterFullScreen() override { note("enter full screen"); }
    void raise() override { note("raise"); }
    void activate() override { note("activate"); }
    bool isActiveWindow() override { return false; }
    void setTitle(const QString& t) override {
        title = t.toStdString();
        note("title " + title);
    }
    void setConfirmClose(bool confirm) override {
        confirmClose = confirm;
        note(std::string("confirm close ") + (confirm ? "1" : "0"));
    }
    void close() override {
        note("close");
        if (closed || (confirmClose && refuseClose)) return;
        closed = true;
        NRef<QDQtViewer> keep(viewer_);
        keep->windowClosed(&object_);
    }
    NRef<NDictionary> windowState() override { return state; }
    bool canResizeWindowToContent() override { return canResize; }
    void setToolbarPinnedDefaults(bool w, bool f) override {
        note(std::string("pinned defaults ") + (w ? "1" : "0") + (f ? "1" : "0"));
    }
    void setToolbarPinned(bool pinned, bool forced) override {
        note(std::string("pinned ") + (pinned ? "1" : "0") + (forced ? " forced" : ""));
    }
    bool isViewFullscreen() override { return viewFullscreen; }
    void setViewFullscreen(bool on) override {
        viewFullscreen = on;
        note(std::string("view fullscreen ") + (on ? "1" : "0"));
    }
    void sendPointerMovedAtCursor() override { note("pointer at cursor"); }
    void showWindowOnce() override { note("show once"); }
    void requestRender(bool forced) override { note(forced ? "render forced" : "render"); }
    void showLockNotifier(bool locked) override {
        note(std::string("lock notifier ") + (locked ? "1" : "0"));
    }
    void showObserveNotifier(bool ready) override {
        note(std::string("observe notifier ") + (ready ? "1" : "0"));
    }
    void zoomToFit() override { note("zoom fit"); }
    void zoomActualSize() override { note("zoom actual"); }
    void setAutofocus(bool on) override { note(std::string("autofocus ") + (on ? "1" : "0")); }
    void startRendering() override { note("start rendering"); }
    void dropLock() override { note("drop lock"); }
    void setViewOnly(bool on) override { note(std::string("view only ") + (on ? "1" : "0")); }
    void setViewFocused(bool on) override { note(std::string("focused ") + (on ? "1" : "0")); }
    void setAutoRendering(bool on) override { note(std::string("auto rendering ") + (on ? "1" : "0")); }
    void updateLayerScales(bool zoom) override { note(zoom ? "layer scales and zoom" : "layer scales"); }
    bool fitToActualSize() override { return fitsActual; }
    NRef<NBitmap> snapshotBitmap(NIntSize s) override {
        note("snapshot " + size(s));
        return snapshot;
    }
    void setCursorImage(NBitmap* bitmap, NIntPoint hot, double scale) override {
        char line[96];
        std::snprintf(line, sizeof line, "cursor %dx%d hot %d,%d scale %.2f", int(bitmap->size().width),
                      int(bitmap->size().height), int(hot.x), int(hot.y), scale);
        note(line);
    }
    void setCursorPosition(NIntPoint p) override {
        note("cursor at " + std::to_string(p.x) + "," + std::to_string(p.y));
    }
    void setShowLocalCursor(bool show) override { note(std::string("local cursor ") + (show ? "1" : "0")); }
    void frameBufferSizeChanged(NIntSize s) override { note("fb size " + size(s)); }
    void showAlert(const QString& text) override {
        note(text.isNull() ? std::string("alert none") : "alert " + text.toStdString());
    }
    void hideShortcutTooltip() override { note("hide shortcut tooltip"); }
    void showClipboardNotice(int32_t notice) override { note("clipboard notice " + std::to_string(notice)); }
    void setRecordingIndicatorVisible(bool on) override { note(std::string("rec ") + (on ? "1" : "0")); }
    void showConnectionInfoPanel(NBitmap* picture, NString* heading, NString* address,
                                 NString* rows) override {
        note(std::string("info panel ") + (picture ? "picture " : "") + str(heading) + " | " + str(address) +
             " | " + str(rows));
    }
    void hideConnectionInfoPanel() override { note("info panel hidden"); }
    void setViewResizeable(bool on) override { note(std::string("view resizeable ") + (on ? "1" : "0")); }
    NIntSize viewPixelSize() override { return viewSize; }
    void showDisplaySleepNotifier(bool sleeping) override {
        note(std::string("display sleep ") + (sleeping ? "1" : "0"));
    }
    void startDrag(QMimeData* mime, const QImage& picture) override {
        std::string line = "start drag";
        if (mime->hasText()) line += " text=" + mime->text().toStdString();
        if (mime->hasImage()) line += " image";
        if (!picture.isNull())
            line += " picture " + std::to_string(picture.width()) + "x" + std::to_string(picture.height());
        delete mime;
        note(line);
    }
    void finishDragOut(NArray* items, NString* target) override {
        std::string line = "finish drag out";
        for (uint64_t i = 0; items && i < items->count(); ++i) {
            NString* item = ncast<NString>(items->objectAtIndexNoRetain(i));
            line += std::string(i ? "," : " ") + (item ? item->UTF8String() : "?");
        }
        note(line + " -> " + (target ? target->UTF8String() : ""));
    }
    void releaseDragPointer() override { note("release drag pointer"); }
    void updatePlayerPanel(NDictionary* playerState, bool show) override {
        playerStates.push_back(NRef<NDictionary>(playerState));
        note(std::string("player panel") + (show ? " shown" : ""));
    }
    void setToolbarModel(NDictionary* model) override { models.push_back(NRef<NDictionary>(model)); }
    void setRecordingTime(NString* text) override {
        recordingTimes.push_back(text ? text->UTF8String() : "");
    }
    void teardown() override {
        if (tornDown) return;
        tornDown = true;
        // As the toolbar does: its model names this window (the zoom actions' parameter).
        models.clear();
        note("teardown");
    }

    // Scripted answers.
    bool live = false;
    int64_t display = 0;
    int64_t index = 0;
    int32_t initStatus = 0;
    NIntSize minimum{0, 0};
    NIntRect available{{0, 0}, {1920, 1080}};
    NIntSize extra{0, 0};
    NRef<NDictionary> state;
    NRef<NBitmap> snapshot;
    // The toolbar models and recording texts the viewer handed over.
    std::vector<NRef<NDictionary>> models;
    std::vector<std::string> recordingTimes;
    std::vector<NRef<NDictionary>> playerStates;
    bool canResize = true;
    bool refuseClose = false;
    bool fitsActual = true;
    NIntSize viewSize{0, 0};
    // Recorded state.
    bool shown = false;
    bool closed = false;
    bool tornDown = false;
    bool confirmClose = true;
    bool maximized = false;
    bool minimized = false;
    bool viewFullscreen = false;
    NIntRect geometry{{0, 0}, {0, 0}};
    std::string title;

public:
    bool readDisplay(int64_t* identifier, int64_t* displayIndex) override {
        if (!live) return false;
        *identifier = display;
        *displayIndex = index;
        return true;
    }

private:
    static std::string size(NIntSize s) { return std::to_string(s.width) + "x" + std::to_string(s.height); }
    static std::string str(NString* text) {
        return text ? text->stdString(NStringEncodingUTF8) : std::string("-");
    }
    static std::string rect(NIntRect r) {
        return "(" + std::to_string(r.origin.x) + ", " + std::to_string(r.origin.y) + ") " + size(r.size);
    }
    void note(const std::string& line) { log_->lines.push_back(name_ + ": " + line); }

    QDQtViewer* viewer_;
    NRef<QDGLRenderer> renderer_;
    WindowLog* log_;
    std::string name_;
    QObject object_;
};

// Makes renderers for a holder the test owns.
class RendererMaker final : public NObject, public QDGLRendererFactory {
    N_OBJECT(RendererMaker)
public:
    void* cast(const char* token) override {
        N_CAST_AS(RendererMaker)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(QDGLRendererFactory)
        return nullptr;
    }
    NRef<NObject> newRenderer() override { return NRef<NObject>(nnew<QDGLRenderer>().get()); }
};

class ViewerTest : public ::testing::Test {
public:
    void SetUp() override {
        ScriptedSession::all().clear();
        factory = NClassFactory::create();
        factory->registerImplementation(ScriptedSession::kClass, QDRemoteConnection::kClass,
                                        &ScriptedSession::create, 0);
        app = nnew<NAppSettingsGeneric>();
        mapper = nnew<QDKeyMapper>(app.get());
        holder = nnew<QDGLRendererHolder>(maker.get());
        connection = nnew<QDServerConnection>();
        settings = nnew<RFBSettings>();
        settings->setAddress(ns("127.0.0.1").get());
        settings->setPort(5999);
        (void)settings->setObjectForKey(ns("Office").get(), ns("name").get());
        connection->initWithDelegates(delegate.get(), nullptr, settings.get());
        establishScripted();
        if (HasFatalFailure()) return;
    }
    // Gives the connection the tests' environment (a 1920 x 1080 screen at scale 1, the program's
    // name, the holder as its renderer), establishes it and takes the scripted session it made.
    void establishScripted() {
        QDServerConnection::Environment environment;
        environment.classFactory = factory;
        environment.appSettings = app;
        environment.keyMapper = mapper;
        environment.primaryScreenSize = [] { return NIntSize{1920, 1080}; };
        environment.availableScreenRect = [] { return NIntRect{{0, 0}, {1920, 1080}}; };
        environment.screenScaleFactor = [] { return 1.0; };
        environment.productName = [] { return ns("Quendal"); };
        NRef<QDGLRendererHolder> shared = holder;
        environment.makeRenderer = [shared] { return NRef<MQDPRenderer>(shared.get()); };
        connection->setEnvironment(environment);
        connection->establish(nullptr, false, false, false);
        ASSERT_FALSE(ScriptedSession::all().empty());
        session = ScriptedSession::all().back();
    }
    void TearDown() override {
        if (viewer) viewer->cleanup();
        viewer = nullptr;
        if (connection) connection->drop();
        connection = nullptr;
        pumpFor(0.0);
        ScriptedSession::all().clear();
    }
    // The viewer as the Dispatcher makes it, with scripted windows.
    NRef<QDQtViewer> makeViewer() {
        viewer = nnew<QDQtViewer>();
        viewer->setAppSettings(app.get());
        viewer->setHookInstaller([this] { ++hooks; });
        viewer->setWindowMaker([this](QDQtViewer* v, QDGLRenderer* r) -> NRef<QDViewerWindowLink> {
            if (refuseWindows) return nullptr;
            NRef<FakeLink> link = nnew<FakeLink>(v, r, &log, "w" + std::to_string(links.size()));
            if (onLink) onLink(link.get());
            links.push_back(link);
            return NRef<QDViewerWindowLink>(link.get());
        });
        viewer->initWithConnection(connection.get());
        return viewer;
    }
    // A window for a renderer of its own, made by the viewer as the holder would have it.
    FakeLink* addWindow(bool live, int64_t display) {
        NRef<QDGLRenderer> renderer = nnew<QDGLRenderer>();
        renderers.push_back(renderer);
        std::function<void(FakeLink*)> previous = onLink;
        onLink = [&](FakeLink* link) {
            link->live = live;
            link->display = display;
            link->index = display - 1;
            if (previous) previous(link);
        };
        viewer->createWindow(renderer.get());
        onLink = previous;
        return links.back().get();
    }
    static NRef<NDictionary> stateRecord(int64_t x, int64_t y, int64_t w, int64_t h, bool isGeometry,
                                         int64_t cw = -1, int64_t ch = -1) {
        NRef<NMutableDictionary> d = NMutableDictionary::dictionary();
        d->setObjectForKey(NNumber::numberWithLongLong(x).get(), ns("windowTopLeftX").get());
        d->setObjectForKey(NNumber::numberWithLongLong(y).get(), ns("windowTopLeftY").get());
        d->setObjectForKey(NNumber::numberWithLongLong(w).get(), ns("windowWidth").get());
        d->setObjectForKey(NNumber::numberWithLongLong(h).get(), ns("windowHeight").get());
        if (cw >= 0) d->setObjectForKey(NNumber::numberWithLongLong(cw).get(), ns("contentWidth").get());
        if (ch >= 0) d->setObjectForKey(NNumber::numberWithLongLong(ch).get(), ns("contentHeight").get());
        d->setObjectForKey(NNumber::numberWithBool(isGeometry).get(), ns("isGeometry").get());
        return NRef<NDictionary>(d.get());
    }

    NRef<NClassFactory> factory;
    NRef<NAppSettingsGeneric> app;
    NRef<QDKeyMapper> mapper;
    NRef<RendererMaker> maker = nnew<RendererMaker>();
    NRef<QDGLRendererHolder> holder;
    NRef<RecordingDelegate> delegate = nnew<RecordingDelegate>();
    NRef<QDServerConnection> connection;
    NRef<RFBSettings> settings;
    NRef<ScriptedSession> session;
    NRef<QDQtViewer> viewer;
    std::vector<NRef<FakeLink>> links;
    std::vector<NRef<QDGLRenderer>> renderers;
    std::function<void(FakeLink*)> onLink;
    WindowLog log;
    bool refuseWindows = false;
    int hooks = 0;
};

}  // namespace viewertest
