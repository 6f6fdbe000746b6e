#include "ui/mainwindow/QDGroupListModel.h"

#include <QApplication>
#include <QFontMetrics>
#include <algorithm>

#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "ui/mainwindow/QDSidebarTheme.h"

namespace {
constexpr char kQDGroupListModelTag[] = "GroupListModel";
const QString kQDGroupListEllipsis = QStringLiteral("...");

bool isCellStateKey(const QString& key) {
    return key.startsWith(QLatin1Char('_'));
}
}  // namespace

QDGroupListModel::QDGroupListModel(QDServerListView* view, QObject* parent)
    : QAbstractTableModel(parent),
      serverListView_(view),
      serverList_(view ? view->serverList() : NRef<QDServerList>()) {}

QDGroupListModel::~QDGroupListModel() = default;

NRef<QDServerList> QDGroupListModel::serverList() const {
    return serverList_;
}

int QDGroupListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.count();
}

int QDGroupListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 1;
}

QVariant QDGroupListModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole || !index.isValid() || validRow(index.row()) < 0) return QVariant();
    return rows_.at(index.row());
}

QModelIndex QDGroupListModel::indexForScannerUID(NString* uid) const {
    if (!uid) return QModelIndex();
    auto found = uidToRow_.constFind(NStringQt::toQString(uid));
    if (found == uidToRow_.constEnd() || validRow(found.value()) < 0) return QModelIndex();
    return index(found.value(), 0);
}

bool QDGroupListModel::isValidIndex(const QModelIndex& index) const {
    return index.isValid() && validRow(index.row()) >= 0;
}

int QDGroupListModel::validRow(int row) const {
    return row >= 0 && row < rows_.count() ? row : -1;
}

int QDGroupListModel::rowForScannerView(QDNetScannerView* view) const {
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    NRef<NMutableArray> scanners = serverList_ ? serverList_->scanners() : NRef<NMutableArray>();
    if (!scanner || !scanners) return -1;
    const uint64_t at = scanners->indexOfObject(scanner.get());
    return at == NNotFound ? -1 : static_cast<int>(at);
}

QString QDGroupListModel::shortenedName(const QString& name, int width) const {
    const QFontMetrics metrics(font_);
    if (metrics.horizontalAdvance(name) <= width) return name;
    const int ellipsis = metrics.horizontalAdvance(kQDGroupListEllipsis);
    QString prefix;
    for (const QChar c : name) {
        if (width < ellipsis + metrics.horizontalAdvance(prefix + c)) return prefix + kQDGroupListEllipsis;
        prefix += c;
    }
    return prefix;
}

QString QDGroupListModel::counterText(int count) {
    return count > kQDSidebarCounterLimit ? QString::fromLatin1(kQDSidebarCounterOverflowText)
                                          : QString::number(count);
}

QFont QDGroupListModel::counterFont() {
    QFont font = QApplication::font();
    font.setPixelSize(std::max(1, qdSidebarMetric(kQDSidebarMetricCounterFontSize)));
    return font;
}

int QDGroupListModel::counterRoom(int count) {
    if (count < 1) return 0;
    return QFontMetrics(counterFont()).horizontalAdvance(counterText(count)) +
           qdSidebarMetric(kQDSidebarMetricCounterSpacing);
}

QVariantMap QDGroupListModel::buildRow(QDNetScannerView* view) const {
    QVariantMap row;
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    if (!scanner) return row;
    const int k = rowForScannerView(view);
    NRef<NString> uid = scanner->uid();
    const QString uidText = NStringQt::toQString(uid.get());
    row.insert(kQDGroupListKeyScannerUID, uidText);
    NRef<NMutableArray> items = view->items();
    const int count = items ? static_cast<int>(items->count()) : 0;
    row.insert(kQDGroupListKeyServerCount, count);
    auto* stored = ncast<QDNetScannerStored>(scanner.get());
    NRef<NString> name = stored ? stored->name() : scanner->title();
    row.insert(kQDGroupListKeyName,
               shortenedName(NStringQt::toQString(name.get()), nameWidth_ - counterRoom(count)));
    row.insert(kQDGroupListKeyScannerType, uidText == QLatin1String("__allServers__")
                                               ? kQDGroupListTypeAllComputers
                                               : kQDGroupListTypeGroup);
    if (k >= 0 && k < rows_.count())
        row.insert(kQDGroupListKeyEntireCell, rows_.at(k).value(kQDGroupListKeyEntireCell).toInt());
    return row;
}

