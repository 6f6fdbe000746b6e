#include "ui/mainwindow/QDMainWindowQt.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QProxyStyle>
#include <QStyleOption>
#include <QTimer>
#include <QUrl>
#include <QVariant>
#include <QWindow>
#include <algorithm>

#include "app/QDAppSettingsController.h"
#include "app/QDDispatcher.h"
#include "app/QDPlatformHelper.h"
#include "app/QDServerActions.h"
#include "app/QDTrayMenu.h"
#include "chat/qt/QDChatWindowController.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerInet.h"
#include "discovery/QDNetScannerLocal.h"
#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NStringQt.h"
#include "gateway/QDGSConnection.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "settings/QDCommonSettings.h"
#include "settings/QDConnectionTypes.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/RFBServerSettings.h"
#include "ui/mainwindow/QDActionsController.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/mainwindow/QDServerViewController.h"
#include "ui/mainwindow/QDSidebarViewController.h"
#include "ui/serverlist/QDServerListCellData.h"
#include "widgets/QDButtons.h"

namespace {
constexpr char kQDMainWindowQtTag[] = "MainWindow";
// The narrowest server panel beside the sidebar, and the lowest window.
constexpr int32_t kQDMainWindowServerPanelMinimum = 550;
constexpr int32_t kQDMainWindowLowest = 300;
// The property of a widget's window through which Qt's X11 platform reads Qt::WA_ShowWithoutActivating
// when the window is shown (set by the widget, never taken back by it).
constexpr char kQDMainWindowShowWithoutActivatingProperty[] = "_q_showWithoutActivating";

QString mainWindowText(const char* source, const char* comment = "[Qt] Main Window - menu item") {
    return QCoreApplication::translate("nlocalize", source, comment);
}

NRef<NAppSettings> mainWindowSettings() {
    return NAppSettings::sharedSettings();
}

bool mainWindowBool(const char* key) {
    NRef<NAppSettings> settings = mainWindowSettings();
    return settings && settings->boolForKey(NString::stringWithUTF8String(key).get());
}

int32_t mainWindowInt(const char* key) {
    NRef<NAppSettings> settings = mainWindowSettings();
    return settings ? settings->intForKey(NString::stringWithUTF8String(key).get()) : 0;
}

// The window's state is written beside the GUI thread (a failure is logged by the settings).
void mainWindowSynchronize() {
    NRef<NAppSettings> settings = mainWindowSettings();
    if (settings) settings->synchronizeLater();
}

// The menu bar's style: its base style with a one-pixel line of the border colour along the bar's
// bottom edge, under the empty area and under every entry that is neither hovered nor open (those the
// base style draws whole, over the line). It owns its base style, a fresh instance of the
// application's style.
class QDMainWindowMenuBarStyle : public QProxyStyle {
public:
    explicit QDMainWindowMenuBarStyle(const QColor& line) : QProxyStyle(nullptr), line_(line) {}

    void drawControl(ControlElement element, const QStyleOption* option, QPainter* painter,
                     const QWidget* widget) const override {
        QProxyStyle::drawControl(element, option, painter, widget);
        const bool underLine = element == CE_MenuBarEmptyArea ||
                               (element == CE_MenuBarItem && !(option->state & State_Selected));
        if (!underLine) return;
        const QRect& area = option->rect;
        painter->fillRect(QRect(area.left(), area.bottom(), area.width(), 1), line_);
    }

private:
    QColor line_;
};

bool mainWindowIsStartScanner(NString* uid, QDServerList* list) {
    // A start always shows a group: never the cloud page, quick connect or the network scanner.
    if (uid->isEqual(NSTR("__sidebar_item_uid_cloud__")) || uid->isEqual(NSTR("__sidebar_item_uid_qc__")))
        return false;
    NRef<QDNetScannerLocal> unified = list ? list->unifiedScanner() : NRef<QDNetScannerLocal>();
    NRef<NString> unifiedUid = unified ? unified->uid() : NRef<NString>();
    return !(unifiedUid && uid->isEqual(unifiedUid.get()));
}
}  // namespace

QDMainWindowQt::QDMainWindowQt(QDServerListView* serverListView, int32_t width, int32_t height,
                               int32_t scannerPanelWidth, QWidget* parent)
    : serverListView_(serverListView),
      serverList_(serverListView ? serverListView->serverList() : NRef<QDServerList>()),
      panelWidth_(scannerPanelWidth) {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "ctor.");
    if (parent) setParent(parent, windowFlags());
    const int32_t minimumWidth =
        std::max(scannerPanelWidth, kQDMainWindowMinimumPanelWidth) + kQDMainWindowServerPanelMinimum;
    requestedWidth_ = std::max(width, minimumWidth);
    requestedHeight_ = std::max(height, kQDMainWindowLowest);
    setMinimumSize(minimumWidth, kQDMainWindowLowest);
    wasMaximized_ = mainWindowBool("mac.mainWindowWasMaximized");
    setAcceptDrops(true);
    resizeSettle_ = new QTimer(this);
    resizeSettle_->setSingleShot(true);
    resizeSettle_->setInterval(kQDMainWindowResizeSettleMilliseconds);
    connect(resizeSettle_, &QTimer::timeout, this, [this] { resizeSettled(); });
    setUpWindow();
}

QDMainWindowQt::~QDMainWindowQt() {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "dtor.");
    removeEventFilter(this);
    disconnect(qApp, nullptr, this, nullptr);
    // The parts' widgets are Qt children and go with the window; the controllers go first.
    serverView_.reset();
    sidebar_.reset();
}

