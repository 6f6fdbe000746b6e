// The file manager window: construction and layout, the cell painter and header style, and the
// updates the window controller brings in (listings, rows, icons, tasks, events, opening and showing
// files, drives). The user's commands are in QDFXWindowCommands.cpp.
#include "filemanager/qt/QDFXWindow.h"

#include <sys/stat.h>

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QComboBox>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTableView>
#include <QUrl>
#include <QVBoxLayout>

#include "app/QDPlatformHelper.h"
#include "filemanager/QDFXController.h"
#include "filemanager/qt/QDFXModel.h"
#include "filemanager/qt/QDFXTasksModel.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileManager.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "security/NDeviceInfo.h"
#include "widgets/QDButtons.h"
#include "widgets/QDImageHelpers.h"
#include "widgets/QDImageNames.h"
#include "widgets/QDStringRequester.h"

namespace {

constexpr char kQDFXWindowTag[] = "FXWindow";

QDFXWindowServices& fxwindowDefaultServices() {
    static QDFXWindowServices services;
    return services;
}

QString fxwindowQ(NString* text) {
    return text ? NStringQt::toQString(text) : QString();
}

// Suffixes of files the desktop would run rather than show: programs, scripts, installers, launchers.
bool fxwindowRunnableSuffix(const QString& path) {
    static const QStringList suffixes = {
        QStringLiteral("desktop"),  QStringLiteral("sh"),         QStringLiteral("bash"),
        QStringLiteral("zsh"),      QStringLiteral("csh"),        QStringLiteral("ksh"),
        QStringLiteral("fish"),     QStringLiteral("run"),        QStringLiteral("bin"),
        QStringLiteral("appimage"), QStringLiteral("exe"),        QStringLiteral("com"),
        QStringLiteral("bat"),      QStringLiteral("cmd"),        QStringLiteral("msi"),
        QStringLiteral("jar"),      QStringLiteral("py"),         QStringLiteral("pyw"),
        QStringLiteral("pl"),       QStringLiteral("rb"),         QStringLiteral("js"),
        QStringLiteral("jse"),      QStringLiteral("vbs"),        QStringLiteral("ps1"),
        QStringLiteral("scr"),      QStringLiteral("pif"),        QStringLiteral("lnk"),
        QStringLiteral("command"),  QStringLiteral("deb"),        QStringLiteral("rpm"),
        QStringLiteral("apk"),      QStringLiteral("flatpakref"), QStringLiteral("snap"),
        QStringLiteral("elf"),      QStringLiteral("so"),         QStringLiteral("x86_64")};
    return suffixes.contains(QFileInfo(path).suffix().toLower());
}

}  // namespace

// What the desktop would do with a file to open: a plain file that is not a program (0), a program,
// script or launcher by its mode or name (1), or not a plain file at all, or unreadable (2).
int qdfxOpenRisk(const QString& path) {
    struct stat info;
    QByteArray native = QFile::encodeName(path);
    if (lstat(native.constData(), &info) != 0 || !S_ISREG(info.st_mode)) return 2;
    if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) != 0 || fxwindowRunnableSuffix(path)) return 1;
    return 0;
}

// ---- construction ----

void QDFXWindow::setDefaultServices(const QDFXWindowServices& services) {
    fxwindowDefaultServices() = services;
}

QDFXWindow::QDFXWindow(QDFXController* controller, QWidget* parent)
    : QMainWindow(parent), controller_(controller), services_(fxwindowDefaultServices()) {
    nlog(kQDFXWindowTag, this, kNLogLevelDebug, "ctor.");
    NRef<NString> remoteName = controller_ ? controller_->remoteName() : nullptr;
    if (!remoteName || remoteName->length() == 0)
        setWindowTitle(nlocalizeQString("File Transfer", "[qt] File Transfer - window title"));
    else
        setWindowTitle(nlocalizeQString("File Transfer - %1", "[qt] File Transfer - window title")
                           .arg(fxwindowQ(remoteName.get())));

    QWidget* central = new QWidget(this);
    QVBoxLayout* centralLayout = new QVBoxLayout(central);

    dateCreatedAction_ =
        new QAction(nlocalizeQString("Date created", "[qt] File Manager - context menu item"), this);
    dateModifiedAction_ =
        new QAction(nlocalizeQString("Date modified", "[qt] File Manager - context menu item"), this);
    QActionGroup* dates = new QActionGroup(this);
    for (QAction* action : {dateCreatedAction_, dateModifiedAction_}) {
        action->setCheckable(true);
        dates->addAction(action);
        connect(action, &QAction::triggered, this, &QDFXWindow::contextMenuAction);
    }
    dates->setExclusive(true);
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    bool showModification = !settings || !settings->hasObjectForKey(NSTR("ftShowMDate")) ||
                            settings->boolForKey(NSTR("ftShowMDate"));
    (showModification ? dateModifiedAction_ : dateCreatedAction_)->setChecked(true);

    QWidget* localPane = buildPane(true);
    QWidget* remotePane = buildPane(false);
    buildMenus();
    applyDateColumnChoice();

    tabs_ = new QTabWidget(central);
    tabs_->setFocusPolicy(Qt::NoFocus);
    tabs_->addTab(buildTasksPage(), nlocalizeQString("Tasks", "[qt] File Transfer - tab label"));
    tabs_->addTab(buildEventsPage(), nlocalizeQString("Events", "[qt] File Transfer - tab label"));

    QHBoxLayout* panes = new QHBoxLayout;
    panes->setContentsMargins(0, 0, 0, 0);
    panes->addWidget(localPane);
    panes->addSpacing(10);
    panes->addWidget(remotePane);
    centralLayout->addLayout(panes, 1);
    centralLayout->addSpacing(10);
    centralLayout->addWidget(tabs_);
    setCentralWidget(central);

    localTable_->sortByColumn(1, Qt::AscendingOrder);
    remoteTable_->sortByColumn(1, Qt::AscendingOrder);

    setTabOrder(localTable_, remoteTable_);
    setTabOrder(remoteTable_, localTable_);
    localTable_->setFocus();
    resize(900, 600);
}

