#include "ui/mainwindow/QDSidebarViewController.h"

#include <QButtonGroup>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QVBoxLayout>

#include "discovery/QDNetScannerInet.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "settings/QDGlobalPolicy.h"
#include "ui/mainwindow/QDGroupListViewController.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/mainwindow/QDSidebarItem.h"
#include "ui/mainwindow/QDSidebarTheme.h"

namespace {
constexpr char kQDSidebarViewControllerTag[] = "SidebarViewController";
// The baseWidget's narrowest width.
constexpr int kQDSidebarMinimumWidth = 150;

QString sidebarText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}
}  // namespace

QDSidebarViewController::QDSidebarViewController(QDServerListView* serverListView, QObject* parent)
    : QObject(parent),
      serverListView_(serverListView),
      serverList_(serverListView ? serverListView->serverList() : NRef<QDServerList>()) {
    tabOrder_ = new QDSidebarTabOrder(this);
    baseWidget_ =
        new QDMainWindowBackground(qdSidebarColor(kQDThemeColorSidebarBackground, kQDSidebarStateNormal));
    baseWidget_->setAcceptDrops(false);
    baseWidget_->setMouseTracking(true);
    baseWidget_->setObjectName(QStringLiteral("baseWidget"));
    auto* layout = new QVBoxLayout(baseWidget_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    if (QDGlobalPolicy::isCloudAllowed()) {
        cloudItem_ = new QDSidebarItem(kQDSidebarItemKindCloud, baseWidget_);
        cloudItem_->setCheckable(true);
        cloudItem_->setChecked(false);
        connect(cloudItem_, &QPushButton::toggled, this, &QDSidebarViewController::cloudItemToggled);
        connect(cloudItem_, &QDSidebarItem::contextMenuRequested, this,
                &QDSidebarViewController::cloudContextMenuRequested);
        updateCloudItem();
        qcItem_ = new QDSidebarItem(kQDSidebarItemKindQuickConnect, baseWidget_);
        qcItem_->setCheckable(true);
        qcItem_->setChecked(false);
        qcItem_->setTitle(sidebarText("Ready Relay", "[qt] Main Window - label"));
        connect(qcItem_, &QPushButton::toggled, this, &QDSidebarViewController::qcItemToggled);
    }
    nearbyItem_ = new QDSidebarItem(kQDSidebarItemKindNearby, baseWidget_);
    nearbyItem_->setCheckable(true);
    nearbyItem_->setChecked(false);
    connect(nearbyItem_, &QPushButton::toggled, this, &QDSidebarViewController::nearbyItemToggled);
    connect(nearbyItem_, &QDSidebarItem::contextMenuRequested, this,
            &QDSidebarViewController::nearbyContextMenuRequested);
    updateNearbyItem();

    sectionLabel_ = new QDSidebarSectionLabel(sidebarText("Stored", "[Qt] Main Window - label"), baseWidget_);

    groupList_ = new QDGroupListViewController(serverListView, baseWidget_);
    connect(groupList_, &QDGroupListViewController::selectedScannerChanged, this,
            &QDSidebarViewController::selectedGroupChanged);
    connect(groupList_, &QDGroupListViewController::tabMovedUpFromList, this,
            [this] { tabOrder_->selectPrevious(groupList_); });
    connect(groupList_, &QDGroupListViewController::serversDroppedSignal, this,
            &QDSidebarViewController::serversDropped);
    connect(groupList_, &QDGroupListViewController::scannerRemoveButtonPressedSignal, this,
            &QDSidebarViewController::scannerRemovalRequested);

    // Not exclusive: the toggle slots keep one entry checked, and a group row may be current instead.
    auto* buttons = new QButtonGroup(baseWidget_);
    buttons->setExclusive(false);
    for (QDSidebarItem* item : {cloudItem_, qcItem_, nearbyItem_})
        if (item) buttons->addButton(item);

    if (cloudItem_) layout->addWidget(cloudItem_);
    if (qcItem_) layout->addWidget(qcItem_);
    layout->addWidget(nearbyItem_);
    layout->addWidget(sectionLabel_);
    layout->addWidget(groupList_->widget(), 1);
    baseWidget_->setMinimumWidth(kQDSidebarMinimumWidth);

    for (QObject* o : {static_cast<QObject*>(cloudItem_), static_cast<QObject*>(qcItem_),
                       static_cast<QObject*>(nearbyItem_), static_cast<QObject*>(groupList_)})
        if (o) tabOrder_->addObject(o);
    connect(tabOrder_, &QDSidebarTabOrder::selectObject, this, &QDSidebarViewController::tabOrderMovedTo);

    for (QDSidebarItem* item : {cloudItem_, qcItem_, nearbyItem_})
        if (item) item->installEventFilter(this);
    updateCloudItem();
}

QDSidebarViewController::~QDSidebarViewController() {
    if (nearbyMenu_) delete nearbyMenu_.data();
    if (cloudMenu_) delete cloudMenu_.data();
    // The group list's widget lives in the base widget; its controller is a child of this object.
    delete groupList_;
    groupList_ = nullptr;
    delete baseWidget_;
}

bool QDSidebarViewController::cloudAllowed() const {
    return cloudItem_ && qcItem_;
}

// ---- choosing an entry ----

void QDSidebarViewController::cloudItemToggled(bool isChecked) {
    if (!cloudAllowed() || !isChecked || toggling_) return;
    toggling_ = true;
    qcItem_->setChecked(false);
    nearbyItem_->setChecked(false);
    groupList_->selectScanner(nullptr);
    emit scannerChanged(NSTR("__sidebar_item_uid_cloud__"));
    toggling_ = false;
}

void QDSidebarViewController::qcItemToggled(bool isChecked) {
    if (!cloudAllowed() || !isChecked || toggling_) return;
    toggling_ = true;
    cloudItem_->setChecked(false);
    nearbyItem_->setChecked(false);
    groupList_->selectScanner(nullptr);
    emit scannerChanged(NSTR("__sidebar_item_uid_qc__"));
    toggling_ = false;
}

void QDSidebarViewController::nearbyItemToggled(bool isChecked) {
    if (!isChecked || toggling_) return;
    toggling_ = true;
    if (cloudAllowed()) {
        cloudItem_->setChecked(false);
        qcItem_->setChecked(false);
    }
    groupList_->selectScanner(nullptr);
    NRef<QDNetScannerLocal> unified = serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
    NRef<NString> uid = unified ? unified->uid() : NRef<NString>();
    emit scannerChanged(uid.get());
    toggling_ = false;
}

void QDSidebarViewController::selectedGroupChanged(QDNetScanner* group) {
    if (!group) return;
    // The entries give up their check quietly: the group is what the window is told of.
    const bool wasToggling = toggling_;
    toggling_ = true;
    for (QDSidebarItem* item : {cloudItem_, qcItem_, nearbyItem_})
        if (item) item->setChecked(false);
    toggling_ = wasToggling;
    NRef<NString> uid = group->uid();
    emit scannerChanged(uid.get());
}

void QDSidebarViewController::checkItem(QPushButton* item) {
    if (!item) return;
    item->setChecked(true);
    item->setFocus(Qt::OtherFocusReason);
}

void QDSidebarViewController::selectAllComputers() {
    NRef<QDNetScannerStored> all =
        serverList_ ? serverList_->allServersScanner() : NRef<QDNetScannerStored>();
    NRef<QDNetScannerView> view =
        all && serverListView_ ? serverListView_->viewForScanner(all.get()) : nullptr;
    groupList_->selectScanner(view.get());
    groupList_->focusTable();
}

void QDSidebarViewController::selectScanner(NString* uid) {
    if (!uid) return;
    if (cloudAllowed() && uid->isEqual(NSTR("__sidebar_item_uid_cloud__"))) {
        checkItem(cloudItem_);
        return;
    }
    if (cloudAllowed() && uid->isEqual(NSTR("__sidebar_item_uid_qc__"))) {
        checkItem(qcItem_);
        return;
    }
    NRef<QDNetScanner> scanner = serverList_ ? serverList_->scannerWithUID(uid) : NRef<QDNetScanner>();
    if (!scanner) {
        selectAllComputers();
        return;
    }
    switch (scanner->scannerKind()) {
        case 0: {
            NRef<QDNetScannerView> view = serverListView_->viewForScanner(scanner.get());
            groupList_->selectScanner(view.get());
            groupList_->focusTable();
            break;
        }
        case 1:
            checkItem(nearbyItem_);
            groupList_->selectScanner(nullptr);
            break;
        default:
            break;
    }
}

NRef<NString> QDSidebarViewController::currentScannerUID(bool* isGroup) const {
    if (isGroup) *isGroup = false;
    if (nearbyItem_->isChecked()) {
        NRef<QDNetScannerLocal> unified =
            serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
        return unified ? unified->uid() : NRef<NString>();
    }
    if (cloudAllowed() && qcItem_->isChecked()) return NRef<NString>(NSTR("__sidebar_item_uid_qc__"));
    if (cloudAllowed() && cloudItem_->isChecked()) return NRef<NString>(NSTR("__sidebar_item_uid_cloud__"));
    if (isGroup) *isGroup = true;
    NRef<QDNetScannerStored> group = groupList_->selectedGroup();
    return group ? group->uid() : NRef<NString>();
}

bool QDSidebarViewController::hasFocus() const {
    if (groupList_->tableHasFocus()) return true;
    for (QDSidebarItem* item : {cloudItem_, qcItem_, nearbyItem_})
        if (item && item->hasFocus()) return true;
    return false;
}

void QDSidebarViewController::scannerViewUpdated(QDNetScannerView* view) {
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    if (!scanner) return;
    if (scanner->scannerKind() == 0)
        groupList_->updateScanner(view);
    else if (scanner->scannerKind() == 1)
        updateNearbyItem();
}

void QDSidebarViewController::reloadGroupList() {
    groupList_->reloadGroups();
}

bool QDSidebarViewController::canRenameSelectedGroup() const {
    bool isGroup = false;
    currentScannerUID(&isGroup);
    return isGroup && groupList_->canRenameSelectedGroup();
}

void QDSidebarViewController::addCategory() {
    groupList_->askGroupName(nullptr);
}

void QDSidebarViewController::renameSelectedGroup() {
    NRef<QDNetScannerStored> group = groupList_->selectedGroup();
    if (group) groupList_->askGroupName(group.get());
}

// ---- the entries' contents ----

void QDSidebarViewController::updateNearbyItem() {
    NRef<QDNetScannerLocal> unified = serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
    NRef<QDNetScannerView> view =
        unified && serverListView_ ? serverListView_->viewForScanner(unified.get()) : nullptr;
    NRef<NMutableArray> items = view ? view->items() : NRef<NMutableArray>();
    nearbyItem_->setCount(items ? items->count() : 0);
    const bool useLAN = unified && unified->boolForKey(NSTR("kNetScannerUnifiedUseLAN"));
    nearbyItem_->setTitle(useLAN ? sidebarText("Nearby (Bonjour + LAN)", "[qt] Main Window - label")
                                 : sidebarText("Nearby (Bonjour)", "[qt] Main Window - label"));
}

void QDSidebarViewController::updateCloudItem() {
    if (!cloudItem_) return;
    NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
    NRef<NString> email = connection ? connection->email() : NRef<NString>();
    if (!email) {
        cloudItem_->setTitle(sidebarText("Sign in", "[qt] Main Window - label"));
        cloudItem_->setSubtitle(QString());
    } else {
        NRef<QDNetScannerInet> cloud = serverList_ ? serverList_->inetScanner() : NRef<QDNetScannerInet>();
        NRef<NString> name = cloud ? cloud->accountDisplayName() : NRef<NString>();
        cloudItem_->setTitle(NStringQt::toQString(name ? name.get() : email.get()));
        const int32_t status = cloud ? cloud->connectionStatus() : kQDNetScannerInetStatusNoLogin;
        QString line;
        if (status == kQDNetScannerInetStatusNoLogin) {
            line = sidebarText("Not logged in", "[qt] Main Menu - label");
        } else if (status == kQDNetScannerInetStatusListed) {
            line = sidebarText("Ready", "[qt] Main Window - label");
        } else {
            NRef<NString> text = cloud ? cloud->currentStatusText() : QDNetScannerInet::statusText(status);
            line =
                text ? NStringQt::toQString(text.get()) : QStringLiteral("Unknown status (%1)").arg(status);
        }
        cloudItem_->setSubtitle(line);
    }
    NRef<NData> picture = connection ? connection->profileImage() : NRef<NData>();
    cloudItem_->setPicture(picture.get());
}

// ---- keyboard ----

bool QDSidebarViewController::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        bool moved = false;
        if (key == Qt::Key_Down) moved = tabOrder_->selectNext(watched);
        if (key == Qt::Key_Up) moved = tabOrder_->selectPrevious(watched);
        if (moved) return true;
    }
    return QObject::eventFilter(watched, event);
}

