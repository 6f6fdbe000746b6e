// The render view of one viewer window: puts a session's remote-screen renderer (QDGLRenderer) on the
// local screen. It owns the render widget, creates the render context for it (trying the context kinds
// in order and recovering the device when it is lost, removed or reset), runs the render timer, sizes
// the renderer with the widget and decides the zoom (fit, 1:1), keeps the cursor, focus and toolbar
// rules, and turns the widget's pointer and wheel input into events for the renderer's scene and the
// session.
//
// Presenting: the render widget hosts a window registered with the Direct3D 11 stand-in
// (nd3d11RegisterWindow, made an OpenGL surface before it has a native window); the context's swap
// chain presents into it. Qt never paints that window: the view draws, when a session finished a
// remote update (the renderer's frame request, posted to the GUI thread and coalesced there, so a picture
// is shown when it arrives rather than at the next tick) and on the render timer's ticks (animations,
// overlays, anything else that changed). Frames the updates ask for start at least
// kMinimumFrameSpacing apart; a request that comes sooner waits on a single-shot timer for the rest of
// that time.
//
// Threading: GUI thread only; the context's lock is held around every frame, reset and snapshot.
// Lifetime: reference counted; the render widget holds a reference. After `cleanup` every handler,
// callback and timer tick returns at once.
#pragma once

#include <QCursor>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "ngl/NGLContext.h"
#include "renderer/QDRenderLoop.h"
#include "renderer/qt/QDRenderSurface.h"
#include "viewer/QDViewCursorState.h"
#include "viewer/QDViewToolbarRules.h"
#include "viewer/qt/QDViewOverlayHost.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/QDViewerWindowSizingQt.h"

class NAppSettings;
class NArray;
class NBitmap;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QImage;
class QTabletEvent;
class QMimeData;
class NDictionary;
class NError;
class NString;
class NGLWindowsContext;
class QDGLRenderer;
class QDGLRendererHolder;
class QDGLToolbar;
class QDRendererView;
class QDViewerWindow;
class RenderWidget;

// What a render view asks of the controller of its window: the window it sits in, and whether the
// window's toolbar has a menu open.
class QDRendererViewHost {
public:
    virtual QDViewerWindow* window() const = 0;
    virtual bool toolbarShowsMenu() = 0;

protected:
    ~QDRendererViewHost() = default;
};

// Context kinds, in the order `createRenderer` may try them.
enum QDRenderContextKind : int32_t {
    kQDContextNone = 0,
    kQDContextDX11Hardware = 1,
    kQDContextDX11Software = 2,
    kQDContextDX9Hardware = 3,
    kQDContextDX9Software = 4,
    kQDContextOpenGLHardware = 5,
};

// Preferences for the first context kind.
enum QDRenderContextPreference : int32_t {
    kQDPreferAutomatic = 0,
    kQDPreferDirect3D11 = 1,
    kQDPreferDirect3D9 = 2,
    kQDPreferOpenGL = 3,
};

// The window a render view presents into, hosted in the render widget (the one both render views
// present into). Its pointer events go to the view; its keyboard and input-method events (it has the
// keyboard focus after a click into the picture) go to the window the widget sits in.
using RenderSurface = QDRenderSurface;

// The native child widget of a render view; its events and its surface's go to the view.
class RenderWidget : public QWidget, private MQDRenderSurfaceInput {
public:
    RenderWidget(QDRendererView* view, QWidget* parent);
    ~RenderWidget() override;

