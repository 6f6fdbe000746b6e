// The history pane (QDHistoryListViewController.h).
#include "chat/qt/QDHistoryListViewController.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QVBoxLayout>
#include <algorithm>

#include "chat/qt/QDBottomToTopHeaderView.h"
#include "chat/qt/QDHistoryListModel.h"
#include "chat/qt/QDHistoryListTableView.h"
#include "foundation/qt/NLocalizeQt.h"
#include "widgets/QDImageHelpers.h"

namespace {

constexpr double kQDHistoryTypingInterval = 1.0;
constexpr int kQDHistoryEditMaxLines = 5;

void historySetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, color);
    widget->setPalette(palette);
}

QString historySendButtonStyle() {
    const QString suffix = qdIsHighDpi() ? QStringLiteral("_2x") : QString();
    return QStringLiteral(
               "QPushButton { border: none; border-image: url(:images/new_design/chat/icon_send%1.png) 0 0 0 "
               "0 "
               "stretch stretch; } "
               "QPushButton:hover { border-image: url(:images/new_design/chat/icon_send_hover%1.png) 0 0 0 0 "
               "stretch stretch; } "
               "QPushButton:checked, QPushButton:pressed { border-image: "
               "url(:images/new_design/chat/icon_send_pressed%1.png) 0 0 0 0 stretch stretch; }")
        .arg(suffix);
}

}  // namespace

// ---- the root widget ----

QDInvitationWidget::QDInvitationWidget(QWidget* parent) : QWidget(parent) {
    QFont ownFont = font();
    ownFont.setPointSizeF(8.0);
    setFont(ownFont);
    historySetColor(this, QPalette::WindowText, QColor("#9ea0af"));
}

void QDInvitationWidget::setHintText(const QString& text) {
    hintText_ = text;
    update();
}

void QDInvitationWidget::setBorderColor(const QColor& color) {
    borderColor_ = color;
    update();
}

void QDInvitationWidget::paintEvent(QPaintEvent* event) {
    QWidget::paintEvent(event);
    QPainter painter(this);
    painter.fillRect(rect(), borderColor_);
    const QRect inner = rect().adjusted(1, 0, 0, 0);
    painter.fillRect(inner, palette().color(backgroundRole()));
    if (hintText_.isNull()) return;
    painter.setFont(font());
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(inner, Qt::AlignCenter, hintText_);
}

// ---- the controller ----

