// The file manager window's commands: its slots, the path selectors, the enable state of buttons and
// menu items, confirmations and prompts, drag and drop, the date column choice and closing.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QHash>
#include <QHeaderView>
#include <QMenu>
#include <QUrl>

#include "app/QDPlatformHelper.h"
#include "filemanager/QDFXController.h"
#include "filemanager/qt/QDFXModel.h"
#include "filemanager/qt/QDFXTasksModel.h"
#include "filemanager/qt/QDFXWindow.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NLog.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/qt/NLocalizeQt.h"
#include "foundation/qt/NStringQt.h"
#include "widgets/QDButtons.h"
#include "widgets/QDStringRequester.h"

namespace {

constexpr char kQDFXCommandsTag[] = "FXWindow";

NRef<NString> fxcommandsN(const QString& text) {
    return NStringQt::stringWithQString(QString(text));
}

bool fxcommandsSameFolder(NString* a, NString* b) {
    if (!a || !b) return a == b;
    return a->isEqual(b);
}

}  // namespace

// ---- selections, snapshots and resolving names to rows ----

QList<int> QDFXWindow::selectedRows(bool isLocal) const {
    QList<int> rows;
    QItemSelectionModel* selection = table(isLocal)->selectionModel();
    if (!selection) return rows;
    for (const QModelIndex& row : selection->selectedRows(0)) rows.append(row.row());
    return rows;
}

NRef<NString> QDFXWindow::paneFolder(bool isLocal) const {
    return isLocal ? localShownFolder_ : remoteShownFolder_;
}

QDFXWindow::Snapshot QDFXWindow::snapshot(bool isLocal, const QList<int>& rows) const {
    Snapshot taken;
    taken.isLocal = isLocal;
    taken.folder = paneFolder(isLocal);
    for (int row : rows) {
        QString name = model(isLocal)->nameAtRow(row);
        if (!name.isNull() && !taken.names.contains(name)) taken.names.append(name);
    }
    return taken;
}

NRef<NMutableArray> QDFXWindow::resolve(const Snapshot& items) const {
    NRef<NMutableArray> rows = NMutableArray::array();
    if (!controller_ || items.names.isEmpty()) return rows;
    QDFXPane& pane = items.isLocal ? controller_->local : controller_->remote;
    if (!fxcommandsSameFolder(pane.path.get(), items.folder.get())) {
        nlog(kQDFXCommandsTag, this, kNLogLevelDebug, "%s pane shows another folder now: nothing done.",
             items.isLocal ? "local" : "remote");
        return rows;
    }
    QHash<QString, int> byName;
    for (uint64_t i = 0; pane.items && i < pane.items->count(); ++i) {
        NDictionary* row = ncast<NDictionary>(pane.items->objectAtIndexNoRetain(i));
        NString* name = row ? ncast<NString>(row->objectForKeyNoRetain(NSTR("name"))) : nullptr;
        if (!name) continue;
        QString key = NStringQt::toQString(name);
        if (!byName.contains(key)) byName.insert(key, int(i));
    }
    for (const QString& name : items.names) {
        auto found = byName.constFind(name);
        if (found != byName.constEnd()) rows->addObject(NNumber::numberWithLongLong(found.value()).get());
    }
    return rows;
}

int64_t QDFXWindow::folderTargetRow(bool isLocal, int modelRow) const {
    if (modelRow < 0) return -1;
    Snapshot target = snapshot(isLocal, {modelRow});
    NRef<NMutableArray> rows = resolve(target);
    if (rows->count() == 0) return -2;
    int64_t row = ncast<NNumber>(rows->objectAtIndexNoRetain(0))->longLongValue();
    NRef<NMutableArray> items = isLocal ? controller_->localItems() : controller_->remoteItems();
    NDictionary* item = ncast<NDictionary>(items->objectAtIndexNoRetain(uint64_t(row)));
    return item && item->boolForKey(NSTR("isDir")) ? row : -1;
}