void QDSidebarViewController::tabOrderMovedTo(QObject* o) {
    if (auto* button = qobject_cast<QPushButton*>(o)) {
        checkItem(button);
        return;
    }
    if (o == groupList_) selectAllComputers();
}

// ---- context menus ----

void QDSidebarViewController::nearbyContextMenuRequested(QPoint pos) {
    if (nearbyMenu_) {
        nearbyMenu_->close();
        nearbyMenu_->deleteLater();
    }
    auto* menu = new QMenu(baseWidget_);
    nearbyMenu_ = menu;
    NRef<QDNetScannerLocal> unified = serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
    if (unified && unified->canRefresh()) {
        const bool running = unified->isScanning();
        QAction* refresh =
            menu->addAction(running ? sidebarText("Stop", "[qt] Main Window - context menu item")
                                    : sidebarText("Refresh", "[qt] Main Window - context menu item"));
        refresh->setData(running);
        connect(refresh, &QAction::triggered, this, &QDSidebarViewController::nearbyContextMenuRefreshAction);
    }
    QAction* useLAN = menu->addAction(sidebarText("Use LAN scanner", "[qt] Main Window - context menu item"));
    useLAN->setCheckable(true);
    useLAN->setChecked(unified && unified->boolForKey(NSTR("kNetScannerUnifiedUseLAN")));
    connect(useLAN, &QAction::toggled, this, &QDSidebarViewController::nearbyContextMenuUseLANAction);
    menu->popup(nearbyItem_->mapToGlobal(pos));
}

