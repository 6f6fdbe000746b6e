// The synchronisation engine against the fake cloud storage over TLS, in both dialects: the first
// synchronisation in both directions, the long-poll, its back-off, restarts after failures, the own
// service's session-expired and already-deleted answers, and the Dropbox dialect's errors.
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

#include "CloudTestSupport.h"

using namespace cloudtest;

namespace {

using Sync = CloudTest;

TEST_F(Sync, FirstSyncUploadsAndDownloadsBothWaysOverTLS) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/cloud-only.plist", "from the cloud");
    put("/shared/inner.plist", "inside a cloud folder");
    put("/same.plist", "equal on both sides");
    TempFolder folder("cloud-sync");
    ASSERT_TRUE(writeFile(folder.file("local-only.plist"), "from this computer"));
    ASSERT_TRUE(writeFile(folder.file("same.plist"), "equal on both sides"));
    ASSERT_EQ(0, ::mkdir(folder.file("local-folder").c_str(), 0700));

    NRef<QDGSConnection> session = makeSession();
    NRef<NCloudFileStorageDropbox> storage =
        makeStorage(kNCloudFileStorageTypeOwnCloud, folder.path(), session.get());
    events->listen(storage.get());
    ASSERT_EQ(NResultOK, storage->setSyncEnabled(true, nullptr));
    EXPECT_EQ(kNCloudSyncStateOffline, storage->syncState());  // the session is not signed in yet
    session->start();
    ASSERT_TRUE(runUntil([&] { return storage->isIdle(); })) << events->all();

    EXPECT_EQ("from the cloud", readFile(folder.file("cloud-only.plist")));
    EXPECT_EQ("inside a cloud folder", readFile(folder.file("shared/inner.plist")));
    EXPECT_EQ("from this computer", cloudFile("/local-only.plist"));
    EXPECT_NE("(absent)", cloudFile("/local-folder"));
    EXPECT_EQ(kNCloudSyncStateUpToDate, storage->syncState());
    EXPECT_TRUE(events->has("added cloud-only.plist"));
    EXPECT_TRUE(events->has("added shared/inner.plist"));
    EXPECT_EQ(0, events->count("changed"));  // the equal file was not downloaded
    for (Request& download : requests("download")) EXPECT_NE("/same.plist", download.argument("path"));
    // The own service's requests carry the session's cookie and no token; the argument header is
    // typed; the state file never goes up.
    for (Request& request : requests()) {
        if (request.dialect() != "own") continue;
        EXPECT_TRUE(request.hasCookie()) << request.endpoint();
        EXPECT_EQ("(none)", request.field("authorization")) << request.endpoint();
    }
    for (Request& upload : requests("upload")) EXPECT_EQ("application/json", upload.field("arg_type"));
    EXPECT_EQ("(absent)", cloudFile("/.cloudFileStorageDropboxState.plist"));
    EXPECT_EQ(0, ::access(folder.file(".cloudFileStorageDropboxState.plist").c_str(), F_OK));
}

}  // namespace

namespace {

// A storage of the own cloud on a fresh folder, synchronised and idle.
struct Device {
    std::unique_ptr<TempFolder> folder;
    NRef<QDGSConnection> session;
    NRef<NCloudFileStorageDropbox> storage;
};

class SyncFixture : public CloudTest {
protected:
    Device startDevice(const std::string& name, bool listen = true) {
        Device device;
        device.folder = std::make_unique<TempFolder>(name);
        device.session = makeSession(name);
        device.storage =
            makeStorage(kNCloudFileStorageTypeOwnCloud, device.folder->path(), device.session.get());
        if (listen) events->listen(device.storage.get());
        EXPECT_EQ(NResultOK, device.storage->setSyncEnabled(true, nullptr));
        device.session->start();
        EXPECT_TRUE(runUntil([&] { return device.storage->isIdle(); })) << events->all();
        return device;
    }
};

using SyncEngine = SyncFixture;

TEST_F(SyncEngine, LongpollBringsTheOtherDevicesChangesAndLocalChangesGoUp) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/changed.plist", "old");
    put("/deleted.plist", "going");
    Device device = startDevice("cloud-longpoll");
    NCloudFileStorageDropbox* storage = device.storage.get();
    const std::string folder = device.folder->path();
    ASSERT_EQ("old", readFile(folder + "/changed.plist"));
    events->events.clear();

