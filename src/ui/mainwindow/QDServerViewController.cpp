#include "ui/mainwindow/QDServerViewController.h"

#include <QColor>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPaintEvent>
#include <QPainter>
#include <QPalette>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTimer>
#include <QVBoxLayout>

#include "app/QDDispatcher.h"
#include "app/QDMainWindowController.h"
#include "app/QDServerActions.h"
#include "discovery/QDNetScanner.h"
#include "discovery/QDNetScannerInet.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDCloudSettings.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "settings/QDGlobalPolicy.h"
#include "settings/QDServerInfo.h"
#include "settings/RFBServerSettings.h"
#include "settings/RFBServerSettingsKeys.h"
#include "ui/mainwindow/QDActionPane.h"
#include "ui/mainwindow/QDCloudPageWebViewWindow.h"
#include "ui/mainwindow/QDInfoPageCloud.h"
#include "ui/mainwindow/QDInfoPageQC.h"
#include "ui/mainwindow/QDInfoPageScanner.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/serverlist/QDServerListCellData.h"
#include "ui/serverlist/QDServerListDelegateGrid.h"
#include "ui/serverlist/QDServerListDelegateList.h"
#include "ui/serverlist/QDServerListModel.h"
#include "ui/serverlist/QDServerListTableView.h"
#include "widgets/QDButtons.h"
#include "widgets/QDLineEdits.h"

namespace {

constexpr char kQDServerViewControllerTag[] = "ServerViewCtrl";
// The colour of the quick-connect message: an error's red.
constexpr QRgb kQDServerViewMessageColour = 0xB00020;
// The lines between the list and the action pane and above the status bar.
constexpr QRgb kQDServerViewSeparatorColour = 0xEDEDED;
// The view modes.
constexpr int kQDServerViewModeTable = 0;
constexpr int kQDServerViewModeList = 1;
constexpr int kQDServerViewModeGrid = 2;

QString serverViewText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}

NRef<NString> serverViewSettingsUid(NObject* settings) {
    if (auto* computer = ncast<RFBServerSettings>(settings)) return computer->serverUid();
    if (auto* cloud = ncast<QDCloudSettings>(settings)) return cloud->serverUid();
    return nullptr;
}

bool serverViewArrayContains(NArray* array, NString* text) {
    for (uint64_t i = 0, n = array ? array->count() : 0; i < n; ++i)
        if (auto* entry = ncast<NString>(array->objectAtIndexNoRetain(i)))
            if (entry->isEqual(text)) return true;
    return false;
}

// The status format with its two "%d" filled in order (a translation may move or drop them).
QString serverViewFillCounts(QString format, qulonglong count, int selected) {
    const QString values[] = {QString::number(count), QString::number(selected)};
    int from = 0;
    for (const QString& value : values) {
        const int at = format.indexOf(QLatin1String("%d"), from);
        if (at < 0) break;
        format.replace(at, 2, value);
        from = at + value.size();
    }
    return format;
}

// Performs a removal action of the server actions on the uids.
void serverViewPerformRemoval(NString* identifier, NArray* uids) {
    NRef<NDictionary> info = NDictionary::dictionaryWithObjectForKey(uids, kQDServerActionInfoServerUIDs);
    NRef<QDServerAction> action = nnew<QDServerAction>(identifier, info.get());
    QDServerActions::performAction(action.get());
}

}  // namespace

// ---- small classes ----

void QDStackedWidgetWithResizeSignal::resizeEvent(QResizeEvent* event) {
    QStackedWidget::resizeEvent(event);
    emit resized();
}

void QDStackedWidgetWithResizeSignal::paintEvent(QPaintEvent* event) {
    if (background_.isValid()) qdMainWindowPaintBackground(this, event->rect(), background_);
    QStackedWidget::paintEvent(event);
}

void QDStatusBarProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                          QPainter* painter, const QWidget* widget) const {
    if (element == QStyle::PE_FrameStatusBarItem) return;
    if (element == QStyle::PE_PanelStatusBar && background_.isValid() && topLine_.isValid()) {
        const QRect& area = option->rect;
        painter->fillRect(area, background_);
        painter->fillRect(QRect(area.left(), area.top(), area.width(), 1), topLine_);
        return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

void* QDServerListViewControllerCallbackListener::cast(const char* token) {
    N_CAST_AS(QDServerListViewControllerCallbackListener)
    return NObject::cast(token);
}

void QDServerListViewControllerCallbackListener::scannerChanged(
    QDServerListViewControllerCallbackListener* self, NRef<QDServerList>, NRef<QDNetScanner> scanner) {
    if (self && self->controller_) self->controller_->scannerChanged(scanner.get());
}

// ---- construction ----

QDServerViewController::QDServerViewController(QDServerListView* serverListView, QObject* parent)
    : QObject(parent),
      serverListView_(serverListView),
      serverList_(serverListView ? serverListView->serverList() : NRef<QDServerList>()) {
    listener_ = nnew<QDServerListViewControllerCallbackListener>(this);

    stack_ = new QDStackedWidgetWithResizeSignal;
    stack_->setObjectName(QStringLiteral("serverViewStack"));
    stack_->setContentsMargins(0, 0, 0, 0);
    stack_->setFrameShape(QFrame::NoFrame);
    stack_->setBackgroundColour(QColor(Qt::white));

    actionPane_ = new QDActionPaneController(this);
    connect(actionPane_, &QDActionPaneController::actionRequested, this,
            &QDServerViewController::contextMenuActionSlot);
    connect(actionPane_, &QDActionPaneController::searchStringChanged, this,
            &QDServerViewController::searchStringChanged);

    tableView_ = new QDServerListTableView(stack_);
    tableView_->setObjectName(QStringLiteral("serverTable"));
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->hide();
    tableView_->horizontalHeader()->setHighlightSections(false);
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setFrameShape(QFrame::NoFrame);
    QPalette palette = tableView_->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        palette.setColor(group, QPalette::Window, qdMainWindowColor(kQDThemeColorServerListBackground));
        palette.setColor(group, QPalette::AlternateBase,
                         qdMainWindowColor(kQDThemeColorServerListAlternateBackground));
    }
    tableView_->setPalette(palette);
    qdMainWindowKeepPartColours(tableView_);

    listModel_ = new QDServerListModel(serverListView, this);
    tableView_->setModel(listModel_);
    tableView_->setViewMode(kQDServerViewModeList, true);
    tableView_->setSelectionMode(QAbstractItemView::ExtendedSelection);

    connect(tableView_, &QDServerListTableView::contextMenuActionSignal, this,
            &QDServerViewController::contextMenuActionSlot);
    connect(tableView_, &QDServerListTableView::selectAllSignal, this, &QDServerViewController::selectAll);
    connect(tableView_, &QDServerListTableView::serverCellEnterAction, this,
            &QDServerViewController::serverEnterAction);
    connect(tableView_, &QDServerListTableView::removeServersSignal, this,
            &QDServerViewController::removeServersAction);
    connect(listModel_, &QDServerListModel::serverCellDoubleClickAction, this,
            &QDServerViewController::serverDoubleClickAction);
    connect(listModel_, &QDServerListModel::serverCellStarAction, this,
            &QDServerViewController::showStoredAction);
    connect(listModel_, &QDServerListModel::selectionChangedSignal, this,
            &QDServerViewController::selectionChangedSignal);
    connect(listModel_, &QDServerListModel::actionsModelUpdated, this,
            &QDServerViewController::actionsModelUpdated);

    stack_->addWidget(tableView_);
    // The other pages are made when first shown (most starts show only the table).
    cloudAllowed_ = QDGlobalPolicy::isCloudAllowed();

    splitter_ = new QDSplitter(Qt::Horizontal);
    splitter_->setObjectName(QStringLiteral("serverViewSplitter"));
    splitter_->setHandleWidth(1);
    splitter_->setHandleColor(QColor(kQDServerViewSeparatorColour));

    statusBar_ = new QStatusBar(splitter_);
    // Over a base style of its own (a proxy owns its base style); it goes once the status bar has gone.
    auto* statusStyle = new QDStatusBarProxyStyle(nullptr);
    statusStyle->setPanelColours(qdMainWindowColor(kQDThemeColorStatusBarBackground),
                                 QColor(kQDServerViewSeparatorColour));
    statusBar_->setStyle(statusStyle);
    connect(statusBar_, &QObject::destroyed, [statusStyle] { delete statusStyle; });
    statusBar_->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    statusBar_->setSizeGripEnabled(false);
    statusBar_->hide();

    auto* listContainer = new QWidget(splitter_);
    auto* listLayout = new QVBoxLayout(listContainer);
    listLayout->setContentsMargins(0, 0, 0, 0);
    listLayout->setSpacing(0);
    listLayout->addWidget(stack_, 1);
    listLayout->addWidget(statusBar_, 0);
    splitter_->addWidget(listContainer);
    splitter_->addWidget(actionPane_->widget());
    splitter_->updateGeometry();
    splitter_->setStretchFactor(0, 1);
    splitter_->setStretchFactor(1, 0);
    splitter_->setCollapsible(0, false);
    splitter_->setCollapsible(1, false);

    baseWidget_ = new QWidget;
    baseWidget_->setObjectName(QStringLiteral("serverView"));
    auto* baseLayout = new QVBoxLayout(baseWidget_);
    baseLayout->setContentsMargins(0, 0, 0, 0);
    baseLayout->setSpacing(0);

    // The typed-address row above the list.
    auto* addressBar = new QWidget(baseWidget_);
    auto* quickLabel = new QLabel(serverViewText("&Quick connect", "[Qt] Main Window - label"), addressBar);
    address_ = new QLineEdit(addressBar);
    quickLabel->setBuddy(address_);
    address_->setObjectName(QStringLiteral("quickConnectField"));
    address_->setPlaceholderText(serverViewText("Address or URL", "[Qt] Main Window - placeholder"));
    connect_ = new QPushButton(serverViewText("Connect", "[Qt] Main Window - button"), addressBar);
    connect_->setObjectName(QStringLiteral("quickConnectButton"));
    connect_->setAutoDefault(false);
    edit_ = new QPushButton(serverViewText("&Edit...", "[Qt] Main Window - button"), addressBar);
    edit_->setObjectName(QStringLiteral("editComputerButton"));
    edit_->setAutoDefault(false);
    edit_->setEnabled(false);
    message_ = new QLabel(addressBar);
    message_->setObjectName(QStringLiteral("quickConnectMessage"));
    message_->setWordWrap(true);
    message_->setTextFormat(Qt::PlainText);  // the message quotes what was typed
    QPalette messagePalette = message_->palette();
    messagePalette.setColor(QPalette::WindowText, QColor(kQDServerViewMessageColour));
    message_->setPalette(messagePalette);
    message_->hide();
    auto* quickRow = new QHBoxLayout;
    quickRow->addWidget(quickLabel);
    quickRow->addWidget(address_, 1);
    quickRow->addWidget(connect_);
    quickRow->addWidget(edit_);
    auto* addressLayout = new QVBoxLayout(addressBar);
    addressLayout->setContentsMargins(6, 6, 6, 6);
    addressLayout->addLayout(quickRow);
    addressLayout->addWidget(message_);
    baseLayout->addWidget(addressBar);
    baseLayout->addWidget(splitter_, 1);

    auto* leading = new QWidget(statusBar_);
    leading->setFixedSize(1, 1);
    statusBar_->addWidget(leading);
    statusLabel_ = new QLabel(statusBar_);
    statusLabel_->setObjectName(QStringLiteral("serverViewStatusLabel"));
    QFont statusFont = statusLabel_->font();
    if (const int size = qdMainWindowMetric(kQDThemeMetricStatusLabelFontSize); size > 0)
        statusFont.setPixelSize(size);
    statusLabel_->setFont(statusFont);
    statusBar_->addWidget(statusLabel_, 0);
    auto* permanent = new QWidget(statusBar_);
    permanent->setFixedSize(1, 1);
    statusBar_->addPermanentWidget(permanent);

    instantSearchTimer_ = new QTimer(this);
    instantSearchTimer_->setInterval(kQDServerViewTypeAheadMilliseconds);
    connect(instantSearchTimer_, &QTimer::timeout, this, &QDServerViewController::instantSearchTimerFired);

    listModel_->setCellSize(tableView_->cellSizeForViewMode());
    listModel_->setFonts(tableView_->nameFont(), tableView_->addressFont());
    QDServerListDelegateList* list = tableView_->listDelegate();
    QDServerListDelegateGrid* grid = tableView_->gridDelegate();
    listModel_->setListNameInsets(list->nameInset(true), list->nameInset(false));
    listModel_->setGridNameInsets(grid->nameInset(true), grid->nameInset(false));
    listModel_->setGridStatusInsets(grid->statusInset(false, false), grid->statusInset(false, true),
                                    grid->statusInset(true, false), grid->statusInset(true, true));
    listModel_->setProtocolSpacing(QDServerListDelegateGrid::protocolSpacing());
    listModel_->setProtocolsMargin(QDServerListDelegateGrid::protocolsMargin());

    if (serverList_)
        serverList_->scannerChangedObservers().addFunction(
            listener_.get(), &QDServerListViewControllerCallbackListener::scannerChanged);

    connect(connect_, &QPushButton::clicked, this, [this] { connectToAddress(); });
    connect(address_, &QLineEdit::returnPressed, this, [this] { connectToAddress(); });
    connect(address_, &QLineEdit::textEdited, this, [this] { showMessage(QString()); });
    connect(listModel_, &QDServerListModel::selectionChangedSignal, this, [this] { updateEditButton(); });
    connect(edit_, &QPushButton::clicked, this, [] {
        if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
            controller->editSelectedServer();
    });
}

QDServerViewController::~QDServerViewController() {
    listener_->clearController();
    instantSearchTimer_->stop();
    if (serverList_) serverList_->scannerChangedObservers().removeSelectorsForTarget(listener_.get());
    for (const QPointer<QDCloudPageWebViewWindow>& window : hubWindows_) {
        if (!window) continue;
        window->disconnect(this);
        window->close();
        delete window.data();
    }
    hubWindows_.clear();
    // The table and the pages may outlive the controller (inside a placed widget): they hear no more.
    listModel_->disconnect(this);
    if (!baseWidget_) return;  // the widgets went with the window
    tableView_->disconnect(this);
    if (!baseWidget_->parent()) delete baseWidget_.data();
}

QLineEdit* QDServerViewController::searchField() const {
    return actionPane_->filterField();
}

bool QDServerViewController::tableHasFocus() const {
    return tableView_->hasFocus();
}

// ---- selection ----

NRef<NArray> QDServerViewController::selectedServers() const {
    NRef<NMutableArray> uids = listModel_->selectedServerUidArray();
    return uids ? NRef<NArray>(uids.get()) : NArray::array();
}

NRef<NDictionary> QDServerViewController::actionsData() const {
    NRef<NMutableDictionary> data = listModel_->actionsData();
    return NRef<NDictionary>(data.get());
}

// ---- scanners and pages ----

NRef<QDNetScanner> QDServerViewController::currentScanner() const {
    return serverList_ && currentScannerUID_ ? serverList_->scannerWithUID(currentScannerUID_.get())
                                             : NRef<QDNetScanner>();
}

bool QDServerViewController::isSpecialItem(NString* uid) const {
    return uid && (uid->isEqual(kQDSidebarItemUidQuickConnect) || uid->isEqual(kQDSidebarItemUidCloud));
}

bool QDServerViewController::ownSearchTextIsEmpty() const {
    NRef<NString> search = serverListView_ ? serverListView_->searchString() : NRef<NString>();
    return !search || search->length() == 0;
}

void QDServerViewController::setScanner(NString* uid) {
    nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "setting scanner with uid [%N].", uid);
    if (!uid || (currentScannerUID_ && uid->isEqual(currentScannerUID_.get()))) {
        updatePage();
        updateStatusLabel();
        return;
    }
    currentScannerUID_ = NRef<NString>(uid);
    NRef<QDNetScanner> scanner = currentScanner();
    NRef<QDNetScannerView> view = scanner && serverListView_ ? serverListView_->viewForScanner(scanner.get())
                                                             : NRef<QDNetScannerView>();
    listModel_->selectScanner(scanner.get());
    resizeTableToContents();
    applyColumnVisibility();
    tableView_->setDragEnabled(listModel_->listsStoredServers());
    tableView_->setCurrentIndex(listModel_->index(0, 0));
    tableView_->clearSelectionAndNotify();
    if (view) {
        ignoringSearchChanges_ = true;
        NRef<NString> search = view->searchString();
        actionPane_->setSearchText(search ? NStringQt::toQString(search.get()) : QString());
        ignoringSearchChanges_ = false;
    }
    updatePage();
    updateStatusLabel();
    updateEditButton();
}

