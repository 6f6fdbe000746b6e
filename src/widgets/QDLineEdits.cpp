#include "widgets/QDLineEdits.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleFactory>
#include <QStyleOption>
#include <QStyleOptionFrame>

#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDTextCutting.h"

namespace {

QStyle* qdLineEditsBaseStyle(const QString& name) {
    QStyle* style = name.isEmpty() ? nullptr : QStyleFactory::create(name);
    if (!style) style = QStyleFactory::create(QStringLiteral("Fusion"));
    return style;
}

// The logical size of a pixmap: its pixel size over its ratio, each side rounded.
QSize qdLineEditsLogicalSize(const QPixmap& pixmap) {
    if (pixmap.isNull()) return QSize(0, 0);
    double ratio = pixmap.devicePixelRatio();
    return QSize(qRound(pixmap.width() / ratio), qRound(pixmap.height() / ratio));
}

}  // namespace

// ---- QDSearchFieldStyle ----

QDSearchFieldStyle::QDSearchFieldStyle(const QString& baseStyleName)
    : QProxyStyle(qdLineEditsBaseStyle(baseStyleName)) {}

void QDSearchFieldStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                       QPainter* painter, const QWidget* widget) const {
    if (element != PE_PanelLineEdit) {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
        return;
    }
    if (const auto* frame = qstyleoption_cast<const QStyleOptionFrame*>(option)) {
        QStyleOptionFrame noFrame(*frame);
        noFrame.lineWidth = 0;
        QProxyStyle::drawPrimitive(element, &noFrame, painter, widget);
    } else {
        QProxyStyle::drawPrimitive(element, option, painter, widget);
    }
    painter->save();
    painter->drawPixmap(searchIconRect.topLeft(), pixmaps.value(QDLineEditWithClearButton::kSearchIcon));
    if (hasText) {
        int state = QDLineEditWithClearButton::kClearNormal;
        if (clearPressed && clearHovered)
            state = QDLineEditWithClearButton::kClearPressed;
        else if (clearHovered)
            state = QDLineEditWithClearButton::kClearHovered;
        painter->drawPixmap(clearButtonRect.topLeft(), pixmaps.value(state));
    }
    painter->restore();
}

QRect QDSearchFieldStyle::subElementRect(SubElement element, const QStyleOption* option,
                                         const QWidget* widget) const {
    QRect rect = QProxyStyle::subElementRect(element, option, widget);
    if (element == SE_LineEditContents) {
        rect.setLeft(rect.left() + searchIconLeftMargin + searchIconRect.width() + textLeftPadding);
        rect.setRight(rect.right() - (clearButtonRightMargin + clearButtonRect.width() + textRightPadding));
    }
    return rect;
}

// ---- QDLineEditWithClearButton ----

QDLineEditWithClearButton::QDLineEditWithClearButton(QWidget* parent) : QLineEdit(parent) {
    style_ = new QDSearchFieldStyle(style()->objectName());
    style_->setParent(this);
    setStyle(style_);
    setFixedHeight(28);
    loadPixmaps();
    connect(this, &QLineEdit::textChanged, this, &QDLineEditWithClearButton::textChangedSlot);
    installEventFilter(this);
}

QDLineEditWithClearButton::~QDLineEditWithClearButton() {
    if (overrideCursorSet_) QGuiApplication::restoreOverrideCursor();
}

void QDLineEditWithClearButton::loadPixmaps() {
    const char* const names[] = {kQDSearchCancelName, kQDSearchCancelHoveredName, kQDSearchCancelPressedName,
                                 kQDSearchIconName};
    double ratio = qdDevicePixelRatio();
    int side = qRound(12 * ratio);
    for (int state = kClearNormal; state <= kSearchIcon; ++state) {
        QIcon icon = qdIconNamed(QLatin1String(names[state]), QLatin1String(kQDSearchFieldFolder));
        QPixmap pixmap = icon.pixmap(side, side, QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull())
            pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        pixmap.setDevicePixelRatio(ratio);
        pixmaps_.insert(state, pixmap);
    }
    style_->pixmaps = pixmaps_;
}

void QDLineEditWithClearButton::setIconMargins(int left, int right) {
    searchIconLeftMargin_ = left;
    clearButtonRightMargin_ = right;
    style_->searchIconLeftMargin = left;
    style_->clearButtonRightMargin = right;
    layOut();
}

void QDLineEditWithClearButton::setTextPaddings(int left, int right) {
    textLeftPadding_ = left;
    textRightPadding_ = right;
    style_->textLeftPadding = left;
    style_->textRightPadding = right;
    layOut();
}

void QDLineEditWithClearButton::layOut() {
    QRect area = rect();
    int x1 = area.left(), y1 = area.top(), x2 = area.right(), y2 = area.bottom();
    QSize icon = qdLineEditsLogicalSize(pixmaps_.value(kSearchIcon));
    QSize clear = qdLineEditsLogicalSize(pixmaps_.value(kClearNormal));
    searchIconRect_ = QRect(x1 + searchIconLeftMargin_, y1 + (y2 - y1 - icon.height() + 1) / 2, icon.width(),
                            icon.height());
    clearButtonRect_ = QRect(x2 - clearButtonRightMargin_ - clear.width(),
                             y1 + (y2 - y1 - clear.height() + 1) / 2, clear.width(), clear.height());
    style_->searchIconRect = searchIconRect_;
    style_->clearButtonRect = clearButtonRect_;
    update();
}

void QDLineEditWithClearButton::copyFlagsToStyle() {
    style_->hasText = hasText_;
    style_->clearHovered = clearHovered_;
    style_->clearPressed = clearPressed_;
}

