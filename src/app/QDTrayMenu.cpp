#include "app/QDTrayMenu.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QVariant>
#include <QWidget>

#include "app/QDAppSettingsController.h"
#include "app/QDPlatformHelper.h"
#include "foundation/NClassFactory.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "foundation/thread/NNotificationCenter.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"

namespace {

constexpr char kQDTrayMenuTag[] = "TrayMenu";
constexpr char kQDTrayMenuWinTag[] = "TrayMenuWin";
// How often a wanted icon looks whether its tray host came or went.
constexpr int kQDTrayMenuHostWatchMilliseconds = 2000;

// The one controller while it lives (the main window asks it without making it).
QDTrayMenuController* gQDTrayMenuCurrent = nullptr;

// The keys of a connection-history item, as the Dispatcher makes them.
#define kQDTrayMenuItemName NSTR("name")
#define kQDTrayMenuItemServerUID NSTR("serverUID")
#define kQDTrayMenuItemIsLive NSTR("isLive")
#define kQDTrayMenuSeparatorName NSTR("%%__SEPARATOR__%%")

// Until the program gives its own: quitting through the platform helper (after asking when sessions
// are open).
QDTrayMenuActions trayMenuDefaultActions() {
    QDTrayMenuActions actions;
    actions.quit = [] {
        if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) helper->quitApplication(true);
    };
    return actions;
}

// Whether a window of the program other than menus and tooltips is on the screen.
bool trayMenuAnyWindowVisible() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || widget->windowType() == Qt::Popup || widget->windowType() == Qt::ToolTip)
            continue;
        return true;
    }
    return false;
}

}  // namespace

// ---- Qt side ----

QDQtTrayMenuController::QDQtTrayMenuController(QDTrayMenuController* owner)
    : owner_(owner), hostWatch_(new QTimer(this)) {
    nlog(kQDTrayMenuWinTag, this, kNLogLevelDebug, "ctor.");
    trayIcon_ = new QSystemTrayIcon(qdIconNamed(kQDTrayIconName, kQDTrayIconFolder), this);
    trayIcon_->setToolTip(NStringQt::toQString(QDPlatformHelper::productName().get()));
    connect(trayIcon_.data(), &QSystemTrayIcon::activated, this,
            &QDQtTrayMenuController::trayIconActivatedSlot);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &QDQtTrayMenuController::appAboutToQuit);
    connect(qApp, &QCoreApplication::aboutToQuit, trayIcon_.data(), &QObject::deleteLater);
    hostWatch_->setInterval(kQDTrayMenuHostWatchMilliseconds);
    connect(hostWatch_, &QTimer::timeout, this, [this] { owner_->recheckTrayHost(); });
    buildMenu();
}

QDQtTrayMenuController::~QDQtTrayMenuController() {
    delete menu_.data();  // holds the Connect submenu
    delete quittingMenu_.data();
    delete trayIcon_.data();
}

void QDQtTrayMenuController::buildMenu() {
    const QDTrayMenuActions& actions = owner_->actions();
    delete menu_.data();
    menu_ = new QMenu();
    menu_->setObjectName(QStringLiteral("QDTrayMenu"));
    connectMenu_ = menu_->addMenu(tr("Connect", "[qt] Tray Menu - submenu"));
    connectMenu_->setObjectName(QStringLiteral("QDTrayConnectMenu"));
    connect(connectMenu_.data(), &QMenu::aboutToShow, this,
            &QDQtTrayMenuController::connectMenuIsAboutToShow);
    preferences_ = nullptr;
    if (actions.showAppSettings)
        preferences_ = menu_->addAction(tr("Preferences", "[Qt] Tray Menu - menu item"), this,
                                        &QDQtTrayMenuController::showAppSettings);
    if (actions.showServerList)
        menu_->addAction(tr("Show computer list", "[Qt] Tray Menu - menu item"), this,
                         &QDQtTrayMenuController::showServerList);
    menu_->addSeparator();
    const QString product = NStringQt::toQString(QDPlatformHelper::productName().get());
    quit_ = menu_->addAction(tr("Quit %1", "[Qt] Tray Menu - menu item").arg(product), this,
                             &QDQtTrayMenuController::terminateApp);
    // The Connect submenu is filled each time it opens.
    if (trayIcon_) trayIcon_->setContextMenu(menu_.data());
}