// "Edit..." is on exactly while it opens something: one stored computer selected in a group.
void QDServerViewController::updateEditButton() {
    NRef<QDMainWindowController> controller = QDMainWindowController::shared();
    edit_->setEnabled(controller && listModel_->selectedCount() == 1 && controller->canEditSelectedServer());
}

void QDServerViewController::reloadScanner(NString* uid) {
    if (!uid || !currentScannerUID_ || !uid->isEqual(currentScannerUID_.get())) return;
    listModel_->updateModel();
    resizeTableToContents();
    applyColumnVisibility();
    restoreSelection();
    updatePage();
    updateStatusLabel();
    updateEditButton();
}

void QDServerViewController::updateServer(NObject* settings) {
    NRef<NString> uid = serverViewSettingsUid(settings);
    if (uid) listModel_->updateServer(uid.get());
}

void QDServerViewController::updatePage() {
    if (!currentScannerUID_) return;
    NRef<QDNetScanner> scanner = currentScanner();
    NRef<QDNetScannerView> view = scanner && serverListView_ ? serverListView_->viewForScanner(scanner.get())
                                                             : NRef<QDNetScannerView>();
    NRef<NMutableArray> items = view ? view->items() : NRef<NMutableArray>();
    const bool hasItems = items && items->count() > 0;
    const bool quickConnect = cloudAllowed_ && currentScannerUID_->isEqual(kQDSidebarItemUidQuickConnect);
    if (!isSpecialItem(currentScannerUID_.get()) && hasItems) {
        stack_->setCurrentWidget(tableView_);
    } else if (quickConnect) {
        stack_->setCurrentWidget(quickConnectPage());
    } else if (cloudAllowed_ && currentScannerUID_->isEqual(kQDSidebarItemUidCloud)) {
        QDInfoPageCloud* cloudPage = this->cloudPage();
        // The page follows the account itself; asked again only while it shows a message it may leave.
        NRef<QDNetScannerInet> cloud = serverList_ ? serverList_->inetScanner() : NRef<QDNetScannerInet>();
        const int32_t status = cloud ? cloud->connectionStatus() : kQDNetScannerInetStatusNoLogin;
        cloudPage->showPageIfNeeded(status == kQDNetScannerInetStatusNoLogin ||
                                    status == kQDNetScannerInetStatusWrongLogin ||
                                    status == kQDNetScannerInetStatusConfirmRequired);
        if (QWidget* pane = actionPane_->widget()) pane->hide();
        splitter_->refresh();
        stack_->setCurrentWidget(cloudPage);
        return;
    } else if (view && scanner) {
        NRef<NString> search = view->searchString();
        NRef<QDNetScannerForm> form = scanner->emptyListForm(search.get(), items ? items->count() : 0);
        if (form) {
            QDInfoPageScanner* page = scannerPage();
            page->updateForScanner(view.get());
            stack_->setCurrentWidget(page);
        }
    }
    bool paneShown = false;
    if (!isSpecialItem(currentScannerUID_.get()))
        paneShown = stack_->currentWidget() == tableView_ || !ownSearchTextIsEmpty();
    if (QWidget* pane = actionPane_->widget()) pane->setVisible(paneShown);
}

