// The local asynchronous file manager against real folders under /tmp (and /dev/shm for moves between
// file systems). Results travel through the main run loop: the fixture installs a poster that queues
// them for the test's own thread, which plays the GUI thread and runs them while it waits.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "QDPTestSupport.h"
#include "foundation/io/NFileManager.h"
#include "foundation/thread/NRunLoop.h"
#include "qdp/channels/QDPFileManagerAsync.h"
#include "qdp/channels/QDPFileManagerAsyncPlatform.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

// ---- the main run loop of the test's thread ----

std::mutex gPostedMutex;
std::deque<NRef<NVoidSelector>> gPosted;

void queueForTestThread(NVoidSelector* selector, double) {
    selector->retainTarget();
    std::lock_guard<std::mutex> guard(gPostedMutex);
    gPosted.push_back(NRef<NVoidSelector>(selector));
}

void runPosted() {
    for (;;) {
        NRef<NVoidSelector> next;
        {
            std::lock_guard<std::mutex> guard(gPostedMutex);
            if (gPosted.empty()) return;
            next = gPosted.front();
            gPosted.pop_front();
        }
        next->perform();
        next->releaseTarget();
    }
}

// Runs what reaches the main run loop until the condition holds (a generous limit ends a hang).
bool deliverUntil(const std::function<bool()>& condition) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        runPosted();
        if (condition()) return true;
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

std::string nameText(NString* s) {
    return s ? s->UTF8String() : "(none)";
}

// ---- what the callbacks receive ----

struct Result {
    int32_t status = 1;
    uint64_t first = 0;
    uint64_t second = 0;
    NRef<NArray> entries;
    NRef<NData> image;
    NRef<NString> path;
    QDPFileStatistics statistics;
    bool onTestThread = false;
};

class FileJobRecorder : public NObject {
    N_OBJECT(FileJobRecorder)
public:
    std::thread::id testThread = std::this_thread::get_id();
    std::vector<Result> results;

    Result& add(int32_t status) {
        results.emplace_back();
        results.back().status = status;
        results.back().onTestThread = std::this_thread::get_id() == testThread;
        return results.back();
    }
    void onOpen(NRef<MQDPFileJobOpen>, int32_t status, uint32_t handle, uint64_t size) {
        Result& r = add(status);
        r.first = handle;
        r.second = size;
    }
    void onCount(NRef<MQDPFileJobRead>, int32_t status, uint64_t count) { add(status).first = count; }
    void onWritten(NRef<MQDPFileJobWrite>, int32_t status, uint64_t count) { add(status).first = count; }
    void onOpenDir(NRef<MQDPFileJobOpenDir>, int32_t status, uint32_t handle) { add(status).first = handle; }
    void onEntries(NRef<MQDPFileJobReadDir>, int32_t status, NRef<NArray> entries) {
        add(status).entries = entries;
    }
    void onPath(NRef<MQDPFileJobWithResult>, int32_t status, NRef<NString> path) { add(status).path = path; }
    void onStats(NRef<MQDPFileJobPathStats>, int32_t status, QDPFileStatistics statistics,
                 NRef<NString> path) {
        Result& r = add(status);
        r.statistics = statistics;
        r.path = path;
    }
    void onIcon(NRef<MQDPFileJobGetIcon>, int32_t status, int64_t iconId, NRef<NData> image,
                NRef<NString> path) {
        Result& r = add(status);
        r.first = static_cast<uint64_t>(iconId);
        r.image = image;
        r.path = path;
    }
};

// Progress callbacks run on the worker thread; this one can hold the worker there until released.
class ProgressGate : public NObject {
    N_OBJECT(ProgressGate)
public:
    void onProgress(NRef<MQDPFileJobPathStats>, QDPFileStatistics statistics) {
        std::unique_lock<std::mutex> lock(mutex_);
        ++calls;
        last = statistics;
        entered_.notify_all();
        released_.wait(lock, [this] { return open_; });
    }
    bool waitEntered() {
        std::unique_lock<std::mutex> lock(mutex_);
        return entered_.wait_for(lock, std::chrono::seconds(60), [this] { return calls > 0; });
    }
    void letThrough() {
        std::lock_guard<std::mutex> lock(mutex_);
        open_ = true;
        released_.notify_all();
    }
    int calls = 0;
    QDPFileStatistics last;

private:
    std::mutex mutex_;
    std::condition_variable entered_;
    std::condition_variable released_;
    bool open_ = false;
};

