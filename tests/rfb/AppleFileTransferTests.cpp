// Apple file transfer against a server written in the test (AppleFileCopyPeer.h) over loopback: a
// many-file folder and a 50 MB file in both directions, byte for byte, in 64 KiB chunks, with their
// modification dates; unique names on collision; hostile names and link targets refused with nothing
// written outside the destination; a received file's mode set through its descriptor, not through a
// link put in its place; cancelling mid-transfer leaving no partial file; the state
// notifications; the payload coding and the server messages' reader; the drag's file request rule.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "AppleFileCopyPeer.h"
#include "RFBClientFixtures.h"
#include "clipboard/QDClipboard.h"
#include "connection/QDAppleDrag.h"
#include "connection/QDConnectionOptions.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NData.h"
#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NDataStreams.h"
#include "foundation/io/NDestStreamingBuffer.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NNotificationCenter.h"
#include "foundation/thread/NRunLoop.h"
#include "net/NSocket.h"
#include "net/NSocketAddress.h"
#include "net/NSocketEndpoint.h"
#include "net/NSocketStream.h"
#include "renderer_api/RFBFrameBufferLayer.h"
#include "rfb/RFBClient.h"
#include "rfb/RFBConnection.h"
#include "rfb/RFBNetworkDest.h"
#include "rfb/filetransfer/RFBAppleFileCopy.h"
#include "rfb/filetransfer/RFBAppleFileTransferManager.h"
#include "rfb/filetransfer/RFBAppleFileTransferSession.h"
#include "settings/QDRemoteConnectionInitArgs.h"
#include "settings/RFBSettings.h"
#include "support/TestFiles.h"
#include "support/Waiting.h"

namespace {

namespace fs = std::filesystem;

constexpr uint64_t kBigFileSize = 50ull * 1024 * 1024;

NRef<NString> nstr(const std::string& text) {
    return NString::stringWithUTF8String(text.c_str());
}

std::string transferStr(NObject* object) {
    NString* text = ncast<NString>(object);
    return text && text->UTF8String() ? text->UTF8String() : std::string();
}

// ---- state notifications, delivered at once on the posting thread ----

struct StateRecord {
    int32_t session;
    int32_t state;
    NRef<NDictionary> info;
};

class StateObserver : public NObject {
    N_OBJECT(StateObserver)
public:
    void* cast(const char* token) override {
        N_CAST_AS(StateObserver)
        return NObject::cast(token);
    }
    static void onState(StateObserver* self, NRef<NNotification> notification) {
        NDictionary* info = ncast<NDictionary>(notification->userInfo());
        if (!info) return;
        std::lock_guard<std::mutex> guard(self->mutex);
        self->records.push_back({ncast<NNumber>(info->objectForKeyNoRetain(NSTR("sessionID")))->intValue(),
                                 ncast<NNumber>(info->objectForKeyNoRetain(NSTR("state")))->intValue(),
                                 NRef<NDictionary>(info)});
    }
    std::vector<StateRecord> snapshot() {
        std::lock_guard<std::mutex> guard(mutex);
        return records;
    }
    // The last record of the session in the state, or an empty record.
    StateRecord last(int32_t session, int32_t state) {
        std::lock_guard<std::mutex> guard(mutex);
        for (auto it = records.rbegin(); it != records.rend(); ++it)
            if (it->session == session && it->state == state) return *it;
        return StateRecord{-1, -1, nullptr};
    }
    std::mutex mutex;
    std::vector<StateRecord> records;
};

void performAtOnce(NVoidSelector* selector, double) {
    NRef<NVoidSelector> keep(selector);
    selector->retainTarget();
    selector->perform();
    selector->releaseTarget();
}

// The client's side: a socket to the peer, the RFB reader on a loop thread of its own (as the
// session's message loop: read what arrived, release the first transmitter once the output drained),
// the buffered writer and the manager.
class Forwarder : public NObject, public MRFBClientDelegate {
    N_OBJECT(Forwarder)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Forwarder)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBClientDelegate)
        return nullptr;
    }
    void rfbClientDidReceiveFileCopy(RFBClient*, uint32_t session, uint16_t command, NData* data) override {
        manager->dispatchCommand(session, command, data);
    }
    NRef<RFBAppleFileTransferManager> manager;
};

struct TransferRig {
    aftpeer::Peer peer;
    TempFolder local{"aft-local"};
    TempFolder server{"aft-server"};
    rfbfixtures::ClientRig client;
    NRef<NSocket> socket;
    NRef<NDestStreamingBuffer> buffered;
    NRef<RFBNetworkDest> dest;
    NRef<Forwarder> forwarder = nnew<Forwarder>();
    NRef<RFBAppleFileTransferManager> manager;
    NRef<StateObserver> observer = nnew<StateObserver>();
    std::thread loop;
    std::atomic<bool> done{false};

