// The file manager controller over two scripted computers (the local and the remote file API answer
// only when the test says so) and a recording window controller: the row comparators, the back, up
// and home histories, selection kept by name, the path selector, statistics merging, the events-log
// refresh rule, quick look and open after a finished receive, the large-transfer warning, the names
// the user types, closing, and the private temporary folder with planted links.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "FileManagerTestSupport.h"
#include "connection/QDRemoteConnectionInfo.h"
#include "filemanager/QDFXController.h"
#include "filemanager/QDFXItemsTasks.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/QDFXSingleJobTasks.h"
#include "foundation/NSystemDirectories.h"
#include "foundation/time/NDate.h"
#include "settings/RFBServerSettings.h"
#include "support/TestFiles.h"

namespace {

namespace fs = std::filesystem;
using Strings = std::vector<std::string>;

// A file job's result reaches its task through the main run loop, and the task's report reaches the
// controller through it again: two passes.
bool fxSettle() {
    return drainMainLoop() && drainMainLoop();
}

NRef<NString> fxs(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

NRef<NArray> fxRows(std::initializer_list<uint64_t> rows) {
    NRef<NMutableArray> out = NMutableArray::array();
    for (uint64_t row : rows) out->addObject(NNumber::numberWithUnsignedLongLong(row).get());
    return NRef<NArray>(out.get());
}

NRef<QDPFileDirEntry> fxEntry(const char* name, uint8_t type, int64_t size, bool hidden = false) {
    NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
    entry->name = fxs(name);
    entry->type = type;
    entry->size = size;
    entry->hidden = hidden;
    return entry;
}

NRef<QDPFileClientShare> fxShare(const char* path, const char* nativePath, const char* name, uint32_t flags) {
    NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
    if (path) share->path = fxs(path);
    if (nativePath) share->nativePath = fxs(nativePath);
    if (name) share->name = fxs(name);
    share->flags = flags;
    return share;
}

class FileManagerController : public ::testing::Test {
protected:
    void SetUp() override {
        directories->homeFolder = "/home/u";
        settings->setServerUid(fxs("uid-7").get());
        settings->setName(fxs("Office").get());
    }
    void TearDown() override {
        if (controller && !controller->cleanedUp) controller->cleanup();
    }

    void make() {
        QDFXController::Environment environment;
        environment.localFileAPI = NRef<MQDPFileAsync>(static_cast<MQDPFileAsync*>(localAPI.get()));
        environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
        environment.temporaryRoot = temp.path();
        environment.eventsRefreshInterval = 3600;  // the tests tick the events refresh themselves
        environment.makeWindowController = [this](QDFXController*) {
            return NRef<MQDFXWindowController>(window.get());
        };
        controller = QDFXController::create(connection.get(), static_cast<MQDPFileClient*>(remoteAPI.get()),
                                            settings.get(), environment);
    }
    // Answers the remote shares task.
    void remoteShares(std::vector<NRef<QDPFileClientShare>> shares) {
        NRef<NMutableArray> list = NMutableArray::array();
        for (auto& share : shares) list->addObject(share.get());
        ScriptedFileAPI::deliver(remoteAPI->last<MQDPFileJobShares>(), 0, NRef<NArray>(list.get()));
        ASSERT_TRUE(fxSettle());
    }
    // Answers the side's pending folder listing with the entries.
    void answerListing(ScriptedFileAPI* api, std::vector<NRef<QDPFileDirEntry>> entries) {
        ScriptedFileAPI::deliver(api->last<MQDPFileJobOpenDir>(), 0, uint32_t(9));
        ASSERT_TRUE(fxSettle());
        NRef<NMutableArray> batch = NMutableArray::array();
        for (auto& entry : entries) batch->addObject(entry.get());
        ScriptedFileAPI::deliver(api->last<MQDPFileJobReadDir>(), 0, NRef<NArray>(batch.get()));
        ASSERT_TRUE(fxSettle());
        ScriptedFileAPI::deliver(api->last<MQDPFileJobReadDir>(), NResultEOF.code(), NRef<NArray>());
        ASSERT_TRUE(fxSettle());
        ScriptedFileAPI::deliver(api->last<MQDPFileJobWithResult>(), 0, NRef<NString>());
        ASSERT_TRUE(fxSettle());
    }
    // Ends the last transfer session.
    void finishTransfer(int32_t status) {
        MQDPFileJobSession* job = remoteAPI->last<MQDPFileJobSession>();
        ScriptedFileAPI::deliver(static_cast<MQDPFileJobWithResult*>(job), status, NRef<NString>());
        ASSERT_TRUE(fxSettle());
    }
    // The remote pane in the folder /srv with these entries.
    void remoteFolder(std::vector<NRef<QDPFileDirEntry>> entries) {
        make();
        remoteShares({fxShare("/srv", "/srv", "srv", kQDFXShareReadable)});
        controller->remoteOpen(fxRows({0}).get());
        answerListing(remoteAPI.get(), entries);
        ASSERT_TRUE(controller->remote.path);
    }
    std::vector<std::string> names(QDFXPane& pane) {
        std::vector<std::string> out;
        for (uint64_t i = 0; i < pane.items->count(); ++i)
            out.push_back(
                utf8(ncast<NDictionary>(pane.items->objectAtIndexNoRetain(i))->stringForKey(NSTR("name"))));
        return out;
    }
    std::string history(QDFXPane& pane) {
        std::string out;
        for (uint64_t i = 0; i < pane.backHistory->count(); ++i)
            out += (i ? "|" : "") +
                   utf8(NRef<NString>(ncast<NString>(pane.backHistory->objectAtIndexNoRetain(i))));
        return out;
    }

    TempFolder temp{"fxcontroller"};
    NRef<ScriptedFileAPI> localAPI = nnew<ScriptedFileAPI>();
    NRef<ScriptedFileAPI> remoteAPI = nnew<ScriptedFileAPI>();
    NRef<RecordingWindow> window = nnew<RecordingWindow>();
    NRef<RecordingConnection> connection = nnew<RecordingConnection>();
    NRef<FixedDirectories> directories = nnew<FixedDirectories>();
    NRef<RFBServerSettings> settings = nnew<RFBServerSettings>();
    NRef<QDFXController> controller;
};

// ---- comparators ----

NRef<NMutableDictionary> fxRow(const char* name, bool isDir, int64_t size, double cDate = 0,
                               int64_t dirSize = -1, bool notReady = false) {
    NRef<NMutableDictionary> row = NMutableDictionary::dictionary();
    row->setObjectForKey(fxs(name).get(), NSTR("name"));
    row->setObjectForKey(NNumber::numberWithBool(isDir).get(), NSTR("isDir"));
    row->setObjectForKey(NNumber::numberWithLongLong(size).get(), NSTR("size"));
    if (cDate) row->setObjectForKey(NDate::dateWithTimeIntervalSince1970(cDate).get(), NSTR("creationDate"));
    if (dirSize >= 0) row->setObjectForKey(NNumber::numberWithLongLong(dirSize).get(), NSTR("dirSize"));
    row->setObjectForKey(NNumber::numberWithBool(notReady).get(), NSTR("isSizeNotReady"));
    return row;
}

TEST(FileManagerComparators, EachKeyOrdersRowsAsTheUserExpectsInBothDirections) {
    using Compare = int32_t (*)(NDictionary*, NDictionary*, bool);
    struct Case {
        const char* what;
        Compare compare;
        NRef<NMutableDictionary> a, b;
        int32_t ascending, descending;
    };
    const Case cases[] = {
        {"name: folder before file", &QDFXController::compareByName, fxRow("z", true, 0),
         fxRow("a", false, 1), -1, -1},
        {"name: case ignored", &QDFXController::compareByName, fxRow("apple", false, 1),
         fxRow("Banana", false, 1), -1, 1},
        {"size: folder before file", &QDFXController::compareBySize, fxRow("d", true, 0),
         fxRow("f", false, 9), -1, -1},
        {"size: files by size", &QDFXController::compareBySize, fxRow("a", false, 5), fxRow("b", false, 7),
         -1, 1},
        {"size: equal files equal", &QDFXController::compareBySize, fxRow("b", false, 7),
         fxRow("a", false, 7), 0, 0},
        {"size: known total first", &QDFXController::compareBySize, fxRow("z", true, 0, 0, 10),
         fxRow("a", true, 0, 0, 99, true), -1, -1},
        {"size: equal totals by name", &QDFXController::compareBySize, fxRow("b", true, 0, 0, 10),
         fxRow("a", true, 0, 0, 10), 1, 1},
        {"size: totals by number", &QDFXController::compareBySize, fxRow("a", true, 0, 0, 5),
         fxRow("b", true, 0, 0, 50), -1, 1},
        {"size: no totals by name", &QDFXController::compareBySize, fxRow("a", true, 0), fxRow("b", true, 0),
         -1, -1},
        {"date: dated first", &QDFXController::compareByCreationDate, fxRow("z", false, 1, 100),
         fxRow("a", true, 1), -1, -1},
        {"date: by date, no folders first", &QDFXController::compareByCreationDate, fxRow("f", false, 1, 100),
         fxRow("d", true, 1, 200), -1, 1},
        {"date: undated by name", &QDFXController::compareByCreationDate, fxRow("b", false, 1),
         fxRow("a", false, 1), 1, -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.compare(c.a.get(), c.b.get(), true), c.ascending) << c.what;
        EXPECT_EQ(c.compare(c.a.get(), c.b.get(), false), c.descending) << c.what;
    }
}

TEST_F(FileManagerController, SharesShowDrivesFirstAndKnownFoldersWithTheirNativePath) {
    directories->documents = "/home/u/Documents";
    window->drives = NArray::arrayWithObjects(
        NDictionary::dictionaryWithObjectsAndKeys(fxs("/mnt/data").get(), NSTR("path"),
                                                  NNumber::trueNumber().get(), NSTR("isReadCapable")),
        NDictionary::dictionaryWithObjectsAndKeys(fxs("no path").get(), NSTR("name")));
    make();
    EXPECT_EQ(names(controller->local), (Strings{"data", "Home (/home/u)", "Documents (/home/u/Documents)"}));
    NDictionary* drive = ncast<NDictionary>(controller->local.items->objectAtIndexNoRetain(0));
    EXPECT_EQ(drive->numberForKey(NSTR("shareFlags"))->unsignedIntValue(),
              kQDFXShareDrive | kQDFXShareReadable);
    // The remote pane loads its shares; a failure ends the file manager.
    EXPECT_TRUE(controller->remote.isLoading);
    ScriptedFileAPI::deliver(remoteAPI->last<MQDPFileJobShares>(), NResultFail.code(), NRef<NArray>());
    ASSERT_TRUE(fxSettle());
    EXPECT_TRUE(window->saw("errorAndClose Failed to get the shares list."));
    EXPECT_FALSE(controller->remote.isLoading);
}

// ---- listings, histories, selection ----

TEST_F(FileManagerController, ListingsHideHiddenEntriesAndTreatLinksByTheirTarget) {
    NRef<QDPFileDirEntry> dirLink = fxEntry("dlink", 3, 0);
    dirLink->hasLinkTargetType = true;
    dirLink->linkTargetType = 1;
    remoteFolder({fxEntry("b.txt", 2, 2048), fxEntry(".secret", 2, 1, true), dirLink, fxEntry("flink", 3, 5),
                  fxEntry("unknown", 2, -1)});
    EXPECT_EQ(names(controller->remote), (Strings{"dlink", "b.txt", "flink", "unknown"}));
    NDictionary* unknown = ncast<NDictionary>(controller->remote.items->objectAtIndexNoRetain(3));
    EXPECT_EQ(utf8(unknown->stringForKey(NSTR("sizeString"))), "");
    controller->toggleShowHiddenFiles();
    answerListing(remoteAPI.get(), {fxEntry("b.txt", 2, 2048), fxEntry(".secret", 2, 1, true)});
    EXPECT_EQ(names(controller->remote), (Strings{".secret", "b.txt"}));
}

TEST_F(FileManagerController, HomeBackAndUpWalkTheHistoryAndSelectTheFolderLeft) {
    remoteFolder({fxEntry("sub", 1, 0)});
    EXPECT_EQ(history(controller->remote), "");  // from the shares level: an empty string
    ASSERT_EQ(controller->remote.backHistory->count(), 1u);

    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("deep", 2, 1)});
    EXPECT_EQ(utf8(controller->remote.path), "/srv/sub");
    EXPECT_EQ(history(controller->remote), "|/srv");