void QDMainWindowQt::setUpWindow() {
    NRef<NString> product = QDPlatformHelper::productName();
    setWindowTitle(mainWindowText("%1 - Computer list", "[Qt] Main Window - title")
                       .arg(NStringQt::toQString(product.get())));
    setObjectName(QStringLiteral("QDMainWindow"));
    setContextMenuPolicy(Qt::NoContextMenu);
    setProperty("WindowType", QStringLiteral("main"));
    resize(requestedWidth_, requestedHeight_);
    buildMenuBar();
    buildLayout();
    if (QDGlobalPolicy::isCloudAllowed()) {
        NRef<QDNetScannerInet> cloud = serverList_ ? serverList_->inetScanner() : NRef<QDNetScannerInet>();
        chatWindowController_ = new QDChatWindowController(cloud.get(), this);
    }
    connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { updateRenameAction(); });
    appSettingsChanged(true);
    installEventFilter(this);
    NRef<NAppSettings> settings = mainWindowSettings();
    NRef<NObject> saved = settings ? settings->objectForKey(NSTR("lastServerUids")) : NRef<NObject>();
    auto* uids = ncast<NArray>(saved.get());
    if (uids && uids->count() > 0) serverView_->selectServers(uids);
    restoringSelection_ = false;
    rebuildActionsMenu();
}

QAction* QDMainWindowQt::addIDAction(QMenu* menu, const QString& title, int id) {
    auto* action = new QAction(title, this);
    action->setProperty(kQDActionIDProperty, id);
    if (NRef<QDActionsController> actions = QDActionsController::shared())
        connect(action, &QAction::triggered, actions->bridge(), &QDActionsControllerQtBridge::action);
    menu->addAction(action);
    return action;
}

// The menu bar: File, Edit, View, Actions (filled by the actions controller), Window, Account (with
// the cloud) and Help, each made by a builder of its own.
void QDMainWindowQt::buildMenuBar() {
    QMenuBar* bar = menuBar();
    const bool cloud = QDGlobalPolicy::isCloudAllowed();
    NRef<NString> productName = QDPlatformHelper::productName();
    const QString product = NStringQt::toQString(productName.get());
    auto* barStyle = new QDMainWindowMenuBarStyle(qdMainWindowColor(kQDThemeColorMenuBarBorder));
    bar->setStyle(barStyle);
    connect(bar, &QObject::destroyed, [barStyle] { delete barStyle; });

    buildFileMenu(bar, cloud, product);
    buildEditMenu(bar);
    buildViewMenu(bar);
    actionsMenu_ = bar->addMenu(mainWindowText("Actions"));
    buildWindowMenu(bar);
    if (cloud) buildAccountMenu(bar);
    buildHelpMenu(bar, product);
}

void QDMainWindowQt::buildFileMenu(QMenuBar* bar, bool cloud, const QString& product) {
    QMenu* file = bar->addMenu(mainWindowText("File"));
    if (QDMainWindowController::canEditServers()) {
        QMenu* newConnection = file->addMenu(mainWindowText("New connection"));
        // Ctrl+N: a new computer of the first protocol of the list.
        addIDAction(newConnection, QStringLiteral("VNC..."), kQDActionIDNewVNCServer)
            ->setShortcut(QKeySequence::New);
        addIDAction(newConnection, QStringLiteral("RDP..."), kQDActionIDNewRDPServer);
        if (cloud) addIDAction(newConnection, QStringLiteral("TARN..."), kQDActionIDNewTARNServer);
    }
    addIDAction(file, mainWindowText("New group..."), kQDActionIDNewCategory);
    file->addSeparator();
    QMenu* recent = file->addMenu(mainWindowText("Recent connections", "Main Window - menu item"));
    connect(recent, &QMenu::aboutToShow, this, [recent] {
        if (NRef<QDTrayMenuController> tray = QDTrayMenuController::shared()) tray->fillConnectMenu(recent);
    });
    file->addSeparator();
    addIDAction(file, mainWindowText("Import .rdp or .vncloc..."), kQDActionIDImportRDP);
    file->addSeparator();
    addIDAction(file, mainWindowText("Play recording..."), kQDActionIDPlayRecording);
    file->addSeparator();
    if (cloud && serverList_) {
        legacyImport_ =
            addIDAction(file, mainWindowText("Import legacy storage", "[qt] Main Window - menu item"),
                        kQDActionIDImportLegacyStorage);
        legacyImport_->setEnabled(serverList_->checkLocalStorageImport());
        file->addSeparator();
    }
    closeWindow_ = file->addAction(mainWindowText("Close window"));
    closeWindow_->setVisible(false);
    connect(closeWindow_, &QAction::triggered, this, [this] { close(); });
    QAction* quit = file->addAction(mainWindowText("Quit %1").arg(product));
    quit->setShortcut(QKeySequence::Quit);  // Ctrl+Q
    connect(quit, &QAction::triggered, this, [] {
        nlogAction(kQDMainWindowQtTag, nullptr, "exit.");
        if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) helper->quitApplication(true);
    });
}

void QDMainWindowQt::buildEditMenu(QMenuBar* bar) {
    QMenu* edit = bar->addMenu(mainWindowText("Edit"));
    renameGroup_ = edit->addAction(mainWindowText("Rename group..."));
    connect(renameGroup_, &QAction::triggered, this, [this] { renameCurrentScannerSlot(); });
    edit->addSeparator();
    QAction* selectAll = edit->addAction(mainWindowText("Select all"));
    selectAll->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_A));
    connect(selectAll, &QAction::triggered, this, [this] {
        nlogAction(kQDMainWindowQtTag, this, "select all.");
        serverView_->selectAll();
    });
    if (QDAppSettingsController::hasSettingsWindow()) {
        edit->addSeparator();
        addIDAction(edit, mainWindowText("Preferences..."), kQDActionIDPreferences);
    }
}