QByteArray QDFXWindow::dragPayload(bool isLocal, const QList<int>& rows) const {
    Snapshot taken = snapshot(isLocal, rows);
    if (taken.names.isEmpty()) return QByteArray();
    QDFXDragPayload payload;
    payload.windowToken = dragToken();
    payload.sourceIsLocal = isLocal;
    payload.folder = taken.folder ? NStringQt::toQString(taken.folder.get()) : QString();
    payload.names = taken.names;
    return payload.encode();
}

int QDFXWindow::paneOf(QObject* object) const {
    if (object == localTable_ || object == localModel_ ||
        (localTable_ && object == localTable_->selectionModel()))
        return 1;
    if (object == remoteTable_ || object == remoteModel_ ||
        (remoteTable_ && object == remoteTable_->selectionModel()))
        return 0;
    return -1;
}

// ---- enable state ----

void QDFXWindow::refreshState() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    refreshPane(true);
    refreshPane(false);
    refreshMenuItems();
}

void QDFXWindow::refreshPane(bool isLocal) {
    QDFXController* c = controller_.get();
    QComboBox* selector = isLocal ? localPathSelector_ : remotePathSelector_;
    selector->clear();
    NRef<NArray> entries = isLocal ? c->localPathSelectorItems() : c->remotePathSelectorItems();
    // The current folder first, the level of all shares last.
    for (uint64_t i = 0; entries && i < entries->count(); ++i) {
        NString* entry = ncast<NString>(entries->objectAtIndexNoRetain(i));
        selector->insertItem(0, entry ? NStringQt::toQString(entry) : QString());
    }
    selector->setCurrentIndex(0);
    bool enabled = isLocal ? c->localAcceptsDrops() : c->remoteAcceptsDrops();
    bool canSendItems = isLocal ? c->canSend() : c->canReceive();
    QList<QDIconPushButton*> buttons = paneButtons(isLocal);
    bool states[] = {isLocal ? c->localCanGoHome() : c->remoteCanGoHome(),
                     isLocal ? c->localCanGoBack() : c->remoteCanGoBack(),
                     isLocal ? c->localCanGoUp() : c->remoteCanGoUp(),
                     true,
                     isLocal ? c->localCanDelete() : c->remoteCanDelete(),
                     isLocal ? c->localCanCreateDir() : c->remoteCanCreateDir(),
                     isLocal ? c->localCanQuickLook() : c->remoteCanQuickLook(),
                     canSendItems};
    for (int i = 0; i < buttons.size(); ++i) buttons[i]->setEnabled(states[i]);
    QDFXTableView* view = table(isLocal);
    view->setLocked(!enabled);
    int count = selector->count();
    model(isLocal)->setEditable(isLocal ? count != 1 : (enabled && count > 1));
    view->setDragEnabled(canSendItems);
    view->setAcceptDrops(enabled);
    if (!isLocal) view->setDropOnItemsOnly(!c->remoteCanDropAtRow(-1));
}

void QDFXWindow::refreshMenuItems() {
    if (!controller_) return;
    QDFXController* c = controller_.get();
    QList<QAction*> commands = {homeItem_,      backItem_,      enclosingFolderItem_, reloadItem_,
                                newFolderItem_, deleteItem_,    quickLookItem_,       sendSelectedItem_,
                                openItem_,      renameMenuItem_};
    bool local = localTable_->hasFocus();
    bool remote = !local && remoteTable_->hasFocus();
    if (!local && !remote) {
        for (QAction* command : commands) command->setEnabled(false);
        return;
    }
    bool states[] = {local ? c->localCanGoHome() : c->remoteCanGoHome(),
                     local ? c->localCanGoBack() : c->remoteCanGoBack(),
                     local ? c->localCanGoUp() : c->remoteCanGoUp(),
                     local ? c->localCanReload() : c->remoteCanReload(),
                     local ? c->localCanCreateDir() : c->remoteCanCreateDir(),
                     local ? c->localCanDelete() : c->remoteCanDelete(),
                     local ? c->localCanQuickLook() : c->remoteCanQuickLook(),
                     local ? c->canSend() : c->canReceive(),
                     local ? c->localCanOpen() : c->remoteCanOpen(),
                     local ? c->localCanRename() : c->remoteCanRename()};
    for (int i = 0; i < commands.size(); ++i) commands[i]->setEnabled(states[i]);
}