void QDServerViewController::scannerChanged(QDNetScanner* scanner) {
    NRef<NString> uid = scanner ? scanner->uid() : NRef<NString>();
    if (uid && currentScannerUID_ && uid->isEqual(currentScannerUID_.get())) updatePage();
}

void QDServerViewController::updateStatusLabel() {
    if ((quickConnectPage_ && stack_->currentWidget() == quickConnectPage_) ||
        (cloudPage_ && stack_->currentWidget() == cloudPage_)) {
        statusLabel_->setText(QString());
        return;
    }
    QString text = serverViewText("No computers", "[Qt] Server list - status label");
    const uint64_t count = listModel_->serverCount();
    const int selected = listModel_->selectedCount();
    if (count != 0) {
        const QString format = count == 1 ? serverViewText("%d computer, %d selected", "")
                                          : serverViewText("%d computers, %d selected", "");
        text = serverViewFillCounts(format, static_cast<qulonglong>(count), selected);
    }
    if (text == statusLabel_->text()) return;
    statusLabel_->setText(text);
    nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "status label [%s].", text.toUtf8().constData());
}

// ---- view ----

void QDServerViewController::applyViewMode(int mode) {
    listModel_->setViewWidth(tableView_->viewport()->width());
    restoreSelectionOnResize(false);
    if (mode == kQDServerViewModeList || mode == kQDServerViewModeGrid) {
        tableView_->horizontalHeader()->hide();
        tableView_->setSelectionBehavior(QAbstractItemView::SelectItems);
    } else if (mode == kQDServerViewModeTable) {
        tableView_->horizontalHeader()->show();
        tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
        tableView_->setSortingEnabled(true);
        QPalette palette = tableView_->palette();
        palette.setColor(QPalette::Active, QPalette::Highlight, QColor(QStringLiteral("#c3d3e0")));
        palette.setColor(QPalette::Inactive, QPalette::Highlight, QColor(QStringLiteral("#d3d7d9")));
        palette.setColor(QPalette::Active, QPalette::HighlightedText, QColor(QStringLiteral("#343434")));
        palette.setColor(QPalette::Inactive, QPalette::HighlightedText, QColor(QStringLiteral("#343434")));
        tableView_->setPalette(palette);
    }
    restoreSelectionOnResize(true);
    tableView_->setViewMode(mode, false);
    listModel_->updateModel();
    applyColumnVisibility();
    resizeTableToContents();
    restoreSelection();
}