void QDMainWindowQt::buildViewMenu(QMenuBar* bar) {
    QMenu* view = bar->addMenu(mainWindowText("View"));
    auto* modes = new QActionGroup(this);
    const struct {
        const char* title;
        Qt::Key key;
        int id;
    } modeEntries[] = {{"Table", Qt::Key_1, kQDActionIDTableMode},
                       {"List", Qt::Key_2, kQDActionIDListMode},
                       {"Grid", Qt::Key_3, kQDActionIDGridMode}};
    for (int i = 0; i < 3; ++i) {
        viewModes_[i] = addIDAction(view, mainWindowText(modeEntries[i].title), modeEntries[i].id);
        viewModes_[i]->setShortcut(QKeySequence(Qt::CTRL | modeEntries[i].key));
        viewModes_[i]->setCheckable(true);
        modes->addAction(viewModes_[i]);
    }
    viewModes_[1]->setChecked(true);
    view->addSeparator();
    QMenu* columns = view->addMenu(mainWindowText("Columns", "[qt] Main Window - menu item"));
    const struct {
        const char* title;
        int id;
    } columnEntries[] = {{"Show OS column", kQDActionIDShowOSColumn},
                         {"Show Username column", kQDActionIDShowUsernameColumn},
                         {"Show Protocols column", kQDActionIDShowProtocolsColumn}};
    for (int i = 0; i < 3; ++i) {
        columnActions_[i] = addIDAction(columns, mainWindowText(columnEntries[i].title), columnEntries[i].id);
        columnActions_[i]->setCheckable(true);
    }
    view->addSeparator();
    auto* sorts = new QActionGroup(this);
    const struct {
        const char* title;
        Qt::Key key;
        int id;
    } sortEntries[] = {{"Sort by name", Qt::Key_1, kQDActionIDSortByName},
                       {"Sort by address", Qt::Key_2, kQDActionIDSortByAddress},
                       {"Sort by online status", Qt::Key_3, kQDActionIDSortByOnlineStatus},
                       {"Sort by OS", Qt::Key_4, kQDActionIDSortByOS},
                       {"Sort by protocols", Qt::Key_5, kQDActionIDSortByProtocols}};
    for (int i = 0; i < 5; ++i) {
        sortActions_[i] = addIDAction(view, mainWindowText(sortEntries[i].title), sortEntries[i].id);
        sortActions_[i]->setShortcut(QKeySequence(Qt::CTRL | Qt::SHIFT | sortEntries[i].key));
        sortActions_[i]->setCheckable(true);
        sorts->addAction(sortActions_[i]);
    }
    sortActions_[0]->setChecked(true);
    view->addSeparator();
    QAction* search = addIDAction(view, mainWindowText("Search servers"), kQDActionIDSearchServers);
    search->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    view->addSeparator();
    auto* panelGroup = new QActionGroup(this);
    showPanel_ = view->addAction(mainWindowText("Show group panel"));
    hidePanel_ = view->addAction(mainWindowText("Hide group panel"));
    for (QAction* action : {showPanel_, hidePanel_}) {
        action->setShortcut(QKeySequence(Qt::CTRL | Qt::ALT | Qt::Key_S));
        panelGroup->addAction(action);
    }
    hidePanel_->setVisible(false);
    connect(showPanel_, &QAction::triggered, this, [this] { toggleScannerPanelViewMode(true); });
    connect(hidePanel_, &QAction::triggered, this, [this] { toggleScannerPanelViewMode(false); });
}

void QDMainWindowQt::buildHelpMenu(QMenuBar* bar, const QString& product) {
    QMenu* help = bar->addMenu(mainWindowText("Help"));
    QAction* helpAction = help->addAction(mainWindowText("Help"));
    helpAction->setShortcut(QKeySequence(Qt::Key_F1));
    connect(helpAction, &QAction::triggered, this, [] {
        nlogAction(kQDMainWindowQtTag, nullptr, "help.");
        if (NRef<QDPlatformHelper> helper = QDPlatformHelper::shared()) (void)helper->openHelp();
    });
    addIDAction(help, mainWindowText("Send feedback..."), kQDActionIDLeaveFeedback);
    addIDAction(help, mainWindowText("Contact the Support team..."), kQDActionIDContactSupport);
    addIDAction(help, mainWindowText("Check for updates..."), kQDActionIDCheckForUpdates);
    help->addSeparator();
    NRef<NString> facebook = QDPlatformHelper::facebookName();
    NRef<NString> twitter = QDPlatformHelper::twitterName();
    addIDAction(help,
                mainWindowText("Like %N on Facebook")
                    .replace(QLatin1String("%N"), NStringQt::toQString(facebook.get())),
                kQDActionIDFacebook);
    addIDAction(help,
                mainWindowText("Follow %N", "[Qt] Main Window - menu item; twitter, follow vostrel")
                    .replace(QLatin1String("%N"), NStringQt::toQString(twitter.get())),
                kQDActionIDTwitter);
    help->addSeparator();
    addIDAction(help, mainWindowText("About %1").arg(product), kQDActionIDAbout);
}

void QDMainWindowQt::buildWindowMenu(QMenuBar* bar) {
    windowMenu_ = bar->addMenu(mainWindowText("Window"));
    addIDAction(windowMenu_, mainWindowText("File transfers"), kQDActionIDShowFileTransfers);
    if (QDGlobalPolicy::isCloudAllowed())
        addIDAction(windowMenu_, mainWindowText("Chat"), kQDActionIDShowChatWindow);
    windowMenu_->addSeparator();
    connect(windowMenu_->addAction(mainWindowText("Bring all to front")), &QAction::triggered, this,
            [this] { bringAllToFrontSlot(); });
    windowsSeparator_ = windowMenu_->addSeparator();
    windowsSeparator_->setVisible(false);
    connect(windowMenu_, &QMenu::aboutToShow, this, [this] { windowMenuAboutToShowSlot(); });
}

void QDMainWindowQt::buildAccountMenu(QMenuBar* bar) {
    NRef<NString> productName = QDPlatformHelper::productName();
    accountMenu_ = bar->addMenu(mainWindowText("Account"));
    accountStatus_ = accountMenu_->addAction(QString());
    accountStatus_->setEnabled(false);
    accountMenu_->addSeparator();
    openHub_ = addIDAction(accountMenu_,
                           mainWindowText("Open %1", "[qt] Main Window - menu item")
                               .arg(NStringQt::toQString(productName.get())),
                           kQDActionIDCloudOpenHub);
    logIn_ = addIDAction(accountMenu_, mainWindowText("Log in"), kQDActionIDCloudLogin);
    logOut_ = addIDAction(accountMenu_, mainWindowText("Log out"), kQDActionIDCloudLogout);
    updateAccountMenu();
}

