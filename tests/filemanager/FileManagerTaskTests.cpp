// The file manager's tasks over a scripted file API: the events, states, status texts and error paths
// of every kind in one table, titles, a folder read in batches until its end, deletions and
// statistics whose results come in any order, the transfer task's phases and progress poll, and
// results that a job posted before a cancel and that arrive after it.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "FileManagerTestSupport.h"
#include "filemanager/QDFXBrowseDirTask.h"
#include "filemanager/QDFXItemsTasks.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/QDFXSingleJobTasks.h"
#include "foundation/containers/NNumber.h"
#include "foundation/core/NResult.h"
#include "qdp/messages/QDPFileMessages.h"

namespace {

using Strings = std::vector<std::string>;

NRef<NArray> pathList(const Strings& paths) {
    NRef<NMutableArray> out = NMutableArray::array();
    for (const std::string& p : paths) out->addObject(NString::stringWithUTF8String(p.c_str()).get());
    return out;
}

NRef<NString> str(const char* text) {
    return NString::stringWithUTF8String(text);
}

// A batch of named entries ("e0", "e1", ...), with `nameless` entries without a name at its end.
NRef<NArray> entryBatch(uint64_t count, uint64_t first = 0, uint64_t nameless = 0) {
    NRef<NMutableArray> out = NMutableArray::array();
    for (uint64_t i = 0; i < count + nameless; ++i) {
        NRef<QDPFileDirEntry> entry = nnew<QDPFileDirEntry>();
        entry->type = 2;
        if (i < count) entry->name = NString::stringWithUTF8String(("e" + std::to_string(first + i)).c_str());
        out->addObject(entry.get());
    }
    return out;
}

// A fixture with one scripted computer and the log of the task under test.
class FileManagerTasks : public ::testing::Test {
public:
    // Starts the task with the log listening.
    template <class Task>
    NRef<Task> started(NRef<Task> task) {
        log->listenTo(task.get());
        task->start();
        return task;
    }
    // Delivers a result to the last job of that kind and lets the task handle it.
    template <class Interface, class... Args>
    void answer(Args... args) {
        ScriptedFileAPI::deliver(api->last<Interface>(), args...);
        ASSERT_TRUE(drainMainLoop());
    }

    // Ends the last transfer session with the result.
    void finishTransfer(int32_t status) {
        MQDPFileJobSession* job = api->last<MQDPFileJobSession>();
        ScriptedFileAPI::deliver(static_cast<MQDPFileJobWithResult*>(job), status, NRef<NString>());
        ASSERT_TRUE(drainMainLoop());
    }

