#include "filemanager/qt/QDFXModel.h"

#include <QApplication>
#include <QBuffer>
#include <QColor>
#include <QCursor>
#include <QDataStream>
#include <QDrag>
#include <QDragEnterEvent>
#include <QFileIconProvider>
#include <QImage>
#include <QImageReader>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <cmath>

#include "foundation/containers/NNumber.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/time/NDate.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDTheme.h"

namespace {

// The theme element of a size that is still being counted.
constexpr uint16_t kQDFXModelPendingSizeElement = 25;
constexpr int kQDFXModelDropTargetRole = Qt::UserRole;

bool fxmodelBool(NDictionary* item, NString* key) {
    NNumber* value = ncast<NNumber>(item->objectForKeyNoRetain(key));
    return value && value->boolValue();
}

QString fxmodelString(NDictionary* item, NString* key) {
    NString* value = ncast<NString>(item->objectForKeyNoRetain(key));
    return value ? NStringQt::toQString(value) : QString();
}

}  // namespace

QString qdfxShownText(NString* text) {
    if (!text) return QString(QLatin1String(""));
    if (!text->hasControlCharacters()) return NStringQt::toQString(text);
    NRef<NMutableString> escaped = text->stringByEscapingControlCharacters();
    return NStringQt::toQString(escaped.get());
}

// ---- the drag payload ----

QByteArray QDFXDragPayload::encode() const {
    QByteArray bytes;
    QDataStream out(&bytes, QIODevice::WriteOnly);
    out.setVersion(QDataStream::Qt_5_15);
    out << kMagic << kVersion << windowToken << sourceIsLocal << folder << quint32(names.size());
    for (const QString& name : names) out << name;
    return bytes;
}

bool QDFXDragPayload::decode(const QByteArray& data, QDFXDragPayload* result) {
    QDataStream in(data);
    in.setVersion(QDataStream::Qt_5_15);
    quint32 magic = 0, version = 0, count = 0;
    QDFXDragPayload read;
    in >> magic >> version;
    if (in.status() != QDataStream::Ok || magic != kMagic || version != kVersion) return false;
    in >> read.windowToken >> read.sourceIsLocal >> read.folder >> count;
    if (in.status() != QDataStream::Ok) return false;
    // Each name takes at least its 4-byte length: a count the data cannot hold is refused before
    // anything is reserved for it.
    if (count > quint32(data.size() / 4)) return false;
    for (quint32 i = 0; i < count; ++i) {
        QString name;
        in >> name;
        if (in.status() != QDataStream::Ok || name.isNull()) return false;
        read.names.append(name);
    }
    if (!in.atEnd()) return false;
    *result = read;
    return true;
}

// ---- the model ----

QDFXModel::QDFXModel(QObject* parent) : QAbstractTableModel(parent) {
    QFileIconProvider provider;
    double ratio = qdDevicePixelRatio();
    QSize wanted(qRound(iconSize_.width() * ratio), qRound(iconSize_.height() * ratio));
    folderPixmap_ = scaledToIconSize(provider.icon(QFileIconProvider::Folder).pixmap(wanted));
    drivePixmap_ = scaledToIconSize(provider.icon(QFileIconProvider::Drive).pixmap(wanted));
    filePixmap_ = scaledToIconSize(provider.icon(QFileIconProvider::File).pixmap(wanted));
    dateFormatter_ = NDateFormatter::create();
}

QDFXModel::~QDFXModel() = default;

QPixmap QDFXModel::scaledToIconSize(const QPixmap& pixmap) const {
    if (pixmap.isNull()) return pixmap;
    double ratio = qdDevicePixelRatio();
    QPixmap scaled =
        pixmap.scaled(QSize(qRound(iconSize_.width() * ratio), qRound(iconSize_.height() * ratio)),
                      Qt::KeepAspectRatio, Qt::SmoothTransformation);
    scaled.setDevicePixelRatio(ratio);
    return scaled;
}

void QDFXModel::setItems(NArray* items) {
    beginResetModel();
    items_ = items ? NMutableArray::arrayWithArray(items) : nullptr;
    endResetModel();
}

NRef<NDictionary> QDFXModel::itemAtIndex(int row) const {
    if (!items_ || row < 0 || uint64_t(row) >= items_->count()) return nullptr;
    return NRef<NDictionary>(ncast<NDictionary>(items_->objectAtIndexNoRetain(uint64_t(row))));
}