// ---- the menus that follow the program's state ----

void QDMainWindowQt::rebuildActionsMenu() {
    if (!actionsMenu_ || !serverView_) return;
    actionsMenu_->close();
    // An entry may be rebuilt away while its own action runs (a removal changes the list), so the old
    // entries leave the menu now and are deleted once control is back in the event loop.
    const QList<QAction*> old = actionsMenu_->actions();
    for (int i = old.size() - 1; i >= 0; --i) {
        actionsMenu_->removeAction(old[i]);
        old[i]->deleteLater();
    }
    NRef<NDictionary> actionData = serverView_->actionsData();
    NRef<NObject> listed = actionData ? actionData->objectForKey(kQDActionDataActions) : NRef<NObject>();
    auto* actions = ncast<NArray>(listed.get());
    if (!actions || actions->count() == 0) {
        NRef<NObject> message =
            actionData ? actionData->objectForKey(kQDActionDataEmptyMessage) : NRef<NObject>();
        auto* text = ncast<NString>(message.get());
        QAction* empty = actionsMenu_->addAction(text ? NStringQt::toQString(text) : QString());
        empty->setEnabled(false);
        return;
    }
    for (uint64_t i = 0; i < actions->count(); ++i) {
        auto* action = ncast<QDServerAction>(actions->objectAtIndexNoRetain(i));
        if (!action) continue;
        NRef<NString> identifier = action->identifier();
        if (nisEqualObjects(identifier.get(), kQDServerActionFlex)) continue;
        if (nisEqualObjects(identifier.get(), kQDServerActionSeparator)) {
            actionsMenu_->addSeparator();
            continue;
        }
        const bool isEdit = nisEqualObjects(identifier.get(), kQDServerActionEdit);
        if (isEdit && action->isMenuOnly()) continue;
        NRef<NString> title = QDServerActions::actionTitle(action);
        auto* entry = new QAction(NStringQt::toQString(title.get()), actionsMenu_);
        entry->setData(QVariant::fromValue<quint64>(i));
        if (isEdit) entry->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_E));
        connect(entry, &QAction::triggered, this, [this, entry] { actionMenuAction(entry); });
        actionsMenu_->addAction(entry);
    }
}

void QDMainWindowQt::actionMenuAction(QAction* action) {
    if (!action) return;
    const unsigned index = action->data().toUInt();
    serverView_->contextMenuActionSlot(index);
}

QDAccountMenuState QDMainWindowQt::accountMenuState(int32_t status, const QString& email) {
    QDAccountMenuState state;
    switch (status) {
        case kQDNetScannerInetStatusNoLogin:
        case kQDNetScannerInetStatusWrongLogin:
            state.statusLine = mainWindowText("Not logged in");
            state.showsLogIn = true;
            break;
        case kQDNetScannerInetStatusConfirmRequired:
            state.statusLine = mainWindowText("Confirm Required");
            state.showsLogOut = true;
            break;
        case kQDNetScannerInetStatusListed:
            state.statusLine = mainWindowText("Logged in: %1").arg(email);
            state.showsOpen = true;
            state.showsLogOut = true;
            break;
        default: {
            NRef<NString> text = QDNetScannerInet::statusText(status);
            state.statusLine =
                text ? NStringQt::toQString(text.get()) : QStringLiteral("Unknown status (%1)").arg(status);
            state.showsLogIn = true;
            break;
        }
    }
    return state;
}

void QDMainWindowQt::updateAccountMenu() {
    if (!accountMenu_) return;
    NRef<QDNetScannerInet> cloud = serverList_ ? serverList_->inetScanner() : NRef<QDNetScannerInet>();
    const int32_t status = cloud ? cloud->connectionStatus() : int32_t(kQDNetScannerInetStatusNoLogin);
    QString email;
    if (status == kQDNetScannerInetStatusListed) {
        NRef<QDGSConnection> connection = QDGSConnection::sharedConnection();
        NRef<NString> address = connection ? connection->email() : NRef<NString>();
        email = NStringQt::toQString(address.get());
    }
    QDAccountMenuState state = accountMenuState(status, email);
    // A gateway that could not be reached is said as such (the state's own text is "Waiting for
    // network...").
    if (cloud && cloud->isCloudUnreachable()) {
        NRef<NString> text = cloud->currentStatusText();
        state.statusLine = NStringQt::toQString(text.get());
    }
    accountStatus_->setText(state.statusLine);
    openHub_->setVisible(state.showsOpen);
    logIn_->setVisible(state.showsLogIn);
    logOut_->setVisible(state.showsLogOut);
}

void QDMainWindowQt::cloudStatusChanged() {
    if (legacyImport_ && serverList_) legacyImport_->setEnabled(serverList_->checkLocalStorageImport());
}

// ---- the Window menu ----

bool QDMainWindowQt::addWindowsMenuEntry(QDWindowsMenuEntry* entry) {
    if (!entry) return false;
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "adding viewer {%p} to windows menu.",
         static_cast<void*>(entry));
    const QString title = entry->windowsMenuTitle();
    if (title.isEmpty() || windowsMenuEntries_.contains(entry)) return false;
    auto* action = new QAction(title, this);
    connect(action, &QAction::triggered, this, [this, action] { bringViewerToFrontSlot(action); });
    windowsMenuActions_.append(action);
    windowsMenuEntries_.append(entry);
    windowMenu_->addAction(action);
    windowsSeparator_->setVisible(true);
    return true;
}

void QDMainWindowQt::removeWindowsMenuEntry(QDWindowsMenuEntry* entry) {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "removing viewer {%p} from windows menu.",
         static_cast<void*>(entry));
    const int index = windowsMenuEntries_.indexOf(entry);
    if (index < 0) {
        nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "no metadata for {%p}.", static_cast<void*>(entry));
        return;
    }
    windowsMenuEntries_.removeAt(index);
    QAction* action = windowsMenuActions_.takeAt(index);
    windowMenu_->removeAction(action);
    action->deleteLater();
    if (windowsMenuEntries_.isEmpty()) windowsSeparator_->setVisible(false);
}

