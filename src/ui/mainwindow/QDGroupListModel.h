// The item model of the sidebar's group list: row i stands for group scanner i of the server list
// (`QDServerList::scanners`: All computers first, then the user's groups in their stored order), each
// a dictionary of display values under the kQDGroupListKey keys: the scanner's uid, its name cut to
// the width the row leaves for it, the number of computers its view shows and its type (1 for All
// computers, 0 for a group). Keys that begin with "_" are cell states ("_entireCell": 0 normal,
// 1 hovered, 2 pressed) written by the view and kept through a rebuild.
//
// Besides the rows the model keeps the selected scanner (the controller's), the uids selected in the
// view and their saved copy, and the two temporary states of a drag: a group shown at another row
// while it is dragged, and the row shown as the drop target of dragged computers.
//
// Owned by the group list's controller (its Qt parent). GUI thread only. Log tag "GroupListModel".
#pragma once

#include <QAbstractTableModel>
#include <QFont>
#include <QHash>
#include <QList>
#include <QModelIndexList>
#include <QPoint>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDNetScanner;
class QDNetScannerStored;
class QDNetScannerView;
class QDServerList;
class QDServerListView;

// The row dictionary's keys.
inline const QString kQDGroupListKeyScannerUID = QStringLiteral("kQDGroupListKeyScannerUID");
inline const QString kQDGroupListKeyName = QStringLiteral("kQDGroupListKeyName");
inline const QString kQDGroupListKeyServerCount = QStringLiteral("kQDGroupListKeyServerCount");
inline const QString kQDGroupListKeyScannerType = QStringLiteral("kQDGroupListKeyScannerType");
inline const QString kQDGroupListKeyEntireCell = QStringLiteral("_entireCell");
inline const QString kQDGroupListKeyDoNotUseHover = QStringLiteral("doNotUseHover");
inline const QString kQDGroupListKeyTemporarySelected = QStringLiteral("temporarySelected");

// Row types, cell states and the temporary looks of a moved group.
enum QDGroupListScannerType : int { kQDGroupListTypeGroup = 0, kQDGroupListTypeAllComputers = 1 };
enum QDGroupListCellState : int {
    kQDGroupListCellNormal = 0,
    kQDGroupListCellHovered = 1,
    kQDGroupListCellPressed = 2
};
enum QDGroupListTemporaryLook : int { kQDGroupListLookSelected = 10, kQDGroupListLookUnselected = 11 };
// What the selected group's context menu offers to start or stop.
enum QDGroupListRefreshState : int {
    kQDGroupListNoRefresh = 0,
    kQDGroupListRefresh = 1,
    kQDGroupListStop = 2
};

class QDGroupListModel : public QAbstractTableModel {
    Q_OBJECT
public:
    QDGroupListModel(QDServerListView* view, QObject* parent);
    ~QDGroupListModel() override;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    QModelIndex indexForScannerUID(NString* uid) const;
    void refresh();
    void updateScanner(QDNetScannerView* view);
    bool isValidIndex(const QModelIndex& index) const;
    int validRow(int row) const;
    int rowForScannerView(QDNetScannerView* view) const;
    void setSelectedScanner(QDNetScannerView* view);
    NRef<QDNetScannerStored> selectedGroup() const;
    NRef<NString> selectedUID() const { return selectedUID_; }
    int selectedRow() const { return selectedRow_; }
    void selectionChanged(const QModelIndexList& selected, const QModelIndexList& deselected);
    void saveSelection();
    QModelIndexList savedSelectionIndexes() const;
    // The width a row leaves for the name when it shows no counter; a row with a counter leaves
    // that less the room its own counter takes.
    void setNameWidth(int width);
    void setFont(const QFont& font) { font_ = font; }
    NRef<QDServerList> serverList() const;
    void setCellData(int row, int column, const QVariantMap& cell);
    void resetCellData(int row, int column);
    void scannerCellClicked(const QModelIndex& index);
    void requestContextMenu(const QPoint& pos) { emit contextMenuRequested(pos); }
    void setTemporaryMoveActive(bool active);
    void setTemporaryMove(int from, int to);
    void setTemporaryHighlightActive(bool active);
    void setTemporaryHighlightRow(int row);
    bool isTemporaryMoveActive() const { return temporaryMoveActive_; }
    bool isTemporaryHighlightActive() const { return temporaryHighlightActive_; }
    int temporaryHighlightRow() const { return temporaryHighlightRow_; }
    bool canRenameSelectedGroup() const;
    bool canRemoveSelectedGroup() const;
    int selectedGroupRefreshState() const;

    // A row's dictionary (empty for a row out of range).
    QVariantMap row(int row) const { return validRow(row) < 0 ? QVariantMap() : rows_.at(row); }
    QStringList selectedUIDs() const { return selectedUIDs_; }
    // The name cut with "..." to the width in the model's font.
    QString shortenedName(const QString& name, int width) const;
    // A row's counter: the number, or "999+" above 999; its font; and the room the counter of this
    // many computers takes beside the name (its width and the spacing; 0 for no computers).
    static QString counterText(int count);
    static QFont counterFont();
    static int counterRoom(int count);

signals:
    void scannerSelected(QDNetScanner* scanner);
    void contextMenuRequested(QPoint pos);

private:
    QVariantMap buildRow(QDNetScannerView* view) const;
    QList<QVariantMap> reloadRows();

    NRef<QDServerListView> serverListView_;
    NRef<QDServerList> serverList_;
    NRef<NString> selectedUID_;
    int selectedRow_ = -1;
    int nameWidth_ = 0;
    QFont font_;
    QList<QVariantMap> rows_;
    QHash<QString, int> uidToRow_;
    QStringList selectedUIDs_;
    QStringList savedSelection_;
    bool temporaryMoveActive_ = false;
    int temporaryMoveFrom_ = -1;
    int temporaryMoveTo_ = -1;
    bool temporaryHighlightActive_ = false;
    int temporaryHighlightRow_ = -1;
};