    // The other device's changes reach this computer through the long-poll.
    put("/new.plist", "fresh");
    put("/changed.plist", "new");
    cloudDelete("/deleted.plist");
    EXPECT_NE(peer.control("mkdir", "{\"path\":\"/made-elsewhere\"}"), "");
    ASSERT_TRUE(runUntil([&] {
        return events->has("added new.plist") && events->has("changed changed.plist") &&
               events->has("removed deleted.plist") && storage->isIdle();
    })) << events->all();
    EXPECT_EQ("fresh", readFile(folder + "/new.plist"));
    EXPECT_EQ("new", readFile(folder + "/changed.plist"));
    EXPECT_NE(0, ::access((folder + "/deleted.plist").c_str(), F_OK));
    struct stat info;
    ASSERT_EQ(0, ::stat((folder + "/made-elsewhere").c_str(), &info));
    EXPECT_TRUE(S_ISDIR(info.st_mode));
    EXPECT_EQ(0600u, ::stat((folder + "/new.plist").c_str(), &info) == 0 ? info.st_mode & 0777 : 0u);
    // The long-poll carries the cursor and no token.
    for (Request& poll : requests("list_folder/longpoll")) {
        EXPECT_EQ("(none)", poll.field("authorization"));
        EXPECT_NE("(none)", poll.argument("cursor"));
    }

    // Local changes: two deletions and one write go up, the deletions first, and reach no listener.
    events->events.clear();
    const int uploadsBefore = countOf("upload");
    ASSERT_EQ(NResultOK,
              storage->storeData(dataOf("fresh").get(), NSTR("new.plist")));  // unchanged: not written
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("written here").get(), NSTR("mine.plist")));
    ASSERT_EQ(NResultOK, storage->removeItem(NSTR("new.plist")));
    ASSERT_EQ(NResultOK, storage->removeItem(NSTR("changed.plist")));
    EXPECT_EQ(2u, storage->pendingDeletions()->count());
    ASSERT_TRUE(runUntil([&] { return cloudFile("/mine.plist") == "written here" && storage->isIdle(); }));
    EXPECT_EQ("(absent)", cloudFile("/new.plist"));
    EXPECT_EQ("(absent)", cloudFile("/changed.plist"));
    EXPECT_EQ(uploadsBefore + 1, countOf("upload"));
    EXPECT_TRUE(events->events.empty()) << events->all();
    std::vector<std::string> order;
    for (Request& request : requests())
        if (request.endpoint() == "delete" || request.endpoint() == "upload")
            order.push_back(request.endpoint() + " " + request.argument("path"));
    ASSERT_GE(order.size(), 3u);
    EXPECT_EQ((std::vector<std::string>{"delete /new.plist", "delete /changed.plist", "upload /mine.plist"}),
              std::vector<std::string>(order.end() - 3, order.end()));
    EXPECT_EQ(0u, storage->pendingModifications()->count());
    EXPECT_EQ(0u, storage->pendingDeletions()->count());
}

