#include "ui/mainwindow/QDGroupListViewController.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPalette>
#include <QVBoxLayout>

#include "discovery/QDNetScannerStored.h"
#include "discovery/QDNetScannerView.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NLog.h"
#include "foundation/qt/NStringQt.h"
#include "servers/QDServerList.h"
#include "servers/QDServerListView.h"
#include "ui/mainwindow/QDGroupListItemDelegate.h"
#include "ui/mainwindow/QDGroupListModel.h"
#include "ui/mainwindow/QDGroupListTableView.h"
#include "ui/mainwindow/QDMainWindowTheme.h"
#include "ui/mainwindow/QDSidebarTheme.h"
#include "widgets/QDStringRequester.h"

namespace {
constexpr char kQDGroupListViewControllerTag[] = "GroupListViewController";
// The longest group name the prompt takes.
constexpr int kQDGroupNameMaxLength = 255;

QString groupText(const char* source, const char* comment) {
    return QCoreApplication::translate("nlocalize", source, comment);
}
}  // namespace

QDGroupListViewController::QDGroupListViewController(QDServerListView* view, QObject* parent)
    : QObject(parent), serverList_(view ? view->serverList() : NRef<QDServerList>()), serverListView_(view) {
    const QColor background = qdSidebarColor(kQDThemeColorSidebarBackground, kQDSidebarStateNormal);
    baseWidget_ = new QDMainWindowBackground(background);
    baseWidget_->setObjectName(QStringLiteral("baseWidget"));
    auto* layout = new QVBoxLayout(baseWidget_);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);

    tableView_ = new QDGroupListTableView(baseWidget_);
    tableView_->verticalHeader()->hide();
    tableView_->horizontalHeader()->hide();
    tableView_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    tableView_->setDragDropOverwriteMode(true);
    tableView_->setDragEnabled(true);
    tableView_->setDragDropMode(QAbstractItemView::InternalMove);
    tableView_->setDropIndicatorShown(false);
    tableView_->installEventFilter(this);
    connect(tableView_, &QDGroupListTableView::removeScannerSignal, this,
            &QDGroupListViewController::scannerRemoveButtonPressedSignal);
    connect(tableView_, &QDGroupListTableView::moveRowSignal, this, &QDGroupListViewController::moveRowSlot);
    connect(tableView_, &QDGroupListTableView::serversDroppedSignal, this,
            &QDGroupListViewController::serversDroppedSignal);
    connect(tableView_, &QDGroupListTableView::renameCategorySignal, this,
            &QDGroupListViewController::renameCategorySlot);
    connect(tableView_, &QDGroupListTableView::toggleScannerRefreshSignal, this,
            &QDGroupListViewController::toggleScannerRefreshSlot);

    model_ = new QDGroupListModel(view, this);
    connect(model_, &QDGroupListModel::scannerSelected, this,
            &QDGroupListViewController::scannerSelectedSlot);
    connect(model_, &QDGroupListModel::contextMenuRequested, this,
            &QDGroupListViewController::contextMenuRequestedSlot);
    tableView_->setModel(model_);
    tableView_->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView_->setSelectionMode(QAbstractItemView::SingleSelection);

    QPalette palette = tableView_->palette();
    palette.setBrush(QPalette::All, QPalette::Base, QBrush(background));
    tableView_->setPalette(palette);
    qdMainWindowKeepPartColours(tableView_);
    tableView_->setAutoScroll(true);
    layout->addWidget(tableView_);

    selectedUID_ = NRef<NString>(NSTR("__allServers__"));
    model_->setFont(QDGroupListItemDelegate::nameFont());
    const int width = tableView_->columnWidth(0);
    model_->setNameWidth(QDGroupListItemDelegate::nameWidth(width));
    tableView_->setFrameShape(QFrame::NoFrame);
    reloadGroups();
}

QDGroupListViewController::~QDGroupListViewController() {
    // The table goes with the base widget before the model it shows.
    if (baseWidget_) {
        tableView_->removeEventFilter(this);
        delete baseWidget_.data();
    }
}

void QDGroupListViewController::selectScanner(QDNetScannerView* view) {
    NRef<QDNetScanner> scanner = view ? view->scanner() : NRef<QDNetScanner>();
    selectedUID_ = scanner ? scanner->uid() : NRef<NString>();
    model_->setSelectedScanner(view);
    tableView_->selectScanner(view);
    tableView_->setCurrentIndex(model_->indexForScannerUID(selectedUID_.get()));
    emit selectedScannerChanged(scanner.get());
    updateScanner(view);
}

NRef<QDNetScannerStored> QDGroupListViewController::selectedGroup() const {
    return model_->selectedGroup();
}

void QDGroupListViewController::reloadGroups() {
    model_->refresh();
    tableView_->resizeRowsToContents();
}

void QDGroupListViewController::updateScanner(QDNetScannerView* view) {
    if (view) model_->updateScanner(view);
}

void QDGroupListViewController::focusTable() {
    tableView_->setFocus(Qt::OtherFocusReason);
}

bool QDGroupListViewController::tableHasFocus() const {
    return tableView_->hasFocus();
}

bool QDGroupListViewController::canRenameSelectedGroup() const {
    return model_->canRenameSelectedGroup();
}

bool QDGroupListViewController::canRemoveSelectedGroup() const {
    return model_->canRemoveSelectedGroup();
}

// ---- slots ----

void QDGroupListViewController::scannerSelectedSlot(QDNetScanner* scanner) {
    NRef<QDNetScannerView> view =
        scanner && serverListView_ ? serverListView_->viewForScanner(scanner) : NRef<QDNetScannerView>();
    selectScanner(view.get());
}