    NRef<ScriptedFileAPI> api = nnew<ScriptedFileAPI>();
    NRef<TaskLog> log = nnew<TaskLog>();
    NRef<NString> slash = str("/");
};

// ---- one table: what every kind reports on its way to success or failure ----

struct TaskCase {
    const char* name;
    std::function<NRef<QDFXTask>(ScriptedFileAPI*)> make;
    std::function<void(FileManagerTasks*)> script;  // the results after `start`
    Strings events;
    int32_t result;
    int32_t state;
    std::string status;
    bool listed;
};

class TaskTable : public FileManagerTasks, public ::testing::WithParamInterface<TaskCase> {};

TEST_P(TaskTable, EventsStatesAndStatusTexts) {
    const TaskCase& c = GetParam();
    NRef<QDFXTask> task = started(c.make(api.get()));
    c.script(this);
    EXPECT_EQ(log->events(), c.events);
    EXPECT_TRUE(task->isFinished);
    EXPECT_EQ(task->result, c.result);
    EXPECT_EQ(task->state(), c.state);
    EXPECT_EQ(utf8(task->statusText()), c.status);
    EXPECT_EQ(task->isListed, c.listed);
    // The last report is the state notification of the end.
    ASSERT_FALSE(log->lines.empty());
    EXPECT_EQ(log->lines.back(), "state " + std::to_string(c.state));
}

NRef<QDFXTask> browseOf(ScriptedFileAPI* api, const char* separator = "/") {
    return NRef<QDFXTask>(
        nnew<QDFXBrowseDirTask>(false, api, str(separator).get(), str("/home/ann").get()).get());
}

void openAndRead(FileManagerTasks* t, int32_t readResult, NRef<NArray> batch) {
    t->answer<MQDPFileJobOpenDir>(0, uint32_t(7));
    t->answer<MQDPFileJobReadDir>(readResult, batch);
}

const TaskCase kTaskCases[] = {
    {"EmptyFolder",
     [](ScriptedFileAPI* api) { return browseOf(api); },
     [](FileManagerTasks* t) {
         openAndRead(t, NResultEOF.code(), NArray::array());
         t->answer<MQDPFileJobWithResult>(0, NRef<NString>());
     },
     {"Browse: /home/ann", "Browse: directory is empty"},
     0,
     QDFXTaskStateDone,
     "Done",
     false},
    {"FolderShownWithTheSidesSeparator",
     [](ScriptedFileAPI* api) { return browseOf(api, "\\"); },
     [](FileManagerTasks* t) {
         openAndRead(t, NResultEOF.code(), entryBatch(0));
         t->answer<MQDPFileJobWithResult>(0, NRef<NString>());
     },
     {"Browse: \\home\\ann", "Browse: directory is empty"},
     0,
     QDFXTaskStateDone,
     "Done",
     false},
    {"FolderThatCannotBeOpened",
     [](ScriptedFileAPI* api) { return browseOf(api); },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobOpenDir>(NResultNotFound.code(), uint32_t(0)); },
     {"Browse: /home/ann", "Browse: open error: Not found"},
     -9,
     QDFXTaskStateFailed,
     "/home/ann: error: Not found",
     true},
    {"ReadErrorAfterOneBatch",
     [](ScriptedFileAPI* api) { return browseOf(api); },
     [](FileManagerTasks* t) {
         openAndRead(t, 0, entryBatch(1000));
         t->answer<MQDPFileJobReadDir>(NResultFail.code(), entryBatch(3));
         t->answer<MQDPFileJobWithResult>(0, NRef<NString>());
     },
     {"Browse: /home/ann", "Browse: error: Fail", "Browse: done, got 1000 item(s)."},
     -1,
     QDFXTaskStateFailed,
     "/home/ann: error: Fail",
     true},
    {"CloseErrorAfterACompleteRead",
     [](ScriptedFileAPI* api) { return browseOf(api); },
     [](FileManagerTasks* t) {
         openAndRead(t, 0, entryBatch(2));
         t->answer<MQDPFileJobReadDir>(NResultEOF.code(), NArray::array());
         t->answer<MQDPFileJobWithResult>(NResultInvalidArguments.code(), NRef<NString>());
     },
     {"Browse: /home/ann", "Browse: close error: Invalid arguments", "Browse: done, got 2 item(s)."},
     -5,
     QDFXTaskStateFailed,
     "/home/ann: error: Invalid arguments",
     true},
    {"CreateFolder",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXCreateDirTask>(true, api, str("/").get(), str("/a/b/new").get()).get());
     },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobWithResult>(0, str("/a/b/new")); },
     {"Create: /a/b/new", "Create: done"},
     0,
     QDFXTaskStateDone,
     "Done",
     true},
    {"CreateFolderThatExists",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXCreateDirTask>(true, api, str("/").get(), str("/a/b/new").get()).get());
     },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobWithResult>(NResultFileExists.code(), str("/a/b/new")); },
     {"Create: /a/b/new", std::string("Create: error: ") + nresultName(NResultFileExists)},
     -503,
     QDFXTaskStateFailed,
     std::string("/a/b/new: error: ") + nresultName(NResultFileExists),
     true},
    {"RenameRefusedWithThePathReported",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXRenameTask>(false, api, str("/").get(), str("/srv/old.txt").get(),
                                                    str("/srv/new.txt").get())
                                   .get());
     },
     [](FileManagerTasks* t) {
         t->answer<MQDPFileJobWithResult>(NResultNoPermission.code(), str("/srv/old.txt"));
     },
     {"Rename: old.txt to new.txt", "Rename: error: No permission"},
     -8,
     QDFXTaskStateFailed,
     "/srv/old.txt: error: No permission",
     true},
    {"RenameRefusedWithoutAPath",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXRenameTask>(false, api, str("/").get(), str("/srv/old.txt").get(),
                                                    str("/srv/new.txt").get())
                                   .get());
     },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobWithResult>(NResultFail.code(), NRef<NString>()); },
     {"Rename: old.txt to new.txt", "Rename: error: Fail"},
     -1,
     QDFXTaskStateFailed,
     "error: Fail",
     true},
    {"NoShares",
     [](ScriptedFileAPI* api) { return NRef<QDFXTask>(nnew<QDFXSharesTask>(api).get()); },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobShares>(0, NArray::array()); },
     {"Shares: loading...", "Shares: done (got 0)."},
     0,
     QDFXTaskStateDone,
     "Done",
     false},
    {"SharesRefused",
     [](ScriptedFileAPI* api) { return NRef<QDFXTask>(nnew<QDFXSharesTask>(api).get()); },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobShares>(NResultFail.code(), NRef<NArray>()); },
     {"Shares: loading...", "Shares: error: Fail"},
     -1,
     QDFXTaskStateFailed,
     "error: Fail",
     false},
    {"IconThatCannotBeFetched",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXGetIconTask>(false, api, str("\\").get(), str("/a/i.png").get()).get());
     },
     [](FileManagerTasks* t) {
         t->answer<MQDPFileJobGetIcon>(NResultNotFound.code(), int64_t(0), NRef<NData>(), str("/a/i.png"));
     },
     {"Failed to fetch icon. (\\a\\i.png): Not found"},
     0,
     QDFXTaskStateDone,
     "Done",
     false},
    {"DeleteOneItem",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXDeleteItemsTask>(false, api, str("/").get(), pathList({"/a/x"}).get()).get());
     },
     [](FileManagerTasks* t) { t->answer<MQDPFileJobWithResult>(0, str("/a/x")); },
     {"", "Delete: /a/x", "Delete: done"},
     0,
     QDFXTaskStateDone,
     "Done",
     true},
    {"StatisticsOfOneFolder",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXStatsTask>(true, api, str("/").get(), pathList({"/a/d"}).get()).get());
     },
     [](FileManagerTasks* t) {
         t->answer<MQDPFileJobPathStats>(0, QDPFileStatistics{3, 1, 2, 300}, NRef<NString>());
     },
     {"Stats: /a/d", "Stats: /a/d: files: 3, folders: 1; total bytes: 300.", "Stats: done"},
     0,
     QDFXTaskStateDone,
     "Done",
     false},
    {"StatisticsOfAPathThatCannotBeRead",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXStatsTask>(true, api, str("/").get(), pathList({"/a/d"}).get()).get());
     },
     [](FileManagerTasks* t) {
         t->answer<MQDPFileJobPathStats>(NResultNoPermission.code(), QDPFileStatistics{}, str("/a/d/locked"));
     },
     {"Stats: /a/d", "Stats: error: /a/d: No permission", "Stats: done"},
     -8,
     QDFXTaskStateFailed,
     "/a/d/locked: error: No permission",
     true},
};

