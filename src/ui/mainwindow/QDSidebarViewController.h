// The main window's sidebar, its left pane. From top to bottom: the cloud account entry, the
// quick-connect entry "Ready Relay" (both only while the policy allows the cloud), the nearby
// computers found on the local network with their number, the section title "Stored", and the group
// list (All computers first, then the user's groups). Exactly one entry or group is current; the
// sidebar tells the window which one by its scanner uid (`scannerChanged`): "__sidebar_item_uid_cloud__",
// "__sidebar_item_uid_qc__", the unified network scanner's uid, or the group's uid. It offers the
// context menus of the cloud entry (Log out) and of the nearby entry (Refresh or Stop, Use LAN
// scanner), passes on the group list's requests (a group to remove, computers dropped on a group),
// and lets the Up and Down keys move through every entry and group.
//
// Made once by the main window, which places `widget` in its splitter. GUI thread only. Log tag
// "SidebarViewController"; the lines marked as actions are logged as user actions.
#pragma once

#include <QList>
#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QString>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDGroupListViewController;
class QDNetScanner;
class QDNetScannerView;
class QDServerList;
class QDServerListView;
class QDSidebarItem;
class QDSidebarSectionLabel;
class QDSidebarTabOrder;
class QPushButton;
class QWidget;

class QDSidebarViewController : public QObject {
    Q_OBJECT
public:
    QDSidebarViewController(QDServerListView* serverListView, QObject* parent);
    ~QDSidebarViewController() override;

    QWidget* widget() const { return baseWidget_; }
    // Makes the entry of the uid current (an unknown uid: All computers); reported by scannerChanged.
    void selectScanner(NString* uid);
    // The current entry's uid, and whether it is a group row.
    NRef<NString> currentScannerUID(bool* isGroup = nullptr) const;
    bool hasFocus() const;
    void scannerViewUpdated(QDNetScannerView* view);
    void reloadGroupList();
    void updateCloudItem();
    void updateNearbyItem();
    bool canRenameSelectedGroup() const;

    // ---- parts, for the window and the tests ----
    QDGroupListViewController* groupList() const { return groupList_; }
    QDSidebarItem* cloudItem() const { return cloudItem_; }
    QDSidebarItem* quickConnectItem() const { return qcItem_; }
    QDSidebarItem* nearbyItem() const { return nearbyItem_; }
    QDSidebarSectionLabel* sectionLabel() const { return sectionLabel_; }
    QDSidebarTabOrder* tabOrder() const { return tabOrder_; }
    QMenu* nearbyMenu() const { return nearbyMenu_; }
    QMenu* cloudMenu() const { return cloudMenu_; }

signals:
    void scannerChanged(NString* scannerUID);
    void scannerRemovalRequested(QDNetScanner* scanner);
    void serversDropped(QList<QString> servers, QString fromCategoryUID, QString toCategoryUID);
    void scannerChangedState(NString* scannerUID);

public slots:
    void addCategory();
    void renameSelectedGroup();

protected slots:
    void selectedGroupChanged(QDNetScanner* group);
    void cloudItemToggled(bool isChecked);
    void qcItemToggled(bool isChecked);
    void nearbyItemToggled(bool isChecked);
    void tabOrderMovedTo(QObject* o);
    void nearbyContextMenuRequested(QPoint pos);
    void nearbyContextMenuRefreshAction();
    void nearbyContextMenuUseLANAction(bool state);
    void cloudContextMenuRequested(QPoint pos);
    void cloudContextMenuLogoutAction();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void checkItem(QPushButton* item);
    void selectAllComputers();
    bool cloudAllowed() const;

    NRef<QDServerListView> serverListView_;
    NRef<QDServerList> serverList_;
    QDSidebarTabOrder* tabOrder_ = nullptr;
    bool toggling_ = false;
    QWidget* baseWidget_ = nullptr;  // owned here (no Qt parent)
    QDSidebarItem* cloudItem_ = nullptr;
    QDSidebarItem* qcItem_ = nullptr;
    QDSidebarItem* nearbyItem_ = nullptr;
    QDSidebarSectionLabel* sectionLabel_ = nullptr;
    QDGroupListViewController* groupList_ = nullptr;
    QPointer<QMenu> nearbyMenu_;
    QPointer<QMenu> cloudMenu_;
};