bool QDFXWindow::eventFilter(QObject* watched, QEvent* event) {
    if ((watched == localTable_ || watched == remoteTable_) &&
        (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut))
        refreshMenuItems();
    return QMainWindow::eventFilter(watched, event);
}

void QDFXWindow::pathSelected(bool isLocal, int index) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_ || index < 0) return;
    QComboBox* selector = isLocal ? localPathSelector_ : remotePathSelector_;
    uint64_t position = uint64_t(selector->count() - index - 1);
    if (isLocal)
        controller_->localSelectPathItem(position);
    else
        controller_->remoteSelectPathItem(position);
}

// ---- table slots ----

void QDFXWindow::tableSelectionChanged(const QItemSelection&, const QItemSelection&) {
    BusyGuard guard(this);
    int pane = paneOf(sender());
    if (!guard.entered() || !controller_ || pane < 0) return;
    NRef<NMutableIndexSet> rows = NMutableIndexSet::indexSet();
    for (int row : selectedRows(pane == 1)) rows->addIndex(uint64_t(row));
    if (pane == 1)
        controller_->localSelectionChanged(rows.get());
    else
        controller_->remoteSelectionChanged(rows.get());
}

void QDFXWindow::tableDoubleClicked(const QModelIndex& index) {
    if (index.row() < 0) return;
    int pane = paneOf(sender());
    if (pane == 1) {
        nlogAction(kQDFXCommandsTag, this, "local tableView doubleClick at row [%d].", index.row());
        localOpenAction(index.row());
    } else if (pane == 0) {
        nlogAction(kQDFXCommandsTag, this, "remote tableView doubleClick at row [%d].", index.row());
        remoteOpenAction(index.row());
    }
}

void QDFXWindow::tableHeaderContextMenuAction(const QPoint& pos) {
    QWidget* header = qobject_cast<QWidget*>(sender());
    QMenu menu(this);
    menu.addAction(dateCreatedAction_);
    menu.addAction(dateModifiedAction_);
    menu.exec(header ? header->mapToGlobal(pos) : QCursor::pos());
}

// ---- navigation ----

void QDFXWindow::localHomeAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "local home.");
    controller_->localHome();
}

void QDFXWindow::remoteHomeAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "remote home.");
    controller_->remoteHome();
}

void QDFXWindow::localBackAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "local back.");
    controller_->localBack();
}

void QDFXWindow::remoteBackAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "remote back.");
    controller_->remoteBack();
}

void QDFXWindow::localDirUpAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "local dir up.");
    controller_->localDirUp();
}

void QDFXWindow::remoteDirUpAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "remote dir up.");
    controller_->remoteDirUp();
}

void QDFXWindow::localReloadAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "local reload.");
    controller_->localRefresh();
}

void QDFXWindow::remoteReloadAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "remote reload.");
    controller_->remoteRefresh();
}

// ---- open, quick look, send ----

void QDFXWindow::localOpenAction(int row) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, "local open.");
    QList<int> rows = row >= 0 ? QList<int>{row} : selectedRows(true);
    if (rows.isEmpty()) return;
    NRef<NMutableArray> resolved = resolve(snapshot(true, rows));
    if (resolved->count() > 0) controller_->localOpen(resolved.get());
}

void QDFXWindow::remoteOpenAction(int row) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    if (row < 0 && selectedRows(false).isEmpty()) return;
    nlogAction(kQDFXCommandsTag, this, "remote open.");
    remoteOpenOrQuickLook(false, row);
}

void QDFXWindow::localQuickLookAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    QList<int> rows = selectedRows(true);
    if (rows.isEmpty()) return;
    nlogAction(kQDFXCommandsTag, this, "local quick look.");
    NRef<NMutableArray> resolved = resolve(snapshot(true, rows));
    if (resolved->count() > 0) controller_->localQuickLook(resolved.get());
}

