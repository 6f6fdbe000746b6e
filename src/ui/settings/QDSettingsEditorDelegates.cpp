#include "ui/settings/QDSettingsEditorDelegates.h"

#include <QDataStream>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QStyleOption>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDSettingsModelBuilder.h"
#include "ui/settings/QDSettingsTreeModel.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

NDictionary* sectionNodeOf(const QModelIndex& index) {
    return QDSettingsTreeModel::nodeForIndex(index);
}

QString sectionString(NDictionary* node, NString* key) {
    NString* value = node ? ncast<NString>(node->objectForKeyNoRetain(key)) : nullptr;
    return value ? NStringQt::toQString(value) : QString();
}

}  // namespace

// ---- section list ----

QItemSelectionModel::SelectionFlags QDSettingsSectionListView::selectionCommand(const QModelIndex& index,
                                                                                const QEvent* event) const {
    if (!QDSettingsSectionDelegate::nodeHasItems(sectionNodeOf(index))) return QItemSelectionModel::NoUpdate;
    return QAbstractItemView::selectionCommand(index, event);
}

QModelIndex QDSettingsSectionListView::moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) {
    // Steps over group rows one move at a time. A move that lands where it started, or on a row passed
    // already, has only group rows ahead of it: the cursor stays on the row it came from.
    const QModelIndex start = currentIndex();
    QList<QModelIndex> passed;
    QModelIndex next = QTreeView::moveCursor(action, modifiers);
    while (next.isValid() && selectionCommand(next, nullptr) == QItemSelectionModel::NoUpdate) {
        if (next == start || passed.contains(next)) {
            if (currentIndex() != start) setCurrentIndex(start);
            return start;
        }
        passed.append(next);
        setCurrentIndex(next);
        next = QTreeView::moveCursor(action, modifiers);
    }
    return next;
}

int QDSettingsSectionListStyle::styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                                          QStyleHintReturn* returnData) const {
    if (hint == QStyle::SH_ItemView_MovementWithoutUpdatingSelection) return 0;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
}

// ---- section delegate ----

QDSettingsSectionDelegate::QDSettingsSectionDelegate(QObject* parent) : QItemDelegate(parent) {
    addSectionIcon(QStringLiteral("authentication"), QLatin1String(kQDSectionIconAuthName));
    addSectionIcon(QStringLiteral("computer"), QLatin1String(kQDSectionIconComputerName));
    addSectionIcon(QStringLiteral("rdg"), QLatin1String(kQDSectionIconGatewayName));
    addSectionIcon(QStringLiteral("performance"), QLatin1String(kQDSectionIconPerformanceName));
    addSectionIcon(QStringLiteral("settings"), QLatin1String(kQDSectionIconSettingsName));
    addSectionIcon(QStringLiteral("startup"), QLatin1String(kQDSectionIconStartupName));
    addSectionIcon(QStringLiteral("ssh"), QLatin1String(kQDSectionIconSSHName));
}

void QDSettingsSectionDelegate::addSectionIcon(const QString& iconID, const QString& baseName) {
    const QString folder = QLatin1String(kQDServerSettingsFolder);
    icons_.insert(iconID, qdIconNamed(baseName, folder));
    whiteIcons_.insert(iconID, qdIconNamed(baseName + QLatin1String(kQDSectionIconWhiteSuffix), folder));
}

QIcon QDSettingsSectionDelegate::sectionIcon(const QString& iconID, bool white) const {
    return (white ? whiteIcons_ : icons_).value(iconID);
}

bool QDSettingsSectionDelegate::nodeHasItems(NDictionary* node) {
    NArray* items = node ? ncast<NArray>(node->objectForKeyNoRetain(kQDSettingsNodeItems)) : nullptr;
    return items && items->count() > 0;
}

void QDSettingsSectionDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                      const QModelIndex& index) const {
    NDictionary* node = sectionNodeOf(index);
    painter->save();
    if (nodeHasItems(node)) {
        paintSection(painter, option, node);
    } else {
        paintGroup(painter, option, node);
    }
    painter->restore();
}

