#include "ui/mainwindow/QDSidebarViewController.h"

#include <QCoreApplication>
#include <QListWidget>

#include "discovery/QDNetScannerStored.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "ui/widgets/QDStringRequester.h"

namespace {
constexpr char kQDSidebarViewControllerTag[] = "Sidebar";
constexpr int kQDSidebarUidRole = Qt::UserRole + 1;

QString sidebarText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

// Asks for a group name; empty when cancelled.
QString askGroupName(QWidget* parent, const QString& message, const QString& current) {
    QDStringRequester requester(parent);
    requester.setMessage(message);
    requester.setText(current);
    requester.setAllowsEmpty(false);
    requester.setTrimsWhitespace(true);
    if (requester.exec() != QDialog::Accepted) return QString();
    return requester.text().trimmed();
}
}  // namespace

QDSidebarViewController::QDSidebarViewController(QDServerListView* serverListView, QWidget* parent)
    : serverListView_(serverListView), list_(new QListWidget(parent)) {
    list_->setObjectName(QStringLiteral("sidebarGroupList"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setFrameShape(QFrame::NoFrame);
    QObject::connect(list_, &QListWidget::itemSelectionChanged, list_, [this] { selectionChanged(); });
    reloadGroupList();
}

QDSidebarViewController::~QDSidebarViewController() = default;

QWidget* QDSidebarViewController::widget() const {
    return list_;
}

NRef<QDServerList> QDSidebarViewController::serverList() const {
    return serverListView_ ? serverListView_->serverList() : NRef<QDServerList>();
}

void QDSidebarViewController::reloadGroupList() {
    NRef<NString> selected = currentScannerUID();
    reloading_ = true;
    list_->clear();
    NRef<QDServerList> shared = serverList();
    NRef<NMutableArray> scanners = shared ? shared->scanners() : NRef<NMutableArray>();
    for (uint64_t i = 0, n = scanners ? scanners->count() : 0; i < n; ++i) {
        auto* scanner = ncast<QDNetScannerStored>(scanners->objectAtIndexNoRetain(i));
        if (!scanner) continue;
        NRef<NString> uid = scanner->uid();
        NRef<NString> name = scanner->name();
        auto* item = new QListWidgetItem(NStringQt::toQString(name.get()), list_);
        item->setData(kQDSidebarUidRole, NStringQt::toQString(uid.get()));
    }
    reloading_ = false;
    // The window is told by selectScanner when the selection moved.
    if (selected) {
        const QString wanted = NStringQt::toQString(selected.get());
        for (int row = 0; row < list_->count(); ++row)
            if (list_->item(row)->data(kQDSidebarUidRole).toString() == wanted) {
                reloading_ = true;
                list_->setCurrentRow(row);
                reloading_ = false;
                return;
            }
    }
}

void QDSidebarViewController::selectScanner(NString* uid) {
    const QString wanted = uid ? NStringQt::toQString(uid) : QString();
    int found = -1;
    for (int row = 0; row < list_->count() && found < 0; ++row)
        if (list_->item(row)->data(kQDSidebarUidRole).toString() == wanted) found = row;
    if (found < 0) {
        // A uid that names no item leads to All computers.
        NRef<QDServerList> shared = serverList();
        NRef<QDNetScannerStored> all = shared ? shared->allServersScanner() : NRef<QDNetScannerStored>();
        NRef<NString> allUid = all ? all->uid() : NRef<NString>();
        const QString allText = NStringQt::toQString(allUid.get());
        for (int row = 0; row < list_->count() && found < 0; ++row)
            if (list_->item(row)->data(kQDSidebarUidRole).toString() == allText) found = row;
    }
    if (found < 0) return;
    if (list_->currentRow() == found) {
        selectionChanged();  // the window still hears which scanner to show
        return;
    }
    list_->setCurrentRow(found);
}

NRef<NString> QDSidebarViewController::currentScannerUID(bool* isGroup) const {
    QListWidgetItem* item = list_->currentItem();
    if (isGroup) *isGroup = item != nullptr;  // every item is a stored group
    if (!item) return nullptr;
    return NStringQt::stringWithQString(item->data(kQDSidebarUidRole).toString());
}

void QDSidebarViewController::selectionChanged() {
    if (reloading_) return;
    NRef<NString> uid = currentScannerUID();
    if (uid && onScannerChanged) onScannerChanged(uid.get());
}

void QDSidebarViewController::addCategory() {
    NRef<QDServerList> shared = serverList();
    if (!shared) return;
    const QString name =
        askGroupName(list_->window(),
                     sidebarText("Enter the name of the new group:", "[Qt] Main Window - label"), QString());
    if (name.isEmpty()) return;
    NRef<NString> unique =
        shared->uniqueNameForGroup(NStringQt::stringWithQString(QString(name)).get(), nullptr);
    NRef<QDNetScannerStored> group = QDNetScannerStored::create(nullptr, unique.get(), shared.get());
    if (!group) return;
    nlog(kQDSidebarViewControllerTag, this, kNLogLevelDebug, "adding group [%N].", unique.get());
    shared->addScanners(NArray::arrayWithObject(group.get()).get());
    reloadGroupList();
    NRef<NString> uid = group->uid();
    selectScanner(uid.get());
}

bool QDSidebarViewController::canRenameSelectedGroup() const {
    NRef<QDServerList> shared = serverList();
    NRef<NString> uid = currentScannerUID();
    if (!shared || !uid) return false;
    NRef<QDNetScannerStored> all = shared->allServersScanner();
    NRef<NString> allUid = all ? all->uid() : NRef<NString>();
    return !uid->isEqual(allUid.get()) && shared->scannerForCategoryUID(uid.get());
}

void QDSidebarViewController::renameSelectedGroup() {
    if (!canRenameSelectedGroup()) return;
    NRef<QDServerList> shared = serverList();
    NRef<NString> uid = currentScannerUID();
    NRef<QDNetScannerStored> group = shared->scannerForCategoryUID(uid.get());
    NRef<NString> old = group->name();
    const QString name = askGroupName(
        list_->window(), sidebarText("Enter the new name of the group:", "[Qt] Main Window - label"),
        NStringQt::toQString(old.get()));
    if (name.isEmpty()) return;
    NRef<NString> unique =
        shared->uniqueNameForGroup(NStringQt::stringWithQString(QString(name)).get(), uid.get());
    group->setName(unique.get());
    shared->updateScanner(group.get());
    reloadGroupList();
}

bool QDSidebarViewController::hasFocus() const {
    return list_->hasFocus();
}
