// The remote-screen renderer: one view of a session's remote screen. It owns a render manager and a
// fixed scene under it: a base tree with the placeholder behind everything, the scroll renderer that
// zooms and pans the layer holder (the session's layers) and the local cursor, and an overlay tree
// with the indicators, the tooltip, the recording indicator, the reconnect screen, the connection
// information panel and, when they come, the toolbar, its handle, the player panel, the corner button
// and the alert. The centre and top notifiers live in the manager's root renderer. It sizes and fits
// the remote screen to the view, converts points between the window, the scene and the remote screen,
// draws frames and offscreen snapshots, and turns input over the remote screen into events.
//
// Coordinates: window points have their origin at the top left; renderer (scene) points at the bottom
// left, y up; remote points are integer pixels from the remote desktop's top left.
//
// Threading: everything runs on the GUI thread, except the MQDPRenderer operations the renderer holder
// forwards (renderDevice, addLayer to setContentRect), which come from a session's thread under the
// holder's lock and reach the scene only through render-manager transactions. The renderer has no lock
// of its own.
//
// Event delivery: every event list below is performed on the GUI thread from the place that raises it
// (a scroll-renderer delegate call, a render-manager callback, a viewer call, or a notifier's or the
// alert's own event, all on the GUI thread): at once, except that what the render pass itself raises
// (the view scale the fit finds, the alert's answer when it fades out unanswered) is performed when
// that pass has left the render manager's lock, before `draw` returns (NGLRenderManager::
// performAfterPass), so no listener runs under that lock. Nothing is posted by the renderer itself; a
// listener that wants its call later adds a run-loop record (NSelectorList::addFunctionOnMainThread).
// The render manager's hover and tracking callbacks and the overlays' events reach the renderer at
// once as well; the toolbar's visibility events run `relayout` at once.
//
// Lifetime: reference counted. `cleanup` releases the scene and shuts the render manager down; after
// it the layer operations do nothing and the renderer is not built again. The shut-down manager and
// the layer holder are released only by the destructor, so a session call racing with the cleanup
// never reaches a freed object. The render manager's and the
// overlays' callback records that target the renderer are removed by `cleanup` (and by the destructor
// when cleanup never ran), so no record outlives the renderer.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"
#include "renderer/scroll/QDGLScrollRenderer.h"
#include "renderer_api/MQDPRenderer.h"
#include "renderer_api/QDPClipboardAlerts.h"

class NArray;
class NBitmap;
class NColor;
class NDictionary;
class NGLAnimatedSprite;
class NGLButton;
class NGLControl;
class NGLLinkLabel;
class NGLContext;
class NGLEvent;
class NGLMosaicSprite;
class NGLNotifierRenderer;
class NGLPanRecognizer;
class NGLRenderManager;
class NGLRenderTree;
class NGLSceneObject;
class NString;
class QDGLAlert;
class QDGLBlinkNotifier;
class QDGLConnectionInfoPanel;
class QDGLCursor;
class QDGLLayerHolder;
class QDGLNotifier;
class QDGLPanel;
class QDGLReconnectScreen;
class QDGLToolbar;

// Layout parts the renderer runs when the scroll renderer reports them (bits of layoutForFrame).
enum : uint32_t {
    kQDGLRendererLayoutFit = 0x1,
    kQDGLRendererLayoutReconnect = 0x2,
    kQDGLRendererLayoutCentreNotifier = 0x4,
    kQDGLRendererLayoutInfoPanel = 0x8,
    kQDGLRendererLayoutTooltip = 0x10,
    kQDGLRendererLayoutTopNotifier = 0x20,
    kQDGLRendererLayoutCursor = 0x40,
    kQDGLRendererLayoutBlinkNotifier = 0x80,
    kQDGLRendererLayoutCornerButton = 0x100,
    kQDGLRendererLayoutAlert = 0x200,
    kQDGLRendererLayoutFocusCursor = 0x800,
    kQDGLRendererLayoutLayers = 0x1000,
    kQDGLRendererLayoutKeepZoom = 0x2000,   // option of the fit: reset only when at the fit scale
    kQDGLRendererLayoutResetZoom = 0x4000,  // option of the fit: always reset to the fit scale
    kQDGLRendererLayoutNewContent = 0x43FF,
};