INSTANTIATE_TEST_SUITE_P(Kinds, TaskTable, ::testing::ValuesIn(kTaskCases),
                         [](const ::testing::TestParamInfo<TaskCase>& row) { return row.param.name; });

TEST_F(FileManagerTasks, CreatingAFolderAsksForItsMissingParentsToo) {
    NRef<QDFXCreateDirTask> task =
        started(nnew<QDFXCreateDirTask>(false, api.get(), slash.get(), str("/a/b/c").get()));
    EXPECT_EQ(api->operations(), Strings{"createDir /a/b/c 1"});
    task->cancel(true);
}

// ---- the base's texts ----

TEST_F(FileManagerTasks, TheBaseStatusTextFollowsTheResult) {
    struct Row {
        bool finished;
        int32_t result;
        const char* path;
        int32_t state;
        const char* status;
    };
    const Row rows[] = {
        {false, 0, nullptr, QDFXTaskStateRunning, "Running"},
        {false, -9, "/x", QDFXTaskStateRunning, "Running"},
        {true, 0, "/x", QDFXTaskStateDone, "Done"},
        {true, -3, "/x", QDFXTaskStateFailed, "Canceled"},
        {true, -9, "/srv/a", QDFXTaskStateFailed, "/srv/a: error: Not found"},
        {true, -9, nullptr, QDFXTaskStateFailed, "error: Not found"},
    };
    for (const Row& row : rows) {
        NRef<QDFXRenameTask> task =
            nnew<QDFXRenameTask>(true, api.get(), slash.get(), str("/a").get(), str("/b").get());
        task->isFinished = row.finished;
        task->result = row.result;
        if (row.path) task->path = str(row.path);
        EXPECT_EQ(task->state(), row.state) << row.status;
        EXPECT_EQ(utf8(task->statusText()), row.status);
        EXPECT_EQ(task->progress(), -1.0f);  // no measurable progress, not 0
    }
}

