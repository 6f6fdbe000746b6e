// A writer killed with SIGKILL at any moment leaves whole files only: every item, device part and the
// history still parse, every one is the owner's alone, and the folder loads.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ServersTestSupport.h"
#include "support/Waiting.h"

using namespace serverstest;

namespace {

// The round number in the saved computer's name ("Writer N"), or -1 while there is none.
long killTestSavedRound(const std::string& path) {
    NRef<NObject> parsed = NPropertyList::propertyListWithContentsOfFile(str(path).get());
    NDictionary* dictionary = ncast<NDictionary>(parsed.get());
    std::string name = dictionary ? text(dictionary->stringForKey(NSTR("name"))) : "";
    if (name.rfind("Writer ", 0) != 0) return -1;
    return std::stol(name.substr(7));
}

pid_t killTestStartWriter(const std::string& root, const std::string& keys) {
    std::vector<std::string> arguments = {SERVERS_WRITER_TOOL, root, keys};
    std::vector<char*> argv;
    for (std::string& a : arguments) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return -1;
    return pid;
}

TEST(StorageKill, KilledWriterLeavesNoTornOrWideFile) {
    TempFolder root("servers-kill");
    TempFolder keys("servers-kill-keys");
    const std::string item = root.file("servers/W-ONE.qdserver");
    for (int round = 0; round < 5; ++round) {
        long before = killTestSavedRound(item);
        pid_t writer = killTestStartWriter(root.path(), keys.path());
        ASSERT_GT(writer, 0);
        // Killed somewhere in the middle of a run of saves.
        bool progressed = waitUntil(
            [&] {
                long now = killTestSavedRound(item);
                return now >= 0 && now != before && now >= 2 + round;
            },
            60.0);
        ::kill(writer, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(writer, &status, 0), writer);
        ASSERT_TRUE(progressed) << "the writer never saved";

        for (const char* folder : {"servers", "deviceSettings"}) {
            for (const std::string& name : visibleNames(root.file(folder))) {
                std::string path = root.file(std::string(folder) + "/" + name);
                NRef<NObject> parsed = NPropertyList::propertyListWithContentsOfFile(str(path).get());
                EXPECT_TRUE(ncast<NDictionary>(parsed.get())) << path;
                EXPECT_EQ(modeOf(path), 0600u) << path;
            }
        }
        NRef<NObject> history =
            NPropertyList::propertyListWithContentsOfFile(root.nfile("history.plist").get());
        ASSERT_TRUE(ncast<NArray>(history.get()));
        EXPECT_LE(ncast<NArray>(history.get())->count(), kQDServerStorageHistoryLimit);
        EXPECT_EQ(modeOf(root.file("history.plist")), 0600u);

        TempKeychain keychain;
        NRef<QDServerStorage> storage = openStorage(root.path(), keychain.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        ASSERT_EQ(storage->load(servers.get(), nullptr), NResultOK);
        ASSERT_EQ(servers->count(), 1u);
        EXPECT_EQ(text(ncast<RFBServerSettings>(servers->objectAtIndexNoRetain(0))->serverUid()), "W-ONE");
    }
}

}  // namespace
