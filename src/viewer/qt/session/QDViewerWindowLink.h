// One window of a session's viewer as the viewer sees it: the top-level window, its render view and
// toolbar, tied to one renderer (one remote display) of the session's renderer holder. The viewer
// (QDQtViewer) makes one through its window maker for every renderer the holder announces and reaches
// the window and the view only through these operations, so the viewer's rules run against scripted
// windows in tests and against the real window classes in the program.
//
// Geometry: window rectangles are the Qt geometry of the window (logical pixels); sizes of the remote
// content are remote pixels.
//
// Threading: GUI thread only. Lifetime: reference counted; the viewer keeps its links in creation order
// and calls `teardown` before it lets one go. A link never retains the viewer.
#pragma once

#include <QString>
#include <cstdint>
#include <functional>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NError.h"
#include "foundation/containers/NGeometry.h"
#include "foundation/core/NObject.h"
#include "viewer/qt/QDViewerWindowDelegate.h"

class NArray;
class NBitmap;
class NString;
class QImage;
class QMimeData;
class QDGLRenderer;
class QDServerConnection;
class QObject;

class QDViewerWindowLink : public NObject {
    N_OBJECT(QDViewerWindowLink)
public:
    void* cast(const char* token) override;

    // ---- identity ----
    // The renderer the window shows (retained), null after teardown.
    virtual NRef<QDGLRenderer> renderer() = 0;
    // The window object the window's own events name (windowClosed, windowActivated...).
    virtual QObject* window() = 0;
    // True while the renderer shows at least one layer (a remote display is in the window).
    virtual bool isLive();
    // The renderer's display identifier and index; once the renderer shows no layer any more, the
    // ones it had while it showed its display (a renderer without layers knows none).
    int64_t displayIdentifier();
    int64_t displayIndex();

    // ---- set-up (createWindow) ----
    // Makes the render view's rendering context for the renderer; a negative code when it cannot.
    virtual int32_t initWithRenderer() = 0;
    // The view is ready: its initial settings, view-only state and server connection, and the view
    // becomes the window's content.
    virtual void finishSetup(QDServerConnection* serverConnection, bool observe) = 0;

    // ---- window ----
    virtual void setContentSize(NIntSize size) = 0;
    virtual void setPhysicalMinimumSize(NIntSize size) = 0;
    virtual NIntSize minimumSize() = 0;
    // The available geometry of the screen that holds the point (the primary screen's when none does).
    virtual NIntRect availableGeometryAt(NIntPoint point) = 0;
    // The frame's extra width and height (both sides together).
    virtual NIntSize frameExtra() = 0;
    // The window rectangle for a stored client rectangle (`isContentSize`: the size is the content's).
    virtual NIntRect clientRectFromSaved(NIntRect rect, bool isContentSize) = 0;
    virtual NIntRect initialGeometry(NIntSize frameBufferSize) = 0;
    virtual void willRestoreGeometry() = 0;
    virtual void setGeometry(NIntRect rect) = 0;
    virtual void resize(NIntSize size) = 0;
    virtual void fitToAspect() = 0;
    virtual void show() = 0;
    virtual void showNormal() = 0;
    virtual void showMaximized() = 0;
    virtual void showMinimized() = 0;
    virtual bool isMaximized() = 0;
    virtual bool isMinimized() = 0;
    virtual void enterFullScreen() = 0;
    virtual void raise() = 0;
    virtual void activate() = 0;
    virtual bool isActiveWindow() = 0;
    virtual void setTitle(const QString& title) = 0;
    virtual void setConfirmClose(bool confirm) = 0;
    // Closes the window as the user would; the window's close reaches the viewer's windowClosed.
    virtual void close() = 0;
    // The window's state record (QDViewerWindowState), or null when it has none.
    virtual NRef<NDictionary> windowState() = 0;
    virtual uint64_t nativeWindowId() { return 0; }