void QDMainWindowQt::windowMenuAboutToShowSlot() {
    for (int i = 0; i < windowsMenuEntries_.size(); ++i) {
        nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "checking {%p} title.",
             static_cast<void*>(windowsMenuEntries_[i]));
        windowsMenuActions_[i]->setText(windowsMenuEntries_[i]->windowsMenuTitle());
    }
}

void QDMainWindowQt::bringAllToFrontSlot() {
    nlogAction(kQDMainWindowQtTag, this, "bring all windows to front.");
    // A window brought forward may close another; the list is read as it was.
    const QList<QDWindowsMenuEntry*> entries = windowsMenuEntries_;
    for (QDWindowsMenuEntry* entry : entries)
        if (windowsMenuEntries_.contains(entry)) entry->bringToFront();
}

void QDMainWindowQt::bringViewerToFrontSlot(QAction* action) {
    nlogAction(kQDMainWindowQtTag, this, "bring viewer window to front.");
    const int index = windowsMenuActions_.indexOf(action);
    if (index >= 0) windowsMenuEntries_[index]->bringToFront();
}

NRef<NString> QDMainWindowQt::allServersUID() const {
    NRef<QDNetScannerStored> all =
        serverList_ ? serverList_->allServersScanner() : NRef<QDNetScannerStored>();
    return all ? all->uid() : NRef<NString>(NSTR("__allServers__"));
}

void QDMainWindowQt::buildLayout() {
    auto* central = new QWidget(this);
    auto* layout = new QHBoxLayout(central);
    layout->setContentsMargins(0, 0, 0, 0);
    splitter_ = new QDSplitter(Qt::Horizontal, central);
    splitter_->setHandleWidth(1);
    splitter_->setAcceptDrops(false);
    splitter_->setHandleColor(QColor(Qt::white));
    connect(splitter_, &QDSplitter::splitterMoveStopped, this, [this] { splitterMoveStoppedSlot(); });

    NRef<NString> initial = allServersUID();
    NRef<NAppSettings> settings = mainWindowSettings();
    NRef<NObject> last = settings ? settings->objectForKey(NSTR("lastScannerUID")) : NRef<NObject>();
    if (auto* uid = ncast<NString>(last.get())) {
        nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "last scanner uid: [%N].", uid);
        if (mainWindowIsStartScanner(uid, serverList_.get())) initial = NRef<NString>(uid);
    }

    sidebar_ = std::make_unique<QDSidebarViewController>(serverListView_.get(), splitter_);
    connect(sidebar_.get(), &QDSidebarViewController::scannerChanged, this,
            [this](NString* uid) { switchToScannerSlot(uid); });
    connect(sidebar_.get(), &QDSidebarViewController::serversDropped, this,
            [this](const QList<QString>& servers, const QString&, const QString& toCategoryUID) {
                serversDroppedSlot(servers, toCategoryUID);
            });
    connect(sidebar_.get(), &QDSidebarViewController::scannerRemovalRequested, this,
            [this](QDNetScanner* scanner) { scannerRemoveButtonPressedSlot(scanner); });
    connect(sidebar_.get(), &QDSidebarViewController::scannerChangedState, this,
            [this](NString* uid) { serverView_->reloadScanner(uid); });
    serverView_ = std::make_unique<QDServerViewController>(serverListView_.get(), this);
    serverView_->widget()->setMinimumWidth(400);
    connect(serverView_.get(), &QDServerViewController::selectionChangedSignal, this,
            [this] { serverListSelectionChangedSlot(); });
    connect(serverView_.get(), &QDServerViewController::scannerSelectionRequested, this,
            [this](NString* uid, bool focusSearchField) {
                if (!uid) return;
                sidebar_->selectScanner(uid);
                if (focusSearchField) serverView_->focusSearchField();
            });

    splitter_->addWidget(sidebar_->widget());
    splitter_->addWidget(serverView_->widget());
    splitter_->updateGeometry();
    sidebar_->selectScanner(initial.get());
    splitter_->setStretchFactor(0, 0);
    splitter_->setStretchFactor(1, 1);
    splitter_->setCollapsible(0, true);
    splitter_->setCollapsible(1, false);
    connect(splitter_, &QSplitter::splitterMoved, this, [this](int pos, int) { splitterMovedSlot(pos); });
    layout->addWidget(splitter_);
    central->setMinimumHeight(kQDMainWindowLowest);
    setCentralWidget(central);
}

void QDMainWindowQt::activate() {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "activating main window.");
    if (firstActivation_ && wasMaximized_)
        showMaximized();
    else
        show();
    // The crash reporter is armed by the program's start, not here.
    raise();
    if (isMinimized()) showNormal();
    activateWindow();
    restoreFirstShownState();
}

void QDMainWindowQt::showWithoutActivating() {
    if (isVisible()) return;
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "showing main window without activating it.");
    // The window manager is told not to give it the focus (_NET_WM_USER_TIME 0), and the program asks
    // for none. Only this show: a later `activate` brings it forward as usual.
    setAttribute(Qt::WA_ShowWithoutActivating, true);
    lowersWhenExposed_ = true;
    if (firstActivation_ && wasMaximized_)
        showMaximized();
    else
        show();
    setAttribute(Qt::WA_ShowWithoutActivating, false);
    if (QWindow* handle = windowHandle()) {
        handle->setProperty(kQDMainWindowShowWithoutActivatingProperty, QVariant());
        // Stacked under the others once the window manager has taken it in (it puts a new window on
        // top): on its first exposure.
        handle->installEventFilter(this);
    }
    restoreFirstShownState();
}

void QDMainWindowQt::restoreFirstShownState() {
    if (!firstActivation_) return;
    serverView_->setScrollsToSelection(false);  // a restored selection does not scroll the table
    NRef<NAppSettings> settings = mainWindowSettings();
    NRef<NObject> offset = settings ? settings->objectForKey(NSTR("lastServerTableOffset")) : NRef<NObject>();
    if (auto* number = ncast<NNumber>(offset.get())) {
        nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "restoring table offset to [%d].",
             number->intValue());
        serverView_->setVerticalScrollOffset(number->intValue());
    }
    serverView_->focusTable();
    firstActivation_ = false;
}

