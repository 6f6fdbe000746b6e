// The multi-viewer window's central widget: puts the grid scene (QDGLMultiViewerRenderer) on a render
// context of its own, drives the frames from a timer, keeps the context alive through device loss,
// reset and removal, turns Qt's mouse, wheel, key and drag-and-drop events into the scene's input,
// owns the scene's toolbar and the image set the scene draws with, and reports to its window controller
// (QDQtMultiViewer, through MQDMVWindowOwner): scene events, toolbar actions, dropped computers and errors.
//
// Presenting: a child window registered with the Direct3D 11 stand-in (the Direct3D 9 face presents into
// the same window) sits in a window container that fills the widget; Qt never paints it. Its pointer and
// drag events come to the view.
//
// Errors the user must see go to the window controller's `rendererError`. A failure of the frame loop
// (device lost for more than a second, a device in a wrong state, a context that cannot be recreated) is
// reported once per view: the view keeps trying later ticks, but a failure that lasts does not raise a
// new report (and so no new modal error page) on every tick.
//
// Threading: GUI thread only; the context's lock is held around every frame, reset and the cleanup.
// Lifetime: a Qt widget, deleted by Qt (the window controller schedules it); `cleanup` tears the scene
// and the context down first, after which every handler and queued toolbar action returns at once.
#pragma once

#include <QByteArray>
#include <QPoint>
#include <QSize>
#include <QTimer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>

#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "media/imaging/NBitmap.h"
#include "multiviewer_scene/QDGLMultiViewerRenderer.h"
#include "ngl/NGLContext.h"
#include "ngl/NGLWindowsContext.h"
#include "ngl/scene/NGLBar.h"
#include "ngl/scene/NGLControl.h"
#include "ngl/scene/NGLSprite.h"
#include "ngl/scene/NGLToolbar.h"
#include "renderer/QDRenderLoop.h"
#include "renderer/qt/QDRenderSurface.h"

class NBitmap;
class NGLButton;
class NGLSlider;
class NGLSprite;
class NGLToolbar;
class NGLWindowsContext;
class NMutableArray;
class NMutableDictionary;
class NString;
class MQDPRenderer;
class QDGLMultiViewerRenderer;
class QDMVRendererView;
class MQDMVWindowOwner;

// Render context kinds, in the order of `contextMode` 0: 1, 3, 2, 4, 5.
enum : int32_t {
    kQDMVContextNone = 0,
    kQDMVContextDX11Hardware = 1,
    kQDMVContextDX11Software = 2,
    kQDMVContextDX9Hardware = 3,
    kQDMVContextDX9Software = 4,
    kQDMVContextOpenGLHardware = 5,
};

// Toolbar button tags (the action each runs).
enum : int32_t {
    kQDMVToolbarPreviousPage = 1,
    kQDMVToolbarSlideshow = 2,
    kQDMVToolbarNextPage = 3,
    kQDMVToolbarSettings = 4,
    kQDMVToolbarFullScreen = 5,
    kQDMVToolbarControl = 6,
    kQDMVToolbarObserve = 7,
    kQDMVToolbarCurtain = 8,
    kQDMVToolbarRemove = 9,
    kQDMVToolbarLowQuality = 10,
    kQDMVToolbarHighQuality = 11,
};

// The most computers one drop takes; the rest of a larger drop is left out.
constexpr int32_t kQDMVMaxDroppedServers = 4096;
// The drag format of computers (the server list's drag payload).
constexpr char kQDMVServersMimeType[] = "application/qdservers";

// Receives the toolbar's actions and hands them to its view while there is one.
class QDMVRendererViewCallbackListener : public NObject {
    N_OBJECT(QDMVRendererViewCallbackListener)
public:
    explicit QDMVRendererViewCallbackListener(QDMVRendererView* view) : view_(view) {}
    void* cast(const char* token) override;
    void forget() { view_ = nullptr; }
    QDMVRendererView* view() const { return view_; }
    // The render manager's frame request, to the view (nothing after its cleanup).
    void frameRequested();

private:
    QDMVRendererView* view_;  // not retained; null after the view's cleanup
};

// The window the contexts present into (the one both render views present into).
using QDMVRenderSurface = QDRenderSurface;