void QDFXWindow::remoteQuickLookAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    if (selectedRows(false).isEmpty()) return;
    nlogAction(kQDFXCommandsTag, this, "remote quick look.");
    remoteOpenOrQuickLook(true, -1);
}

void QDFXWindow::remoteOpenOrQuickLook(bool quickLook, int row) {
    QList<int> rows = row >= 0 ? QList<int>{row} : selectedRows(false);
    // The items are noted before the question: the listing may change while it is open.
    Snapshot items = snapshot(false, rows);
    NRef<NString> warning = controller_->largeTransferWarning();
    if (warning) {
        NRef<NString> title = fxcommandsN(
            quickLook ? nlocalizeQString("Remote Quick Look", "[qt] File Transfer - dialog title")
                      : nlocalizeQString("Open remote files", "[qt] File Transfer - dialog title"));
        NRef<NString> proceed = fxcommandsN(nlocalizeQString("Proceed", "[Qt] File Manager - button"));
        NRef<NString> cancel = fxcommandsN(nlocalizeQString("Cancel", ""));
        if (alert(title.get(), warning.get(), proceed.get(), cancel.get(), kQDAlertStyleWarning) != 0) {
            nlogAction(
                kQDFXCommandsTag, this,
                quickLook ? "remote quicklook declined by user." : "open remote files declined by user.");
            return;
        }
        if (!controller_) return;
    }
    NRef<NMutableArray> resolved = resolve(items);
    if (resolved->count() == 0) return;
    if (quickLook)
        controller_->remoteQuickLook(resolved.get());
    else
        controller_->remoteOpen(resolved.get());
}

void QDFXWindow::sendAction(bool isLocal) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    QList<int> rows = selectedRows(isLocal);
    if (rows.isEmpty()) return;
    nlogAction(kQDFXCommandsTag, this, isLocal ? "local send." : "remote send.");
    NRef<NMutableArray> resolved = resolve(snapshot(isLocal, rows));
    if (resolved->count() == 0) return;
    if (isLocal)
        controller_->localSend(resolved.get(), -1);
    else
        controller_->remoteSend(resolved.get(), -1);
}

// ---- delete and create ----

void QDFXWindow::deleteAction(bool isLocal) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    const char* side = isLocal ? "local" : "remote";
    nlogAction(kQDFXCommandsTag, this, "%s delete.", side);
    QList<int> rows = selectedRows(isLocal);
    if (rows.isEmpty()) return;
    QDFXModel* shown = model(isLocal);
    QString title, names;
    const char* comment = "[qt] File Manager - dialog title";
    if (rows.size() == 1) {
        NRef<NDictionary> item = shown->itemAtIndex(rows.first());
        if (item) {
            bool isDir = item->boolForKey(NSTR("isDir"));
            if (isLocal)
                title = isDir ? nlocalizeQString("Delete local directory", comment)
                              : nlocalizeQString("Delete local file", comment);
            else
                title = isDir ? nlocalizeQString("Delete remote directory", comment)
                              : nlocalizeQString("Delete remote file", comment);
            names = shown->nameAtRow(rows.first());
        }
    } else {
        QStringList first;
        for (int i = 0; i < rows.size(); ++i) {
            if (!shown->itemAtIndex(rows[i])) continue;
            if (first.size() == 3) {
                names = first.join(QStringLiteral(", ")) + QStringLiteral(", ...");
                break;
            }
            first.append(shown->nameAtRow(rows[i]));
        }
        if (names.isEmpty()) names = first.join(QStringLiteral(", "));
        title = isLocal ? nlocalizeQString("Delete local items", comment)
                        : nlocalizeQString("Delete remote items", comment);
    }
    if (title.isEmpty() || names.isEmpty()) return;
    // The items are noted before the question: the listing may change while it is open.
    Snapshot items = snapshot(isLocal, rows);
    NRef<NString> text =
        fxcommandsN(nlocalizeQString("Do you want to remove %N?", "[qt] File Manager - dialog text")
                        .replace(QStringLiteral("%N"), names));
    NRef<NString> remove = fxcommandsN(nlocalizeQString("Delete", "[Qt] File Manager - button"));
    NRef<NString> cancel = fxcommandsN(nlocalizeQString("Cancel", ""));
    if (alert(fxcommandsN(title).get(), text.get(), remove.get(), cancel.get(), kQDAlertStyleWarning) != 0) {
        nlogAction(kQDFXCommandsTag, this, "%s delete declined by user.", side);
        return;
    }
    nlogAction(kQDFXCommandsTag, this, "%s delete approved by user.", side);
    if (!controller_) return;
    NRef<NMutableArray> resolved = resolve(items);
    if (resolved->count() == 0) return;
    if (isLocal)
        controller_->localDelete(resolved.get());
    else
        controller_->remoteDelete(resolved.get());
}