void QDMainWindowQt::saveStateForDestroy() {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "destroying.");
    NRef<NAppSettings> settings = mainWindowSettings();
    if (!settings) return;
    // The normal geometry: what the window comes back to when it is not maximized.
    const QRect frame = isMaximized() ? normalGeometry() : geometry();
    const int32_t width = frame.width();
    const int32_t height = frame.height();
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug,
         "saving window state: size [%d] x [%d], scanner panel [%d].", width, height, panelWidth_);
    settings->setIntForKey(width, NSTR("mac.mainWindowWidth"));
    settings->setIntForKey(height, NSTR("mac.mainWindowHeight"));
    settings->setIntForKey(panelWidth_, NSTR("mac.scannerPanelWidth"));
    settings->setBoolForKey(isMaximized(), NSTR("mac.mainWindowWasMaximized"));
    mainWindowSynchronize();
    const int offset = serverView_->verticalScrollOffset();
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "saving last server table offset: %d.", offset);
    settings->setObjectForKey(NNumber::numberWithInt(offset).get(), NSTR("lastServerTableOffset"));
    mainWindowSynchronize();
}

void QDMainWindowQt::connectionStateChanged(NObject* settings) {
    if (!settings) return;
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "connection state changed [%N].", settings);
    serverView_->updateServer(settings);
    rebuildActionsMenu();
}

void QDMainWindowQt::appSettingsChanged(bool force) {
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "app settings changed.");
    applyingSettings_ = true;
    if (chatWindowController_)
        chatWindowController_->setAutoShowing(mainWindowBool("isAutoShowingChatWindow"));
    const int32_t sortType = mainWindowInt("mac.serversSortType");
    const int32_t listMode = mainWindowInt("mac.serverListMode");
    const bool showsScannerList = mainWindowBool("mac.showScannerList");
    const bool showsOS = mainWindowBool("isShowingOSColumn");
    // A sort by a column that is hidden becomes a sort by name, which brings the settings back here.
    if ((!showsOS && (sortType == 3 || sortType == 8)) ||
        (!mainWindowBool("isShowingProtocolsColumn") && (sortType == 4 || sortType == 9))) {
        applyingSettings_ = false;
        nlogAction(kQDMainWindowQtTag, this, "sort type changed, index [%d].", 0);
        if (NRef<QDAppSettingsController> controller = QDAppSettingsController::shared()) {
            (void)controller->setIntForKey(NSTR("mac.serversSortType"), 0);  // logged inside
        } else if (NRef<NAppSettings> settings = mainWindowSettings()) {
            settings->setIntForKey(0, NSTR("mac.serversSortType"));
            appSettingsChanged(force);
        }
        return;
    }
    const bool modeSwitch = listMode != listMode_ && (listMode == 0 || listMode_ == 0);
    if (force || sortType != sortType_ || modeSwitch) {
        sortType_ = sortType;
        const int32_t column = ((sortType % 5) + 5) % 5;
        // Descending order exists only in table mode.
        const bool descending = sortType >= 5 && listMode == 0;
        if (serverListView_) serverListView_->setSortMode(column, descending);
        serverView_->reloadScanner(currentScannerUID_.get());
    }
    serverView_->setShowsUsernameColumn(mainWindowBool("isShowingUsernameColumn"));
    serverView_->setShowsOSColumn(showsOS);
    serverView_->setShowsProtocolsColumn(mainWindowBool("isShowingProtocolsColumn"));
    if (force || listMode != listMode_) serverView_->applyViewMode(listMode);
    listMode_ = listMode;
    if (force || showsScannerList != showsScannerList_) {
        showsScannerList_ = showsScannerList;
        const int first = showsScannerList ? panelWidth_ : 0;
        // Before the window is first laid out the splitter has no width of its own yet.
        const int whole = isVisible() ? splitter_->width() : requestedWidth_;
        splitter_->setSizes({first, std::max(whole - first, 0)});
        showPanel_->setVisible(!showsScannerList);
        hidePanel_->setVisible(showsScannerList);
        serverView_->focusTable();
    }
    closeWindow_->setVisible(mainWindowBool("isShowingIconInMenubar"));
    // The menus' marks: the sort of the column, the view mode, the columns shown.
    const bool showsProtocols = mainWindowBool("isShowingProtocolsColumn");
    sortActions_[((sortType_ % 5) + 5) % 5]->setChecked(true);
    if (listMode_ >= 0 && listMode_ < 3) viewModes_[listMode_]->setChecked(true);
    columnActions_[0]->setChecked(showsOS);
    columnActions_[1]->setChecked(mainWindowBool("isShowingUsernameColumn"));
    columnActions_[2]->setChecked(showsProtocols);
    sortActions_[3]->setVisible(showsOS);
    sortActions_[3]->setEnabled(showsOS);
    sortActions_[4]->setVisible(showsProtocols);
    sortActions_[4]->setEnabled(showsProtocols);
    applyingSettings_ = false;
}

void QDMainWindowQt::showServer(NString* serverUid) {
    serverView_->scrollToServer(serverUid);
}

void QDMainWindowQt::switchToScanner(QDNetScanner* scanner) {
    if (!scanner) return;
    NRef<NString> uid = scanner->uid();
    sidebar_->selectScanner(uid.get());
}

void QDMainWindowQt::newCategorySlot() {
    nlogAction(kQDMainWindowQtTag, this, "new category.");
    sidebar_->addCategory();
}

void QDMainWindowQt::renameCurrentScannerSlot() {
    nlogAction(kQDMainWindowQtTag, this, "rename group.");
    sidebar_->renameSelectedGroup();
}

void QDMainWindowQt::focusOnSearchFieldSlot() {
    serverView_->focusSearchField();
}

void QDMainWindowQt::setAddressOpener(QDAddressOpener opener) {
    serverView_->setAddressOpener(std::move(opener));
}

