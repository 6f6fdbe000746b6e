#include "ui/settings/QDSettingsTreeModel.h"

#include <QFont>

#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "settings/QDCommonModel.h"
#include "settings/QDKeyStrings.h"
#include "settings/QDSettingsModelBuilder.h"

namespace {

constexpr char kQDSettingsTreeModelTag[] = "SettingsModel";
// Added to the widest field title.
constexpr int kQDSettingsTitleMargin = 10;

NMutableArray* nodeArray(NMutableDictionary* node, NString* key) {
    return node ? ncast<NMutableArray>(node->objectForKeyNoRetain(key)) : nullptr;
}

int nodeInt(NMutableDictionary* node, NString* key, int fallback) {
    NNumber* number = node ? ncast<NNumber>(node->objectForKeyNoRetain(key)) : nullptr;
    return number ? number->intValue() : fallback;
}

void breakParentLinks(NMutableArray* nodes) {
    if (!nodes) return;
    for (uint64_t i = 0, n = nodes->count(); i < n; ++i) {
        NMutableDictionary* node = ncast<NMutableDictionary>(nodes->objectAtIndexNoRetain(i));
        if (!node) continue;
        node->removeObjectForKey(kQDSettingsNodeParent);
        breakParentLinks(nodeArray(node, kQDSettingsNodeSubheaders));
        breakParentLinks(nodeArray(node, kQDSettingsNodeItems));
    }
}

}  // namespace

QDSettingsTreeModel::QDSettingsTreeModel(QObject* parent)
    : QAbstractItemModel(parent), rows_(NMutableArray::array()), titleMetrics_(QFont()) {
    nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "ctor.");
}

QDSettingsTreeModel::~QDSettingsTreeModel() {
    nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "dtor.");
    releaseRows();
    settings_ = NRef<QDSettingsModel>();
}

NMutableDictionary* QDSettingsTreeModel::nodeForIndex(const QModelIndex& index) {
    return index.isValid() ? static_cast<NMutableDictionary*>(index.internalPointer()) : nullptr;
}

QModelIndex QDSettingsTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (!hasIndex(row, column, parent) || column != 0) return QModelIndex();
    NMutableArray* list =
        parent.isValid() ? nodeArray(nodeForIndex(parent), kQDSettingsNodeSubheaders) : rows_.get();
    if (!list || row < 0 || static_cast<uint64_t>(row) >= list->count()) return QModelIndex();
    NMutableDictionary* node = ncast<NMutableDictionary>(list->objectAtIndexNoRetain(row));
    return createIndex(row, 0, node);
}

QModelIndex QDSettingsTreeModel::parent(const QModelIndex& index) const {
    NMutableDictionary* node = nodeForIndex(index);
    if (!node) return QModelIndex();
    NMutableDictionary* parentNode =
        ncast<NMutableDictionary>(node->objectForKeyNoRetain(kQDSettingsNodeParent));
    if (!parentNode) return QModelIndex();
    return createIndex(nodeInt(parentNode, kQDSettingsNodeRowIndex, 0), 0, parentNode);
}

int QDSettingsTreeModel::rowCount(const QModelIndex& parent) const {
    if (!parent.isValid()) return static_cast<int>(rows_->count());
    NMutableArray* subheaders = nodeArray(nodeForIndex(parent), kQDSettingsNodeSubheaders);
    return subheaders ? static_cast<int>(subheaders->count()) : 0;
}

int QDSettingsTreeModel::columnCount(const QModelIndex&) const {
    return 1;
}

QVariant QDSettingsTreeModel::data(const QModelIndex& index, int role) const {
    if (role != Qt::DisplayRole) return QVariant();
    NMutableDictionary* node = nodeForIndex(index);
    if (!node) return QVariant();
    NString* title = ncast<NString>(node->objectForKeyNoRetain(kQDSettingsItemValue));
    return title ? QVariant(NStringQt::toQString(title)) : QVariant();
}