void QDFXWindow::createDirAction(bool isLocal) {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    nlogAction(kQDFXCommandsTag, this, isLocal ? "local create dir." : "remote create dir.");
    QString message =
        isLocal ? nlocalizeQString("New local directory name:", "[qt] File Manager - dialog label")
                : nlocalizeQString("New remote directory name:", "[Qt] File Manager - dialog label");
    QString okTitle = isLocal ? nlocalizeQString("Create", "[qt] File Manager - dialog button label")
                              : nlocalizeQString("Create", "[Qt] File Manager - dialog button label");
    QString answer;
    if (services_.prompt) {
        answer = services_.prompt(message, okTitle);
    } else {
        QDStringRequester* prompt = new QDStringRequester(this);
        prompt->setMessage(message);
        prompt->setOKButtonTitle(okTitle);
        prompt->setAllowsEmpty(false);
        prompt->setTrimsWhitespace(true);
        if (prompt->exec() == QDialog::Accepted) answer = prompt->text();
        prompt->deleteLater();
    }
    if (answer.isNull() || !controller_) return;
    NRef<NString> name = fxcommandsN(answer);
    if (isLocal)
        controller_->localCreateDir(name.get());
    else
        controller_->remoteCreateDir(name.get());
}

// ---- reveal, tasks and events ----

void QDFXWindow::localContextMenuRequested(const QPoint& pos) {
    if (!localTable_->indexAt(pos).isValid()) return;
    QMenu menu(this);
    QAction* reveal =
        menu.addAction(nlocalizeQString("Open in Explorer", "[qt] File Manager - context menu item"));
    connect(reveal, &QAction::triggered, this, &QDFXWindow::localRevealActionRequested);
    menu.exec(QCursor::pos());
}

void QDFXWindow::localRevealActionRequested() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    QList<int> rows = selectedRows(true);
    if (rows.size() != 1) return;
    NRef<NMutableArray> resolved = resolve(snapshot(true, rows));
    if (resolved->count() != 1) return;
    controller_->localReveal(ncast<NNumber>(resolved->objectAtIndexNoRetain(0))->unsignedLongLongValue());
}

void QDFXWindow::clearFinishedTasksAction() {
    if (!controller_) return;
    nlogAction(kQDFXCommandsTag, this, "clear finished ops.");
    controller_->clearFinishedTasks();
}

void QDFXWindow::copyEventsLogAction() {
    if (!controller_) return;
    nlogAction(kQDFXCommandsTag, this, "copy events log.");
    NRef<NString> text = controller_->eventsLogText();
    QApplication::clipboard()->setText(text ? NStringQt::toQString(text.get()) : QString());
}

void QDFXWindow::taskTableLeftButtonPressed(QPoint pos) {
    if (!tasksTable_->indexAt(pos).isValid()) tasksModel_->pressCancelButtonAt(QModelIndex());
}

void QDFXWindow::taskTableLeftButtonReleased(QPoint pos) {
    if (!tasksTable_->indexAt(pos).isValid()) tasksModel_->releaseCancelButtonAt(QModelIndex());
}

void QDFXWindow::taskTableMouseLeaveAction() {
    tasksModel_->mouseLeftTasks();
}

// ---- model requests ----

