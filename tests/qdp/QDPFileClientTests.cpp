// The FILE channel client against the test server's FILE side over loopback TCP, the server serving a
// temporary folder: the jobs (files, folders, listings in batches, statistics, shares, icons, failures
// and cancelled jobs), send and receive sessions of a tree with links, empty files and an empty
// folder both ways byte for byte, a 200 MB file, cancels from either side, and hostile names and
// streams that must leave nothing behind in or outside the destination.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "QDPHandshakeClient.h"
#include "QDPTestControlServer.h"
#include "QDPTestFileChannel.h"
#include "QDPTestSupport.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NFileManager.h"
#include "net/MMultichannel.h"
#include "net/NSocket.h"
#include "qdp/channels/QDPFileClient.h"
#include "qdp/channels/QDPFileClientJobs.h"
#include "support/TestFiles.h"

namespace fs = std::filesystem;

namespace {

constexpr uint8_t kFileSessionKind = 102;

// What the callbacks of the jobs reported, by job id, as text.
class Results : public NObject {
    N_OBJECT(Results)
public:
    void add(int64_t id, const std::string& event) {
        std::lock_guard<std::mutex> guard(mutex_);
        events_[id].push_back(event);
    }
    std::vector<std::string> of(int64_t id) {
        std::lock_guard<std::mutex> guard(mutex_);
        return events_[id];
    }
    bool has(int64_t id) {
        std::lock_guard<std::mutex> guard(mutex_);
        return !events_[id].empty();
    }
    static int64_t idOf(MObject* job) { return ncast<QDPFileClientJob>(job)->jobId(); }

    static void open(Results* self, NRef<MQDPFileJobOpen> job, int32_t status, uint32_t handle,
                     uint64_t size) {
        self->lastHandle = handle;
        self->add(idOf(job.get()), "open " + std::to_string(status) + " size " + std::to_string(size));
    }
    static void read(Results* self, NRef<MQDPFileJobRead> job, int32_t status, uint64_t length) {
        self->add(idOf(job.get()), "read " + std::to_string(status) + " " + std::to_string(length));
    }
    static void write(Results* self, NRef<MQDPFileJobWrite> job, int32_t status, uint64_t length) {
        self->add(idOf(job.get()), "write " + std::to_string(status) + " " + std::to_string(length));
    }
    static void result(Results* self, NRef<MQDPFileJobWithResult> job, int32_t status, NRef<NString>) {
        self->add(idOf(job.get()), "result " + std::to_string(status));
    }
    // The result with the text the server gave.
    static void resultText(Results* self, NRef<MQDPFileJobWithResult> job, int32_t status,
                           NRef<NString> text) {
        self->add(idOf(job.get()),
                  "result " + std::to_string(status) + " " + (text ? text->UTF8String() : std::string("-")));
    }
    static void openDir(Results* self, NRef<MQDPFileJobOpenDir> job, int32_t status, uint32_t handle) {
        self->lastHandle = handle;
        self->add(idOf(job.get()), "openDir " + std::to_string(status));
    }
    static void readDir(Results* self, NRef<MQDPFileJobReadDir> job, int32_t status, NRef<NArray> entries) {
        for (uint64_t i = 0; i < entries->count(); ++i)
            self->names.push_back(
                ncast<QDPFileDirEntry>(entries->objectAtIndexNoRetain(i))->name->UTF8String());
        self->add(idOf(job.get()),
                  "readDir " + std::to_string(status) + " " + std::to_string(entries->count()));
    }
    static void progress(Results* self, NRef<MQDPFileJobPathStats> job, QDPFileStatistics stats) {
        self->add(idOf(job.get()), "progress " + std::to_string(stats.files));
    }
    static void stats(Results* self, NRef<MQDPFileJobPathStats> job, int32_t status, QDPFileStatistics stats,
                      NRef<NString>) {
        self->add(idOf(job.get()),
                  "stats " + std::to_string(status) + " files " + std::to_string(stats.files) + " folders " +
                      std::to_string(stats.folders) + " links " + std::to_string(stats.symbolicLinks) +
                      " bytes " + std::to_string(stats.totalBytes));
    }
    static void icon(Results* self, NRef<MQDPFileJobGetIcon> job, int32_t status, int64_t id,
                     NRef<NData> image, NRef<NString>) {
        self->add(idOf(job.get()), "icon " + std::to_string(status) + " id " + std::to_string(id) +
                                       (image ? " image" : " no image"));
    }
    static void shares(Results* self, NRef<MQDPFileJobShares> job, int32_t status, NRef<NArray> list) {
        QDPFileClientShare* share =
            list && list->count() ? ncast<QDPFileClientShare>(list->objectAtIndexNoRetain(0)) : nullptr;
        self->add(idOf(job.get()), "shares " + std::to_string(status) + " " +
                                       (share ? share->name->UTF8String() : std::string("none")));
    }
    static void item(Results* self, NRef<MQDPFileJobSession> job, int32_t kind, NRef<NString> name) {
        self->add(idOf(job.get()), "item " + std::to_string(kind) + " " + name->UTF8String());
    }