class QDMVRendererView : public QWidget, private MQDRenderLoopScene, private MQDRenderSurfaceInput {
    Q_OBJECT
public:
    // Makes a context of a back end (kNGLBackendDirect3D11, kNGLBackendDirect3D9, kNGLBackendOpenGL) for
    // the present window; null when it cannot. The default uses the render core's factories.
    using ContextMaker = std::function<NRef<NGLWindowsContext>(int32_t backend, bool software, void* window)>;
    // Seconds on a monotonic clock (the device-loss timing).
    using Clock = std::function<double()>;
    // Loads a bitmap of the resources by its path under "images/"; null when it cannot.
    using ImageSource = std::function<NRef<NBitmap>(const char* path)>;

    // Process-wide replacements (tests); an empty function restores the default.
    static void setContextMaker(ContextMaker maker);
    static void setClock(Clock clock);
    static void setImageSource(ImageSource source);

    QDMVRendererView(MQDMVWindowOwner* windowController, int32_t contextMode, QWidget* parent);
    ~QDMVRendererView() override;

    // The kinds `contextMode` tries, in order (kQDMVContextNone ends the list).
    static int32_t nextContextKind(int32_t contextMode, int32_t current);
    static const char* contextKindName(int32_t kind);
    // Reads a drop of computers: the uids (non-empty strings) of a well-formed payload, at most
    // kQDMVMaxDroppedServers; false (and `uids` untouched) when the payload is cut short or malformed.
    static bool readDroppedServers(const QByteArray& payload, NRef<NMutableArray>* uids);

    // ---- life ----
    void setup(NDictionary* options);
    // The size (widget pixels) at which the grid shows `count` tiles of the preferred width on one
    // page; empty before setup.
    QSize preferredSize(int32_t count) const;
    // The window opens with the view at `size`: the scene takes it at once, and a stored item size that
    // would push tiles off the first page gives way to the grid size (the setting is left as it is).
    void openAt(QSize size);
    void cleanup();
    bool isDying() const { return dying_; }
    bool hasRenderTimer() const { return renderTimer_ != nullptr; }
    int32_t contextKind() const { return contextKind_; }
    NGLWindowsContext* context() const { return context_.get(); }
    QDGLMultiViewerRenderer* renderer() const { return renderer_.get(); }
    QDMVRenderSurface* surface() const { return surface_; }

    // ---- drawing ----
    // Called after every frame shown (measurements read what the tiles showed).
    std::function<void()> framePresented;
    void requestFrame(bool force);
    void setAutoRendering(bool on);
    bool autoRendering() const { return autoRendering_; }
    int renderInterval() const;

    // ---- slideshow and pages ----
    void setSlideshowPlaying(bool playing);
    bool slideshowPlaying() const { return slideshowPlaying_; }
    void setSlideshowEnabled(bool enabled);
    bool slideshowEnabled() const { return slideshowEnabled_; }
    void setSlideshowPeriod(double seconds);
    void setGridItemWidth(double factor);
    double gridItemWidth() const { return gridItemWidth_; }
    int32_t imageQuality() const { return imageQuality_; }
    void nextPage();
    void previousPage();
    int32_t selectedItemIndex();

    // ---- forwarders to the scene ----
    void setEmptyMessage(NString* text);
    void setItemsCount(int32_t count);
    void setItemTitle(int32_t index, NString* text);
    void setItemStatus(int32_t index, NString* text, bool flag);
    void setItemProgressVisible(int32_t index, bool visible);
    void setItemSmallProgressVisible(int32_t index, bool visible, bool flag);
    void setItemErrorVisible(int32_t index, bool visible);
    void setItemUserIcon(int32_t index, NBitmap* icon);
    void itemFrameReloadStarted(int32_t index);
    void toggleItemZoom();
    void removeSelectedItem();
    NRef<MQDPRenderer> rendererForItem(int32_t index);
    void setShowServerInfo(bool show);
    void setShowUserIcon(bool show);
    void setItemActionsEnabled(bool observe, bool control, bool curtain);
    void setRemoveEnabled(bool enabled);

    // ---- the toolbar (built with the scene) ----
    NGLToolbar* toolbar() const { return toolbar_.get(); }
    NGLButton* toolbarButton(int32_t tag) const;
    NGLSlider* slider() const { return slider_.get(); }
    // Runs a button's action as its click does (the listener's road).
    void performToolbarAction(int32_t tag);
    void sliderValueChanged();
    void toolbarDoubleClicked();
    NMutableDictionary* images() const { return images_.get(); }