bool QDQtTrayMenuController::applyIconVisible(bool visible, bool wasShown) {
    if (!trayIcon_) return false;
    if (visible && menu_)
        hostWatch_->start();
    else
        hostWatch_->stop();
    if (!visible || !QSystemTrayIcon::isSystemTrayAvailable()) {
        trayIcon_->hide();
        return false;
    }
    // An icon whose tray went keeps Qt's visible flag: it is shown anew to dock in the new tray.
    if (!wasShown) trayIcon_->hide();
    trayIcon_->show();
    return true;
}

void QDQtTrayMenuController::connectMenuIsAboutToShow() {
    if (connectMenu_) owner_->fillConnectMenu(connectMenu_.data());
}

void QDQtTrayMenuController::connectToServer() {
    nlogAction(kQDTrayMenuWinTag, this, "connect to server.");
    auto* entry = qobject_cast<QAction*>(sender());
    if (!entry) return;
    const QString uid = entry->property(kQDTrayMenuServerUIDProperty).toString();
    if (uid.isEmpty() || !owner_->actions().connectToServer) return;
    NRef<NString> text = NStringQt::stringWithQString(QString(uid));
    owner_->actions().connectToServer(text.get());
}

void QDQtTrayMenuController::clearConnectionHistory() {
    nlogAction(kQDTrayMenuWinTag, this, "clear connection history.");
    if (owner_->actions().clearHistory) owner_->actions().clearHistory();
}

void QDQtTrayMenuController::showAppSettings() {
    nlogAction(kQDTrayMenuWinTag, this, "show app settings.");
    if (owner_->actions().showAppSettings) owner_->actions().showAppSettings();
}

void QDQtTrayMenuController::showServerList() {
    nlogAction(kQDTrayMenuWinTag, this, "show server list.");
    if (owner_->actions().showServerList) owner_->actions().showServerList();
}

void QDQtTrayMenuController::terminateApp() {
    nlogAction(kQDTrayMenuWinTag, this, "terminate app.");
    if (owner_->actions().quit) owner_->actions().quit();
}

void QDQtTrayMenuController::trayIconActivatedSlot(QSystemTrayIcon::ActivationReason reason) {
    if (!menu_) return;
    nlog(kQDTrayMenuWinTag, this, kNLogLevelDebug, "icon activated [%d].", int(reason));
    for (QAction* entry : menu_->actions()) entry->setVisible(true);
    // A right click has already opened the icon's context menu.
    if (menu_->isVisible()) return;
    menu_->popup(QCursor::pos());
    menu_->activateWindow();
}

void QDQtTrayMenuController::appAboutToQuit() {
    nlog(kQDTrayMenuWinTag, this, kNLogLevelDebug, "app is about to quit.");
    // The menu goes first: without it, hiding the icon brings no window back.
    if (trayIcon_) trayIcon_->setContextMenu(nullptr);
    if (menu_) menu_->deleteLater();
    quittingMenu_ = menu_;
    menu_ = nullptr;
    connectMenu_ = nullptr;
    preferences_ = nullptr;
    quit_ = nullptr;
    owner_->setTrayIconVisible(false);
}

// ---- controller ----

NObject* QDTrayMenuController::create() {
    return new QDTrayMenuController();
}

void* QDTrayMenuController::cast(const char* token) {
    N_CAST_AS(QDTrayMenuController)
    return NObject::cast(token);
}

NRef<QDTrayMenuController> QDTrayMenuController::shared() {
    NRef<NClassFactory> factory = NClassFactory::shared();
    return factory->singletonAs<QDTrayMenuController>(QDTrayMenuController::kClass);
}

QDTrayMenuController* QDTrayMenuController::current() {
    return gQDTrayMenuCurrent;
}

bool QDTrayMenuController::keepsProgramInTray() {
    return gQDTrayMenuCurrent && gQDTrayMenuCurrent->isTrayIconShown();
}

QDTrayMenuController::QDTrayMenuController() : actions_(trayMenuDefaultActions()) {
    nlog(kQDTrayMenuTag, this, kNLogLevelDebug, "constructor.");
    gQDTrayMenuCurrent = this;
    if (qobject_cast<QApplication*>(QCoreApplication::instance())) {
        qtSide_ = new QDQtTrayMenuController(this);
    } else {
        nlog(kQDTrayMenuTag, this, kNLogLevelInfo, "no widget application: no tray icon.");
    }
    if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter()) {
        NRef<NString> name = NString::stringWithUTF8String(kQDAppSettingsChangedNotificationName);
        center->addObserver(this, &QDTrayMenuController::onSettingsChanged, name.get(), nullptr);
        observing_ = true;
    }
    applySetting();
}