QList<QVariantMap> QDGroupListModel::reloadRows() {
    uidToRow_.clear();
    QList<QVariantMap> rows;
    NRef<NMutableArray> scanners = serverList_ ? serverList_->scanners() : NRef<NMutableArray>();
    for (uint64_t i = 0, n = scanners ? scanners->count() : 0; i < n; ++i) {
        auto* scanner = ncast<QDNetScanner>(scanners->objectAtIndexNoRetain(i));
        NRef<QDNetScannerView> view =
            scanner ? serverListView_->viewForScanner(scanner) : NRef<QDNetScannerView>();
        QVariantMap row = buildRow(view.get());
        if (row.isEmpty()) {
            // A group without a view still takes its place, so that row i stays scanner i.
            NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
            row.insert(kQDGroupListKeyScannerUID, NStringQt::toQString(uid.get()));
            row.insert(kQDGroupListKeyName, QString());
            row.insert(kQDGroupListKeyServerCount, 0);
            row.insert(kQDGroupListKeyScannerType, kQDGroupListTypeGroup);
        }
        uidToRow_.insert(row.value(kQDGroupListKeyScannerUID).toString(), static_cast<int>(i));
        row.insert(kQDGroupListKeyDoNotUseHover, temporaryMoveActive_);
        rows.append(row);
    }
    const int count = rows.count();
    if (temporaryMoveActive_ && temporaryMoveFrom_ >= 0 && temporaryMoveFrom_ < count &&
        temporaryMoveTo_ >= 0 && temporaryMoveTo_ < count) {
        rows.move(temporaryMoveFrom_, temporaryMoveTo_);
        rows[temporaryMoveFrom_].insert(kQDGroupListKeyTemporarySelected, kQDGroupListLookUnselected);
        rows[temporaryMoveFrom_].insert(kQDGroupListKeyEntireCell, kQDGroupListCellNormal);
        rows[temporaryMoveTo_].insert(kQDGroupListKeyTemporarySelected, kQDGroupListLookSelected);
        rows[temporaryMoveTo_].insert(kQDGroupListKeyEntireCell, kQDGroupListCellHovered);
    }
    if (temporaryHighlightActive_ && temporaryHighlightRow_ >= 0 && temporaryHighlightRow_ < count)
        rows[temporaryHighlightRow_].insert(kQDGroupListKeyEntireCell, kQDGroupListCellHovered);
    return rows;
}

void QDGroupListModel::refresh() {
    const int before = rows_.count();
    QList<QVariantMap> rows = reloadRows();
    if (rows.count() != before) {
        beginResetModel();
        rows_ = rows;
        endResetModel();
        return;
    }
    rows_ = rows;
    if (!rows_.isEmpty()) emit dataChanged(index(0, 0), index(rows_.count() - 1, 0));
}

void QDGroupListModel::updateScanner(QDNetScannerView* view) {
    const int k = rowForScannerView(view);
    if (validRow(k) < 0) return;
    QVariantMap row = buildRow(view);
    if (row.isEmpty()) return;
    rows_[k] = row;
    emit dataChanged(index(k, 0), index(k, 0));
}

void QDGroupListModel::setSelectedScanner(QDNetScannerView* view) {
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    selectedUID_ = scanner ? scanner->uid() : NRef<NString>();
    selectedRow_ = view ? rowForScannerView(view) : -1;
}

NRef<QDNetScannerStored> QDGroupListModel::selectedGroup() const {
    if (!selectedUID_ || !serverList_) return nullptr;
    NRef<QDNetScanner> scanner = serverList_->scannerWithUID(selectedUID_.get());
    return NRef<QDNetScannerStored>(ncast<QDNetScannerStored>(scanner.get()));
}

void QDGroupListModel::selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected) {
    nlog(kQDGroupListModelTag, this, kNLogLevelDebug, "selection changed.");
    selectedUIDs_.clear();
    savedSelection_.clear();
    for (const QModelIndex& index : deselected)
        if (isValidIndex(index)) emit dataChanged(index, index);
    for (const QModelIndex& index : selected) {
        if (!isValidIndex(index)) continue;
        selectedUIDs_.append(rows_.at(index.row()).value(kQDGroupListKeyScannerUID).toString());
        emit dataChanged(index, index);
        scannerCellClicked(index);
    }
}