void QDSettingsSectionDelegate::paintSection(QPainter* painter, const QStyleOptionViewItem& option,
                                             NDictionary* node) const {
    const QRect rect = option.rect;
    const bool selected = option.state & QStyle::State_Selected;
    QColor fill(QStringLiteral("#f4f4f4"));
    if (selected) {
        fill = QColor(QStringLiteral("#1d77bc"));
    } else if (option.state & QStyle::State_MouseOver) {
        fill = QColor(QStringLiteral("#e0e0e0"));
    }
    painter->fillRect(rect, fill);
    const QString title = sectionString(node, kQDSettingsItemValue);
    const QString iconID = sectionString(node, kQDSettingsItemSectionIconID);
    int textLeft = rect.left();
    if (!iconID.isNull()) {
        const QIcon icon = sectionIcon(iconID, selected);
        const double ratio = qdDevicePixelRatio();
        const int side = static_cast<int>(ratio * 12 + 0.5);
        QPixmap pixmap = icon.pixmap(side, side, QIcon::Normal, QIcon::Off);
        if (!pixmap.isNull()) {
            pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
            pixmap.setDevicePixelRatio(ratio);
        }
        const int logicalHeight = static_cast<int>(pixmap.height() / ratio);
        const int logicalWidth = static_cast<int>(pixmap.width() / ratio);
        if (!pixmap.isNull()) {
            painter->drawPixmap(rect.left() + 8,
                                rect.top() + (rect.bottom() - rect.top() - logicalHeight + 1) / 2, pixmap);
        }
        textLeft += logicalWidth + 16;
    } else {
        textLeft += 28;
    }
    QFont font = painter->font();
    font.setPointSizeF(8.5);
    painter->setFont(font);
    painter->setPen(QColor(selected ? QStringLiteral("#fff") : QStringLiteral("#505050")));
    painter->drawText(
        QRect(textLeft, rect.top(), rect.right() - rect.left() - 7, rect.bottom() - rect.top() + 1),
        Qt::AlignLeft | Qt::AlignVCenter, title);
}

void QDSettingsSectionDelegate::paintGroup(QPainter* painter, const QStyleOptionViewItem& option,
                                           NDictionary* node) const {
    const QRect rect = option.rect;
    painter->fillRect(rect, QColor(QStringLiteral("#eaeaea")));
    QFont font = painter->font();
    font.setPointSizeF(8);
    painter->setFont(font);
    painter->setPen(QColor(QStringLiteral("#707070")));
    painter->drawText(
        QRect(rect.left() + 8, rect.top(), rect.right() - rect.left() - 7, rect.bottom() - rect.top() + 1),
        Qt::AlignLeft | Qt::AlignVCenter, sectionString(node, kQDSettingsItemValue));
}

QSize QDSettingsSectionDelegate::sizeHint(const QStyleOptionViewItem&, const QModelIndex& index) const {
    return QSize(-1, nodeHasItems(sectionNodeOf(index)) ? 22 : 20);
}

// ---- combo boxes ----

QDComboBoxDelegate::QDComboBoxDelegate(QComboBox* comboBox) : QItemDelegate(comboBox), comboBox_(comboBox) {}

void QDComboBoxDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                               const QModelIndex& index) const {
    QItemDelegate::paint(painter, option, index);
    if (index.data(Qt::AccessibleDescriptionRole).toString() != QLatin1String("separator")) return;
    QStyleOption separator;
    separator.rect = option.rect;
    separator.rect.setTop(option.rect.top() + (option.rect.bottom() - option.rect.top() + 1) / 2 - 3);
    QStyle* style = comboBox_ ? comboBox_->style() : nullptr;
    if (style) style->drawPrimitive(QStyle::PE_IndicatorToolBarSeparator, &separator, painter, comboBox_);
}

QSize QDComboBoxDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    return QItemDelegate::sizeHint(option, index);
}

// ---- ordered multiple-choice list ----

QDSettingsMultiSelectorModel::QDSettingsMultiSelectorModel(QDSettingsModel* settings, NString* key,
                                                           QObject* parent)
    : QAbstractTableModel(parent), settings_(settings), key_(key) {}

NRef<NArray> QDSettingsMultiSelectorModel::entries() const {
    if (!settings_ || !key_) return NRef<NArray>();
    return ncast<NArray>(settings_->objectForKey(key_.get()));
}

int QDSettingsMultiSelectorModel::rowCount(const QModelIndex&) const {
    NRef<NArray> list = entries();
    return list ? static_cast<int>(list->count()) : 0;
}

int QDSettingsMultiSelectorModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant QDSettingsMultiSelectorModel::data(const QModelIndex& index, int role) const {
    NRef<NArray> list = entries();
    if (!list || !index.isValid() || index.row() < 0 || static_cast<uint64_t>(index.row()) >= list->count()) {
        return QVariant();
    }
    NArray* entry = ncast<NArray>(list->objectAtIndexNoRetain(static_cast<uint64_t>(index.row())));
    if (!entry) return QVariant();
    if (role == Qt::DisplayRole) {
        NString* name = entry->count() > 0 ? ncast<NString>(entry->objectAtIndexNoRetain(0)) : nullptr;
        return name ? QVariant(NStringQt::toQString(name)) : QVariant();
    }
    if (role == Qt::CheckStateRole) {
        NNumber* on = entry->count() > 1 ? ncast<NNumber>(entry->objectAtIndexNoRetain(1)) : nullptr;
        if (!on) return QVariant();
        return on->boolValue() ? Qt::Checked : Qt::Unchecked;
    }
    return QVariant();
}

bool QDSettingsMultiSelectorModel::setData(const QModelIndex& index, const QVariant&, int) {
    if (!index.isValid()) return false;
    NRef<NMutableArray> list = ncast<NMutableArray>(entries());
    if (!list || index.row() < 0 || static_cast<uint64_t>(index.row()) >= list->count()) return false;
    NArray* entry = ncast<NArray>(list->objectAtIndexNoRetain(static_cast<uint64_t>(index.row())));
    NObject* name = entry && entry->count() > 0 ? entry->objectAtIndexNoRetain(0) : nullptr;
    NNumber* on = entry && entry->count() > 1 ? ncast<NNumber>(entry->objectAtIndexNoRetain(1)) : nullptr;
    const bool flipped = !(on && on->boolValue());
    NRef<NNumber> flag = NNumber::numberWithBool(flipped);
    MObject* pair[] = {name, flag.get()};
    NRef<NArray> replaced =
        name ? NArray::arrayWithObjectsCount(pair, 2) : NArray::arrayWithObject(flag.get());
    list->replaceObjectAtIndexWithObject(static_cast<uint64_t>(index.row()), replaced.get());
    (void)settings_->setObjectForKey(list.get(), key_.get());  // the settings keep their own status
    return true;
}

QVariant QDSettingsMultiSelectorModel::headerData(int, Qt::Orientation, int) const {
    return QVariant(0);
}

Qt::ItemFlags QDSettingsMultiSelectorModel::flags(const QModelIndex&) const {
    return Qt::ItemIsSelectable | Qt::ItemIsDragEnabled | Qt::ItemIsDropEnabled | Qt::ItemIsUserCheckable |
           Qt::ItemIsEnabled;
}

QStringList QDSettingsMultiSelectorModel::mimeTypes() const {
    return QStringList{QLatin1String(kQDSettingsMultiSelectorMimeType)};
}

QMimeData* QDSettingsMultiSelectorModel::mimeData(const QModelIndexList& indexes) const {
    auto* data = new QMimeData();
    QByteArray payload;
    if (!indexes.isEmpty() && indexes.first().isValid()) {
        QDataStream stream(&payload, QIODevice::WriteOnly);
        stream << static_cast<qint32>(indexes.first().row());
    }
    data->setData(QLatin1String(kQDSettingsMultiSelectorMimeType), payload);
    return data;
}

bool QDSettingsMultiSelectorModel::dropMimeData(const QMimeData* data, Qt::DropAction, int, int,
                                                const QModelIndex& parent) {
    const QString type = QLatin1String(kQDSettingsMultiSelectorMimeType);
    if (!data || !data->hasFormat(type)) return false;
    const QByteArray payload = data->data(type);
    if (payload.size() < 4 || !parent.isValid()) return true;
    qint32 source = -1;
    QDataStream stream(payload);
    stream >> source;
    NRef<NMutableArray> list = ncast<NMutableArray>(entries());
    const int target = parent.row();
    if (!list || source < 0 || static_cast<uint64_t>(source) >= list->count() || target < 0 ||
        static_cast<uint64_t>(target) >= list->count()) {
        return true;
    }
    NRef<NObject> moved = list->objectAtIndex(static_cast<uint64_t>(source));
    const int destination = source < target ? target + 1 : target;
    list->insertObjectAtIndex(moved.get(), static_cast<uint64_t>(destination));
    const int removed = destination < source ? source + 1 : source;
    list->removeObjectAtIndex(static_cast<uint64_t>(removed));
    (void)settings_->setObjectForKey(list.get(), key_.get());  // the settings keep their own status
    emit rowsSwapped(removed, destination, parent);
    return true;
}

// ---- the view's listener ----

void* QDSettingsEditorViewCallbackListener::cast(const char* token) {
    N_CAST_AS(QDSettingsEditorViewCallbackListener)
    return NObject::cast(token);
}