void QDLineEditWithClearButton::applyCursorRule() {
    bool wanted = (hasText_ && clearHovered_) || overSearchIcon_;
    if (wanted && !overrideCursorSet_) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::ArrowCursor));
        overrideCursorSet_ = true;
    } else if (!wanted && overrideCursorSet_) {
        QGuiApplication::restoreOverrideCursor();
        overrideCursorSet_ = false;
    }
}

void QDLineEditWithClearButton::setClearHovered(bool hovered) {
    if (hovered == clearHovered_) return;
    clearHovered_ = hovered;
    copyFlagsToStyle();
    applyCursorRule();
    update();
}

void QDLineEditWithClearButton::setClearPressed(bool pressed) {
    if (pressed == clearPressed_) return;
    clearPressed_ = pressed;
    copyFlagsToStyle();
    update();
}

void QDLineEditWithClearButton::setOverSearchIcon(bool over) {
    if (over == overSearchIcon_) return;
    overSearchIcon_ = over;
    applyCursorRule();
}

bool QDLineEditWithClearButton::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this) {
        if (event->type() == QEvent::FocusIn) {
            selectAll();
        } else if (event->type() == QEvent::KeyRelease) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) clear();
        }
    }
    return QLineEdit::eventFilter(watched, event);
}

void QDLineEditWithClearButton::mousePressEvent(QMouseEvent* event) {
    if (clearHovered_) setClearPressed(true);
    event->accept();
}

void QDLineEditWithClearButton::mouseReleaseEvent(QMouseEvent* event) {
    if (clearHovered_ && clearPressed_) clear();
    setClearPressed(false);
    event->accept();
}

void QDLineEditWithClearButton::mouseMoveEvent(QMouseEvent* event) {
    setClearHovered(clearButtonRect_.contains(event->pos()));
    setOverSearchIcon(searchIconRect_.contains(event->pos()));
    QLineEdit::mouseMoveEvent(event);
}

void QDLineEditWithClearButton::leaveEvent(QEvent* event) {
    setClearHovered(false);
    applyCursorRule();
    QLineEdit::leaveEvent(event);
}

void QDLineEditWithClearButton::resizeEvent(QResizeEvent* event) {
    layOut();
    QLineEdit::resizeEvent(event);
}

void QDLineEditWithClearButton::textChangedSlot(const QString& text) {
    hasText_ = !text.isEmpty();
    copyFlagsToStyle();
    applyCursorRule();
    update();
}

// ---- QDLineEditWithErrorSign ----

QDLineEditWithErrorSign::QDLineEditWithErrorSign(QWidget* parent)
    : QLineEdit(parent),
      errorIcon_(qdIconNamed(QLatin1String(kQDErrorSignName), QLatin1String(kQDErrorSignFolder))) {
    renderErrorSign();
    setStyleSheet(QStringLiteral("QLineEdit { padding: 1px; }"));
    installEventFilter(this);
}

void QDLineEditWithErrorSign::renderErrorSign() {
    double ratio = qdDevicePixelRatio();
    QSize size(int(errorIconSize_.width() * ratio), int(errorIconSize_.height() * ratio));
    QPixmap pixmap = errorIcon_.pixmap(size, QIcon::Normal, QIcon::Off);
    if (!pixmap.isNull()) pixmap = pixmap.scaled(size, Qt::IgnoreAspectRatio, Qt::FastTransformation);
    pixmap.setDevicePixelRatio(ratio);
    errorPixmap_ = pixmap;
}

void QDLineEditWithErrorSign::cutPlaceholder() {
    int room = width();
    if (errorSignShown_) room -= errorIconSize_.width() + 5;
    QLineEdit::setPlaceholderText(qdCutText(fontMetrics(), fullPlaceholderText_, room));
}

void QDLineEditWithErrorSign::setPlaceholderText(const QString& text) {
    fullPlaceholderText_ = text;
    cutPlaceholder();
}

void QDLineEditWithErrorSign::showErrorSign() {
    errorSignShown_ = true;
    setStyleSheet(
        QStringLiteral(" QLineEdit { padding: 1px; padding-right: %1px; }").arg(errorIconSize_.width() + 3));
    cutPlaceholder();
    update();
}

void QDLineEditWithErrorSign::hideErrorSign() {
    errorSignShown_ = false;
    setStyleSheet(QStringLiteral(" QLineEdit { padding: 1px; }"));
    cutPlaceholder();
    update();
}

void QDLineEditWithErrorSign::setErrorIcon(const QIcon& icon) {
    errorIcon_ = icon;
    renderErrorSign();
    update();
}

void QDLineEditWithErrorSign::setErrorIconSize(const QSize& size) {
    errorIconSize_ = size;
    renderErrorSign();
    cutPlaceholder();
    update();
}

bool QDLineEditWithErrorSign::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::FocusIn) selectAll();
    return QLineEdit::eventFilter(watched, event);
}

void QDLineEditWithErrorSign::paintEvent(QPaintEvent* event) {
    QLineEdit::paintEvent(event);
    QPainter painter(this);
    painter.save();
    if (errorSignShown_) {
        int w = width(), h = height();
        painter.setPen(
            QPen(QBrush(Qt::red, Qt::SolidPattern), 0.5, Qt::SolidLine, Qt::SquareCap, Qt::BevelJoin));
        painter.drawRect(QRectF(0, 0, w - 0.5, h - 0.5));
        int y = h > errorIconSize_.height() ? (h - errorIconSize_.height()) / 2 : 0;
        painter.drawPixmap(QPoint(w - errorIconSize_.width() - 3, y), errorPixmap_);
    }
    painter.restore();
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void QDLineEditWithErrorSign::resizeEvent(QResizeEvent* event) {
    QLineEdit::resizeEvent(event);
    cutPlaceholder();
}
