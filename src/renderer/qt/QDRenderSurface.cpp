#include "renderer/qt/QDRenderSurface.h"

#include <QDragEnterEvent>
#include <QDragLeaveEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QTabletEvent>
#include <QWheelEvent>

#include "ngl/NGLWindowsContext.h"
#include "ngl/d3d11/NGLDirectX11Context.h"
#include "ngl/d3d9/NGLDirectX9Context.h"
#include "platform/direct3d/qt/ND3D11System.h"

QDRenderSurface::QDRenderSurface(MQDRenderSurfaceInput* input) : QWindow(), input_(input) {
    // Registered before it has a native window: the stand-in makes it an OpenGL surface. A swap chain
    // needs an area to start with; the window takes the widget's size once it is laid out.
    resize(1, 1);
    handle_ = nd3d11RegisterWindow(this);
}

QDRenderSurface::~QDRenderSurface() {
    if (handle_) nd3d11UnregisterWindow(static_cast<NDXGIWindow>(handle_));
}

bool QDRenderSurface::event(QEvent* event) {
    if (input_ && input_->takesSurfaceEvents() && handOn(event)) return true;
    return QWindow::event(event);
}

bool QDRenderSurface::handOn(QEvent* event) {
    MQDRenderSurfaceInput* input = input_;
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            input->mousePressed(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonRelease:
            input->mouseReleased(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseButtonDblClick:
            input->mouseDoubleClicked(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::MouseMove:
            input->mouseMoved(static_cast<QMouseEvent*>(event));
            return true;
        case QEvent::Wheel:
            input->wheelTurned(static_cast<QWheelEvent*>(event));
            return true;
        case QEvent::Enter:
            input->pointerEntered(static_cast<QEnterEvent*>(event)->localPos());
            return false;
        case QEvent::Leave:
            input->pointerLeft();
            return false;
        case QEvent::DragEnter:
            input->dragEntered(static_cast<QDragEnterEvent*>(event));
            return true;
        case QEvent::DragMove:
            input->dragMoved(static_cast<QDragMoveEvent*>(event));
            return true;
        case QEvent::DragLeave:
            input->dragLeft(static_cast<QDragLeaveEvent*>(event));
            return true;
        case QEvent::Drop:
            input->dropped(static_cast<QDropEvent*>(event));
            return true;
        case QEvent::TabletPress:
        case QEvent::TabletMove:
        case QEvent::TabletRelease:
            return input->surfaceTablet(static_cast<QTabletEvent*>(event));
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::InputMethod:
        case QEvent::InputMethodQuery:
            return input->surfaceKeyboard(event);
        case QEvent::Expose:
            if (isExposed()) input->surfaceExposed();
            return false;
        default:
            return false;
    }
}

NRef<NGLWindowsContext> qdMakeWindowContext(void* presentHandle, const NGLContextOptions& options) {
    if (!presentHandle) return nullptr;
    if (options.backend == kNGLBackendDirect3D11) {
        NRef<NGLDirectX11ContextWin32> context =
            NGLDirectX11ContextWin32::contextWithWindow(static_cast<NDXGIWindow>(presentHandle), options);
        if (context && context->isValid()) return NRef<NGLWindowsContext>(context.get());
    } else if (options.backend == kNGLBackendDirect3D9) {
        NRef<NGLDirectX9Context> context = NGLDirectX9Context::contextWithWindow(presentHandle, options);
        if (context && context->isValid()) return NRef<NGLWindowsContext>(context.get());
    }
    return nullptr;
}
