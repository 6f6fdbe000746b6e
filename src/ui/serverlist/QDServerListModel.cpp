#include "ui/serverlist/QDServerListModel.h"

#include <QFile>
#include <QFileInfo>

#include "app/QDDispatcher.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NFileStorage.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "servers/QDServerStorage.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/serverlist/QDServerListTexts.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

// The display role's cell reads as its dictionary (`toMap`, what the painters take) and as text, its
// computer's name (keyboard search of the views, accessibility).
void registerCellConversions() {
    static const bool registered = [] {
        QMetaType::registerConverter<QDServerListCell, QVariantMap>(
            [](const QDServerListCell& cell) { return cell.values; });
        QMetaType::registerConverter<QDServerListCell, QString>([](const QDServerListCell& cell) {
            return cell.values.value(kQDServerListCellDataName).toString();
        });
        return true;
    }();
    (void)registered;
}

}  // namespace

int QDServerListModel::connectionStateForDispatcherState(int32_t dispatcherState) {
    switch (dispatcherState) {
        case 1:
        case 2:
        case 3:
        case 4:
        case 5:
        case 7:
        case 8:
            return kQDServerListConnectionEstablishing;
        case 11:
        case 12:
        case 13:
        case 14:
        case 17:
            return kQDServerListConnectionActive;
        case 9:
        case 15:
            return kQDServerListConnectionError;
        default:
            return kQDServerListConnectionNone;
    }
}

QDServerListModel::QDServerListModel(QDServerListView* serverListView, QObject* parent)
    : QAbstractTableModel(parent),
      serverList_(serverListView ? serverListView->serverList() : nullptr),
      serverListView_(serverListView),
      actions_(NArray::array()),
      actionIds_(NMutableArray::array()) {
    registerCellConversions();
    const bool highResolution = qdIsHighDpi();
    starPixmap_ = qdPixmapNamed(QString::fromUtf8(kQDServerListStarName),
                                QString::fromUtf8(kQDServerListGridFolder), highResolution);
    cloudPixmap_ = qdPixmapNamed(QString::fromUtf8(kQDServerListCloudName),
                                 QString::fromUtf8(kQDServerListFolder), highResolution);
    spinnerTimer_ = new QTimer(this);
    connect(spinnerTimer_, &QTimer::timeout, this, &QDServerListModel::spinnerTimerFired);
    spinnerTimer_->start(kQDServerListSpinnerInterval);
}

QDServerListModel::~QDServerListModel() = default;

// ---- scanner ----

void QDServerListModel::selectScanner(QDNetScanner* scanner) {
    NRef<NString> uid = scanner ? scanner->uid() : nullptr;
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "selecting scanner [%N].", uid.get());
    scannerUid_ = uid;
    listsStoredServers_ = scanner && scanner->scannerKind() == 0;
    isMultipleSelection_ = false;
    selectedUids_.clear();
    if (scannerUid_) updateModel();
}

NRef<QDNetScannerView> QDServerListModel::currentScannerView() const {
    if (!scannerUid_ || !serverList_ || !serverListView_) return nullptr;
    NRef<QDNetScanner> scanner = serverList_->scannerWithUID(scannerUid_.get());
    return scanner ? serverListView_->viewForScanner(scanner.get()) : nullptr;
}

int32_t QDServerListModel::currentScannerKind() const {
    NRef<QDNetScannerView> view = currentScannerView();
    NRef<QDNetScanner> scanner = view ? view->scanner() : nullptr;
    return scanner ? scanner->scannerKind() : -1;
}

// ---- rows ----

void QDServerListModel::updateModel() {
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "updating model.");
    const int before = cells_.size();
    reloadCells();
    if (cells_.size() != before) {
        // A grid whose geometry changed is reset by the rebuild itself.
        if (viewMode_ == kQDServerListViewModeGrid && rebuildGridGeometry()) return;
        resetCells();
        return;
    }
    if (cells_.isEmpty()) {
        updateActions();
        return;
    }
    const int lastRow = rowCount() - 1;
    const int lastColumn = viewMode_ == kQDServerListViewModeList ? 0 : columnCount() - 1;
    refreshCells(createIndex(0, 0), createIndex(std::max(lastRow, 0), std::max(lastColumn, 0)), false, true);
}