TEST_F(FileManagerTasks, TitlesNameTheKindTheSideAndTheItem) {
    struct Row {
        NRef<QDFXTask> task;
        const char* title;
    };
    ScriptedFileAPI* a = api.get();
    NString* s = slash.get();
    const Row rows[] = {
        {NRef<QDFXTask>(nnew<QDFXBrowseDirTask>(true, a, s, str("/home/ann").get()).get()),
         "Browse local (ann)"},
        {NRef<QDFXTask>(nnew<QDFXBrowseDirTask>(false, a, s, str("/").get()).get()), "Browse (/)"},
        {NRef<QDFXTask>(nnew<QDFXCreateDirTask>(true, a, s, str("/a/new").get()).get()),
         "Create local directory (new)"},
        {NRef<QDFXTask>(nnew<QDFXCreateDirTask>(false, a, s, str("/a/new").get()).get()),
         "Create directory (new)"},
        {NRef<QDFXTask>(nnew<QDFXRenameTask>(true, a, s, str("/a/x").get(), str("/a/y").get()).get()),
         "Rename local"},
        {NRef<QDFXTask>(nnew<QDFXRenameTask>(false, a, s, str("/a/x").get(), str("/a/y").get()).get()),
         "Rename"},
        {NRef<QDFXTask>(nnew<QDFXSharesTask>(a).get()), "Shares"},
        {NRef<QDFXTask>(nnew<QDFXGetIconTask>(false, a, s, str("/a/x").get()).get()), "NULL"},
        {NRef<QDFXTask>(nnew<QDFXDeleteItemsTask>(false, a, s, pathList({"/a/x"}).get()).get()),
         "Delete (x)"},
        {NRef<QDFXTask>(nnew<QDFXDeleteItemsTask>(true, a, s, pathList({"/a/x", "/a/y", "/b"}).get()).get()),
         "Delete local (3 items)"},
        {NRef<QDFXTask>(nnew<QDFXStatsTask>(true, a, s, pathList({"/a/x", "/a/y"}).get()).get()),
         "Directory stats (2 items)"},
        {NRef<QDFXTask>(
             nnew<QDFXSessionTask>(true, a, pathList({"/home/a.txt"}).get(), str("/srv").get(), 0).get()),
         "Send (a.txt)"},
        {NRef<QDFXTask>(
             nnew<QDFXSessionTask>(false, a, pathList({"/a", "/b", "/c"}).get(), str("/home").get(), 0)
                 .get()),
         "Receive (3 items)"},
        {NRef<QDFXTask>(
             nnew<QDFXSessionTask>(false, a, pathList({"/r/p.pdf"}).get(), str("/tmp").get(), 1).get()),
         "Quick Look (p.pdf)"},
        {NRef<QDFXTask>(
             nnew<QDFXSessionTask>(false, a, pathList({"/r/p.pdf"}).get(), str("/tmp").get(), 2).get()),
         "Open (p.pdf)"},
    };
    for (const Row& row : rows) EXPECT_EQ(utf8(row.task->title()), row.title);
}

// ---- browsing ----

TEST_F(FileManagerTasks, BrowseReadsBatchesUntilTheEndOfTheFolder) {
    NRef<QDFXBrowseDirTask> task =
        started(nnew<QDFXBrowseDirTask>(false, api.get(), slash.get(), str("/big").get()));
    EXPECT_EQ(log->lines, (Strings{"event Browse: /big", "state 2"}));
    answer<MQDPFileJobOpenDir>(0, uint32_t(9));
    answer<MQDPFileJobReadDir>(0, entryBatch(1000, 0));
    answer<MQDPFileJobReadDir>(0, entryBatch(1000, 1000, 2));  // two entries without a name
    answer<MQDPFileJobReadDir>(0, NArray::array());            // an empty batch is read on
    answer<MQDPFileJobReadDir>(0, entryBatch(500, 2000));
    answer<MQDPFileJobReadDir>(NResultEOF.code(), NArray::array());
    EXPECT_EQ(api->operations(),
              (Strings{"openDir /big", "readDir 9 1000", "readDir 9 1000", "readDir 9 1000", "readDir 9 1000",
                       "readDir 9 1000", "closeDir 9"}));
    EXPECT_FALSE(task->isFinished);
    answer<MQDPFileJobWithResult>(0, NRef<NString>());
    EXPECT_EQ(log->events().back(), "Browse: done, got 2500 item(s).");
    ASSERT_EQ(task->entries->count(), 2500u);
    for (uint64_t i : {uint64_t(0), uint64_t(999), uint64_t(1000), uint64_t(2499)})
        EXPECT_EQ(utf8(ncast<QDPFileDirEntry>(task->entries->objectAtIndexNoRetain(i))->name),
                  "e" + std::to_string(i));
    EXPECT_EQ(task->result, 0);
    EXPECT_EQ(task->state(), QDFXTaskStateDone);
    EXPECT_FALSE(task->isListed);
    EXPECT_FALSE(task->job);
}

// ---- deleting and counting: results in any order ----

// A remote computer that says why a deletion failed: the item is named, and its words follow the
// error, in the events log and in the task's status.
TEST_F(FileManagerTasks, AFailedDeletionGivesTheRemoteComputersReason) {
    NRef<QDFXDeleteItemsTask> task =
        started(nnew<QDFXDeleteItemsTask>(false, api.get(), slash.get(), pathList({"/b/full"}).get()));
    ScriptedFileAPI::deliver(api->job<MQDPFileJobWithResult>(0), NResultFail.code(),
                             str("Permission denied"));
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(log->events(), (Strings{"", "Delete: /b/full",
                                      "Delete (/b/full): error: Fail (Permission denied)", "Delete: done"}));
    EXPECT_EQ(utf8(task->statusText()), "/b/full: error: Fail (Permission denied)");
}

