// The dialog list's rows (QDDialogListModel.h).
#include "chat/qt/QDDialogListModel.h"

#include <QFontMetrics>

#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"

namespace {

constexpr char kQDDialogListModelTag[] = "DialogListModel";
const QString kQDDialogListEntireCell = QStringLiteral("_entireCell");
const QString kQDDialogListSelected = QStringLiteral("isSelected");
const QString kQDDialogListUid = QStringLiteral("dialogUid");

QString dialogListUid(QDChatDialog* dialog) {
    return dialog ? NStringQt::toQString(dialog->chatUID().get()) : QString();
}

}  // namespace

QDDialogListModel::QDDialogListModel(QDChatSelectorBridge* bridge, QObject* parent)
    : QAbstractTableModel(parent), bridge_(bridge) {
    if (bridge_) bridge_->setDialogListModel(this);
}

QDDialogListModel::~QDDialogListModel() {
    if (bridge_) {
        bridge_->setDialogListModel(nullptr);
        bridge_->setDialogs(nullptr);
    }
}

int QDDialogListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.size();
}

int QDDialogListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDDialogListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || index.row() < 0 || index.row() >= rows_.size())
        return QVariant();
    return rows_.at(index.row());
}

void QDDialogListModel::setDialogs(NArray* dialogs) {
    dialogs_ = NRef<NArray>(dialogs);
    if (bridge_) bridge_->setDialogs(dialogs);
    reload();
}

void QDDialogListModel::reload() {
    beginResetModel();
    rebuildRows();
    endResetModel();
}

void QDDialogListModel::update() {
    if (!dialogs_) return;
    if (int(dialogs_->count()) != rows_.size()) {
        nlog(kQDDialogListModelTag, this, kNLogLevelDebug,
             "warning: itemCount in update() does not match! -> reloading.");
        reload();
        return;
    }
    rebuildRows();
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.size() - 1, 0));
}

void QDDialogListModel::rebuildRows() {
    if (!dialogs_) return;
    rowByUid_.clear();
    QList<QVariantMap> rows;
    for (uint64_t i = 0; i < dialogs_->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(dialogs_->objectAtIndexNoRetain(i));
        if (!dialog) continue;
        QVariantMap row = rowMapForDialog(dialog, int(i));
        const QString uid = row.value(kQDDialogListUid).toString();
        rowByUid_.insert(uid, rows.size());
        if (selectedUids_.contains(uid)) row.insert(kQDDialogListSelected, true);
        rows.append(row);
    }
    rows_ = rows;
}

QVariantMap QDDialogListModel::rowMapForDialog(QDChatDialog* dialog, int position) const {
    QVariantMap row;
    row.insert(kQDDialogListUid, dialogListUid(dialog));
    const bool typing = dialog->isTyping();
    const bool unread = dialog->unreadCount() != 0;
    int nameWidth = nameWidth_;
    int subtitleWidth = nameWidth_;
    if (typing && unread) {
        nameWidth = nameWidthWithBoth_;
        subtitleWidth = nameWidthWithCounter_;
    } else if (typing) {
        nameWidth = nameWidthWithTyping_;
    } else if (unread) {
        nameWidth = nameWidthWithCounter_;
        subtitleWidth = nameWidthWithCounter_;
    }
    NRef<NString> subtitle = dialog->secondaryTitle();
    if (!subtitle || !subtitle->length())
        subtitle = dialog->isOnline() ? NRef<NString>() : dialog->subtitle();
    row.insert(QStringLiteral("name"),
               shortenedName(NStringQt::toQString(dialog->title().get()), nameWidth, nameFont_));
    row.insert(QStringLiteral("subtitle"),
               shortenedSubtitle(NStringQt::toQString(subtitle.get()), subtitleWidth, subtitleFont_));
    row.insert(QStringLiteral("isOnline"), dialog->isOnline());
    row.insert(QStringLiteral("isTyping"), typing);
    row.insert(QStringLiteral("messageCount"), qulonglong(dialog->unreadCount()));
    NRef<NMutableArray> participants = dialog->participants();
    row.insert(QStringLiteral("isGroup"), participants && participants->count() > 1);
    row.insert(kQDDialogListEntireCell, position >= 0 && position < rows_.size()
                                            ? rows_.at(position).value(kQDDialogListEntireCell, 0).toInt()
                                            : 0);
    return row;
}

QString QDDialogListModel::shortenedName(const QString& text, int width, const QFont& font) {
    const QFontMetrics metrics(font);
    if (metrics.horizontalAdvance(text) <= width) return text;
    const QString dots = QStringLiteral("...");
    const int dotsWidth = metrics.horizontalAdvance(dots);
    QString prefix;
    for (const QChar c : text) {
        if (metrics.horizontalAdvance(prefix + c) + dotsWidth > width) break;
        prefix.append(c);
    }
    return prefix + dots;
}

QString QDDialogListModel::shortenedSubtitle(const QString& text, int width, const QFont& font) {
    if (width <= 0) return QString();
    return shortenedName(text, width, font);
}