QDHistoryListViewController::QDHistoryListViewController(QDChatSelectorBridge* bridge, QObject* parent)
    : QObject(parent) {
    rootWidget_ = new QDInvitationWidget();
    setChatOffline(true);
    rootWidget_->setBorderColor(QColor("#e2e2e2"));
    auto* rootLayout = new QVBoxLayout(rootWidget_);
    rootLayout->setSpacing(0);
    rootLayout->setContentsMargins(0, 0, 0, 0);

    headerWidget_ = new QWidget(rootWidget_);
    auto* headerLayout = new QHBoxLayout(headerWidget_);
    headerLayout->setSpacing(0);
    headerLayout->setContentsMargins(0, 0, 0, 0);
    headerWidget_->setFixedHeight(42);
    headerWidget_->setObjectName(QStringLiteral("headerWidget"));
    headerWidget_->setStyleSheet(QStringLiteral(
        "QWidget#headerWidget { background-color: white; border: none; border-left: 1px solid #e2e2e2; }"));
    titleLabel_ = new QLabel(headerWidget_);
    subtitleLabel_ = new QLabel(headerWidget_);
    // Names come from the remote side: never read as markup.
    titleLabel_->setTextFormat(Qt::PlainText);
    subtitleLabel_->setTextFormat(Qt::PlainText);
    titleLabel_->setStyleSheet(QStringLiteral("QLabel { color: #333333; }"));
    QFont titleFont = titleLabel_->font();
    titleFont.setPointSize(9);
    titleLabel_->setFont(titleFont);
    subtitleLabel_->setStyleSheet(QStringLiteral("QLabel { color: #808080; }"));
    QFont subtitleFont = subtitleLabel_->font();
    subtitleFont.setPointSize(8);
    subtitleLabel_->setFont(subtitleFont);
    auto* labels = new QVBoxLayout();
    labels->setSpacing(0);
    labels->setContentsMargins(0, 0, 0, 0);
    labels->addStretch();
    labels->addWidget(titleLabel_, 0, Qt::AlignHCenter);
    labels->addWidget(subtitleLabel_, 0, Qt::AlignHCenter);
    labels->addStretch();
    headerLayout->addStretch();
    headerLayout->addLayout(labels);
    headerLayout->addStretch();

    tableView_ = new QDHistoryListTableView(rootWidget_);
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->hide();
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    // A scroll bar that came and went with the content would change the column's width, and with it
    // every row's wrapping, each time the history grows past the view's height.
    tableView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    tableView_->setDragEnabled(false);
    tableView_->setDragDropMode(QAbstractItemView::NoDragDrop);
    tableView_->setDropIndicatorShown(false);
    tableView_->bottomToTopHeader()->setBottomToTop(true);

    model_ = new QDHistoryListModel(bridge, tableView_);
    tableView_->setModel(model_);
    connect(model_, &QDHistoryListModel::updateLayout, this, &QDHistoryListViewController::updateLayoutSlot);
    connect(model_, &QDHistoryListModel::rowHeightsChanged, tableView_,
            &QDHistoryListTableView::applyModelHeightChanges);
    connect(model_, &QDHistoryListModel::scrollToBottomRequested, this,
            &QDHistoryListViewController::scrollToBottomSlot);
    connect(model_, &QDHistoryListModel::scrollToPosition, this,
            &QDHistoryListViewController::scrollToPositionSlot);
    connect(model_, &QDHistoryListModel::dialogChangedTitleSubtitle, this,
            &QDHistoryListViewController::dialogChangedTitleSubtitleSlot);
    connect(model_, &QDHistoryListModel::contextMenuRequested, this,
            &QDHistoryListViewController::contextMenuRequestedSlot);
    connect(model_, &QDHistoryListModel::textDropped, this, &QDHistoryListViewController::textDroppedSlot);
    connect(tableView_, &QDHistoryListTableView::copySelection, this,
            &QDHistoryListViewController::copySelectionSlot);

    tableView_->setSelectionBehavior(QAbstractItemView::SelectItems);
    tableView_->setSelectionMode(QAbstractItemView::NoSelection);
    historySetColor(tableView_, QPalette::Base, QColor("#ffffff"));
    tableView_->setAutoScroll(true);
    historySetColor(rootWidget_, rootWidget_->backgroundRole(), QColor("#ffffff"));
    rootWidget_->setAutoFillBackground(true);

    footerWidget_ = new QWidget(rootWidget_);
    auto* footerLayout = new QVBoxLayout(footerWidget_);
    footerLayout->setSpacing(0);
    footerLayout->setContentsMargins(0, 0, 0, 0);
    footerWidget_->setObjectName(QStringLiteral("footerWidget"));
    footerWidget_->setStyleSheet(
        QStringLiteral("QWidget#footerWidget { background-color: white; border: none; border-left: 1px solid "
                       "#e2e2e2; border-top: 1px "
                       "solid #e2e2e2; }"));

    messageEdit_ = new QPlainTextEdit(footerWidget_);
    messageEdit_->setStyleSheet(
        QStringLiteral("QPlainTextEdit { border: none; margin: 0; padding:0; background-color: white; }"));
    messageEdit_->setContentsMargins(0, 0, 0, 0);
    messageEdit_->setAcceptDrops(false);
    messageEdit_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    messageEdit_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    messageEdit_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    messageEdit_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    messageEdit_->clear();
    editLineHeight_ = int(QFontMetricsF(messageEdit_->document()->defaultFont()).height());
    messageEdit_->setFixedHeight(editLineHeight_ + 10);
    connect(messageEdit_, &QPlainTextEdit::textChanged, this,
            &QDHistoryListViewController::messageTextChangedSlot);

    sendButton_ = new QPushButton(footerWidget_);
    sendButton_->setFocusPolicy(Qt::NoFocus);
    sendButton_->setToolTip(nlocalizeQString("Send message", "[Qt] Chat - button"));
    sendButton_->setFlat(true);
    sendButton_->setFixedSize(24, 24);
    sendButton_->setStyleSheet(historySendButtonStyle());
    connect(sendButton_, &QPushButton::clicked, this,
            &QDHistoryListViewController::sendMessageButtonClickedSlot);

    auto* entry = new QHBoxLayout();
    entry->setSpacing(0);
    entry->setContentsMargins(0, 0, 0, 0);
    entry->addSpacing(16);
    entry->addWidget(messageEdit_);
    entry->addSpacing(16);
    entry->addWidget(sendButton_, 0, Qt::AlignRight | Qt::AlignVCenter);
    entry->addSpacing(16);
    footerLayout->addSpacing(10);
    footerLayout->addLayout(entry);
    footerLayout->addSpacing(10);
    footerWidget_->setFixedHeight(messageEdit_->height() + 20);

    rootLayout->addWidget(headerWidget_);
    rootLayout->addWidget(tableView_);
    rootLayout->addWidget(footerWidget_);

    model_->setTextFont(QDHistoryListDelegateList::textFont());
    model_->setLineHeight(QDHistoryListDelegateList::lineHeight());
    model_->setLineSpacing(QDHistoryListDelegateList::lineSpacing());
    model_->setHeaderFont(QDHistoryListDelegateList::headerFont());
    model_->setVerticalMetrics(QDHistoryListDelegateList::textTopWithoutHeader(),
                               QDHistoryListDelegateList::textTopWithHeader(),
                               QDHistoryListDelegateList::bottomSpace());
    model_->setTextLeft(QDHistoryListDelegateList::textLeft());
    model_->setFixedRowHeights(QDHistoryListTableView::typingRowHeight(),
                               QDHistoryListTableView::dayRowHeight());
    model_->setWidthMargins(QDHistoryListDelegateList::headerMargin(),
                            QDHistoryListDelegateList::textMargin());
    model_->setAvailableWidth(tableView_->columnWidth(0));

    tableView_->setStyleSheet(
        QStringLiteral("QDHistoryListTableView { border: none; border-left: 1px solid #e2e2e2; border-top: "
                       "1px solid #e2e2e2; }"));
    messageEdit_->installEventFilter(this);
    tableView_->installEventFilter(this);
    sendButton_->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this, &QDHistoryListViewController::focusChangedSlot);
    setControlsVisible(false);
}

