// The item model behind the main window's computer list. It shows the computers of one scanner at a
// time (the stored list, a stored group, the local network) and turns each listed computer into a
// cell: a dictionary of display values under the keys of QDServerListCellData.h. One model feeds
// three presentations chosen by its view mode: a table of seven columns (0), a one-column list (1)
// and a grid of tiles (2). In list and grid mode the view receives the whole cell and the cell
// painters draw from it; in table mode the model answers per column.
//
// - Rows: the items of the selected scanner's view (QDNetScannerView), already filtered by the search
//   text and ordered by the sort type. The model keeps only the scanner's uid and looks the view up
//   whenever it needs the rows.
// - Geometry (QDServerListModelGeometry.cpp): how many tiles a grid row holds, the tiles' margins and
//   paddings, and the names, addresses and protocol labels cut to fit a cell. Fitting always starts
//   from the computer's own texts and labels, so a narrower fit followed by a wider one shows the
//   whole texts again.
// - Selection and table mode (QDServerListModelSelection.cpp): the selected computers' uids, the
//   saved selection the view restores after a reset, the table's columns and the stored sort type.
// - Actions (QDServerListModelActions.cpp): the server actions of the selection and the action-data
//   dictionary the action pane and the menus show.
// - Thumbnails: read once per file (capped at kQDServerListThumbnailMaxBytes) and kept by uid and
//   the file's modification time and size; `thumbnailPixmap` decodes them once for the painters.
//
// Owned by the server view controller (its Qt parent). GUI thread only; no lock. Log tag
// "ServerListModel".
#pragma once

#include <QAbstractTableModel>
#include <QDateTime>
#include <QFont>
#include <QHash>
#include <QItemSelection>
#include <QList>
#include <QMap>
#include <QPair>
#include <QPixmap>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"
#include "settings/QDCommonSettings.h"
#include "ui/serverlist/QDServerListCellData.h"

class QDDispatcher;
class QDNetScanner;
class QDNetScannerView;
class QDServerList;
class QDServerListView;

// The view modes (the same numbers in the settings, the model, the table view and the controller).
enum QDServerListViewMode : int32_t {
    kQDServerListViewModeTable = 0,
    kQDServerListViewModeList = 1,
    kQDServerListViewModeGrid = 2,
};

// The table's columns.
enum QDServerListColumn : int {
    kQDServerListColumnStar = 0,
    kQDServerListColumnName = 1,
    kQDServerListColumnOS = 2,
    kQDServerListColumnAddress = 3,
    kQDServerListColumnUsername = 4,
    kQDServerListColumnStatus = 5,
    kQDServerListColumnProtocols = 6,
    kQDServerListTableColumnCount = 7,
};

// The sort types of the application setting "mac.serversSortType"; + kQDServerListSortDescending for
// the descending order.
enum QDServerListSortType : int32_t {
    kQDServerListSortName = 0,
    kQDServerListSortAddress = 1,
    kQDServerListSortStatus = 2,
    kQDServerListSortOS = 3,
    kQDServerListSortProtocols = 4,
    kQDServerListSortDescending = 5,
};

// Roles the table mode answers beyond the display role.
constexpr int kQDServerListRoleIcon = Qt::UserRole;          // star, cloud icon, online flag
constexpr int kQDServerListRolePadding = Qt::WhatsThisRole;  // 5: the text's left padding in pixels
// The padding of a table cell's text, and of a grid's outer tiles.
constexpr int kQDServerListTextPadding = 8;
constexpr int kQDServerListGridPadding = 8;
// The spinner: one frame every 100 ms, 36 frames a turn.
constexpr int kQDServerListSpinnerInterval = 100;
constexpr int kQDServerListSpinnerFrames = 36;

class QDServerListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    QDServerListModel(QDServerListView* serverListView, QObject* parent);
    ~QDServerListModel() override;

    // ---- scanner ----
    void selectScanner(QDNetScanner* scanner);
    NRef<NString> scannerUid() const { return scannerUid_; }
    bool listsStoredServers() const { return listsStoredServers_; }
    NRef<QDNetScannerView> currentScannerView() const;

    // ---- rows ----
    void updateModel();
    void updateServer(NString* serverUid);
    void reloadCells();
    QVariantMap cellDataForServer(QDCommonSettings* settings);
    // The row of the uid (else of the cloud computer the uid names) with the uid found; -1 and the
    // out-parameter untouched when none.
    int rowForServerUid(const QString& uid, QString* properUid) const;
    void refreshCells(const QModelIndex& topLeft, const QModelIndex& bottomRight, bool all,
                      bool updateActions);
    void resetCells() { refreshCells(QModelIndex(), QModelIndex(), true, true); }
    uint64_t serverCount() const { return serverCount_; }
    NRef<QDCommonSettings> serverWithUid(NString* uid) const;
    QModelIndex indexForServer(NString* uid) const;
    int cellIndex(int row, int column) const;
    bool isValidIndex(const QModelIndex& index) const;
    QModelIndex cellModelIndex(int row, int column) const { return createIndex(row, column); }
    int cellCount() const { return static_cast<int>(cells_.size()); }
    // The cell at a position of the cells (an empty map outside them).
    QVariantMap cellAt(int position) const {
        return position >= 0 && position < cells_.size() ? cells_[position] : QVariantMap();
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // ---- cells and clicks ----
    void setPrivateCellValues(int row, int column, const QVariantMap& values);
    void clearPrivateCellValues(int row, int column);
    void cellButtonClicked(const QModelIndex& index, const QString& name);
    void cellDoubleClicked(const QModelIndex& index);
    // Type-ahead: the first cell whose name starts with the text, else whose name contains it, else
    // whose address contains it (case ignored); null when none.
    NRef<NString> findServerUidForText(const QString& text) const;
    // The decoded thumbnail of a computer (null when it has none or it does not decode); decoded once
    // per file version.
    QPixmap thumbnailPixmap(const QString& uid);

    // ---- geometry (QDServerListModelGeometry.cpp) ----
    int32_t viewMode() const { return viewMode_; }
    void setViewMode(int32_t mode);
    void setRequestedColumnCount(int32_t count);
    int32_t requestedColumnCount() const { return requestedColumnCount_; }
    int32_t gridColumnCount() const { return columnCount_; }
    int32_t gridRowCount() const { return gridRowCount_; }
    void setViewWidth(int32_t width) { viewWidth_ = width; }
    void setCellSize(const QSize& size);
    QSize cellSize() const { return cellSize_; }
    void setFonts(const QFont& nameFont, const QFont& addressFont);
    void setListNameInsets(int32_t withStar, int32_t withoutStar);
    void setGridNameInsets(int32_t withStar, int32_t withoutStar);
    void setGridStatusInsets(int32_t offlineLocal, int32_t offlineCloud, int32_t onlineLocal,
                             int32_t onlineCloud);
    void setProtocolSpacing(int32_t spacing);
    void setProtocolsMargin(int32_t margin);
    int32_t leftMargin() const { return leftMargin_; }
    int32_t rightMargin() const { return rightMargin_; }
    void rebuildGrid();
    int nameWidth(int cellWidth, const QVariantMap& cell) const;
    int addressWidth(int cellWidth, const QVariantMap& cell) const;
    QString elidedText(const QString& text, int width, const QFont& font) const;
    QStringList fittedProtocols(int cellWidth, const QVariantMap& cell, int addressWidth) const;

    // ---- selection (QDServerListModelSelection.cpp) ----
    void selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected, bool& notify);
    void clearSelection();
    void saveSelection(NArray* serverUids);
    NRef<NArray> savedSelection() const { return savedSelection_; }
    QModelIndexList savedSelectionIndexes() const;
    QItemSelection selectionForServer(NString* serverUid) const;
    QStringList selectedServerUids() const { return selectedUids_; }
    NRef<NMutableArray> selectedServerUidArray() const;
    NRef<NMutableArray> selectedServers() const;
    bool hasSelection() const { return hasSelection_; }
    int selectedCount() const { return selectedUids_.size(); }
    bool isMultipleSelection() const { return isMultipleSelection_; }

    // ---- table mode ----
    // The cell's connection state for the state number the Dispatcher reports.
    static int connectionStateForDispatcherState(int32_t dispatcherState);
    static QString statusText(int connectionState, bool online);
    int tableColumnCount() const { return kQDServerListTableColumnCount; }
    std::vector<bool> columnVisibility() const;
    void setShowingUsernameColumn(bool showing) { showingUsernameColumn_ = showing; }
    void setShowingOSColumn(bool showing) { showingOSColumn_ = showing; }
    void setShowingProtocolsColumn(bool showing) { showingProtocolsColumn_ = showing; }
    QList<int> paddedHeaderColumns() const;
    static QList<int> unsortableColumns() { return {kQDServerListColumnStar, kQDServerListColumnUsername}; }
    bool isSortableColumn(int column) const;
    static QList<int> fixedWidthColumns() { return {kQDServerListColumnStar}; }
    static int minimumColumnWidth() { return 30; }
    int paddingForColumn(int column) const;
    static int columnForSortType(int32_t sortType);
    // The sort type a header click on the column stores, or -1 for a column that does not sort.
    static int32_t sortTypeForColumn(int column);
    void setIgnoringSort(bool ignoring) { ignoringSort_ = ignoring; }
    bool isIgnoringSort() const { return ignoringSort_; }

    // ---- actions (QDServerListModelActions.cpp) ----
    void updateActions();
    NRef<NMutableArray> actionIds() const { return actionIds_; }
    NRef<NArray> actions() const { return actions_; }
    NRef<NMutableDictionary> actionsData() const;