    TransferRig() {
        NRunLoop::setMainThreadPoster(&performAtOnce);
        NNotificationCenter::defaultCenter()->addObserver(observer.get(), &StateObserver::onState,
                                                          kQDFTSessionStateNotification, nullptr);
        peer.setUploadFolder(server.path());
        socket = NSocket::tcpSocket(kNSocketAddressFamilyIPv4);
        NRef<NSocketEndpoint> endpoint =
            NSocketEndpoint::endpointWithAddress(NSocketAddress::ipv4Loopback().get(), peer.port());
        EXPECT_EQ(socket->connect(endpoint.get(), 20.0), NResultOK);
        EXPECT_TRUE(peer.accept());
        buffered = NDestStreamingBuffer::bufferWithDestination(
            NSocketOutputStream::streamWithSocket(socket.get()).get(), 32768);
        client.client->setStreams(NSocketInputStream::streamWithSocket(socket.get()).get(), buffered.get());
        client.client->setDelegate(forwarder.get());
        dest = client.client->destination();
        manager = nnew<RFBAppleFileTransferManager>(dest.get(), NSTR("Server"));
        forwarder->manager = manager;
        loop = std::thread([this] { messageLoop(); });
    }
    ~TransferRig() {
        done = true;
        loop.join();
        manager->cancelAllOperations();
        manager->waitForTransmitters();
        (void)buffered->flush();  // the Cancel messages reach the peer when the socket still takes them
        buffered->cancel();
        socket->close();
        peer.stop();
        forwarder->manager = nullptr;
        NNotificationCenter::defaultCenter()->removeObserver(observer.get(), kQDFTSessionStateNotification,
                                                             nullptr);
        NRunLoop::setMainThreadPoster(nullptr);
    }
    void messageLoop() {
        while (!done) {
            NResult r = client.client->waitForServerData(0.01);
            if (r == NResultOK) {
                bool update = false, display = false;
                if (client.client->readServerMessage(&update, &display).failed()) return;
            } else if (r == NResultEOF || r == NResultCancelled) {
                return;
            }
            if (dest->isSendBufferEmpty()) manager->setFirstSessionReady();
        }
    }
    bool waitForState(int32_t session, int32_t state) {
        return waitUntil([&] { return observer->last(session, state).session == session; }, 120.0);
    }
};

// A file of pseudo-random bytes (so a misplaced chunk shows).
void writeRandomFile(const std::string& path, uint64_t size, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint32_t> block(1 << 16);
    std::ofstream out(path, std::ios::binary);
    for (uint64_t done = 0; done < size;) {
        for (uint32_t& word : block) word = random();
        uint64_t n = std::min<uint64_t>(size - done, block.size() * 4);
        out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(n));
        done += n;
    }
}

bool sameFile(const std::string& a, const std::string& b) {
    std::ifstream x(a, std::ios::binary), y(b, std::ios::binary);
    if (!x || !y) return false;
    std::vector<char> p(1 << 20), q(1 << 20);
    for (;;) {
        x.read(p.data(), std::streamsize(p.size()));
        y.read(q.data(), std::streamsize(q.size()));
        if (x.gcount() != y.gcount() || std::memcmp(p.data(), q.data(), size_t(x.gcount())) != 0)
            return false;
        if (x.gcount() == 0) return true;
    }
}

// Every regular file and link below `a` is in `b` with the same bytes (or target).
void expectSameTree(const std::string& a, const std::string& b) {
    size_t seen = 0;
    for (const auto& entry : fs::recursive_directory_iterator(a)) {
        std::string other = b + "/" + entry.path().lexically_relative(a).string();
        if (entry.is_symlink()) {
            EXPECT_TRUE(fs::is_symlink(other)) << other;
            EXPECT_EQ(fs::read_symlink(entry.path()), fs::read_symlink(other));
        } else if (entry.is_regular_file()) {
            EXPECT_TRUE(sameFile(entry.path(), other)) << other;
        }
        ++seen;
    }
    size_t counted = 0;
    for (auto it = fs::recursive_directory_iterator(b); it != fs::recursive_directory_iterator(); ++it)
        ++counted;
    EXPECT_EQ(seen, counted);
}

// A folder of 120 small files over three levels, an empty file, a 65536- and a 65537-byte file and a
// link inside the tree; dates set one day apart from now.
void makeTree(const std::string& root) {
    fs::create_directories(root + "/one/two");
    for (int i = 0; i < 120; ++i) {
        std::string folder = i % 3 == 0 ? root : (i % 3 == 1 ? root + "/one" : root + "/one/two");
        (void)writeFile(folder + "/file" + std::to_string(i) + ".txt",
                        std::string(size_t(i * 37 + 1), char('a' + i % 26)));
    }
    (void)writeFile(root + "/empty", "");
    writeRandomFile(root + "/exact", 65536, 7);
    writeRandomFile(root + "/one/over", 65537, 8);
    fs::create_symlink("two/file2.txt", root + "/one/link");
}

void setModified(const std::string& path, time_t seconds) {
    struct timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

time_t modified(const std::string& path) {
    struct stat info {};
    return lstat(path.c_str(), &info) == 0 ? info.st_mtime : 0;
}

NRef<NArray> arrayOf(std::initializer_list<std::string> paths) {
    NRef<NMutableArray> array = NMutableArray::array();
    for (const std::string& path : paths) array->addObject(nstr(path).get());
    return array;
}

}  // namespace