const QSet<QString>& QDServerListModel::storedUids() const {
    if (storedUidsValid_) return storedUidsCache_;
    NRef<NMutableArray> servers = serverList_ ? serverList_->servers() : nullptr;
    const uint64_t count = servers ? servers->count() : 0;
    // The list still holds the objects the set was gathered from, none of them changed: it serves.
    bool same = count == storedSources_.size();
    for (uint64_t i = 0; same && i < count; ++i) {
        const StoredSource& source = storedSources_[static_cast<size_t>(i)];
        same = servers->objectAtIndexNoRetain(i) == source.object.get() &&
               (!source.settings || source.settings->changeStamp() == source.stamp);
    }
    if (same) {
        storedUidsValid_ = true;
        return storedUidsCache_;
    }
    ++storedGeneration_;
    storedUidsCache_.clear();
    storedSources_.clear();
    storedUidsCache_.reserve(static_cast<int>(count));
    storedSources_.reserve(static_cast<size_t>(count));
    for (uint64_t i = 0; i < count; ++i) {
        NObject* server = servers->objectAtIndexNoRetain(i);
        auto* settings = ncast<QDCommonSettings>(server);
        storedSources_.push_back({NRef<NObject>(server), settings,
                                  settings ? settings->changeStamp() : QDCommonSettings::ChangeStamp()});
        NRef<NString> uid;
        if (auto* computer = ncast<RFBServerSettings>(server))
            uid = computer->serverUid();
        else if (auto* cloud = ncast<QDCloudSettings>(server))
            uid = cloud->serverUid();
        if (uid) storedUidsCache_.insert(NStringQt::toQString(uid.get()));
    }
    storedUidsValid_ = true;
    return storedUidsCache_;
}

