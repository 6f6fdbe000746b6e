#include "ui/mainwindow/QDInfoPageComment.h"

#include <QAbstractTextDocumentLayout>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QTextFrame>
#include <QTextFrameFormat>
#include <QTextOption>
#include <cmath>

QDInfoPageComment::QDInfoPageComment(int width, QWidget* parent) : QWidget(parent) {
    setFixedWidth(width);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setMouseTracking(true);
    document_.setUndoRedoEnabled(false);
    document_.setDocumentMargin(0);
    QTextOption option = document_.defaultTextOption();
    option.setAlignment(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WordWrap);
    document_.setDefaultTextOption(option);
    document_.setDefaultFont(font());
    layOut();
}

void QDInfoPageComment::setText(const QString& html) {
    if (html == text_) return;
    text_ = html;
    pressedLink_.clear();
    document_.setHtml(html);
    // What a screen reader reads, as it would read a label's text.
    setAccessibleName(document_.toPlainText());
    layOut();
    update();
}

void QDInfoPageComment::layOut() {
    // A new text or font starts with the root frame's default format again: no margin around it.
    QTextFrameFormat frame = document_.rootFrame()->frameFormat();
    frame.setMargin(0);
    document_.rootFrame()->setFrameFormat(frame);
    document_.setTextWidth(width());
    const int height = text_.isEmpty() ? 0 : static_cast<int>(std::ceil(document_.size().height()));
    if (height != height_) {
        height_ = height;
        updateGeometry();
    }
}

QSize QDInfoPageComment::sizeHint() const {
    return QSize(width(), height_);
}

QString QDInfoPageComment::linkAt(const QPoint& point) const {
    QAbstractTextDocumentLayout* layout = document_.documentLayout();
    return layout ? layout->anchorAt(QPointF(point)) : QString();
}

void QDInfoPageComment::paintEvent(QPaintEvent* event) {
    if (text_.isEmpty()) return;
    QPainter painter(this);
    painter.setClipRect(event->rect());
    QAbstractTextDocumentLayout::PaintContext context;
    context.palette = palette();
    if (foregroundRole() != QPalette::Text && isEnabled())
        context.palette.setColor(QPalette::Text, context.palette.color(foregroundRole()));
    context.clip = QRectF(event->rect());
    document_.documentLayout()->draw(&painter, context);
}

void QDInfoPageComment::showLinkCursor(bool overLink) {
    if (overLink)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
}

void QDInfoPageComment::mouseMoveEvent(QMouseEvent* event) {
    showLinkCursor(!linkAt(event->pos()).isEmpty());
    QWidget::mouseMoveEvent(event);
}

void QDInfoPageComment::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->pos()) : QString();
    if (pressedLink_.isEmpty()) QWidget::mousePressEvent(event);
}

void QDInfoPageComment::mouseReleaseEvent(QMouseEvent* event) {
    const QString pressed = pressedLink_;
    if (event->button() == Qt::LeftButton) pressedLink_.clear();
    if (event->button() == Qt::LeftButton && !pressed.isEmpty() && linkAt(event->pos()) == pressed) {
        emit linkActivated(pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

void QDInfoPageComment::leaveEvent(QEvent* event) {
    showLinkCursor(false);
    QWidget::leaveEvent(event);
}

void QDInfoPageComment::contextMenuEvent(QContextMenuEvent* event) {
    const QString link = linkAt(event->pos());
    if (link.isEmpty()) {
        QWidget::contextMenuEvent(event);
        return;
    }
    QMenu menu(this);
    QAction* copy = menu.addAction(tr("Copy &Link Location"));
    if (menu.exec(event->globalPos()) == copy) QGuiApplication::clipboard()->setText(link);
}

void QDInfoPageComment::changeEvent(QEvent* event) {
    if (event->type() == QEvent::FontChange) {
        // The document's text takes the new font: it is laid out again from its source.
        document_.setDefaultFont(font());
        if (!text_.isEmpty()) document_.setHtml(text_);
        layOut();
        update();
    }
    QWidget::changeEvent(event);
}