QDFXWindow::~QDFXWindow() {
    nlog(kQDFXWindowTag, this, kNLogLevelDebug, "dtor.");
}

QWidget* QDFXWindow::buildPane(bool isLocal) {
    QWidget* pane = new QWidget(this);
    QVBoxLayout* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    const QString folder = QString::fromLatin1(kQDFXImagesFolder);
    layout->addLayout(buildPaneHeader(pane, isLocal, folder));
    layout->addLayout(buildPaneToolbar(pane, isLocal, folder));
    layout->addWidget(buildPaneTable(pane, isLocal));
    return pane;
}

QHBoxLayout* QDFXWindow::buildPaneHeader(QWidget* pane, bool isLocal, const QString& folder) {
    // Header: the computer's picture and its name.
    QHBoxLayout* header = new QHBoxLayout;
    header->setContentsMargins(0, 0, 0, 0);
    header->setSpacing(10);
    QLabel* picture = new QLabel(pane);
    QPixmap computer = qdPixmapNamed(QString::fromLatin1(kQDFXComputerName), folder);
    picture->setPixmap(computer);
    double ratio = qdDevicePixelRatio();
    if (!computer.isNull())
        picture->setFixedSize(qRound(computer.width() / ratio), qRound(computer.height() / ratio));
    QString name;
    if (isLocal) {
        NRef<NDeviceInfo> device = NDeviceInfo::sharedInfo();
        NRef<NString> computerName = device ? device->computerName() : nullptr;
        name = fxwindowQ(computerName.get());
    } else if (controller_) {
        name = fxwindowQ(controller_->remoteName().get());
    }
    QString word = isLocal ? nlocalizeQString("local", "[qt] File Transfer - label")
                           : nlocalizeQString("remote", "[qt] File Transfer - label");
    QLabel* text = new QLabel(name + QStringLiteral(" (") + word + QStringLiteral(")"), pane);
    // The remote computer names itself: its name is shown as it is, never as markup.
    text->setTextFormat(Qt::PlainText);
    text->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QVBoxLayout* textColumn = new QVBoxLayout;
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addWidget(text);
    header->addWidget(picture);
    header->addLayout(textColumn);
    (isLocal ? localHeader_ : remoteHeader_) = text;
    return header;
}