void QDServerViewController::applySortType() {
    tableView_->applySortType();
}

void QDServerViewController::resizeTableToContents() {
    tableView_->resize(tableView_->size());
    tableView_->resizeRowsToContents();
    if (tableView_->viewMode() == kQDServerViewModeGrid) tableView_->resizeColumnsToContents();
    if (tableView_->viewMode() == kQDServerViewModeList)
        tableView_->setColumnWidth(0, tableView_->viewport()->width());
    tableView_->fitUnsizedColumnsToContents();
}

void QDServerViewController::applyColumnVisibility() {
    if (currentScannerUID_) tableView_->applyColumnVisibility();
}

void QDServerViewController::setShowsUsernameColumn(bool shows) {
    listModel_->setShowingUsernameColumn(shows);
    applyColumnVisibility();
}

void QDServerViewController::setShowsOSColumn(bool shows) {
    listModel_->setShowingOSColumn(shows);
    applyColumnVisibility();
}

void QDServerViewController::setShowsProtocolsColumn(bool shows) {
    listModel_->setShowingProtocolsColumn(shows);
    applyColumnVisibility();
}

// ---- search and focus ----

void QDServerViewController::searchStringChanged(QString text) {
    if (ignoringSearchChanges_) return;
    ignoringSearchChanges_ = true;
    nlogAction(kQDServerViewControllerTag, this, "search string changed.");
    if (currentScannerUID_ && !isSpecialItem(currentScannerUID_.get()) && serverListView_) {
        serverListView_->setSearchString(NStringQt::stringWithQString(std::move(text)).get());
        restoreSelection();
    }
    ignoringSearchChanges_ = false;
}