void QDFXWindow::sortAction(int columnIndex, bool ascending) {
    BusyGuard guard(this);
    int pane = paneOf(sender());
    if (!guard.entered() || !controller_ || pane < 0) return;
    const char* key = "name";
    if (columnIndex == 2) key = "size";
    if (columnIndex == 3) key = model(pane == 1)->showCreationDate() ? "cDate" : "mDate";
    NRef<NString> sortKey = NString::stringWithUTF8String(key);
    if (pane == 1)
        controller_->localSetSort(sortKey.get(), ascending);
    else
        controller_->remoteSetSort(sortKey.get(), ascending);
}

void QDFXWindow::iconAction(quint64 index) {
    int pane = paneOf(sender());
    if (!controller_ || pane < 0) return;
    controller_->requestIcon(index, pane == 1);
}

void QDFXWindow::renameAction(quint64 index, QString name) {
    BusyGuard guard(this);
    int pane = paneOf(sender());
    if (!guard.entered() || !controller_ || pane < 0 || index > quint64(INT32_MAX)) return;
    bool isLocal = pane == 1;
    // The rename names the item the user edited: its row in the controller's listing now, and only
    // while it still has the name the editor started from.
    NRef<NMutableArray> rows = resolve(snapshot(isLocal, {int(index)}));
    if (rows->count() != 1) {
        nlog(kQDFXCommandsTag, this, kNLogLevelInfo, "rename dropped: the item is no longer listed.");
        return;
    }
    uint64_t row = ncast<NNumber>(rows->objectAtIndexNoRetain(0))->unsignedLongLongValue();
    NRef<NString> newName = fxcommandsN(name);
    if (isLocal)
        controller_->localRename(row, newName.get());
    else
        controller_->remoteRename(row, newName.get());
}

void QDFXWindow::updateItemAction(QModelIndex index) {
    int pane = paneOf(sender());
    if (pane < 0) return;
    model(pane == 1)->setDropTargetRow(index.isValid() ? index.row() : -1);
}

// ---- drops ----

void QDFXWindow::dataDroppedAction(int row, QByteArray bytes) {
    int target = paneOf(sender());
    if (!controller_ || target < 0) return;
    bool toRemote = target == 0;
    QDFXDragPayload payload;
    // Only a drag from the other pane of this window is taken.
    if (!QDFXDragPayload::decode(bytes, &payload) || payload.windowToken != dragToken() ||
        payload.sourceIsLocal != toRemote) {
        nlog(kQDFXCommandsTag, this, kNLogLevelInfo, "drop refused: not from the other pane of this window.");
        return;
    }
    Snapshot items;
    items.isLocal = payload.sourceIsLocal;
    items.folder = payload.folder.isNull() ? nullptr : fxcommandsN(payload.folder);
    items.names = payload.names;
    NRef<NMutableArray> rows = resolve(items);
    if (rows->count() == 0) return;
    if (row < 0) {
        if (toRemote)
            controller_->localSend(rows.get(), -1);
        else
            controller_->remoteSend(rows.get(), -1);
        return;
    }
    if (!(toRemote ? controller_->canSend() : controller_->canReceive())) return;
    int64_t targetRow = folderTargetRow(!toRemote, row);
    if (targetRow < -1) return;
    if (toRemote)
        controller_->localSend(rows.get(), targetRow);
    else
        controller_->remoteSend(rows.get(), targetRow);
}

void QDFXWindow::dataDroppedAction(int row, QList<QUrl> urls) {
    if (!controller_ || paneOf(sender()) != 0) return;
    int64_t targetRow = folderTargetRow(false, row);
    if (targetRow < -1 || !controller_->remoteCanDropAtRow(targetRow)) return;
    NRef<NMutableArray> paths = NMutableArray::array();
    for (const QUrl& url : urls)
        if (url.isLocalFile()) paths->addObject(fxcommandsN(url.toLocalFile()).get());
    if (paths->count() > 0) controller_->localSendPaths(paths.get(), targetRow);
}

// ---- the menu ----

void QDFXWindow::menuHomeAction() {
    if (localTable_->hasFocus())
        localHomeAction();
    else if (remoteTable_->hasFocus())
        remoteHomeAction();
}