QGridLayout* QDFXWindow::buildPaneToolbar(QWidget* pane, bool isLocal, const QString& folder) {
    // Toolbar.
    auto button = [&](const char* icon, const char* tooltip, void (QDFXWindow::*slot)()) {
        QDIconPushButton* made = new QDIconPushButton(pane);
        made->setFocusPolicy(Qt::NoFocus);
        made->setCenterIcon(qdIconNamed(QString::fromLatin1(icon), folder));
        made->setIconSize(QSize(17, 17));
        made->setFixedWidth(25);
        made->setToolTip(nlocalizeQString(tooltip, "[qt] File Manager - tooltip"));
        connect(made, &QPushButton::clicked, this, slot);
        return made;
    };
    QGridLayout* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    QComboBox* selector = new QComboBox(pane);
    selector->setEditable(false);
    selector->setFocusPolicy(Qt::NoFocus);
    selector->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Minimum);
    connect(selector, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, isLocal](int index) { pathSelected(isLocal, index); });
    // Each pane's buttons, in the order they are made, and where each sits in the grid (the path
    // selector takes row 0, column 3).
    struct PaneButton {
        QDIconPushButton* QDFXWindow::*member;
        const char* icon;
        const char* tooltip;
        void (QDFXWindow::*slot)();
        int row;
        int column;
        Qt::Alignment alignment;
    };
    static const PaneButton kLocalButtons[] = {
        {&QDFXWindow::localHomeButton_, kQDFXHomeName, "Home", &QDFXWindow::localHomeAction, 0, 0, {}},
        {&QDFXWindow::localBackButton_, kQDFXBackName, "Back", &QDFXWindow::localBackAction, 0, 1, {}},
        {&QDFXWindow::localUpButton_, kQDFXUpName, "Directory up", &QDFXWindow::localDirUpAction, 0, 2, {}},
        {&QDFXWindow::localReloadButton_,
         kQDFXRefreshName,
         "Reload",
         &QDFXWindow::localReloadAction,
         0,
         4,
         {}},
        {&QDFXWindow::localDeleteButton_, kQDFXTrashName, "Delete", &QDFXWindow::localDeleteAction, 1, 0, {}},
        {&QDFXWindow::localCreateFolderButton_,
         kQDFXFolderName,
         "Create Folder",
         &QDFXWindow::localCreateDirAction,
         1,
         1,
         {}},
        {&QDFXWindow::localQuickLookButton_, kQDFXQuickLookName, "Quick Look",
         &QDFXWindow::localQuickLookAction, 1, 3, Qt::AlignRight},
        {&QDFXWindow::localSendButton_, kQDFXSendName, "Send", &QDFXWindow::localSendAction, 1, 4, {}},
    };
    static const PaneButton kRemoteButtons[] = {
        {&QDFXWindow::remoteHomeButton_, kQDFXHomeName, "Home", &QDFXWindow::remoteHomeAction, 0, 0, {}},
        {&QDFXWindow::remoteBackButton_, kQDFXBackName, "Back", &QDFXWindow::remoteBackAction, 0, 1, {}},
        {&QDFXWindow::remoteUpButton_, kQDFXUpName, "Directory up", &QDFXWindow::remoteDirUpAction, 0, 2, {}},
        {&QDFXWindow::remoteReloadButton_,
         kQDFXRefreshName,
         "Update",
         &QDFXWindow::remoteReloadAction,
         0,
         4,
         {}},
        {&QDFXWindow::remoteDeleteButton_, kQDFXTrashName, "Delete", &QDFXWindow::remoteDeleteAction, 1, 3,
         Qt::AlignRight},
        {&QDFXWindow::remoteCreateFolderButton_,
         kQDFXFolderName,
         "Create folder",
         &QDFXWindow::remoteCreateDirAction,
         1,
         4,
         {}},
        {&QDFXWindow::remoteQuickLookButton_,
         kQDFXQuickLookName,
         "Quick Look",
         &QDFXWindow::remoteQuickLookAction,
         1,
         1,
         {}},
        {&QDFXWindow::remoteSendButton_, kQDFXReceiveName, "Send", &QDFXWindow::remoteSendAction, 1, 0, {}},
    };
    for (const PaneButton& entry : isLocal ? kLocalButtons : kRemoteButtons) {
        QDIconPushButton* made = button(entry.icon, entry.tooltip, entry.slot);
        this->*entry.member = made;
        grid->addWidget(made, entry.row, entry.column, entry.alignment);
    }
    grid->addWidget(selector, 0, 3);
    (isLocal ? localPathSelector_ : remotePathSelector_) = selector;
    return grid;
}

