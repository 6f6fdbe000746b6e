// The dialog list pane (QDDialogListViewController.h).
#include "chat/qt/QDDialogListViewController.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QVBoxLayout>
#include <QWidget>

#include "chat/QDChat.h"
#include "chat/qt/QDDialogListModel.h"
#include "chat/qt/QDDialogListTableView.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDLineEdits.h"

namespace {

void dialogListSetColor(QWidget* widget, QPalette::ColorRole role, const QColor& color) {
    QPalette palette = widget->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        palette.setColor(group, role, color);
    widget->setPalette(palette);
}

}  // namespace

QDDialogListViewController::QDDialogListViewController(QDChatSelectorBridge* bridge, QObject* parent)
    : QObject(parent) {
    baseWidget_ = new QWidget();
    auto* baseLayout = new QVBoxLayout(baseWidget_);
    baseLayout->setSpacing(0);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    baseWidget_->setObjectName(QStringLiteral("baseWidget"));
    baseWidget_->setStyleSheet(QStringLiteral("QWidget#baseWidget { border: none; }"));
    dialogListSetColor(baseWidget_, baseWidget_->backgroundRole(), QColor("#ffffff"));
    baseWidget_->setAutoFillBackground(true);

    auto* filterWidget = new QWidget(baseWidget_);
    auto* filterLayout = new QVBoxLayout(filterWidget);
    filterLayout->setSpacing(0);
    filterLayout->setContentsMargins(0, 0, 0, 0);
    filterWidget->setFixedSize(230, 42);
    filterWidget->setObjectName(QStringLiteral("filterWidget"));
    filterWidget->setStyleSheet(
        QStringLiteral("QWidget#filterWidget { background-color: white; border: none; }"));
    auto* filterRow = new QHBoxLayout();
    filterRow->setSpacing(0);
    filterRow->setContentsMargins(0, 0, 0, 0);
    filterField_ = new QDLineEditWithClearButton(filterWidget);
    QPalette filterPalette = filterField_->palette();
    filterPalette.setColor(QPalette::Disabled, filterField_->backgroundRole(),
                           filterPalette.color(QPalette::Active, filterField_->backgroundRole()));
    filterField_->setPalette(filterPalette);
    filterRow->addSpacing(10);
    filterRow->addWidget(filterField_);
    filterRow->addSpacing(10);
    filterLayout->addStretch();
    filterLayout->addLayout(filterRow);
    filterLayout->addStretch();
    baseLayout->addWidget(filterWidget);

    tableView_ = new QDDialogListTableView(baseWidget_);
    tableView_->verticalHeader()->hide();
    tableView_->verticalHeader()->setDefaultSectionSize(60);
    tableView_->horizontalHeader()->hide();
    tableView_->setFixedWidth(230);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setDragEnabled(false);
    tableView_->setDragDropMode(QAbstractItemView::NoDragDrop);
    tableView_->setDropIndicatorShown(false);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);
    dialogListSetColor(tableView_, QPalette::Base, QColor("#ffffff"));
    tableView_->setAutoScroll(true);
    tableView_->setStyleSheet(
        QStringLiteral("QDDialogListTableView { border: none; border-top: 1px solid #e2e2e2; }"));
    connect(tableView_, &QDDialogListTableView::escapePressedSignal, this,
            &QDDialogListViewController::dialogTableViewEscapePressedSlot);
    baseLayout->addWidget(tableView_);

    model_ = new QDDialogListModel(bridge, this);
    connect(model_, &QDDialogListModel::dialogSelected, this,
            &QDDialogListViewController::dialogSelectedSlot);
    tableView_->setModel(model_);
    model_->setNameFont(QDDialogListDelegateList::nameFont());
    model_->setSubtitleFont(QDDialogListDelegateList::subtitleFont());
    model_->setLayoutWidths(QDDialogListDelegateList::leftWidth(),
                            QDDialogListDelegateList::typingIconWidth(),
                            QDDialogListDelegateList::counterWidth());
    model_->setCellWidth(tableView_->columnWidth(0));
    connect(filterField_, &QLineEdit::textChanged, this, &QDDialogListViewController::filterTextChangedSlot);
    reload();
}

QDDialogListViewController::~QDDialogListViewController() {
    // The model goes before the widgets: its view must not outlive it with a dangling model.
    tableView_->setModel(nullptr);
    delete model_;
    delete baseWidget_;
}

void QDDialogListViewController::reload() {
    NRef<QDChat> chat = QDChat::shared();
    NRef<NString> filter = NStringQt::stringWithQString(filterField_->text());
    NRef<NMutableArray> dialogs = chat ? chat->dialogsMatchingFilter(filter.get()) : nullptr;
    model_->setDialogs(dialogs.get());
    NRef<QDChatDialog> current = chat ? chat->currentDialog() : nullptr;
    if (current && model_->indexForDialogUid(NStringQt::toQString(current->chatUID().get())).isValid())
        selectDialog(current.get(), true);
    else
        selectDialog(nullptr, true);
    tableView_->updateHoverStates();
}

void QDDialogListViewController::selectDialog(QDChatDialog* dialog, bool scrollToTopWhenNone) {
    model_->setSelectedDialog(dialog);
    tableView_->selectDialog(dialog);
    if (dialog) {
        const QString uid = NStringQt::toQString(dialog->chatUID().get());
        tableView_->setCurrentIndex(model_->indexForDialogUid(uid));
        emit selectedDialogChangedSignal(uid);
    } else {
        if (scrollToTopWhenNone) tableView_->scrollToTop();
        tableView_->setCurrentIndex(QModelIndex());
        emit selectedDialogChangedSignal(QString());
    }
}

NRef<QDChatDialog> QDDialogListViewController::dialogForUid(const QString& uid) {
    return model_->dialogForUid(uid);
}

void QDDialogListViewController::setFilterEnabled(bool enabled) {
    filterField_->clear();
    filterField_->setEnabled(enabled);
}

void QDDialogListViewController::dialogSelectedSlot(QString uid) {
    NRef<QDChatDialog> dialog = dialogForUid(uid);
    selectDialog(dialog.get(), true);
}

void QDDialogListViewController::dialogTableViewEscapePressedSlot() {
    selectDialog(nullptr, false);
}

void QDDialogListViewController::filterTextChangedSlot(QString) {
    reload();
}