void QDSidebarViewController::nearbyContextMenuRefreshAction() {
    NRef<QDNetScannerLocal> unified = serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
    if (!unified) return;
    auto* action = qobject_cast<QAction*>(sender());
    const bool wasRunning = action && action->data().toBool();
    const bool running = unified->isScanning();
    if (wasRunning && running) {
        nlogAction(kQDSidebarViewControllerTag, this, "nearby stop.");
        unified->stopScan();
    } else if (!wasRunning && !running) {
        nlogAction(kQDSidebarViewControllerTag, this, "nearby refresh.");
        unified->refresh();
    }
    NRef<NString> uid = unified->uid();
    emit scannerChangedState(uid.get());
}

void QDSidebarViewController::nearbyContextMenuUseLANAction(bool state) {
    nlogAction(kQDSidebarViewControllerTag, this, "use LAN [%d].", state ? 1 : 0);
    NRef<QDNetScannerLocal> unified = serverList_ ? serverList_->unifiedScanner() : NRef<QDNetScannerLocal>();
    if (!unified || unified->boolForKey(NSTR("kNetScannerUnifiedUseLAN")) == state) return;
    if (unified->setBoolForKey(state, NSTR("kNetScannerUnifiedUseLAN")).code() != NResultOK) return;
    unified->refresh();
    NRef<NString> uid = unified->uid();
    emit scannerChangedState(uid.get());
    updateNearbyItem();
}

void QDSidebarViewController::cloudContextMenuRequested(QPoint pos) {
    NRef<QDNetScannerInet> cloud = serverList_ ? serverList_->inetScanner() : NRef<QDNetScannerInet>();
    const int32_t status = cloud ? cloud->connectionStatus() : kQDNetScannerInetStatusNoLogin;
    if (!cloudItem_ ||
        (status != kQDNetScannerInetStatusListed && status != kQDNetScannerInetStatusConfirmRequired))
        return;
    if (cloudMenu_) {
        cloudMenu_->close();
        cloudMenu_->deleteLater();
    }
    auto* menu = new QMenu(baseWidget_);
    cloudMenu_ = menu;
    QAction* logout = menu->addAction(sidebarText("Log out", "[qt] Main Window - context menu item"));
    connect(logout, &QAction::triggered, this, &QDSidebarViewController::cloudContextMenuLogoutAction);
    menu->popup(cloudItem_->mapToGlobal(pos));
}

void QDSidebarViewController::cloudContextMenuLogoutAction() {
    nlogAction(kQDSidebarViewControllerTag, this, "cloud logout.");
    if (serverList_) serverList_->logout();
}