QDFXTableView* QDFXWindow::buildPaneTable(QWidget* pane, bool isLocal) {
    // File table.
    QDFXTableView* view = new QDFXTableView(pane);
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setShowGrid(false);
    view->setSortingEnabled(false);  // turned on once the model is set (below)
    view->verticalHeader()->hide();
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setDefaultSectionSize(20);
    view->horizontalHeader()->setMinimumSectionSize(20);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view->horizontalHeader(), &QWidget::customContextMenuRequested, this,
            &QDFXWindow::tableHeaderContextMenuAction);
    view->setWordWrap(false);
    view->setTextElideMode(Qt::ElideMiddle);
    view->setItemDelegate(new QDFXFileItemDelegate(view));
    view->setDragEnabled(false);
    view->setAcceptDrops(false);
    view->setDragDropMode(QAbstractItemView::DragDrop);
    view->setDropIndicatorShown(true);
    view->installEventFilter(this);
    QDFXModel* fileModel = new QDFXModel(view);
    view->setModel(fileModel);
    view->setSortingEnabled(true);
    QDHeaderProxyStyle* headerStyle = new QDHeaderProxyStyle(nullptr);
    headerStyle->setParent(view);
    headerStyle->addSectionWithoutIndicator(0);
    view->setStyle(headerStyle);
    view->horizontalHeader()->setStyle(headerStyle);  // a widget's style does not reach its children
    view->setPayloadMaker([this, isLocal](const QList<int>& rows) { return dragPayload(isLocal, rows); });

    connect(view->selectionModel(), &QItemSelectionModel::selectionChanged, this,
            &QDFXWindow::tableSelectionChanged);
    connect(view, &QAbstractItemView::doubleClicked, this, &QDFXWindow::tableDoubleClicked);
    connect(view, QOverload<int, QByteArray>::of(&QDFXTableView::dataDropped), this,
            QOverload<int, QByteArray>::of(&QDFXWindow::dataDroppedAction));
    connect(view, &QDFXTableView::updateRequested, this, &QDFXWindow::updateItemAction);
    connect(fileModel, &QDFXModel::sortRequested, this, &QDFXWindow::sortAction);
    connect(fileModel, &QDFXModel::iconRequested, this, &QDFXWindow::iconAction);
    connect(fileModel, &QDFXModel::renameRequested, this, &QDFXWindow::renameAction);
    if (isLocal) {
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this, &QDFXWindow::localContextMenuRequested);
        localTable_ = view;
        localModel_ = fileModel;
    } else {
        view->setAcceptsURLDrops(true);
        connect(view, QOverload<int, QList<QUrl>>::of(&QDFXTableView::dataDropped), this,
                QOverload<int, QList<QUrl>>::of(&QDFXWindow::dataDroppedAction));
        remoteTable_ = view;
        remoteModel_ = fileModel;
    }
    return view;
}

QWidget* QDFXWindow::buildTasksPage() {
    QWidget* page = new QWidget;
    page->setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* layout = new QVBoxLayout(page);
    tasksTable_ = new QDFXTaskTableView(page);
    tasksTable_->setFocusPolicy(Qt::NoFocus);
    tasksTable_->setMouseTracking(true);
    tasksTable_->setFixedHeight(150);
    tasksTable_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tasksTable_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    tasksTable_->setSelectionMode(QAbstractItemView::NoSelection);
    tasksTable_->setShowGrid(false);
    tasksTable_->setTextElideMode(Qt::ElideMiddle);
    tasksTable_->horizontalHeader()->hide();
    tasksTable_->verticalHeader()->hide();
    tasksTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    tasksTable_->verticalHeader()->setDefaultSectionSize(20);
    tasksTable_->setItemDelegate(new QDFXTaskItemDelegate(tasksTable_));
    tasksModel_ = new QDFXTasksModel(tasksTable_);
    tasksTable_->setModel(tasksModel_);
    connect(tasksTable_, &QDFXTaskTableView::leftButtonPressed, this,
            &QDFXWindow::taskTableLeftButtonPressed);
    connect(tasksTable_, &QDFXTaskTableView::leftButtonReleased, this,
            &QDFXWindow::taskTableLeftButtonReleased);
    connect(tasksTable_, &QDFXTaskTableView::mouseLeave, this, &QDFXWindow::taskTableMouseLeaveAction);
    layout->addWidget(tasksTable_);
    QHBoxLayout* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    clearFinishedButton_ =
        new QPushButton(nlocalizeQString("Clear finished", "[qt] File Manager - button"), page);
    clearFinishedButton_->setFocusPolicy(Qt::NoFocus);
    clearFinishedButton_->setEnabled(false);
    connect(clearFinishedButton_, &QPushButton::clicked, this, &QDFXWindow::clearFinishedTasksAction);
    row->addWidget(clearFinishedButton_);
    row->addStretch();
    layout->addLayout(row);
    return page;
}

QWidget* QDFXWindow::buildEventsPage() {
    QWidget* page = new QWidget;
    page->setFocusPolicy(Qt::NoFocus);
    QVBoxLayout* layout = new QVBoxLayout(page);
    eventsTable_ = new QTableView(page);
    eventsTable_->setFocusPolicy(Qt::NoFocus);
    eventsTable_->setFixedHeight(150);
    eventsTable_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    eventsTable_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    eventsTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
    eventsTable_->setSelectionMode(QAbstractItemView::NoSelection);
    eventsTable_->setShowGrid(false);
    eventsTable_->setTextElideMode(Qt::ElideMiddle);
    eventsTable_->setItemDelegate(new QStyledItemDelegate(eventsTable_));
    eventsTable_->verticalHeader()->hide();
    eventsTable_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    eventsTable_->verticalHeader()->setDefaultSectionSize(20);
    eventsTable_->horizontalHeader()->hide();
    eventsTable_->horizontalHeader()->setStretchLastSection(true);
    eventsModel_ = new QDFXEventsModel(eventsTable_);
    eventsTable_->setModel(eventsModel_);
    layout->addWidget(eventsTable_);
    QHBoxLayout* row = new QHBoxLayout;
    row->setContentsMargins(0, 0, 0, 0);
    copyEventsButton_ =
        new QPushButton(nlocalizeQString("Copy to clipboard", "[qt] File Manager - button"), page);
    copyEventsButton_->setFocusPolicy(Qt::NoFocus);
    connect(copyEventsButton_, &QPushButton::clicked, this, &QDFXWindow::copyEventsLogAction);
    row->addWidget(copyEventsButton_);
    row->addStretch();
    layout->addLayout(row);
    return page;
}