class FileManagerAsync : public testing::Test {
protected:
    void SetUp() override {
        NRunLoop::setMainThreadPoster(&queueForTestThread);
        ASSERT_FALSE(folder.path().empty());
        manager = QDPFileManagerAsync::create(NFileManager::defaultManager().get());
    }
    void TearDown() override {
        if (gate) gate->letThrough();
        manager->stop();
        manager = nullptr;
        runPosted();
        NRunLoop::setMainThreadPoster(nullptr);
    }

    // Starts the job and waits for its one result.
    template <class Job>
    Result finish(const NRef<Job>& job) {
        size_t before = recorder->results.size();
        job->start();
        EXPECT_TRUE(deliverUntil([&] { return recorder->results.size() > before; }));
        return recorder->results.size() > before ? recorder->results.back() : Result();
    }
    Result open(const std::string& path, int32_t mode, int32_t disposition) {
        NRef<MQDPFileJobOpen> job = manager->open(str(path).get(), mode, disposition);
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onOpen);
        return finish(job);
    }
    Result read(uint32_t handle, uint64_t offset, void* buffer, uint32_t length) {
        NRef<MQDPFileJobRead> job = manager->read(handle, offset, buffer, length);
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onCount);
        return finish(job);
    }
    Result write(uint32_t handle, uint64_t offset, const std::string& bytes) {
        NRef<MQDPFileJobWrite> job = manager->write(handle, offset, bytes.data(), bytes.size());
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onWritten);
        return finish(job);
    }
    Result withPath(NRef<MQDPFileJobWithResult> job) {
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
        return finish(job);
    }
    Result openDir(const std::string& path) {
        NRef<MQDPFileJobOpenDir> job = manager->openDir(str(path).get());
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onOpenDir);
        return finish(job);
    }
    Result readDir(uint32_t handle, uint32_t count) {
        NRef<MQDPFileJobReadDir> job = manager->readDir(handle, count);
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onEntries);
        return finish(job);
    }
    NRef<MQDPFileJobPathStats> statsJob(const std::string& path) {
        NRef<MQDPFileJobPathStats> job = manager->pathStats(str(path).get());
        job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onStats);
        return job;
    }
    // A statistics job that holds the worker at its first file until the gate opens.
    NRef<MQDPFileJobPathStats> blockingJob() {
        makeFolder("gate");
        writeFile(folder.file("gate/one"), "x");
        gate = nnew<ProgressGate>();
        NRef<MQDPFileJobPathStats> job = statsJob(folder.file("gate"));
        job->progressCallbacks.addMethod(gate.get(), &ProgressGate::onProgress);
        return job;
    }
    void makeFolder(const std::string& name) { fs::create_directories(folder.file(name)); }

    TempFolder folder{"localfm"};
    NRef<QDPFileManagerAsync> manager;
    NRef<FileJobRecorder> recorder = nnew<FileJobRecorder>();
    NRef<ProgressGate> gate;
};