Qt::ItemFlags QDSettingsTreeModel::flags(const QModelIndex& index) const {
    Qt::ItemFlags flags = QAbstractItemModel::flags(index);
    NMutableArray* items = nodeArray(nodeForIndex(index), kQDSettingsNodeItems);
    if (!items || items->count() == 0) flags &= ~Qt::ItemIsSelectable;
    return flags;
}

void QDSettingsTreeModel::setSettings(QDSettingsModel* settings) {
    settings_ = NRef<QDSettingsModel>(settings);
    rebuild();
}

void QDSettingsTreeModel::setTitleFontMetrics(const QFontMetrics& metrics) {
    titleMetrics_ = metrics;
}

void QDSettingsTreeModel::setCurrentIndex(const QModelIndex& index) {
    currentIndex_ = index;
}

NRef<NArray> QDSettingsTreeModel::currentItems() const {
    NMutableArray* items = nodeArray(nodeForIndex(currentIndex_), kQDSettingsNodeItems);
    return items ? NRef<NArray>(items) : NRef<NArray>(NArray::array());
}

NRef<QDSettingsModel> QDSettingsTreeModel::currentSubmodel() const {
    NMutableDictionary* node = nodeForIndex(currentIndex_);
    if (!node) return NRef<QDSettingsModel>();
    return NRef<QDSettingsModel>(ncast<QDSettingsModel>(node->objectForKeyNoRetain(kQDSettingsNodeSubmodel)));
}

NRef<NString> QDSettingsTreeModel::titleForKey(NString* key) {
    return QDKeyStrings::localizedStringForKey(key);
}

void QDSettingsTreeModel::rememberCurrentUniqueId() {
    NMutableDictionary* node = nodeForIndex(currentIndex_);
    rememberedUniqueId_ = node ? nodeInt(node, kQDSettingsNodeUniqueId, -1) : -1;
}

QModelIndex QDSettingsTreeModel::indexForRememberedUniqueId() const {
    const int wanted = rememberedUniqueId_ < 0 ? 0 : rememberedUniqueId_;
    for (const QModelIndex& index : collectIndexes()) {
        if (nodeInt(nodeForIndex(index), kQDSettingsNodeUniqueId, -1) == wanted) return index;
    }
    return QModelIndex();
}

QList<QModelIndex> QDSettingsTreeModel::collectIndexes() const {
    QList<QModelIndex> indexes;
    collectIndexes(QModelIndex(), &indexes);
    return indexes;
}

void QDSettingsTreeModel::collectIndexes(const QModelIndex& parent, QList<QModelIndex>* indexes) const {
    for (int row = 0, n = rowCount(parent); row < n; ++row) {
        QModelIndex child = index(row, 0, parent);
        if (!child.isValid()) continue;
        indexes->append(child);
        collectIndexes(child, indexes);
    }
}

void QDSettingsTreeModel::releaseRows() {
    breakParentLinks(rows_.get());
    rows_->removeAllObjects();
}

void QDSettingsTreeModel::rebuild() {
    beginResetModel();
    // The current index points into the tree about to be released; the view finds its section again
    // through the remembered unique id.
    currentIndex_ = QModelIndex();
    titleWidth_ = -1;
    releaseRows();
    if (buildRows() && titleWidth_ >= 0) titleWidth_ += kQDSettingsTitleMargin;
    endResetModel();
}