    // Up from a deeper folder selects the folder left.
    controller->remoteDirUp();
    answerListing(remoteAPI.get(), {fxEntry("other", 1, 0), fxEntry("sub", 1, 0)});
    EXPECT_EQ(utf8(controller->remote.path), "/srv");
    EXPECT_EQ(window->calls.back(), "remoteSelection [1]");

    // Up from the share's root goes to the shares level and selects the share.
    controller->remoteDirUp();
    EXPECT_FALSE(controller->remote.path);
    EXPECT_EQ(window->calls.back(), "remoteSelection [0]");
    EXPECT_EQ(history(controller->remote), "|/srv|/srv/sub|/srv");

    // Home, then back returns to the folder shown before; back records nothing.
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {});
    controller->remoteHome();
    EXPECT_FALSE(controller->remote.path);
    uint64_t before = controller->remote.backHistory->count();
    controller->remoteBack();
    answerListing(remoteAPI.get(), {});
    EXPECT_EQ(utf8(controller->remote.path), "/srv");
    EXPECT_EQ(controller->remote.backHistory->count(), before - 1);
    // Back with an empty history does nothing.
    controller->remote.backHistory->removeAllObjects();
    uint64_t jobs = remoteAPI->jobCount();
    controller->remoteBack();
    EXPECT_EQ(remoteAPI->jobCount(), jobs);
}