void QDGroupListModel::saveSelection() {
    nlog(kQDGroupListModelTag, this, kNLogLevelDebug, "saving current selection (%d items).",
         static_cast<int>(selectedUIDs_.count()));
    savedSelection_ = selectedUIDs_;
}

QModelIndexList QDGroupListModel::savedSelectionIndexes() const {
    QModelIndexList indexes;
    if (selectedRow_ == -1) return indexes;
    for (int row = 0; row < rows_.count(); ++row)
        if (savedSelection_.contains(rows_.at(row).value(kQDGroupListKeyScannerUID).toString()))
            indexes.append(index(row, 0));
    return indexes;
}

void QDGroupListModel::setNameWidth(int width) {
    nameWidth_ = width;
    refresh();
}

void QDGroupListModel::setCellData(int row, int column, const QVariantMap& cell) {
    if (validRow(row) < 0) return;
    for (auto it = cell.constBegin(); it != cell.constEnd(); ++it)
        if (isCellStateKey(it.key())) rows_[row].insert(it.key(), it.value());
    emit dataChanged(index(row, column), index(row, column));
}

void QDGroupListModel::resetCellData(int row, int column) {
    if (validRow(row) < 0) return;
    QVariantMap& cells = rows_[row];
    for (auto it = cells.begin(); it != cells.end(); ++it)
        if (isCellStateKey(it.key())) it.value() = 0;
    emit dataChanged(index(row, column), index(row, column));
}

void QDGroupListModel::scannerCellClicked(const QModelIndex& index) {
    nlog(kQDGroupListModelTag, this, kNLogLevelDebug, "scanner cell clicked [%d].", index.row());
    const int row = validRow(index.row());
    if (row < 0 || row == selectedRow_) return;
    NRef<NMutableArray> scanners = serverList_ ? serverList_->scanners() : NRef<NMutableArray>();
    if (!scanners || static_cast<uint64_t>(row) >= scanners->count()) return;
    emit scannerSelected(ncast<QDNetScanner>(scanners->objectAtIndexNoRetain(row)));
}

void QDGroupListModel::setTemporaryMoveActive(bool active) {
    temporaryMoveActive_ = active;
    if (active) return;
    temporaryMoveFrom_ = -1;
    temporaryMoveTo_ = -1;
    refresh();
}

void QDGroupListModel::setTemporaryMove(int from, int to) {
    if (!temporaryMoveActive_) return;
    nlog(kQDGroupListModelTag, this, kNLogLevelDebug, "temporary move from %d to %d", from, to);
    temporaryMoveFrom_ = from;
    temporaryMoveTo_ = to;
    refresh();
}

void QDGroupListModel::setTemporaryHighlightActive(bool active) {
    temporaryHighlightActive_ = active;
    if (active) return;
    temporaryHighlightRow_ = -1;
    refresh();
}

void QDGroupListModel::setTemporaryHighlightRow(int row) {
    if (validRow(temporaryHighlightRow_) >= 0)
        rows_[temporaryHighlightRow_].insert(kQDGroupListKeyEntireCell, 0);
    temporaryHighlightRow_ = row;
    refresh();
}

bool QDGroupListModel::canRenameSelectedGroup() const {
    // Without a cloud session the groups are the user's own.
    NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
    if (connection && !connection->canEditGroups()) return false;
    NRef<QDNetScannerStored> group = selectedGroup();
    if (!group || !serverList_) return false;
    NRef<QDNetScannerStored> all = serverList_->allServersScanner();
    NRef<NString> uid = group->uid();
    NRef<NString> allUid = all ? all->uid() : NRef<NString>();
    return uid && !uid->isEqual(allUid.get());
}

bool QDGroupListModel::canRemoveSelectedGroup() const {
    return canRenameSelectedGroup();
}

int QDGroupListModel::selectedGroupRefreshState() const {
    NRef<QDNetScannerStored> group = selectedGroup();
    if (!group || !group->canRefresh()) return kQDGroupListNoRefresh;
    NRef<NMutableArray> errors = group->validate();
    if (errors && errors->count() > 0) return kQDGroupListNoRefresh;
    return group->isScanning() ? kQDGroupListStop : kQDGroupListRefresh;
}