void QDServerViewController::focusSearchField() {
    nlogAction(kQDServerViewControllerTag, this, "focus search field.");
    if (stack_->currentWidget() != tableView_ && ownSearchTextIsEmpty() && serverList_) {
        NRef<QDNetScannerStored> all = serverList_->allServersScanner();
        NRef<QDNetScannerView> view =
            all && serverListView_ ? serverListView_->viewForScanner(all.get()) : NRef<QDNetScannerView>();
        NRef<NMutableArray> items = view ? view->items() : NRef<NMutableArray>();
        if (items && items->count() > 0) {
            nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "auto-selecting all computers group.");
            NRef<NString> uid = all->uid();
            emit scannerSelectionRequested(uid.get(), true);
            return;
        }
    }
    actionPane_->focusSearchField();
}

void QDServerViewController::focusTable() {
    tableView_->setFocus(Qt::OtherFocusReason);
}

void QDServerViewController::typeAhead(const QString& text) {
    if (text.isEmpty() || static_cast<signed char>(text.at(0).toLatin1()) < 32) return;
    typeAheadPrefix_.append(text);
    instantSearchTimer_->start();
    NRef<NString> uid = listModel_->findServerUidForText(typeAheadPrefix_);
    if (uid && uid->length() > 0)
        tableView_->selectServer(uid.get());
    else
        tableView_->clearSelectionAndNotify();
}

void QDServerViewController::instantSearchTimerFired() {
    instantSearchTimer_->stop();
    typeAheadPrefix_.clear();
}

// ---- selection and scrolling ----

void QDServerViewController::selectServers(NArray* uids) {
    tableView_->selectServers(uids);
    listModel_->saveSelection(uids);
}

void QDServerViewController::scrollToServer(NString* uid) {
    nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "scroll table to [%N].", uid);
    tableView_->selectServer(uid);
    tableView_->setFocus(Qt::OtherFocusReason);
}

void QDServerViewController::restoreSelection() {
    tableView_->restoreSelection();
}

void QDServerViewController::restoreSelectionOnResize(bool restore) {
    tableView_->setRestoreSelectionOnResize(restore);
}

void QDServerViewController::setScrollsToSelection(bool scrolls) {
    tableView_->setScrollsToSelection(scrolls);
}

bool QDServerViewController::selectionVisible() const {
    const QModelIndexList selected =
        tableView_->selectionModel() ? tableView_->selectionModel()->selectedIndexes() : QModelIndexList();
    if (selected.isEmpty()) return false;
    return tableView_->visualRect(selected.first()).intersects(tableView_->viewport()->rect());
}

void QDServerViewController::scrollToSelection() {
    const QModelIndexList selected =
        tableView_->selectionModel() ? tableView_->selectionModel()->selectedIndexes() : QModelIndexList();
    if (!selected.isEmpty()) tableView_->scrollTo(selected.first());
}

int QDServerViewController::verticalScrollOffset() const {
    return tableView_->verticalScrollBar()->value();
}

void QDServerViewController::setVerticalScrollOffset(int offset) {
    tableView_->verticalScrollBar()->setValue(offset);
}

void QDServerViewController::saveColumnWidths() {
    tableView_->saveColumnWidths();
}

void QDServerViewController::selectAll() {
    tableView_->selectAll();
}

// ---- actions ----