TEST_F(SyncEngine, BackOffWaitsBeforeTheNextLongpoll) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    Device device = startDevice("cloud-backoff");
    NCloudFileStorageDropbox* storage = device.storage.get();
    // 60 seconds of back-off take 0.6 s here: long enough to see, short enough to wait for.
    storage->setTimeScale(0.01);
    LogCapture log;
    // The back-off answers the next long-poll to reach the cloud: the one the idle engine has sent must
    // be there first. (Still on its way, it took the back-off, and the write's end replaced it unread.)
    ASSERT_TRUE(runUntil([&] {
        NRef<NDictionary> waiting = parseObject(peer.control("waiting"));
        return waiting && waiting->intForKey(NSTR("waiting")) == 1;
    }));
    EXPECT_NE(peer.control("backoff", "{\"seconds\": 60}"), "");
    // The outstanding long-poll is answered by the next change; a write makes the engine poll anew.
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("x").get(), NSTR("poke.plist")));
    ASSERT_TRUE(runUntil([&] { return storage->hasBackoffPending(); })) << log.text();
    const int polls = countOf("list_folder/longpoll");
    EXPECT_TRUE(log.mentions("backing off 60"));
    EXPECT_EQ(kNCloudSyncStateUpToDate, storage->syncState());  // waiting counts as up to date
    // No long-poll goes out while the back-off runs (the engine runs only between these checks, on
    // this thread); one goes out when it ends.
    int checks = 0;
    ASSERT_TRUE(runUntil([&] {
        if (!storage->hasBackoffPending()) return true;
        EXPECT_EQ(polls, countOf("list_folder/longpoll"));
        ++checks;
        return false;
    }));
    EXPECT_GT(checks, 0);
    EXPECT_TRUE(log.mentions("backoff timer trigger"));
    ASSERT_TRUE(runUntil([&] { return countOf("list_folder/longpoll") > polls; }));
}

TEST_F(SyncEngine, FailuresRestartTheSyncAndLoseNoChange) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    struct Case {
        const char* name;
        const char* fault;  // the fake's fault, on the first request of its endpoint after the set-up
        bool local;         // the change is made on this computer (else in the cloud)
    };
    // A connection closed unanswered is tried again once by the HTTP client when it was a kept-alive
    // one, so those faults answer two requests.
    const Case cases[] = {
        {"listing cut off", R"({"endpoint":"list_folder/continue","times":2,"action":{"close":true}})",
         false},
        {"listing not JSON", R"({"endpoint":"list_folder/continue","action":{"http":200,"body":"<html>"}})",
         false},
        {"download cut off", R"({"endpoint":"download","times":2,"action":{"close":true}})", false},
        {"upload cut off", R"({"endpoint":"upload","times":2,"action":{"close":true}})", true},
        {"upload on a proxy's error page",
         R"({"endpoint":"upload","action":{"http":502,"body":"bad gateway"}})", true},
        {"an unknown service error", R"({"endpoint":"upload","action":{"status":-12345}})", true},
        {"long-poll cut off", R"({"endpoint":"list_folder/longpoll","times":2,"action":{"close":true}})",
         false},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Device device = startDevice("cloud-restart", false);
        NCloudFileStorageDropbox* storage = device.storage.get();
        const std::string file = "case-" + std::to_string(++round) + ".plist";
        LogCapture log;
        fault(c.fault);
        if (c.local)
            ASSERT_EQ(NResultOK, storage->storeData(dataOf(c.name).get(), ns(file).get()));
        else
            put("/" + file, c.name);
        ASSERT_TRUE(runUntil([&] { return log.mentions("scheduling restart sync in 5 seconds"); }))
            << log.text();
        ASSERT_TRUE(runUntil([&] {
            return storage->isIdle() && cloudFile("/" + file) == c.name &&
                   readFile(device.folder->file(file)) == c.name;
        })) << log.text();
        EXPECT_TRUE(log.mentions("restarting sync"));
        EXPECT_EQ(0u, storage->pendingModifications()->count());
        (void)storage->setSyncEnabled(false, nullptr);
        EXPECT_NE(peer.control("clearfaults"), "");  // a second try the client did not need
    }
}

TEST_F(SyncEngine, AnExpiredSessionSignsInAgainAndTheChangeGoesUp) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    Device device = startDevice("cloud-expired");
    NCloudFileStorageDropbox* storage = device.storage.get();
    ASSERT_EQ(1, countOf("register"));
    LogCapture log;
    EXPECT_NE(peer.control("expire"), "");
    ASSERT_EQ(NResultOK, storage->storeData(dataOf("after expiry").get(), NSTR("late.plist")));
    ASSERT_TRUE(runUntil([&] { return cloudFile("/late.plist") == "after expiry" && storage->isIdle(); }))
        << log.text();
    EXPECT_TRUE(log.mentions("Session expired"));
    EXPECT_EQ(2, countOf("register"));
    EXPECT_EQ(kQDGSLoggedIn, device.session->loginState());
}