NRef<NArray> QDMainWindowQt::selectedServerUIDs() {
    return serverView_->selectedServers();
}

void QDMainWindowQt::serverListUpdatedScannerView(QDNetScannerView* view) {
    sidebar_->scannerViewUpdated(view);
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
    if (uid) serverView_->reloadScanner(uid.get());
    rebuildActionsMenu();
}

void QDMainWindowQt::serverListUpdatedStoredScannerList() {
    sidebar_->reloadGroupList();
    bool isGroup = false;
    NRef<NString> uid = sidebar_->currentScannerUID(&isGroup);
    NRef<QDNetScanner> scanner = uid && serverList_ ? serverList_->scannerWithUID(uid.get()) : nullptr;
    if (!scanner) {
        // The group shown has gone.
        NRef<NString> all = allServersUID();
        sidebar_->selectScanner(all.get());
        return;
    }
    NRef<NMutableArray> groups = serverList_->scanners();
    if (scanner->scannerKind() == 0 && groups && groups->indexOfObject(scanner.get()) != NNotFound) {
        sidebar_->selectScanner(uid.get());
    } else {
        NRef<NString> all = allServersUID();
        sidebar_->selectScanner(all.get());
    }
}

void QDMainWindowQt::switchToScannerSlot(NString* scannerUID) {
    nlogAction(kQDMainWindowQtTag, this, "switch to scanner with uid [%N].", scannerUID);
    setUpdatesEnabled(false);
    currentScannerUID_ = NRef<NString>(scannerUID);
    serverView_->setScanner(scannerUID);
    updateRenameAction();
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "saving last scanner uid [%N].", scannerUID);
    if (NRef<NAppSettings> settings = mainWindowSettings()) {
        settings->setObjectForKey(scannerUID, NSTR("lastScannerUID"));
        mainWindowSynchronize();
    }
    serverView_->setScrollsToSelection(true);
    setUpdatesEnabled(true);
}

void QDMainWindowQt::serverListSelectionChangedSlot() {
    updateRenameAction();
    rebuildActionsMenu();
    if (restoringSelection_) return;
    NRef<NArray> selected = serverView_->selectedServers();
    nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "storing servers %N.", selected.get());
    if (NRef<NAppSettings> settings = mainWindowSettings()) {
        settings->setObjectForKey(selected.get(), NSTR("lastServerUids"));
        mainWindowSynchronize();
    }
}

void QDMainWindowQt::updateRenameAction() {
    if (renameGroup_ && sidebar_) renameGroup_->setEnabled(sidebar_->canRenameSelectedGroup());
}

void QDMainWindowQt::toggleScannerPanelViewMode(bool state) {
    nlogAction(kQDMainWindowQtTag, this, "scanner list shown [%d].", state ? 1 : 0);
    if (NRef<QDAppSettingsController> controller = QDAppSettingsController::shared()) {
        // Saved and told to every listener, this window among them.
        (void)controller->setBoolForKey(NSTR("mac.showScannerList"), state);  // logged inside
        return;
    }
    if (NRef<NAppSettings> settings = mainWindowSettings()) {
        settings->setBoolForKey(state, NSTR("mac.showScannerList"));
        mainWindowSynchronize();
    }
    appSettingsChanged(false);
}

void QDMainWindowQt::splitterMovedSlot(int pos) {
    panelWidth_ = std::max(pos, static_cast<int>(kQDMainWindowMinimumPanelWidth));
}

void QDMainWindowQt::splitterMoveStoppedSlot() {
    const QList<int> sizes = splitter_->sizes();
    toggleScannerPanelViewMode(!sizes.isEmpty() && sizes.first() != 0);
}

void QDMainWindowQt::scannerRemoveButtonPressedSlot(QDNetScanner* scanner) {
    // The controller asks about the group shown, so the one the sidebar names is shown first.
    NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
    if (uid && !nisEqualObjects(uid.get(), currentScannerUID_.get())) sidebar_->selectScanner(uid.get());
    if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
        controller->removeScanner();
}

void QDMainWindowQt::startHubAction(NString* machineUID, NString* hubPath) {
    if (serverView_) serverView_->startHubAction(machineUID, hubPath);
}

void QDMainWindowQt::reloadCloudPage(bool onlyWhenShown) {
    if (serverView_) serverView_->reloadCloudPage(onlyWhenShown);
}

void QDMainWindowQt::showCloudLogin() {
    reloadCloudPage(false);
    if (sidebar_) sidebar_->selectScanner(kQDSidebarItemUidCloud);
}

void QDMainWindowQt::showChatWindow() {
    if (chatWindowController_) chatWindowController_->showWindow();
}

void QDMainWindowQt::startChatWithServer(NString* machineUID) {
    if (!chatWindowController_ || !machineUID) return;
    chatWindowController_->selectDialogForMachineUID(machineUID);
    chatWindowController_->showWindow();
}

void QDMainWindowQt::cloudConnectionStateChanged() {
    if (sidebar_) sidebar_->updateCloudItem();
    updateAccountMenu();
    cloudStatusChanged();
}

void QDMainWindowQt::serversDroppedSlot(const QList<QString>& servers, const QString& toCategoryUID) {
    NRef<NMutableArray> uids = NMutableArray::array();
    for (const QString& uid : servers) uids->addObject(NStringQt::stringWithQString(QString(uid)).get());
    nlogAction(kQDMainWindowQtTag, this, "servers dropped on group.");
    moveServers(uids.get(), NStringQt::stringWithQString(QString(toCategoryUID)).get());
}

void QDMainWindowQt::moveServers(NArray* serverUIDs, NString* toCategoryUID) {
    if (!serverUIDs || serverUIDs->count() == 0 || !toCategoryUID || !serverList_) return;
    for (uint64_t i = 0; i < serverUIDs->count(); ++i) {
        auto* uid = ncast<NString>(serverUIDs->objectAtIndexNoRetain(i));
        if (!uid) continue;
        NRef<QDCommonSettings> server = serverList_->serverWithUid(uid);
        NRef<NArray> groups = QDServerList::categoriesOfServer(server.get());
        if (groups && groups->indexOfObject(toCategoryUID) != NNotFound) continue;
        NRef<NMutableArray> joined = NMutableArray::array();
        for (uint64_t j = 0, n = groups ? groups->count() : 0; j < n; ++j)
            joined->addObject(groups->objectAtIndexNoRetain(j));
        joined->addObject(toCategoryUID);
        serverList_->setCategoriesForServer(joined.get(), uid);
    }
}