void QDFXWindow::buildMenus() {
    auto item = [this](const char* text, const char* comment, const QKeySequence& shortcut,
                       void (QDFXWindow::*slot)()) {
        QAction* action = new QAction(nlocalizeQString(text, comment), this);
        if (!shortcut.isEmpty()) action->setShortcut(shortcut);
        if (slot) connect(action, &QAction::triggered, this, slot);
        addAction(action);
        return action;
    };
    const char* fm = "[qt] File Manager - menu item";
    closeWindowItem_ = item("Close window", fm, QKeySequence(), nullptr);
    connect(closeWindowItem_, &QAction::triggered, this, &QWidget::close);
    openItem_ = item("Open", fm, QKeySequence(Qt::Key_Return), &QDFXWindow::menuOpenAction);
    quickLookItem_ = item("Quick Look", fm, QKeySequence(Qt::Key_Space), &QDFXWindow::menuQuickLookAction);
    backItem_ = item("Back", fm, QKeySequence(Qt::ALT | Qt::Key_Left), &QDFXWindow::menuBackAction);
    enclosingFolderItem_ =
        item("Enclosing folder", fm, QKeySequence(Qt::ALT | Qt::Key_Up), &QDFXWindow::menuDirUpAction);
    homeItem_ = item("Home", fm, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_H), &QDFXWindow::menuHomeAction);
    renameMenuItem_ = item("Rename", fm, QKeySequence(Qt::Key_F2), &QDFXWindow::menuRenameAction);
    reloadItem_ = item("Reload", fm, QKeySequence(Qt::CTRL | Qt::Key_R), &QDFXWindow::menuReloadAction);
    newFolderItem_ = item("New folder", fm, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_N),
                          &QDFXWindow::menuCreateDirAction);
    deleteItem_ = item("Delete", fm, QKeySequence(Qt::Key_Delete), &QDFXWindow::menuDeleteAction);
    sendSelectedItem_ = item("Send selected", fm, QKeySequence(), &QDFXWindow::menuSendAction);
    showHiddenFilesItem_ = item("Show hidden files", fm, QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Period),
                                &QDFXWindow::menuShowHiddenFilesAction);
    showHiddenFilesItem_->setCheckable(true);
    {
        BusyGuard guard(this);
        showHiddenFilesItem_->setChecked(controller_ && controller_->showsHiddenFiles);
    }

    QMenuBar* bar = menuBar();
    QMenu* file = bar->addMenu(nlocalizeQString("File", fm));
    file->addAction(newFolderItem_);
    file->addSeparator();
    file->addAction(closeWindowItem_);
    QMenu* edit = bar->addMenu(nlocalizeQString("Edit", fm));
    edit->addAction(renameMenuItem_);
    edit->addAction(deleteItem_);
    QMenu* view = bar->addMenu(nlocalizeQString("View", fm));
    view->addAction(showHiddenFilesItem_);
    QMenu* actions = bar->addMenu(nlocalizeQString("Actions", "[qt] File Transfer - menu item"));
    actions->addAction(openItem_);
    actions->addAction(quickLookItem_);
    actions->addSeparator();
    actions->addAction(backItem_);
    actions->addAction(enclosingFolderItem_);
    actions->addAction(homeItem_);
    actions->addAction(reloadItem_);
    actions->addSeparator();
    actions->addAction(sendSelectedItem_);
}

void QDFXWindow::applyDateColumnChoice() {
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    bool showModification = !settings || !settings->hasObjectForKey(NSTR("ftShowMDate")) ||
                            settings->boolForKey(NSTR("ftShowMDate"));
    for (bool isLocal : {true, false}) {
        QDFXModel* each = model(isLocal);
        QDFXTableView* view = table(isLocal);
        if (!each || !view) continue;
        each->setShowCreationDate(!showModification);
        QHeaderView* header = view->horizontalHeader();
        if (header->isSortIndicatorShown() && header->sortIndicatorSection() == 3)
            each->sort(3, header->sortIndicatorOrder());
    }
}