TEST_F(FileManagerTasks, DeleteCountsResultsInAnyOrderAndKeepsTheFirstFailure) {
    NRef<QDFXDeleteItemsTask> task = started(
        nnew<QDFXDeleteItemsTask>(false, api.get(), slash.get(), pathList({"/a/1", "/a/2", "/a/3"}).get()));
    EXPECT_EQ(api->operations(), (Strings{"deleteItem /a/1", "deleteItem /a/2", "deleteItem /a/3"}));
    for (uint64_t i = 0; i < 3; ++i) EXPECT_TRUE(api->base(i)->started);  // all at once
    EXPECT_EQ(utf8(task->statusText()), "Running (3 remaining)");
    EXPECT_FLOAT_EQ(task->progress(), 0.0f);

    auto job = [&](uint64_t i) { return api->job<MQDPFileJobWithResult>(i); };
    ScriptedFileAPI::deliver(job(2), 0, str("/a/3"));
    ASSERT_TRUE(drainMainLoop());
    EXPECT_FLOAT_EQ(task->progress(), 1.0f / 3.0f);  // the share done, not the share left
    EXPECT_EQ(utf8(task->statusText()), "Running (2 remaining)");
    ScriptedFileAPI::deliver(job(1), NResultNoPermission.code(), str("/a/2/inner"));
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(utf8(task->statusText()), "Running (1 remaining)");
    ScriptedFileAPI::deliver(job(0), NResultFail.code(), str("/a/1"));
    ASSERT_TRUE(drainMainLoop());

    EXPECT_EQ(log->events(),
              (Strings{"Deleting 3 items:", "Delete: /a/1", "Delete: /a/2", "Delete: /a/3",
                       "Delete (/a/2): error: No permission", "Delete (/a/1): error: Fail", "Delete: done"}));
    EXPECT_EQ(task->result, NResultNoPermission.code());  // the first failure that came
    EXPECT_EQ(utf8(task->path), "/a/1");                  // the latest failure's path
    EXPECT_EQ(task->state(), QDFXTaskStateFailed);
    EXPECT_EQ(utf8(task->statusText()), "/a/1: error: No permission");
    EXPECT_TRUE(task->isListed);
    EXPECT_FLOAT_EQ(task->progress(), 1.0f);
    EXPECT_FALSE(task->jobRecords);
    // One state notification per result, after the start's.
    EXPECT_EQ(std::count(log->lines.begin(), log->lines.end(), "state 2"), 3);
}

TEST_F(FileManagerTasks, StatisticsReplaceEachItemsDictionaryAsReportsCome) {
    NRef<QDFXStatsTask> task =
        started(nnew<QDFXStatsTask>(false, api.get(), slash.get(), pathList({"/d1", "/d2"}).get()));
    auto entry = [&](const char* item) {
        return ncast<NDictionary>(task->results->objectForKeyNoRetain(str(item).get()));
    };
    auto number = [&](const char* item, const char* key) {
        NDictionary* d = entry(item);
        NNumber* n = d ? ncast<NNumber>(d->objectForKeyNoRetain(str(key).get())) : nullptr;
        return n ? n->longLongValue() : -1000;
    };
    EXPECT_EQ(number("/d1", "isRunning"), 1);
    EXPECT_EQ(entry("/d1")->count(), 1u);
    auto* d1 = api->job<MQDPFileJobPathStats>(0);
    auto* d2 = api->job<MQDPFileJobPathStats>(1);

    d2->progressCallbacks.perform(NRef<MQDPFileJobPathStats>(d2), QDPFileStatistics{5, 1, 0, 50});
    ScriptedFileAPI::deliver(d2, 0, QDPFileStatistics{9, 2, 1, 900}, NRef<NString>());
    d1->progressCallbacks.perform(NRef<MQDPFileJobPathStats>(d1), QDPFileStatistics{1, 0, 0, 10});
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(number("/d2", "files"), 9);
    EXPECT_EQ(number("/d2", "symlinks"), 1);
    EXPECT_EQ(number("/d2", "status"), 0);
    EXPECT_EQ(number("/d2", "isRunning"), -1000);  // the final result has no running mark
    EXPECT_EQ(number("/d1", "isRunning"), 1);
    EXPECT_EQ(number("/d1", "bytes"), 10);
    EXPECT_EQ(utf8(task->statusText()), "Running (1 remaining)");

    ScriptedFileAPI::deliver(d1, NResultNotFound.code(), QDPFileStatistics{}, str("/d1"));
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(number("/d1", "status"), NResultNotFound.code());
    EXPECT_EQ(number("/d1", "files"), -1000);  // no counts with a failure
    EXPECT_EQ(log->events(), (Strings{"Stats: 2 items", "Stats: /d2: files: 9, folders: 2; total bytes: 900.",
                                      "Stats: error: /d1: Not found", "Stats: done"}));
    EXPECT_TRUE(task->isListed);  // a failure keeps it in the task list
    EXPECT_EQ(task->state(), QDFXTaskStateFailed);
}