void QDDialogListModel::updateDialog(QDChatDialog* dialog) {
    const QString uid = dialogListUid(dialog);
    if (uid.isEmpty() || !rowByUid_.contains(uid)) return;
    const int row = rowByUid_.value(uid);
    if (row < 0 || row >= rows_.size()) return;
    QVariantMap map = rowMapForDialog(dialog, row);
    if (selectedUids_.contains(uid)) map.insert(kQDDialogListSelected, true);
    const qulonglong shown = rows_.at(row).value(QStringLiteral("messageCount")).toULongLong();
    if (dialog->isAutoRead() && shown < dialog->unreadCount())
        map.insert(QStringLiteral("messageCount"), shown);
    rows_[row] = map;
    emit dataChanged(index(row, 0), index(row, 0));
}

void QDDialogListModel::setLayoutWidths(int leftWidth, int typingIconWidth, int counterWidth) {
    leftWidth_ = leftWidth;
    typingIconWidth_ = typingIconWidth;
    counterWidth_ = counterWidth;
    updateTextWidths();
}

void QDDialogListModel::setCellWidth(int width) {
    cellWidth_ = width;
    updateTextWidths();
}

void QDDialogListModel::updateTextWidths() {
    if (cellWidth_ > 0) {
        nameWidth_ = cellWidth_ - leftWidth_;
        nameWidthWithTyping_ = nameWidth_ - typingIconWidth_;
        nameWidthWithCounter_ = nameWidth_ - counterWidth_;
        nameWidthWithBoth_ = nameWidth_ - typingIconWidth_ - counterWidth_;
    }
    update();
}

void QDDialogListModel::setSelectedDialog(QDChatDialog* dialog) {
    selectedDialogIndex_ = -1;
    if (!dialog || !dialogs_) return;
    const uint64_t found = dialogs_->indexOfObject(dialog);
    selectedDialogIndex_ = found == NNotFound ? -1 : int(found);
}

NRef<QDChatDialog> QDDialogListModel::dialogForUid(const QString& uid) {
    for (uint64_t i = 0; dialogs_ && i < dialogs_->count(); ++i) {
        QDChatDialog* dialog = ncast<QDChatDialog>(dialogs_->objectAtIndexNoRetain(i));
        if (dialog && dialogListUid(dialog) == uid) return NRef<QDChatDialog>(dialog);
    }
    return nullptr;
}

QModelIndex QDDialogListModel::indexForDialogUid(const QString& uid) const {
    auto found = rowByUid_.constFind(uid);
    return found == rowByUid_.constEnd() ? QModelIndex() : index(found.value(), 0);
}

bool QDDialogListModel::isRowSelectable(const QModelIndex& index) const {
    return index.isValid() && index.row() >= 0 && index.row() < rows_.size();
}

void QDDialogListModel::selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected) {
    for (QVariantMap& row : rows_)
        if (selectedUids_.contains(row.value(kQDDialogListUid).toString()))
            row.insert(kQDDialogListSelected, false);
    selectedUids_.clear();
    savedSelectedUids_.clear();
    for (const QModelIndex& index : deselected) {
        if (!isRowSelectable(index)) continue;
        rows_[index.row()].insert(kQDDialogListSelected, false);
        emit dataChanged(index, index);
    }
    for (const QModelIndex& index : selected) {
        if (!isRowSelectable(index)) continue;
        selectedUids_.append(rows_.at(index.row()).value(kQDDialogListUid).toString());
        rows_[index.row()].insert(kQDDialogListSelected, true);
        emit dataChanged(index, index);
        cellClicked(index);
    }
}

QModelIndexList QDDialogListModel::savedSelectionIndexes() const {
    QModelIndexList indexes;
    if (selectedDialogIndex_ == -1) return indexes;
    for (int row = 0; row < rows_.size(); ++row)
        if (savedSelectedUids_.contains(rows_.at(row).value(kQDDialogListUid).toString()))
            indexes.append(index(row, 0));
    return indexes;
}

void QDDialogListModel::setCellStates(int row, int column, const QVariantMap& states) {
    if (row < 0 || row >= rows_.size()) return;
    for (auto it = states.constBegin(); it != states.constEnd(); ++it)
        if (it.key().startsWith(QLatin1Char('_'))) rows_[row].insert(it.key(), it.value());
    emit dataChanged(index(row, column), index(row, column));
}

void QDDialogListModel::clearCellStates(int row, int column) {
    if (row < 0 || row >= rows_.size()) return;
    QVariantMap& map = rows_[row];
    for (auto it = map.begin(); it != map.end(); ++it)
        if (it.key().startsWith(QLatin1Char('_'))) it.value() = 0;
    emit dataChanged(index(row, column), index(row, column));
}

void QDDialogListModel::cellClicked(const QModelIndex& index) {
    if (!isRowSelectable(index) || index.row() == selectedDialogIndex_) return;
    nlog(kQDDialogListModelTag, this, kNLogLevelDebug, "dialog cell clicked [%d]", index.row());
    emit dialogSelected(rows_.at(index.row()).value(kQDDialogListUid).toString());
}
