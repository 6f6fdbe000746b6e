// The download queue against the scripted HTTP server: outcomes by status, order of items, in-memory
// and file items, cancelling.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <string>
#include <vector>

#include "HTTPClientTestSupport.h"
#include "foundation/containers/NData.h"
#include "http/NDownloadQueue.h"
#include "peers/PeerProcess.h"

namespace {

using httptest::ns;
using httptest::plainURL;
using httptest::runLoopUntil;

class QueueRecorder : public NObject, public MDownloadQueueDelegate {
    N_OBJECT(QueueRecorder)
public:
    std::vector<std::string> events;  // "progress <url> <bytes>", "finished <url>", "failed <url> <code>"
    std::vector<NRef<NDownloadQueueItem>> ended;
    NRef<NDownloadQueue> queue;

    void* cast(const char* token) override {
        N_CAST_AS(QueueRecorder)
        N_CAST_AS(MDownloadQueueDelegate)
        return NObject::cast(token);
    }
    void downloadProgress(NDownloadQueue* q, NDownloadQueueItem* item) override {
        EXPECT_EQ(q, queue.get());
        events.push_back("progress " + httptest::sv(item->URL()) + " " +
                         std::to_string(item->bytesReceived()));
        if (item->data()) {
            EXPECT_EQ(uint64_t(item->bytesReceived()), item->data()->length());
        }
    }
    void downloadFinished(NDownloadQueue*, NDownloadQueueItem* item) override {
        events.push_back("finished " + httptest::sv(item->URL()));
        ended.push_back(NRef<NDownloadQueueItem>(item));
    }
    void downloadFailed(NDownloadQueue*, NDownloadQueueItem* item, int32_t code) override {
        events.push_back("failed " + httptest::sv(item->URL()) + " " + std::to_string(code));
        ended.push_back(NRef<NDownloadQueueItem>(item));
    }
    bool hasEnded(size_t n) const { return ended.size() >= n; }
    int progressCount(const std::string& url) const {
        int n = 0;
        for (const std::string& e : events) n += e.rfind("progress " + url + " ", 0) == 0;
        return n;
    }
};

struct QueueFixture {
    NRef<NRunLoop> loop = NRunLoop::newRunLoop();
    NRef<NDownloadQueue> queue = nnew<NDownloadQueue>();
    NRef<QueueRecorder> recorder = nnew<QueueRecorder>();
    QueueFixture() {
        queue->setRunLoop(loop.get());
        recorder->queue = queue;
    }
    ~QueueFixture() {
        queue->cancelAll();
        loop->stop();
    }
    NRef<NDownloadQueueItem> add(const std::string& url) {
        NRef<NDownloadQueueItem> item = nnew<NDownloadQueueItem>(ns(url).get());
        queue->addItem(item.get(), recorder.get());
        return item;
    }
    bool runUntilEnded(size_t n) {
        return runLoopUntil(loop.get(), [&] { return recorder->hasEnded(n); });
    }
};

TEST(DownloadQueue, OutcomeFollowsTheStatus) {
    struct Case {
        std::string path;
        int32_t failure;  // 0: finished; -600 the queue's code; 1: the connection's own (negative) code
        int64_t length;   // body bytes of a finished item
    } cases[] = {
        {"/len?n=100000", 0, 100000},
        {"/redirect?code=206", 0, 5},      // 206 is a success
        {"/chain?n=2", 0, 4},              // followed redirects are never seen
        {"/redirect?code=207", -600, -1},  // outside 200 to 206
        {"/missing", -600, -1},            // 404
        {"/short?n=1000", 1, -1},          // cut short
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QueueFixture f;
        const std::string url = plainURL(c.path);
        NRef<NDownloadQueueItem> item = f.add(url);
        ASSERT_TRUE(f.runUntilEnded(1)) << f.recorder->events.size();
        ASSERT_EQ(f.recorder->events.back().rfind(c.failure == 0 ? "finished" : "failed", 0), 0u)
            << f.recorder->events.back();
        EXPECT_EQ(f.queue->count(), 0u);
        EXPECT_FALSE(f.queue->busy());
        if (c.failure == 0) {
            EXPECT_EQ(item->bytesReceived(), c.length);
            EXPECT_EQ(int64_t(item->data()->length()), c.length);
        } else if (c.failure == -600) {
            EXPECT_EQ(f.recorder->events.back(), "failed " + url + " -600");
            EXPECT_EQ(f.recorder->progressCount(url), 0);  // a refused body is never stored
        } else {
            const std::string& last = f.recorder->events.back();
            EXPECT_LT(std::stoi(last.substr(last.rfind(' ') + 1)), 0) << last;
        }
    }
}

TEST(DownloadQueue, InMemoryRoomFromAnAnnouncedLengthIsBounded) {
    // Two thousand million bytes announced, none sent: the item reserved no more than its bound.
    QueueFixture f;
    NRef<NDownloadQueueItem> item = f.add(plainURL("/badlength?v=2000000000"));
    ASSERT_TRUE(f.runUntilEnded(1));
    EXPECT_EQ(item->expectedContentLength(), 2000000000);
    EXPECT_EQ(f.recorder->events.back().rfind("failed", 0), 0u) << f.recorder->events.back();
    EXPECT_EQ(item->data()->capacity(), kNDownloadQueueReservedBytes);
    EXPECT_EQ(item->data()->length(), 0u);
}

TEST(DownloadQueue, ItemsRunOneAfterTheOtherAndFailuresDoNotStopTheQueue) {
    QueueFixture f;
    const std::string first = plainURL("/len?n=300000");
    const std::string missing = plainURL("/missing");
    const std::string last = plainURL("/len?n=10");
    f.add(first);
    f.add("");
    f.add(missing);
    f.add(last);
    // The unparsable URL waits its turn; nothing has ended yet.
    EXPECT_TRUE(f.recorder->events.empty());
    ASSERT_TRUE(f.runUntilEnded(4));
    std::vector<std::string> order;
    for (const std::string& e : f.recorder->events) {
        if (e.rfind("progress", 0) != 0) order.push_back(e);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"finished " + first, "failed  -600",
                                               "failed " + missing + " -600", "finished " + last}));
    // Every progress of the first item comes before its end, and the data grew with each block.
    size_t firstEnd = 0;
    while (f.recorder->events[firstEnd] != "finished " + first) ++firstEnd;
    EXPECT_EQ(f.recorder->progressCount(first),
              int(std::count_if(f.recorder->events.begin(), f.recorder->events.begin() + long(firstEnd),
                                [](const std::string& e) { return e.rfind("progress", 0) == 0; })));
}