TEST_F(FileManagerTasks, CancellingStatisticsCancelsEveryJobAndKeepsTheRunningMarks) {
    NRef<QDFXStatsTask> task =
        started(nnew<QDFXStatsTask>(true, api.get(), slash.get(), pathList({"/d1", "/d2", "/d3"}).get()));
    answer<MQDPFileJobPathStats>(0, QDPFileStatistics{1, 1, 1, 1}, NRef<NString>());  // /d3 is done
    log->lines.clear();
    task->cancel(false);
    EXPECT_EQ(api->cancels, (Strings{"pathStats /d1", "pathStats /d2", "pathStats /d3"}));
    EXPECT_EQ(log->lines, (Strings{"state 1", "event Stats: canceled."}));
    EXPECT_EQ(task->result, NResultCancelled.code());
    EXPECT_FALSE(task->isListed);
    EXPECT_EQ(utf8(task->statusText()), "Canceled");
    NDictionary* d1 = ncast<NDictionary>(task->results->objectForKeyNoRetain(str("/d1").get()));
    ASSERT_TRUE(d1);
    EXPECT_TRUE(d1->objectForKeyNoRetain(str("isRunning").get()));
}

// ---- results that come after a cancel change nothing ----

struct LateCase {
    const char* name;
    std::function<NRef<QDFXTask>(ScriptedFileAPI*)> make;
    std::function<void(ScriptedFileAPI*)> post;  // posts the pending job's result
    const char* cancelEvent;                     // null: the kind posts none
};

class LateResults : public FileManagerTasks,
                    public ::testing::WithParamInterface<std::tuple<LateCase, bool>> {};

TEST_P(LateResults, AResultPostedBeforeTheCancelChangesNothing) {
    const LateCase& c = std::get<0>(GetParam());
    const bool silently = std::get<1>(GetParam());
    NRef<QDFXTask> task = started(c.make(api.get()));
    uint64_t jobsBefore = api->jobCount();
    c.post(api.get());  // on its way to the main run loop
    log->lines.clear();
    task->cancel(silently);
    ASSERT_TRUE(drainMainLoop());            // the posted result arrives now
    EXPECT_EQ(api->jobCount(), jobsBefore);  // no further job was issued
    if (silently) {
        EXPECT_TRUE(log->lines.empty());
        EXPECT_FALSE(task->isFinished);
        EXPECT_EQ(task->result, 0);
    } else {
        Strings expected;
        if (c.cancelEvent) expected = {"state 1", std::string("event ") + c.cancelEvent};
        EXPECT_EQ(log->lines, expected);
        EXPECT_TRUE(task->isFinished);
        EXPECT_EQ(task->result, NResultCancelled.code());
    }
    EXPECT_FALSE(api->cancels.empty());
}

const LateCase kLateCases[] = {
    {"BrowseRead",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXBrowseDirTask>(true, api, str("/").get(), str("/x").get()).get());
     },
     [](ScriptedFileAPI* api) { ScriptedFileAPI::deliver(api->last<MQDPFileJobOpenDir>(), 0, uint32_t(3)); },
     "Browse: canceled."},
    {"Create",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXCreateDirTask>(true, api, str("/").get(), str("/x").get()).get());
     },
     [](ScriptedFileAPI* api) { ScriptedFileAPI::deliver(api->last<MQDPFileJobWithResult>(), 0, str("/x")); },
     "Create: canceled."},
    {"Rename",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXRenameTask>(true, api, str("/").get(), str("/x").get(), str("/y").get()).get());
     },
     [](ScriptedFileAPI* api) { ScriptedFileAPI::deliver(api->last<MQDPFileJobWithResult>(), 0, str("/x")); },
     "Rename: canceled"},
    {"Shares", [](ScriptedFileAPI* api) { return NRef<QDFXTask>(nnew<QDFXSharesTask>(api).get()); },
     [](ScriptedFileAPI* api) {
         ScriptedFileAPI::deliver(api->last<MQDPFileJobShares>(), 0, NArray::array());
     },
     "Shares: canceled"},
    {"Icon",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXGetIconTask>(true, api, str("/").get(), str("/x").get()).get());
     },
     [](ScriptedFileAPI* api) {
         ScriptedFileAPI::deliver(api->last<MQDPFileJobGetIcon>(), 0, int64_t(4), NRef<NData>(),
                                  NRef<NString>());
     },
     nullptr},
    {"Delete",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXDeleteItemsTask>(true, api, str("/").get(), pathList({"/x"}).get()).get());
     },
     [](ScriptedFileAPI* api) { ScriptedFileAPI::deliver(api->last<MQDPFileJobWithResult>(), 0, str("/x")); },
     "Delete: canceled"},
    {"Statistics",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(nnew<QDFXStatsTask>(true, api, str("/").get(), pathList({"/x"}).get()).get());
     },
     [](ScriptedFileAPI* api) {
         MQDPFileJobPathStats* job = api->last<MQDPFileJobPathStats>();
         job->progressCallbacks.perform(NRef<MQDPFileJobPathStats>(job), QDPFileStatistics{1, 0, 0, 1});
         ScriptedFileAPI::deliver(job, 0, QDPFileStatistics{1, 0, 0, 1}, NRef<NString>());
     },
     "Stats: canceled."},
    {"Transfer",
     [](ScriptedFileAPI* api) {
         return NRef<QDFXTask>(
             nnew<QDFXSessionTask>(true, api, pathList({"/x"}).get(), str("/srv").get(), 0).get());
     },
     [](ScriptedFileAPI* api) {
         MQDPFileJobSession* job = api->last<MQDPFileJobSession>();
         job->itemCallbacks.perform(NRef<MQDPFileJobSession>(job), 1, str("x"));
         ScriptedFileAPI::deliver(static_cast<MQDPFileJobWithResult*>(job), 0, NRef<NString>());
     },
     "Transfer: canceled."},
};

