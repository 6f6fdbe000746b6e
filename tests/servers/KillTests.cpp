// A writer killed with SIGKILL at any moment leaves whole files only: every item, device part and the
// history still parse, every one is the owner's alone, and the folder loads. What such a writer leaves
// besides (temporary files, a device part written before its item file) goes at the next opening.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ServersTestSupport.h"
#include "settings/QDConnectionTypes.h"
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

// What saves killed halfway leave, planted beside a folder's files: temporary files of the history
// (one of them still held by a live writer), and device parts whose item file was never written (a
// save writes the device part first). The next opening removes the temporary files of dead writers;
// the next load removes device parts that belong to no file and no computer. Everything else stays:
// device parts of a damaged item file (under its own or another name) and of a computer read from an
// older file name, a subsetting's device part, the group and property files; and a storage opened
// read-only removes nothing.
TEST(StorageKill, LeftoversOfKilledSavesGoAtTheNextOpening) {
    TempFolder root("servers-leftovers");
    TempKeychain keychain;
    std::string kept;
    {
        NRef<QDServerStorage> storage = openStorage(root.path(), keychain.get());
        NRef<NMutableArray> servers = NMutableArray::array();
        NRef<RFBServerSettings> settings = RFBServerSettings::settingsWithConnectionType(
            kQDConnectionTypeVNC, NSTR("Kept"), NSTR("10.2.2.2"), storage->keychain().get());
        ASSERT_TRUE(storage->saveServer(servers.get(), settings.get()));
        kept = text(settings->serverUid());
        ASSERT_EQ(storage->addHistoryEntry(settings->serverUid().get()), NResultOK);
        ASSERT_EQ(storage->writeCategories(NArray::array().get()), NResultOK);
    }
    const std::string device = root.file("deviceSettings/");
    const std::string devicePart =
        "<plist version=\"1.0\"><dict><key>serverUid</key><string>x</string></dict></plist>";
    ASSERT_TRUE(writeFile(root.file(".history.plist.tmp-Ab12Cd"), "<plist version=\"1.0\"><array>"));
    ASSERT_TRUE(writeFile(root.file(".history.plist.tmp-Zz99Yy"), "<plist"));
    ASSERT_TRUE(writeFile(device + "ORPHAN-0001.qdserver", devicePart));
    ASSERT_TRUE(writeFile(device + "DAMAGED-0002.qdserver", devicePart));
    ASSERT_TRUE(writeFile(root.file("servers/DAMAGED-0002.qdserver"), "not a property list"));
    ASSERT_TRUE(writeFile(device + "DAMOLD-0003.qdserver", devicePart));
    ASSERT_TRUE(writeFile(root.file("servers/copy of DAMOLD-0003.qdserver"), "not a property list"));
    ASSERT_TRUE(writeFile(device + "OLDER-0004.qdserver", devicePart));
    ASSERT_TRUE(writeFile(root.file("servers/older OLDER-0004.qdserver"),
                          "<plist version=\"1.0\"><dict><key>serverUid</key><string>OLDER-0004</string>"
                          "<key>connectionType</key><string>connectionTypeVNC</string>"
                          "<key>address</key><string>10.4.4.4</string></dict></plist>"));
    ASSERT_TRUE(writeFile(device + "M-1 VNC 5901.qdsubsettings", devicePart));
    // A writer of the history in this very moment: it holds its temporary file locked.
    const int held = ::open(root.file(".history.plist.tmp-Zz99Yy").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);

    const std::vector<std::string> allDeviceParts = visibleNames(device);
    {
        // Opened read-only (as the import opens the local folder): nothing goes.
        NRef<QDServerStorage> storage = nnew<QDServerStorage>();
        storage->setReadOnly(true);
        storage->initWithFolder(str(root.path()).get(), QDServerStorageNames::defaultNames().get(),
                                keychain.get(), nullptr);
        storage->enableCloudSync(kQDServerStorageSyncLocal, false);
        NRef<NMutableArray> servers = NMutableArray::array();
        ASSERT_EQ(storage->load(servers.get(), nullptr), NResultOK);
        EXPECT_EQ(visibleNames(device), allDeviceParts);
        EXPECT_TRUE(exists(root.file(".history.plist.tmp-Ab12Cd")));
    }

    NRef<QDServerStorage> storage = openStorage(root.path(), keychain.get());
    EXPECT_FALSE(exists(root.file(".history.plist.tmp-Ab12Cd"))) << "a dead writer's history copy";
    EXPECT_TRUE(exists(root.file(".history.plist.tmp-Zz99Yy"))) << "a live writer's history copy";
    EXPECT_EQ(strings(storage->history().get()), std::vector<std::string>{kept});
    NRef<NMutableArray> servers = NMutableArray::array();
    ASSERT_EQ(storage->load(servers.get(), nullptr), NResultOK);
    ASSERT_TRUE(serverWithUid(servers.get(), kept));
    ASSERT_TRUE(serverWithUid(servers.get(), "OLDER-0004"));
    std::vector<std::string> expected = {"DAMAGED-0002.qdserver",      "DAMOLD-0003.qdserver",
                                         "M-1 VNC 5901.qdsubsettings", "OLDER-0004.qdserver",
                                         kept + ".qdserver",           "categories.plist"};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(visibleNames(device), expected);
    ::close(held);
}

}  // namespace