// A fresh folder under another root than /tmp, removed with everything in it.
class TempFolderAt {
public:
    TempFolderAt(const std::string& root, const std::string& name) {
        std::string pattern = root + "/quendal-" + name + "-XXXXXX";
        if (mkdtemp(pattern.data())) path_ = pattern;
    }
    ~TempFolderAt() {
        std::error_code ignored;
        if (!path_.empty()) fs::remove_all(path_, ignored);
    }
    TempFolderAt(const TempFolderAt&) = delete;
    TempFolderAt& operator=(const TempFolderAt&) = delete;
    const std::string& path() const { return path_; }
    std::string file(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

// ---- files ----

TEST_F(FileManagerAsync, FilesAreReadAndWrittenAtTheOffsetsGivenOnTheMainRunLoop) {
    writeFile(folder.file("in"), std::string("0123456789abcdef"));
    Result in = open(folder.file("in"), kQDPFileAsyncAccessRead, 0);
    EXPECT_EQ(in.status, 0);
    EXPECT_EQ(in.first, 1u);  // handles count from 1
    EXPECT_EQ(in.second, 16u);
    EXPECT_TRUE(in.onTestThread);

    char buffer[8] = {};
    Result r = read(1, 10, buffer, 4);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(std::string(buffer, r.first), "abcd");
    r = read(1, 2, buffer, 3);
    EXPECT_EQ(std::string(buffer, r.first), "234");
    r = read(1, 14, buffer, 8);  // a short read at the end, then the end itself
    EXPECT_EQ(std::string(buffer, r.first), "ef");
    EXPECT_EQ(read(1, 16, buffer, 8).status, NResultEOF);

    makeFolder("sub");
    EXPECT_EQ(openDir(folder.file("sub")).first, 2u);  // files and folders share one numbering

    Result out = open(folder.file("out"), kQDPFileAsyncAccessWrite, kQDPFileAsyncCreateNew);
    ASSERT_EQ(out.status, 0);
    EXPECT_EQ(out.first, 3u);
    EXPECT_EQ(out.second, 0u);
    // The bytes are the job's own from the moment it is made.
    std::string bytes = "WORLD";
    NRef<MQDPFileJobWrite> job = manager->write(3, 6, bytes.data(), bytes.size());
    job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onWritten);
    bytes = "xxxxx";
    EXPECT_EQ(finish(job).first, 5u);
    Result w = write(3, 0, "hello ");
    EXPECT_EQ(w.status, 0);
    EXPECT_EQ(w.first, 6u);
    EXPECT_EQ(withPath(manager->close(3)).status, 0);
    EXPECT_EQ(readFile(folder.file("out")), "hello WORLD");
    EXPECT_EQ(withPath(manager->close(1)).status, 0);
}

TEST_F(FileManagerAsync, OpenFollowsTheDispositionAndRefusesWhatItCannotDo) {
    writeFile(folder.file("keep"), "kept");
    writeFile(folder.file("trunc"), "gone");
    mkfifo(folder.file("fifo").c_str(), 0600);
    struct Case {
        const char* name;
        int32_t mode;
        int32_t disposition;
        int32_t status;
        const char* contentsAfter;  // null: nothing there
    } cases[] = {
        {"keep", kQDPFileAsyncAccessWrite, kQDPFileAsyncCreateNew, NResultFileExists.code(), "kept"},
        {"trunc", kQDPFileAsyncAccessWrite, kQDPFileAsyncCreateAlways, 0, ""},
        {"missing2", kQDPFileAsyncAccessWrite, kQDPFileAsyncOpenExisting, NResultFileNotFound.code(),
         nullptr},
        {"missing4", kQDPFileAsyncAccessWrite, kQDPFileAsyncTruncateExisting, NResultFileNotFound.code(),
         nullptr},
        {"new3", kQDPFileAsyncAccessWrite, kQDPFileAsyncOpenAlways, 0, ""},
        {"bad-mode", 3, 0, NResultInvalidArguments.code(), nullptr},
        {"bad-disposition", kQDPFileAsyncAccessWrite, 5, NResultInvalidArguments.code(), nullptr},
        {"missing-read", kQDPFileAsyncAccessRead, 0, NResultFileNotFound.code(), nullptr},
        {"fifo", kQDPFileAsyncAccessRead, 0, NResultFail.code(), nullptr},  // no size: refused, not waited on
    };
    for (const Case& c : cases) {
        Result r = open(folder.file(c.name), c.mode, c.disposition);
        EXPECT_EQ(r.status, c.status) << c.name;
        if (r.status != 0) {
            EXPECT_EQ(r.first, 0u) << c.name;
        }
        if (c.contentsAfter) {
            EXPECT_EQ(readFile(folder.file(c.name)), c.contentsAfter) << c.name;
        } else if (std::string(c.name) != "fifo") {
            EXPECT_FALSE(fs::exists(folder.file(c.name))) << c.name;
        }
    }
    // Only the two successful opens hold handles (1 and 2): the failed ones kept nothing open.
    EXPECT_EQ(withPath(manager->close(1)).status, 0);
    EXPECT_EQ(withPath(manager->close(2)).status, 0);
    EXPECT_EQ(withPath(manager->close(3)).status, kQDPFileResultUnknownHandle.code());
}

TEST_F(FileManagerAsync, HandlesOfTheWrongKindOrNeverOpenedAreUnknown) {
    writeFile(folder.file("f"), "data");
    makeFolder("d");
    ASSERT_EQ(open(folder.file("f"), kQDPFileAsyncAccessRead, 0).first, 1u);
    ASSERT_EQ(openDir(folder.file("d")).first, 2u);
    const int32_t unknown = kQDPFileResultUnknownHandle.code();
    char buffer[4];
    EXPECT_EQ(read(2, 0, buffer, 4).status, unknown);
    EXPECT_EQ(write(2, 0, "x").status, unknown);
    EXPECT_EQ(withPath(manager->close(2)).status, unknown);
    Result listing = readDir(1, 10);
    EXPECT_EQ(listing.status, unknown);
    ASSERT_TRUE(listing.entries);  // an empty array rather than none
    EXPECT_EQ(listing.entries->count(), 0u);
    EXPECT_EQ(withPath(manager->closeDir(1)).status, unknown);
    EXPECT_EQ(read(7, 0, buffer, 4).status, unknown);
    EXPECT_EQ(withPath(manager->closeDir(2)).status, 0);
    EXPECT_EQ(withPath(manager->closeDir(2)).status, unknown);
    EXPECT_EQ(withPath(manager->close(1)).status, 0);
    EXPECT_EQ(read(1, 0, buffer, 4).status, unknown);
}

// ---- folders ----

TEST_F(FileManagerAsync, LargeListingsComeInBatchesOfTheCountAsked) {
    makeFolder("many");
    const int kEntries = 10500;
    for (int i = 0; i < kEntries; ++i) writeFile(folder.file("many/f" + std::to_string(i)), "");
    uint32_t handle = static_cast<uint32_t>(openDir(folder.file("many")).first);
    std::vector<uint64_t> batches;
    std::set<std::string> names;
    for (;;) {
        Result r = readDir(handle, 1000);
        if (r.status != 0) {
            EXPECT_EQ(r.status, NResultEOF);
            EXPECT_EQ(r.entries->count(), 0u);
            break;
        }
        batches.push_back(r.entries->count());
        for (uint64_t i = 0; i < r.entries->count(); ++i)
            names.insert(nameText(ncast<QDPFileDirEntry>(r.entries->objectAtIndex(i))->name.get()));
    }
    std::vector<uint64_t> expected(10, 1000);
    expected.push_back(500);
    EXPECT_EQ(batches, expected);
    EXPECT_EQ(names.size(), static_cast<size_t>(kEntries));
    EXPECT_EQ(readDir(handle, 0).status, NResultEOF);
}

TEST_F(FileManagerAsync, ListingEntriesDescribeTypesSizesHiddenNamesAndLinkTargets) {
    makeFolder("list/sub");
    writeFile(folder.file("list/file"), "12345");
    writeFile(folder.file("list/.hidden"), "");
    writeFile(folder.file("outside"), "x");
    fs::create_symlink("sub", folder.file("list/to-sub"));
    fs::create_symlink(folder.file("outside"), folder.file("list/absolute"));
    fs::create_symlink("nowhere", folder.file("list/dangling"));
    uint32_t handle = static_cast<uint32_t>(openDir(folder.file("list")).first);
    Result r = readDir(handle, 100);
    ASSERT_EQ(r.status, 0);
    std::map<std::string, NRef<QDPFileDirEntry>> byName;
    for (uint64_t i = 0; i < r.entries->count(); ++i) {
        NRef<QDPFileDirEntry> entry = ncast<QDPFileDirEntry>(r.entries->objectAtIndex(i));
        byName[nameText(entry->name.get())] = entry;
    }
    ASSERT_EQ(byName.size(), 6u);
    EXPECT_EQ(byName["sub"]->type, 1);
    EXPECT_EQ(byName["file"]->type, 2);
    EXPECT_EQ(byName["file"]->size, 5);
    EXPECT_FALSE(byName["file"]->hidden);
    EXPECT_TRUE(byName["file"]->modificationDate);
    EXPECT_TRUE(byName[".hidden"]->hidden);
    EXPECT_EQ(byName["to-sub"]->type, 3);
    EXPECT_TRUE(byName["to-sub"]->hasLinkTargetType);
    EXPECT_EQ(byName["to-sub"]->linkTargetType, 1);
    EXPECT_TRUE(byName["absolute"]->hasLinkTargetType);  // taken as it is, not below the folder
    EXPECT_EQ(byName["absolute"]->linkTargetType, 2);
    EXPECT_FALSE(byName["dangling"]->hasLinkTargetType);
    EXPECT_EQ(byName["dangling"]->linkTargetType, 0);
    EXPECT_EQ(readDir(handle, 100).status, NResultEOF);
}

TEST_F(FileManagerAsync, FoldersAreCreatedWithOrWithoutTheirParents) {
    Result r = withPath(manager->createDir(str(folder.file("a/b/c")).get(), false));
    EXPECT_EQ(r.status, NResultFileNotFound);
    r = withPath(manager->createDir(str(folder.file("a/b/c")).get(), true));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nameText(r.path.get()), folder.file("a/b/c"));
    EXPECT_TRUE(fs::is_directory(folder.file("a/b/c")));
    EXPECT_EQ(withPath(manager->createDir(str(folder.file("a/b/c")).get(), true)).status, NResultFileExists);
}