TEST_F(SyncEngine, AnAlreadyDeletedAnswerCountsAsDone) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/gone.plist", "x");
    Device device = startDevice("cloud-gone");
    NCloudFileStorageDropbox* storage = device.storage.get();
    LogCapture log;
    // The cloud answers that the path is not there (another device removed it first).
    fault(R"({"endpoint":"delete","action":{"status":-40001}})");
    ASSERT_EQ(NResultOK, storage->removeItem(NSTR("gone.plist")));
    ASSERT_TRUE(runUntil([&] { return countOf("delete") == 1 && storage->isIdle(); })) << log.text();
    EXPECT_TRUE(log.mentions("file was already removed from server, wtf, continuing"));
    EXPECT_FALSE(log.mentions("scheduling restart"));
    EXPECT_EQ(0u, storage->pendingDeletions()->count());
    NRef<NDropboxLocalState> saved = nnew<NDropboxLocalState>();
    saved->importState(dataOf(readFile(device.folder->file(".cloudFileStorageDropboxState.plist"))).get());
    EXPECT_FALSE(saved->hasPendingChanges());
}

TEST_F(SyncEngine, ACloudChangeMeetingAnUnsentLocalEditKeepsTheLocalCopy) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    struct Case {
        const char* name;
        bool cloudDeletes;  // else the cloud has a new version
    };
    for (const Case& c : {Case{"changed in the cloud", false}, Case{"deleted in the cloud", true}}) {
        SCOPED_TRACE(c.name);
        put("/item.plist", "base");
        Device first = startDevice("cloud-conflict", false);
        const std::string folder = first.folder->path();
        ASSERT_EQ("base", readFile(folder + "/item.plist"));
        (void)first.storage->setSyncEnabled(false, nullptr);

        // The program starts again while the gateway is out of reach and the user edits the item.
        NRef<QDGSConnection> session = makeSession("conflict-second");
        NRef<NCloudFileStorageDropbox> storage =
            makeStorage(kNCloudFileStorageTypeOwnCloud, folder, session.get());
        NRef<StorageEvents> seen = nnew<StorageEvents>();
        seen->listen(storage.get());
        ASSERT_EQ(NResultOK, storage->setSyncEnabled(true, nullptr));
        ASSERT_EQ(NResultOK, storage->storeData(dataOf("edited here").get(), NSTR("item.plist")));
        if (c.cloudDeletes)
            cloudDelete("/item.plist");
        else
            put("/item.plist", "edited elsewhere");
        LogCapture log;
        session->start();
        ASSERT_TRUE(runUntil([&] { return storage->isIdle(); })) << log.text();
        EXPECT_EQ("edited here", readFile(folder + "/item.plist.conflict"));
        EXPECT_TRUE(log.mentions("the local copy is kept as item.plist.conflict")) << log.text();
        if (c.cloudDeletes) {
            EXPECT_NE(0, ::access((folder + "/item.plist").c_str(), F_OK));
            EXPECT_EQ("(absent)", cloudFile("/item.plist"));
        } else {
            EXPECT_EQ("edited elsewhere", readFile(folder + "/item.plist"));
            EXPECT_EQ("edited elsewhere", cloudFile("/item.plist"));
        }
        // The conflict copy stays on this computer.
        EXPECT_EQ("(absent)", cloudFile("/item.plist.conflict"));
        EXPECT_EQ(0u, storage->pendingModifications()->count());
        (void)storage->setSyncEnabled(false, nullptr);
        storage->removeListenersForTarget(seen.get());
        cloudDelete("/item.plist");
    }
}