// Dock codes of the dock-pulled event.
enum : int32_t {
    kQDGLDockTop = 0,
    kQDGLDockLeft = 1,
    kQDGLDockRight = 2,
    kQDGLDockBottom = 3,
};

class QDGLRenderer : public NObject,
                     public QDGLScrollRendererDelegate,
                     public MQDPWindowedRenderer,
                     public MQDClipboardAlertRenderer {
    N_OBJECT(QDGLRenderer)
public:
    // Largest remote content edge and origin the renderer lays out; a session's rectangle is bounded
    // to these before it reaches the scene (a wild rectangle would otherwise overflow the layout).
    static constexpr int64_t kMaximumContentEdge = 1 << 16;
    static constexpr int64_t kMaximumContentOrigin = int64_t(1) << 30;
    // Largest view edge in points a resize accepts.
    static constexpr double kMaximumViewEdge = 1 << 16;

    QDGLRenderer();
    void* cast(const char* token) override;

    // ---- the scene ----
    // Attaches the context and builds the scene (once per renderer).
    void buildScene(NGLContext* context);
    // The view rectangle in points and its scales. A rectangle that is not finite, negative or beyond
    // kMaximumViewEdge is refused; scales that are not finite and positive are taken as 1.
    void resize(NRect rect, float screenScale, float interfaceScale, float contentScale);
    void setScreenScale(float screenScale);
    // One frame; true when something was drawn.
    bool draw();
    // After a device reset: the device objects of every live resource made anew.
    NResult recreateResources();
    void refreshBounds();
    // The remote screen drawn offscreen: at min(1, zoom × screen scale) of its size for 0 × 0, else
    // fitted into the requested size. Null for no content, a failure, or a size that the device
    // cannot render in one piece (never a cut-down picture).
    NRef<NBitmap> snapshotBitmap(NIntSize requested);
    void cleanup();
    bool isCleanedUp() const { return cleanedUp_.load(); }

    // ---- coordinates ----
    NPoint pointFromWindow(NPoint windowPoint);
    NIntPoint remotePointFromWindow(NPoint windowPoint);
    NIntPoint rendererPointToRemote(NPoint point);
    NPoint remotePointToRenderer(NPoint remote);
    NIntPoint contentPointToRemote(NPoint contentPoint);
    NPoint remotePointToContent(NIntPoint remote);
    NPoint windowLengthToContent(NPoint vector);
    NRect visibleContentRect();

    // ---- zoom ----
    float zoomScale();
    float minimumZoomScale();
    float maximumZoomScale();
    void setZoomScale(float scale, bool animated, bool refreshLayout);
    void resetZoom(bool animated);
    void setZoomScaleNow(float scale);
    void zoomBy(float factor);
    void zoomByAt(float factor, NPoint point);
    void setMinimumZoomScale(float scale);
    void setMaximumZoomScale(float scale);
    void clearCustomMaximumZoom();
    void setReportsScaleChanges(bool enable, bool notifyNow);
    void setInteractionMode(int32_t mode);
    void setControlsDisabled(bool disabled);
    void setScrollInteractionNow(bool pointerInside, bool enteredAtEdge);
    void setRelativePointerMode(bool enable, bool trackFocus);
    void setFocusDuration(float duration);
    void animateViewFrame(NRect windowRect, float duration, bool anchorsContent);

    // ---- background and images ----
    void setBackgroundColor(NColor* color);
    void showPlaceholder(NBitmap* bitmap);
    void setScrollIndicatorImage(NBitmap* bitmap);
    void setDockImages(NBitmap* left, NBitmap* right, NBitmap* bottom, NBitmap* top);
    void setLayerShadowImage(NBitmap* bitmap);
    int32_t primaryDisplayId();
    int64_t primaryDisplayOrder();
    void setContinuousRedraw(bool continuous) { continuousRedraw_ = continuous; }
    NGLButton* cornerButton();
    void setCursorFollowsPointer(bool follows) { cursorFollowsPointer_ = follows; }
    // Touch input: in the content modes other than 0 only multi-touch events and two-finger taps pass.
    void setTouchInput(bool touch) { touchInput_ = touch; }

    // ---- MQDPRenderer / MQDPWindowedRenderer ----
    bool isSingleView() override { return true; }
    void setSingleView(bool) override {}
    NResult prepare() override;
    NRef<NObject> renderDevice() override;
    void addLayer(NObject* layer) override;
    void removeLayer(NObject* layer) override;
    void removeAllLayers() override;
    NRef<NArray> layers() override;
    NIntRect contentRect() override;
    void setContentRect(NIntRect rect) override;
    NRect desktopRect() override;
    NIntRect frameBufferRect() override { return contentRect(); }
    void setFrameBufferRect(NIntRect rect) override { setContentRect(rect); }
    void setAlphaMode(int32_t mode) override;
    void setFixedInteraction(bool fixed) override;
    bool hasContent() override;

    // ---- QDGLScrollRendererDelegate ----
    void pointerMoved(NPoint point) override;
    void mouseButton(NPoint point, int32_t button, bool pressed, bool fromMouse) override;
    void verticalWheel(NPoint point, float delta) override;
    void horizontalWheel(NPoint point, float delta) override;
    void dragScrollChanged(bool active) override;
    void singleTap(NPoint point) override;
    void twoFingerTap(NPoint point) override;
    void doubleTap(NPoint point) override;
    void edgePulled(int32_t edge) override;
    void zoomChanged(float zoom) override;
    void twoFingerPan(NGLPanEvent* event) override;
    void tabletPoint(NGLTabletPointEvent* event) override;
    void tabletProximity(NGLTabletProximityEvent* event) override;
    void setTextureFiltering(bool smooth) override;
    void layoutForFrame(NRect frame, uint32_t parts) override;

    // ---- input and overlays ----
    void dispatchEvent(NGLEvent* event);
    void showNotificationWithImage(NBitmap* image, NString* text, NDictionary* style, double fadeIn,
                                   double hold, double fadeOut);
    // The centre notifier with a text only: shown for a time, or flashed (shown at once and held until
    // the next notification replaces it; `fadeOut` is the fade a hover leaving it starts).
    void showNotification(NString* text, NDictionary* style, double fadeIn, double hold, double fadeOut);
    void flashNotification(NString* text, NDictionary* style, double fadeOut);
    void showTooltip(NString* text, NDictionary* style, double fadeIn);
    void hideTooltip(double fadeOut);
    void showTooltipForDuration(NString* text, NDictionary* style, double fadeIn, double hold,
                                double fadeOut);
    void showTopNotification(NString* text, NDictionary* style);
    void hideTopNotification();
    void setRecordingIndicatorImage(NBitmap* image);
    void setConnectionInfoPanelImages(NBitmap* background, NBitmap* normal, NBitmap* hovered,
                                      NBitmap* pressed);
    void setConnectionInfoCopyTitle(NString* title);
    void showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* detail);
    void hideConnectionInfoPanel();
    void setReconnectSpinnerImage(NBitmap* image);
    void setReconnectImage(NBitmap* image);
    void setReconnectText(NString* text, bool showSpinner);
    // Also the QDP clipboard client's way to show its alerts (MQDClipboardAlertRenderer; main thread).
    void showAlert(NString* text, NString* answerTitle, NDictionary* style, double duration) override;
    // ---- MQDClipboardAlertRenderer: the clipboard client's alert-result listeners ----
    // Any thread (the client edits them from its channel's threads); performed on the GUI thread after
    // the alert-answered listeners, with the same status.
    void addAlertResultSelector(ResultSelector* selector) override;
    void removeAlertResultSelectorsForTarget(MObject* target) override;
    void setCursorImage(NBitmap* image, NIntPoint hotSpot);
    void setCursorScale(float scale);
    void moveCursorTo(NIntPoint remote, bool force);
    void moveCursorBy(NPoint vector);
    NIntPoint cursorPosition();
    void setToolbar(QDGLToolbar* toolbar);
    void setPanel(QDGLPanel* panel);
    void configureLargeIndicator(NArray* frames);
    void configureSmallIndicator(NArray* frames);
    void showLargeIndicatorAt(NIntPoint remote);
    void showSmallIndicatorAt(NIntPoint remote);
    void hideLargeIndicator();
    void hideSmallIndicator();
    void panBegan(NPoint point);
    void panChanged(NPoint point, NPoint translation, NPoint velocity);
    void panEnded(NPoint point);
    void zoomBegan(NPoint point);
    void zoomChanged(NPoint point, float scale, float velocity);
    void zoomEnded(NPoint point);

    // ---- events (see the header comment for delivery) ----
    NSelectorList<int32_t> dockPulledListeners;  // kQDGLDock... code
    NSelectorList<NIntPoint> pointerMovedListeners;
    NSelectorList<NIntPoint, int32_t, bool, bool> mouseButtonListeners;  // point, button, pressed, from mouse
    NSelectorList<NIntPoint, double> verticalWheelListeners;
    NSelectorList<NIntPoint, double> horizontalWheelListeners;
    NSelectorList<NIntPoint, uint32_t> scrollStepsRightListeners;  // the gesture's origin, steps
    NSelectorList<NIntPoint, uint32_t> scrollStepsLeftListeners;
    NSelectorList<NIntPoint, uint32_t> scrollStepsUpListeners;
    NSelectorList<NIntPoint, uint32_t> scrollStepsDownListeners;
    NSelectorList<NIntPoint> singleTapListeners;
    NSelectorList<NIntPoint> twoFingerTapListeners;
    NSelectorList<NIntPoint> doubleTapListeners;
    NSelectorList<bool> dragScrollingListeners;
    NSelectorList<double> viewScaleChangedListeners;  // screen scale × zoom
    NSelectorList<NRef<NGLTabletPointEvent>> tabletPointListeners;
    NSelectorList<NRef<NGLTabletProximityEvent>> tabletProximityListeners;
    NSelectorList<> connectionInfoCopiedListeners;
    NSelectorList<NRef<NString>, uint32_t> tooltipLinkHoveredListeners;  // link, hover phase
    NSelectorList<NRef<NString>> tooltipLinkClickedListeners;
    NSelectorList<bool> pointerOverOverlayListeners;
    NSelectorList<int32_t> alertAnsweredListeners;  // kQDGLAlert... status

    // ---- the scene (borrowed; null before buildScene and after cleanup) ----
    NGLRenderManager* renderManager() const { return cleanedUp_.load() ? nullptr : manager_; }
    QDGLScrollRenderer* scrollRenderer() const { return scroll_; }
    NGLRenderTree* baseTree() const { return baseTree_; }
    NGLRenderTree* overlayTree() const { return overlayTree_; }
    NGLMosaicSprite* placeholder() const { return placeholder_; }
    QDGLCursor* cursor() const { return cursor_; }
    QDGLLayerHolder* layerHolder() const { return cleanedUp_.load() ? nullptr : holder_; }
    QDGLNotifier* centreNotifier() const { return centre_; }
    QDGLNotifier* tooltipNotifier() const { return tooltip_; }
    QDGLNotifier* topNotifier() const { return top_; }
    QDGLBlinkNotifier* blinkNotifier() const { return blink_; }
    QDGLReconnectScreen* reconnectScreen() const { return reconnect_; }
    QDGLConnectionInfoPanel* connectionInfoPanel() const { return infoPanel_; }
    NGLAnimatedSprite* largeIndicator() const { return largeIndicator_; }
    NGLAnimatedSprite* smallIndicator() const { return smallIndicator_; }
    NGLPanRecognizer* panRecognizer() const { return panRecognizer_; }
    QDGLAlert* alert() const { return alert_; }
    QDGLToolbar* toolbar() const { return toolbar_; }
    QDGLPanel* panel() const { return panel_; }
    float panStep() const { return panStep_; }
    NPoint panRemainders() const { return NPoint{panRemainderX_, panRemainderY_}; }

    // An object that is, or lies inside, a control, a toolbar, a layer or the toolbar's handle.
    static bool isInsideInteractiveOverlay(NGLSceneObject* object);