// ---- delete and move ----

TEST_F(FileManagerAsync, DeleteRemovesTreesAndNeverFollowsLinks) {
    makeFolder("keep");
    writeFile(folder.file("keep/precious"), "p");
    makeFolder("tree/sub/empty");
    writeFile(folder.file("tree/sub/file"), "f");
    fs::create_symlink(folder.file("keep"), folder.file("tree/link-to-keep"));
    fs::create_symlink(folder.file("keep/precious"), folder.file("tree/sub/link-to-file"));
    Result r = withPath(manager->deleteItem(str(folder.file("tree")).get()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nameText(r.path.get()), folder.file("tree"));
    EXPECT_FALSE(fs::exists(folder.file("tree")));
    EXPECT_EQ(readFile(folder.file("keep/precious")), "p");
    // A link given itself goes, its destination stays.
    fs::create_symlink(folder.file("keep"), folder.file("alone"));
    EXPECT_EQ(withPath(manager->deleteItem(str(folder.file("alone")).get())).status, 0);
    EXPECT_FALSE(fs::is_symlink(folder.file("alone")));
    EXPECT_TRUE(fs::exists(folder.file("keep/precious")));
    EXPECT_EQ(withPath(manager->deleteItem(str(folder.file("alone")).get())).status, NResultFileNotFound);
}

TEST_F(FileManagerAsync, RemovalStopsAtTheNextEntryOnceCancelled) {
    makeFolder("tree");
    for (int i = 0; i < 20; ++i) writeFile(folder.file("tree/f" + std::to_string(i)), "x");
    int checks = 0;
    NResult r = qdpLocalRemoveItem(str(folder.file("tree")).get(), [&] { return ++checks > 5; });
    EXPECT_EQ(r, NResultCancelled);
    EXPECT_EQ(checks, 6);
    size_t left = 0;
    for (const auto& entry : fs::directory_iterator(folder.file("tree"))) left += entry.is_regular_file();
    EXPECT_EQ(left, 16u);  // the folder itself was the first entry asked about
}

TEST_F(FileManagerAsync, MovesRenameButNeverReplace) {
    writeFile(folder.file("a"), "A");
    writeFile(folder.file("b"), "B");
    Result r = withPath(manager->moveItem(str(folder.file("a")).get(), str(folder.file("b")).get()));
    EXPECT_EQ(r.status, NResultFileExists);
    EXPECT_EQ(readFile(folder.file("a")), "A");
    EXPECT_EQ(readFile(folder.file("b")), "B");
    r = withPath(manager->moveItem(str(folder.file("a")).get(), str(folder.file("c")).get()));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(nameText(r.path.get()), folder.file("a"));
    EXPECT_FALSE(fs::exists(folder.file("a")));
    EXPECT_EQ(readFile(folder.file("c")), "A");
}

// A folder on another file system than /tmp, or empty when there is none.
std::string otherFileSystem() {
    struct stat tmp {
    }, shm{};
    if (::stat("/tmp", &tmp) != 0 || ::stat("/dev/shm", &shm) != 0 || tmp.st_dev == shm.st_dev) return "";
    if (::access("/dev/shm", W_OK) != 0) return "";
    return "/dev/shm";
}

std::vector<std::string> listTree(const std::string& root) {
    std::vector<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        std::string name = fs::relative(entry.path(), root).string();
        if (entry.is_symlink())
            name += " -> " + fs::read_symlink(entry.path()).string();
        else if (entry.is_regular_file())
            name += " = " + readFile(entry.path().string());
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

TEST_F(FileManagerAsync, MovesBetweenFileSystemsCopyThenRenameThenRemoveTheSource) {
    std::string other = otherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system (a tmpfs at /dev/shm apart from /tmp)";
    TempFolderAt target(other, "localfm-move");
    makeFolder("tree/sub/empty-folder");
    writeFile(folder.file("tree/sub/data"), std::string(300000, 'd'));
    writeFile(folder.file("tree/empty"), "");
    fs::create_symlink("sub/data", folder.file("tree/link"));
    std::vector<std::string> before = listTree(folder.file("tree"));

    writeFile(target.file("taken"), "T");
    Result r = withPath(manager->moveItem(str(folder.file("tree")).get(), str(target.file("taken")).get()));
    EXPECT_EQ(r.status, NResultFileExists);
    EXPECT_EQ(readFile(target.file("taken")), "T");

    r = withPath(manager->moveItem(str(folder.file("tree")).get(), str(target.file("tree")).get()));
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(folder.file("tree")));
    EXPECT_EQ(listTree(target.file("tree")), before);
    EXPECT_EQ(listTree(target.path()).size(), before.size() + 2);  // "taken" and "tree": nothing left over
}

TEST_F(FileManagerAsync, ACancelledMoveBetweenFileSystemsLeavesTheSourceAndNoCopy) {
    std::string other = otherFileSystem();
    if (other.empty()) GTEST_SKIP() << "no second file system (a tmpfs at /dev/shm apart from /tmp)";
    TempFolderAt target(other, "localfm-move");
    makeFolder("tree");
    for (int i = 0; i < 10; ++i) writeFile(folder.file("tree/f" + std::to_string(i)), "x");
    int checks = 0;
    NResult r = qdpLocalMoveItem(str(folder.file("tree")).get(), str(target.file("tree")).get(),
                                 [&] { return ++checks > 4; });
    EXPECT_EQ(r, NResultCancelled);
    EXPECT_EQ(listTree(folder.file("tree")).size(), 10u);
    EXPECT_TRUE(fs::is_empty(target.path()));
}

// ---- statistics ----

TEST_F(FileManagerAsync, PathStatisticsCountFilesFoldersLinksAndBytes) {
    makeFolder("stats/empty");
    writeFile(folder.file("stats/ten"), std::string(10, 't'));
    writeFile(folder.file("stats/twenty"), std::string(20, 't'));
    fs::create_symlink(folder.file("stats/ten"), folder.file("stats/link"));
    NRef<ProgressGate> progress = nnew<ProgressGate>();
    progress->letThrough();
    NRef<MQDPFileJobPathStats> job = statsJob(folder.file("stats"));
    job->progressCallbacks.addMethod(progress.get(), &ProgressGate::onProgress);
    Result r = finish(job);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.statistics, (QDPFileStatistics{2, 2, 1, 30}));
    EXPECT_GE(progress->calls, 1);  // the first report goes out at once, the next after two seconds
    EXPECT_GE(progress->last.files, 1u);

    r = finish(statsJob(folder.file("missing")));
    EXPECT_EQ(r.status, NResultFail);
    EXPECT_EQ(nameText(r.path.get()), folder.file("missing"));

    NRef<NArray> paths =
        NArray::arrayWithTwoObjects(str(folder.file("stats/ten")).get(), str(folder.file("stats")).get());
    QDPFileStatistics both;
    NRef<NString> last;
    EXPECT_EQ(QDPFTUtils::statsForPaths(paths.get(), &both, &last, nullptr), NResultOK);
    EXPECT_EQ(both, (QDPFileStatistics{3, 2, 1, 40}));
    EXPECT_EQ(QDPFTUtils::statsForPaths(nullptr, &both, &last, nullptr), NResultOK);
}

