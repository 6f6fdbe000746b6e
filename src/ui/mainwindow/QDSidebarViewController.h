// The main window's sidebar: the list of groups on the window's left. "All computers" comes first,
// the user's groups follow in their stored order; choosing an item tells the window which scanner
// to show (`onScannerChanged`, with the item's scanner uid). The sidebar also makes and renames
// groups (a name asked for in a string requester; the server list stores them).
//
// Owned by the main window (its widget is a child of the window's splitter). GUI thread only.
#pragma once

#include <QString>
#include <functional>

#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class QDServerList;
class QDServerListView;
class QListWidget;
class QListWidgetItem;
class QWidget;

class QDSidebarViewController {
public:
    QDSidebarViewController(QDServerListView* serverListView, QWidget* parent);
    ~QDSidebarViewController();
    QDSidebarViewController(const QDSidebarViewController&) = delete;
    QDSidebarViewController& operator=(const QDSidebarViewController&) = delete;

    QWidget* widget() const;
    QListWidget* groupList() const { return list_; }

    // Selects the item of the uid (an unknown uid selects All computers); the window hears of it.
    void selectScanner(NString* uid);
    // The uid of the selected item and whether it is a stored group (All computers included).
    NRef<NString> currentScannerUID(bool* isGroup = nullptr) const;
    // Builds the items again from the server list's groups, the selection kept where it still exists.
    void reloadGroupList();
    // Asks for a name and stores a new group, which is then selected.
    void addCategory();
    // Asks for a new name of the selected group; All computers cannot be renamed.
    void renameSelectedGroup();
    bool canRenameSelectedGroup() const;
    bool hasFocus() const;

    // The selected item changed (its scanner uid).
    std::function<void(NString* uid)> onScannerChanged;

private:
    void selectionChanged();
    NRef<QDServerList> serverList() const;

    NRef<QDServerListView> serverListView_;
    QListWidget* list_;  // owned by its Qt parent
    bool reloading_ = false;
};