void QDServerViewController::contextMenuActionSlot(quint64 index) {
    NRef<NMutableDictionary> data = listModel_->actionsData();
    NRef<NObject> object = data ? data->objectForKey(kQDActionDataActions) : NRef<NObject>();
    auto* actions = ncast<NArray>(object.get());
    if (!actions || index >= actions->count()) return;
    QDServerActions::performAction(ncast<QDServerAction>(actions->objectAtIndexNoRetain(index)));
}

void QDServerViewController::serverEnterAction() {
    contextMenuActionSlot(0);
}

void QDServerViewController::serverDoubleClickAction() {
    contextMenuActionSlot(0);
}

void QDServerViewController::actionsModelUpdated() {
    updateStatusLabel();
    NRef<NMutableDictionary> data = listModel_->actionsData();
    actionPane_->reload(data.get());
}

void QDServerViewController::showStoredAction(QString uid) {
    if (uid.isEmpty()) return;
    NRef<NString> serverUid = NStringQt::stringWithQString(std::move(uid));
    nlogAction(kQDServerViewControllerTag, this, "show matched stored for [%N].", serverUid.get());
    NRef<QDCommonSettings> settings = serverList_ ? serverList_->findServerWithUid(serverUid.get()) : nullptr;
    NRef<NObject> connection =
        settings ? settings->objectForKey(kRFBKeyScannedServerInfoConnection) : NRef<NObject>();
    auto* scanned = ncast<QDServerInfoConnection>(connection.get());
    NRef<NString> matched = scanned ? scanned->storedServerUid() : NRef<NString>();
    if (!matched) return;
    if (NRef<QDMainWindowController> controller = QDMainWindowController::shared())
        controller->showServer(matched.get());
}

// ---- removal ----

void QDServerViewController::removeServersAction() {
    NRef<NMutableArray> ids = listModel_->actionIds();
    if (serverViewArrayContains(ids.get(), kQDServerActionRemove)) {
        remove();
    } else if (serverViewArrayContains(ids.get(), kQDServerActionRemoveFromGroup)) {
        NRef<NArray> selected = selectedServers();
        removeFromCurrentGroup(selected.get());
    } else if (serverViewArrayContains(ids.get(), kQDServerActionRemoveFromCloud)) {
        removeFromCloud();
    }
}

void QDServerViewController::remove() {
    nlogAction(kQDServerViewControllerTag, this, "remove.");
    NRef<QDNetScanner> scanner = currentScanner();
    NRef<QDNetScannerStored> all =
        serverList_ ? serverList_->allServersScanner() : NRef<QDNetScannerStored>();
    if (!scanner || !all || static_cast<NObject*>(scanner.get()) != static_cast<NObject*>(all.get())) return;
    NRef<NArray> selected = selectedServers();
    serverViewPerformRemoval(kQDServerActionRemove, selected.get());
}

void QDServerViewController::removeFromCurrentGroup(NArray* uids) {
    nlog(kQDServerViewControllerTag, this, kNLogLevelDebug, "remove from current group.");
    if (uids) serverViewPerformRemoval(kQDServerActionRemoveFromGroup, uids);
}

void QDServerViewController::removeFromCloud() {
    nlogAction(kQDServerViewControllerTag, this, "remove from cloud.");
    NRef<NArray> selected = selectedServers();
    serverViewPerformRemoval(kQDServerActionRemoveFromCloud, selected.get());
}

// ---- typed addresses ----

void QDServerViewController::connectToAddress() {
    const QString text = address_->text().trimmed();
    if (text.isEmpty() || !opener_) return;
    const QString problem = opener_(text);
    showMessage(problem);
    if (problem.isEmpty()) {
        address_->clear();
    } else {
        address_->selectAll();
        address_->setFocus(Qt::OtherFocusReason);
    }
}

void QDServerViewController::showMessage(const QString& text) {
    message_->setText(text);
    message_->setVisible(!text.isEmpty());
    // The text quotes what was typed with its secrets already replaced (the opener's).
    if (!text.isEmpty())
        nlog(kQDServerViewControllerTag, nullptr, kNLogLevelInfo, "showing the quick-connect message [%s].",
             text.toUtf8().constData());
}

// ---- the cloud page and the hub windows ----

namespace {

constexpr char kQDServerViewHubKeySeparator[] = "||";
constexpr char kQDServerViewHubKeyProperty[] = "__uniqueid__";

QString serverViewHubKey(NString* machineUID, NString* hubPath) {
    return NStringQt::toQString(machineUID) + QLatin1String(kQDServerViewHubKeySeparator) +
           NStringQt::toQString(hubPath);
}

NRef<NString> serverViewHubActionURL(NString* machineUID, NString* hubPath) {
    NRef<QDMainWindowController> controller = QDMainWindowController::shared();
    return controller ? controller->cloudActionURL(machineUID, hubPath) : NRef<NString>();
}

}  // namespace

