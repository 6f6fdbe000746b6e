// The window a render view presents into: a QWindow registered with the Direct3D 11 stand-in before it
// has a native window (the stand-in makes it an OpenGL surface; the Direct3D 9 face presents into the
// same window), hosted in a window container of the view's widget. Qt never paints it; its pointer,
// wheel, drag, pen and keyboard events and its exposure go to the view's MQDRenderSurfaceInput.
//
// Also here: qdMakeWindowContext, the render context of a back end presenting into such a window.
//
// Threading: GUI thread only. Lifetime: owned by its window container (the view's widget tree); the
// view detaches itself before it goes, after which events take Qt's own road.
#pragma once

#include <QPointF>
#include <QWindow>

#include "foundation/core/NObject.h"
#include "ngl/NGLContext.h"

class NGLWindowsContext;
class QDragEnterEvent;
class QDragLeaveEvent;
class QDragMoveEvent;
class QDropEvent;
class QMouseEvent;
class QTabletEvent;
class QWheelEvent;

// What a render surface hands to its view.
class MQDRenderSurfaceInput {
public:
    // False while the view takes no events (it is going): they take Qt's own road.
    virtual bool takesSurfaceEvents() = 0;
    virtual void mousePressed(QMouseEvent* event) = 0;
    virtual void mouseReleased(QMouseEvent* event) = 0;
    virtual void mouseDoubleClicked(QMouseEvent* event) = 0;
    virtual void mouseMoved(QMouseEvent* event) = 0;
    virtual void wheelTurned(QWheelEvent* event) = 0;
    // The pointer entered the window at the position (the window's own handling runs too).
    virtual void pointerEntered(QPointF at) = 0;
    virtual void pointerLeft() = 0;
    virtual void dragEntered(QDragEnterEvent* event) = 0;
    virtual void dragMoved(QDragMoveEvent* event) = 0;
    virtual void dragLeft(QDragLeaveEvent* event) = 0;
    virtual void dropped(QDropEvent* event) = 0;
    // A pen's event where the platform delivers one: true when the view took it (else Qt makes mouse
    // events of it).
    virtual bool surfaceTablet(QTabletEvent* event) = 0;
    // A key or input-method event (the window has the focus after a click into it): true when taken.
    virtual bool surfaceKeyboard(QEvent* event) = 0;
    // The window shows (first shown, restored, uncovered) and has no picture.
    virtual void surfaceExposed() = 0;

protected:
    ~MQDRenderSurfaceInput() = default;
};

class QDRenderSurface : public QWindow {
public:
    explicit QDRenderSurface(MQDRenderSurfaceInput* input);
    ~QDRenderSurface() override;
    // The stand-in's window (NDXGIWindow) the contexts present into; null when it could not register.
    void* presentHandle() const { return handle_; }
    // The view is going: events are no longer handed on.
    void detach() { input_ = nullptr; }

protected:
    bool event(QEvent* event) override;

private:
    bool handOn(QEvent* event);

    MQDRenderSurfaceInput* input_;
    void* handle_ = nullptr;  // NDXGIWindow
};

// A context of the options' back end (kNGLBackendDirect3D11 or kNGLBackendDirect3D9; its rasterizer
// as the options say) presenting into the stand-in's window; null when it cannot be made (OpenGL has
// no context back end: that kind is never made).
NRef<NGLWindowsContext> qdMakeWindowContext(void* presentHandle, const NGLContextOptions& options);
