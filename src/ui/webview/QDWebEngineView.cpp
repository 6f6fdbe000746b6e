#include "ui/webview/QDWebEngineView.h"

#include <QChildEvent>
#include <QKeyEvent>

QDWebEngineView::QDWebEngineView(QWidget* parent) : QWebEngineView(parent) {}

QDWebEngineView::~QDWebEngineView() = default;

bool QDWebEngineView::event(QEvent* event) {
    if (event && event->type() == QEvent::ChildPolished) {
        // Only the newest child counts; an earlier one keeps the filter, but its keys emit nothing.
        inputChild_ = static_cast<QChildEvent*>(event)->child();
        if (inputChild_) inputChild_->installEventFilter(this);
    }
    return QWebEngineView::event(event);
}

bool QDWebEngineView::eventFilter(QObject* watched, QEvent* event) {
    if (watched && watched == inputChild_.data() && event && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape)
        emit escapeRequested();
    return QWebEngineView::eventFilter(watched, event);
}