void QDServerListModel::reloadCells() {
    NRef<QDNetScannerView> view = currentScannerView();
    if (!view) {
        cells_.clear();
        cellSources_.clear();
        typeAheadValid_ = false;
        return;
    }
    // The cells so far: kept where their computer did not change, else the source of the spinner frame
    // and the painters' state of the computer's new cell.
    QList<QVariantMap> oldCells;
    oldCells.swap(cells_);
    std::vector<CellSource> oldSources;
    oldSources.swap(cellSources_);
    // The row index is brought up to date in place: a kept cell's computer was listed before, and a
    // computer's entry still names its earlier row until its cell is reached.
    bool rowsExact = true;  // every cell so far kept, so the index holds no computer that left
    // The old positions by settings object, gathered only when a computer moved.
    QHash<const QDCommonSettings*, int> oldPositions;
    bool oldPositionsGathered = false;

    NRef<NMutableArray> items = view->items();
    serverCount_ = items ? items->count() : 0;
    storedUidsValid_ = false;
    const QSet<QString>& stored = storedUids();
    NRef<QDNetScanner> scanner = view->scanner();
    const int32_t kind = scanner ? scanner->scannerKind() : -1;
    const int count = static_cast<int>(serverCount_);
    cells_.reserve(count);
    cellSources_.reserve(static_cast<size_t>(count));
    thumbnailOwners_.clear();
    // One listing of the thumbnail folder spares a look-up of each computer's file.
    listThumbnailFiles();
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    QSet<QString> selected;
    if (!selectedUids_.isEmpty()) selected = QSet<QString>(selectedUids_.begin(), selectedUids_.end());
    for (int position = 0; position < count; ++position) {
        NObject* item = items->objectAtIndexNoRetain(static_cast<uint64_t>(position));
        // The same object at the same place as before is its settings already.
        const bool inPlace =
            static_cast<size_t>(position) < oldSources.size() &&
            oldSources[static_cast<size_t>(position)].settings &&
            static_cast<NObject*>(oldSources[static_cast<size_t>(position)].settings.get()) == item;
        QDCommonSettings* settings = inPlace ? oldSources[static_cast<size_t>(position)].settings.get()
                                             : ncast<QDCommonSettings>(item);
        int earlier = -1;
        if (settings) {
            if (inPlace) {
                earlier = position;
            } else {
                if (!oldPositionsGathered) {
                    oldPositions.reserve(static_cast<int>(oldSources.size()));
                    for (size_t i = 0; i < oldSources.size(); ++i)
                        if (oldSources[i].settings && !oldPositions.contains(oldSources[i].settings.get()))
                            oldPositions.insert(oldSources[i].settings.get(), static_cast<int>(i));
                    oldPositionsGathered = true;
                }
                auto found = oldPositions.constFind(settings);
                if (found != oldPositions.constEnd()) earlier = found.value();
            }
        }
        if (earlier >= 0 && earlier < oldCells.size()) {
            CellSource& old = oldSources[static_cast<size_t>(earlier)];
            // Without the folder's listing every computer's file would be looked at: a stored
            // computer's cell is built again.
            if (old.keepable && old.stamp == settings->changeStamp() && old.scannerKind == kind &&
                old.viewMode == viewMode_ &&
                (old.storedGeneration == storedGeneration_ || old.stored == stored.contains(old.uid)) &&
                (thumbnailNamesValid_ || !old.stored)) {
                // Taken over, not copied: the cell and its source go to their new place.
                CellSource kept = std::move(old);
                old.keepable = false;  // a second place of the same object builds its own
                QVariantMap cell = std::move(oldCells[earlier]);
                oldCells[earlier] = cell;  // shared again: a later cell of the same uid reads it
                if (refreshKeptCell(cell, kept, position, selected, dispatcher.get())) {
                    kept.storedGeneration = storedGeneration_;
                    if (earlier != position || !rowsExact) {
                        auto row = rowForUid_.find(kept.uid);
                        if (row == rowForUid_.end() || row.value() != earlier)
                            rowsExact = false;
                        else
                            row.value() = position;
                        if (!rowsExact) rowForUid_.insert(kept.uid, position);
                    }
                    cells_.append(std::move(cell));
                    cellSources_.push_back(std::move(kept));
                    continue;
                }
            }
        }
        NRef<NObject> uidObject = settings ? settings->objectForKey(kRFBKeyServerUid) : nullptr;
        const QString uid = NStringQt::toQString(ncast<NString>(uidObject.get()));
        // The computer's earlier cell lends its spinner frame and the painters' state.
        auto row = rowForUid_.constFind(uid);
        const QVariantMap* before =
            row != rowForUid_.constEnd() && row.value() < oldCells.size() ? &oldCells[row.value()] : nullptr;
        rowsExact = false;
        rowForUid_.insert(uid, position);
        QVariantMap cell =
            settings ? buildCell(settings, stored, kind) : QVariantMap{{kQDServerListCellDataUID, uid}};
        cell.insert(kQDServerListCellDataSpinnerState,
                    before ? before->value(kQDServerListCellDataSpinnerState).toInt() : 0);
        if (selected.contains(uid)) cell.insert(kQDServerListCellDataIsSelected, true);
        if (before && hasPrivateValues_)
            for (auto it = before->constBegin(); it != before->constEnd(); ++it)
                if (it.key().startsWith(QLatin1Char('_'))) cell.insert(it.key(), it.value());
        cells_.append(cell);
        CellSource source = settings ? cellSource(settings, uid, stored, kind) : CellSource{};
        source.gridPosition = position;
        source.gridGeneration = gridGeneration_;
        noteCellMarks(source, cell);
        cellSources_.push_back(std::move(source));
    }
    cellMarksTouched_ = false;
    // A cell built again, or a computer that left or was listed twice: the index is built again.
    if (!rowsExact || rowForUid_.size() != count) {
        rowForUid_.clear();
        rowForUid_.reserve(count);
        for (int position = 0; position < count; ++position)
            rowForUid_.insert(cellSources_[static_cast<size_t>(position)].uid, position);
    }
    // The fitting's labels of computers that left the list are let go.
    if (sourceProtocols_.size() > rowForUid_.size())
        for (auto it = sourceProtocols_.begin(); it != sourceProtocols_.end();) {
            if (rowForUid_.contains(it.key()))
                ++it;
            else
                it = sourceProtocols_.erase(it);
        }
    storedUidsValid_ = false;
    typeAheadValid_ = false;
    thumbnailNamesValid_ = false;
    thumbnailNames_.clear();
    // Pictures of computers that left the list are let go.
    QSet<QString> shown;
    for (const QString& owner : qAsConst(thumbnailOwners_)) shown.insert(owner);
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (shown.contains(it.key()))
            ++it;
        else
            it = thumbnails_.erase(it);
    }
}