QList<QDIconPushButton*> QDFXWindow::paneButtons(bool isLocal) const {
    if (isLocal)
        return {localHomeButton_,   localBackButton_,         localUpButton_,        localReloadButton_,
                localDeleteButton_, localCreateFolderButton_, localQuickLookButton_, localSendButton_};
    return {remoteHomeButton_,   remoteBackButton_,         remoteUpButton_,        remoteReloadButton_,
            remoteDeleteButton_, remoteCreateFolderButton_, remoteQuickLookButton_, remoteSendButton_};
}

QList<QAction*> QDFXWindow::menuActions() const {
    return {openItem_,
            quickLookItem_,
            backItem_,
            enclosingFolderItem_,
            homeItem_,
            reloadItem_,
            renameMenuItem_,
            newFolderItem_,
            deleteItem_,
            sendSelectedItem_,
            showHiddenFilesItem_,
            closeWindowItem_};
}

// ---- the cell painter and the header style ----

void QDFXFileItemDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                                 const QModelIndex& cell) const {
    QStyleOptionViewItem options(option);
    options.state &= ~QStyle::State_HasFocus;
    if (cell.data(Qt::UserRole).toBool()) {
        options.state |= QStyle::State_Selected;
        options.state &= ~QStyle::State_Active;
        options.showDecorationSelected = true;
    }
    bool selected = options.state & QStyle::State_Selected;
    if (cell.column() == 2) {
        QVariant colours = cell.data(Qt::ForegroundRole);
        if (colours.type() == QVariant::Map) {
            QVariantMap map = colours.toMap();
            QColor colour = map.value(selected ? QStringLiteral("kQDFXColorDictKeySelectedColor")
                                               : QStringLiteral("kQDFXColorDictKeyNormalColor"))
                                .value<QColor>();
            for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
                options.palette.setColor(group, selected ? QPalette::HighlightedText : QPalette::Text,
                                         colour);
        }
    }
    QVariant decoration = cell.data(Qt::DecorationRole);
    if (decoration.type() == QVariant::Pixmap && !decoration.value<QPixmap>().isNull()) {
        QPixmap pixmap = decoration.value<QPixmap>();
        drawBackground(painter, options, cell);
        double ratio = pixmap.devicePixelRatio() > 0 ? pixmap.devicePixelRatio() : 1.0;
        int w = int(pixmap.width() / ratio), h = int(pixmap.height() / ratio);
        const QRect& r = options.rect;
        painter->drawPixmap(QPointF(r.left() + (r.width() - w) / 2.0, r.top() + (r.height() - h) / 2.0),
                            pixmap);
        return;
    }
    // Text cells: the colour set above reaches the text through the option's palette.
    QStyleOptionViewItem textOptions(options);
    drawBackground(painter, textOptions, cell);
    QString text = cell.data(Qt::DisplayRole).toString();
    drawDisplay(painter, textOptions, textOptions.rect, text);
}

void QDHeaderProxyStyle::drawPrimitive(PrimitiveElement element, const QStyleOption* option,
                                       QPainter* painter, const QWidget* widget) const {
    if (element == PE_IndicatorHeaderArrow) {
        const QStyleOptionHeader* header = qstyleoption_cast<const QStyleOptionHeader*>(option);
        if (header && sections_.contains(header->section)) return;
    }
    QProxyStyle::drawPrimitive(element, option, painter, widget);
}

// ---- updates from the window controller ----

NRef<NArray> QDFXWindow::localDrives() {
    NRef<NMutableArray> result = NMutableArray::array();
    NRef<NFileManager> files = NFileManager::defaultManager();
    MFileManagerDriveInfo* info = files ? ncast<MFileManagerDriveInfo>(files.get()) : nullptr;
    NRef<NArray> drives = info ? info->drives() : nullptr;
    for (uint64_t i = 0; drives && i < drives->count(); ++i) {
        NDictionary* drive = ncast<NDictionary>(drives->objectAtIndexNoRetain(i));
        if (!drive) continue;
        NRef<NString> path = drive->stringForKey(kNDrivePath);
        if (!path) continue;
        NRef<NString> label = drive->stringForKey(kNDriveName);
        NRef<NString> name =
            label && label->length() > 0
                ? NStringQt::stringWithQString(QString(fxwindowQ(label.get()) + QStringLiteral(" (") +
                                                       fxwindowQ(path.get()) + QStringLiteral(")")))
                : path;
        NRef<NMutableDictionary> description = NMutableDictionary::dictionary();
        description->setObjectForKey(name.get(), NSTR("name"));
        description->setObjectForKey(path.get(), NSTR("path"));
        description->setObjectForKey(NNumber::numberWithBool(drive->boolForKey(kNDriveIsReadCapable)).get(),
                                     NSTR("isReadCapable"));
        description->setObjectForKey(NNumber::numberWithBool(drive->boolForKey(kNDriveIsWriteCapable)).get(),
                                     NSTR("isWriteCapable"));
        result->addObject(description.get());
    }
    return NRef<NArray>(result.get());
}

