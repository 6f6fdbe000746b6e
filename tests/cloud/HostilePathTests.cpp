// A cloud that names paths outside the folder: a table of hostile "path_display" values, as files,
// folders and deletions of a listing page and as a download's result, writes and deletes nothing
// outside the synchronised folder (nor its state file), and the engine still comes to rest.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <set>

#include "CloudTestSupport.h"

using namespace cloudtest;

namespace {

std::set<std::string> namesIn(const std::string& folder) {
    std::set<std::string> names;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error))
        names.insert(entry.path().filename().string());
    return names;
}

using HostilePaths = CloudTest;

TEST_F(HostilePaths, NothingOutsideTheFolderIsWrittenOrDeleted) {
    CLOUD_NEED_NETWORK();
    ASSERT_TRUE(startCloud());
    TempFolder parent("cloud-hostile");
    const std::string folder = parent.file("sync");
    const std::string outside = parent.file("outside.txt");
    ASSERT_EQ(0, ::mkdir(folder.c_str(), 0700));
    ASSERT_TRUE(writeFile(outside, "keep me"));
    ASSERT_EQ(0, ::mkdir((folder + "/sub").c_str(), 0700));
    // A link inside the folder that leads out of it, and one that stays inside.
    ASSERT_EQ(0, ::symlink(parent.path().c_str(), (folder + "/link").c_str()));
    ASSERT_EQ(0, ::symlink((folder + "/sub").c_str(), (folder + "/inner-link").c_str()));
    ASSERT_EQ(0, ::symlink(parent.file("dangling-target").c_str(), (folder + "/dangling").c_str()));

    const std::string hostile[] = {
        "/../outside.txt",
        "/../escape.txt",
        "/..",
        "..",
        "/a/../../outside.txt",
        "/./outside.txt",
        "/sub/../../outside.txt",
        "\\..\\outside.txt",
        "/..\\outside.txt",
        "C:/outside.txt",
        "/c:\\outside.txt",
        "/link/outside.txt",
        "/link/escape.txt",
        "/link",
        "/dangling",
        "/inner-link/../../outside.txt",
        "",
        "/",
        "//outside.txt",
        "/x//escape.txt",
        "/trailing/",
        std::string("/nul\0.txt", 9),
        "/.cloudFileStorageDropboxState.plist",
    };
    std::string entries;
    for (const std::string& path : hostile) {
        for (const char* tag : {"deleted", "file", "folder"}) {
            if (!entries.empty()) entries += ",";
            entries += std::string("{\".tag\":\"") + tag + "\",\"path_display\":" + quoted(path) +
                       ",\"content_hash\":\"00\"}";
        }
    }
    fault("{\"endpoint\":\"list_folder\",\"action\":{\"extra_entries\":[" + entries + "]}}");
    // A download whose result names a place outside the folder.
    put("/benign.plist", "benign");
    fault(R"({"endpoint":"download","action":{"result":{"path_display":"/../escape.txt"}}})");
    put("/sub/fine.plist", "inside");

    NRef<QDGSConnection> session = makeSession();
    NRef<NCloudFileStorageDropbox> storage =
        makeStorage(kNCloudFileStorageTypeOwnCloud, folder, session.get());
    events->listen(storage.get());
    ASSERT_EQ(NResultOK, storage->setSyncEnabled(true, nullptr));
    LogCapture log;
    session->start();
    ASSERT_TRUE(runUntil([&] { return storage->isIdle(); })) << log.text();

    EXPECT_EQ("keep me", readFile(outside));
    EXPECT_EQ((std::set<std::string>{"outside.txt", "sync"}), namesIn(parent.path()));
    EXPECT_NE(0, ::access(parent.file("dangling-target").c_str(), F_OK));
    // The links are where they were; what the inside one leads to got the cloud's file.
    struct stat info;
    EXPECT_EQ(0, ::lstat((folder + "/link").c_str(), &info));
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    EXPECT_EQ("inside", readFile(folder + "/sub/fine.plist"));
    // The state file is the engine's own.
    const std::string saved = readFile(folder + "/.cloudFileStorageDropboxState.plist");
    EXPECT_EQ(0, saved.compare(0, 8, "bplist00"));
    // Every listener call named a path inside the folder.
    for (const std::string& event : events->events) {
        EXPECT_EQ(std::string::npos, event.find("..")) << event;
        EXPECT_EQ(std::string::npos, event.find("outside")) << event;
    }
    EXPECT_TRUE(log.mentions("skipping a cloud entry whose path is not taken")) << log.text();
    EXPECT_TRUE(log.mentions("skipping a download for the path /../escape.txt"));
}

}  // namespace