    QDRendererView* view() const { return view_.get(); }
    RenderSurface* surface() const { return surface_; }
    // The widget that holds the surface (the container); it receives the surface's cursor.
    QWidget* container() const { return container_; }
    void stopTimers();

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    friend class QDRendererView;
    // ---- MQDRenderSurfaceInput: to the view ----
    bool takesSurfaceEvents() override { return bool(view_); }
    void mousePressed(QMouseEvent* event) override;
    void mouseReleased(QMouseEvent* event) override;
    void mouseDoubleClicked(QMouseEvent* event) override;
    void mouseMoved(QMouseEvent* event) override;
    void wheelTurned(QWheelEvent* event) override;
    void pointerEntered(QPointF at) override;
    void pointerLeft() override;
    void dragEntered(QDragEnterEvent* event) override;
    void dragMoved(QDragMoveEvent* event) override;
    void dragLeft(QDragLeaveEvent* event) override;
    void dropped(QDropEvent* event) override;
    bool surfaceTablet(QTabletEvent* event) override;
    // Hands a keyboard or input-method event of the surface to the window the widget sits in.
    bool surfaceKeyboard(QEvent* event) override;
    void surfaceExposed() override;

    NRef<QDRendererView> view_;
    RenderSurface* surface_ = nullptr;  // owned by the container
    QWidget* container_ = nullptr;      // child
    QTimer renderTimer_;
    QTimer promptRenderTimer_;  // single shot: a requested frame that came too soon after the last
    QTimer toolbarTimer_;
};