void QDFXWindow::showListing(NIndexSet* rowsToSelect, bool isLocal) {
    if (!controller_) return;
    QDFXTableView* view = table(isLocal);
    QDFXModel* rows = model(isLocal);
    QItemSelectionModel* selection = view->selectionModel();
    if (!rowsToSelect || rowsToSelect->count() == 0) selection->clearSelection();
    NRef<NMutableArray> items = isLocal ? controller_->localItems() : controller_->remoteItems();
    rows->setItems(items.get());
    (isLocal ? localShownFolder_ : remoteShownFolder_) =
        isLocal ? controller_->local.path : controller_->remote.path;
    QModelIndex last;
    if (rowsToSelect && rowsToSelect->count() > 0) {
        for (uint64_t row = rowsToSelect->firstIndex(); row != NNotFound;
             row = rowsToSelect->indexGreaterThanIndex(row)) {
            last = row <= uint64_t(INT32_MAX) ? rows->index(int(row), 0) : QModelIndex();
            if (last.isValid())
                selection->select(last, QItemSelectionModel::Select | QItemSelectionModel::Current |
                                            QItemSelectionModel::Rows);
        }
    }
    if (!last.isValid()) {
        selection->select(rows->index(0, 0), QItemSelectionModel::Select | QItemSelectionModel::Rows);
        view->scrollToTop();
    } else {
        selection->setCurrentIndex(last, QItemSelectionModel::Current);
        view->scrollTo(last, QAbstractItemView::EnsureVisible);
    }
    bool& pending = isLocal ? localColumnsPending_ : remoteColumnsPending_;
    if (pending) {
        view->setColumnWidth(0, 20);
        view->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Fixed);
        view->setColumnWidth(2, 70);
        view->setColumnWidth(3, 120);
        int extent = QApplication::style()->pixelMetric(QStyle::PM_ScrollBarExtent);
        view->setColumnWidth(1, view->viewport()->width() - extent - 210);
        pending = false;
    }
    if (!isLocal)
        remoteModel_->setEditable(controller_->remoteAcceptsDrops() && remotePathSelector_->count() > 1);
}

void QDFXWindow::updateLocalRow(int row) {
    localModel_->updateIconAtRow(row);
}

void QDFXWindow::updateRemoteRow(int row) {
    remoteModel_->updateIconAtRow(row);
}

void QDFXWindow::setIcon(NData* pngData, int64_t iconId, bool isLocal) {
    if (!model(isLocal)->addIcon(pngData, iconId))
        nlog(kQDFXWindowTag, this, kNLogLevelDebug, "icon %lld refused (not a small PNG).",
             (long long)iconId);
}

void QDFXWindow::showEvents() {
    if (!controller_) return;
    QScrollBar* bar = eventsTable_->verticalScrollBar();
    int value = bar->value();
    bool atEnd = value == bar->maximum();
    NRef<NMutableArray> events = controller_->eventsLog();
    eventsModel_->setEvents(events.get());
    if (atEnd)
        eventsTable_->scrollToBottom();
    else
        bar->setValue(value);
}

void QDFXWindow::showTasks() {
    if (!controller_) return;
    NRef<NMutableArray> tasks = controller_->visibleTasks();
    tasksModel_->setTasks(tasks.get());
    if (taskColumnsPending_) {
        tasksTable_->setColumnWidth(0, 30);
        tasksTable_->setColumnWidth(1, 300);
        tasksTable_->horizontalHeader()->setSectionResizeMode(2, QHeaderView::Stretch);
        tasksTable_->setColumnWidth(3, 30);
        taskColumnsPending_ = false;
    }
    clearFinishedButton_->setEnabled(tasks && tasks->count() > 0);
}

bool QDFXWindow::confirmOpeningProgram(const QString& path) {
    NRef<NString> title =
        NStringQt::stringWithQString(nlocalizeQString("Open a program?", "[qt] File Manager - dialog title"));
    NRef<NString> text = NStringQt::stringWithQString(
        nlocalizeQString("\"%1\" is a program or a script: opening it may run it. Open it anyway?",
                         "[qt] File Manager - dialog text")
            .arg(QFileInfo(path).fileName()));
    NRef<NString> open = NStringQt::stringWithQString(nlocalizeQString("Open", "[Qt] File Manager - button"));
    NRef<NString> cancel = NStringQt::stringWithQString(nlocalizeQString("Cancel", ""));
    return alert(title.get(), text.get(), open.get(), cancel.get(), kQDAlertStyleWarning) == 0;
}