TEST_F(FileManagerController, ARelistKeepsTheSelectionByNameAndSortingKeepsItToo) {
    remoteFolder({fxEntry("a", 2, 30), fxEntry("b", 2, 10), fxEntry("c", 2, 20)});
    controller->remoteSelectionChanged(NIndexSet::indexSetWithIndex(1).get());  // "b"
    controller->remoteRefresh();
    answerListing(remoteAPI.get(), {fxEntry("b", 2, 10), fxEntry("c", 2, 20)});
    EXPECT_EQ(window->calls.back(), "remoteSelection [0]");
    controller->remoteSelectionChanged(NIndexSet::indexSetWithIndex(1).get());  // "c"
    controller->remoteRefresh();
    answerListing(remoteAPI.get(), {fxEntry("a", 2, 1)});  // "c" is gone
    EXPECT_EQ(window->calls.back(), "remoteSelection []");

    controller->remoteRefresh();
    answerListing(remoteAPI.get(), {fxEntry("a", 2, 30), fxEntry("b", 2, 10), fxEntry("c", 2, 20)});
    controller->remoteSelectionChanged(NIndexSet::indexSetWithIndex(0).get());  // "a", the largest
    size_t calls = window->calls.size();
    controller->remoteSetSort(fxs("size").get(), false);
    EXPECT_EQ(names(controller->remote), (Strings{"a", "c", "b"}));
    EXPECT_EQ(window->calls.back(), "remoteSelection [0]");
    controller->remoteSetSort(fxs("size").get(), false);  // the same again: nothing
    EXPECT_EQ(window->calls.size(), calls + 1);
}