protected:
    ~QDGLRenderer() override;

private:
    static void hoverChangedCallback(QDGLRenderer* self, NRef<NGLSceneObject> previous,
                                     NRef<NGLSceneObject> now);
    static void trackingEndedCallback(QDGLRenderer* self);
    static void relayoutCallback(QDGLRenderer* self);
    static void tooltipLinkHovered(QDGLRenderer* self, NRef<NGLLinkLabel> label, NRef<NString> link,
                                   int32_t phase);
    static void tooltipLinkClicked(QDGLRenderer* self, NRef<NGLLinkLabel> label, NRef<NString> link);
    static void infoPanelCopyClicked(QDGLRenderer* self, NRef<NGLControl> sender);
    static void alertAnswered(QDGLRenderer* self, NRef<QDGLAlert> alert, int32_t status);

    void resetRenderState();
    void detachCallbacks();
    void layoutOverlays(NRect rect);
    void relayout();
    void layoutFit(NRect rect, uint32_t parts);
    void applyFitScale(float fit, bool reset);
    void layoutCursor();
    void layoutCornerButton(NRect rect);
    void reportScale(float zoom);
    void reportViewScale(double scale);
    static void performViewScale(QDGLRenderer* self, double scale);
    bool readScrollFlag(int32_t key);
    NIntPoint convertReported(NPoint point);
    NIntPoint pointerToRemote(NPoint point);
    NIntPoint tapToRemote(NPoint point);
    void placeCursor(NIntPoint remote);
    void showIndicatorAt(NGLAnimatedSprite* indicator, NIntPoint remote);
    void hideIndicator(NGLAnimatedSprite* indicator);
    void configureIndicator(NGLAnimatedSprite* indicator, NArray* frames, double side);
    void requestLayout(uint32_t parts);
    NIntRect boundedContentRect(NIntRect rect);

    NGLRenderManager* manager_ = nullptr;           // retained
    QDGLScrollRenderer* scroll_ = nullptr;          // retained
    NGLRenderTree* baseTree_ = nullptr;             // retained
    NGLRenderTree* overlayTree_ = nullptr;          // retained
    NGLMosaicSprite* placeholder_ = nullptr;        // retained
    QDGLCursor* cursor_ = nullptr;                  // retained
    NGLAnimatedSprite* largeIndicator_ = nullptr;   // retained
    NGLAnimatedSprite* smallIndicator_ = nullptr;   // retained
    QDGLToolbar* toolbar_ = nullptr;                // retained
    QDGLPanel* panel_ = nullptr;                    // retained
    NGLPanRecognizer* panRecognizer_ = nullptr;     // retained
    QDGLNotifier* centre_ = nullptr;                // retained
    QDGLNotifier* tooltip_ = nullptr;               // retained
    QDGLNotifier* top_ = nullptr;                   // retained
    QDGLReconnectScreen* reconnect_ = nullptr;      // retained
    QDGLConnectionInfoPanel* infoPanel_ = nullptr;  // retained
    QDGLBlinkNotifier* blink_ = nullptr;            // retained
    QDGLLayerHolder* holder_ = nullptr;             // retained
    NGLButton* cornerButton_ = nullptr;             // retained
    QDGLAlert* alert_ = nullptr;                    // retained
    bool continuousRedraw_ = false;
    double panRemainderX_ = 0;
    double panRemainderY_ = 0;
    float panStep_ = 10.0f;
    NIntPoint panOrigin_{0, 0};
    bool cursorFollowsPointer_ = true;
    bool touchInput_ = false;
    bool sceneBuilt_ = false;
    // Set first by cleanup (GUI thread) and read by the layer operations a session calls from its own
    // thread: the render manager and the layer holder stay allocated (shut down) until destruction, so
    // a call that raced with the cleanup only records into a shut-down manager, which ignores it. The
    // scroll renderer, which such a call reaches too (setContentRect), is taken away under the
    // manager's lock.
    std::atomic<bool> cleanedUp_{false};
    // The clipboard client's alert-result listeners, edited from its threads under their own mutex.
    std::mutex clipboardAlertMutex_;
    NSelectorList<int32_t> clipboardAlertListeners_;
};