QDTrayMenuController::~QDTrayMenuController() {
    nlog(kQDTrayMenuTag, this, kNLogLevelDebug, "destructor.");
    if (observing_)
        if (NRef<NNotificationCenter> center = NNotificationCenter::defaultCenter())
            center->removeObserver(this, nullptr, nullptr);
    if (gQDTrayMenuCurrent == this) gQDTrayMenuCurrent = nullptr;
    // Qt objects go only while the application object exists (shutdown deletes them before).
    if (QCoreApplication::instance()) destroyQtSide();
}

void QDTrayMenuController::destroyQtSide() {
    shown_ = false;
    delete qtSide_.data();
    qtSide_ = nullptr;
}

void QDTrayMenuController::onSettingsChanged(QDTrayMenuController* self, NRef<NNotification>) {
    self->applySetting();
}

NRef<NAppSettings> QDTrayMenuController::settings() const {
    return settings_ ? settings_ : NAppSettings::sharedSettings();
}

void QDTrayMenuController::setSettings(NAppSettings* settings) {
    settings_ = NRef<NAppSettings>(settings);
    applySetting();
}

void QDTrayMenuController::setActions(QDTrayMenuActions actions) {
    actions_ = std::move(actions);
    if (qtSide_ && qtSide_->menu()) qtSide_->buildMenu();
}

void QDTrayMenuController::applySetting() {
    NRef<NAppSettings> store = settings();
    setTrayIconVisible(store && store->boolForKey(kQDTrayMenuShowIconKey));
}

void QDTrayMenuController::recheckTrayHost() {
    if (wanted_ && QSystemTrayIcon::isSystemTrayAvailable() != shown_) setTrayIconVisible(true);
}

void QDTrayMenuController::setTrayIconVisible(bool visible) {
    wanted_ = visible;
    const bool shown = qtSide_ ? qtSide_->applyIconVisible(visible, shown_) : false;
    if (visible && !shown) {
        if (!reportedNoHost_)
            nlog(kQDTrayMenuTag, this, kNLogLevelInfo,
                 "no system tray: the icon is not shown, closing the last window quits.");
        reportedNoHost_ = true;
    } else if (shown) {
        reportedNoHost_ = false;
    }
    iconShownChanged(shown);
}

void QDTrayMenuController::iconShownChanged(bool shown) {
    if (shown == shown_) return;
    shown_ = shown;
    nlog(kQDTrayMenuTag, this, kNLogLevelInfo, shown ? "tray icon shown." : "tray icon hidden.");
    // Without the icon a hidden main window would be out of reach: it comes back (not while quitting).
    if (!shown && qtSide_ && qtSide_->menu() && QCoreApplication::instance() &&
        !QCoreApplication::closingDown() && !trayMenuAnyWindowVisible() && actions_.showServerList)
        actions_.showServerList();
}

void QDTrayMenuController::fillConnectMenu(QMenu* menu) {
    if (!menu) return;
    for (QAction* entry : menu->actions()) {
        menu->removeAction(entry);
        if (entry->parent() == menu) delete entry;
    }
    NRef<NArray> items = actions_.history ? actions_.history() : nullptr;
    int added = 0;
    for (uint64_t i = 0; items && i < items->count(); ++i) {
        NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(i));
        if (!item) continue;
        NString* name = ncast<NString>(item->objectForKeyNoRetain(kQDTrayMenuItemName));
        if (!name || name->isEqual(kQDTrayMenuSeparatorName)) continue;
        NString* uid = ncast<NString>(item->objectForKeyNoRetain(kQDTrayMenuItemServerUID));
        NNumber* live = ncast<NNumber>(item->objectForKeyNoRetain(kQDTrayMenuItemIsLive));
        QAction* entry = menu->addAction(NStringQt::toQString(name));
        entry->setProperty(kQDTrayMenuServerUIDProperty, NStringQt::toQString(uid));
        if (live && live->boolValue()) entry->setIcon(qdIconNamed(kQDGreenDotName, kQDGreenDotFolder));
        if (qtSide_)
            QObject::connect(entry, &QAction::triggered, qtSide_.data(),
                             &QDQtTrayMenuController::connectToServer);
        ++added;
    }
    if (added == 0) {
        QAction* none = menu->addAction(QCoreApplication::translate(
            "QDQtTrayMenuController", "There is no history.", "[Qt] Tray menu - connect submenu"));
        none->setEnabled(false);
        return;
    }
    menu->addSeparator();
    QAction* clear = menu->addAction(
        QCoreApplication::translate("QDQtTrayMenuController", "Clear history", "[qt] Tray menu - menu item"));
    if (qtSide_)
        QObject::connect(clear, &QAction::triggered, qtSide_.data(),
                         &QDQtTrayMenuController::clearConnectionHistory);
}