void QDGroupListViewController::contextMenuRequestedSlot(QPoint pos) {
    tableView_->showContextMenu(pos);
}

void QDGroupListViewController::moveRowSlot(int fromRow, int toRow) {
    nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "moving row from [%d] to [%d].", fromRow,
         toRow);
    if (fromRow == toRow || fromRow < 0 || toRow < 0 || !serverList_) return;
    if (!serverList_->moveScanner(static_cast<uint64_t>(fromRow), static_cast<uint64_t>(toRow))) return;
    // The rows follow the new order at once, so that the moved group is selected in its new row.
    reloadGroups();
    NRef<NMutableArray> scanners = serverList_->scanners();
    if (!scanners || static_cast<uint64_t>(toRow) >= scanners->count()) return;
    scannerSelectedSlot(ncast<QDNetScanner>(scanners->objectAtIndexNoRetain(static_cast<uint64_t>(toRow))));
}

void QDGroupListViewController::removeActionSlot() {
    NRef<QDNetScannerStored> group = selectedGroup();
    emit scannerRemoveButtonPressedSignal(group.get());
}

void QDGroupListViewController::renameCategorySlot(QDNetScannerStored* group) {
    askGroupName(group);
}

void QDGroupListViewController::toggleScannerRefreshSlot(QDNetScanner* scanner, bool refresh) {
    if (!scanner) return;
    NRef<NString> uid = scanner->uid();
    if (scanner->isScanning()) {
        if (refresh) return;
        nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "stopping [%N].", uid.get());
        scanner->stopScan();
        return;
    }
    if (!refresh) return;
    nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "refreshing [%N].", uid.get());
    scanner->refresh();
    if (serverList_) serverList_->updateScanner(scanner);
}

// ---- naming ----

QString QDGroupListViewController::defaultGroupName() const {
    const QString name = groupText("New Group", "[Qt] New Group Name Dialog - default name");
    if (!serverList_) return name;
    NRef<NString> unique =
        serverList_->uniqueNameForGroup(NStringQt::stringWithQString(QString(name)).get(), nullptr);
    return unique ? NStringQt::toQString(unique.get()) : name;
}

QStringList QDGroupListViewController::forbiddenNames(QDNetScannerStored* group) const {
    // The server list's rule, which the HTTP API keeps as well; the prompt trims what is typed.
    QStringList names;
    NRef<NString> ownUid = group ? group->uid() : NRef<NString>();
    NRef<NMutableArray> taken =
        serverList_ ? serverList_->groupNamesTaken(ownUid.get()) : NRef<NMutableArray>();
    NFOREACH(NString, name, taken.get()) names.append(NStringQt::toQString(name.get()));
    return names;
}

void QDGroupListViewController::askGroupName(QDNetScannerStored* group) {
    NRef<QDNetScannerStored> kept(group);  // the group may leave the list while the prompt runs
    auto* requester = new QDStringRequester(tableView_);
    requester->setMaxLength(kQDGroupNameMaxLength);
    requester->setAllowsEmpty(false);
    requester->setTrimsWhitespace(true);
    if (group) {
        requester->setWindowTitle(groupText("Rename group", "[Qt] Rename Group Dialog - title"));
        requester->setMessage(
            groupText("Enter a new name for the group:", "[Qt] Rename Group Dialog - label"));
        NRef<NString> current = group->name();
        requester->setText(NStringQt::toQString(current.get()));
    } else {
        requester->setWindowTitle(groupText("New Group", "[Qt] New Category Name Dialog - title"));
        requester->setText(defaultGroupName());
        requester->setMessage(groupText("Enter a new group name:", "[Qt] New Category Name Dialog - label"));
    }
    requester->setForbiddenValues(forbiddenNames(group));
    const int result = requesterRunner_ ? requesterRunner_(requester) : requester->exec();
    if (result == QDialog::Accepted)
        applyGroupName(result, NStringQt::stringWithQString(requester->text()).get(), group);
    requester->deleteLater();
}

void QDGroupListViewController::applyGroupName(int result, NString* name, QDNetScannerStored* group) {
    if (result != QDialog::Accepted || !name || name->length() == 0 || !serverList_) return;
    if (group) {
        nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "renaming group [%N].", name);
        if (group->setObjectForKey(name, NSTR("kNetScannerStoredCategoryName")).code() != NResultOK) {
            nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "the group does not take the name.");
            return;
        }
        serverList_->updateScanner(group);
        return;
    }
    NRef<QDNetScannerStored> created = QDNetScannerStored::create(nullptr, name, serverList_.get());
    if (!created) return;
    nlog(kQDGroupListViewControllerTag, this, kNLogLevelDebug, "adding group [%N].", name);
    serverList_->addScanners(NArray::arrayWithObject(created.get()).get());
    // The new group is shown and has the keyboard: it can be renamed (Edit > "Rename group...") or
    // removed (Delete) at once.
    scannerSelectedSlot(created.get());
    focusTable();
}

bool QDGroupListViewController::eventFilter(QObject* watched, QEvent* event) {
    if (watched == tableView_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Up && serverList_) {
        NRef<QDNetScannerStored> all = serverList_->allServersScanner();
        NRef<NString> allUid = all ? all->uid() : NRef<NString>();
        NRef<QDNetScannerStored> group = selectedGroup();
        NRef<NString> uid = group ? group->uid() : NRef<NString>();
        if (uid && allUid && uid->isEqual(allUid.get())) {
            emit tabMovedUpFromList();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
