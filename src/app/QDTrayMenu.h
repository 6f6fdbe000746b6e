// The tray menu: the program's icon in the desktop's notification area (the system tray) with its
// menu — a "Connect" submenu of the recent connections (live ones marked with a green dot), the
// application settings (only when the program has a settings window to open), the computer list and
// quitting. The same filling of a connection-history menu serves any other Connect menu
// (`fillConnectMenu`).
//
// Whether the icon is shown is the application setting "isShowingIconInMenubar" (default false). The
// controller reads it when it is made and again whenever the application settings change (the
// notification "QDAppSettingsChanged"); `setTrayIconVisible` applies a value directly.
//
// Closing the last window: while the icon is shown, closing the main window only hides it and the
// program keeps running in the tray ("Show computer list" brings the window back); otherwise closing
// it ends the program (after asking when sessions are open). `keepsProgramInTray` answers which rule
// holds. The icon needs a tray host on the desktop (on X11 an owner of the system-tray selection);
// without one the icon cannot be shown, the controller logs that, and the last window's close keeps
// ending the program. While the setting asks for the icon, the controller looks every 2 seconds
// whether a tray host came or went, and shows or drops the icon (and the rule) with it. When the icon
// goes away while no window of the program is visible, the main window comes back, so the program
// never lingers without a way to reach it.
//
// `QDTrayMenuController` is the class factory's singleton "QDTrayMenuController"; the Dispatcher's
// start asks for it. Its Qt side, `QDQtTrayMenuController`, owns the icon and the menu; it exists only
// in a widget application. Where the menu's entries lead is given by `QDTrayMenuActions` (the
// Dispatcher gives its history and connect operations and the main window).
//
// GUI thread only. Log tags "TrayMenu" and "TrayMenuWin"; the user's choices are logged as actions.
#pragma once

#include <QAction>
#include <QMenu>
#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <functional>

#include "foundation/containers/NArray.h"
#include "foundation/core/NObject.h"
#include "foundation/text/NString.h"

class NAppSettings;
class NNotification;
class QDTrayMenuController;

// The Qt property of a Connect menu entry that holds its computer's unique id.
constexpr char kQDTrayMenuServerUIDProperty[] = "RFBServerUID";
// The application setting that shows the icon.
#define kQDTrayMenuShowIconKey NSTR("isShowingIconInMenubar")

// Where the menu's entries lead. A missing `showAppSettings` leaves "Preferences" out of the menu, a
// missing `showServerList` "Show computer list"; without `history` the Connect submenu stays empty of
// computers. By default only `quit` is set (the platform helper's quitting); the Dispatcher gives the
// rest when it makes the controller.
struct QDTrayMenuActions {
    // The connection history as the Dispatcher gives it: dictionaries with "name", "serverUID" and
    // "isLive"; the name "%%__SEPARATOR__%%" marks a separator.
    std::function<NRef<NArray>()> history;
    std::function<void(NString* serverUid)> connectToServer;
    std::function<void()> clearHistory;
    std::function<void()> showAppSettings;
    std::function<void()> showServerList;
    std::function<void()> quit;
};

class QDQtTrayMenuController : public QObject {
    Q_OBJECT
public:
    explicit QDQtTrayMenuController(QDTrayMenuController* owner);
    ~QDQtTrayMenuController() override;

    QSystemTrayIcon* trayIcon() const { return trayIcon_.data(); }
    QMenu* menu() const { return menu_.data(); }
    QMenu* connectMenu() const { return connectMenu_.data(); }
    QAction* preferencesEntry() const { return preferences_.data(); }
    QAction* quitEntry() const { return quit_.data(); }

    // Shows or hides the icon; answers whether it is shown now (false without a tray host). `wasShown`:
    // whether it was on the desktop (an icon whose tray went is shown anew).
    bool applyIconVisible(bool visible, bool wasShown);
    // Looks for a tray host that came or went while the icon is wanted.
    QTimer* hostWatch() const { return hostWatch_; }
    // Builds the menu anew from the owner's actions and makes it the icon's context menu.
    void buildMenu();

public slots:
    void connectMenuIsAboutToShow();
    void connectToServer();
    void clearConnectionHistory();
    void showAppSettings();
    void showServerList();
    void terminateApp();
    void trayIconActivatedSlot(QSystemTrayIcon::ActivationReason reason);
    void appAboutToQuit();

private:
    QDTrayMenuController* owner_;  // the factory's singleton outlives its Qt side
    QPointer<QSystemTrayIcon> trayIcon_;
    QPointer<QMenu> menu_;  // no parent: deleted here or when the application is about to quit
    QPointer<QMenu> connectMenu_;
    QPointer<QMenu> quittingMenu_;  // scheduled for deletion at the quit; deleted here if still alive
    QPointer<QAction> preferences_;
    QPointer<QAction> quit_;
    QTimer* hostWatch_;  // child
};

class QDTrayMenuController : public NObject {
    N_OBJECT(QDTrayMenuController)
public:
    static NObject* create();
    void* cast(const char* token) override;
    // The factory's singleton, made on first request (null when the class is not registered).
    static NRef<QDTrayMenuController> shared();
    // Whether closing the main window should only hide it: the singleton exists and shows its icon.
    // Never makes the singleton.
    static bool keepsProgramInTray();
    // The singleton while it lives, or null; never makes it.
    static QDTrayMenuController* current();

    // Where the entries lead (replaces the defaults; the menu is rebuilt).
    void setActions(QDTrayMenuActions actions);
    const QDTrayMenuActions& actions() const { return actions_; }
    // The application settings the icon's setting is read from (by default the shared ones); applies it.
    void setSettings(NAppSettings* settings);

    // Shows or hides the icon, and with it the rule for the last window.
    void setTrayIconVisible(bool visible);
    // The setting "isShowingIconInMenubar", applied.
    void applySetting();
    // While the icon is wanted: shows it when a tray host came, drops it when the host went.
    void recheckTrayHost();
    // Whether the icon is on the desktop now.
    bool isTrayIconShown() const { return shown_; }
    // Whether closing the last window ends the program (the icon is not shown).
    bool quitsOnLastWindowClosed() const { return !shown_; }

    // Fills a menu with the connection history: an entry per computer (the live ones with the green
    // dot) and "Clear history", or the disabled "There is no history." when it is empty. Entries the
    // menu had before are deleted.
    void fillConnectMenu(QMenu* menu);

    QDQtTrayMenuController* qtSide() const { return qtSide_.data(); }
    // Deletes the icon and the menu while the application object still exists (shutdown).
    void destroyQtSide();

protected:
    QDTrayMenuController();
    ~QDTrayMenuController() override;

private:
    friend class QDQtTrayMenuController;
    static void onSettingsChanged(QDTrayMenuController* self, NRef<NNotification> notification);
    NRef<NAppSettings> settings() const;
    void iconShownChanged(bool shown);

    QPointer<QDQtTrayMenuController> qtSide_;  // owned
    QDTrayMenuActions actions_;
    NRef<NAppSettings> settings_;
    bool shown_ = false;
    bool wanted_ = false;
    bool observing_ = false;
    bool reportedNoHost_ = false;
};