// ---- sending ----

TEST(AppleFileTransfer, SendsAFolderTreeAndABigFileByteForByte) {
    TransferRig rig;
    makeTree(rig.local.file("tree"));
    writeRandomFile(rig.local.file("big.bin"), kBigFileSize, 1);
    setModified(rig.local.file("big.bin"), 1262304000);  // 2010-01-01
    fs::create_directory(rig.server.file("inbox"));

    rig.manager->sendFiles(arrayOf({rig.local.file("tree"), "", rig.local.file("big.bin")}).get(),
                           NSTR("inbox"));
    ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFinished));
    ASSERT_TRUE(rig.waitForState(1, kQDFTSessionStateFinished));
    // The manager lets a session go after it reported its end.
    EXPECT_TRUE(waitUntil([&] { return rig.manager->sessionCount() == 0; }));

    expectSameTree(rig.local.file("tree"), rig.server.file("inbox/tree"));
    EXPECT_TRUE(sameFile(rig.local.file("big.bin"), rig.server.file("inbox/big.bin")));
    std::lock_guard<std::mutex> guard(rig.peer.mutex);
    // 64 KiB chunks; every chunk of the first session before any of the second; levels by depth.
    EXPECT_EQ(*std::max_element(rig.peer.chunkSizes.begin(), rig.peer.chunkSizes.end()), 65536u);
    EXPECT_TRUE(std::is_sorted(rig.peer.dataSessions.begin(), rig.peer.dataSessions.end()));
    EXPECT_EQ(std::count(rig.peer.dataSessions.begin(), rig.peer.dataSessions.end(), 1u),
              long(kBigFileSize / 65536));
    for (const auto& [name, level] : rig.peer.levels) {
        if (name == "tree" || name == "big.bin") {
            EXPECT_EQ(level, 0u);
        } else if (name == "one" || name == "exact") {
            EXPECT_EQ(level, 1u);
        } else if (name == "two" || name == "over" || name == "link") {
            EXPECT_EQ(level, 2u);
        }
    }
    // The date crossed the wire in 1904 seconds.
    EXPECT_EQ(rig.peer.modified["big.bin"], uint64_t(1262304000 + aftpeer::kSeconds1904To1970));
}

TEST(AppleFileTransfer, NotificationsCarryTheNamesAsGiven) {
    TransferRig rig;
    const std::string name = "Résumé 2024 (final).txt";
    ASSERT_TRUE(writeFile(rig.local.file(name), "hello"));
    fs::create_directory(rig.server.file("in"));
    rig.manager->sendFiles(arrayOf({rig.local.file(name)}).get(), NSTR("in"));
    ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFinished));

    std::vector<StateRecord> records = rig.observer->snapshot();
    ASSERT_FALSE(records.empty());
    const StateRecord& created = records.front();
    EXPECT_EQ(created.state, kQDFTSessionStateCreated);
    EXPECT_EQ(transferStr(created.info->objectForKeyNoRetain(NSTR("name"))), name);
    EXPECT_EQ(transferStr(created.info->objectForKeyNoRetain(NSTR("revealPath"))), rig.local.file(name));
    EXPECT_EQ(transferStr(created.info->objectForKeyNoRetain(NSTR("serverName"))), "Server");
    EXPECT_TRUE(ncast<NNumber>(created.info->objectForKeyNoRetain(NSTR("isTransmitter")))->boolValue());
    StateRecord size = rig.observer->last(0, kQDFTSessionStateProgress);
    ASSERT_TRUE(size.info);
    EXPECT_EQ(ncast<NNumber>(size.info->objectForKeyNoRetain(NSTR("bytesSent")))->unsignedLongLongValue(),
              5u);
    StateRecord finished = rig.observer->last(0, kQDFTSessionStateFinished);
    EXPECT_EQ(ncast<NNumber>(finished.info->objectForKeyNoRetain(NSTR("errorCode")))->unsignedIntValue(), 0u);
    EXPECT_EQ(transferStr(finished.info->objectForKeyNoRetain(NSTR("name"))),
              name);  // the server's stored name
    EXPECT_TRUE(sameFile(rig.local.file(name), rig.server.file("in/" + name)));
}