    // ---- input (also reached from the present window) ----
    void mousePressed(QMouseEvent* event) override;
    void mouseMoved(QMouseEvent* event) override;
    void mouseReleased(QMouseEvent* event, int64_t tapCount);
    void wheelTurned(QWheelEvent* event) override;
    void pointerEntered();
    void pointerLeft() override;
    void keyReleased(QKeyEvent* event);
    void dragEntered(QDragEnterEvent* event) override;
    void dragMoved(QDragMoveEvent* event) override;
    void dragLeft(QDragLeaveEvent* event) override;
    void dropped(QDropEvent* event) override;

public slots:
    // A tick of the frame timer: the frame, then the timer's next interval (every 20 ms while anything
    // moves or changes, resting otherwise).
    void renderFrame();

public:
    // The render manager's frame request (a session finished an update), on the GUI thread.
    void frameRequested();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    QPaintEngine* paintEngine() const override { return nullptr; }

private:
    bool drawFrame();
    // ---- MQDRenderSurfaceInput (the rest is the input above) ----
    bool takesSurfaceEvents() override { return !dying_; }
    void mouseReleased(QMouseEvent* event) override { mouseReleased(event, 1); }
    void mouseDoubleClicked(QMouseEvent* event) override { mouseReleased(event, 2); }
    void pointerEntered(QPointF) override { pointerEntered(); }
    bool surfaceTablet(QTabletEvent*) override { return false; }
    bool surfaceKeyboard(QEvent* event) override;
    void surfaceExposed() override { requestFrame(true); }
    // ---- MQDRenderLoopScene ----
    bool drawRenderLoopFrame() override;
    NResult presentRenderLoopFrame(NGLWindowsContext* context) override;
    void redrawRenderLoopScene() override;
    void prepareRenderLoopReset() override;
    void restoreRenderLoopReset() override;
    NResult recreateRenderLoopResources() override;
    // The timer's next interval after a frame that drew (or did not).
    void paceFrames(bool drew);
    // Ends a rest of the timer (input, a session's new picture).
    void wakeFrames();

    int32_t createRenderer(int32_t initialItemsCount, double gridItemWidth);
    bool selectNextContextKind();
    int32_t createContext();
    void releaseScene();
    int32_t resetContext();
    void reportError(const QString& message);
    void reportDirectXError();
    void layoutScene(int width, int height);
    double now() const;
    QPointF sceneLocation(const QPointF& local) const;

    // image set and toolbar (QDMVRendererViewToolbar.cpp)
    NRef<NBitmap> loadImage(const char* path);
    int32_t loadImageSet();
    NBitmap* image(const char* key) const;
    void giveSceneImages();
    void buildToolbar();
    NRef<NGLButton> makeButton(int32_t tag, const char* base, bool withDisabled, const char* title,
                               const char* comment, bool enabled);
    void selectQualityButton(int32_t quality);

    MQDMVWindowOwner* windowController_;  // retained
    int32_t contextMode_;
    NGLContextOptions contextOptions_;
    int32_t contextKind_ = kQDMVContextNone;
    NRef<NGLWindowsContext> context_;
    NRef<QDGLMultiViewerRenderer> renderer_;
    NRef<QDMVRendererViewCallbackListener> callbackListener_;
    NRef<NMutableDictionary> images_;
    double gridItemWidth_ = 0;
    int32_t imageQuality_ = 1;
    QDRenderLoop renderLoop_;
    bool contextValid_ = false;
    bool dying_ = false;
    bool failureReported_ = false;
    int dragState_ = 0;
    QPointF dragStart_;
    double slideshowPeriod_ = 2.0;
    bool slideshowPlaying_ = false;
    bool slideshowEnabled_ = false;
    QTimer* renderTimer_ = nullptr;
    bool autoRendering_ = true;
    bool resting_ = false;  // the timer ticks at its resting interval
    QDMVRenderSurface* surface_ = nullptr;
    QWidget* container_ = nullptr;

    NRef<NGLToolbar> toolbar_;
    NRef<NGLButton> buttons_[12];  // by tag
    NRef<NGLSprite> sliderGroup_;
    NRef<NGLSlider> slider_;
    NRef<NBitmap> playImages_[3];
    NRef<NBitmap> pauseImages_[3];
};