QDHistoryListViewController::~QDHistoryListViewController() {
    if (qApp)
        disconnect(qApp, &QApplication::focusChanged, this, &QDHistoryListViewController::focusChangedSlot);
}

QWidget* QDHistoryListViewController::widget() const {
    return rootWidget_;
}

void QDHistoryListViewController::setDialog(QDChatDialog* dialog) {
    if (dialog == model_->dialog().get()) return;
    if (dialog) {
        // The table gets its size before the model decides whether the rows fill the view.
        setControlsVisible(true);
        rootWidget_->layout()->activate();
    }
    model_->setDialog(dialog);
    tableView_->scrollToBottom();
    if (dialog) {
        suppressNextTyping_ = true;
        messageEdit_->clear();
        setControlsVisible(true);
        messageEdit_->setFocus(Qt::OtherFocusReason);
    } else {
        messageEdit_->clear();
        setControlsVisible(false);
    }
}

void QDHistoryListViewController::setChatOffline(bool offline) {
    const QString hint =
        offline ? nlocalizeQString("To start messaging, log in with your %1 account.", "[qt] chat - label")
                      .arg(QCoreApplication::applicationName())
                : nlocalizeQString("To start messaging, select the computer.", "[qt] chat - label");
    rootWidget_->setHintText(hint);
}