TEST(AppleFileTransfer, StoppingATransmitterSendsCancel) {
    TransferRig rig;
    writeRandomFile(rig.local.file("big.bin"), kBigFileSize, 3);
    fs::create_directory(rig.server.file("in"));
    rig.manager->sendFiles(arrayOf({rig.local.file("big.bin")}).get(), NSTR("in"));
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(rig.peer.mutex);
        return rig.peer.chunkSizes.size() > 10;
    }));
    NRef<NMutableDictionary> request = NMutableDictionary::dictionary();
    request->setObjectForKey(NNumber::numberWithUnsignedLongLong(rig.manager->managerID() + 1000).get(),
                             NSTR("managerID"));
    request->setObjectForKey(NNumber::numberWithInt(0).get(), NSTR("sessionID"));
    NNotificationCenter::defaultCenter()->postNotificationName(kQDFTSupervisorWantsToStopSession, nullptr,
                                                               request.get());
    EXPECT_EQ(rig.manager->sessionCount(), 1u);  // another manager's request is ignored
    request->setObjectForKey(NNumber::numberWithUnsignedLongLong(rig.manager->managerID()).get(),
                             NSTR("managerID"));
    NNotificationCenter::defaultCenter()->postNotificationName(kQDFTSupervisorWantsToStopSession, nullptr,
                                                               request.get());
    EXPECT_EQ(rig.manager->sessionCount(), 0u);
    ASSERT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(rig.peer.mutex);
        return !rig.peer.cancels.empty();
    }));
    EXPECT_TRUE(rig.observer->last(0, kQDFTSessionStateFailed).info);
}

// ---- receiving ----

TEST(AppleFileTransfer, ReceivesAFolderTreeAndABigFileByteForByte) {
    TransferRig rig;
    makeTree(rig.server.file("tree"));
    writeRandomFile(rig.server.file("big.bin"), kBigFileSize, 2);
    setModified(rig.server.file("big.bin"), 1262304000);
    fs::create_directory(rig.local.file("down"));

    rig.manager->retrieveFiles(arrayOf({rig.server.file("tree"), rig.server.file("big.bin")}).get(),
                               nstr(rig.local.file("down")).get());
    ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFinished));
    ASSERT_TRUE(rig.waitForState(1, kQDFTSessionStateFinished));

    expectSameTree(rig.server.file("tree"), rig.local.file("down/tree"));
    EXPECT_TRUE(sameFile(rig.server.file("big.bin"), rig.local.file("down/big.bin")));
    EXPECT_EQ(modified(rig.local.file("down/big.bin")), 1262304000);
    EXPECT_EQ(modified(rig.local.file("down/tree/one/over")), modified(rig.server.file("tree/one/over")));
    // Only the two items: the containers are gone.
    EXPECT_EQ(std::distance(fs::directory_iterator(rig.local.file("down")), fs::directory_iterator()), 2);
    StateRecord created = rig.observer->snapshot().front();
    EXPECT_EQ(transferStr(created.info->objectForKeyNoRetain(NSTR("revealPath"))),
              rig.local.file("down/tree"));
    EXPECT_FALSE(ncast<NNumber>(created.info->objectForKeyNoRetain(NSTR("isTransmitter")))->boolValue());
}

TEST(AppleFileTransfer, ReceivedItemsTakeUniqueNames) {
    TransferRig rig;
    ASSERT_TRUE(writeFile(rig.server.file("a.txt"), "new"));
    ASSERT_TRUE(writeFile(rig.local.file("a.txt"), "old"));
    fs::create_directory(rig.local.file("a.txt.qddownload"));

    rig.manager->retrieveFiles(arrayOf({rig.server.file("a.txt")}).get(), nstr(rig.local.path()).get());
    ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFinished));
    StateRecord finished = rig.observer->last(0, kQDFTSessionStateFinished);
    EXPECT_EQ(transferStr(finished.info->objectForKeyNoRetain(NSTR("name"))), "a 1.txt");
    EXPECT_EQ(transferStr(finished.info->objectForKeyNoRetain(NSTR("revealPath"))),
              rig.local.file("a 1.txt"));
    EXPECT_EQ(readFile(rig.local.file("a.txt")), "old");
    EXPECT_EQ(readFile(rig.local.file("a 1.txt")), "new");
    EXPECT_FALSE(fs::exists(rig.local.file("a.txt 1.qddownload")));
    EXPECT_EQ(RFBAppleFileTransferSession::uniquePath(nstr(rig.local.file("a.txt")).get())->UTF8String(),
              rig.local.file("a 2.txt"));
}