// ---- cancel and stop ----

TEST_F(FileManagerAsync, CancelledJobsNeverRunAndCancelledWalksDeliverNothing) {
    NRef<MQDPFileJobPathStats> walk = blockingJob();
    walk->start();
    ASSERT_TRUE(gate->waitEntered());  // the worker is inside the walk now

    writeFile(folder.file("queued"), "q");
    NRef<MQDPFileJobWithResult> queued = manager->deleteItem(str(folder.file("queued")).get());
    queued->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
    queued->start();
    manager->cancel(queued.get());
    manager->cancel(walk.get());
    manager->cancel(nullptr);  // only logged

    gate->letThrough();
    // A later job's result shows the worker got past both.
    Result after = withPath(manager->createDir(str(folder.file("after")).get(), false));
    EXPECT_EQ(after.status, 0);
    EXPECT_EQ(recorder->results.size(), 1u);
    EXPECT_EQ(readFile(folder.file("queued")), "q");
}

// The worker posts a result to the main run loop; a cancel that comes before the main loop runs it
// keeps it from the job's lists (whoever cancelled may be gone by then).
TEST_F(FileManagerAsync, AResultPostedBeforeTheCancelIsNotDelivered) {
    NRef<MQDPFileJobWithResult> made = manager->createDir(str(folder.file("made")).get(), false);
    made->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
    made->start();
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(gPostedMutex);
            if (!gPosted.empty()) break;
        }
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the worker posted no result";
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    manager->cancel(made.get());
    runPosted();
    EXPECT_TRUE(recorder->results.empty());
    EXPECT_TRUE(fs::is_directory(folder.file("made")));  // the work itself was done
    // Another job is delivered as before.
    EXPECT_EQ(withPath(manager->createDir(str(folder.file("other")).get(), false)).status, 0);
    EXPECT_EQ(recorder->results.size(), 1u);
}

