#include "ui/mainwindow/QDPopupSettingsWidget.h"

#include <QPaintEvent>
#include <QPainter>
#include <QStackedWidget>
#include <QStyleOption>
#include <QVBoxLayout>

#include "foundation/core/NLog.h"

namespace {
constexpr char kQDPopupSettingsWidgetTag[] = "PopupSettingsWidget";
constexpr QRgb kQDPopupSettingsBorderColour = 0xdadada;
}  // namespace

QDPopupSettingsWidget::QDPopupSettingsWidget(QWidget* parent) : QWidget(parent) {
    nlog(kQDPopupSettingsWidgetTag, nullptr, kNLogLevelDebug, "ctor.");
    setWindowFlags(windowFlags() | Qt::Popup | Qt::NoDropShadowWindowHint);
    stack_ = new QStackedWidget(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(stack_);
}

QDPopupSettingsWidget::~QDPopupSettingsWidget() {
    nlog(kQDPopupSettingsWidgetTag, nullptr, kNLogLevelDebug, "dtor.");
}

void QDPopupSettingsWidget::setContentWidget(QWidget* content) {
    if (!content || content == content_) return;
    stack_->addWidget(content);
    stack_->setCurrentWidget(content);
    if (QWidget* previous = content_.data()) {
        stack_->removeWidget(previous);
        previous->hide();
        previous->deleteLater();
    }
    content_ = content;
    adjustSize();
}

bool QDPopupSettingsWidget::popupPosition(int alignment, QPoint anchorBottomLeft, int anchorWidth,
                                          int popupWidth, QPoint* at) {
    QPoint place;
    switch (alignment) {
        case kQDPopupAlignmentCentre:
            place = QPoint(anchorBottomLeft.x() - (popupWidth - anchorWidth) / 2, anchorBottomLeft.y());
            break;
        case kQDPopupAlignmentRight:
            place = QPoint(anchorBottomLeft.x() + anchorWidth - popupWidth + 1, anchorBottomLeft.y());
            break;
        case kQDPopupAlignmentLeft:
            place = anchorBottomLeft;
            break;
        default:
            return false;
    }
    if (at) *at = place;
    return true;
}

void QDPopupSettingsWidget::showPopup() {
    if (QWidget* anchor = anchor_.data()) {
        QPoint at;
        if (popupPosition(alignment_, anchor->mapToGlobal(QPoint(0, anchor->height())), anchor->width(),
                          width(), &at))
            move(at);
    }
    show();
}

void QDPopupSettingsWidget::hidePopup() {
    hide();
}

void QDPopupSettingsWidget::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    emit shown();
}

void QDPopupSettingsWidget::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    emit hidden();
}

void QDPopupSettingsWidget::paintEvent(QPaintEvent* event) {
    QStyleOption option;
    option.initFrom(this);
    QPainter painter(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    // The border only on a whole repaint: a partial one would draw edges inside the panel.
    if (event->rect() != rect()) return;
    const QRectF area(event->rect());
    const qreal left = area.left();
    const qreal top = area.top();
    const qreal right = event->rect().right() + 0.5;
    const qreal bottom = event->rect().bottom() + 0.5;
    painter.setPen(QColor(kQDPopupSettingsBorderColour));
    painter.drawLine(QPointF(left, top), QPointF(left, bottom));
    painter.drawLine(QPointF(left, bottom), QPointF(right, bottom));
    painter.drawLine(QPointF(right, bottom), QPointF(right, top));
    // The top edge leaves out the anchor's width, where panel and anchor meet.
    const int anchorWidth = anchor_ ? anchor_->width() : 0;
    const qreal anchorX =
        anchor_ ? mapFromGlobal(anchor_->mapToGlobal(QPoint(0, anchor_->height()))).x() : left;
    painter.drawLine(QPointF(left, top), QPointF(anchorX, top));
    painter.drawLine(QPointF(anchorX + anchorWidth, top), QPointF(right, top));
}