// ---- resizing: the sidebar keeps its width while the window's frame is dragged ----

void QDMainWindowQt::resizeStarted() {
    if (sidebarWidthFrozen_ || !sidebar_ || !showsScannerList_) return;
    QWidget* side = sidebar_->widget();
    savedWindowMinWidth_ = minimumWidth();
    savedSidebarMinWidth_ = side->minimumWidth();
    savedSidebarMaxWidth_ = side->maximumWidth();
    setMinimumWidth(panelWidth_ + kQDMainWindowServerPanelMinimum);
    side->setMinimumWidth(panelWidth_);
    side->setMaximumWidth(panelWidth_);
    serverView_->setScrollsToSelection(false);
    selectionWasVisible_ = serverView_->selectionVisible();
    sidebarWidthFrozen_ = true;
}

void QDMainWindowQt::resizeSettled() {
    if (sidebarWidthFrozen_) {
        QWidget* side = sidebar_->widget();
        setMinimumWidth(savedWindowMinWidth_);
        side->setMaximumWidth(savedSidebarMaxWidth_);
        side->setMinimumWidth(savedSidebarMinWidth_);
        sidebarWidthFrozen_ = false;
    }
    serverView_->setScrollsToSelection(true);
    // A selection that was in sight before the resize stays in sight.
    if (selectionWasVisible_) serverView_->scrollToSelection();
    selectionWasVisible_ = false;
}

bool QDMainWindowQt::eventFilter(QObject* watched, QEvent* event) {
    if (lowersWhenExposed_ && event->type() == QEvent::Expose && watched == windowHandle() &&
        windowHandle()->isExposed()) {
        lowersWhenExposed_ = false;
        windowHandle()->removeEventFilter(this);
        nlog(kQDMainWindowQtTag, this, kNLogLevelDebug, "main window shown under the other windows.");
        lower();
    }
    if (watched == this) {
        switch (event->type()) {
            case QEvent::ShortcutOverride:
                if (serverView_->tableHasFocus() || sidebar_->hasFocus()) {
                    const Qt::KeyboardModifiers held = static_cast<QKeyEvent*>(event)->modifiers();
                    typeAheadAllowed_ = !(held & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier));
                }
                break;
            case QEvent::KeyRelease: {
                auto* key = static_cast<QKeyEvent*>(event);
                if (key->key() != Qt::Key_Delete && typeAheadAllowed_ &&
                    (serverView_->tableHasFocus() || sidebar_->hasFocus()))
                    serverView_->typeAhead(key->text());
                break;
            }
            case QEvent::Resize:
                // A resize while the window is on the screen: the first of a burst fixes the sidebar's
                // width, the quiet period after the last lets it go.
                if (isVisible() && !firstActivation_) {
                    resizeStarted();
                    resizeSettle_->start();
                }
                splitter_->updateGeometry();
                break;
            case QEvent::WindowDeactivate:
            case QEvent::NonClientAreaMouseButtonPress:
                splitter_->updateGeometry();
                break;
            case QEvent::WindowStateChange:
                if (!isMinimized() && !isMaximized()) {
                    const QList<int> sizes = splitter_->sizes();
                    splitter_->setSizes(sizes);
                    if (!sizes.isEmpty() && sizes.first() > 0) splitterMovedSlot(sizes.first());
                }
                break;
            default:
                break;
        }
    }
    return QDMainWindow::eventFilter(watched, event);
}

// ---- files dropped on the window ----

void QDMainWindowQt::dragEnterEvent(QDragEnterEvent* event) {
    event->acceptProposedAction();
}

void QDMainWindowQt::dragMoveEvent(QDragMoveEvent* event) {
    event->acceptProposedAction();
}

void QDMainWindowQt::dragLeaveEvent(QDragLeaveEvent* event) {
    event->accept();
}

void QDMainWindowQt::dropEvent(QDropEvent* event) {
    const QMimeData* mime = event->mimeData();
    if (!mime || !mime->hasUrls()) return;  // left unaccepted
    NRef<QDDispatcher> dispatcher = QDDispatcher::shared();
    NRef<NMutableArray> uids = NMutableArray::array();
    for (const QUrl& url : mime->urls()) {
        const QString path = url.toLocalFile();
        if (path.isEmpty() || !dispatcher) continue;
        NRef<RFBServerSettings> imported =
            dispatcher->importConnectionFiles(NStringQt::stringWithQString(QString(path)).get(), true);
        NRef<NString> uid = imported ? imported->serverUid() : NRef<NString>();
        if (uid && uids->indexOfObject(uid.get()) == NNotFound) uids->addObject(uid.get());
    }
    event->acceptProposedAction();
    if (uids->count() == 0) return;
    NRef<NString> all = allServersUID();
    sidebar_->selectScanner(all.get());
    serverView_->selectServers(uids.get());
    serverView_->focusTable();
}

void QDMainWindowQt::closeEvent(QCloseEvent* event) {
    // Closing the main window quits, after asking when windows hold sessions; while the tray icon is
    // shown the program stays in the tray and the window only hides.
    event->ignore();
    if (QDTrayMenuController::keepsProgramInTray()) {
        nlog(kQDMainWindowQtTag, this, kNLogLevelInfo, "main window hidden, staying in the tray.");
        hide();
        return;
    }
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (helper) helper->quitApplication(true);
}

void qdInstallMainWindow() {
    QDMainWindowController::setMainWindowMaker(
        [](QDServerListView* view, int32_t width, int32_t height, int32_t panelWidth) -> QDMainWindow* {
            return new QDMainWindowQt(view, width, height, panelWidth);
        });
}