QDServerListModel::CellSource QDServerListModel::cellSource(QDCommonSettings* settings, const QString& uid,
                                                            const QSet<QString>& stored,
                                                            int32_t scannerKind) const {
    CellSource source;
    source.settings = NRef<QDCommonSettings>(settings);
    NRef<NObject> uidObject = settings->objectForKey(kRFBKeyServerUid);
    source.uidText = NRef<NString>(ncast<NString>(uidObject.get()));
    source.stamp = settings->changeStamp();
    source.uid = uid;
    source.scannerKind = scannerKind;
    source.viewMode = viewMode_;
    source.stored = stored.contains(uid);
    source.storedGeneration = storedGeneration_;
    // A discovered computer's scanned data, and a cloud computer's record, change without the
    // dictionary: such cells are always built again.
    source.keepable = ncast<RFBServerSettings>(settings) && !qdServerListScannedInfo(settings) &&
                      !qdServerListScannedConnection(settings);
    return source;
}

bool QDServerListModel::refreshKeptCell(QVariantMap& cell, CellSource& source, int position,
                                        const QSet<QString>& selected, QDDispatcher* dispatcher) {
    if (!thumbnailNamesValid_ && source.stored) return false;
    const int state = connectionStateForDispatcherState(
        dispatcher ? dispatcher->connectionStateForServerUid(source.uidText.get()) : 0);
    const bool isSelected = !selected.isEmpty() && selected.contains(source.uid);
    if (cellMarksTouched_ || !source.marksExact || source.connectionState != state ||
        source.multipleSelection != isMultipleSelection_ || source.selected != isSelected) {
        // Only a mark that differs is written: an untouched cell stays shared with the one before.
        auto update = [&cell](const QString& key, const QVariant& value) {
            auto found = cell.constFind(key);
            if (found == cell.constEnd() || found.value() != value) cell.insert(key, value);
        };
        update(kQDServerListCellDataConnectionState, state);
        update(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
        if (!cell.contains(kQDServerListCellDataSpinnerState))
            cell.insert(kQDServerListCellDataSpinnerState, 0);
        if (isSelected)
            update(kQDServerListCellDataIsSelected, true);
        else if (cell.contains(kQDServerListCellDataIsSelected))
            cell.remove(kQDServerListCellDataIsSelected);
        source.connectionState = state;
        source.multipleSelection = isMultipleSelection_;
        source.selected = isSelected;
        source.marksExact = true;
    }
    if (viewMode_ == kQDServerListViewModeGrid &&
        (source.gridPosition != position || source.gridGeneration != gridGeneration_)) {
        QVariantMap grid;
        applyGridKeys(grid, position);
        for (auto it = grid.constBegin(); it != grid.constEnd(); ++it) {
            auto found = cell.constFind(it.key());
            if (found == cell.constEnd() || found.value() != it.value()) cell.insert(it.key(), it.value());
        }
        source.gridPosition = position;
        source.gridGeneration = gridGeneration_;
    }
    // The thumbnail: a stored computer's file may have been written, changed or removed. An empty
    // folder and a cell without one leave nothing to look at.
    if (thumbnailNamesValid_ && thumbnailNames_.isEmpty() && !source.hasThumbnail) return true;
    NRef<NString> path = source.stored && serverList_ && mayHaveThumbnail(source.uidText.get())
                             ? serverList_->thumbnailForUid(source.uidText.get())
                             : nullptr;
    if (path) {
        const QByteArray bytes = thumbnailBytes(path.get(), source.uid);
        auto found = cell.constFind(kQDServerListCellDataThumbnail);
        if (found == cell.constEnd() || found.value().toByteArray() != bytes)
            cell.insert(kQDServerListCellDataThumbnail, bytes);
        thumbnailOwners_.insert(source.uid, source.uid);
    } else if (cell.contains(kQDServerListCellDataThumbnail)) {
        cell.remove(kQDServerListCellDataThumbnail);
    }
    source.hasThumbnail = cell.contains(kQDServerListCellDataThumbnail);
    return true;
}

void QDServerListModel::noteCellMarks(CellSource& source, const QVariantMap& cell) {
    source.connectionState = cell.value(kQDServerListCellDataConnectionState).toInt();
    source.multipleSelection = cell.value(kQDServerListCellDataIsMultipleSelection).toBool();
    auto selected = cell.constFind(kQDServerListCellDataIsSelected);
    source.selected = selected != cell.constEnd() && selected.value().toBool();
    // A selection mark false (where a new cell has none) or no spinner frame: the next reload looks.
    source.marksExact =
        (selected == cell.constEnd() || source.selected) && cell.contains(kQDServerListCellDataSpinnerState);
    source.hasThumbnail = cell.contains(kQDServerListCellDataThumbnail);
}

QVariantMap QDServerListModel::cellDataForServer(QDCommonSettings* settings) {
    if (!settings) return QVariantMap();
    return buildCell(settings, storedUids(), currentScannerKind());
}

QVariantMap QDServerListModel::buildCell(QDCommonSettings* settings, const QSet<QString>& stored,
                                         int32_t scannerKind) {
    QVariantMap cell;
    NRef<NObject> uidObject = settings->objectForKey(kRFBKeyServerUid);
    NString* uidText = ncast<NString>(uidObject.get());
    const QString uid = NStringQt::toQString(uidText);
    NRef<NObject> nameObject = settings->objectForKey(kRFBKeyName);
    cell.insert(kQDServerListCellDataUID, uid);
    cell.insert(kQDServerListCellDataName, NStringQt::toQString(ncast<NString>(nameObject.get())));
    cell.insert(kQDServerListCellDataAddress, NStringQt::toQString(settings->displayAddress().get()));

    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    cell.insert(
        kQDServerListCellDataConnectionState,
        connectionStateForDispatcherState(dispatcher ? dispatcher->connectionStateForServerUid(uidText) : 0));

    if (viewMode_ == kQDServerListViewModeGrid) applyGridKeys(cell, rowForServerUid(uid, nullptr));
    cell.insert(kQDServerListCellDataUsePaddingOnNameCell, scannerKind == 0);

    const bool isStored = stored.contains(uid);
    NRef<NString> thumbnailPath;
    NRef<QDCommonSettings> userSource;
    NRef<QDServerInfoConnection> connection = qdServerListScannedConnection(settings);
    NRef<NString> matched = connection ? connection->storedServerUid() : nullptr;
    if (isStored) {
        thumbnailPath =
            serverList_ && mayHaveThumbnail(uidText) ? serverList_->thumbnailForUid(uidText) : nullptr;
        userSource = NRef<QDCommonSettings>(settings);
    } else if (matched && serverList_) {
        thumbnailPath =
            mayHaveThumbnail(matched.get()) ? serverList_->thumbnailForUid(matched.get()) : nullptr;
        userSource = serverList_->findServerWithUid(matched.get());
    }
    if (thumbnailPath) {
        const QString owner = isStored ? uid : NStringQt::toQString(matched.get());
        cell.insert(kQDServerListCellDataThumbnail, thumbnailBytes(thumbnailPath.get(), owner));
        thumbnailOwners_.insert(uid, owner);
    }

    auto* userSettings = ncast<RFBServerSettings>(userSource.get());
    NRef<NString> username = userSettings ? userSettings->username() : nullptr;
    cell.insert(kQDServerListCellDataUsername,
                username ? NStringQt::toQString(username.get()) : QStringLiteral("-"));
    cell.insert(kQDServerListCellDataServerOS, NStringQt::toQString(settings->hostOSName().get()));
    cell.insert(kQDServerListCellDataServerOSString, qdServerListHostOSTitle(settings));
    cell.insert(kQDServerListCellDataIsCloud, ncast<QDCloudSettings>(settings) != nullptr);

    if (NRef<QDServerInfo> info = qdServerListScannedInfo(settings)) {
        cell.insert(kQDServerListCellDataIsOnline, info->isOnline());
        if (!isStored && connection) cell.insert(kQDServerListCellDataMatchingStored, matched != nullptr);
    }
    QVariantList protocols;
    QStringList labels;
    NFOREACH(NString, label, settings->connectionTypeLabels()) {
        const QString text = NStringQt::toQString(label.get());
        labels.append(text);
        protocols.append(text);
    }
    cell.insert(kQDServerListCellDataProtocols, protocols);
    cell.insert(kQDServerListCellDataProtocolsString, labels.join(QLatin1Char(' ')));
    cell.insert(kQDServerListCellDataIsMultipleSelection, isMultipleSelection_);
    sourceProtocols_.insert(uid, labels);
    return cell;
}

bool QDServerListModel::mayHaveThumbnail(NString* uid) const {
    if (!thumbnailNamesValid_) return true;
    if (thumbnailNames_.isEmpty()) return false;
    NRef<NString> key = QDServerStorage::thumbnailKeyForUid(uid);
    NRef<NString> name = NFileStorage::escapedKey(key.get());
    NRef<NString> older = NFileStorage::olderEscapedKey(key.get());
    return (name && thumbnailNames_.contains(NStringQt::toQString(name.get()))) ||
           (older && thumbnailNames_.contains(NStringQt::toQString(older.get())));
}

void QDServerListModel::listThumbnailFiles() {
    thumbnailNames_.clear();
    thumbnailNamesValid_ = false;
    NRef<QDServerStorage> storage = serverList_ ? serverList_->storage() : nullptr;
    NRef<NFileStorage> screenshots = storage ? storage->screenshotStorage() : nullptr;
    NRef<NArray> names = screenshots ? screenshots->keys() : nullptr;
    if (!names) return;
    NFOREACH(NString, name, names) {
        if (name) thumbnailNames_.insert(NStringQt::toQString(name.get()));
    }
    thumbnailNamesValid_ = true;
}

QByteArray QDServerListModel::thumbnailBytes(NString* path, const QString& uid) {
    const QString file = NStringQt::toQString(path);
    QFileInfo info(file);
    const QDateTime modified = info.lastModified();
    const qint64 size = info.size();
    auto found = thumbnails_.find(uid);
    if (found != thumbnails_.end() && found->path == file && found->modified == modified &&
        found->size == size)
        return found->bytes;
    Thumbnail thumbnail;
    thumbnail.path = file;
    thumbnail.modified = modified;
    thumbnail.size = size;
    // The file may have grown since the list looked at it: never more than the cap is read.
    QFile reader(file);
    if (size >= 0 && static_cast<uint64_t>(size) <= kQDServerListThumbnailMaxBytes &&
        reader.open(QIODevice::ReadOnly)) {
        thumbnail.bytes = reader.read(static_cast<qint64>(kQDServerListThumbnailMaxBytes) + 1);
        if (static_cast<uint64_t>(thumbnail.bytes.size()) > kQDServerListThumbnailMaxBytes)
            thumbnail.bytes.clear();
    }
    thumbnails_.insert(uid, thumbnail);
    return thumbnail.bytes;
}

QPixmap QDServerListModel::thumbnailPixmap(const QString& uid) {
    auto owner = thumbnailOwners_.constFind(uid);
    if (owner == thumbnailOwners_.constEnd()) return QPixmap();
    auto found = thumbnails_.find(owner.value());
    if (found == thumbnails_.end()) return QPixmap();
    if (!found->decoded) {
        found->decoded = true;
        if (!found->bytes.isEmpty()) found->pixmap.loadFromData(found->bytes);
    }
    return found->pixmap;
}

int QDServerListModel::rowForServerUid(const QString& uid, QString* properUid) const {
    auto found = rowForUid_.constFind(uid);
    if (found != rowForUid_.constEnd()) {
        if (properUid) *properUid = uid;
        return found.value();
    }
    if (!serverList_ || uid.isEmpty()) return -1;
    NRef<NString> text = NStringQt::stringWithQString(QString(uid));
    NRef<QDCloudSettings> cloud = serverList_->cloudServerWithUid(text.get());
    NRef<NString> own = cloud ? cloud->serverUid() : nullptr;
    if (!own) return -1;
    const QString cloudUid = NStringQt::toQString(own.get());
    found = rowForUid_.constFind(cloudUid);
    if (found == rowForUid_.constEnd()) return -1;
    if (properUid) *properUid = cloudUid;
    return found.value();
}

void QDServerListModel::refreshCells(const QModelIndex& topLeft, const QModelIndex& bottomRight, bool all,
                                     bool updateActionsFlag) {
    if (all)
        fitCells(0, cells_.size() - 1);
    else
        fitCells(cellIndex(topLeft.row(), topLeft.column()),
                 cellIndex(bottomRight.row(), bottomRight.column()));
    if (all) {
        beginResetModel();
        endResetModel();
    } else {
        emit dataChanged(topLeft, bottomRight);
    }
    if (updateActionsFlag) updateActions();
}

void QDServerListModel::updateServer(NString* serverUid) {
    NRef<QDNetScannerView> view = currentScannerView();
    if (!serverUid || !view) return;
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "updating server [%N].", serverUid);
    QString proper;
    const int row = rowForServerUid(NStringQt::toQString(serverUid), &proper);
    if (row < 0 || row >= cells_.size()) return;
    NRef<NString> properText = NStringQt::stringWithQString(QString(proper));
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "proper server uid for [%N] is [%N].", serverUid,
         properText.get());
    NFOREACH(QDCommonSettings, item, view->items()) {
        if (!item) continue;
        NRef<NObject> uid = item->objectForKey(kRFBKeyServerUid);
        if (!nisEqualObjects(uid.get(), properText.get())) continue;
        QVariantMap cell = cellDataForServer(item.get());
        if (selectedUids_.contains(proper)) cell.insert(kQDServerListCellDataIsSelected, true);
        // Painter state survives the rebuild.
        for (auto it = cells_[row].constBegin(); it != cells_[row].constEnd(); ++it)
            if (it.key().startsWith(QLatin1Char('_'))) cell.insert(it.key(), it.value());
        cells_[row] = cell;
        if (static_cast<size_t>(row) < cellSources_.size()) {
            CellSource source = cellSource(item.get(), proper, storedUids(), currentScannerKind());
            source.gridPosition = row;
            source.gridGeneration = gridGeneration_;
            noteCellMarks(source, cell);
            cellSources_[static_cast<size_t>(row)] = std::move(source);
        }
        typeAheadValid_ = false;
        const bool selected = cell.value(kQDServerListCellDataIsSelected).toBool();
        if (viewMode_ == kQDServerListViewModeTable)
            refreshCells(createIndex(row, 0), createIndex(row, kQDServerListTableColumnCount - 1), false,
                         selected);
        else {
            const QModelIndex index = modelIndexForPosition(row);
            refreshCells(index, index, false, selected);
        }
        return;
    }
}