QString QDFXModel::nameAtRow(int row) const {
    NRef<NDictionary> item = itemAtIndex(row);
    return item ? fxmodelString(item.get(), NSTR("name")) : QString();
}

void QDFXModel::updateIconAtRow(int row) {
    QModelIndex cell = index(row, 0);
    if (cell.isValid()) emit dataChanged(cell, cell);
}

bool QDFXModel::addIcon(NData* pngData, int64_t iconId) {
    // The bytes come from the other computer: their size and the picture's declared size are checked
    // before anything is decoded.
    if (!pngData || pngData->length() == 0 || pngData->length() > uint64_t(kQDFXIconMaxBytes)) return false;
    QByteArray bytes =
        QByteArray::fromRawData(reinterpret_cast<const char*>(pngData->bytes()), int(pngData->length()));
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "png");
    QSize declared = reader.size();
    if (!declared.isValid() || declared.width() > kQDFXIconMaxSide || declared.height() > kQDFXIconMaxSide)
        return false;
    QImage image;
    if (!reader.read(&image) || image.isNull()) return false;
    iconCache_[iconId] = scaledToIconSize(QPixmap::fromImage(image));
    return true;
}

void QDFXModel::setDropTargetRow(int row) {
    if (row == dropTargetRow_) return;
    int previous = dropTargetRow_;
    dropTargetRow_ = row;
    if (previous >= 0 && previous < rowCount()) emit dataChanged(index(previous, 0), index(previous, 3));
    if (row >= 0 && row < rowCount()) emit dataChanged(index(row, 0), index(row, 3));
}

void QDFXModel::setShowCreationDate(bool show) {
    usesCreationDate_ = show;
    emit headerDataChanged(Qt::Horizontal, 3, 3);
    if (rowCount() > 0) emit dataChanged(index(0, 3), index(rowCount() - 1, 3));
}

int QDFXModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid() || !items_) return 0;
    return int(items_->count());
}

int QDFXModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant QDFXModel::iconForRow(int row, NDictionary* item) const {
    NNumber* cacheID = ncast<NNumber>(item->objectForKeyNoRetain(NSTR("iconCacheID")));
    if (cacheID) {
        auto found = iconCache_.find(cacheID->longLongValue());
        if (found != iconCache_.end() && !found->second.isNull()) return found->second;
    } else {
        emit const_cast<QDFXModel*>(this)->iconRequested(quint64(row));
    }
    if (item->objectForKeyNoRetain(NSTR("shareIndex"))) {
        NNumber* flags = ncast<NNumber>(item->objectForKeyNoRetain(NSTR("shareFlags")));
        return (flags && (flags->longLongValue() & 4)) ? drivePixmap_ : folderPixmap_;
    }
    return fxmodelBool(item, NSTR("isDir")) ? folderPixmap_ : filePixmap_;
}

QVariant QDFXModel::data(const QModelIndex& cell, int role) const {
    if (!cell.isValid() || cell.row() < 0 || cell.column() < 0 || cell.model() != this || !items_ ||
        cell.row() >= rowCount() || cell.column() > 3)
        return QVariant();
    if (role == Qt::SizeHintRole && cell.column() == 0) return iconSize_;
    NRef<NDictionary> item = itemAtIndex(cell.row());
    if (!item) return QVariant();
    switch (role) {
        case Qt::DisplayRole:
            switch (cell.column()) {
                case 1:
                    // (The name as it is stays the edit text: a rename starts from the real name.)
                    return qdfxShownText(ncast<NString>(item->objectForKeyNoRetain(NSTR("name"))));
                case 2:
                    return fxmodelString(item.get(), NSTR("sizeString"));
                case 3: {
                    NDate* date = ncast<NDate>(item->objectForKeyNoRetain(
                        usesCreationDate_ ? NSTR("creationDate") : NSTR("modificationDate")));
                    NRef<NString> text =
                        date && dateFormatter_ ? dateFormatter_->stringFromDate(date) : nullptr;
                    return text ? NStringQt::toQString(text.get()) : QString(QLatin1String(""));
                }
                default:
                    return QVariant();
            }
        case Qt::DecorationRole:
            return cell.column() == 0 ? iconForRow(cell.row(), item.get()) : QVariant();
        case Qt::EditRole:
            return cell.column() == 1 ? QVariant(fxmodelString(item.get(), NSTR("name"))) : QVariant();
        case Qt::ForegroundRole: {
            if (cell.column() != 2 || !fxmodelBool(item.get(), NSTR("isSizeNotReady"))) return QVariant();
            QVariantMap colours;
            NRef<QDTheme> theme = QDTheme::shared();
            QColor normal =
                theme ? theme->colorForElement(kQDFXModelPendingSizeElement, 0) : QColor(Qt::gray);
            QColor selected =
                theme ? theme->colorForElement(kQDFXModelPendingSizeElement, 1) : QColor(Qt::lightGray);
            colours.insert(QStringLiteral("kQDFXColorDictKeyNormalColor"), normal);
            colours.insert(QStringLiteral("kQDFXColorDictKeySelectedColor"), selected);
            return colours;
        }
        case kQDFXModelDropTargetRole:
            if (cell.row() == dropTargetRow_ && fxmodelBool(item.get(), NSTR("isDir"))) return true;
            return QVariant();
        default:
            return QVariant();
    }
}

