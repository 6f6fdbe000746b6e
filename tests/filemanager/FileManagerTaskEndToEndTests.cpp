// The file manager's tasks end to end on temporary folders: over the local asynchronous file manager,
// and over the FILE channel client of a file-transfer-only QDP session against the test server's FILE
// side on 127.0.0.1 (shares, a folder of 1500 entries read in batches, create, rename, statistics,
// delete, a tree sent and received byte for byte, and a receive cancelled while the server holds it).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "FileManagerTestSupport.h"
#include "QDPFileTransferSession.h"
#include "QDPSessionOwner.h"
#include "QDPSessionTestSettings.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "connection/QDConnectionOptions.h"
#include "filemanager/QDFXBrowseDirTask.h"
#include "filemanager/QDFXController.h"
#include "filemanager/QDFXItemsTasks.h"
#include "filemanager/QDFXSessionTask.h"
#include "filemanager/QDFXSingleJobTasks.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "qdp/channels/QDPFileClient.h"
#include "qdp/channels/QDPFileManagerAsync.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

using Strings = std::vector<std::string>;

NRef<NString> npath(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

NRef<NArray> npaths(const Strings& paths) {
    NRef<NMutableArray> out = NMutableArray::array();
    for (const std::string& p : paths) out->addObject(npath(p).get());
    return out;
}

Strings entryNames(QDFXBrowseDirTask* task) {
    Strings names;
    for (uint64_t i = 0; i < task->entries->count(); ++i)
        names.push_back(utf8(ncast<QDPFileDirEntry>(task->entries->objectAtIndexNoRetain(i))->name));
    std::sort(names.begin(), names.end());
    return names;
}

// The statistics counts of one item as "files/folders/symlinks/bytes status".
std::string countsOf(QDFXStatsTask* task, const std::string& item) {
    NDictionary* d = ncast<NDictionary>(task->results->objectForKeyNoRetain(npath(item).get()));
    if (!d) return "none";
    auto n = [&](const char* key) {
        NNumber* v = ncast<NNumber>(d->objectForKeyNoRetain(npath(key).get()));
        return v ? std::to_string(v->longLongValue()) : std::string("-");
    };
    return n("files") + "/" + n("folders") + "/" + n("symlinks") + "/" + n("bytes") + " " + n("status");
}

// Runs tasks to their end, each with its own log.
class TaskRunner {
public:
    template <class Task>
    NRef<Task> run(NRef<Task> task) {
        start(task.get());
        EXPECT_TRUE(pumpUntil([&] { return task->isFinished; }, 60)) << utf8(task->title());
        return task;
    }
    void start(QDFXTask* task) {
        log = nnew<TaskLog>();
        log->listenTo(task);
        task->start();
    }
    NRef<TaskLog> log = nnew<TaskLog>();
};

// A tree of two files, a folder with a file and a symbolic link.
void makeTree(const std::string& root) {
    ASSERT_TRUE(writeFile(root + "/a.txt", "alpha"));
    fs::create_directory(root + "/sub");
    ASSERT_TRUE(writeFile(root + "/sub/b.bin", std::string(70000, 'b')));
    ASSERT_EQ(symlink("a.txt", (root + "/link").c_str()), 0);
}

// ---- the local computer ----

class LocalTasks : public ::testing::Test {
protected:
    void TearDown() override { files->stop(); }

    TempFolder folder{"fxtasks-local"};
    NRef<NFileManager> manager = NFileManager::defaultManager();
    NRef<QDPFileManagerAsync> files = QDPFileManagerAsync::create(manager.get());
    NRef<NString> slash = npath("/");
    TaskRunner runner;
};

TEST_F(LocalTasks, ListCreateRenameCountAndDeleteOnTheDisk) {
    makeTree(folder.path());
    const std::string root = folder.path();

    NRef<QDFXBrowseDirTask> browse =
        runner.run(nnew<QDFXBrowseDirTask>(true, files.get(), slash.get(), npath(root).get()));
    EXPECT_EQ(browse->state(), QDFXTaskStateDone);
    EXPECT_EQ(entryNames(browse.get()), (Strings{"a.txt", "link", "sub"}));
    EXPECT_EQ(runner.log->events().back(), "Browse: done, got 3 item(s).");

    NRef<QDFXCreateDirTask> create = runner.run(
        nnew<QDFXCreateDirTask>(true, files.get(), slash.get(), npath(root + "/new/deeper").get()));
    EXPECT_EQ(create->state(), QDFXTaskStateDone);
    EXPECT_TRUE(fs::is_directory(root + "/new/deeper"));

    NRef<QDFXRenameTask> rename = runner.run(nnew<QDFXRenameTask>(
        true, files.get(), slash.get(), npath(root + "/a.txt").get(), npath(root + "/c.txt").get()));
    EXPECT_EQ(rename->state(), QDFXTaskStateDone);
    EXPECT_EQ(readFile(root + "/c.txt"), "alpha");
    EXPECT_EQ(runner.log->events(), (Strings{"Rename: a.txt to c.txt", "Rename: done"}));

    NRef<QDFXStatsTask> stats = runner.run(
        nnew<QDFXStatsTask>(true, files.get(), slash.get(), npaths({root + "/sub", root + "/c.txt"}).get()));
    EXPECT_EQ(stats->state(), QDFXTaskStateDone);
    EXPECT_FALSE(stats->isListed);
    EXPECT_EQ(countsOf(stats.get(), root + "/sub"), "1/1/0/70000 0");
    EXPECT_EQ(countsOf(stats.get(), root + "/c.txt"), "1/0/0/5 0");

    NRef<QDFXDeleteItemsTask> remove = runner.run(nnew<QDFXDeleteItemsTask>(
        true, files.get(), slash.get(), npaths({root + "/sub", root + "/c.txt"}).get()));
    EXPECT_EQ(remove->state(), QDFXTaskStateDone);
    EXPECT_FALSE(fs::exists(root + "/sub"));
    EXPECT_FALSE(fs::exists(root + "/c.txt"));
    EXPECT_EQ(runner.log->events().back(), "Delete: done");
}

TEST_F(LocalTasks, FailuresOnTheDiskNameTheirPaths) {
    const std::string root = folder.path();
    ASSERT_TRUE(writeFile(root + "/taken", "x"));
    ASSERT_TRUE(writeFile(root + "/other", "y"));

    NRef<QDFXBrowseDirTask> browse =
        runner.run(nnew<QDFXBrowseDirTask>(true, files.get(), slash.get(), npath(root + "/missing").get()));
    EXPECT_EQ(browse->state(), QDFXTaskStateFailed);
    EXPECT_TRUE(browse->isListed);
    EXPECT_EQ(runner.log->events().size(), 2u);
    EXPECT_EQ(runner.log->events()[1].rfind("Browse: open error: ", 0), 0u);

    // A move onto an existing item is refused, and the path that came with the refusal is shown.
    NRef<QDFXRenameTask> rename = runner.run(nnew<QDFXRenameTask>(
        true, files.get(), slash.get(), npath(root + "/other").get(), npath(root + "/taken").get()));
    EXPECT_EQ(rename->state(), QDFXTaskStateFailed);
    EXPECT_EQ(readFile(root + "/taken"), "x");
    EXPECT_EQ(runner.log->events().back().rfind("Rename: error: ", 0), 0u);
    EXPECT_EQ(utf8(rename->statusText()).find(root + "/other: error: "), 0u);

    NRef<QDFXDeleteItemsTask> remove = runner.run(nnew<QDFXDeleteItemsTask>(
        true, files.get(), slash.get(), npaths({root + "/gone", root + "/other"}).get()));
    EXPECT_EQ(remove->state(), QDFXTaskStateFailed);
    EXPECT_FALSE(fs::exists(root + "/other"));  // the other item is deleted all the same
    EXPECT_EQ(runner.log->events().back(), "Delete: done");
}

// ---- the remote computer, through a QDP session ----

class RemoteTasks : public ::testing::Test {
protected:
    void SetUp() override {
        server.setChannelHandler(&files);
        server.serve();
        session = qdpStartFileTransferSession(server.server().endpoint()->port(), owner.get());
        ASSERT_TRUE(session);
        ASSERT_TRUE(pumpUntil([&] { return owner->saw("file ready") || session->hasFinished(); }, 60));
        client = session->fileClient();
        ASSERT_TRUE(client);
    }
    void TearDown() override {
        client = nullptr;
        qdpEndSession(session.get());
        server.stopServing();
    }

    TempFolder remote{"fxtasks-remote"};
    TempFolder local{"fxtasks-here"};
    QDPTestFileChannel files{remote.path()};
    QDPTestControlServer server{[] {
        QDPTestControlServer::Config config;
        config.authTypes = {kQDPAuthSystemLogon};
        return config;
    }()};
    NRef<QDPSessionOwner> owner = nnew<QDPSessionOwner>();
    NRef<QDRemoteConnectionQDP> session;
    NRef<MQDPFileClient> client;
    NRef<NString> slash = npath("/");
    TaskRunner runner;
};

TEST_F(RemoteTasks, SharesFoldersAndItemsOnTheServer) {
    NRef<QDFXSharesTask> shares = runner.run(nnew<QDFXSharesTask>(client.get()));
    EXPECT_EQ(runner.log->events(), (Strings{"Shares: loading...", "Shares: done (got 1)."}));
    ASSERT_TRUE(shares->shareList);
    ASSERT_EQ(shares->shareList->count(), 1u);
    EXPECT_EQ(utf8(ncast<QDPFileClientShare>(shares->shareList->objectAtIndexNoRetain(0))->name),
              "Test root");
    EXPECT_EQ(utf8(shares->separator), "/");

    // More entries than one batch.
    fs::create_directory(remote.file("many"));
    for (int i = 0; i < 1500; ++i) ASSERT_TRUE(writeFile(remote.file("many/f" + std::to_string(i)), ""));
    NRef<QDFXBrowseDirTask> browse =
        runner.run(nnew<QDFXBrowseDirTask>(false, client.get(), slash.get(), npath("/many").get()));
    EXPECT_EQ(browse->state(), QDFXTaskStateDone);
    EXPECT_EQ(browse->entries->count(), 1500u);
    EXPECT_EQ(runner.log->events(), (Strings{"Browse: /many", "Browse: done, got 1500 item(s)."}));

    NRef<QDFXCreateDirTask> create =
        runner.run(nnew<QDFXCreateDirTask>(false, client.get(), slash.get(), npath("/made").get()));
    EXPECT_EQ(create->state(), QDFXTaskStateDone);
    EXPECT_TRUE(fs::is_directory(remote.file("made")));

    ASSERT_TRUE(writeFile(remote.file("made/one.txt"), "12345"));
    NRef<QDFXRenameTask> rename = runner.run(nnew<QDFXRenameTask>(
        false, client.get(), slash.get(), npath("/made/one.txt").get(), npath("/made/two.txt").get()));
    EXPECT_EQ(rename->state(), QDFXTaskStateDone);
    EXPECT_EQ(readFile(remote.file("made/two.txt")), "12345");

    // The server refuses paths that leave its folder.
    NRef<QDFXStatsTask> stats = runner.run(
        nnew<QDFXStatsTask>(false, client.get(), slash.get(), npaths({"/made", "/../outside"}).get()));
    EXPECT_EQ(countsOf(stats.get(), "/made"), "1/1/0/5 0");
    EXPECT_EQ(countsOf(stats.get(), "/../outside"), "-/-/-/- -1");
    EXPECT_EQ(runner.log->events().back(), "Stats: done");
    EXPECT_EQ(stats->state(), QDFXTaskStateFailed);
    EXPECT_TRUE(stats->isListed);

    // The test server deletes files and empty folders.
    fs::create_directory(remote.file("empty"));
    NRef<QDFXDeleteItemsTask> remove = runner.run(nnew<QDFXDeleteItemsTask>(
        false, client.get(), slash.get(), npaths({"/made/two.txt", "/empty"}).get()));
    EXPECT_EQ(remove->state(), QDFXTaskStateDone);
    EXPECT_FALSE(fs::exists(remote.file("made/two.txt")));
    EXPECT_FALSE(fs::exists(remote.file("empty")));
    EXPECT_EQ(runner.log->events(),
              (Strings{"Deleting 2 items:", "Delete: /made/two.txt", "Delete: /empty", "Delete: done"}));
}

TEST_F(RemoteTasks, ATreeGoesThereAndComesBackByteForByte) {
    TempFolder source("fxtasks-source");
    makeTree(source.path());
    fs::create_directory(remote.file("in"));
    NRef<QDFXSessionTask> send = runner.run(nnew<QDFXSessionTask>(
        true, client.get(), npaths({source.file("a.txt"), source.file("sub"), source.file("link")}).get(),
        npath("/in").get(), 0));
    EXPECT_EQ(send->state(), QDFXTaskStateDone) << utf8(send->statusText());
    Strings events = runner.log->events();
    EXPECT_EQ(events.front(), "Transfer: sending...");
    EXPECT_EQ(events.back().rfind("Transfer: completed (", 0), 0u);
    for (const char* line : {"Transfer: copying file: a.txt", "Transfer: creating directory: sub",
                             "Transfer: copying file: sub/b.bin", "Transfer: creating symlink: link"})
        EXPECT_NE(std::find(events.begin(), events.end(), line), events.end()) << line;
    EXPECT_EQ(readFile(remote.file("in/a.txt")), "alpha");
    EXPECT_EQ(readFile(remote.file("in/sub/b.bin")), std::string(70000, 'b'));

    NRef<QDFXSessionTask> receive = runner.run(nnew<QDFXSessionTask>(
        false, client.get(), npaths({"/in/a.txt", "/in/sub"}).get(), npath(local.path()).get(), 0));
    EXPECT_EQ(receive->state(), QDFXTaskStateDone) << utf8(receive->statusText());
    EXPECT_EQ(utf8(receive->title()), "Receive (2 items)");
    EXPECT_EQ(runner.log->events().front(), "Transfer: receiving...");
    EXPECT_EQ(readFile(local.file("a.txt")), "alpha");
    EXPECT_EQ(readFile(local.file("sub/b.bin")), std::string(70000, 'b'));
    EXPECT_EQ(receive->progress(), 1.0f);
}

TEST_F(RemoteTasks, ACancelledReceiveHearsNothingMoreAndLeavesNoPartialFile) {
    ASSERT_TRUE(writeFile(remote.file("big.bin"), std::string(3 * QDPTestFileChannel::kBlockSize, 'z')));
    files.holdReceiveAfter(3);  // statistics, the item and its first block, then the server waits
    NRef<QDFXSessionTask> task =
        nnew<QDFXSessionTask>(false, client.get(), npaths({"/big.bin"}).get(), npath(local.path()).get(), 0);
    runner.start(task.get());
    ASSERT_TRUE(pumpUntil([&] { return files.receiveMessagesSent() == 3; }, 60));
    ASSERT_TRUE(pumpUntil([&] { return task->state() == QDFXTaskStateTransferring; }, 60));
    NRef<MQDPFileJobSession> job = task->sessionJob;
    task->cancel(false);
    EXPECT_EQ(job->itemCallbacks.count(), 0u);
    EXPECT_EQ(job->completionCallbacks.count(), 0u);
    EXPECT_EQ(runner.log->events().back(), "Transfer: canceled.");
    EXPECT_EQ(utf8(task->statusText()), "Canceled");
    ASSERT_TRUE(pumpUntil([&] { return files.sessionCancels() == 1; }, 60));  // the server was told
    uint64_t lines = runner.log->lines.size();
    files.release();
    ASSERT_TRUE(drainMainLoop());
    EXPECT_EQ(runner.log->lines.size(), lines);
    EXPECT_EQ(task->result, NResultCancelled.code());
    EXPECT_FALSE(fs::exists(local.file("big.bin")));
}

// ---- the file manager controller over the same session ----

// The row of the pane with that name, or -1.
int64_t rowNamed(QDFXPane& pane, const char* name) {
    for (uint64_t i = 0; i < pane.items->count(); ++i)
        if (utf8(ncast<NDictionary>(pane.items->objectAtIndexNoRetain(i))
                     ->stringForKey(npath("name").get())) == name)
            return int64_t(i);
    return -1;
}

NRef<NArray> oneRow(int64_t row) {
    return NArray::arrayWithObject(NNumber::numberWithLongLong(row).get());
}

TEST_F(RemoteTasks, TheControllerBrowsesReceivesAndOpensThroughItsPrivateFolder) {
    fs::create_directory(remote.file("docs"));
    ASSERT_TRUE(writeFile(remote.file("docs/a.txt"), "alpha"));
    ASSERT_TRUE(writeFile(remote.file("docs/b.txt"), "bravo"));
    TempFolder temporary("fxcontroller-e2e");
    NRef<RecordingWindow> window = nnew<RecordingWindow>();
    NRef<RecordingConnection> connection = nnew<RecordingConnection>();
    NRef<FixedDirectories> directories = nnew<FixedDirectories>();
    directories->homeFolder = local.path();
    QDFXController::Environment environment;
    environment.systemDirectories = NRef<NSystemDirectories>(directories.get());
    environment.temporaryRoot = temporary.path();
    environment.makeWindowController = [&](QDFXController*) {
        return NRef<MQDFXWindowController>(window.get());
    };
    NRef<QDFXController> controller =
        QDFXController::create(connection.get(), client.get(), nullptr, environment);
    QDFXPane& there = controller->remote;
    QDFXPane& here = controller->local;

    // The shares arrive, the user opens the share and then the folder.
    ASSERT_TRUE(pumpUntil([&] { return there.shares && !there.isLoading; }, 60));
    controller->remoteOpen(oneRow(0).get());
    ASSERT_TRUE(pumpUntil([&] { return there.path && !there.isLoading; }, 60));
    controller->remoteOpen(oneRow(rowNamed(there, "docs")).get());
    ASSERT_TRUE(pumpUntil([&] { return utf8(there.path) == "/docs" && !there.isLoading; }, 60));
    ASSERT_GE(rowNamed(there, "a.txt"), 0);

    // Quick look: the file arrives in a fresh private folder, and only then is it shown.
    controller->remoteQuickLook(oneRow(rowNamed(there, "a.txt")).get());
    ASSERT_TRUE(pumpUntil([&] { return !window->after("quickLookReceived ").empty(); }, 60));
    const std::string looked = window->after("quickLookReceived ");
    EXPECT_EQ(readFile(looked), "alpha");
    const std::string folder = utf8(controller->tempFolder);
    EXPECT_EQ(looked.rfind(folder + "/", 0), 0u);
    struct stat info;
    ASSERT_EQ(stat(fs::path(looked).parent_path().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    // Open, then the user edits the received file.
    controller->remoteOpen(oneRow(rowNamed(there, "b.txt")).get());
    ASSERT_TRUE(pumpUntil([&] { return !window->after("openReceived ").empty(); }, 60));
    const std::string opened = window->after("openReceived ");
    EXPECT_EQ(readFile(opened), "bravo");
    ASSERT_TRUE(writeFile(opened, "bravo, edited here"));

    // A plain receive into the local home folder re-lists the local pane.
    controller->localOpen(oneRow(0).get());
    ASSERT_TRUE(pumpUntil([&] { return utf8(here.path) == local.path() && !here.isLoading; }, 60));
    controller->remoteSelectionChanged(
        NIndexSet::indexSetWithIndex(uint64_t(rowNamed(there, "a.txt"))).get());
    ASSERT_TRUE(controller->canReceive());
    controller->remoteSend(oneRow(rowNamed(there, "a.txt")).get(), -1);
    EXPECT_FALSE(controller->canCloseWithoutConfirmation());
    ASSERT_TRUE(pumpUntil([&] { return rowNamed(here, "a.txt") >= 0 && !here.isLoading; }, 60));
    EXPECT_EQ(readFile(local.file("a.txt")), "alpha");
    EXPECT_TRUE(controller->canCloseWithoutConfirmation());

    // Clean-up removes the quick-looked file and keeps the edited one, telling the user.
    controller->cleanup();
    EXPECT_FALSE(fs::exists(looked));
    EXPECT_EQ(readFile(opened), "bravo, edited here");
    EXPECT_EQ(window->after("kept "), opened);
    EXPECT_TRUE(window->saw("close"));
}

}  // namespace
