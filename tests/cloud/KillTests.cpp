// A second process synchronising the same folder is killed (SIGKILL) while its local changes are on
// their way up; started again, it finishes them from its state file, and the cloud ends with every
// change once.
#include <signal.h>
#include <sys/wait.h>

#include "CloudTestSupport.h"
#include "peers/PeerProcess.h"

using namespace cloudtest;

namespace {

using KilledMidSync = CloudTest;

int countLines(const std::string& text, const std::string& line) {
    int n = 0;
    for (size_t at = text.find(line + "\n"); at != std::string::npos; at = text.find(line + "\n", at + 1))
        ++n;
    return n;
}

TEST_F(KilledMidSync, TheNextStartFinishesThePendingChanges) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    put("/keep.plist", "kept");
    put("/gone.plist", "to be removed");
    TempFolder folder("cloud-kill");
    peers::TempDir logs;

    // The first run synchronises, then writes three files and removes one; the first upload is held
    // by the cloud and never answered, and the process is killed while it waits for it.
    fault(R"({"endpoint":"upload","action":{"hold":"first-upload","close":true}})");
    peers::PeerProcess first;
    ASSERT_TRUE(first.start(
        {CLOUD_SYNC_TOOL, folder.path(), peer.gatewayURL(), peer.caFile(), "idle", "store:a.plist=alpha",
         "store:b.plist=beta", "store:c.plist=gamma", "remove:gone.plist", "forever"},
        logs.file("first.log")));
    ASSERT_TRUE(waitUntil(
        [&] {
            NRef<NDictionary> held = parseObject(peer.control("held", R"({"name":"first-upload"})"));
            return held && held->intForKey(NSTR("held")) == 1;
        },
        120.0))
        << first.log();
    EXPECT_EQ("kept", readFile(folder.file("keep.plist")));
    ASSERT_EQ(0, ::kill(first.pid(), SIGKILL));
    (void)first.stop();  // reaps it
    EXPECT_NE("", peer.control("release", R"({"name":"first-upload"})"));

    // What the killed process left: the upload in flight first, then the others, all still pending.
    NRef<NDropboxLocalState> left = nnew<NDropboxLocalState>();
    left->importState(dataOf(readFile(folder.file(".cloudFileStorageDropboxState.plist"))).get());
    ASSERT_EQ(3u, left->pendingModifications()->count()) << first.log();
    EXPECT_EQ("a.plist", sv(ncast<NString>(left->pendingModifications()->objectAtIndexNoRetain(0))));
    EXPECT_EQ("(absent)", cloudFile("/a.plist"));
    EXPECT_EQ("(absent)", cloudFile("/gone.plist"));  // deletions go before uploads

    // The second run has nothing new to do but what the first one left.
    peers::PeerProcess second;
    ASSERT_TRUE(second.start({CLOUD_SYNC_TOOL, folder.path(), peer.gatewayURL(), peer.caFile(), "idle"},
                             logs.file("second.log")));
    ASSERT_TRUE(waitUntil([&] { return !second.running(); }, 120.0)) << second.log();
    EXPECT_EQ(0, second.stop()) << second.log();
    EXPECT_EQ(1, countLines(second.log(), "idle"));
    EXPECT_EQ("alpha", cloudFile("/a.plist"));
    EXPECT_EQ("beta", cloudFile("/b.plist"));
    EXPECT_EQ("gamma", cloudFile("/c.plist"));
    EXPECT_EQ("kept", cloudFile("/keep.plist"));
    EXPECT_EQ("(absent)", cloudFile("/gone.plist"));
    NRef<NDropboxLocalState> after = nnew<NDropboxLocalState>();
    after->importState(dataOf(readFile(folder.file(".cloudFileStorageDropboxState.plist"))).get());
    EXPECT_FALSE(after->hasPendingChanges());
    // No half-written file of the killed process was taken for a file of the folder.
    for (Request& upload : requests("upload"))
        EXPECT_EQ(std::string::npos, upload.argument("path").find(".tmp-"));
}

}  // namespace
