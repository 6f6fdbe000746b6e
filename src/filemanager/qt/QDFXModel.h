// The file tables of the file manager window: `QDFXModel`, the table model over one pane's rows (the
// row dictionaries the file manager controller makes: "name", "isDir", "sizeString", dates, share
// entries, "iconCacheID"), with the icon cache the controller fills; and `QDFXTableView`, the pane's
// table, which can be locked, drags its selected items to the other pane as "application/qdfxdata",
// accepts drops from the other pane and (remote pane) files from outside the program, and reports
// the row under a drag so the window can highlight it.
//
// Neither class talks to the controller: the window hands rows, icons and flags in and forwards the
// classes' signals (docs/file-manager-window.md).
//
// The drag payload names the items, not row numbers: the source pane, the folder it showed and the
// item names, so a drop that lands after the source pane was re-listed still acts on the items the
// user dragged (or on nothing, when the folder changed). Its format is our own (versioned, below).
//
// Threads: GUI thread only. Lifetime: made by the window per pane, children of the window.
#pragma once

#include <QAbstractTableModel>
#include <QByteArray>
#include <QList>
#include <QPalette>
#include <QPixmap>
#include <QPoint>
#include <QSet>
#include <QSize>
#include <QStringList>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <map>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "widgets/QDItemViews.h"

class NDateFormatter;
class NString;
class QMimeData;

// Text as the window shows it: names and lines the other computer may have chosen, with their control
// characters written escaped (NString::stringByEscapingControlCharacters); empty for null.
QString qdfxShownText(NString* text);

// The MIME type of a drag between the two panes of one window.
constexpr char kQDFXDragMimeType[] = "application/qdfxdata";

// Limits on icons that come from the other computer, checked before the picture is decoded.
constexpr int kQDFXIconMaxBytes = 256 * 1024;
constexpr int kQDFXIconMaxSide = 1024;

// The content of an "application/qdfxdata" drag. Written with QDataStream (Qt 5.15 format, big
// endian): quint32 magic 0x51444658 ("QDFX"), quint32 version (1), quint64 the window's token, bool
// whether the source is the local pane, QString the source pane's folder (a null string for the
// shares level), quint32 the name count, then each name as a QString.
struct QDFXDragPayload {
    static constexpr quint32 kMagic = 0x51444658;
    static constexpr quint32 kVersion = 1;
    quint64 windowToken = 0;
    bool sourceIsLocal = false;
    QString folder;
    QStringList names;

    QByteArray encode() const;
    // False (and the payload untouched) for data that is not a whole payload of this version.
    static bool decode(const QByteArray& data, QDFXDragPayload* out);
};

class QDFXModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit QDFXModel(QObject* parent = nullptr);
    ~QDFXModel() override;

    // A mutable copy of the rows (or null) replaces the old ones; the model resets.
    void setItems(NArray* items);
    // The row's dictionary, or null.
    NRef<NDictionary> itemAtIndex(int row) const;
    // The row's "name", or a null string.
    QString nameAtRow(int row) const;
    void updateIconAtRow(int row);
    // Decodes the PNG (refused above kQDFXIconMaxBytes or kQDFXIconMaxSide per side) and caches it
    // under the id. Answers whether it was cached.
    bool addIcon(NData* pngData, int64_t iconId);
    void setDropTargetRow(int row);
    int dropTargetRow() const { return dropTargetRow_; }
    void setShowCreationDate(bool show);
    bool showCreationDate() const { return usesCreationDate_; }
    void setEditable(bool editable) { editable_ = editable; }
    bool isEditable() const { return editable_; }
    bool hasCachedIcon(int64_t iconId) const { return iconCache_.count(iconId) != 0; }
    const QPixmap& folderPixmap() const { return folderPixmap_; }
    const QPixmap& drivePixmap() const { return drivePixmap_; }
    const QPixmap& filePixmap() const { return filePixmap_; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    void sort(int column, Qt::SortOrder order) override;

signals:
    void sortRequested(int columnIndex, bool ascending);
    void iconRequested(quint64 index);
    void renameRequested(quint64 index, QString name);

private:
    QPixmap scaledToIconSize(const QPixmap& pixmap) const;
    QVariant iconForRow(int row, NDictionary* item) const;

    NRef<NMutableArray> items_;
    QPixmap folderPixmap_;
    QPixmap drivePixmap_;
    QPixmap filePixmap_;
    QSize iconSize_{16, 16};
    std::map<int64_t, QPixmap> iconCache_;
    bool editable_ = false;
    int dropTargetRow_ = -1;
    bool usesCreationDate_ = false;
    NRef<NDateFormatter> dateFormatter_;
};

class QDFXTableView : public QDTableViewWithProperTab {
    Q_OBJECT
public:
    explicit QDFXTableView(QWidget* parent = nullptr);

    void setLocked(bool locked);
    bool isLocked() const { return locked_; }
    void setAcceptsURLDrops(bool accepts) { acceptsURLDrops_ = accepts; }
    bool acceptsURLDrops() const { return acceptsURLDrops_; }
    void setDropOnItemsOnly(bool only) { dropOnItemsOnly_ = only; }
    bool dropOnItemsOnly() const { return dropOnItemsOnly_; }
    bool isDragActive() const { return dragActive_; }
    // Makes the drag payload of the selected rows (the window sets it); without it no drag starts.
    void setPayloadMaker(std::function<QByteArray(const QList<int>& rows)> maker) {
        payloadMaker_ = std::move(maker);
    }
    // The mime data a drag of the selected rows carries; null when nothing is selected.
    QMimeData* mimeDataForSelection() const;
    // Whether a drag with this data from that source would be taken (the drop rule).
    bool canAcceptDrop(const QMimeData* data, QObject* source) const;

signals:
    void dataDropped(int row, QByteArray payload);
    void dataDropped(int row, QList<QUrl> urls);
    void updateRequested(QModelIndex index);

public slots:
    void verticalScrollbarValueChanged(int value) override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragMoveEvent(QDragMoveEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void leaveEvent(QEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    QStyleOptionViewItem viewOptions() const override;

private:
    bool canAcceptMimeData(const QMimeData* data) const;

    bool locked_ = false;
    QPalette savedPalette_;
    QPoint dragOrigin_{0, 0};
    bool dragActive_ = false;
    bool acceptsURLDrops_ = false;
    bool dropOnItemsOnly_ = false;
    std::function<QByteArray(const QList<int>&)> payloadMaker_;
};