INSTANTIATE_TEST_SUITE_P(Kinds, LateResults,
                         ::testing::Combine(::testing::ValuesIn(kLateCases), ::testing::Bool()),
                         [](const ::testing::TestParamInfo<std::tuple<LateCase, bool>>& row) {
                             return std::string(std::get<0>(row.param).name) +
                                    (std::get<1>(row.param) ? "Silently" : "WithNotice");
                         });

// ---- sending and receiving ----

TEST_F(FileManagerTasks, TheTransferGoesFromPreparingToTransferringToDone) {
    NRef<QDFXSessionTask> task = started(
        nnew<QDFXSessionTask>(true, api.get(), pathList({"/home/a.txt"}).get(), str("/srv/in").get(), 0));
    EXPECT_EQ(api->operations(), Strings{"send /home/a.txt -> /srv/in"});
    EXPECT_TRUE(api->base(0)->started);
    EXPECT_EQ(log->lines, (Strings{"event Transfer: sending...", "state 3"}));
    EXPECT_EQ(utf8(task->statusText()), "Preparing");
    ASSERT_TRUE(task->progressTimer);

    // Counting: bytes may be known already, but no percentage is shown before the totals.
    api->sessionFigures.bytesDone = 100;
    api->sessionFigures.bytesTotal = 400;
    ASSERT_TRUE(pumpUntil([&] { return task->sessionProgress.bytesDone == 100; }));
    EXPECT_EQ(task->state(), QDFXTaskStatePreparing);
    EXPECT_EQ(utf8(task->title()), "Send (a.txt)");

    api->sessionFigures.totalsKnown = 1;
    api->sessionFigures.bytesDone = 524288;
    api->sessionFigures.bytesTotal = 2097152;
    api->sessionFigures.currentItem = str("/home/a.txt");
    api->sessionFigures.speed = 2048;
    ASSERT_TRUE(pumpUntil([&] { return task->state() == QDFXTaskStateTransferring; }));
    EXPECT_EQ(log->lines.back(), "state 4");  // the poll tells the observers
    EXPECT_EQ(utf8(task->title()), "Send (a.txt): 25 % [0.5 MB / 2.0 MB]");
    EXPECT_FLOAT_EQ(task->progress(), 0.25f);
    EXPECT_EQ(utf8(task->statusText()), "/home/a.txt (2.0 KB/s)");

    MQDPFileJobSession* job = api->last<MQDPFileJobSession>();
    for (int32_t operation : {0, 1, 2, 7})
        job->itemCallbacks.perform(NRef<MQDPFileJobSession>(job), operation, str("a.txt"));
    ScriptedFileAPI::deliver(static_cast<MQDPFileJobWithResult*>(job), 0, NRef<NString>());
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(log->events(),
              (Strings{"Transfer: sending...", "Transfer: creating directory: a.txt",
                       "Transfer: copying file: a.txt", "Transfer: creating symlink: a.txt",
                       "Transfer: unknown operation: a.txt", "Transfer: completed (2.0 KB/s)"}));
    EXPECT_EQ(log->lines.back(), "state 0");
    EXPECT_EQ(utf8(task->statusText()), "Done");
    EXPECT_FALSE(task->sessionJob);
    EXPECT_FALSE(task->progressTimer->isValid());
    EXPECT_EQ(utf8(task->title()), "Send (a.txt)");  // no percentage once finished
}

// Sizes below a kilobyte in whole bytes, and progress in the unit of its total.
TEST(FileManagerTexts, SizesAndProgress) {
    const struct {
        uint64_t bytes;
        const char* text;
    } sizes[] = {{0, "0 B"},       {7, "7 B"},          {1023, "1023 B"},
                 {1024, "1.0 KB"}, {1048576, "1.0 MB"}, {1073741824, "1.00 GB"}};
    for (const auto& c : sizes) EXPECT_EQ(utf8(qdfxSizeText(c.bytes)), c.text) << c.bytes;
    const struct {
        uint64_t done, total;
        const char* text;
    } progress[] = {{5, 8, "5 B / 8 B"},
                    {512, 4096, "0.5 KB / 4.0 KB"},
                    {524288, 2097152, "0.5 MB / 2.0 MB"},
                    {1048890000, 1073741824, "0.98 GB / 1.00 GB"}};
    for (const auto& c : progress) EXPECT_EQ(utf8(qdfxProgressText(c.done, c.total)), c.text) << c.done;
}