void QDServerViewController::reloadCloudPage(bool onlyWhenShown) {
    if (!cloudAllowed_) return;
    if (!onlyWhenShown || (currentScannerUID_ && currentScannerUID_->isEqual(kQDSidebarItemUidCloud)))
        cloudPage()->showPageIfNeeded(true);
}

QDInfoPageQC* QDServerViewController::quickConnectPage() {
    if (!quickConnectPage_ && cloudAllowed_) {
        quickConnectPage_ = new QDInfoPageQC(stack_, serverList_.get());
        stack_->addWidget(quickConnectPage_);
    }
    return quickConnectPage_;
}

QDInfoPageScanner* QDServerViewController::scannerPage() {
    if (!scannerPage_) {
        scannerPage_ = new QDInfoPageScanner(stack_);
        stack_->addWidget(scannerPage_);
    }
    return scannerPage_;
}

QDInfoPageCloud* QDServerViewController::cloudPage() {
    if (!cloudPage_ && cloudAllowed_) {
        cloudPage_ = new QDInfoPageCloud(stack_);
        stack_->addWidget(cloudPage_);
    }
    return cloudPage_;
}

QDCloudPageWebViewWindow* QDServerViewController::hubWindow(NString* machineUID, NString* hubPath) const {
    return hubWindows_.value(serverViewHubKey(machineUID, hubPath)).data();
}

void QDServerViewController::startHubAction(NString* machineUID, NString* hubPath) {
    nlogAction(kQDServerViewControllerTag, this, "hub action [%N] for [%N].", hubPath, machineUID);
    if (!machineUID || !hubPath) return;
    const QString key = serverViewHubKey(machineUID, hubPath);
    if (QDCloudPageWebViewWindow* open = hubWindows_.value(key).data()) {
        open->bringToFront();
        return;
    }
    NRef<NString> url = serverViewHubActionURL(machineUID, hubPath);
    auto* window = new QDCloudPageWebViewWindow(nullptr);
    window->setProperty(kQDServerViewHubKeyProperty, key);
    connect(window, &QDCloudPageWebViewWindow::urlReloadRequested, this,
            &QDServerViewController::webViewRequestedUrlReload);
    connect(window, &QDCloudPageWebViewWindow::closeSignal, this, &QDServerViewController::webViewClosed);
    hubWindows_.insert(key, window);

    NRef<QDCloudSettings> stored =
        serverList_ ? serverList_->serverWithMachineUID(machineUID) : NRef<QDCloudSettings>();
    NRef<NString> storedName = stored ? stored->name() : NRef<NString>();
    const QString name =
        NStringQt::toQString(storedName && storedName->length() > 0 ? storedName.get() : machineUID);
    NRef<NString> pageTitle = QDDispatcher::hubPageTitle(hubPath);
    const QString title = QStringLiteral("%1 (%2)").arg(name, NStringQt::toQString(pageTitle.get()));
    window->setWindowTitle(title);
    window->setWindowModal(false);
    window->setParameters(NStringQt::stringWithQString(QString(title)).get());
    emit webViewCreated(window);
    window->loadURL(url.get());
    window->show();
    QDMainWindowController::addWindowsMenuEntry(window, window);
}

void QDServerViewController::webViewRequestedUrlReload() {
    auto* window = qobject_cast<QDCloudPageWebViewWindow*>(sender());
    if (!window) return;
    const QString key = window->property(kQDServerViewHubKeyProperty).toString();
    const QStringList parts = key.split(QLatin1String(kQDServerViewHubKeySeparator));
    if (parts.size() == 2) {
        NRef<NString> machineUID = NStringQt::stringWithQString(QString(parts.at(0)));
        NRef<NString> hubPath = NStringQt::stringWithQString(QString(parts.at(1)));
        window->loadURL(serverViewHubActionURL(machineUID.get(), hubPath.get()).get());
        return;
    }
    window->disconnect(this);
    window->close();
    hubWindows_.remove(key);
    window->deleteLater();  // its page is the sender's sender, still on the stack
}

void QDServerViewController::webViewClosed() {
    auto* window = qobject_cast<QDCloudPageWebViewWindow*>(sender());
    if (!window) return;
    window->deleteLater();
    const QString key = window->property(kQDServerViewHubKeyProperty).toString();
    if (!key.isEmpty()) hubWindows_.remove(key);
}