TEST_F(FileManagerAsync, StopRunsWhatIsQueuedAndNothingAfter) {
    NRef<MQDPFileJobPathStats> walk = blockingJob();
    walk->start();
    ASSERT_TRUE(gate->waitEntered());
    NRef<MQDPFileJobWithResult> queued = manager->createDir(str(folder.file("queued")).get(), false);
    queued->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
    queued->start();

    std::thread stopper([this] { manager->stop(); });
    gate->letThrough();
    stopper.join();
    EXPECT_TRUE(fs::is_directory(folder.file("queued")));

    NRef<MQDPFileJobWithResult> late = manager->createDir(str(folder.file("late")).get(), false);
    late->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
    late->start();
    EXPECT_TRUE(deliverUntil([&] { return recorder->results.size() == 2; }));  // the walk and "queued"
    runPosted();
    EXPECT_EQ(recorder->results.size(), 2u);
    EXPECT_FALSE(fs::exists(folder.file("late")));
}

TEST_F(FileManagerAsync, ReleasingAManagerEndsItsWorker) {
    NRef<QDPFileManagerAsync> other = QDPFileManagerAsync::create(NFileManager::defaultManager().get());
    NRef<MQDPFileJobWithResult> job = other->createDir(str(folder.file("made")).get(), false);
    job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onPath);
    job->start();
    job = nullptr;
    other = nullptr;  // the job may still hold it; whichever goes last stops the worker
    EXPECT_TRUE(deliverUntil([&] { return recorder->results.size() == 1; }));
    EXPECT_TRUE(fs::is_directory(folder.file("made")));
}

