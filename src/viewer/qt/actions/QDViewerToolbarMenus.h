// The Qt menus of a viewer window's floating toolbar: one dropdown per selector item (displays, scale,
// other settings) and the lazily built "more" menu, which offers every toolbar control that did not fit
// into the toolbar's row. The toolbar controller owns one `QDViewerToolbarMenus` and hands it the model
// items; the menus turn a chosen entry back into an action name with its parameter and send it to the
// host (the controller, which passes it to the viewer's performAction).
//
// What the menus attach to Qt objects: a top-level menu (and each selector or slider submenu of the
// "more" menu) carries the property "__menutype__" (the item's type, "__more__" for the "more" menu);
// every action carries its action name as `QAction::data` and the property "__ismore__". A menu entry's
// parameter stays here, keyed by the action's identity, never on the action. Entry titles are shown as
// plain text: an ampersand in a remote display's name is shown, never taken as a shortcut marker.
//
// Threading: GUI thread only; signals use automatic connections. Lifetime: owned by the toolbar
// controller; `teardown` (also run by the destructor) closes every menu and deletes it later, and
// detaches the bridge, so a signal of a menu still on screen reaches nothing. Log tag "ViewerToolbar".
#pragma once

#include <QMenu>
#include <QObject>
#include <QPoint>
#include <QPointer>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "foundation/containers/NArray.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/core/NObject.h"

class NString;
class QAction;
class QActionGroup;
class QDViewerToolbarMenus;

// What the menus ask of the toolbar controller.
class MQDToolbarMenuHost {
public:
    // A chosen entry: the action name and its parameter (null when the entry has none).
    virtual void menuPerformAction(NString* action, NObject* param) = 0;
    // The last open menu closed: hide the toolbar unless the pointer is over it or it is pinned.
    virtual void menuHideToolbarUnlessPointerOver() = 0;
    // The menu of this control key closed ("__more__" or a selector's item type): unselect its button.
    virtual void menuUnselectControl(NString* key) = 0;
    // Whether the control stored under the key was placed in the toolbar's row (a group button's
    // action name, a selector's, single button's or slider's item type).
    virtual bool menuControlFits(NString* key) = 0;

protected:
    ~MQDToolbarMenuHost() = default;
};

// Every menu the toolbar makes: a press that closes a popup is not delivered again to the widget
// under the pointer.
class QDViewerToolbarMenu : public QMenu {
public:
    using QMenu::QMenu;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The receiver of the menus' Qt signals. A detached bridge's slots return at once.
class QDViewerToolbarControllerQtBridge : public QObject {
    Q_OBJECT
public:
    explicit QDViewerToolbarControllerQtBridge(QDViewerToolbarMenus* menus) : menus_(menus) {}
    void detach() { menus_ = nullptr; }
    bool isDetached() const { return menus_ == nullptr; }

public slots:
    void actionToggled(bool checked);
    void menuAboutToShow();
    void menuAboutToHide();

private:
    QDViewerToolbarMenus* menus_;
};

class QDViewerToolbarMenus {
public:
    explicit QDViewerToolbarMenus(MQDToolbarMenuHost* host);
    ~QDViewerToolbarMenus();
    QDViewerToolbarMenus(const QDViewerToolbarMenus&) = delete;
    QDViewerToolbarMenus& operator=(const QDViewerToolbarMenus&) = delete;

    // ---- the controller's build, update and teardown ----
    // A new bridge for a new build (the previous one is detached and deleted later).
    void beginBuild();
    // Closes and deletes (later) every menu, detaches and deletes the bridge, empties the parameters,
    // entries and open menus, marks the "more" menu stale.
    void teardown();
    // Builds the dropdown of a selector item (its "children", menu type = its type) and keeps it under
    // the item index; `disabled` is the model-wide flag.
    QMenu* setSelectorMenu(int64_t index, NDictionary* item, bool disabled);
    // Update in place: the selector's old menu loses its actions, is closed and deleted later, and a new
    // one is built from the item.
    QMenu* replaceSelectorMenu(int64_t index, NDictionary* item, bool disabled);
    QMenu* selectorMenu(int64_t index) const;
    // The start of an update in place: the selector menus' parameters are forgotten.
    void clearMenuParams();
    // A new model: an open "more" menu closes, and it is rebuilt at its next showing.
    void modelChanged();

    // ---- showing ----
    // Pops the selector's menu up with its top-left corner at the global point.
    void showSelectorMenu(int64_t index, QPoint globalTopLeft);
    // Rebuilds the "more" menu from the model when it is stale, shows the entries of the controls that
    // do not fit and pops it up at the global point.
    void showMoreMenu(NDictionary* model, QPoint globalTopLeft);
    // Only the rebuild and visibility steps of showMoreMenu (tests inspect the menu without a popup).
    QMenu* prepareMoreMenu(NDictionary* model);
    bool isMenuShown() const { return !openMenus_.empty(); }

    // ---- building (also used by the controller's tests) ----
    QMenu* buildMenu(QMenu* parent, NString* title, NString* menuType, NArray* entries, bool isMore,
                     bool disabled);

    // ---- the bridge's calls ----
    void actionTriggered(QAction* action);
    void menuOpened(NString* menuType);
    void menuClosed(NString* menuType);

    // ---- inspection ----
    QMenu* moreMenu() const { return moreMenu_.data(); }
    bool isMoreStale() const { return moreStale_; }
    bool knowsAction(QAction* action) const;
    uint64_t knownActionCount() const { return knownActions_.size(); }
    // The open menus' types, in the order they opened.
    const std::vector<NRef<NString>>& openMenus() const { return openMenus_; }
    // The "more" menu's actions standing for the control under the key (empty when none).
    std::vector<QAction*> moreEntriesFor(NString* key) const;
    QDViewerToolbarControllerQtBridge* bridge() const { return bridge_.data(); }

private:
    void forgetActions(QMenu* menu);
    void closeAndDeleteLater(QMenu* menu);
    void addMoreEntry(NString* key, QAction* action);
    void rebuildMoreMenu(NDictionary* model);
    void syncMoreVisibility(NDictionary* model);
    QAction* addMoreButtonAction(QMenu* menu, NDictionary* subItem, bool disabled, bool checkable,
                                 QActionGroup* group);

    MQDToolbarMenuHost* host_;
    QPointer<QDViewerToolbarControllerQtBridge> bridge_;
    std::map<int64_t, QPointer<QMenu>> selectorMenus_;
    std::vector<QAction*> knownActions_;
    // Action identity -> {"__param__": parameter}.
    std::map<QAction*, NRef<NDictionary>> menuParams_;
    std::map<QAction*, NRef<NDictionary>> moreParams_;
    // Control key -> the "more" menu's actions for it.
    std::map<std::string, std::vector<QAction*>> moreEntries_;
    std::vector<NRef<NString>> openMenus_;
    bool moreStale_ = true;
    QPointer<QMenu> moreMenu_;
    QAction* lockSeparator_ = nullptr;
};