TEST(AppleFileTransfer, HostileNamesAndLinksAreRefused) {
    struct Case {
        const char* what;
        std::vector<aftpeer::Item> items;
    };
    aftpeer::Item top{2, 0, "top", "", 0, 0, 0755};
    const std::vector<Case> cases = {
        {"parent name", {{1, 0, "..", "", 3, 0, 0644}}},
        {"dots inside", {top, {1, 1, "a..b", "", 3, 0, 0644}}},
        {"slash", {top, {1, 1, "../../escaped", "", 3, 0, 0644}}},
        {"backslash", {top, {1, 1, "..\\escaped", "", 3, 0, 0644}}},
        {"zero byte", {top, {1, 1, std::string("ok\0evil", 7), "", 3, 0, 0644}}},
        {"empty name", {top, {1, 1, "", "", 3, 0, 0644}}},
        {"absolute link", {top, {3, 1, "link", "/etc/passwd", 0, 0, 0777}}},
        {"link upwards", {top, {3, 1, "link", "../../outside", 0, 0, 0777}}},
        {"link through a link", {top, {3, 1, "l1", "d", 0, 0, 0777}, {3, 1, "l2", "l1/../..", 0, 0, 0777}}},
        {"top-level link upwards", {{3, 0, "link", "../x", 0, 0, 0777}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferRig rig;
        fs::create_directory(rig.local.file("dest"));
        rig.peer.serve = [&c](aftpeer::Peer& peer, uint32_t session, const std::string&) {
            peer.send(session, 100, aftpeer::sessionInfoBytes(3, 1, 1));
            for (const aftpeer::Item& item : c.items) {
                peer.sendItem(session, item);
                if (item.type == 1) peer.sendData(session, reinterpret_cast<const uint8_t*>("bad"), 3);
            }
            peer.send(session, 104, {});
        };
        rig.manager->retrieveFiles(arrayOf({"/server/top"}).get(), nstr(rig.local.file("dest")).get());
        ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFailed));
        StateRecord failed = rig.observer->last(0, kQDFTSessionStateFailed);
        EXPECT_EQ(ncast<NNumber>(failed.info->objectForKeyNoRetain(NSTR("errorCode")))->unsignedIntValue(),
                  5u);
        // Nothing in the destination (the container went), nothing beside it.
        EXPECT_TRUE(fs::is_empty(rig.local.file("dest")));
        std::vector<std::string> beside;
        for (const auto& entry : fs::directory_iterator(rig.local.path()))
            beside.push_back(entry.path().filename());
        EXPECT_EQ(beside, std::vector<std::string>{"dest"});
        EXPECT_TRUE(waitUntil([&] {
            std::lock_guard<std::mutex> guard(rig.peer.mutex);
            return !rig.peer.cancels.empty();
        }));
    }
}

TEST(AppleFileTransfer, AReceivedFileTakesItsModeThroughItsOwnDescriptor) {
    struct Case {
        const char* what;
        uint16_t permissions;
        // A link to a file outside takes the file's name before the file is complete (the file itself
        // stays reachable through a second name): a change by path would reach the file outside, or
        // (where it looks at the path first) leave the received file without its mode.
        bool swapped;
    };
    const Case cases[] = {
        {"a mode of the server's", 0640, false},
        {"set-id bits dropped", 04751, false},
        {"the file swapped for a link", 0644, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TransferRig rig;
        fs::create_directory(rig.local.file("dest"));
        const std::string victim = rig.local.file("victim");
        ASSERT_TRUE(writeFile(victim, "mine"));
        ASSERT_EQ(chmod(victim.c_str(), 0600), 0);
        const std::string receiving = rig.local.file("dest/f.txt.qddownload/f.txt");
        const std::string held = rig.local.file("held");
        rig.peer.serve = [&](aftpeer::Peer& peer, uint32_t session, const std::string&) {
            peer.send(session, 100, aftpeer::sessionInfoBytes(3, 1, 0));
            peer.sendItem(session, aftpeer::Item{1, 0, "f.txt", "", 3, 0, c.permissions});
            peer.sendData(session, reinterpret_cast<const uint8_t*>("abc"), 3);
            if (c.swapped) {
                // Once the bytes are in, a link takes the file's name; the file stays open.
                EXPECT_TRUE(waitUntil([&] {
                    std::error_code error;
                    return fs::file_size(receiving, error) == 3 && !error;
                }));
                const std::string link = receiving + ".link";
                EXPECT_EQ(::link(receiving.c_str(), held.c_str()), 0);
                EXPECT_EQ(symlink(victim.c_str(), link.c_str()), 0);
                EXPECT_EQ(rename(link.c_str(), receiving.c_str()), 0);
            }
            peer.send(session, 104, {});
        };
        rig.manager->retrieveFiles(arrayOf({"/server/f.txt"}).get(), nstr(rig.local.file("dest")).get());
        ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFinished));
        struct stat info {};
        ASSERT_EQ(stat(victim.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0600u) << "the file outside keeps its mode";
        EXPECT_EQ(readFile(victim), "mine");
        // The file received (by its second name where it was swapped) has the server's mode.
        const std::string received = c.swapped ? held : rig.local.file("dest/f.txt");
        ASSERT_EQ(lstat(received.c_str(), &info), 0);
        EXPECT_TRUE(S_ISREG(info.st_mode));
        EXPECT_EQ(info.st_mode & 07777, c.permissions & 0777u);
        EXPECT_EQ(readFile(received), "abc");
    }
}