TEST_F(FileManagerController, ThePathSelectorListsTheShareRootThenEachFolderBelowIt) {
    remoteAPI->separatorValue = '\\';
    make();
    remoteShares({fxShare("D:/", "D:\\", "D:", kQDFXShareDrive)});
    EXPECT_EQ(RecordingWindow::list(controller->remotePathSelectorItems().get()), "All shares");
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("Users", 1, 0)});
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("u", 1, 0)});
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {});
    EXPECT_EQ(utf8(controller->remote.path), "D:/Users/u");
    EXPECT_EQ(RecordingWindow::list(controller->remotePathSelectorItems().get()),
              "All shares,D:\\,D:\\Users,D:\\Users\\u");
    // Choosing an item navigates there in the file API's form.
    controller->remoteSelectPathItem(2);
    EXPECT_EQ(remoteAPI->operations().back(), "openDir D:/Users");
    answerListing(remoteAPI.get(), {fxEntry("u", 1, 0)});
    // Up from a folder at the root of a drive lists the root in the share's own form.
    controller->remoteDirUp();
    EXPECT_EQ(remoteAPI->operations().back(), "openDir D:/");
    answerListing(remoteAPI.get(), {fxEntry("Users", 1, 0)});
    controller->remoteDirUp();
    EXPECT_FALSE(controller->remote.path);
}