NRef<QDCommonSettings> QDServerListModel::serverWithUid(NString* uid) const {
    NRef<QDNetScannerView> view = currentScannerView();
    if (!view || !uid) return nullptr;
    const int row = rowForServerUid(NStringQt::toQString(uid), nullptr);
    NRef<NMutableArray> items = view->items();
    if (row < 0 || row >= cells_.size() || !items || static_cast<uint64_t>(row) >= items->count())
        return nullptr;
    return NRef<QDCommonSettings>(
        ncast<QDCommonSettings>(items->objectAtIndexNoRetain(static_cast<uint64_t>(row))));
}

QModelIndex QDServerListModel::indexForServer(NString* uid) const {
    if (!uid) return QModelIndex();
    const int row = rowForServerUid(NStringQt::toQString(uid), nullptr);
    if (row < 0 || row >= cells_.size()) return QModelIndex();
    switch (viewMode_) {
        case kQDServerListViewModeTable:
            return createIndex(row, kQDServerListColumnName);
        case kQDServerListViewModeGrid:
            if (requestedColumnCount_ < 1) return QModelIndex();
            return createIndex(row / requestedColumnCount_, row % requestedColumnCount_);
        default:
            return createIndex(row, 0);
    }
}

int QDServerListModel::cellIndex(int row, int column) const {
    return viewMode_ == kQDServerListViewModeGrid ? column + row * columnCount_ : row;
}