bool QDSettingsTreeModel::buildRows() {
    if (!settings_) return true;
    NRef<NMutableArray> form = settings_->formModel(kQDSettingsModelKindDesktop, nullptr);
    if (!form) return true;
    NRef<QDSettingsModel> current = settings_;
    NMutableDictionary* lastHeader = nullptr;
    int uniqueId = 0;
    for (uint64_t i = 0, n = form->count(); i < n; ++i) {
        NObject* element = form->objectAtIndexNoRetain(i);
        NRef<NMutableDictionary> node;
        if (NString* key = ncast<NString>(element)) {
            NRef<NDictionary> descriptor = current->propertyDescriptorForKey(key);
            if (!descriptor) {
                nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "bad model item [%N], skipping.", key);
                continue;
            }
            node = nnew<NMutableDictionary>();
            node->setObjectForKey(key, kQDSettingsItemID);
            NRef<NMutableArray> keys = descriptor->allKeys();
            for (uint64_t k = 0; k < keys->count(); ++k) {
                NObject* entryKey = keys->objectAtIndexNoRetain(k);
                node->setObjectForKey(descriptor->objectForKeyNoRetain(entryKey), entryKey);
            }
        } else if (NDictionary* item = ncast<NDictionary>(element)) {
            node = item->mutableDictionaryCopy();
        } else {
            nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "bad model item [%N], skipping.", element);
            continue;
        }
        node->setObjectForKey(NMutableArray::array().get(), kQDSettingsNodeItems);
        node->setObjectForKey(NNumber::numberWithInt(uniqueId++).get(), kQDSettingsNodeUniqueId);

        NString* type = ncast<NString>(node->objectForKeyNoRetain(kQDSettingsItemType));
        if (type && type->isEqual(kQDSettingsItemSectionHeader)) {
            node->setObjectForKey(NMutableArray::array().get(), kQDSettingsNodeSubheaders);
            if (QDSettingsModel* submodel =
                    ncast<QDSettingsModel>(node->objectForKeyNoRetain(kQDSettingsItemSectionSubmodel))) {
                current = NRef<QDSettingsModel>(submodel);
            }
            node->setObjectForKey(current.get(), kQDSettingsNodeSubmodel);
            const int level = nodeInt(node.get(), kQDSettingsItemSectionLevel, 0);
            if (level == kQDSettingsSectionLevelSection) {
                node->setObjectForKey(NNumber::numberWithInt(static_cast<int32_t>(rows_->count())).get(),
                                      kQDSettingsNodeRowIndex);
                rows_->addObject(node.get());
            } else if (level == kQDSettingsSectionLevelSubsection) {
                NMutableDictionary* top = ncast<NMutableDictionary>(rows_->lastObject().get());
                if (!top) {
                    nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug,
                         "bad model, subsection header without a section header.");
                    return false;
                }
                NMutableArray* subheaders = nodeArray(top, kQDSettingsNodeSubheaders);
                node->setObjectForKey(top, kQDSettingsNodeParent);
                node->setObjectForKey(NNumber::numberWithInt(static_cast<int32_t>(subheaders->count())).get(),
                                      kQDSettingsNodeRowIndex);
                subheaders->addObject(node.get());
            } else {
                nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "bad model, header level [%d].", level);
                return false;
            }
            lastHeader = node.get();
            continue;
        }
        if (!lastHeader) {
            nlog(kQDSettingsTreeModelTag, this, kNLogLevelDebug, "bad model, item without proper header.");
            return false;
        }
        NMutableArray* items = nodeArray(lastHeader, kQDSettingsNodeItems);
        node->setObjectForKey(lastHeader, kQDSettingsNodeParent);
        node->setObjectForKey(NNumber::numberWithInt(static_cast<int32_t>(items->count())).get(),
                              kQDSettingsNodeRowIndex);
        items->addObject(node.get());
        measureTitle(node.get());
    }
    return true;
}

void QDSettingsTreeModel::measureTitle(NMutableDictionary* node) {
    NString* key = ncast<NString>(node->objectForKeyNoRetain(kQDSettingsItemID));
    NString* title = ncast<NString>(node->objectForKeyNoRetain(kQDSettingsItemLocalizedTitle));
    NString* type = ncast<NString>(node->objectForKeyNoRetain(kQDSettingsItemType));
    if ((!key && !title) || !type) return;
    if (type->isEqual(kQDSettingsItemBool) || type->isEqual(kQDSettingsItemHint)) return;
    NRef<NString> shown = title ? NRef<NString>(title) : titleForKey(key);
    const int width = titleMetrics_.horizontalAdvance(NStringQt::toQString(shown.get()));
    if (width > titleWidth_) titleWidth_ = width;
}