TEST_F(FileManagerController, FolderStatisticsMergeIntoTheRowsAndReorderBySize) {
    remoteFolder({fxEntry("big", 1, 0), fxEntry("small", 1, 0), fxEntry("f", 2, 5)});
    controller->remoteSetSort(fxs("size").get(), true);
    controller->remoteQuickLook(fxRows({0, 1}).get());
    EXPECT_TRUE(window->saw("reloadRemoteRow 0"));
    ASSERT_TRUE(controller->remote.statsTask);
    NRef<QDFXStatsTask> first = controller->remote.statsTask;
    // A second request cancels the first.
    controller->remoteQuickLook(fxRows({0, 1}).get());
    EXPECT_TRUE(first->isFinished);

    NRef<NMutableDictionary> stats = NMutableDictionary::dictionary();
    stats->setObjectForKey(
        NDictionary::dictionaryWithObjectsAndKeys(NNumber::trueNumber().get(), NSTR("isRunning"),
                                                  NNumber::numberWithLongLong(900).get(), NSTR("bytes"))
            .get(),
        NSTR("/srv/big"));
    stats->setObjectForKey(
        NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithInt(0).get(), NSTR("status"),
                                                  NNumber::numberWithLongLong(10).get(), NSTR("bytes"))
            .get(),
        NSTR("/srv/small"));
    controller->applyStats(stats.get(), false);
    // "small" has its total; "big" still counts, so it comes after in both directions.
    EXPECT_EQ(names(controller->remote), (Strings{"small", "big", "f"}));
    NDictionary* big = ncast<NDictionary>(controller->remote.items->objectAtIndexNoRetain(1));
    EXPECT_TRUE(big->boolForKey(NSTR("isSizeNotReady")));
    EXPECT_EQ(utf8(big->stringForKey(NSTR("sizeString"))), "900 B");
    stats->setObjectForKey(
        NDictionary::dictionaryWithObjectsAndKeys(NNumber::numberWithInt(-9).get(), NSTR("status")).get(),
        NSTR("/srv/small"));
    controller->applyStats(stats.get(), false);
    NDictionary* small = ncast<NDictionary>(controller->remote.items->objectAtIndexNoRetain(0));
    EXPECT_EQ(utf8(small->stringForKey(NSTR("sizeString"))), "");
}

// ---- tasks and the events log ----

TEST_F(FileManagerController, EventLinesRefreshAtOnceThenAtMostEveryTickAndTheTimerStops) {
    make();
    remoteShares({fxShare("/srv", "/srv", "srv", 0)});
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("f", 2, 1)});
    while (controller->eventsTimerRunning()) controller->eventsTimerFired();
    int before = window->eventUpdates;
    uint64_t entries = controller->events->count();
    controller->remoteSelectionChanged(NIndexSet::indexSetWithIndex(0).get());
    controller->remoteDelete(fxRows({0}).get());  // a remote task: its lines reach the log
    ScriptedFileAPI::deliver(remoteAPI->last<MQDPFileJobWithResult>(), 0, NRef<NString>());
    // The delete's end re-lists the folder, a post later than its own lines: the re-list's first line
    // belongs to the same burst and must be in before the ticks are counted.
    ASSERT_TRUE(pumpUntil([&] { return controller->remote.isLoading; }));
    ASSERT_TRUE(fxSettle());
    ASSERT_GT(controller->events->count(), entries + 1);  // several lines in one burst
    ASSERT_TRUE(controller->eventsTimerRunning());
    EXPECT_EQ(window->eventUpdates, before + 1);  // one refresh at once
    controller->eventsTimerFired();               // the tick after the burst shows the rest
    EXPECT_EQ(window->eventUpdates, before + 2);
    controller->eventsTimerFired();  // nothing new: the timer stops
    EXPECT_FALSE(controller->eventsTimerRunning());
    EXPECT_EQ(window->eventUpdates, before + 2);

    // The copied text is the log lines joined by CR LF.
    std::string text = utf8(controller->eventsLogText());
    EXPECT_NE(text.find("]"), std::string::npos);
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), int64_t(controller->events->count()) - 1);
    EXPECT_EQ(text.find("\n\r"), std::string::npos);

    // Local tasks write no events.
    entries = controller->events->count();
    controller->localOpen(fxRows({0}).get());
    answerListing(localAPI.get(), {fxEntry("x", 2, 1)});
    EXPECT_EQ(utf8(controller->local.path), "/home/u");
    EXPECT_EQ(controller->events->count(), entries);
}