TEST(AppleFileTransfer, CancelMidTransferLeavesNoPartialFile) {
    // Declared before the rig, so the peer's thread (which waits on them) ends before they go.
    std::mutex gate;
    std::condition_variable opened;
    bool release = false;
    TransferRig rig;
    rig.peer.serve = [&](aftpeer::Peer& peer, uint32_t session, const std::string&) {
        peer.send(session, 100, aftpeer::sessionInfoBytes(kBigFileSize, 1, 0));
        peer.sendItem(session, aftpeer::Item{1, 0, "part.bin", "", kBigFileSize, 0, 0644});
        std::vector<uint8_t> chunk(65536, 0x5A);
        for (int i = 0; i < 8; ++i) peer.sendData(session, chunk.data(), chunk.size());
        std::unique_lock<std::mutex> lock(gate);
        opened.wait(lock, [&] { return release; });
    };
    rig.manager->retrieveFiles(arrayOf({"/server/part.bin"}).get(), nstr(rig.local.path()).get());
    ASSERT_TRUE(waitUntil([&] {
        StateRecord progress = rig.observer->last(0, kQDFTSessionStateProgress);
        NNumber* sent =
            progress.info ? ncast<NNumber>(progress.info->objectForKeyNoRetain(NSTR("bytesSent"))) : nullptr;
        return sent && sent->unsignedLongLongValue() == 8 * 65536;
    }));
    EXPECT_TRUE(fs::exists(rig.local.file("part.bin.qddownload/part.bin")));
    rig.manager->cancelAllOperations();
    {
        std::lock_guard<std::mutex> lock(gate);
        release = true;
    }
    opened.notify_all();
    EXPECT_TRUE(fs::is_empty(rig.local.path()));
    StateRecord cancelled = rig.observer->last(0, kQDFTSessionStateFailed);
    ASSERT_TRUE(cancelled.info);
    EXPECT_EQ(ncast<NNumber>(cancelled.info->objectForKeyNoRetain(NSTR("errorCode")))->unsignedIntValue(),
              0u);
    EXPECT_TRUE(waitUntil([&] {
        std::lock_guard<std::mutex> guard(rig.peer.mutex);
        return !rig.peer.cancels.empty();
    }));
}

TEST(AppleFileTransfer, ProtocolErrorsEndTheSession) {
    TransferRig rig;
    // SessionEnd before SessionInfo; then a FileCopy message for a session that does not exist.
    rig.peer.serve = [](aftpeer::Peer& peer, uint32_t session, const std::string&) {
        peer.send(session + 7, 104, {});
        peer.send(session, 104, {});
    };
    rig.manager->retrieveFiles(arrayOf({"/server/x"}).get(), nstr(rig.local.path()).get());
    ASSERT_TRUE(rig.waitForState(0, kQDFTSessionStateFailed));
    EXPECT_EQ(
        ncast<NNumber>(
            rig.observer->last(0, kQDFTSessionStateFailed).info->objectForKeyNoRetain(NSTR("errorCode")))
            ->unsignedIntValue(),
        5u);
    EXPECT_TRUE(fs::is_empty(rig.local.path()));
}

// ---- the pieces ----

TEST(AppleFileCopyCoding, ItemHeaderMatchesTheLayoutAndRoundTrips) {
    RFBFileCopyItem item;
    item.type = kRFBFileCopyItemSymlink;
    item.level = 2;
    item.permissions = 0755;
    item.size = 11;
    item.name = "link";
    item.hasTarget = true;
    item.target = "a/b";
    item.dates[kRFBFileCopyDateModification] = rfbFileCopyDateFrom1970(1262304000.75);
    std::vector<uint8_t> bytes;
    ASSERT_EQ(rfbFileCopyItemBytes(item, &bytes), NResultOK);
    aftpeer::Item expected{3, 2, "link", "a/b", 11, uint64_t(1262304000 + aftpeer::kSeconds1904To1970), 0755};
    Bytes written = aftpeer::itemBytes(expected);
    std::memcpy(&written[2], "slnkrhap\x80", 9);  // a link's Finder info
    EXPECT_EQ(bytes, written);

    RFBFileCopyItem back;
    ASSERT_EQ(rfbFileCopyParseItem(bytes.data(), bytes.size(), &back), NResultOK);
    EXPECT_EQ(back.name, "link");
    EXPECT_EQ(back.target, "a/b");
    EXPECT_EQ(back.level, 2u);
    EXPECT_EQ(rfbFileCopyDateTo1970(back.dates[kRFBFileCopyDateModification]), 1262304000.0);
    EXPECT_EQ(rfbFileCopyDateFrom1970(-3e9), 0u);  // before 1904: no date
    for (size_t cut = 0; cut < bytes.size(); ++cut)
        EXPECT_TRUE(rfbFileCopyParseItem(bytes.data(), cut, &back).failed()) << cut;
}

TEST(AppleFileCopyCoding, NameAndLinkTargetRules) {
    for (const char* name : {"a.txt", "a b", ".hidden", "x.y.z"})
        EXPECT_TRUE(RFBAppleFileTransferSession::isAcceptableName(name)) << name;
    for (const std::string& name : {std::string(), std::string(".."), std::string("a/b"), std::string("a\\b"),
                                    std::string("a..b"), std::string("a\0b", 3)})
        EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableName(name)) << name;
    EXPECT_TRUE(RFBAppleFileTransferSession::isAcceptableLinkTarget("b/c", 0));
    EXPECT_TRUE(RFBAppleFileTransferSession::isAcceptableLinkTarget("../x", 1));
    EXPECT_TRUE(RFBAppleFileTransferSession::isAcceptableLinkTarget("./../../x", 2));
    EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableLinkTarget("../x", 0));
    EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableLinkTarget("../../x", 1));
    EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableLinkTarget("a/../../x", 3));
    EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableLinkTarget("/abs", 9));
    EXPECT_FALSE(RFBAppleFileTransferSession::isAcceptableLinkTarget("", 1));
}