signals:
    void serverCellDoubleClickAction();
    void serverCellStarAction(QString serverUid);
    void selectionChangedSignal();
    void actionsModelUpdated();

public slots:
    void spinnerTimerFired();

private:
    // What each cell was built from, in the cells' order. A reload keeps the cell of a computer whose
    // settings object is the same and whose dictionary did not change, and brings up to date only what
    // does not come from the settings (connection state, selection marks, grid keys, thumbnail).
    struct CellSource {
        NRef<QDCommonSettings> settings;  // retained, so that its address names it while kept
        NRef<NString> uidText;
        QString uid;
        QDCommonSettings::ChangeStamp stamp;
        int32_t scannerKind = -1;
        // The view mode it was built in (what fitting leaves in a cell differs between the modes).
        int32_t viewMode = kQDServerListViewModeList;
        bool stored = false;
        // Built from the settings' dictionary alone (no scanned data, which changes on its own).
        bool keepable = false;
        // The gathering of the stored uids the stored flag was read from (storedGeneration_).
        uint64_t storedGeneration = 0;
        // The fitting's measures the cell was last fitted with (fitGeneration_); 0: not yet.
        uint64_t fitted = 0;
        // The position and the grid layout (gridGeneration_) its grid keys were made for.
        int gridPosition = -1;
        uint64_t gridGeneration = 0;
        // The marks the cell holds, as the last reload left them (while cellMarksTouched_ is false
        // nothing else changed them): connection state, multiple-selection flag, selection mark, and
        // whether it has a thumbnail. marksExact: these say all (the cell has a spinner frame and no
        // selection mark that is false).
        int connectionState = 0;
        bool multipleSelection = false;
        bool selected = false;
        bool marksExact = false;
        bool hasThumbnail = false;
    };
    // What reloads share: the stored computers' uids, gathered again only when the list's computers
    // changed.
    const QSet<QString>& storedUids() const;
    QVariantMap buildCell(QDCommonSettings* settings, const QSet<QString>& stored, int32_t scannerKind);
    // What a cell built now from the settings is made from.
    CellSource cellSource(QDCommonSettings* settings, const QString& uid, const QSet<QString>& stored,
                          int32_t scannerKind) const;
    // Brings a kept cell's parts that do not come from its settings up to date; false when the cell
    // must be built again instead.
    bool refreshKeptCell(QVariantMap& cell, CellSource& source, int position, const QSet<QString>& selected,
                         QDDispatcher* dispatcher);
    // Notes the marks the cell holds in its source.
    static void noteCellMarks(CellSource& source, const QVariantMap& cell);
    // Recomputes the grid; true when it reset the views.
    bool rebuildGridGeometry();
    void fitCells(int first, int last);
    void fitCell(QVariantMap& cell) const;
    void applyGridKeys(QVariantMap& cell, int position) const;
    // The index to refresh for the cell at a position (list (i, 0), grid (i / c, i % c)).
    QModelIndex modelIndexForPosition(int position) const;
    void refreshPosition(int position);
    int textWidth(const QString& text, const QFont& font, QHash<QString, int>* cache) const;
    QByteArray thumbnailBytes(NString* path, const QString& uid);
    // While a reload runs: the names in the thumbnail folder, so computers without a file are known
    // without a look at the disk each.
    void listThumbnailFiles();
    bool mayHaveThumbnail(NString* uid) const;
    int32_t currentScannerKind() const;

    struct Thumbnail {
        QString path;
        QDateTime modified;
        qint64 size = -1;
        QByteArray bytes;
        QPixmap pixmap;
        bool decoded = false;
    };

    NRef<QDServerList> serverList_;
    NRef<QDServerListView> serverListView_;
    NRef<NString> scannerUid_;
    bool listsStoredServers_ = false;
    NRef<NArray> actions_;
    NRef<NMutableArray> actionIds_;
    bool isMultipleSelection_ = false;
    int32_t requestedColumnCount_ = -1;
    int32_t gridRowCount_ = 0;
    int32_t columnCount_ = 0;
    uint64_t serverCount_ = 0;
    bool ignoringSort_ = false;
    bool showingUsernameColumn_ = false;
    bool showingOSColumn_ = false;
    bool showingProtocolsColumn_ = false;
    QPixmap starPixmap_;
    QPixmap cloudPixmap_;
    QSize cellSize_{0, 0};
    QFont nameFont_;
    QFont addressFont_;
    int32_t viewWidth_ = 0;
    int32_t leftMargin_ = 0;
    int32_t rightMargin_ = 0;
    int32_t listNameInsetWithStar_ = 0;
    int32_t listNameInsetWithoutStar_ = 0;
    int32_t gridNameInsetWithStar_ = 0;
    int32_t gridNameInsetWithoutStar_ = 0;
    int32_t statusInsets_[4] = {0, 0, 0, 0};
    int32_t protocolSpacing_ = 0;
    int32_t protocolsMargin_ = 0;
    QList<QVariantMap> cells_;
    std::vector<CellSource> cellSources_;
    // Goes up with every change of what fitting a cell depends on besides the cell (view mode, cell
    // size, fonts, insets, the protocol labels' spacing and margin).
    uint64_t fitGeneration_ = 1;
    // Goes up whenever the grid's keys were laid on every cell (columns or margins changed).
    uint64_t gridGeneration_ = 1;
    // Set when the selection marks of cells were changed outside a reload; the next reload reads every
    // kept cell's marks from the cell.
    bool cellMarksTouched_ = true;
    QHash<QString, int> rowForUid_;
    QTimer* spinnerTimer_;  // child of the model
    QStringList selectedUids_;
    NRef<NArray> savedSelection_;
    bool hasSelection_ = false;
    int32_t viewMode_ = kQDServerListViewModeList;

    // Caches: text widths per font (cleared when the fonts change), the labels each cell was built
    // with (the fitting's source), the stored uids of one reload, the thumbnails.
    mutable QHash<QString, int> nameWidths_;
    mutable QHash<QString, int> addressWidths_;
    mutable QHash<QPair<QString, int>, QString> nameCuts_;
    mutable QHash<QPair<QString, int>, QString> addressCuts_;
    // The names, addresses and uids of the cells in row order, for type-ahead (rebuilt when the cells
    // were).
    struct TypeAheadEntry {
        QString name;
        QString address;
        QString uid;
    };
    mutable std::vector<TypeAheadEntry> typeAhead_;
    mutable bool typeAheadValid_ = false;
    QHash<QString, QStringList> sourceProtocols_;
    mutable QSet<QString> storedUidsCache_;
    // What the stored uids were gathered from: the list's objects in order, with their stamps. The
    // same objects with the same stamps give the same uids, so the set serves again.
    struct StoredSource {
        NRef<NObject> object;        // retained, so that its address names it while kept
        QDCommonSettings* settings;  // the same object as settings, or null
        QDCommonSettings::ChangeStamp stamp;
    };
    mutable std::vector<StoredSource> storedSources_;
    mutable uint64_t storedGeneration_ = 1;
    mutable bool storedUidsValid_ = false;
    QHash<QString, Thumbnail> thumbnails_;     // by the uid whose file it is
    QHash<QString, QString> thumbnailOwners_;  // cell uid -> the uid whose picture it shows
    bool hasPrivateValues_ = false;
    QSet<QString> thumbnailNames_;
    bool thumbnailNamesValid_ = false;
};