    uint32_t lastHandle = 0;
    std::vector<std::string> names;

private:
    std::mutex mutex_;
    std::map<int64_t, std::vector<std::string>> events_;
};

// The client connected to a test server that serves a temporary folder.
class FileRig {
public:
    FileRig() : files_(remote.path()), server_(QDPTestControlServer::Config()) {}
    ~FileRig() {
        client->stop();
        handshake_->stop();
        server_.stopServing();
    }

    bool start() {
        server_.setChannelHandler(&files_);
        server_.serve();
        socket_ = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        if (!socket_ || socket_->connect(server_.server().endpoint().get(), 20.0) != NResultOK) return false;
        handshake_->credentials = makeCredentials(kQDPAuthSystemLogon, "alice", "Wonderland-7");
        if (handshake_->start(socket_.get(), kFileSessionKind) != NResultOK || !handshake_->driveToEnd())
            return false;
        client->readyCallbacks().addFunction(this->results.get(), &FileRig::onReady);
        if (client->start(handshake_->source(), handshake_->destination()) != NResultOK) return false;
        return drive([this] { return results->has(kReadyEvent); });
    }

    // Read steps until the condition holds or the transport fails; a long bound, for the 200 MB runs.
    bool drive(const std::function<bool()>& condition, double seconds = 600) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            NResult r = handshake_->source()->readOnce(0.05);
            if ((r != NResultOK && r != NResultTimeout) || std::chrono::steady_clock::now() > deadline)
                return condition();
        }
        return true;
    }

    template <class Job>
    int64_t idOf(const NRef<Job>& job) {
        return ncast<QDPFileClientJob>(job.get())->jobId();
    }
    bool answered(int64_t id) {
        return drive([&] { return results->has(id); });
    }
    // Runs a session to its completion: its result.
    int32_t runSession(const NRef<MQDPFileJobSession>& session) {
        session->completionCallbacks.addFunction(results.get(), &Results::result);
        session->itemCallbacks.addFunction(results.get(), &Results::item);
        session->start();
        int64_t id = idOf(session);
        if (!drive([&] { return results->has(id) && !hasItemsOnly(id); })) return INT32_MIN;
        return std::stoi(lastResult(id).substr(7));
    }
    bool hasItemsOnly(int64_t id) {
        for (const std::string& event : results->of(id))
            if (event.rfind("result ", 0) == 0) return false;
        return true;
    }
    std::string lastResult(int64_t id) {
        std::string last;
        for (const std::string& event : results->of(id))
            if (event.rfind("result ", 0) == 0) last = event;
        return last;
    }
    QDPTestFileChannel& files() { return files_; }
    // The most bytes the client's channel queue held at any look so far.
    uint64_t deepestQueue() {
        NRef<MMultichannelDest> multichannel = handshake_->destination()->multichannel();
        NRef<NOutputStream> stream =
            multichannel ? multichannel->streamForChannel(client->channelId()) : nullptr;
        MOutputStreamBufferInfo* info = stream ? ncast<MOutputStreamBufferInfo>(stream.get()) : nullptr;
        queueSeen_ = queueSeen_ || info;
        if (info) deepest_ = std::max(deepest_, info->bufferedBytes());
        return deepest_;
    }

    TempFolder remote{"qdpfile-remote"};
    TempFolder local{"qdpfile-local"};
    NRef<Results> results = nnew<Results>();
    NRef<QDPFileClient> client = nnew<QDPFileClient>();

private:
    static constexpr int64_t kReadyEvent = -100;
    static void onReady(Results* self, NRef<MQDPFileClient>) { self->add(kReadyEvent, "ready"); }

    QDPTestFileChannel files_;
    QDPTestControlServer server_;
    NRef<HandshakeClient> handshake_ = nnew<HandshakeClient>();
    NRef<NSocket> socket_;
    uint64_t deepest_ = 0;

public:
    bool queueSeen_ = false;
};

}  // namespace