void QDFXWindow::menuOpenAction() {
    if (localTable_->hasFocus())
        localOpenAction(-1);
    else if (remoteTable_->hasFocus())
        remoteOpenAction(-1);
}

void QDFXWindow::menuQuickLookAction() {
    if (localTable_->hasFocus())
        localQuickLookAction();
    else if (remoteTable_->hasFocus())
        remoteQuickLookAction();
}

void QDFXWindow::menuBackAction() {
    if (localTable_->hasFocus())
        localBackAction();
    else if (remoteTable_->hasFocus())
        remoteBackAction();
}

void QDFXWindow::menuDirUpAction() {
    if (localTable_->hasFocus())
        localDirUpAction();
    else if (remoteTable_->hasFocus())
        remoteDirUpAction();
}

void QDFXWindow::menuReloadAction() {
    if (localTable_->hasFocus())
        localReloadAction();
    else if (remoteTable_->hasFocus())
        remoteReloadAction();
}

void QDFXWindow::menuCreateDirAction() {
    if (localTable_->hasFocus())
        localCreateDirAction();
    else if (remoteTable_->hasFocus())
        remoteCreateDirAction();
}

void QDFXWindow::menuDeleteAction() {
    if (localTable_->hasFocus())
        localDeleteAction();
    else if (remoteTable_->hasFocus())
        remoteDeleteAction();
}

void QDFXWindow::menuSendAction() {
    if (localTable_->hasFocus())
        localSendAction();
    else if (remoteTable_->hasFocus())
        remoteSendAction();
}

void QDFXWindow::menuRenameAction() {
    BusyGuard guard(this);
    if (!guard.entered()) return;
    QDFXTableView* view = localTable_->hasFocus()    ? localTable_
                          : remoteTable_->hasFocus() ? remoteTable_
                                                     : nullptr;
    if (!view) return;
    QList<int> rows = selectedRows(view == localTable_);
    if (rows.isEmpty()) return;
    view->edit(view->model()->index(rows.first(), 1));
}

void QDFXWindow::menuShowHiddenFilesAction() {
    BusyGuard guard(this);
    if (!guard.entered() || !controller_) return;
    controller_->toggleShowHiddenFiles();
    showHiddenFilesItem_->setChecked(controller_->showsHiddenFiles);
}

void QDFXWindow::contextMenuAction(bool checked) {
    if (!checked) return;
    NRef<NAppSettings> settings = NAppSettings::sharedSettings();
    if (settings) {
        settings->setBoolForKey(dateModifiedAction_->isChecked(), NSTR("ftShowMDate"));
        (void)settings->synchronize();
    }
    applyDateColumnChoice();
}

// ---- closing ----

void QDFXWindow::closeEvent(QCloseEvent* event) {
    nlog(kQDFXCommandsTag, this, kNLogLevelDebug, "close event.");
    if (askOnClose_ && controller_ && !controller_->canCloseWithoutConfirmation()) {
        NRef<NString> title = fxcommandsN(
            nlocalizeQString("A file transfer is in progress", "[qt] File Transfer - message box title"));
        NRef<NString> text = fxcommandsN(nlocalizeQString(
            "Are you sure you want to end this session? If you end the session now, the current file "
            "transfers will be cancelled.",
            "[qt] File Transfer - message box text"));
        NRef<NString> closeButton =
            fxcommandsN(nlocalizeQString("Close", "[qt] File Transfer - alert button"));
        NRef<NString> keep =
            fxcommandsN(nlocalizeQString("Do not close", "[qt] File Transfer - alert button"));
        if (alert(title.get(), text.get(), closeButton.get(), keep.get(), 0) != 0) {
            nlog(kQDFXCommandsTag, this, kNLogLevelDebug, "close declined by user.");
            event->ignore();
            return;
        }
    }
    localTable_->removeEventFilter(this);
    remoteTable_->removeEventFilter(this);
    if (controller_) {
        NRef<QDFXController> closing = controller_;
        controller_ = nullptr;
        if (askOnClose_) closing->windowClosedByUser();
    }
    QMainWindow::closeEvent(event);
}
