#include "widgets/QDItemViews.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QTextDocument>

// ---- QDTableViewWithProperTab ----

QDTableViewWithProperTab::QDTableViewWithProperTab(QWidget* parent) : QTableView(parent) {}

void QDTableViewWithProperTab::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    QAbstractItemView::keyPressEvent(event);
}

// ---- QDTextEditWithClickableURL ----

QDTextEditWithClickableURL::QDTextEditWithClickableURL(const QString& text, QWidget* parent)
    : QTextEdit(text, parent) {}

void QDTextEditWithClickableURL::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) pressPosition_ = event->pos();
    QTextEdit::mousePressEvent(event);
}

void QDTextEditWithClickableURL::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && event->pos() == pressPosition_) {
        QString anchor = anchorAt(pressPosition_);
        if (!anchor.isEmpty()) emit urlClicked(anchor);
    }
    pressPosition_ = QPoint(-1, -1);
    QTextEdit::mouseReleaseEvent(event);
}

// ---- QDTextEditWithPlaceholder ----

QDTextEditWithPlaceholder::QDTextEditWithPlaceholder(QWidget* parent) : QTextEdit(parent) {
    savedTextColor_ = textColor();
    connect(this, &QTextEdit::textChanged, this, &QDTextEditWithPlaceholder::textChangedSlot);
}

void QDTextEditWithPlaceholder::setPlaceholderText(const QString& text) {
    placeholderText_ = text;
    if (isEmpty_ && !hasFocus()) showPlaceholder();
}

void QDTextEditWithPlaceholder::showPlaceholder() {
    updating_ = true;
    // Shown again over itself (a new placeholder, a second focus-out), the colour in use is the grey:
    // the real text's colour is the one saved when the placeholder first went in.
    if (!placeholderShown_) savedTextColor_ = textColor();
    setTextColor(Qt::gray);
    setPlainText(placeholderText_);
    placeholderShown_ = true;
    updating_ = false;
}

void QDTextEditWithPlaceholder::hidePlaceholder() {
    updating_ = true;
    setTextColor(savedTextColor_);
    clear();
    placeholderShown_ = false;
    updating_ = false;
}

void QDTextEditWithPlaceholder::focusInEvent(QFocusEvent* event) {
    if (isEmpty_) hidePlaceholder();
    QTextEdit::focusInEvent(event);
}

void QDTextEditWithPlaceholder::focusOutEvent(QFocusEvent* event) {
    if (isEmpty_) showPlaceholder();
    QTextEdit::focusOutEvent(event);
}

void QDTextEditWithPlaceholder::textChangedSlot() {
    if (updating_) return;
    isEmpty_ = toPlainText().isEmpty() && document()->blockCount() <= 1;
    if (hasFocus()) return;
    if (isEmpty_) {
        showPlaceholder();
    } else {
        setTextColor(savedTextColor_);
        placeholderShown_ = false;
        updating_ = true;
        setPlainText(toPlainText());
        updating_ = false;
    }
}