// ---- icons and names ----

TEST_F(FileManagerAsync, WithoutAnIconExtractorIconsAreMissing) {
    NRef<MQDPFileJobGetIcon> job = manager->getIcon(str(folder.path()).get());
    job->completionCallbacks.addMethod(recorder.get(), &FileJobRecorder::onIcon);
    Result r = finish(job);
    EXPECT_EQ(r.status, NResultFail);
    EXPECT_FALSE(r.image);
    EXPECT_EQ(nameText(r.path.get()), folder.path());
}

TEST(FTUtils, ItemNamesFromTheOtherSide) {
    struct Case {
        const char16_t* name;
        size_t length;
        bool valid;
    } cases[] = {
        {u"file.txt", 8, true}, {u"a b", 3, true},   {u" ..", 3, true},   {u"..", 2, false},
        {u".", 1, false},       {u"   ", 3, false},  {u"", 0, false},     {u"a\\b", 3, false},
        {u"a/b", 3, false},     {u"/etc", 4, false}, {u"a\0b", 3, false},
    };
    for (const Case& c : cases) {
        NRef<NString> name = NString::stringWithCharacters(c.name, c.length);
        EXPECT_EQ(QDPFTUtils::isValidItemName(name.get()), c.valid) << nameText(name.get());
    }
    EXPECT_FALSE(QDPFTUtils::isValidItemName(nullptr));
}

}  // namespace