class QDRendererView : public NObject,
                       private MQDViewCursorSink,
                       private MQDViewFocusTarget,
                       private MQDViewToolbar,
                       private MQDRenderLoopScene {
    N_OBJECT(QDRendererView)
public:
    // Render timer intervals, milliseconds.
    static constexpr int kAutoRenderInterval = 20;
    static constexpr int kIdleRenderInterval = 500;
    // The shortest time between two frames that finished updates ask for (microseconds): a burst of
    // updates is shown by one frame, a steady stream by a frame each. Presenting does not wait for the
    // display's refresh, so a frame held back for it would only be shown later, not more smoothly.
    static constexpr int64_t kMinimumFrameSpacing = 4000;
    // The most times one wheel event is repeated, whatever the setting says.
    static constexpr int kMaxWheelRepeats = 100;

    // A view with its render widget under the parent (the widget holds a reference to the view, so
    // views are made here, never with nnew alone).
    static NRef<QDRendererView> rendererView(QDViewerWindowDelegate* viewer, int32_t preferredContextKind,
                                             QWidget* parentWidget);
    QDRendererView(QDViewerWindowDelegate* viewer, int32_t preferredContextKind);
    void* cast(const char* token) override;

    // The name a kind is logged with ("DX11 Hardware", ...), null for kQDContextNone and unknown kinds.
    static const char* contextKindName(int32_t kind);
    // The kind `createRenderer` tries after `current` for a preference (kQDContextNone at the end;
    // pass kQDContextNone for the first).
    static int32_t nextContextKind(int32_t preference, int32_t current);

    // ---- binding ----
    void setWindowController(QDRendererViewHost* controller) { windowController_ = controller; }
    QDRendererViewHost* windowController() const { return windowController_; }
    void setServerConnection(QDRendererViewConnection* connection) { connection_ = connection; }
    QWidget* widget() const;
    RenderWidget* renderWidget() const { return widget_; }
    bool isInitialized() const { return initialized_; }
    // 0, or -1 with the error in `errorOut` (when given).
    int32_t initWithRenderer(QDGLRendererHolder* holder, NRef<NError>* errorOut);
    // Binds a renderer the holder announced (one view per renderer).
    int32_t initWithRenderer(QDGLRenderer* renderer, NRef<NError>* errorOut);
    // The application settings the view follows (tests give their own; the shared ones otherwise):
    // "isClipboardNotifierEnabled", "viewer.blackBackground" and "win.mouseWheelSensitivity".
    void setAppSettings(NAppSettings* settings);
    void applySettings(bool initial);
    bool clipboardNotifiersEnabled() const { return clipboardNotifiersEnabled_; }
    bool blackBackground() const { return blackBackground_; }
    // How many times one wheel event reaches the scene ("win.mouseWheelSensitivity", at most
    // kMaxWheelRepeats; 0 for none).
    int wheelRepeats();
    // The picture behind the remote screen when the background is not black (null: the render
    // tree's own clear colour).
    void setBackgroundPicture(NBitmap* picture);
    // A clipboard notice (QDClipboardNotice) over the remote screen, unless the notices are off. The
    // "Receiving" notice waits kReceivingNoticeDelay: a clipboard that comes sooner shows only its
    // "Received" (or its error), not two notices a millisecond apart.
    void showClipboardNotifier(int32_t notice);
    static constexpr int kReceivingNoticeDelayMilliseconds = 500;
    bool isReceivingNoticePending() const { return receivingNotice_ && receivingNotice_->isActive(); }
    void setViewOnly(bool on);
    void setViewResizeable(bool on);
    void showAlert(const char* text);
    void cleanup();
    bool isCleanedUp() const { return cleanedUp_; }

    // ---- rendering ----
    void startRendering();
    void setAutoRendering(bool on);
    // The render timer's intervals in milliseconds (kAutoRenderInterval, kIdleRenderInterval unless
    // set; tests make them long to see what reaches the window without the timer). A running timer
    // takes the new interval at once.
    void setRenderIntervals(int autoMs, int idleMs);
    // The session finished an update (what the renderer's frame request runs, GUI thread): draws now,
    // or, within kMinimumFrameSpacing of the last frame's start, when that time is over. Nothing before
    // rendering started or while auto rendering is off (the timer picks the change up).
    void frameRequested();
    // Draws a frame now when forced, else on the next timer tick.
    void requestRender(bool force);
    // Runs `work` once the next frame has been presented (GUI thread, outside the context's lock),
    // and asks for that frame at once. Work still waiting when the view is cleaned up runs then.
    void afterNextPresent(std::function<void()> work);
    // The window showed (first shown, restored, uncovered) and lost its picture: a new frame is drawn
    // as for a finished update, even when nothing in the scene changed meanwhile.
    void windowExposed();
    void performDeferredUpdates();
    void updateLayerScales();
    void updateLayerScalesAndZoomState();
    // One pass of the render loop (what the timer runs).
    void renderFrame();
    NRef<NBitmap> snapshotBitmap(NIntSize size);
    // The context's result of the context reset.
    int32_t resetContext();

    // ---- remote screen and zoom ----
    void frameBufferSizeChanged(NIntSize size);
    void zoomToFit();
    void zoomActualSize();
    void resizeView(int width, int height);
    float optimalScale(int width, int height);
    float optimalScaleForView();
    bool canZoomToFit();
    bool canZoomActualSize();
    bool canResizeWindowToContent();
    void reportZoomState();

    // ---- window state ----
    void showWindowOnce(bool deferred);
    void setWindowNormalState(bool on);
    bool isFullscreen() const { return fullscreen_; }
    void setFullscreen(bool on);
    void setToolbarPinned(bool pinned, bool force);
    void setToolbarPinnedDefaults(bool windowed, bool fullscreen);
    bool isToolbarPinned() const { return toolbarRules_.isToolbarPinned(); }
    void setFocused(bool on);
    void setAutofocus(bool on);
    void windowActivated();
    void windowDeactivated();
    void hideToolbarUnlessPointerOver();
    void setShowLocalCursor(bool show);
    void setCursorImage(NBitmap* bitmap, NIntPoint hotSpot, double scale);
    void setCursorPosition(NIntPoint point);
    void setToolbar(QDGLToolbar* toolbar);

    // ---- input (the widget's handlers) ----
    void mousePressed(QMouseEvent* event);
    void mouseReleased(QMouseEvent* event);
    void mouseDoubleClicked(QMouseEvent* event);
    void mouseMoved(QMouseEvent* event);
    void wheelTurned(QWheelEvent* event);
    // The pointer entered the widget at the position.
    void pointerEntered(QPointF at);
    void pointerLeft();
    void dropLock(bool relinquish);
    void releaseDragPointer();
    void sendPointerMovedAtCursor();
    // Qt's button as the renderer's button number (left 1, middle 2, right 3, extra buttons 4 and 5),
    // and a renderer button number as the session's mask bit (0 for numbers outside 1...5).
    static int32_t buttonNumber(Qt::MouseButton button);
    static uint8_t buttonMaskBit(int32_t button);
    // Qt's wheel units per notch (an eighth of a degree each, 15 degrees a notch): the renderer hands
    // the view the deltas in these units.
    static constexpr int kWheelNotchDelta = 120;

    // ---- drag and drop (QDRendererViewDrops.cpp) ----
    // A local drag over the view: its content goes into the session's drag clipboard and is offered
    // to the remote side; moves press the remote button along, a drop releases it there.
    void dragEntered(QDragEnterEvent* event);
    void dragMoved(QDragMoveEvent* event);
    void dragLeft(QDragLeaveEvent* event);
    void dropped(QDropEvent* event);
    // Fills the clipboard from a drag's content: file URLs (only without a picture), rich text,
    // HTML, text, and the picture as PNG data. False when the content has none of these.
    bool fillDropClipboard(const QMimeData* mime, QDClipboard* clipboard);
    // A drag out of the remote screen: a local drag of the content from the widget, while the left
    // button is down inside the view (blocks in Qt's drag loop). The view takes the mime data.
    void startDrag(QMimeData* mime, const QImage& picture);
    bool isDragInProgress() const { return dragInProgress_; }
    // Items dragged out of the remote screen go to the local folder.
    void finishDragOut(NArray* items, NString* target);
    // Runs the local drag (Qt's drag loop unless set; tests finish it at once).
    using DragRunner = std::function<void(QMimeData* mime, const QImage& picture)>;
    void setDragRunner(DragRunner runner) { dragRunner_ = std::move(runner); }

    // ---- pens (QDRendererViewDrops.cpp) ----
    // A pen sample at a widget point (the record's location): to the scene and through it to the
    // session. False when the view does not take it (window not in front, pointer outside, no
    // session that takes pens).
    bool tabletPoint(NGLTabletPointRecord record);
    // The pen came into range or left; always false, so the widget's own handling runs too.
    bool tabletProximity(NGLTabletProximityRecord record);
    // A pen event of Qt as a tablet point record at its widget position (pressure, tilt and rotation
    // where the device reports them).
    static NGLTabletPointRecord tabletPointRecord(const QTabletEvent& event);
    // The foreground test the pen and the pointer handling use (the window's activation unless set).
    void setForegroundTest(std::function<bool()> test) { foregroundTest_ = std::move(test); }

    // ---- pictures, notifiers and overlays (QDRendererViewNotifiers.cpp) ----
    // Gives the view its image store and overlay actions; the overlay pictures are checked at once and,
    // once a renderer is bound, handed to it. Null takes them away.
    void setOverlayHost(MQDViewOverlayHost* host);
    MQDViewOverlayHost* overlayHost() const { return overlayHost_; }
    // Loads every overlay picture in order; the first that fails is reported to the viewer and ends
    // the check (false). True without an image store.
    bool checkImages();
    // A picture of the image store by its resource path; null (reported to the viewer) when it cannot
    // be had, null without a report when the view has no image store.
    NRef<NBitmap> imageNamed(const QString& path);
    // An overlay picture by its name ("tooltip_bg"): imageNamed of its resource path.
    NRef<NBitmap> overlayImage(const char* name);
    void setClipboardNotifiersEnabled(bool on) { clipboardNotifiersEnabled_ = on; }
    void showClipboardSendingNotifier();
    void showClipboardSendErrorNotifier();
    void showClipboardSentNotifier();
    void showClipboardReceivingNotifier();
    void showClipboardReceivingErrorNotifier();
    void showClipboardReceivedNotifier();
    void showShortcutTooltip(const QString& text);
    void hideShortcutTooltip();
    void showLockNotifier(bool locked);
    void showObserveNotifier(bool inject);
    void showDisplaySleepNotifier();
    void hideDisplaySleepNotifier();
    void showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* rows);
    void hideConnectionInfoPanel();
    void setRecordingIndicatorVisible(bool on);
    // The notifier styles (exposed for the tests): clipboard texts (top left), the shortcut tooltip
    // (top centre) and the centred picture notifiers.
    NRef<NDictionary> clipboardNotifierStyle();
    NRef<NDictionary> shortcutTooltipStyle();
    NRef<NDictionary> pictureNotifierStyle();

    // ---- read back ----
    QDGLRenderer* renderer() const { return renderer_.get(); }
    NGLWindowsContext* context() const { return context_.get(); }
    int32_t contextKind() const { return contextKind_; }
    bool rendererReady() const { return rendererReady_ && renderLoop_.contextUsable(); }
    bool deviceLost() const { return renderLoop_.deviceLost(); }
    bool contentOccluded() const { return renderLoop_.contentOccluded(); }
    bool fitMode() const { return fitMode_; }
    bool viewLargerThanScreen() const { return viewLargerThanScreen_; }
    uint8_t buttonMask() const { return buttonMask_; }
    int64_t framesDrawn() const { return framesDrawn_; }
    // Called on the GUI thread after each frame that reached the window and whenever the window moved
    // (the toolbar reports where its controls are on the screen from it); an empty function removes it.
    void setPlacementListener(std::function<void()> listener) { placementListener_ = std::move(listener); }
    void reportPlacement();
    NIntSize frameBufferSize() const { return frameBufferSize_; }
    QDViewCursorState& cursorState() { return cursorState_; }
    QDViewToolbarRules& toolbarRules() { return toolbarRules_; }
    // The clock of the toolbar's timers (null: the system's monotonic clock).
    void setClock(MQDSizingClock* clock) { clock_ = clock; }
    // Runs the toolbar timers due now (what the widget's timer does).
    void runToolbarTimers();