bool QDFXModel::setData(const QModelIndex& cell, const QVariant& value, int role) {
    if (!cell.isValid() || cell.column() != 1 || role != Qt::EditRole || cell.row() >= rowCount())
        return false;
    QString name = value.toString();
    if (name.isEmpty()) return false;
    emit renameRequested(quint64(cell.row()), name);
    return true;
}

Qt::ItemFlags QDFXModel::flags(const QModelIndex& cell) const {
    Qt::ItemFlags result = QAbstractTableModel::flags(cell);
    if (editable_ && cell.isValid() && cell.column() == 1) result |= Qt::ItemIsEditable;
    return result;
}

QVariant QDFXModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal) return QVariant();
    if (role == Qt::TextAlignmentRole) return int(Qt::AlignLeft);
    if (role != Qt::DisplayRole) return QVariant();
    const char* comment = "[qt] File Manager - table header";
    switch (section) {
        case 1:
            return nlocalizeQString("Name", comment);
        case 2:
            return nlocalizeQString("Size", comment);
        case 3:
            return usesCreationDate_ ? nlocalizeQString("Date created", comment)
                                     : nlocalizeQString("Date modified", comment);
        default:
            return QVariant();
    }
}

void QDFXModel::sort(int column, Qt::SortOrder order) {
    emit sortRequested(column, order == Qt::AscendingOrder);
}

// ---- the table view ----

QDFXTableView::QDFXTableView(QWidget* parent) : QDTableViewWithProperTab(parent) {
    savedPalette_ = palette();
}

void QDFXTableView::setLocked(bool locked) {
    locked_ = locked;
    setAttribute(Qt::WA_TransparentForMouseEvents, locked);
    QPalette shown;
    if (locked) {
        shown = palette();
        shown.setCurrentColorGroup(QPalette::Disabled);
        for (QPalette::ColorRole role :
             {QPalette::WindowText, QPalette::Button, QPalette::Light, QPalette::Dark, QPalette::Mid,
              QPalette::Text, QPalette::BrightText, QPalette::Base, QPalette::Window})
            shown.setBrush(QPalette::Active, role, shown.brush(QPalette::Disabled, role));
    } else {
        shown = savedPalette_;
    }
    setPalette(shown);
    viewport()->update();
}

QStyleOptionViewItem QDFXTableView::viewOptions() const {
    QStyleOptionViewItem options = QDTableViewWithProperTab::viewOptions();
    if (locked_) options.state &= ~QStyle::State_Enabled;
    return options;
}

void QDFXTableView::keyPressEvent(QKeyEvent* event) {
    if (locked_ || event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) {
        event->ignore();
        return;
    }
    QTableView::keyPressEvent(event);
}

void QDFXTableView::keyReleaseEvent(QKeyEvent* event) {
    if (locked_) {
        event->ignore();
        return;
    }
    QDTableViewWithProperTab::keyReleaseEvent(event);
}

void QDFXTableView::mousePressEvent(QMouseEvent* event) {
    if (locked_) {
        event->ignore();
        return;
    }
    if (event->button() == Qt::LeftButton) dragOrigin_ = event->pos();
    QDTableViewWithProperTab::mousePressEvent(event);
}