TEST_F(FileManagerController, QuickLookAndOpenShowReceivedFilesOnlyAfterTheReceiveEndsDone) {
    remoteFolder({fxEntry("dir", 1, 0), fxEntry("a.txt", 2, 10), fxEntry("../escape", 2, 10)});
    // Quick look: folders get statistics, files one receive into a fresh private folder.
    controller->remoteQuickLook(fxRows({0, 1, 2}).get());
    ASSERT_TRUE(controller->quickLookTask);
    EXPECT_TRUE(controller->remote.statsTask);
    std::string op = remoteAPI->operations().back();
    EXPECT_EQ(op.rfind("receive /srv/a.txt -> " + utf8(controller->tempFolder) + "/", 0), 0u) << op;
    ASSERT_EQ(controller->quickLookPaths->count(), 1u);  // a name that would leave the folder is refused
    EXPECT_TRUE(window->saw(
        "error Some files have names that cannot be used on this computer; they were not received."));
    std::string received =
        utf8(NRef<NString>(ncast<NString>(controller->quickLookPaths->objectAtIndexNoRetain(0))));
    EXPECT_FALSE(controller->canCloseWithoutConfirmation());
    EXPECT_FALSE(window->saw("quickLookReceived " + received));
    finishTransfer(0);
    EXPECT_TRUE(window->saw("quickLookReceived " + received));
    EXPECT_FALSE(controller->quickLookTask);
    EXPECT_TRUE(controller->canCloseWithoutConfirmation());

    // Open: a receive that fails opens nothing and stays listed.
    controller->remoteOpen(fxRows({2}).get());
    NRef<QDFXSessionTask> openTask = controller->openTask;
    ASSERT_TRUE(openTask);
    finishTransfer(NResultFail.code());
    EXPECT_EQ(std::count_if(window->calls.begin(), window->calls.end(),
                            [](const std::string& c) { return c.rfind("openReceived", 0) == 0; }),
              0);
    EXPECT_TRUE(controller->tasks->containsObject(openTask.get()));
    // A second quick look replaces the first: only the latest one's files are shown.
    controller->remoteQuickLook(fxRows({2}).get());
    NRef<QDFXSessionTask> older = controller->quickLookTask;
    ASSERT_TRUE(older);
    controller->remoteQuickLook(fxRows({2}).get());
    EXPECT_NE(older.get(), controller->quickLookTask.get());
}

TEST_F(FileManagerController, CreateDeleteRenameAndSendRelistAndSelectTheirResult) {
    remoteFolder({fxEntry("a", 2, 1)});
    controller->remoteCreateDir(fxs("new").get());
    EXPECT_EQ(remoteAPI->operations().back(), "createDir /srv/new 1");
    ScriptedFileAPI::deliver(remoteAPI->last<MQDPFileJobWithResult>(), 0, NRef<NString>());
    ASSERT_TRUE(fxSettle());
    answerListing(remoteAPI.get(), {fxEntry("a", 2, 1), fxEntry("new", 1, 0)});
    EXPECT_EQ(window->calls.back(), "remoteSelection [0]");  // folders first: "new" is row 0

    controller->remoteRename(1, fxs("a").get());  // the same name: no task
    EXPECT_EQ(remoteAPI->operations().back(), "closeDir 9");
    controller->remoteRename(1, fxs("b").get());
    EXPECT_EQ(remoteAPI->operations().back(), "moveItem /srv/a /srv/b");

    // Names the user types that would leave the folder or confuse a reader are refused.
    uint64_t jobs = remoteAPI->jobCount();
    for (const char* bad : {"", ".", "..", "x/y", "x\\y", "tab\there", "bell\x07"}) {
        controller->remoteCreateDir(fxs(bad).get());
        controller->remoteRename(1, fxs(bad).get());
    }
    char16_t nul[] = {u'a', 0, u'b'};
    controller->remoteCreateDir(NString::stringWithCharacters(nul, 3).get());
    EXPECT_EQ(remoteAPI->jobCount(), jobs);
    EXPECT_EQ(std::count_if(window->calls.begin(), window->calls.end(),
                            [](const std::string& c) { return c.rfind("error ", 0) == 0; }),
              15);
}

TEST_F(FileManagerController, TheTaskListShowsListedTasksNewestFirstAndClearsFinishedOnes) {
    remoteFolder({fxEntry("a", 2, 1)});
    controller->remoteCreateDir(fxs("x").get());
    controller->remoteDelete(fxRows({0}).get());
    NRef<NMutableArray> visible = controller->visibleTasks();
    ASSERT_EQ(visible->count(), 2u);
    EXPECT_TRUE(ncast<QDFXDeleteItemsTask>(visible->objectAtIndexNoRetain(0)));
    ScriptedFileAPI::deliver(remoteAPI->job<MQDPFileJobWithResult>(remoteAPI->jobCount() - 2), 0,
                             NRef<NString>());
    ASSERT_TRUE(fxSettle());
    controller->clearFinishedTasks();
    visible = controller->visibleTasks();
    ASSERT_EQ(visible->count(), 1u);
    EXPECT_TRUE(ncast<QDFXDeleteItemsTask>(visible->objectAtIndexNoRetain(0)));

    // Two icon requests for one row start one task; the result marks the row and feeds the cache.
    uint64_t jobs = remoteAPI->jobCount();
    controller->requestIcon(0, false);
    controller->requestIcon(0, false);
    EXPECT_EQ(remoteAPI->jobCount(), jobs + 1);
    ScriptedFileAPI::deliver(remoteAPI->last<MQDPFileJobGetIcon>(), 0, int64_t(4),
                             NData::dataWithBytes("png", 3), NRef<NString>());
    ASSERT_TRUE(fxSettle());
    EXPECT_TRUE(window->saw("addIcon 4"));
    EXPECT_TRUE(window->saw("reloadRemoteRow 0"));
    controller->requestIcon(0, false);
    EXPECT_EQ(remoteAPI->jobCount(), jobs + 2);
}