TEST_F(FileManagerTasks, ATransferThatEndsBeforeThePollReportsNoRate) {
    NRef<QDFXSessionTask> task = started(
        nnew<QDFXSessionTask>(false, api.get(), pathList({"/r/a", "/r/b"}).get(), str("/home").get(), 0));
    EXPECT_EQ(log->events(), Strings{"Transfer: receiving..."});
    finishTransfer(0);
    EXPECT_EQ(log->events().back(), "Transfer: completed (0 B/s)");
    EXPECT_EQ(task->state(), QDFXTaskStateDone);
}

TEST_F(FileManagerTasks, AFailedTransferNamesTheItemItWasCopying) {
    NRef<QDFXSessionTask> task =
        started(nnew<QDFXSessionTask>(false, api.get(), pathList({"/r/a"}).get(), str("/home").get(), 0));
    api->sessionFigures.totalsKnown = 1;
    api->sessionFigures.currentItem = str("a/b.bin");
    ASSERT_TRUE(pumpUntil([&] { return task->state() == QDFXTaskStateTransferring; }));
    finishTransfer(NResultNoPermission.code());
    EXPECT_EQ(log->events().back(), "Transfer: error: No permission");
    EXPECT_EQ(task->state(), QDFXTaskStateFailed);
    EXPECT_EQ(utf8(task->statusText()), "a/b.bin: error: No permission");
}

TEST_F(FileManagerTasks, AZeroTotalShowsNoneDone) {
    NRef<QDFXSessionTask> task =
        started(nnew<QDFXSessionTask>(true, api.get(), pathList({"/e"}).get(), str("/srv").get(), 0));
    api->sessionFigures.totalsKnown = 1;
    ASSERT_TRUE(pumpUntil([&] { return task->state() == QDFXTaskStateTransferring; }));
    EXPECT_EQ(utf8(task->title()), "Send (e): 0 % [0 B / 0 B]");
    EXPECT_EQ(task->progress(), 0.0f);
    task->cancel(true);
}

TEST_F(FileManagerTasks, CancellingATransferUnhooksItFromTheSession) {
    NRef<QDFXSessionTask> task =
        started(nnew<QDFXSessionTask>(false, api.get(), pathList({"/r/a"}).get(), str("/home").get(), 0));
    MQDPFileJobSession* job = api->last<MQDPFileJobSession>();
    NRef<MQDPFileJobSession> held(job);
    EXPECT_EQ(job->itemCallbacks.count(), 1u);
    EXPECT_EQ(job->completionCallbacks.count(), 1u);
    log->lines.clear();
    task->cancel(false);
    EXPECT_EQ(api->cancels, Strings{"receive /r/a -> /home"});
    EXPECT_EQ(job->itemCallbacks.count(), 0u);
    EXPECT_EQ(job->completionCallbacks.count(), 0u);
    EXPECT_EQ(log->lines, (Strings{"state 1", "event Transfer: canceled."}));
    EXPECT_FALSE(task->progressTimer->isValid());
    EXPECT_EQ(utf8(task->statusText()), "Canceled");
    task->cancel(false);  // harmless once finished
    EXPECT_EQ(log->lines.size(), 2u);
}

}  // namespace

namespace {

// ---- a task on a run loop of its own ----

// Runs the loop until the condition holds (a generous limit only ends a hanging test).
bool runLoopUntil(NRunLoop* loop, const std::function<bool()>& condition) {
    for (int i = 0; i < 2000 && !condition(); ++i) (void)loop->runForTimeInterval(0.01);
    return condition();
}

TEST_F(FileManagerTasks, ATaskOnItsOwnRunLoopHearsItsJobsThereOnly) {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<QDFXBrowseDirTask> browse = nnew<QDFXBrowseDirTask>(true, api.get(), slash.get(), str("/x").get());
    browse->setRunLoop(loop.get());
    started(browse);
    ScriptedFileAPI::deliver(api->last<MQDPFileJobOpenDir>(), 0, uint32_t(5));
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(api->jobCount(), 1u);  // the main run loop does not carry the task's results
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return api->jobCount() == 2; }));
    EXPECT_EQ(api->operations().back(), "readDir 5 1000");

    // A transfer's progress poll is a timer of that loop.
    NRef<QDFXSessionTask> send =
        nnew<QDFXSessionTask>(true, api.get(), pathList({"/a"}).get(), str("/srv").get(), 0);
    send->setRunLoop(loop.get());
    started(send);
    EXPECT_FALSE(send->progressTimer);
    api->sessionFigures.totalsKnown = 1;
    ASSERT_TRUE(runLoopUntil(loop.get(), [&] { return send->state() == QDFXTaskStateTransferring; }));
    send->cancel(false);
    browse->cancel(true);
    loop->stop();
}

}  // namespace