bool QDServerListModel::isValidIndex(const QModelIndex& index) const {
    const int position = cellIndex(index.row(), index.column());
    return position >= 0 && position < cells_.size();
}

QModelIndex QDServerListModel::modelIndexForPosition(int position) const {
    if (viewMode_ == kQDServerListViewModeGrid && requestedColumnCount_ > 0)
        return createIndex(position / requestedColumnCount_, position % requestedColumnCount_);
    return createIndex(position, 0);
}

void QDServerListModel::refreshPosition(int position) {
    if (viewMode_ == kQDServerListViewModeTable) {
        refreshCells(createIndex(position, 0), createIndex(position, kQDServerListTableColumnCount - 1),
                     false, false);
        return;
    }
    const QModelIndex index = modelIndexForPosition(position);
    refreshCells(index, index, false, false);
}

int QDServerListModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    return viewMode_ == kQDServerListViewModeGrid ? gridRowCount_ : cells_.size();
}

int QDServerListModel::columnCount(const QModelIndex& parent) const {
    if (parent.isValid()) return 0;
    switch (viewMode_) {
        case kQDServerListViewModeTable:
            return kQDServerListTableColumnCount;
        case kQDServerListViewModeGrid:
            return columnCount_;
        default:
            return 1;
    }
}

// ---- cells and clicks ----

