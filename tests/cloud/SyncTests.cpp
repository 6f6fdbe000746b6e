// The synchronisation engine against the fake cloud storage over TLS, in both dialects: the first
// synchronisation in both directions, the long-poll, its back-off, restarts after failures, the own
// service's session-expired and already-deleted answers, and the Dropbox dialect's errors.
#include <sys/stat.h>
#include <unistd.h>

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