protected:
    ~QDRendererView() override;

private:
    friend class RenderWidget;

    void runAfterPresentWork();

    // ---- MQDViewCursorSink ----
    void showViewCursor(bool remote) override;
    void systemCursorChanged() override;
    // ---- MQDViewFocusTarget ----
    bool isPlayback() override;
    bool isForeground() override;
    bool pointerInsideFrame() override;
    void requestFocus() override;
    void relinquishFocus() override;
    // ---- MQDViewToolbar ----
    bool isVisible() override;
    void show(double duration) override;
    void showPinned() override;
    void hide(double duration, double delay) override;
    bool containsPoint(int x, int y) override;
    int boundsOriginY() override;
    bool sceneTracksPointer() override;
    bool showsMenu() override;
    // ---- MQDRenderLoopScene ----
    bool drawRenderLoopFrame() override;
    NResult presentRenderLoopFrame(NGLWindowsContext* context) override;
    void redrawRenderLoopScene() override;
    void prepareRenderLoopReset() override;
    void restoreRenderLoopReset() override;
    NResult recreateRenderLoopResources() override;

    int32_t createRenderer(NRef<NError>* errorOut);
    int32_t createContext(int32_t api, bool software);
    void bindRenderer();
    void applyViewSize(int width, int height);
    void applyBackground();
    NRef<NAppSettings> appSettings();
    void reportRenderError();
    void applyCursor();
    void scheduleToolbarTimer();
    int64_t now();
    // The shortest time between the starts of two requested frames (microseconds): kMinimumFrameSpacing,
    // or the render timer's interval when that is shorter.
    int64_t minimumFrameSpacing() const;
    QDViewerWindow* window() const;
    QPoint cursorInWidget() const;
    NPoint scenePoint(QPointF widgetPoint);
    void dispatchMouse(QPointF widgetPoint, int32_t button, bool pressed);
    void requestFocusOnClick(NIntPoint remote);
    bool requestFocusAllowed();
    double devicePixelRatio() const;

    // Renderer callbacks.
    static void onPointerMoved(QDRendererView* self, NIntPoint point);
    static void onMouseButton(QDRendererView* self, NIntPoint point, int32_t button, bool pressed,
                              bool fromMouse);
    static void onDoubleTap(QDRendererView* self, NIntPoint point);
    static void onVerticalWheel(QDRendererView* self, NIntPoint point, double delta);
    static void onHorizontalWheel(QDRendererView* self, NIntPoint point, double delta);
    static void onViewScaleChanged(QDRendererView* self, double scale);
    static void onPointerOverOverlay(QDRendererView* self, bool over);
    static void onTabletPoint(QDRendererView* self, NRef<NGLTabletPointEvent> event);
    static void onTabletProximity(QDRendererView* self, NRef<NGLTabletProximityEvent> event);
    void wheelCallback(NIntPoint point, double delta, bool vertical);
    // The toolbar's pull handle.
    static void onHandleHoverEntered(QDRendererView* self);
    static void onHandleHoverExited(QDRendererView* self);
    static void onHandleClicked(QDRendererView* self);
    static void onHandleDragBegan(QDRendererView* self);
    static void onHandleDragEnded(QDRendererView* self);
    void detachToolbar();
    // Overlays.
    void applyOverlayImages();
    void detachOverlayCallbacks();
    void reportImageError(const std::string& name, const char* format);
    void showClipboardNotifier(const char* logLine, const char* text, double shown, bool flash);
    static void onConnectionInfoCopied(QDRendererView* self);
    static void onTooltipLinkHovered(QDRendererView* self, NRef<NString> link, uint32_t phase);
    static void onTooltipLinkClicked(QDRendererView* self, NRef<NString> link);

    RenderWidget* widget_ = nullptr;  // the Qt parent's
    QDRendererViewHost* windowController_ = nullptr;
    bool cleanedUp_ = false;
    NRef<NGLWindowsContext> context_;
    int32_t preferredContextKind_;
    bool rendererReady_ = false;
    bool initialized_ = false;
    bool layerScalesApplied_ = true;
    int64_t wheelNotchStreak_ = 1;
    double viewScale_ = 0;
    int32_t contextKind_ = kQDContextNone;
    QDViewerWindowDelegate* viewer_;
    QDRenderLoop renderLoop_;
    NGLContextOptions contextOptions_;
    NRef<QDGLRenderer> renderer_;
    NRef<QDGLToolbar> toolbar_;  // the one whose handle lists this view joined
    bool viewOnly_ = false;
    NRef<NAppSettings> appSettings_;
    NRef<NBitmap> backgroundPicture_;
    bool clipboardNotifiersEnabled_ = true;
    std::unique_ptr<QTimer> receivingNotice_;  // the "Receiving" notice that waits
    bool blackBackground_ = false;
    QDRendererViewConnection* connection_ = nullptr;
    bool viewLargerThanScreen_ = false;
    bool dragOutArmed_ = false;
    bool windowNormalState_ = true;
    bool autoRendering_ = true;
    bool leftButtonDown_ = false;
    bool fitMode_ = true;
    bool viewResizeable_ = false;
    bool fullscreen_ = false;
    bool windowShown_ = false;
    uint8_t buttonMask_ = 0;
    bool dragInProgress_ = false;
    DragRunner dragRunner_;
    std::function<bool()> foregroundTest_;
    NIntSize frameBufferSize_{0, 0};
    QCursor remoteCursor_{Qt::ArrowCursor};
    bool haveRemoteCursor_ = false;
    bool showsRemoteCursor_ = false;
    NIntPoint cursorPosition_{0, 0};
    NIntPoint lastSentPoint_{0, 0};
    int64_t framesDrawn_ = 0;
    std::vector<std::function<void()>> afterPresent_;  // afterNextPresent's work, in order
    int autoRenderInterval_ = kAutoRenderInterval;
    int idleRenderInterval_ = kIdleRenderInterval;
    int64_t lastFrameStart_ = -1;  // now() when the last drawn frame began, -1 before the first
    std::function<void()> placementListener_;
    QPointer<QObject> moveWatcher_;  // on the top-level window while a placement listener is set
    MQDSizingClock* clock_ = nullptr;
    QDViewCursorState cursorState_;
    QDViewToolbarRules toolbarRules_;
    MQDViewOverlayHost* overlayHost_ = nullptr;
};