void QDFXWindow::openFilesWithShell(NArray* paths, bool received) {
    QStringList refused;
    for (uint64_t i = 0; paths && i < paths->count(); ++i) {
        NString* each = ncast<NString>(paths->objectAtIndexNoRetain(i));
        if (!each) continue;
        QString path = NStringQt::toQString(each);
        int risk = qdfxOpenRisk(path);
        if (received && risk != 0) {
            // A file from the other computer that the desktop would run (or that is no plain file,
            // such as a link to somewhere else) is not opened.
            nlog(kQDFXWindowTag, this, kNLogLevelWarn, "not opening received file [%N]: %s.", each,
                 risk == 1 ? "a program or script" : "not a plain file");
            refused.append(QFileInfo(path).fileName());
            continue;
        }
        if (!received && risk == 1 && !confirmOpeningProgram(path)) {
            nlogAction(kQDFXWindowTag, this, "opening a program declined by user.");
            continue;
        }
        QUrl url = QUrl::fromLocalFile(path);
        bool opened = services_.openURL ? services_.openURL(url) : QDesktopServices::openUrl(url);
        if (!opened)
            nlog(kQDFXWindowTag, this, kNLogLevelDebug, "shell execution [%N] failed with error [%lu].", each,
                 1ul);
    }
    if (!refused.isEmpty()) {
        NRef<NString> title = NStringQt::stringWithQString(
            nlocalizeQString("Files not opened", "[qt] File Transfer - message box title"));
        NRef<NString> text = NStringQt::stringWithQString(
            nlocalizeQString("These received files are programs, scripts or links and were not opened: %1",
                             "[qt] File Transfer - message box text")
                .arg(refused.join(QStringLiteral(", "))));
        alert(title.get(), text.get(), NSTR("OK"), nullptr, kQDAlertStyleWarning);
    }
}

void QDFXWindow::revealLocalFile(NString* path) {
    if (!path) return;
    QString shown = NStringQt::toQString(path);
    if (services_.reveal) {
        services_.reveal(shown);
        return;
    }
    // The desktop's file manager shows the item selected when it offers the FileManager1 interface;
    // otherwise its folder is opened (xdg-open with the folder as its one argument).
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (bus.isConnected()) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("/org/freedesktop/FileManager1"),
            QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
        call << QStringList{QUrl::fromLocalFile(shown).toString()} << QString();
        QDBusMessage answer = bus.call(call, QDBus::Block, 3000);
        if (answer.type() == QDBusMessage::ReplyMessage) return;
    }
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper || helper->revealInFileManager(path, nullptr).code() != NResultOK.code())
        nlog(kQDFXWindowTag, this, kNLogLevelDebug, "reveal [%N] failed.", path);
}

void QDFXWindow::showError(NString* message) {
    NRef<NString> title = NStringQt::stringWithQString(
        nlocalizeQString("File transfer error", "[qt] File Transfer - message box title"));
    NRef<NString> ok = NStringQt::stringWithQString(nlocalizeQString("OK", ""));
    alert(title.get(), message, ok.get(), nullptr, kQDAlertStyleCritical);
}

void QDFXWindow::showErrorAndClose(NString* message) {
    showError(message);
    close();
}

void QDFXWindow::tellChangedFilesKept(NArray* paths) {
    QStringList shown;
    for (uint64_t i = 0; paths && i < paths->count(); ++i)
        if (NString* each = ncast<NString>(paths->objectAtIndexNoRetain(i)))
            shown.append(NStringQt::toQString(each));
    if (shown.isEmpty()) return;
    // Not modal: this comes while the session ends.
    QMessageBox* box =
        new QMessageBox(QMessageBox::Information,
                        nlocalizeQString("Changed files kept", "[qt] File Transfer - message box title"),
                        nlocalizeQString("Files you changed after receiving them were kept:\n%1",
                                         "[qt] File Transfer - message box text")
                            .arg(shown.join(QStringLiteral("\n"))));
    box->setTextFormat(Qt::PlainText);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->show();
}

void QDFXWindow::bringToFront() {
    if (!isVisible()) show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

bool QDFXWindow::shouldCancelAppTermination() {
    return controller_ && !controller_->canCloseWithoutConfirmation();
}

int32_t QDFXWindow::alert(NString* title, NString* text, NString* first, NString* second, int32_t style) {
    if (services_.alert) return services_.alert(title, text, first, second, style);
    NRef<QDPlatformHelper> helper = QDPlatformHelper::shared();
    if (!helper) return second ? 1 : 0;
    return helper->showAlert(title, text, first, second, nullptr, style);
}