void QDServerListModel::setPrivateCellValues(int row, int column, const QVariantMap& values) {
    const int position = cellIndex(row, column);
    if (position < 0 || position >= cells_.size()) return;
    QVariantMap& cell = cells_[position];
    for (auto it = values.constBegin(); it != values.constEnd(); ++it) {
        if (!it.key().startsWith(QLatin1Char('_'))) continue;
        cell.insert(it.key(), it.value());
        hasPrivateValues_ = true;
    }
    const QModelIndex index = createIndex(row, column);
    refreshCells(index, index, false, false);
}

void QDServerListModel::clearPrivateCellValues(int row, int column) {
    const int position = cellIndex(row, column);
    if (position < 0 || position >= cells_.size()) return;
    QVariantMap& cell = cells_[position];
    for (auto it = cell.begin(); it != cell.end(); ++it)
        if (it.key().startsWith(QLatin1Char('_'))) it.value() = 0;
    const QModelIndex index = createIndex(row, column);
    refreshCells(index, index, false, false);
}

void QDServerListModel::cellButtonClicked(const QModelIndex& index, const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    nlogAction(kQDServerListModelTag, this, "button [%s] clicked.", utf8.constData());
    if (!isValidIndex(index)) return;
    NRef<QDNetScannerView> view = currentScannerView();
    NRef<NMutableArray> items = view ? view->items() : nullptr;
    const int position = cellIndex(index.row(), index.column());
    if (!items || static_cast<uint64_t>(position) >= items->count()) return;
    auto* settings = ncast<QDCommonSettings>(items->objectAtIndexNoRetain(static_cast<uint64_t>(position)));
    if (!settings || name != QLatin1String("star")) return;
    NRef<NObject> uid = settings->objectForKey(kRFBKeyServerUid);
    emit serverCellStarAction(NStringQt::toQString(ncast<NString>(uid.get())));
}