    // ---- render view ----
    virtual bool canResizeWindowToContent() = 0;
    virtual void setToolbarPinnedDefaults(bool windowed, bool fullscreen) = 0;
    virtual void setToolbarPinned(bool pinned, bool forced) = 0;
    virtual bool isViewFullscreen() = 0;
    virtual void setViewFullscreen(bool on) = 0;
    virtual void sendPointerMovedAtCursor() = 0;
    virtual void showWindowOnce() = 0;
    virtual void requestRender(bool forced) = 0;
    // Runs `work` once the render view has presented its next frame (at once without a view).
    virtual void afterNextPicture(std::function<void()> work) { work(); }
    virtual void showLockNotifier(bool locked) = 0;
    virtual void showObserveNotifier(bool inputReady) = 0;
    virtual void zoomToFit() = 0;
    // The remote screen at one remote pixel per screen pixel.
    virtual void zoomActualSize() {}
    virtual void setAutofocus(bool on) = 0;
    virtual void startRendering() = 0;
    virtual void dropLock() = 0;
    virtual void setAutoRendering(bool on) = 0;
    // The layers' scales after a size or move (with the zoom state at its end).
    virtual void updateLayerScales(bool withZoomState) = 0;
    // The window sized to the remote screen's actual size; false when it did not fit.
    virtual bool fitToActualSize() = 0;
    virtual void setViewOnly(bool on) = 0;
    virtual void setViewFocused(bool focused) = 0;
    // The session's remote cursor: its picture (hot spot and scale as the session gave them) and
    // position, and whether the local cursor shows over the view.
    virtual void setCursorImage(NBitmap* bitmap, NIntPoint hotSpot, double scale) = 0;
    virtual void setCursorPosition(NIntPoint point) = 0;
    virtual void setShowLocalCursor(bool show) = 0;
    // The remote screen changed size.
    virtual void frameBufferSizeChanged(NIntSize size) = 0;
    // The alert over the remote screen; a null text takes it away.
    virtual void showAlert(const QString& text) = 0;
    virtual void hideShortcutTooltip() = 0;
    // A clipboard notice (QDClipboardNotice) over the remote screen.
    virtual void showClipboardNotice(int32_t notice) = 0;
    virtual void setRecordingIndicatorVisible(bool on) = 0;
    // The connection-information panel over the remote screen: the picture, the computer's title,
    // its address and the information's lines; hidden (faded out) again.
    virtual void showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* rows) = 0;
    virtual void hideConnectionInfoPanel() = 0;
    // The session sizes its remote desktop after the view: the window keeps no aspect of its own.
    virtual void setViewResizeable(bool on) = 0;
    // The render view's size in device pixels (halves rounded up); 0 x 0 without one.
    virtual NIntSize viewPixelSize() = 0;
    // An image of the view's remote screen at the size, or null.
    virtual NRef<NBitmap> snapshotBitmap(NIntSize size) = 0;
    // Why the render view could not be made (after initWithRenderer failed), or null.
    virtual NRef<NError> lastError() { return nullptr; }

    // The remote display went to sleep (the sleep notice shows) or woke up.
    virtual void showDisplaySleepNotifier(bool sleeping) { (void)sleeping; }
    // A drag out of the remote screen: a local drag of the content (the mime data is the link's to
    // hand on or delete); items fetched into a local folder; the remote button released.
    virtual void startDrag(QMimeData* mime, const QImage& picture);
    virtual void finishDragOut(NArray* items, NString* target) {
        (void)items;
        (void)target;
    }
    virtual void releaseDragPointer() {}
    // The player panel shows the player's state (QDViewerActionsModel::playerState); `show` also
    // shows the panel and schedules its hiding.
    virtual void updatePlayerPanel(NDictionary* state, bool show) {
        (void)state;
        (void)show;
    }

    // ---- toolbar ----
    // A new toolbar and menu model for the window's floating toolbar; nothing without a toolbar.
    virtual void setToolbarModel(NDictionary* model) { (void)model; }
    // The recording label's text.
    virtual void setRecordingTime(NString* text) { (void)text; }

    // ---- life ----
    // Releases the toolbar, the player panel and the render view, hides the window and lets it go.
    // Safe to call twice.
    virtual void teardown() = 0;

    // The viewer's bookkeeping of this window.
    bool viewReady = false;    // the render view has its rendering context
    bool initialized = false;  // sized and shown once the frame buffer was ready
    bool wasMaximized = false;

protected:
    // The display the renderer shows now (identifier and index); false while it shows none.
    virtual bool readDisplay(int64_t* identifier, int64_t* index);

private:
    void rememberDisplay();

    int64_t displayIdentifier_ = 0;
    int64_t displayIndex_ = 0;
};