TEST_F(SyncEngine, DropboxDialectCarriesTheTokenAndReportsItsErrors) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/from-dropbox.plist", "dropbox bytes", "dropbox");
    TempFolder folder("cloud-dropbox");
    ASSERT_TRUE(writeFile(folder.file("to-dropbox.plist"), "local bytes"));
    // The session is never signed in: type 2 synchronises anyway, but reports state 1.
    NRef<QDGSConnection> session = makeSession("dropbox-device");
    NRef<NCloudFileStorageDropbox> storage =
        makeStorage(kNCloudFileStorageTypeDropbox, folder.path(), session.get());
    EXPECT_EQ("https://api.dropboxapi.com/2/files/list_folder",
              sv(storage->endpointURL(NCloudFileStorageDropbox::kListFolder)));
    events->listen(storage.get());
    ASSERT_EQ(NResultOK, storage->setSyncEnabled(true, ns(kToken).get()));
    ASSERT_TRUE(runUntil([&] { return storage->isIdle(); })) << events->all();
    EXPECT_EQ(kNCloudSyncStateOffline, storage->syncState());
    EXPECT_EQ("dropbox bytes", readFile(folder.file("from-dropbox.plist")));
    EXPECT_EQ("local bytes", cloudFile("/to-dropbox.plist", "dropbox"));
    for (Request& request : requests()) {
        if (request.dialect() != "dropbox") continue;
        const bool poll = request.endpoint() == "list_folder/longpoll";
        EXPECT_EQ(poll ? "(none)" : std::string("Bearer ") + kToken, request.field("authorization"))
            << request.endpoint();
        EXPECT_EQ("(none)", request.field("arg_type")) << request.endpoint();
    }

    // A refused token stops the engine and tells the error listeners.
    TempFolder other("cloud-dropbox-refused");
    NRef<NCloudFileStorageDropbox> refused =
        makeStorage(kNCloudFileStorageTypeDropbox, other.path(), session.get());
    NRef<StorageEvents> seen = nnew<StorageEvents>();
    seen->listen(refused.get());
    ASSERT_EQ(NResultOK, refused->setSyncEnabled(true, NSTR("not-the-token")));
    ASSERT_TRUE(runUntil([&] { return seen->has("error -1 Authentication error"); })) << seen->all();
    EXPECT_FALSE(refused->hasRestartPending());
    refused->removeListenersForTarget(seen.get());

    // Any other error is "Unknown error".
    fault(
        R"({"endpoint":"download","dialect":"dropbox","action":{"http":409,"body":"{}","type":"application/json"}})");
    put("/conflicting.plist", "x", "dropbox");
    ASSERT_TRUE(runUntil([&] { return events->has("error -1 Unknown error"); })) << events->all();
}

// The answer of one message.
class Answer : public NObject {
    N_OBJECT(Answer)
public:
    void* cast(const char* token) override {
        N_CAST_AS(Answer)
        return NObject::cast(token);
    }
    void done(NRef<NHTTPJSONMessage>, NRef<NObject>, int32_t, int32_t transport) {
        transportStatus = transport;
        answered = true;
    }
    bool answered = false;
    int32_t transportStatus = 0;
};

TEST_F(SyncEngine, ATokenNeverTravelsInPlainText) {
    // The Dropbox endpoints are "https" by construction; a token for any other plain-text host is
    // refused before a connection is made.
    NRef<NRunLoop> messageLoop = loop;
    struct Case {
        const char* url;
        bool refused;
    };
    const Case cases[] = {
        {"http://cloud.example.com/storage/upload", true},
        {"http://127.attacker.example/storage/upload", true},
        {"ftp://cloud.example.com/x", true},
        {"http://127.0.0.1:1/storage/upload", false},
        {"http://localhost:1/storage/upload", false},
        {"http://[::1]:1/storage/upload", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        NRef<NHTTPJSONMessage> message = NHTTPJSONMessage::messageWithService(
            ns(c.url).get(), NDictionary::dictionary().get(), ns(kToken).get(), kNHTTPJSONMessageUpload);
        NRef<Answer> answer = nnew<Answer>();
        message->addCallback(answer.get(), &Answer::done);
        message->setRunLoop(messageLoop.get());
        message->send();
        ASSERT_TRUE(runUntil([&] { return answer->answered; }));
        if (c.refused)
            EXPECT_EQ(NResultNoPermission.code(), answer->transportStatus);
        else
            EXPECT_NE(NResultNoPermission.code(), answer->transportStatus);
    }
}

}  // namespace
