// The list model's selection (the uids of the selected computers, the marks the painters draw, the
// saved selection the view restores) and its table mode (the columns, their data and headers, and
// the sort type a header click stores).
#include "app/QDAppSettingsController.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDCommonSettings.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTexts.h"

namespace {

constexpr char kQDServerListHeaderComment[] = "[qt] Computer List Table Mode - header";
#define kQDServerListSortTypeKey NSTR("mac.serversSortType")

}  // namespace

// ---- selection ----

void QDServerListModel::selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected,
                                         bool& notify) {
    isMultipleSelection_ = selected.size() > 1;
    cellMarksTouched_ = true;
    for (const QString& uid : selectedUids_) {
        const int row = rowForServerUid(uid, nullptr);
        if (row < 0 || row >= cells_.size()) continue;
        cells_[row].insert(kQDServerListCellDataIsSelected, false);
        cells_[row].insert(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
    }
    selectedUids_.clear();
    const bool painted = viewMode_ != kQDServerListViewModeTable;
    for (const QModelIndex& index : deselected) {
        const int position = cellIndex(index.row(), index.column());
        if (!painted || position < 0 || position >= cells_.size()) continue;
        cells_[position].insert(kQDServerListCellDataIsSelected, false);
        cells_[position].insert(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
        refreshCells(index, index, false, false);
    }
    for (const QModelIndex& index : selected) {
        const int position = cellIndex(index.row(), index.column());
        if (position < 0 || position >= cells_.size()) continue;
        const QString uid = cells_[position].value(kQDServerListCellDataUID).toString();
        if (!selectedUids_.contains(uid)) selectedUids_.append(uid);
        if (!painted) continue;
        cells_[position].insert(kQDServerListCellDataIsSelected, true);
        cells_[position].insert(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
        refreshCells(index, index, false, false);
    }
    hasSelection_ = !selectedUids_.isEmpty();
    if (notify) saveSelection(selectedServerUidArray().get());
    updateActions();
    if (notify) emit selectionChangedSignal();
}

void QDServerListModel::clearSelection() {
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "clear selection.");
    cellMarksTouched_ = true;
    for (QVariantMap& cell : cells_) {
        cell.insert(kQDServerListCellDataIsSelected, false);
        cell.insert(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
    }
    selectedUids_.clear();
    updateActions();
}

void QDServerListModel::saveSelection(NArray* serverUids) {
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "saving selection %N.", serverUids);
    savedSelection_ = NRef<NArray>(serverUids);
}

QModelIndexList QDServerListModel::savedSelectionIndexes() const {
    QModelIndexList indexes;
    if (!scannerUid_ || !savedSelection_) return indexes;
    QSet<QString> saved;
    NFOREACH(NString, uid, savedSelection_) {
        if (uid) saved.insert(NStringQt::toQString(uid.get()));
    }
    int row = 0;
    int column = 0;
    for (const QVariantMap& cell : cells_) {
        if (saved.contains(cell.value(kQDServerListCellDataUID).toString())) {
            const int shownColumn = viewMode_ == kQDServerListViewModeTable  ? kQDServerListColumnName
                                    : viewMode_ == kQDServerListViewModeGrid ? column
                                                                             : 0;
            indexes.append(createIndex(row, shownColumn));
        }
        if (viewMode_ == kQDServerListViewModeGrid && ++column < requestedColumnCount_) continue;
        column = 0;
        ++row;
    }
    return indexes;
}

QItemSelection QDServerListModel::selectionForServer(NString* serverUid) const {
    const QModelIndex index = indexForServer(serverUid);
    if (!index.isValid()) return QItemSelection();
    return QItemSelection(index, index);
}

NRef<NMutableArray> QDServerListModel::selectedServerUidArray() const {
    NRef<NMutableArray> uids = NMutableArray::array();
    for (const QString& uid : selectedUids_)
        uids->addObject(NStringQt::stringWithQString(QString(uid)).get());
    return uids;
}

NRef<NMutableArray> QDServerListModel::selectedServers() const {
    NRef<NMutableArray> servers = NMutableArray::array();
    for (const QString& uid : selectedUids_) {
        NRef<NString> text = NStringQt::stringWithQString(QString(uid));
        if (NRef<QDCommonSettings> settings = serverWithUid(text.get())) servers->addObject(settings.get());
    }
    return servers;
}

// ---- table mode ----

QString QDServerListModel::statusText(int connectionState, bool online) {
    constexpr char kConnectionComment[] = "[Qt] Server list - connection status.";
    switch (connectionState) {
        case kQDServerListConnectionActive:
            return nlocalizeQString("Active", kConnectionComment);
        case kQDServerListConnectionEstablishing:
            return nlocalizeQString("Establishing", kConnectionComment);
        case kQDServerListConnectionError:
            return nlocalizeQString("Error", kConnectionComment);
        default:
            return online ? nlocalizeQString("Online", "[Qt] Server list - server status.")
                          : QStringLiteral("--");
    }
}

QVariant QDServerListModel::data(const QModelIndex& index, int role) const {
    if (viewMode_ != kQDServerListViewModeTable) {
        if (role != Qt::DisplayRole || !isValidIndex(index)) return QVariant();
        return QVariant::fromValue(QDServerListCell{cells_[cellIndex(index.row(), index.column())]});
    }
    if (!index.isValid() || index.row() < 0 || index.row() >= cells_.size()) return QVariant();
    const QVariantMap& cell = cells_[index.row()];
    const int column = index.column();
    switch (role) {
        case Qt::DisplayRole:
            switch (column) {
                case kQDServerListColumnName:
                    return cell.value(kQDServerListCellDataName);
                case kQDServerListColumnOS:
                    return cell.value(kQDServerListCellDataServerOSString);
                case kQDServerListColumnAddress:
                    return cell.value(kQDServerListCellDataAddress);
                case kQDServerListColumnUsername:
                    return cell.value(kQDServerListCellDataUsername);
                case kQDServerListColumnStatus:
                    return statusText(cell.value(kQDServerListCellDataConnectionState).toInt(),
                                      cell.value(kQDServerListCellDataIsOnline).toBool());
                case kQDServerListColumnProtocols:
                    return cell.value(kQDServerListCellDataProtocolsString);
                default:
                    return QVariant();
            }
        case kQDServerListRoleIcon:
            if (column == kQDServerListColumnStar && cell.value(kQDServerListCellDataMatchingStored).toBool())
                return starPixmap_;
            if (column == kQDServerListColumnAddress && cell.value(kQDServerListCellDataIsCloud).toBool())
                return cloudPixmap_;
            if (column == kQDServerListColumnStatus && cell.value(kQDServerListCellDataIsOnline).toBool())
                return true;
            return QVariant();
        case Qt::SizeHintRole:
            return column == kQDServerListColumnStar ? QVariant(QSize(minimumColumnWidth(), -1)) : QVariant();
        case kQDServerListRolePadding:
            if (column == kQDServerListColumnName)
                return cell.value(kQDServerListCellDataUsePaddingOnNameCell).toBool()
                           ? kQDServerListTextPadding
                           : 0;
            return kQDServerListTextPadding;
        default:
            return QVariant();
    }
}

QVariant QDServerListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (viewMode_ != kQDServerListViewModeTable)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::TextAlignmentRole) return static_cast<int>(Qt::AlignLeft);
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal) return QVariant();
    switch (section) {
        case kQDServerListColumnName:
            return nlocalizeQString("Name", kQDServerListHeaderComment);
        case kQDServerListColumnOS:
            return nlocalizeQString("OS", kQDServerListHeaderComment);
        case kQDServerListColumnAddress:
            return nlocalizeQString("Address", kQDServerListHeaderComment);
        case kQDServerListColumnUsername:
            return nlocalizeQString("Username", kQDServerListHeaderComment);
        case kQDServerListColumnStatus:
            return nlocalizeQString("Status", kQDServerListHeaderComment);
        case kQDServerListColumnProtocols:
            return nlocalizeQString("Protocols", kQDServerListHeaderComment);
        default:
            return QVariant();
    }
}