void QDHistoryListViewController::setControlsVisible(bool visible) {
    headerWidget_->setVisible(visible);
    tableView_->setVisible(visible);
    footerWidget_->setVisible(visible);
}

void QDHistoryListViewController::sendMessage() {
    const QString text = messageEdit_->toPlainText().trimmed();
    messageEdit_->clear();
    if (text.isEmpty()) return;
    model_->sendText(text);
    tableView_->scrollToBottom();
}

// ---- slots ----

void QDHistoryListViewController::updateLayoutSlot() {
    tableView_->relayoutRows();
}

void QDHistoryListViewController::scrollToBottomSlot() {
    if (skipNextScrollToBottom_) {
        skipNextScrollToBottom_ = false;
        return;
    }
    tableView_->scrollToBottom();
}

void QDHistoryListViewController::scrollToPositionSlot(int position) {
    tableView_->verticalScrollBar()->setValue(position);
}

void QDHistoryListViewController::dialogChangedTitleSubtitleSlot(QString title, QString subtitle) {
    titleLabel_->setText(title);
    subtitleLabel_->setText(subtitle);
}

void QDHistoryListViewController::messageTextChangedSlot() {
    if (suppressNextTyping_) {
        suppressNextTyping_ = false;
    } else {
        const double now = clock_ ? clock_() : NDate::timeIntervalSinceReferenceDate();
        if (!hasLastTypingSent_ || now > lastTypingSent_ + kQDHistoryTypingInterval) {
            model_->userIsTyping();
            lastTypingSent_ = now;
            hasLastTypingSent_ = true;
        }
    }
    const int lines = messageEdit_->toPlainText().isEmpty() ? 1 : messageEdit_->document()->lineCount();
    const int visible = std::max(1, std::min(kQDHistoryEditMaxLines, lines));
    const int h = visible * editLineHeight_;
    if (messageEdit_->height() == h + 10) return;
    skipNextScrollToBottom_ = true;
    messageEdit_->setFixedHeight(h + 10);
    footerWidget_->setFixedHeight(h + 30);
}

void QDHistoryListViewController::sendMessageButtonClickedSlot(bool) {
    sendMessage();
}

void QDHistoryListViewController::focusChangedSlot(QWidget*, QWidget* now) {
    if (now == tableView_) messageEdit_->setFocus(Qt::OtherFocusReason);
}

void QDHistoryListViewController::contextMenuRequestedSlot(QPoint position) {
    tableView_->showContextMenu(position);
}

void QDHistoryListViewController::copySelectionSlot() {
    model_->copySelection();
}

void QDHistoryListViewController::textDroppedSlot(qulonglong units) {
    auto* box = new QMessageBox(
        QMessageBox::Warning, QCoreApplication::applicationName(),
        nlocalizeQString("The message was too long: its last %1 characters were not sent.", "Chat - message")
            .arg(units),
        QMessageBox::Ok, rootWidget_);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->open();
}

bool QDHistoryListViewController::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease) return QObject::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    if (type == QEvent::KeyPress && key->key() == Qt::Key_Escape && messageEdit_->toPlainText().isEmpty() &&
        (watched == messageEdit_ || watched == tableView_ || watched == sendButton_)) {
        emit escapePressedSignal();
        return false;
    }
    if (watched != messageEdit_) return false;
    // Ctrl+C copies the history's selection; the edit then copies its own selected text, if any.
    if (type == QEvent::KeyPress && key->key() == Qt::Key_C && (key->modifiers() & Qt::ControlModifier))
        model_->copySelection();
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter && !(key->modifiers() & Qt::ShiftModifier)) {
        if (type == QEvent::KeyPress) sendMessage();
        return true;
    }
    return false;
}
