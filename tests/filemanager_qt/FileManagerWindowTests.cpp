// The file manager window over a controller of two scripted computers, as real X windows: what the
// buttons and menu items allow per pane and focus, the delete confirmation's texts and what a
// confirmation acts on when the listing changed while it was open, drag payloads and drops, the tasks
// list's cancel gesture, the events view's scrolling, which files are opened, icons from the other
// computer, and closing.
#include <sys/stat.h>
#include <unistd.h>

#include <QAction>
#include <QBuffer>
#include <QComboBox>
#include <QHeaderView>
#include <QImage>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>
#include <filesystem>

#include "FileManagerWindowTestSupport.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/qt/QDFXTasksModel.h"
#include "foundation/containers/NData.h"
#include "widgets/QDButtons.h"

namespace fs = std::filesystem;

namespace fxwindowtest {
namespace {

using Strings = std::vector<std::string>;

// '1' or '0' per widget's enabled state.
template <class List>
std::string enabledStates(const List& items) {
    std::string out;
    for (auto* item : items) out += item->isEnabled() ? '1' : '0';
    return out;
}

class FileManagerWindow : public WindowFixture {
protected:
    // Both panes inside a folder; the local one with files a.txt, b.txt, c.txt, d.txt, e.txt and a
    // folder "sub"; the remote one with a folder "in" and a file "x.bin".
    void listBoth() {
        list(true, "/home/me/docs",
             {{"a.txt", false, 1},
              {"b.txt", false, 2},
              {"c.txt", false, 3},
              {"d.txt", false, 4},
              {"e.txt", false, 5},
              {"sub", true}});
        list(false, "/srv", {{"in", true}, {"x.bin", false, 10}});
    }
    // The menu commands whose state follows the focused pane, in the order home, back, enclosing
    // folder, reload, new folder, delete, quick look, send selected, open, rename.
    std::string menuStates() {
        QList<QAction*> all = window->menuActions();
        QList<QAction*> commands = {all[4], all[2], all[3], all[5], all[7],
                                    all[8], all[1], all[9], all[0], all[6]};
        return enabledStates(commands);
    }
    void refresh() {
        controller->windowController->updateControls();
        ASSERT_TRUE(drainMainLoop());
    }
};

// ---- enable states ----

TEST_F(FileManagerWindow, ButtonsAndMenuItemsFollowThePaneQueriesAndTheFocusedTable) {
    struct Case {
        const char* what;
        std::function<void()> arrange;
        int focus;          // 0 none, 1 local, 2 remote
        const char* local;  // home back up reload delete create quick-look send
        const char* remote;
        const char* menu;  // home back up reload new-folder delete quick-look send open rename
    };
    const Case cases[] = {
        {"a local file selected, no remote selection, local focus",
         [&] {
             listBoth();
             select(false, {});
             select(true, {rowNamed(true, "a.txt")});
         },
         1, "10111111", "10111100", "1011111111"},
        {"the same with the remote table focused", [&] { window->remoteTable()->setFocus(); }, 2, "10111111",
         "10111100", "1011110001"},
        {"a remote file selected too: receiving is possible",
         [&] { select(false, {rowNamed(false, "x.bin")}); }, 2, "10111111", "10111111", "1011111111"},
        {"focus on neither table",
         [&] {
             window->localTable()->clearFocus();
             window->remoteTable()->clearFocus();
         },
         0, "10111111", "10111111", "0000000000"},
        {"the remote side is loading: its table locks, reload stays",
         [&] {
             controller->remote.isLoading = true;
             refresh();
             window->remoteTable()->setFocus();
         },
         2, "10111110", "10110000", "1010000001"},
        {"a back history after going into a folder",
         [&] {
             controller->remote.isLoading = false;
             controller->local.recordsHistory = true;
             list(true, "/home/me/docs/sub", {{"z.txt", false, 1}});
             window->localTable()->setFocus();
         },
         1, "11111111", "10111111", "1111111111"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange();
        refresh();
        if (c.focus == 1) {
            ASSERT_TRUE(pumpUntil([&] { return window->localTable()->hasFocus(); }));
        }
        if (c.focus == 2) {
            ASSERT_TRUE(pumpUntil([&] { return window->remoteTable()->hasFocus(); }));
        }
        ASSERT_TRUE(drainMainLoop());
        EXPECT_EQ(enabledStates(window->paneButtons(true)), c.local);
        EXPECT_EQ(enabledStates(window->paneButtons(false)), c.remote);
        EXPECT_EQ(menuStates(), c.menu);
        EXPECT_EQ(window->remoteTable()->isLocked(), controller->remote.isLoading);
    }
}

TEST_F(FileManagerWindow, PathSelectorsListTheCurrentFolderFirstAndSelectByPosition) {
    listBoth();
    QComboBox* selector = window->localPathSelector();
    // The controller's list is the shares level, the share root, then each folder down.
    NRef<NArray> items = controller->localPathSelectorItems();
    ASSERT_EQ(selector->count(), int(items->count()));
    EXPECT_EQ(selector->itemText(0).toStdString(), text(ncast<NString>(items->lastObject().get())));
    EXPECT_EQ(selector->itemText(selector->count() - 1).toStdString(), "All shares");
    // The names of the items can be edited inside a folder, not at the shares level.
    EXPECT_TRUE(window->localModel()->isEditable());
    selector->setCurrentIndex(selector->count() - 1);  // the shares level
    ASSERT_TRUE(drainMainLoop());
    EXPECT_TRUE(controller->local.path.get() == nullptr);
}

// ---- delete confirmation ----

TEST_F(FileManagerWindow, DeleteAsksWithTheItemsNamesAndDeletesOnlyWhenApproved) {
    listBoth();
    struct Case {
        bool isLocal;
        Strings names;
        const char* alert;
    };
    const Case cases[] = {
        {true, {"a.txt"}, "Delete local file | Do you want to remove a.txt? | Delete | Cancel"},
        {true, {"sub"}, "Delete local directory | Do you want to remove sub? | Delete | Cancel"},
        {false, {"in"}, "Delete remote directory | Do you want to remove in? | Delete | Cancel"},
        {false, {"x.bin"}, "Delete remote file | Do you want to remove x.bin? | Delete | Cancel"},
        {true,
         {"a.txt", "b.txt"},
         "Delete local items | Do you want to remove a.txt, b.txt? | Delete | Cancel"},
        {true,
         {"a.txt", "b.txt", "c.txt", "d.txt", "e.txt"},
         "Delete local items | Do you want to remove a.txt, b.txt, c.txt, ...? | Delete | Cancel"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.alert);
        std::vector<int> rows;
        for (const std::string& name : c.names) rows.push_back(rowNamed(c.isLocal, name));
        select(c.isLocal, rows);
        desktop.alerts.clear();
        desktop.answers = {1};  // "Cancel"
        if (c.isLocal)
            window->localDeleteAction();
        else
            window->remoteDeleteAction();
        ASSERT_EQ(desktop.alerts, Strings{c.alert});
    }
    for (const std::vector<std::string>& asked : {localOperations(), remoteOperations()})
        for (const std::string& operation : asked)
            EXPECT_NE(operation.rfind("deleteItem", 0), 0u) << operation;
    select(true, {rowNamed(true, "b.txt")});
    desktop.answers = {0};
    window->localDeleteAction();
    EXPECT_TRUE(localAsked("deleteItem /home/me/docs/b.txt")) << ::testing::PrintToString(localOperations());
}

TEST_F(FileManagerWindow, AConfirmationActsOnTheItemsNotedBeforeItOpened) {
    listBoth();
    // While the question is open a new listing arrives in which other items hold the rows.
    struct Case {
        const char* what;
        std::function<void()> whileAsking;
        const char* expected;  // the delete operation, or "" for none
    };
    const Case cases[] = {
        {"new items before the selected one",
         [&] {
             list(true, "/home/me/docs",
                  {{"0.txt", false, 1}, {"00.txt", false, 1}, {"a.txt", false, 1}, {"c.txt", false, 3}});
         },
         "deleteItem /home/me/docs/c.txt"},
        {"the selected item is gone",
         [&] {
             list(true, "/home/me/docs", {{"a.txt", false, 1}, {"b.txt", false, 1}});
         },
         ""},
        {"the pane went to another folder",
         [&] {
             list(true, "/home/me/other", {{"a.txt", false, 1}, {"c.txt", false, 1}});
         },
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        listBoth();
        select(true, {rowNamed(true, "c.txt")});
        uint64_t before = localFiles->jobCount();
        desktop.duringAlert = c.whileAsking;
        desktop.answers = {0};
        window->localDeleteAction();
        desktop.duringAlert = nullptr;
        Strings asked;
        for (uint64_t i = before; i < localFiles->jobCount(); ++i)
            if (localFiles->base(i)->operation.rfind("deleteItem", 0) == 0)
                asked.push_back(localFiles->base(i)->operation);
        EXPECT_EQ(asked, c.expected[0] ? Strings{c.expected} : Strings{});
    }
}

TEST_F(FileManagerWindow, ARenameNamesTheItemTheEditorStartedFrom) {
    listBoth();
    int row = rowNamed(true, "b.txt");
    // The controller's listing gains an item in front of b.txt before the window shows it.
    NRef<NMutableArray> entries = NMutableArray::array();
    for (const char* name : {"a.txt", "aa.txt", "b.txt"}) {
        NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
        entry->name = ns(name);
        entry->type = 2;
        entries->addObject(entry.get());
    }
    controller->setListing(ns("/home/me/docs").get(), entries.get(), true);
    ASSERT_TRUE(window->localModel()->setData(window->localModel()->index(row, 1), QStringLiteral("B.txt"),
                                              Qt::EditRole));
    EXPECT_TRUE(localAsked("moveItem /home/me/docs/b.txt /home/me/docs/B.txt"))
        << ::testing::PrintToString(localOperations());
    // An empty name is refused by the model itself.
    EXPECT_FALSE(window->localModel()->setData(window->localModel()->index(row, 1), QString(), Qt::EditRole));
}

// ---- drag and drop ----

TEST(FileManagerDragPayload, EncodesNamesWithTheSourcePaneAndRefusesAnythingElse) {
    QDFXDragPayload payload;
    payload.windowToken = 0x1122334455667788ull;
    payload.sourceIsLocal = true;
    payload.folder = QStringLiteral("/h");
    payload.names = QStringList{QStringLiteral("a"), QStringLiteral("\u00e9")};
    QByteArray bytes = payload.encode();
    const QByteArray expected = QByteArray::fromHex(
        "51444658"
        "00000001"
        "1122334455667788"
        "01"
        "00000004"
        "002f0068"
        "00000002"
        "00000002"
        "0061"
        "00000002"
        "00e9");
    EXPECT_EQ(bytes.toHex().toStdString(), expected.toHex().toStdString());
    QDFXDragPayload read;
    ASSERT_TRUE(QDFXDragPayload::decode(bytes, &read));
    EXPECT_EQ(read.names, payload.names);
    EXPECT_EQ(read.folder, payload.folder);
    EXPECT_TRUE(read.sourceIsLocal);

    struct Case {
        const char* what;
        QByteArray data;
    };
    QByteArray hugeCount = bytes.left(4 + 4 + 8 + 1 + 8);
    hugeCount += QByteArray::fromHex("ffffffff");
    QByteArray otherVersion = bytes;
    otherVersion[7] = 2;
    const Case refused[] = {
        {"empty", QByteArray()},
        {"a row-number set of another program", QByteArray::fromHex("0000000100000003")},
        {"cut inside a name", bytes.left(bytes.size() - 1)},
        {"bytes after the names", bytes + QByteArray(1, 'x')},
        {"a count the data cannot hold", hugeCount},
        {"another version", otherVersion},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        QDFXDragPayload untouched;
        EXPECT_FALSE(QDFXDragPayload::decode(c.data, &untouched));
        EXPECT_TRUE(untouched.names.isEmpty());
    }
}

class FileManagerDrops : public FileManagerWindow {
protected:
    // Drops the data on the table's viewport over the row (-1: below the rows).
    void drop(QDFXTableView* table, QMimeData* data, int row) {
        QPoint at = row >= 0 ? table->visualRect(table->model()->index(row, 1)).center()
                             : QPoint(5, table->viewport()->height() - 3);
        // As a drag ends: enter and move make the table the drag's target, then the drop.
        QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &enter);
        QDragMoveEvent move(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &move);
        QDropEvent event(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(table->viewport(), &event);
        ASSERT_TRUE(drainMainLoop());
    }
    QMimeData* dragOf(bool isLocal, const std::vector<int>& rows) {
        select(isLocal, rows);
        return (isLocal ? window->localTable() : window->remoteTable())->mimeDataForSelection();
    }
};

TEST_F(FileManagerDrops, ItemsGoToTheOtherComputerIntoTheFolderDroppedOn) {
    listBoth();
    struct Case {
        const char* what;
        bool fromLocal;
        Strings names;
        std::string target;  // a row's name of the receiving pane, or "" for empty space
        std::string expected;
    };
    const Case cases[] = {
        {"local files onto empty space",
         true,
         {"a.txt", "b.txt"},
         "",
         "send /home/me/docs/a.txt,/home/me/docs/b.txt -> /srv"},
        {"onto a remote folder", true, {"a.txt"}, "in", "send /home/me/docs/a.txt -> /srv/in"},
        {"onto a remote file: into the current folder",
         true,
         {"c.txt"},
         "x.bin",
         "send /home/me/docs/c.txt -> /srv"},
        {"remote items onto the local folder row",
         false,
         {"x.bin"},
         "sub",
         "receive /srv/x.bin -> /home/me/docs/sub"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<int> rows;
        for (const std::string& name : c.names) rows.push_back(rowNamed(c.fromLocal, name));
        QMimeData* data = dragOf(c.fromLocal, rows);
        ASSERT_NE(data, nullptr);
        if (!c.fromLocal) select(true, {});
        QDFXTableView* target = c.fromLocal ? window->remoteTable() : window->localTable();
        drop(target, data, c.target.empty() ? -1 : rowNamed(!c.fromLocal, c.target));
        delete data;
        EXPECT_EQ(lastTransfer(), c.expected);
    }
}

TEST_F(FileManagerDrops, DropsThatAreNotFromTheOtherPaneOfThisWindowAreRefused) {
    listBoth();
    size_t transfers = transferCount();
    QMimeData* local = dragOf(true, {rowNamed(true, "a.txt")});
    ASSERT_NE(local, nullptr);
    // A pane refuses its own drag (the drag's source) and its own payload.
    EXPECT_FALSE(window->localTable()->canAcceptDrop(local, window->localTable()));
    EXPECT_TRUE(window->remoteTable()->canAcceptDrop(local, window->localTable()));
    drop(window->localTable(), local, -1);
    // A payload of another window.
    QDFXDragPayload foreign;
    ASSERT_TRUE(QDFXDragPayload::decode(local->data(QString::fromLatin1(kQDFXDragMimeType)), &foreign));
    foreign.windowToken ^= 1;
    QMimeData other;
    other.setData(QString::fromLatin1(kQDFXDragMimeType), foreign.encode());
    drop(window->remoteTable(), &other, -1);
    // The source pane went to another folder since the drag started.
    list(true, "/home/me/other", {{"a.txt", false, 1}});
    drop(window->remoteTable(), local, -1);
    delete local;
    // Files from outside: refused by the local table, taken by the remote one.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/outside.txt")),
                   QUrl(QStringLiteral("https://example.invalid/x"))});
    EXPECT_FALSE(window->localTable()->canAcceptDrop(&files, nullptr));
    EXPECT_EQ(transferCount(), transfers);
    drop(window->remoteTable(), &files, rowNamed(false, "in"));
    EXPECT_EQ(lastTransfer(), "send /tmp/outside.txt -> /srv/in");
}

// ---- tasks and events ----

// A task that stays running until cancelled.
class WaitingTask : public QDFXTask {
public:
    const char* className() override { return "WaitingTask"; }
    void start() override {}
    NRef<NString> title() override { return ns("Waiting"); }
    void cancel(bool silently) override {
        ++cancels;
        QDFXTask::cancel(silently);
    }
    int cancels = 0;
};

TEST_F(FileManagerWindow, ATaskIsCancelledOnlyByAPressAndAReleaseInsideItsButton) {
    struct Case {
        const char* what;
        std::vector<std::pair<QEvent::Type, bool>> gesture;  // event, inside the button
        int cancels;
    };
    const Case cases[] = {
        {"press and release inside",
         {{QEvent::MouseButtonPress, true}, {QEvent::MouseButtonRelease, true}},
         1},
        {"out before the release",
         {{QEvent::MouseButtonPress, true}, {QEvent::MouseMove, false}, {QEvent::MouseButtonRelease, false}},
         0},
        {"out and back in",
         {{QEvent::MouseButtonPress, true},
          {QEvent::MouseMove, false},
          {QEvent::MouseMove, true},
          {QEvent::MouseButtonRelease, true}},
         1},
        {"press outside, release inside",
         {{QEvent::MouseButtonPress, false}, {QEvent::MouseButtonRelease, true}},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        NRef<WaitingTask> task = nnew<WaitingTask>();
        task->isListed = true;
        controller->tasks->removeAllObjects();
        controller->tasks->addObject(task.get());
        window->tabs()->setCurrentIndex(0);
        window->showTasks();
        QDFXTaskTableView* table = window->tasksTable();
        ASSERT_TRUE(pumpUntil([&] { return table->isVisible() && table->model()->rowCount() == 1; }));
        QModelIndex cell = table->model()->index(0, 3);
        QRect button = QDFXTaskItemDelegate::buttonRect(
            table->visualRect(cell), window->tasksModel()->stateImage(kQDFXCancelImageKey));
        ASSERT_FALSE(button.isEmpty());
        for (const auto& step : c.gesture) {
            QPoint at = step.second ? button.center()
                                    : QPoint(table->visualRect(cell).left() + 1, button.center().y());
            if (!step.second && table->visualRect(cell).contains(at) && button.contains(at)) at.rx() = 2;
            Qt::MouseButtons held = step.first == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
            Qt::MouseButton which = step.first == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
            QMouseEvent event(step.first, at, table->viewport()->mapToGlobal(at), which, held,
                              Qt::NoModifier);
            QApplication::sendEvent(table->viewport(), &event);
        }
        EXPECT_EQ(task->cancels, c.cancels);
        controller->tasks->removeAllObjects();
    }
}

TEST_F(FileManagerWindow, TheEventsViewFollowsNewLinesOnlyWhileAtItsEnd) {
    window->tabs()->setCurrentIndex(1);
    auto add = [&](int count) {
        for (int i = 0; i < count; ++i) {
            NRef<NMutableDictionary> entry = NMutableDictionary::dictionary();
            entry->setObjectForKey(ns("line " + std::to_string(controller->events->count())).get(),
                                   NSTR("logLine"));
            controller->events->addObject(entry.get());
        }
        window->showEvents();
        ASSERT_TRUE(drainMainLoop());
    };
    QScrollBar* bar = window->eventsTable()->verticalScrollBar();
    add(40);
    ASSERT_TRUE(pumpUntil([&] { return bar->maximum() > 0; }));
    EXPECT_EQ(bar->value(), bar->maximum());
    bar->setValue(0);
    add(5);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(window->eventsModel()->rowCount(), int(controller->events->count()));
    bar->setValue(bar->maximum());
    add(5);
    EXPECT_EQ(bar->value(), bar->maximum());
    const int last = int(controller->events->count()) - 1;
    EXPECT_EQ(window->eventsModel()->index(last, 0).data().toString().toStdString(),
              "line " + std::to_string(last));
}

// ---- closing ----

TEST_F(FileManagerWindow, ClosingAsksOnlyWhileATransferRuns) {
    // No transfer: no question, and the session ends.
    NRef<QDFXSessionTask> transfer = nnew<QDFXSessionTask>(
        true, remoteFiles.get(), NArray::arrayWithObject(ns("/home/me/docs/a.txt").get()).get(),
        ns("/srv").get(), QDFXSessionTask::kModeTransfer);
    controller->tasks->addObject(transfer.get());
    EXPECT_TRUE(window->shouldCancelAppTermination());
    desktop.answers = {1};  // "Do not close"
    window->close();
    ASSERT_EQ(desktop.alerts.size(), 1u);
    EXPECT_EQ(desktop.alerts[0],
              "A file transfer is in progress | Are you sure you want to end this session? If you end the "
              "session now, "
              "the current file transfers will be cancelled. | Close | Do not close");
    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(connection->closes.empty());

    controller->tasks->removeAllObjects();
    EXPECT_FALSE(window->shouldCancelAppTermination());
    window->close();
    EXPECT_EQ(desktop.alerts.size(), 1u);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(connection->closes.size(), 1u);
    EXPECT_EQ(window->controller(), nullptr);
}

TEST_F(FileManagerWindow, TheProgramClosesTheWindowWithoutAskingOrEndingTheSessionAgain) {
    NRef<QDFXSessionTask> transfer =
        nnew<QDFXSessionTask>(false, remoteFiles.get(), NArray::arrayWithObject(ns("/srv/x.bin").get()).get(),
                              ns("/home/me").get(), QDFXSessionTask::kModeTransfer);
    controller->tasks->addObject(transfer.get());
    QPointer<QDFXWindow> shown = window;
    controller->cleanup();
    EXPECT_TRUE(desktop.alerts.empty());
    EXPECT_TRUE(connection->closes.empty());
    ASSERT_TRUE(windowDeleted(shown));
    // Late calls find no window.
    bridge->updateControls();
    bridge->setLocalSelection(NIndexSet::indexSet().get());
    EXPECT_EQ(bridge->localDrives()->count(), 0u);
    ASSERT_TRUE(drainMainLoop());
}

// ---- opening files ----

TEST_F(FileManagerWindow, ReceivedProgramsAndLinksAreNotOpenedAndLocalProgramsOnlyWhenConfirmed) {
    TempFolder files("fxopen");
    ASSERT_TRUE(writeFile(files.file("note.txt"), "text"));
    ASSERT_TRUE(writeFile(files.file("run.sh"), "#!/bin/sh\n"));
    ASSERT_TRUE(writeFile(files.file("tool"),
                          "\x7f"
                          "ELF"));
    ASSERT_EQ(chmod(files.file("tool").c_str(), 0755), 0);
    ASSERT_TRUE(writeFile(files.file("app.desktop"), "[Desktop Entry]\n"));
    ASSERT_EQ(symlink("/etc/passwd", files.file("link.txt").c_str()), 0);
    struct Case {
        std::string name;
        bool received;
        std::deque<int32_t> answers;
        bool opened;
        size_t alerts;
    };
    const Case cases[] = {
        {"note.txt", true, {}, true, 0},  {"run.sh", true, {}, false, 1},
        {"tool", true, {}, false, 1},     {"app.desktop", true, {}, false, 1},
        {"link.txt", true, {}, false, 1}, {"note.txt", false, {}, true, 0},
        {"tool", false, {1}, false, 1},   {"tool", false, {0}, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name + (c.received ? " received" : " local"));
        desktop.opened.clear();
        desktop.alerts.clear();
        desktop.answers = c.answers;
        NRef<NArray> paths = NArray::arrayWithObject(ns(files.file(c.name)).get());
        if (c.received)
            bridge->openReceived(paths.get());
        else
            bridge->openLocalItems(paths.get());
        EXPECT_EQ(desktop.opened, c.opened ? Strings{files.file(c.name)} : Strings{});
        EXPECT_EQ(desktop.alerts.size(), c.alerts);
    }
}

// ---- icons ----

NRef<NData> pngOf(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return NData::dataWithBytes(bytes.constData(), uint64_t(bytes.size()));
}

TEST(FileManagerModel, IconsFromTheOtherComputerAreCheckedBeforeTheyAreDecoded) {
    QDFXModel model;
    std::string big(300 * 1024, 'x');
    struct Case {
        const char* what;
        NRef<NData> data;
        bool cached;
    };
    const Case cases[] = {
        {"a small icon", pngOf(32, 32), true},
        {"wider than the limit", pngOf(2000, 4), false},
        {"more bytes than the limit", NData::dataWithBytes(big.data(), big.size()), false},
        {"no picture", NData::dataWithBytes("not a png", 9), false},
    };
    int64_t id = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(model.addIcon(c.data.get(), ++id), c.cached);
        EXPECT_EQ(model.hasCachedIcon(id), c.cached);
    }
}

TEST(FileManagerModel, RowsShowTheirIconsSharesAndDropHighlight) {
    QDFXModel model;
    EXPECT_EQ(model.rowCount(), 0);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_FALSE(model.data(model.index(0, 1), Qt::DisplayRole).isValid());
    NRef<NMutableArray> rows = NMutableArray::array();
    auto row = [&](const char* name, bool isDir, int shareFlags, bool withId) {
        NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
        item->setObjectForKey(ns(name).get(), NSTR("name"));
        item->setObjectForKey(NNumber::numberWithBool(isDir).get(), NSTR("isDir"));
        if (shareFlags >= 0) {
            item->setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("shareIndex"));
            item->setObjectForKey(NNumber::numberWithInt(shareFlags).get(), NSTR("shareFlags"));
        }
        if (withId) item->setObjectForKey(NNumber::numberWithLongLong(77).get(), NSTR("iconCacheID"));
        rows->addObject(item.get());
    };
    row("drive", true, 4, true);
    row("share", true, 0, true);
    row("folder", true, -1, true);
    row("file", false, -1, false);
    model.setItems(rows.get());
    std::vector<quint64> requested;
    QObject::connect(&model, &QDFXModel::iconRequested, [&](quint64 index) { requested.push_back(index); });
    auto icon = [&](int r) {
        return model.data(model.index(r, 0), Qt::DecorationRole).value<QPixmap>().cacheKey();
    };
    EXPECT_EQ(icon(0), model.drivePixmap().cacheKey());
    EXPECT_EQ(icon(1), model.folderPixmap().cacheKey());
    EXPECT_EQ(icon(2), model.folderPixmap().cacheKey());
    EXPECT_EQ(icon(3), model.filePixmap().cacheKey());
    EXPECT_EQ(requested, (std::vector<quint64>{3}));  // only the row without an id asks
    // The drop highlight is for folders only; setting the same row twice signals once.
    int changes = 0;
    QObject::connect(&model, &QAbstractItemModel::dataChanged, [&] { ++changes; });
    model.setDropTargetRow(3);
    model.setDropTargetRow(3);
    EXPECT_EQ(changes, 1);
    EXPECT_FALSE(model.data(model.index(3, 1), Qt::UserRole).toBool());
    model.setDropTargetRow(2);
    EXPECT_TRUE(model.data(model.index(2, 1), Qt::UserRole).toBool());
}

// Names the other computer sends may hold control characters: they are shown escaped, so none steers
// the screen or hides a part of the name; a rename starts from the name as it is.
TEST(FileManagerModel, NamesWithControlCharactersAreShownEscaped) {
    QDFXModel model;
    NRef<NMutableArray> rows = NMutableArray::array();
    const std::string hostile = "report\x1b[2J\ncopy\xe2\x80\xaetxt.exe";
    NRef<NMutableDictionary> item = NMutableDictionary::dictionary();
    item->setObjectForKey(ns(hostile.c_str()).get(), NSTR("name"));
    rows->addObject(item.get());
    model.setItems(rows.get());
    EXPECT_EQ(model.data(model.index(0, 1), Qt::DisplayRole).toString().toStdString(),
              "report\\x1B[2J\\ncopy\\u202Etxt.exe");
    EXPECT_EQ(model.data(model.index(0, 1), Qt::EditRole).toString().toStdString(), hostile);
}

}  // namespace
}  // namespace fxwindowtest