std::vector<bool> QDServerListModel::columnVisibility() const {
    NRef<QDNetScannerView> view = currentScannerView();
    std::vector<bool> visible(static_cast<size_t>(std::max(columnCount(), 0)), view != nullptr);
    if (viewMode_ != kQDServerListViewModeTable || !view || visible.size() < kQDServerListTableColumnCount)
        return visible;
    NRef<QDNetScanner> scanner = view->scanner();
    visible[kQDServerListColumnStar] = scanner && scanner->scannerKind() == 1;
    visible[kQDServerListColumnOS] = showingOSColumn_;
    visible[kQDServerListColumnUsername] = showingUsernameColumn_;
    visible[kQDServerListColumnProtocols] = showingProtocolsColumn_;
    return visible;
}

QList<int> QDServerListModel::paddedHeaderColumns() const {
    QList<int> columns;
    const bool network = viewMode_ == kQDServerListViewModeTable && currentScannerKind() == 1;
    for (int section = 0; section < kQDServerListTableColumnCount; ++section)
        if (!(network && section == kQDServerListColumnName)) columns.append(section);
    return columns;
}

bool QDServerListModel::isSortableColumn(int column) const {
    return viewMode_ == kQDServerListViewModeTable && !unsortableColumns().contains(column);
}

int QDServerListModel::paddingForColumn(int column) const {
    return data(index(0, column), kQDServerListRolePadding).toInt();
}

int QDServerListModel::columnForSortType(int32_t sortType) {
    if (sortType < 0 || sortType >= 2 * kQDServerListSortDescending) return -1;
    switch (sortType % kQDServerListSortDescending) {
        case kQDServerListSortName:
            return kQDServerListColumnName;
        case kQDServerListSortAddress:
            return kQDServerListColumnAddress;
        case kQDServerListSortStatus:
            return kQDServerListColumnStatus;
        case kQDServerListSortOS:
            return kQDServerListColumnOS;
        case kQDServerListSortProtocols:
            return kQDServerListColumnProtocols;
        default:
            return -1;
    }
}

int32_t QDServerListModel::sortTypeForColumn(int column) {
    switch (column) {
        case kQDServerListColumnName:
            return kQDServerListSortName;
        case kQDServerListColumnOS:
            return kQDServerListSortOS;
        case kQDServerListColumnAddress:
            return kQDServerListSortAddress;
        case kQDServerListColumnStatus:
            return kQDServerListSortStatus;
        case kQDServerListColumnProtocols:
            return kQDServerListSortProtocols;
        default:
            return -1;
    }
}

void QDServerListModel::sort(int column, Qt::SortOrder order) {
    if (viewMode_ != kQDServerListViewModeTable || ignoringSort_) return;
    const int32_t type = sortTypeForColumn(column);
    if (type < 0) return;
    const int32_t value = order == Qt::DescendingOrder ? type + kQDServerListSortDescending : type;
    NRef<QDAppSettingsController> controller = QDAppSettingsController::shared();
    if (!controller) return;
    const NResult status = controller->setIntForKey(kQDServerListSortTypeKey, value);
    if (status.failed())
        nlog(kQDServerListModelTag, this, kNLogLevelWarn, "sort type %d not stored (%d).", value,
             static_cast<int>(status.code()));
}
