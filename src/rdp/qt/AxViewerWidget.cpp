#include "rdp/qt/AxViewerWidget.h"

#include <QEvent>
#include <QResizeEvent>
#include <QWindowStateChangeEvent>

#include "foundation/core/NLog.h"

namespace {
constexpr char kAxViewerWidgetTag[] = "AxViewerWidget";
}

AxViewerWidget::AxViewerWidget(const QString& classId, AxViewerWidgetDelegate* delegate, QWidget* parent)
    : NRdpControlWidget(classId, parent), delegate_(delegate) {
    nlog(kAxViewerWidgetTag, this, kNLogLevelDebug, "ctor.");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

AxViewerWidget::~AxViewerWidget() {
    nlog(kAxViewerWidgetTag, this, kNLogLevelDebug, "dtor.");
    delegate_ = nullptr;
    NRdpControlWidget::clear();
}

void AxViewerWidget::clear() {
    delegate_ = nullptr;
    NRdpControlWidget::clear();
}

void AxViewerWidget::setContentSize(const QSize& size) {
    contentSize_ = size;
}

void AxViewerWidget::systemCommand(uint32_t id) {
    if (delegate_) delegate_->handleSystemCommand(id);
    NRdpControlWidget::systemCommand(id);
}

void AxViewerWidget::resizeEvent(QResizeEvent* event) {
    NRdpControlWidget::resizeEvent(event);
    if (delegate_) delegate_->windowDidResize(event->size());
}

// A maximise request becomes the viewer's full-screen handling; minimise and restore are told.
void AxViewerWidget::changeEvent(QEvent* event) {
    NRdpControlWidget::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange || !delegate_) return;
    const Qt::WindowStates now = windowState();
    const Qt::WindowStates before = static_cast<QWindowStateChangeEvent*>(event)->oldState();
    if ((now & Qt::WindowMaximized) && !(before & Qt::WindowMaximized)) {
        delegate_->processWindowMaximization();
    } else if ((now & Qt::WindowMinimized) && !minimized_) {
        minimized_ = true;
        delegate_->windowDidMinimize();
    } else if (!(now & Qt::WindowMinimized) && minimized_) {
        minimized_ = false;
        delegate_->windowDidRestore();
    }
}