void QDServerListModel::cellDoubleClicked(const QModelIndex& index) {
    nlog(kQDServerListModelTag, this, kNLogLevelDebug, "action: cell doubleclicked.");
    if (isValidIndex(index)) emit serverCellDoubleClickAction();
}

NRef<NString> QDServerListModel::findServerUidForText(const QString& text) const {
    if (text.isEmpty()) return nullptr;
    if (!typeAheadValid_) {
        typeAhead_.clear();
        typeAhead_.reserve(static_cast<size_t>(cells_.size()));
        for (const QVariantMap& cell : cells_)
            typeAhead_.push_back({cell.value(kQDServerListCellDataName).toString(),
                                  cell.value(kQDServerListCellDataAddress).toString(),
                                  cell.value(kQDServerListCellDataUID).toString()});
        typeAheadValid_ = true;
    }
    auto hit = [&](const TypeAheadEntry& entry) { return NStringQt::stringWithQString(QString(entry.uid)); };
    for (const TypeAheadEntry& entry : typeAhead_)
        if (entry.name.startsWith(text, Qt::CaseInsensitive)) return hit(entry);
    for (const TypeAheadEntry& entry : typeAhead_)
        if (entry.name.contains(text, Qt::CaseInsensitive)) return hit(entry);
    for (const TypeAheadEntry& entry : typeAhead_)
        if (entry.address.contains(text, Qt::CaseInsensitive)) return hit(entry);
    return nullptr;
}

void QDServerListModel::spinnerTimerFired() {
    if (viewMode_ == kQDServerListViewModeTable) return;
    for (int i = 0; i < cells_.size(); ++i) {
        QVariantMap& cell = cells_[i];
        if (cell.value(kQDServerListCellDataConnectionState).toInt() == kQDServerListConnectionNone) continue;
        const int frame = cell.value(kQDServerListCellDataSpinnerState).toInt() + 1;
        cell.insert(kQDServerListCellDataSpinnerState, frame < kQDServerListSpinnerFrames ? frame : 0);
        refreshPosition(i);
    }
}