namespace {

// One line per item below the root: "d path", "f path size content" (content only for small files),
// "l path -> target"; sorted.
std::vector<std::string> treeOf(const std::string& root) {
    std::vector<std::string> lines;
    std::error_code error;
    for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
         it.increment(error)) {
        std::string relative = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            lines.push_back("l " + relative + " -> " + fs::read_symlink(it->path()).string());
        } else if (it->is_directory()) {
            lines.push_back("d " + relative);
        } else {
            uint64_t size = fs::file_size(it->path());
            lines.push_back("f " + relative + " " + std::to_string(size) + " " +
                            (size <= 1 << 20 ? readFile(it->path().string()) : std::string("(large)")));
        }
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string patterned(uint64_t size, uint32_t seed) {
    std::string bytes(size, '\0');
    uint32_t state = seed;
    for (char& byte : bytes) {
        state = state * 1664525u + 1013904223u;
        byte = char(state >> 24);
    }
    return bytes;
}

// A tree with files (one across a block boundary), an empty file, an empty folder, nested folders and
// links to a file, to a folder and to nothing.
void makeTree(const std::string& root) {
    fs::create_directories(root + "/sub/deeper");
    fs::create_directories(root + "/emptydir");
    ASSERT_TRUE(writeFile(root + "/a.txt", "alpha"));
    ASSERT_TRUE(writeFile(root + "/empty.bin", ""));
    ASSERT_TRUE(writeFile(root + "/sub/b.bin", patterned(QDPFileClient::kTransferBufferSize + 4321, 7)));
    ASSERT_TRUE(writeFile(root + "/sub/deeper/c.txt", "c"));
    fs::create_symlink("a.txt", root + "/link-to-a");
    fs::create_symlink("sub", root + "/link-to-sub");
    fs::create_symlink("nowhere", root + "/dangling");
}

bool sameFiles(const std::string& first, const std::string& second) {
    std::ifstream a(first, std::ios::binary);
    std::ifstream b(second, std::ios::binary);
    std::vector<char> x(1 << 20);
    std::vector<char> y(1 << 20);
    while (a && b) {
        a.read(x.data(), std::streamsize(x.size()));
        b.read(y.data(), std::streamsize(y.size()));
        if (a.gcount() != b.gcount() || !std::equal(x.begin(), x.begin() + a.gcount(), y.begin()))
            return false;
    }
    return !a && !b;
}

TEST(QDPFileClient, RunsFileAndFolderJobsAgainstTheServer) {
    FileRig rig;
    ASSERT_TRUE(rig.start());
    QDPFileClient* client = rig.client.get();
    Results* results = rig.results.get();
    EXPECT_EQ(client->serverCapsValue(), '/');

    NRef<MQDPFileJobOpen> created = client->open(NSTR("/notes.txt"), kQDPFileAccessWrite, 1);
    EXPECT_EQ(rig.idOf(created), 0);  // the first job takes id 0, like the hello
    created->completionCallbacks.addFunction(results, &Results::open);
    created->start();
    ASSERT_TRUE(rig.answered(0));
    EXPECT_EQ(results->of(0), std::vector<std::string>{"open 0 size 0"});
    uint32_t handle = results->lastHandle;
    NRef<MQDPFileJobWrite> write = client->write(handle, 0, "hello world", 11);
    write->completionCallbacks.addFunction(results, &Results::write);
    write->start();
    NRef<MQDPFileJobWithResult> close = client->close(handle);
    close->completionCallbacks.addFunction(results, &Results::result);
    close->start();
    ASSERT_TRUE(rig.answered(rig.idOf(close)));
    EXPECT_EQ(results->of(rig.idOf(write)), std::vector<std::string>{"write 0 11"});
    EXPECT_EQ(results->of(rig.idOf(close)), std::vector<std::string>{"result 0"});
    EXPECT_EQ(readFile(rig.remote.file("notes.txt")), "hello world");

    // Reading back: the reply's bytes land in the caller's buffer.
    NRef<MQDPFileJobOpen> reopen = client->open(NSTR("/notes.txt"), kQDPFileAccessRead, 0);
    reopen->completionCallbacks.addFunction(results, &Results::open);
    reopen->start();
    ASSERT_TRUE(rig.answered(rig.idOf(reopen)));
    EXPECT_EQ(results->of(rig.idOf(reopen)), std::vector<std::string>{"open 0 size 11"});
    char buffer[8] = {};
    NRef<MQDPFileJobRead> read = client->read(results->lastHandle, 6, buffer, 5);
    read->completionCallbacks.addFunction(results, &Results::read);
    read->start();
    ASSERT_TRUE(rig.answered(rig.idOf(read)));
    EXPECT_EQ(results->of(rig.idOf(read)), std::vector<std::string>{"read 0 5"});
    EXPECT_EQ(std::string(buffer), "world");

    struct Step {
        NRef<MQDPFileJobWithResult> job;
        const char* expected;
    };
    const Step steps[] = {
        {client->createDir(NSTR("/made/deep"), true), "result -506"},  // the server makes no parents
        {client->createDir(NSTR("/made"), true), "result 0"},
        {client->moveItem(NSTR("/notes.txt"), NSTR("/made/notes.txt")), "result 0"},
        {client->createDir(NSTR("/made"), false), "result -503"},
    };
    for (const Step& step : steps) {
        step.job->completionCallbacks.addFunction(results, &Results::result);
        step.job->start();
        ASSERT_TRUE(rig.answered(rig.idOf(step.job)));
        EXPECT_EQ(results->of(rig.idOf(step.job)), std::vector<std::string>{step.expected});
    }
    EXPECT_EQ(readFile(rig.remote.file("made/notes.txt")), "hello world");

    NRef<MQDPFileJobPathStats> stats = client->pathStats(NSTR("/made"));
    stats->progressCallbacks.addFunction(results, &Results::progress);
    stats->completionCallbacks.addFunction(results, &Results::stats);
    stats->start();
    NRef<MQDPFileJobShares> shares = client->shares();
    shares->completionCallbacks.addFunction(results, &Results::shares);
    shares->start();
    NRef<MQDPFileJobGetIcon> icon = client->getIcon(NSTR("/made"));
    icon->completionCallbacks.addFunction(results, &Results::icon);
    icon->start();
    NRef<MQDPFileJobOpen> missing = client->open(NSTR("/missing"), kQDPFileAccessRead, 0);
    missing->completionCallbacks.addFunction(results, &Results::open);
    missing->start();
    ASSERT_TRUE(rig.answered(rig.idOf(missing)));
    EXPECT_EQ(results->of(rig.idOf(stats)),
              (std::vector<std::string>{"progress 1", "stats 0 files 1 folders 1 links 0 bytes 11"}));
    EXPECT_EQ(results->of(rig.idOf(shares)), std::vector<std::string>{"shares 0 Test root"});
    EXPECT_EQ(results->of(rig.idOf(icon)), std::vector<std::string>{"icon 0 id 7 no image"});
    EXPECT_EQ(results->of(rig.idOf(missing)), std::vector<std::string>{"open -506 size 0"});

    // A cancelled job's reply is dropped; it no longer counts as active.
    NRef<MQDPFileJobWithResult> late = client->createDir(NSTR("/late"), false);
    late->completionCallbacks.addFunction(results, &Results::result);
    late->start();
    client->cancel(late.get());
    EXPECT_FALSE(client->hasActiveJobs());
    NRef<MQDPFileJobWithResult> after = client->deleteItem(NSTR("/made/notes.txt"));
    after->completionCallbacks.addFunction(results, &Results::result);
    after->start();
    ASSERT_TRUE(rig.answered(rig.idOf(after)));
    EXPECT_FALSE(results->has(rig.idOf(late)));
    EXPECT_TRUE(fs::is_directory(rig.remote.file("late")));
    EXPECT_FALSE(fs::exists(rig.remote.file("made/notes.txt")));
    EXPECT_FALSE(client->hasActiveJobs());
    EXPECT_GE(client->bytesSent(), 11);
    EXPECT_GE(client->bytesReceived(), 5);
}

// A deletion takes a folder with everything in it, as on a computer's side; one that fails says why.
TEST(QDPFileClient, DeletesAFolderWithItsContentsAndAFailedDeletionSaysWhy) {
    FileRig rig;
    fs::create_directories(rig.remote.file("full/sub"));
    ASSERT_TRUE(writeFile(rig.remote.file("full/sub/x.txt"), "x"));
    fs::create_symlink(rig.local.path(), rig.remote.file("full/outside"));
    ASSERT_TRUE(writeFile(rig.local.file("kept.txt"), "kept"));
    ASSERT_TRUE(rig.start());
    const struct {
        const char* path;
        const char* expected;
    } cases[] = {{"/full", "result 0 -"}, {"/absent", "result -506 No such file or directory"}};
    for (const auto& c : cases) {
        NRef<MQDPFileJobWithResult> job = rig.client->deleteItem(NString::stringWithUTF8String(c.path).get());
        job->completionCallbacks.addFunction(rig.results.get(), &Results::resultText);
        job->start();
        ASSERT_TRUE(rig.answered(rig.idOf(job)));
        EXPECT_EQ(rig.results->of(rig.idOf(job)), std::vector<std::string>{c.expected}) << c.path;
    }
    EXPECT_FALSE(fs::exists(rig.remote.file("full")));
    EXPECT_EQ(readFile(rig.local.file("kept.txt")), "kept");  // a link in the tree is not followed
}

// A session's speed: from half a second after its first bytes the mean so far, then sampled every
// two seconds.
TEST(QDPFileClient, ASessionsSpeedShowsFromItsFirstHalfSecond) {
    NRef<QDPFileClient> client = nnew<QDPFileClient>();
    NRef<NArray> none = NArray::array();
    NRef<QDPFileClientSessionJob> job =
        nnew<QDPFileClientSessionJob>(client.get(), 1, false, none.get(), none.get());
    const struct {
        int64_t at;  // microseconds
        int64_t bytes;
        int64_t speed;
    } steps[] = {{0, 1000, 0},          {250000, 1000, 0},     {500000, 1000, 4000}, {1000000, 2000, 4000},
                 {2000000, 1000, 2500}, {3000000, 4000, 2500}, {4000000, 2000, 3000}};
    for (const auto& step : steps) {
        job->addBytesAt(step.bytes, step.at);
        EXPECT_EQ(job->progress().rate(), step.speed) << step.at;
    }
}

TEST(QDPFileClient, ShareRecordsDescribeThemselves) {
    NRef<QDPFileClientShare> share = nnew<QDPFileClientShare>();
    EXPECT_STREQ(share->description()->UTF8String(), "<FileClientShare: [NULL], [NULL], flags 0x00000000>\n");
    share->path = str("/Volumes/Data");
    share->name = str("Data");
    share->flags = kQDPFileShareReadable | kQDPFileShareWritable;
    EXPECT_STREQ(share->description()->UTF8String(),
                 "<FileClientShare: [/Volumes/Data], [Data], flags 0x00000003>\n");
}

// A job asked for before the channel is open is answered at once instead of waiting forever.
TEST(QDPFileClient, JobBeforeTheChannelOpensFailsAtOnce) {
    NRef<QDPFileClient> client = nnew<QDPFileClient>();
    NRef<Results> results = nnew<Results>();
    NRef<MQDPFileJobOpen> open =
        client->open(str("/tmp/x").get(), kQDPFileAsyncAccessRead, kQDPFileAsyncOpenExisting);
    open->completionCallbacks.addFunction(results.get(), &Results::open);
    open->start();
    EXPECT_EQ(results->of(Results::idOf(open.get())),
              std::vector<std::string>{"open " + std::to_string(NResultNotReady.code()) + " size 0"});
    EXPECT_FALSE(client->hasActiveJobs());
}

TEST(QDPFileClient, ListsTenThousandEntriesInBatches) {
    FileRig rig;
    fs::create_directories(rig.remote.file("big"));
    for (int i = 0; i < 10000; ++i) {
        int fd = ::open(rig.remote.file("big/entry-" + std::to_string(i)).c_str(), O_CREAT | O_WRONLY, 0644);
        ASSERT_GE(fd, 0);
        ::close(fd);
    }
    ASSERT_TRUE(rig.start());
    QDPFileClient* client = rig.client.get();
    Results* results = rig.results.get();
    NRef<MQDPFileJobOpenDir> open = client->openDir(NSTR("/big"));
    open->completionCallbacks.addFunction(results, &Results::openDir);
    open->start();
    ASSERT_TRUE(rig.answered(rig.idOf(open)));
    ASSERT_EQ(results->of(rig.idOf(open)), std::vector<std::string>{"openDir 0"});
    uint32_t handle = results->lastHandle;
    std::vector<std::string> batches;
    for (;;) {
        NRef<MQDPFileJobReadDir> read = client->readDir(handle, 1000);
        read->completionCallbacks.addFunction(results, &Results::readDir);
        read->start();
        ASSERT_TRUE(rig.answered(rig.idOf(read)));
        batches.push_back(results->of(rig.idOf(read)).front());
        if (batches.back() != "readDir 0 1000" || batches.size() > 11) break;
    }
    std::vector<std::string> expected(10, "readDir 0 1000");
    expected.push_back("readDir -103 0");
    EXPECT_EQ(batches, expected);
    std::vector<std::string> names = results->names;
    std::sort(names.begin(), names.end());
    EXPECT_EQ(std::unique(names.begin(), names.end()), names.end());
    EXPECT_EQ(names.size(), 10000u);
    NRef<MQDPFileJobWithResult> close = client->closeDir(handle);
    close->completionCallbacks.addFunction(results, &Results::result);
    close->start();
    ASSERT_TRUE(rig.answered(rig.idOf(close)));
    EXPECT_EQ(results->of(rig.idOf(close)), std::vector<std::string>{"result 0"});
}

TEST(QDPFileClient, SendsAndReceivesATreeWithLinksAndEmptyItemsByteForByte) {
    FileRig rig;
    makeTree(rig.local.file("tree"));
    // A sent file keeps its modification time and its permissions.
    const struct timespec written[2] = {{0, UTIME_OMIT}, {1577934245, 0}};  // 2020-01-02 03:04:05 UTC
    ASSERT_EQ(::utimensat(AT_FDCWD, rig.local.file("tree/sub/b.bin").c_str(), written, 0), 0);
    ASSERT_EQ(::chmod(rig.local.file("tree/sub/b.bin").c_str(), 0640), 0);
    ASSERT_TRUE(rig.start());
    NRef<NArray> items = NArray::arrayWithObject(rig.local.nfile("tree").get());
    NRef<MQDPFileJobSession> send = rig.client->sendSession(items.get(), NSTR("/"));
    ASSERT_EQ(rig.runSession(send), 0) << ::testing::PrintToString(rig.results->of(rig.idOf(send)));
    EXPECT_EQ(treeOf(rig.remote.file("tree")), treeOf(rig.local.file("tree")));
    struct stat sent {};
    ASSERT_EQ(::stat(rig.remote.file("tree/sub/b.bin").c_str(), &sent), 0);
    EXPECT_EQ(sent.st_mtim.tv_sec, 1577934245);
    EXPECT_EQ(sent.st_mode & 07777, 0640u);
    EXPECT_TRUE(rig.files().sendSessionFinished(rig.idOf(send)));
    QDPFileSessionProgress progress;
    ASSERT_EQ(rig.client->sessionProgress(send.get(), &progress), NResultOK);
    EXPECT_EQ(progress.totalsKnown, 1);
    EXPECT_EQ(progress.filesTotal, 4);
    EXPECT_EQ(progress.foldersTotal, 4);
    EXPECT_EQ(progress.linksTotal, 3);
    EXPECT_EQ(progress.bytesDone, progress.bytesTotal);
    std::vector<std::string> events = rig.results->of(rig.idOf(send));
    EXPECT_NE(std::find(events.begin(), events.end(), "item 2 tree/link-to-sub"), events.end());
    EXPECT_NE(std::find(events.begin(), events.end(), "item 1 tree/sub/deeper/c.txt"), events.end());

    fs::create_directories(rig.local.file("back"));
    NRef<NArray> remote = NArray::arrayWithObject(NSTR("/tree"));
    NRef<MQDPFileJobSession> receive =
        rig.client->receiveSession(remote.get(), rig.local.nfile("back").get());
    ASSERT_EQ(rig.runSession(receive), 0);
    EXPECT_EQ(treeOf(rig.local.file("back/tree")), treeOf(rig.remote.file("tree")));
    bool seen = false;
    ASSERT_TRUE(rig.drive([&] { return rig.files().statusFor(rig.idOf(receive), &seen), seen; }));
    EXPECT_EQ(rig.files().statusFor(rig.idOf(receive), &seen), 0);
    EXPECT_FALSE(rig.client->hasActiveJobs());
    // Received permissions never carry execute, set-id or sticky bits for files.
    ASSERT_EQ(::chmod(rig.remote.file("tree/a.txt").c_str(), 06755), 0);
    fs::create_directories(rig.local.file("again"));
    NRef<NArray> one = NArray::arrayWithObject(NSTR("/tree/a.txt"));
    ASSERT_EQ(rig.runSession(rig.client->receiveSession(one.get(), rig.local.nfile("again").get())), 0);
    struct stat info {};
    ASSERT_EQ(::stat(rig.local.file("again/a.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0644u);
    // A name too long for the usual hidden part name still arrives.
    const std::string longName(250, 'n');
    ASSERT_TRUE(writeFile(rig.remote.file(longName), "long"));
    NRef<NArray> named = NArray::arrayWithObject(str("/" + longName).get());
    ASSERT_EQ(rig.runSession(rig.client->receiveSession(named.get(), rig.local.nfile("again").get())), 0);
    EXPECT_EQ(readFile(rig.local.file("again/" + longName)), "long");
}

TEST(QDPFileClient, MovesA200MegabyteFileBothWays) {
    FileRig rig;
    constexpr uint64_t kSize = 200ull << 20;
    {
        std::ofstream out(rig.local.file("big.bin"), std::ios::binary);
        std::string block = patterned(1 << 20, 99);
        for (uint64_t done = 0; done < kSize; done += block.size()) {
            block[0] = char(done >> 20);  // no two megabytes alike
            out.write(block.data(), std::streamsize(block.size()));
        }
    }
    ASSERT_TRUE(rig.start());
    NRef<NArray> items = NArray::arrayWithObject(rig.local.nfile("big.bin").get());
    NRef<MQDPFileJobSession> send = rig.client->sendSession(items.get(), NSTR("/"));
    send->completionCallbacks.addFunction(rig.results.get(), &Results::result);
    send->start();
    ASSERT_TRUE(rig.drive([&] { return rig.deepestQueue(), rig.results->has(rig.idOf(send)); }));
    EXPECT_EQ(rig.results->of(rig.idOf(send)), std::vector<std::string>{"result 0"});
    EXPECT_TRUE(sameFiles(rig.local.file("big.bin"), rig.remote.file("big.bin")));
    // The sender never queues more than the limit and one block of file data on top.
    EXPECT_TRUE(rig.queueSeen_);
    EXPECT_LE(rig.deepestQueue(), QDPFileClient::kSendQueueLimit + QDPFileClient::kTransferBufferSize + 64);
    fs::create_directories(rig.local.file("back"));
    NRef<NArray> remote = NArray::arrayWithObject(NSTR("/big.bin"));
    ASSERT_EQ(rig.runSession(rig.client->receiveSession(remote.get(), rig.local.nfile("back").get())), 0);
    EXPECT_TRUE(sameFiles(rig.remote.file("big.bin"), rig.local.file("back/big.bin")));
    EXPECT_GE(rig.client->bytesSent(), int64_t(kSize));
    EXPECT_GE(rig.client->bytesReceived(), int64_t(kSize));
}

// Cancels its session when the named item starts (on the send thread).
class CancelAtItem : public NObject {
    N_OBJECT(CancelAtItem)
public:
    static void onItem(CancelAtItem* self, NRef<MQDPFileJobSession> job, int32_t, NRef<NString> name) {
        if (std::string(name->UTF8String()) == self->name) self->client->cancel(job.get());
    }
    NRef<QDPFileClient> client;
    std::string name;
};

// A send session cancelled as an item starts, and halfway through a file's data: the server hears the
// cancel at once (SessionCancel) and the sender's status -14 after it; the files sent before are
// whole, and nothing stands under the cancelled file's name, nor under its partial name.
TEST(QDPFileClient, ACancelledSendTellsTheServerAndLeavesNothingUnderTheFilesName) {
    for (bool halfway : {false, true}) {
        SCOPED_TRACE(halfway ? "halfway through the file" : "as the file starts");
        FileRig rig;
        constexpr uint64_t kSecondSize = 8 << 20;
        fs::create_directories(rig.local.file("pair"));
        ASSERT_TRUE(writeFile(rig.local.file("pair/first.bin"), patterned(1 << 20, 1)));
        ASSERT_TRUE(writeFile(rig.local.file("pair/second.bin"), patterned(kSecondSize, 2)));
        ASSERT_TRUE(rig.start());
        NRef<NArray> items = NArray::arrayWithObject(rig.local.nfile("pair").get());
        NRef<MQDPFileJobSession> send = rig.client->sendSession(items.get(), NSTR("/"));
        NRef<CancelAtItem> canceller = nnew<CancelAtItem>();
        canceller->client = rig.client;
        canceller->name = halfway ? "" : "pair/second.bin";
        send->itemCallbacks.addFunction(canceller.get(), &CancelAtItem::onItem);
        send->completionCallbacks.addFunction(rig.results.get(), &Results::result);
        const int64_t id = rig.idOf(send);
        if (halfway) {
            // The server stops reading a quarter into the second file; the sender waits for room.
            rig.files().holdSendAfter((1u << 20) + kSecondSize / 4);
        }
        send->start();
        if (halfway) {
            ASSERT_TRUE(rig.drive([&] { return rig.files().sendHeld(); }));
            rig.client->cancel(send.get());
            rig.files().release();
        }
        bool seen = false;
        ASSERT_TRUE(rig.drive([&] { return rig.files().statusFor(id, &seen), seen; }));
        EXPECT_EQ(rig.files().statusFor(id, &seen), -14);
        EXPECT_TRUE(rig.files().sendSessionCancelled(id));
        EXPECT_LT(rig.files().bytesTaken(), (1u << 20) + kSecondSize);
        EXPECT_FALSE(rig.results->has(id));
        EXPECT_TRUE(sameFiles(rig.local.file("pair/first.bin"), rig.remote.file("pair/first.bin")));
        EXPECT_EQ(treeOf(rig.remote.file("pair")),
                  std::vector<std::string>{"f first.bin 1048576 " + patterned(1 << 20, 1)});
        ASSERT_TRUE(rig.drive([&] { return !rig.client->hasActiveJobs(); }));
        send->itemCallbacks.removeAll();  // the record holds the client
    }
}

TEST(QDPFileClient, CancelledReceiveSessionsLeaveNoPartBehind) {
    for (bool byServer : {false, true}) {
        SCOPED_TRACE(byServer ? "cancelled by the server" : "cancelled by the user");
        FileRig rig;
        ASSERT_TRUE(writeFile(rig.remote.file("big.bin"), patterned(4 << 20, 5)));
        ASSERT_TRUE(rig.start());
        rig.files().holdReceiveAfter(4);  // statistics, the item and two blocks
        NRef<NArray> remote = NArray::arrayWithObject(NSTR("/big.bin"));
        NRef<MQDPFileJobSession> receive =
            rig.client->receiveSession(remote.get(), rig.local.nfile("").get());
        receive->completionCallbacks.addFunction(rig.results.get(), &Results::result);
        receive->start();
        QDPFileSessionProgress progress;
        ASSERT_TRUE(rig.drive([&] {
            return rig.client->sessionProgress(receive.get(), &progress) == NResultOK &&
                   progress.bytesDone == int64_t(2 * QDPTestFileChannel::kBlockSize);
        }));
        EXPECT_TRUE(fs::exists(rig.local.file(".big.bin.part")));
        bool seen = false;
        if (byServer) {
            rig.files().cancelReceive();
            ASSERT_TRUE(rig.drive([&] { return rig.files().statusFor(rig.idOf(receive), &seen), seen; }));
            EXPECT_EQ(rig.files().statusFor(rig.idOf(receive), &seen), -14);
        } else {
            rig.client->cancel(receive.get());
            ASSERT_TRUE(rig.drive([&] { return rig.files().sessionCancels() == 1; }));
        }
        EXPECT_TRUE(fs::is_empty(rig.local.path()));
        EXPECT_FALSE(rig.results->has(rig.idOf(receive)));
        EXPECT_FALSE(rig.client->hasActiveJobs());
        // The server sends nothing more of the cancelled session: the next one brings its own file
        // alone.
        ASSERT_TRUE(writeFile(rig.remote.file("small.bin"), "small"));
        NRef<NArray> small = NArray::arrayWithObject(NSTR("/small.bin"));
        EXPECT_EQ(rig.runSession(rig.client->receiveSession(small.get(), rig.local.nfile("").get())), 0);
        EXPECT_EQ(readFile(rig.local.file("small.bin")), "small");
    }
}

NRef<QDPFileMessage> createItem(NString* name, uint8_t kind, uint64_t size = 0,
                                const char* target = nullptr) {
    NRef<QDPFileMessageCreateItem> item = nnew<QDPFileMessageCreateItem>();
    item->name = NRef<NString>(name);
    item->kind = kind;
    item->size = size;
    if (target) item->linkTarget = str(target);
    item->attributes = NDictionary::dictionary();
    return NRef<QDPFileMessage>(item.get());
}

NRef<QDPFileMessage> fileData(const std::string& bytes) {
    NRef<QDPFileMessageFileData> data = nnew<QDPFileMessageFileData>();
    data->data = NData::dataWithBytes(bytes.data(), bytes.size());
    return NRef<QDPFileMessage>(data.get());
}

NRef<QDPFileMessage> empty(uint8_t type) {
    return NRef<QDPFileMessage>(nnew<QDPFileMessageEmpty>(type).get());
}

TEST(QDPFileClient, RefusesHostileNamesAndStreamsWithNothingWrittenOutside) {
    const char16_t withZero[] = {u'a', 0, u'b'};
    struct Case {
        const char* what;
        std::vector<NRef<QDPFileMessage>> script;
        int32_t result;
        int64_t wire;
    };
    const Case cases[] = {
        {"dot dot", {createItem(NSTR(".."), kQDPFileItemFolder)}, -510, -1},
        {"dot", {createItem(NSTR("."), kQDPFileItemFolder)}, -510, -1},
        {"a slash", {createItem(NSTR("a/b"), kQDPFileItemFile)}, -510, -1},
        {"an absolute name", {createItem(NSTR("/tmp/escaped"), kQDPFileItemFile)}, -510, -1},
        {"a backslash", {createItem(NSTR("x\\y"), kQDPFileItemFile)}, -510, -1},
        {"white space only", {createItem(NSTR("   "), kQDPFileItemFile)}, -510, -1},
        {"no name", {createItem(nullptr, kQDPFileItemFile)}, -510, -1},
        {"a zero character",
         {createItem(NString::stringWithCharacters(withZero, 3).get(), kQDPFileItemFile)},
         -510,
         -1},
        {"an existing item", {createItem(NSTR("taken"), kQDPFileItemFile)}, -503, -8},
        {"data past the announced size",
         {createItem(NSTR("f"), kQDPFileItemFile, 4), fileData("12345678")},
         -4,
         -1},
        {"a file that ends short",
         {createItem(NSTR("g"), kQDPFileItemFile, 10), fileData("1234"), empty(kQDPFileSessionFinish)},
         -103,
         -2},
        {"a level up at the top", {empty(kQDPFileSessionLevelUp)}, -8, -4},
        {"a folder through a link",
         {createItem(NSTR("out"), kQDPFileItemLink, 0, ".."), createItem(NSTR("out"), kQDPFileItemFolder)},
         -503,
         -8},
    };
    FileRig rig;
    ASSERT_TRUE(rig.start());
    int index = 0;
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        std::string dest = rig.local.file("dest-" + std::to_string(index++));
        fs::create_directories(dest);
        ASSERT_TRUE(writeFile(dest + "/taken", "mine"));
        std::vector<std::string> before = treeOf(rig.local.path());
        rig.files().setReceiveScript(test.script);
        NRef<NArray> remote = NArray::arrayWithObject(NSTR("/anything"));
        NRef<MQDPFileJobSession> receive = rig.client->receiveSession(remote.get(), str(dest).get());
        EXPECT_EQ(rig.runSession(receive), test.result);
        bool seen = false;
        ASSERT_TRUE(rig.drive([&] { return rig.files().statusFor(rig.idOf(receive), &seen), seen; }));
        EXPECT_EQ(rig.files().statusFor(rig.idOf(receive), &seen), test.wire);
        std::vector<std::string> after = treeOf(rig.local.path());
        after.erase(std::remove(after.begin(), after.end(),
                                "l " + dest.substr(rig.local.path().size() + 1) + "/out -> .."),
                    after.end());
        EXPECT_EQ(after, before);
        EXPECT_EQ(readFile(dest + "/taken"), "mine");
    }
    EXPECT_FALSE(fs::exists("/tmp/escaped"));
    EXPECT_EQ(treeOf(rig.remote.path()), std::vector<std::string>{});
}

}  // namespace