// ---- large transfers and closing ----

TEST_F(FileManagerController, TheLargeTransferWarningStartsAboveOneMebibyteAndSaysWhenSizesAreUnknown) {
    struct Case {
        std::vector<std::pair<int64_t, bool>> rows;  // size, folder
        const char* warning;                         // null: none
    };
    const Case cases[] = {
        {{}, nullptr},
        {{{5000000000, true}}, nullptr},
        {{{1048576, false}}, nullptr},
        {{{1048577, false}}, "You will transfer a large amount of data (1.0 MB)."},
        {{{1048576, false}, {1048576, false}}, "You will transfer a large amount of data (2.0 MB)."},
        {{{1073741824, false}}, "You will transfer a large amount of data (1.00 GB)."},
        {{{10, false}, {-1, false}}, "You will transfer a large amount of data (unknown size)."},
    };
    make();
    for (const Case& c : cases) {
        NRef<NMutableArray> rows = NMutableArray::array();
        NRef<NMutableIndexSet> selection = NMutableIndexSet::indexSet();
        for (auto& [size, folder] : c.rows) {
            selection->addIndex(rows->count());
            rows->addObject(fxRow("x", folder, size).get());
        }
        controller->remote.items = rows;
        controller->remote.selection = selection;
        NRef<NString> warning = controller->largeTransferWarning();
        EXPECT_EQ(utf8(warning), c.warning ? c.warning : "NULL");
    }
}

TEST_F(FileManagerController, ClosingAsksWhileAnyTransferIsUnfinishedWhateverItsPhase) {
    make();
    remoteShares({fxShare("/srv", "/srv", "srv", 0)});
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("f", 2, 1)});
    EXPECT_TRUE(controller->canCloseWithoutConfirmation());
    controller->localSendPaths(NArray::arrayWithObject(fxs("/home/u/x").get()).get(), -1);
    EXPECT_EQ(remoteAPI->operations().back(), "send /home/u/x -> /srv");
    EXPECT_FALSE(controller->canCloseWithoutConfirmation());  // still counting its files
    finishTransfer(0);
    EXPECT_TRUE(controller->canCloseWithoutConfirmation());
    answerListing(remoteAPI.get(), {});  // the remote folder is listed again after a send
    controller->windowClosedByUser();
    EXPECT_EQ(connection->closes, (std::vector<NObject*>{nullptr}));
    EXPECT_EQ(utf8(controller->remoteName()), "Office");
}

// ---- the private temporary folder ----

TEST_F(FileManagerController, TheTemporaryFolderIsNewAndPrivateAndCleanupRemovesOnlyIt) {
    fs::create_directory(temp.file("QDFT_uid-7_planted"));  // an older folder is never taken over
    make();
    const std::string folder = utf8(controller->tempFolder);
    ASSERT_TRUE(controller->ownsTempFolder);
    EXPECT_EQ(folder.rfind(temp.path() + "/QDFT_uid-7_", 0), 0u);
    EXPECT_NE(folder, temp.file("QDFT_uid-7_planted"));
    struct stat info;
    ASSERT_EQ(lstat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Two task folders are distinct and inside.
    const std::string task = utf8(controller->makeTaskTempFolder());
    EXPECT_NE(task, utf8(controller->makeTaskTempFolder()));
    EXPECT_EQ(task.rfind(folder + "/", 0), 0u);

    // Links planted inside point at files and folders outside; removal takes the links only.
    TempFolder outside{"fxoutside"};
    std::ofstream(outside.file("precious")) << "keep me";
    fs::create_directory(outside.file("dir"));
    std::ofstream(outside.file("dir/inner")) << "keep me too";
    fs::create_symlink(outside.file("precious"), task + "/link-to-file");
    fs::create_symlink(outside.file("dir"), task + "/link-to-dir");
    fs::create_directory(task + "/sub");
    controller->cleanup();
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder)));
    EXPECT_TRUE(fs::exists(outside.file("precious")));
    EXPECT_TRUE(fs::exists(outside.file("dir/inner")));
    EXPECT_TRUE(fs::exists(temp.file("QDFT_uid-7_planted")));
    EXPECT_TRUE(window->saw("close"));
}