// What the reader hands on of the two server messages, and a length below the header's.
class FileMessages : public NObject, public MRFBClientDelegate {
    N_OBJECT(FileMessages)
public:
    void* cast(const char* token) override {
        N_CAST_AS(FileMessages)
        if (void* p = NObject::cast(token)) return p;
        N_CAST_AS(MRFBClientDelegate)
        return nullptr;
    }
    void rfbClientDidReceiveFileRequest(RFBClient*, NString* path) override {
        requests.push_back(path->UTF8String());
    }
    void rfbClientDidReceiveFileCopy(RFBClient*, uint32_t session, uint16_t command, NData* data) override {
        copies.push_back(
            {session, command, std::string(reinterpret_cast<const char*>(data->bytes()), data->length())});
    }
    struct Copy {
        uint32_t session;
        uint16_t command;
        std::string payload;
    };
    std::vector<std::string> requests;
    std::vector<Copy> copies;
};

TEST(AppleFileCopyReader, ServerMessagesReachTheDelegate) {
    rfbfixtures::ClientRig rig;
    NRef<FileMessages> messages = nnew<FileMessages>();
    rig.client->setDelegate(messages.get());
    Bytes server = {30, 1, 2, 3, 0, 0, 0, 9, 0, 0, 0, 7, '/', 'U', 's', 'e', 'r', 's', '/'};
    Bytes copy = {34, 0, 0, 0, 0, 11, 0, 1, 0, 102, 0, 0, 0, 4, 'a', 'b', 'c'};
    server.insert(server.end(), copy.begin(), copy.end());
    Bytes shortCopy = {34, 0, 0, 0, 0, 7, 0, 1, 0, 5, 0, 0, 0, 4};
    server.insert(server.end(), shortCopy.begin(), shortCopy.end());
    NRef<NMutableData> written = NMutableData::data();
    rig.connect(server, NDataOutputStream::streamWithData(written.get()).get());
    bool update = false, display = false;
    EXPECT_EQ(rig.client->readServerMessage(&update, &display), NResultOK);
    EXPECT_EQ(rig.client->readServerMessage(&update, &display), NResultOK);
    EXPECT_TRUE(rig.client->readServerMessage(&update, &display).failed());
    ASSERT_EQ(messages->requests, std::vector<std::string>{"/Users/"});
    ASSERT_EQ(messages->copies.size(), 1u);
    EXPECT_EQ(messages->copies[0].session, 4u);
    EXPECT_EQ(messages->copies[0].command, 102);
    EXPECT_EQ(messages->copies[0].payload, "abc");
    rig.client->setDelegate(nullptr);
}

namespace {
double gDragNow = 1000.0;
double dragClock() {
    return gDragNow;
}
}  // namespace

TEST(AppleFileCopyDrag, FileRequestIsServedOnlyDuringALiveDragAndOnce) {
    NRef<QDAppleDrag> drag = nnew<QDAppleDrag>(&dragClock);
    EXPECT_FALSE(drag->takeFilesForRequest());  // no drag
    drag->startDropSession();
    drag->clipboard()->setFileURLs(arrayOf({"/home/u/a.txt", "/home/u/b"}).get());
    NRef<NArray> files = drag->takeFilesForRequest();
    ASSERT_TRUE(files);
    EXPECT_EQ(files->count(), 2u);
    EXPECT_FALSE(drag->takeFilesForRequest());  // once
    drag->startDropSession();
    drag->clipboard()->setFileURLs(arrayOf({"/home/u/a.txt"}).get());
    gDragNow += kQDAppleDragReplySeconds + 1;
    EXPECT_FALSE(drag->takeFilesForRequest());  // expired
}

// ---- the session: an Apple server that allows FileCopy, written out in advance ----

