// What a viewer window and its render view ask of the viewer that made them, and the render view's
// link to the session.
//
// `QDViewerWindowDelegate` is the viewer as its windows and render views see it: activation, showing,
// hiding and closing of a window, the close question, full screen, rendering while the user sizes a
// window, the remote frame-buffer size, and what a render view reports (zoom actions, errors). The Qt
// viewer implements it; tests give a scripted one.
//
// `QDRendererViewConnection` is the session side of a render view's input: pointer, wheel and scroll
// events, focus requests, drags and the view's scale. The viewer hands each render view one over its
// server connection; null detaches the view.
//
// Threading: GUI thread only. Lifetime: the viewer outlives its windows and views or clears itself
// from them (window `cleanup`, view `cleanup`).
#pragma once

#include <cstdint>

#include "clipboard/QDClipboard.h"
#include "foundation/containers/NGeometry.h"
#include "ngl/scene/NGLEvent.h"

class NArray;
class NError;
class NString;
class QDViewerWindow;

// Why closing a viewer window asks the user first.
enum QDViewerCloseReason : int32_t {
    kQDViewerCloseWithoutAsking = 0,
    kQDViewerCloseFileTransfer = 1,
    kQDViewerCloseConnection = 2,
    kQDViewerCloseSeveralWindows = 3,
};

// The clipboard notices a view shows.
enum QDClipboardNotice : int32_t {
    kQDClipboardNoticeSending = 0,
    kQDClipboardNoticeSendFailed = 1,
    kQDClipboardNoticeSent = 2,
    kQDClipboardNoticeReceiving = 3,
    kQDClipboardNoticeReceiveFailed = 4,
    kQDClipboardNoticeReceived = 5,
};

class QDViewerWindowDelegate {
public:
    virtual ~QDViewerWindowDelegate() = default;

    // ---- a window's life ----
    virtual void windowActivated(QDViewerWindow* window) = 0;
    virtual void windowDeactivated(QDViewerWindow* window) = 0;
    virtual void windowShown(QDViewerWindow* window) = 0;
    virtual void windowHidden(QDViewerWindow* window) = 0;
    virtual void windowClosed(QDViewerWindow* window) = 0;
    // A QDViewerCloseReason.
    virtual int32_t shouldConfirmClose() = 0;

    // ---- sizing and rendering ----
    virtual void setFullscreen(bool on) = 0;
    virtual void setAutoRendering(bool on) = 0;
    virtual void renderOnPaint() = 0;
    virtual void sizeMoveStarted() = 0;
    virtual void sizeMoveEnded() = 0;
    virtual void sendMouseMoveAtCursor() = 0;
    // The remote frame-buffer size (0 × 0 without a session).
    virtual NIntSize frameBufferSize() = 0;
    // The application setting "win.fullscreenByMaximization".
    virtual bool fullscreenByMaximization() = 0;

    // ---- what render views report ----
    virtual bool isPlayback() = 0;
    virtual void showObserveNotice() = 0;
    virtual void setZoomActionsState(bool actualSizeEnabled, bool fitEnabled) = 0;
    // An error the session cannot go on with (the viewer reports it to its owner).
    virtual void reportError(NError* error) = 0;
    // Every shown window sized to the remote screen's actual size; true when all of them fitted.
    virtual bool fitWindowsToActualSize() = 0;
};

class QDRendererViewConnection {
public:
    virtual ~QDRendererViewConnection() = default;
    // Buttons as the session's mask (0x01 left, 0x02 middle, 0x04 right, 0x08 and 0x10 the extra
    // buttons); `move` is set for pointer moves.
    virtual void sendPointerEvent(uint8_t buttons, int64_t x, int64_t y, bool move) = 0;
    // Whole wheel steps; true when the session's input path took them.
    virtual bool sendWheelSteps(int32_t horizontal, int32_t vertical, int64_t x, int64_t y) = 0;
    virtual bool prefersRawWheelDeltas() = 0;
    virtual void sendScrollEvent(int64_t x, int64_t y, float horizontal, float vertical, bool precise) = 0;
    virtual void rendererViewScaleChanged(float scale, int32_t display) = 0;
    virtual void rendererViewRequestsFocus(int64_t x, int64_t y) = 0;
    virtual void rendererViewRelinquishesFocus() = 0;
    virtual void rendererViewDragStarted() = 0;

    // ---- drops onto the remote screen and drags out of it ----
    // The session's drag clipboard (what a drop carries), or null when the session takes no drops.
    virtual NRef<QDClipboard> dragClipboard() { return nullptr; }
    // Offers the drop of the clipboard's content: 0 or more when the session takes it.
    virtual int32_t beginDrop(QDClipboard* clipboard) {
        (void)clipboard;
        return -1;
    }
    // The local drag left the view without a drop.
    virtual void dragLeft() {}
    // Items dragged out of the remote screen (their remote paths) fetched into the local folder.
    virtual void finishDragOut(NArray* items, NString* target) {
        (void)items;
        (void)target;
    }

    // ---- pens (the records' locations are remote-screen points) ----
    virtual bool supportsTabletEvents() { return false; }
    virtual void sendTabletPointEvent(const NGLTabletPointRecord& record) { (void)record; }
    virtual void sendTabletProximityEvent(const NGLTabletProximityRecord& record) { (void)record; }
};