TEST(DownloadQueue, UnparsableURLFailsInsideAddItem) {
    QueueFixture f;
    f.add("");
    ASSERT_EQ(f.recorder->events, (std::vector<std::string>{"failed  -600"}));
    EXPECT_FALSE(f.queue->busy());
}

TEST(DownloadQueue, ExpectedContentLength) {
    struct Case {
        std::string path;
        int64_t expected;
    } cases[] = {{"/len?n=5000", 5000}, {"/eof?n=10", -1}, {"/badlength?v=99999999999", -1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        QueueFixture f;
        NRef<NDownloadQueueItem> item = f.add(plainURL(c.path));
        EXPECT_EQ(item->expectedContentLength(), -1);  // no response yet
        ASSERT_TRUE(runLoopUntil(f.loop.get(), [&] { return item->response() || f.recorder->hasEnded(1); }));
        if (item->response()) {
            EXPECT_EQ(item->expectedContentLength(), c.expected);
        }
    }
}

TEST(DownloadQueue, FileItems) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    QueueFixture f;
    const std::string full = folder.file("full.bin");
    const std::string empty = folder.file("empty.bin");
    NRef<NDownloadQueueItem> written =
        nnew<NDownloadQueueItem>(ns(plainURL("/len?n=70000")).get(), ns(full).get());
    NRef<NDownloadQueueItem> none = nnew<NDownloadQueueItem>(ns(plainURL("/len?n=0")).get(), ns(empty).get());
    NRef<NDownloadQueueItem> unwritable = nnew<NDownloadQueueItem>(
        ns(plainURL("/len?n=10")).get(), ns(folder.file("no-such-folder/x.bin")).get());
    f.queue->addItem(written.get(), f.recorder.get());
    f.queue->addItem(none.get(), f.recorder.get());
    f.queue->addItem(unwritable.get(), f.recorder.get());
    ASSERT_TRUE(f.runUntilEnded(3));
    EXPECT_EQ(peers::readFile(full), httptest::pattern(70000));
    EXPECT_EQ(written->data(), nullptr);
    struct stat info {};
    EXPECT_NE(::stat(empty.c_str(), &info), 0) << "an empty body creates no file";
    EXPECT_EQ(f.recorder->events.back(), "failed " + plainURL("/len?n=10") + " -500");
}

TEST(DownloadQueue, AFileThatCannotTakeTheBytesFailsTheItem) {
    // /dev/full opens and refuses every write: a body smaller than one gathered write fails when the
    // end is written, a larger one on its way.
    for (const char* path : {"/len?n=10", "/len?n=600000"}) {
        SCOPED_TRACE(path);
        QueueFixture f;
        NRef<NDownloadQueueItem> item =
            nnew<NDownloadQueueItem>(ns(plainURL(path)).get(), ns("/dev/full").get());
        f.queue->addItem(item.get(), f.recorder.get());
        ASSERT_TRUE(f.runUntilEnded(1));
        EXPECT_EQ(f.recorder->events.back(), "failed " + plainURL(path) + " -500");
        EXPECT_FALSE(f.queue->busy());
    }
}

TEST(DownloadQueue, CancellingTellsNobodyAndTheNextItemStarts) {
    peers::TempDir folder;
    ASSERT_TRUE(folder.valid());
    QueueFixture f;
    const std::string partial = folder.file("partial.bin");
    NRef<NDownloadQueueItem> slow = nnew<NDownloadQueueItem>(ns(plainURL("/slow")).get(), ns(partial).get());
    f.queue->addItem(slow.get(), f.recorder.get());
    NRef<NDownloadQueueItem> waiting = f.add(plainURL("/len?n=10"));
    ASSERT_TRUE(runLoopUntil(f.loop.get(), [&] { return slow->bytesReceived() > 0; }));
    f.queue->cancelItem(waiting.get());  // not the current one: just removed
    EXPECT_EQ(f.queue->count(), 1u);
    f.queue->cancelItem(slow.get());  // the current one: its file goes
    struct stat info {};
    EXPECT_NE(::stat(partial.c_str(), &info), 0);
    EXPECT_EQ(f.queue->count(), 0u);
    f.add(plainURL("/slow"));
    ASSERT_TRUE(runLoopUntil(f.loop.get(), [&] { return f.recorder->progressCount(plainURL("/slow")) > 0; }));
    f.queue->cancelAll();
    EXPECT_FALSE(f.queue->busy());
    const std::string after = plainURL("/len?n=3");
    f.add(after);
    ASSERT_TRUE(f.runUntilEnded(1));
    EXPECT_EQ(f.recorder->ended.size(), 1u);
    EXPECT_EQ(f.recorder->events.back(), "finished " + after);
}

}  // namespace