namespace {

class SessionOwner : public NObject {
    N_OBJECT(SessionOwner)
public:
    void* cast(const char* token) override {
        N_CAST_AS(SessionOwner)
        return NObject::cast(token);
    }
    static void onAuth(SessionOwner* owner, QDRemoteConnection::Ref connection, int32_t) {
        owner->manager = ncast<RFBConnection>(connection.get())->fileTransferManager();
        connection->continueWithInit();
    }
    NRef<RFBAppleFileTransferManager> manager;
};

Bytes u32be(uint32_t v) {
    return {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
}

// Version 3.889, security None, an Apple ServerInit allowing ViewerInfo (33) and FileCopy (34), then two
// file requests for the same server folder.
Bytes appleServerAskingForFiles() {
    const std::string version = "RFB 003.889\n";
    Bytes server(version.begin(), version.end());
    for (uint8_t b : {1, 1, 0, 0, 0, 0}) server.push_back(b);
    Bytes name = {0, 0, 0, 0, 0, 2};  // Apple block: zero, pad, flags (may control)
    Bytes commands(16, 0);
    commands[33 / 8] |= uint8_t(0x80 >> (33 % 8));
    commands[34 / 8] |= uint8_t(0x80 >> (34 % 8));
    name.insert(name.end(), commands.begin(), commands.end());
    for (char c : std::string("mac")) name.push_back(uint8_t(c));
    Bytes init = {0, 4, 0, 2, 32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0};
    Bytes length = u32be(uint32_t(name.size()));
    init.insert(init.end(), length.begin(), length.end());
    init.insert(init.end(), name.begin(), name.end());
    server.insert(server.end(), init.begin(), init.end());
    const std::string folder = "/Users/me/Desktop";
    for (int i = 0; i < 2; ++i) {
        Bytes request = {30, 0, 0, 0, 0, 0, 0, 1};
        Bytes pathLength = u32be(uint32_t(folder.size()));
        request.insert(request.end(), pathLength.begin(), pathLength.end());
        request.insert(request.end(), folder.begin(), folder.end());
        server.insert(server.end(), request.begin(), request.end());
    }
    return server;
}

// Runs the session over the script; answers how many transmit sessions were created.
size_t runAppleSession(bool liveDrag, const std::string& localFile, NRef<RFBSettings>* settingsOut,
                       Bytes* written) {
    NRunLoop::setMainThreadPoster(&performAtOnce);
    NRef<StateObserver> observer = nnew<StateObserver>();
    NNotificationCenter::defaultCenter()->addObserver(observer.get(), &StateObserver::onState,
                                                      kQDFTSessionStateNotification, nullptr);
    NRef<RFBSettings> computer = nnew<RFBSettings>();
    computer->setAddress(NSTR("127.0.0.1"));
    computer->setServerType(kRFBServerTypeApple);
    computer->setSecurityType(kRFBSecurityNone);
    NRef<QDRemoteConnectionInitArgs> args = nnew<QDRemoteConnectionInitArgs>();
    args->settings = computer;
    args->options = kQDConnectionOptionsSharing;
    NRef<RFBConnection> connection = nnew<RFBConnection>();
    EXPECT_FALSE(connection->initWithArgs(args.get()).failed());
    connection->setRenderer(nnew<RFBFrameBufferHolder>().get());
    NRef<SessionOwner> owner = nnew<SessionOwner>();
    connection->callbacks().initFinished.addFunction(owner.get(), &SessionOwner::onAuth);
    if (liveDrag) {
        NRef<QDAppleDrag> drag = connection->dragState();
        drag->startDropSession();
        drag->clipboard()->setFileURLs(arrayOf({localFile}).get());
    }
    Bytes server = appleServerAskingForFiles();
    NRef<NData> input = NData::dataWithBytes(server.data(), server.size());
    NRef<NMutableData> output = NMutableData::data();
    (void)connection->runOnStreams(
        NDataInputStream::streamWithData(input.get()).get(),
        NDataOutputStream::streamWithData(output.get()).get());  // ends with the script
    EXPECT_TRUE(computer->isAppleServer());
    EXPECT_TRUE(owner->manager);
    if (owner->manager) owner->manager->waitForTransmitters();
    written->assign(output->bytes(), output->bytes() + output->length());
    NRef<RFBServerSettings> used = connection->serverSettings();
    connection->cancel();
    *settingsOut = NRef<RFBSettings>(ncast<RFBSettings>(used.get()));
    size_t created = 0;
    for (const StateRecord& record : observer->snapshot())
        if (record.state == kQDFTSessionStateCreated) ++created;
    NNotificationCenter::defaultCenter()->removeObserver(observer.get(), kQDFTSessionStateNotification,
                                                         nullptr);
    NRunLoop::setMainThreadPoster(nullptr);
    return created;
}

}  // namespace

TEST(AppleFileTransferSession, FileRequestsAreServedOnceAndOnlyDuringALiveDrag) {
    TempFolder folder("aft-session");
    ASSERT_TRUE(writeFile(folder.file("dragged.txt"), "dragged"));
    NRef<RFBSettings> settings;
    Bytes written;
    EXPECT_EQ(runAppleSession(true, folder.file("dragged.txt"), &settings, &written), 1u);
    ASSERT_TRUE(settings);
    EXPECT_TRUE(settings->fileTransferIsFileTransferAvailable());
    // ViewerInfo: the seven values after the first, then the feature bitmap with 30 and 34 set.
    const Bytes values = {0, 0, 0, 2, 0, 0,  0, 1, 0, 0, 0, 3, 0, 0,
                          0, 0, 0, 0, 0, 10, 0, 0, 0, 9, 0, 0, 0, 2};
    auto at = std::search(written.begin(), written.end(), values.begin(), values.end());
    ASSERT_TRUE(written.end() - at >= long(values.size() + 5));
    const uint8_t* features = &*at + values.size();
    EXPECT_TRUE(features[30 / 8] & (0x80 >> (30 % 8)));
    EXPECT_TRUE(features[34 / 8] & (0x80 >> (34 % 8)));
    EXPECT_EQ(runAppleSession(false, folder.file("dragged.txt"), &settings, &written), 0u);
}
