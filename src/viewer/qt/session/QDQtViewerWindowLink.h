// The program's viewer windows: a QDViewerWindowLink over a QDQtViewerWindowController with its
// QDViewerWindow and QDRendererView, the render view's input going to the session through the viewer's
// server connection. `make` is the window maker the start-up gives the Qt viewer.
//
// Threading: GUI thread only. Lifetime: reference counted; `teardown` (also run by the destructor) tears
// the controller down, which hides the window and deletes it later.
#pragma once

#include <memory>

#include "foundation/containers/NError.h"

#include "viewer/qt/QDQtViewerWindowController.h"
#include "viewer/qt/QDViewerWindow.h"
#include "viewer/qt/QDViewerWindowDelegate.h"
#include "viewer/qt/session/QDViewerOverlayHost.h"
#include "viewer/qt/session/QDViewerWindowLink.h"
#include "viewer/qt/toolbar/QDViewerToolbarController.h"

class QDQtViewer;
class QDRendererView;
class QDViewerWindow;

class QDQtViewerWindowLink : public QDViewerWindowLink {
    N_OBJECT(QDQtViewerWindowLink)
public:
    // The window, render view and controller of one renderer for the viewer.
    static NRef<QDViewerWindowLink> make(QDQtViewer* viewer, QDGLRenderer* renderer);
    QDQtViewerWindowLink(QDQtViewer* viewer, QDGLRenderer* renderer);
    void* cast(const char* token) override;

    NRef<QDQtViewerWindowController> controller() const { return controller_; }
    QDViewerWindow* viewerWindow() const;
    QDRendererView* rendererView() const;

    NRef<QDGLRenderer> renderer() override;
    QObject* window() override;
    int32_t initWithRenderer() override;
    void finishSetup(QDServerConnection* serverConnection, bool observe) override;
    void setContentSize(NIntSize size) override;
    void setPhysicalMinimumSize(NIntSize size) override;
    NIntSize minimumSize() override;
    NIntRect availableGeometryAt(NIntPoint point) override;
    NIntSize frameExtra() override;
    NIntRect clientRectFromSaved(NIntRect rect, bool isContentSize) override;
    NIntRect initialGeometry(NIntSize frameBufferSize) override;
    void willRestoreGeometry() override;
    void setGeometry(NIntRect rect) override;
    void resize(NIntSize size) override;
    void fitToAspect() override;
    void show() override;
    void showNormal() override;
    void showMaximized() override;
    void showMinimized() override;
    bool isMaximized() override;
    bool isMinimized() override;
    void enterFullScreen() override;
    void raise() override;
    void activate() override;
    bool isActiveWindow() override;
    void setTitle(const QString& title) override;
    void setConfirmClose(bool confirm) override;
    void close() override;
    NRef<NDictionary> windowState() override;
    uint64_t nativeWindowId() override;
    bool canResizeWindowToContent() override;
    void setToolbarPinnedDefaults(bool windowed, bool fullscreen) override;
    void setToolbarPinned(bool pinned, bool forced) override;
    bool isViewFullscreen() override;
    void setViewFullscreen(bool on) override;
    void sendPointerMovedAtCursor() override;
    void showWindowOnce() override;
    void requestRender(bool forced) override;
    void afterNextPicture(std::function<void()> work) override;
    void showLockNotifier(bool locked) override;
    void showObserveNotifier(bool inputReady) override;
    void zoomToFit() override;
    void zoomActualSize() override;
    void setAutofocus(bool on) override;
    void startRendering() override;
    void dropLock() override;
    void setViewOnly(bool on) override;
    void setViewFocused(bool focused) override;
    void setAutoRendering(bool on) override;
    void updateLayerScales(bool withZoomState) override;
    bool fitToActualSize() override;
    NRef<NBitmap> snapshotBitmap(NIntSize size) override;
    NRef<NError> lastError() override { return lastError_; }
    void setCursorImage(NBitmap* bitmap, NIntPoint hotSpot, double scale) override;
    void setCursorPosition(NIntPoint point) override;
    void setShowLocalCursor(bool show) override;
    void frameBufferSizeChanged(NIntSize size) override;
    void showAlert(const QString& text) override;
    void hideShortcutTooltip() override;
    void showClipboardNotice(int32_t notice) override;
    void setRecordingIndicatorVisible(bool on) override;
    void showConnectionInfoPanel(NBitmap* image, NString* title, NString* text, NString* rows) override;
    void hideConnectionInfoPanel() override;
    void setViewResizeable(bool on) override;
    NIntSize viewPixelSize() override;
    void showDisplaySleepNotifier(bool sleeping) override;
    void startDrag(QMimeData* mime, const QImage& picture) override;
    void finishDragOut(NArray* items, NString* target) override;
    void releaseDragPointer() override;
    void updatePlayerPanel(NDictionary* state, bool show) override;
    void setToolbarModel(NDictionary* model) override;
    void setRecordingTime(NString* text) override;
    void teardown() override;

protected:
    ~QDQtViewerWindowLink() override;

private:
    NRef<QDGLRenderer> renderer_;
    NRef<QDQtViewerWindowController> controller_;
    std::unique_ptr<QDRendererViewConnection> input_;
    NRef<NError> lastError_;
    std::unique_ptr<QDViewerOverlayHost> overlays_;  // the view's image store; outlives the view's use
    class ToolbarCommands;
    std::unique_ptr<ToolbarCommands> toolbarCommands_;  // declared before the toolbar: outlives it
    NRef<QDViewerToolbarController> toolbar_;
};