void QDFXTableView::mouseReleaseEvent(QMouseEvent* event) {
    if (locked_) {
        event->ignore();
        return;
    }
    dragOrigin_ = QPoint(-1, -1);
    QDTableViewWithProperTab::mouseReleaseEvent(event);
}

void QDFXTableView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (locked_ || event->button() == Qt::RightButton) {
        event->ignore();
        return;
    }
    QDTableViewWithProperTab::mouseDoubleClickEvent(event);
}

QItemSelectionModel::SelectionFlags QDFXTableView::selectionCommand(const QModelIndex& index,
                                                                    const QEvent* event) const {
    // A click on empty space keeps the selection.
    if (!index.isValid()) return QItemSelectionModel::NoUpdate;
    return QDTableViewWithProperTab::selectionCommand(index, event);
}

QMimeData* QDFXTableView::mimeDataForSelection() const {
    if (!selectionModel() || !payloadMaker_) return nullptr;
    QList<int> rows;
    for (const QModelIndex& selected : selectionModel()->selectedRows(0)) rows.append(selected.row());
    if (rows.isEmpty()) return nullptr;
    QByteArray payload = payloadMaker_(rows);
    if (payload.isEmpty()) return nullptr;
    QMimeData* mime = new QMimeData;
    mime->setData(QString::fromLatin1(kQDFXDragMimeType), payload);
    return mime;
}

void QDFXTableView::mouseMoveEvent(QMouseEvent* event) {
    // The table's own move handling is never called: moving with the button held does not extend the
    // selection.
    if (locked_ || !(event->buttons() & Qt::LeftButton) || dragOrigin_ == QPoint(-1, -1)) return;
    if ((event->pos() - dragOrigin_).manhattanLength() <= QApplication::startDragDistance() || !dragEnabled())
        return;
    QMimeData* mime = mimeDataForSelection();
    if (!mime) return;
    QDrag* drag = new QDrag(this);
    drag->setMimeData(mime);
    (void)drag->exec(Qt::CopyAction);
}

bool QDFXTableView::canAcceptMimeData(const QMimeData* mime) const {
    if (!mime) return false;
    return mime->hasFormat(QString::fromLatin1(kQDFXDragMimeType)) || (acceptsURLDrops_ && mime->hasUrls());
}

bool QDFXTableView::canAcceptDrop(const QMimeData* mime, QObject* source) const {
    return source != this && canAcceptMimeData(mime);
}

void QDFXTableView::dragEnterEvent(QDragEnterEvent* event) {
    if (canAcceptDrop(event->mimeData(), event->source())) {
        dragActive_ = true;
        event->acceptProposedAction();
    } else {
        event->ignore();
    }
}

void QDFXTableView::dragMoveEvent(QDragMoveEvent* event) {
    if (!canAcceptDrop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    dragActive_ = true;
    QModelIndex under = indexAt(event->pos());
    emit updateRequested(under);
    startAutoScroll();
    if (dropOnItemsOnly_ && !under.isValid())
        event->ignore();
    else
        event->acceptProposedAction();
}

void QDFXTableView::dragLeaveEvent(QDragLeaveEvent* event) {
    dragActive_ = false;
    emit updateRequested(QModelIndex());
    event->accept();
}

void QDFXTableView::dropEvent(QDropEvent* event) {
    dragActive_ = false;
    if (!canAcceptDrop(event->mimeData(), event->source())) {
        event->ignore();
        return;
    }
    QModelIndex under = indexAt(event->pos());
    int row = under.isValid() ? under.row() : -1;
    const QMimeData* mime = event->mimeData();
    if (mime->hasFormat(QString::fromLatin1(kQDFXDragMimeType)))
        emit dataDropped(row, mime->data(QString::fromLatin1(kQDFXDragMimeType)));
    else if (acceptsURLDrops_)
        emit dataDropped(row, mime->urls());
}

void QDFXTableView::leaveEvent(QEvent* event) {
    emit updateRequested(QModelIndex());
    QDTableViewWithProperTab::leaveEvent(event);
}

void QDFXTableView::verticalScrollbarValueChanged(int value) {
    if (dragActive_) emit updateRequested(indexAt(viewport()->mapFromGlobal(QCursor::pos())));
    QDTableViewWithProperTab::verticalScrollbarValueChanged(value);
}