TEST_F(FileManagerController, WithoutAPrivateFolderRemoteFilesAreNotReceivedForOpening) {
    // The folder the temporary folder would go in does not exist.
    const std::string missing = temp.path() + "/missing";
    QDFXController::Environment environment;
    environment.localFileAPI = NRef<MQDPFileAsync>(static_cast<MQDPFileAsync*>(localAPI.get()));
    environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
    environment.temporaryRoot = missing;
    environment.makeWindowController = [this](QDFXController*) {
        return NRef<MQDFXWindowController>(window.get());
    };
    controller = QDFXController::create(connection.get(), static_cast<MQDPFileClient*>(remoteAPI.get()),
                                        settings.get(), environment);
    EXPECT_FALSE(controller->tempFolder);
    EXPECT_FALSE(controller->ownsTempFolder);
    remoteShares({fxShare("/srv", "/srv", "srv", 0)});
    controller->remoteOpen(fxRows({0}).get());
    answerListing(remoteAPI.get(), {fxEntry("a.txt", 2, 1)});
    uint64_t jobs = remoteAPI->jobCount();
    controller->remoteOpen(fxRows({0}).get());
    controller->remoteQuickLook(fxRows({0}).get());
    EXPECT_EQ(remoteAPI->jobCount(), jobs);
    EXPECT_TRUE(
        window->saw("error The files cannot be received: no private temporary folder could be made."));
    controller->cleanup();
    EXPECT_FALSE(fs::exists(missing));
}

TEST_F(FileManagerController, AFolderSwappedForALinkIsNotFollowed) {
    make();
    const std::string folder = utf8(controller->tempFolder);
    TempFolder outside{"fxoutside2"};
    std::ofstream(outside.file("precious")) << "keep me";
    fs::remove(folder);
    fs::create_symlink(outside.path(), folder);
    controller->cleanup();
    EXPECT_TRUE(fs::exists(outside.file("precious")));
    fs::remove(folder);
}

TEST_F(FileManagerController, ReceivedFilesTheUserChangedAreKeptAndTheUserTold) {
    remoteFolder({fxEntry("a.txt", 2, 3), fxEntry("b.txt", 2, 3)});
    controller->remoteOpen(fxRows({0, 1}).get());
    ASSERT_EQ(controller->openPaths->count(), 2u);
    const std::string a =
        utf8(NRef<NString>(ncast<NString>(controller->openPaths->objectAtIndexNoRetain(0))));
    const std::string b =
        utf8(NRef<NString>(ncast<NString>(controller->openPaths->objectAtIndexNoRetain(1))));
    std::ofstream(a) << "abc";  // what the receive wrote
    std::ofstream(b) << "abc";
    finishTransfer(0);
    ASSERT_TRUE(window->saw("openReceived " + a + "," + b));
    std::ofstream(b) << "edited by the user";
    const std::string saved = fs::path(a).parent_path().string() + "/notes.txt";
    std::ofstream(saved) << "saved beside";
    controller->cleanup();
    EXPECT_FALSE(fs::exists(a));
    EXPECT_TRUE(fs::exists(b));
    EXPECT_TRUE(fs::exists(saved));
    EXPECT_TRUE(window->saw("kept " + b + "," + saved) || window->saw("kept " + saved + "," + b));
}

TEST_F(FileManagerController, AfterCleanupALateTaskResultChangesNothing) {
    make();
    MQDPFileJobShares* shares = remoteAPI->last<MQDPFileJobShares>();
    controller->cleanup();
    ScriptedFileAPI::deliver(shares, NResultFail.code(), NRef<NArray>());
    ASSERT_TRUE(fxSettle());
    EXPECT_FALSE(window->saw("errorAndClose Failed to get the shares list."));
    EXPECT_EQ(controller->tasks->count(), 0u);
}

}  // namespace
