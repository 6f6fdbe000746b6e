#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <grp.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FileTestSupport.h"
#include "foundation/containers/NArray.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/posix/NInstanceCheckerPosix.h"

extern char** environ;

using namespace filetest;

namespace {

std::vector<uint32_t> idsOf(NArray* array) {
    std::vector<uint32_t> ids;
    for (uint64_t i = 0; i < array->count(); ++i) {
        NNumber* number = ncast<NNumber>(array->objectAtIndexNoRetain(i));
        EXPECT_TRUE(number);
        if (number) ids.push_back(number->unsignedIntValue());
    }
    return ids;
}

bool contains(const std::vector<uint32_t>& ids, pid_t pid) {
    for (uint32_t id : ids)
        if (id == static_cast<uint32_t>(pid)) return true;
    return false;
}

TEST(InstanceChecker, ASecondProcessOfThisProgramIsFound) {
    NRef<NInstanceChecker> checker = NInstanceChecker::create();
    ASSERT_TRUE(checker);
    ASSERT_NE(ncast<NInstanceCheckerPosix>(checker.get()), nullptr);

    // Another program running meanwhile does not count.
    pid_t sleeper = 0;
    char sleepName[] = "sleep", seconds[] = "30";
    char* sleepArguments[] = {sleepName, seconds, nullptr};
    ASSERT_EQ(posix_spawnp(&sleeper, "sleep", nullptr, nullptr, sleepArguments, environ), 0);

    HelperProcess second = startHelper("wait");
    ASSERT_GT(second.pid, 0);
    ASSERT_TRUE(waitForLine(second, "ready", 60000));
    NRef<NMutableArray> others = NMutableArray::array();
    EXPECT_FALSE(checker->isUnique(others.get()));
    std::vector<uint32_t> ids = idsOf(others.get());
    EXPECT_TRUE(contains(ids, second.pid));
    EXPECT_FALSE(contains(ids, sleeper));
    EXPECT_FALSE(contains(ids, getpid()));
    EXPECT_FALSE(checker->isUnique(nullptr));  // the list is optional

    // Once it has ended, it is not found any more.
    int status = endHelper(second, 0);  // its input ends: it leaves by itself
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    others = NMutableArray::array();
    checker->isUnique(others.get());
    EXPECT_FALSE(contains(idsOf(others.get()), second.pid));

    kill(sleeper, SIGKILL);
    waitpid(sleeper, nullptr, 0);
}

std::string ownExecutable() {
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    return std::string(exe, n > 0 ? static_cast<size_t>(n) : 0);
}

// A copy of this test program in a fresh folder under /tmp that every user may enter, removed with
// the folder when it goes. The checker matches processes by their executable's path, so a test that
// needs another user to run this program runs wholly from the copy.
class ReachableCopy {
public:
    ReachableCopy() {
        char folder[] = "/tmp/quendal-tests-XXXXXX";
        if (!mkdtemp(folder)) return;
        folder_ = folder;
        std::string exe = ownExecutable();
        if (exe.find('/') == std::string::npos) return;
        std::string copy = folder_ + exe.substr(exe.rfind('/'));
        std::ifstream from(exe, std::ios::binary);
        std::ofstream to(copy, std::ios::binary);
        to << from.rdbuf();
        to.close();
        if (from && to && chmod(copy.c_str(), 0755) == 0 && chmod(folder, 0755) == 0) path_ = copy;
    }
    ~ReachableCopy() {
        if (folder_.empty()) return;
        for (const std::string& name : listFolder(folder_)) unlink((folder_ + "/" + name).c_str());
        rmdir(folder_.c_str());
    }
    const std::string& path() const { return path_; }  // empty when no copy could be made
    const std::string& folder() const { return folder_; }

private:
    std::string folder_, path_;
};

TEST(InstanceChecker, AProcessOfAnotherUserDoesNotCount) {
    if (geteuid() != 0) GTEST_SKIP() << "needs to start a process as another user";
    // CI may place the checkout below a folder only its owner may enter (a mktemp -d folder, a home
    // folder), where the other user cannot start this program: then the test runs from a copy.
    if (runUnprivileged([] { return access(ownExecutable().c_str(), X_OK) == 0 ? 0 : 1; }) != 0) {
        ReachableCopy copy;
        if (copy.path().empty())
            GTEST_SKIP() << "no copy of the test program other users can run could be made";
        std::string output = copy.folder() + "/output";
        std::string command = "'" + copy.path() +
                              "' --gtest_filter=InstanceChecker.AProcessOfAnotherUserDoesNotCount >'" +
                              output + "' 2>&1";
        int status = std::system(command.c_str());
        std::ifstream outputFile(output);
        std::string text((std::istreambuf_iterator<char>(outputFile)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << text;
        EXPECT_NE(text.find("[  PASSED  ] 1 test."), std::string::npos) << text;
        EXPECT_EQ(text.find("SKIPPED"), std::string::npos) << text;
        return;
    }
    NRef<NInstanceChecker> checker = NInstanceChecker::create();
    // The helper started by an unprivileged child runs this program as another user.
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(pipeFds[0]);
        if (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(1);
        HelperProcess helper = startHelper("wait");
        if (!waitForLine(helper, "ready", 60000)) _exit(2);
        pid_t pid = helper.pid;
        if (write(pipeFds[1], &pid, sizeof pid) != sizeof pid) _exit(3);
        for (;;) pause();  // keeps the helper's input open until the parent ends this child
    }
    close(pipeFds[1]);
    pid_t helperPid = 0;
    ASSERT_EQ(read(pipeFds[0], &helperPid, sizeof helperPid), static_cast<ssize_t>(sizeof helperPid));
    NRef<NMutableArray> others = NMutableArray::array();
    checker->isUnique(others.get());
    EXPECT_EQ(kill(helperPid, 0), 0);  // it ran all along
    EXPECT_FALSE(contains(idsOf(others.get()), helperPid));
    kill(helperPid, SIGKILL);
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    close(pipeFds[0]);
}

// A process table of its own: this process and others with chosen executables, users and sessions.
// The others' ids lie above the largest id the kernel gives (2^22), so that none is this process's.
constexpr uint32_t kFakeProcessIdBase = 1u << 23;
std::string fakeProcessId(uint32_t n) {
    return std::to_string(kFakeProcessIdBase + n);
}

class FakeProcessTable : public TempFolderTest {
protected:
    void addProcess(const std::string& pid, const std::string& exe, long uid, const std::string& session) {
        std::string folder = pathOf(pid);
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
        if (!exe.empty()) {
            ASSERT_EQ(symlink(exe.c_str(), (folder + "/exe").c_str()), 0);
        }
        ASSERT_TRUE(writeFile(folder + "/status", "Name:\tquendal\nUmask:\t0022\nUid:\t" +
                                                      std::to_string(uid) + "\t" + std::to_string(uid + 7) +
                                                      "\t0\t0\nGid:\t1\t1\t1\t1\n"));
        if (!session.empty()) {
            ASSERT_TRUE(writeFile(folder + "/sessionid", session + "\n"));
        }
    }
    bool check(std::vector<uint32_t>* ids) {
        NRef<NInstanceCheckerPosix> checker = nnew<NInstanceCheckerPosix>();
        checker->setProcRoot(folder_);
        NRef<NMutableArray> others = NMutableArray::array();
        bool unique = checker->isUnique(others.get());
        *ids = idsOf(others.get());
        return unique;
    }
    std::string self_ = std::to_string(getpid());
};

TEST_F(FakeProcessTable, SameProgramUserAndSessionCountInProcessOrder) {
    const std::string exe = "/opt/quendal/quendal";
    addProcess(self_, exe, 1000, "5");
    addProcess(fakeProcessId(3000000), exe, 1000, "5");
    addProcess(fakeProcessId(20), exe, 1000, "5");
    addProcess(fakeProcessId(300), exe, 1000, "5");
    addProcess(fakeProcessId(400), exe, 1000, "6");               // another session
    addProcess(fakeProcessId(500), exe, 1001, "5");               // another user
    addProcess(fakeProcessId(600), "/usr/bin/other", 1000, "5");  // another program
    addProcess(fakeProcessId(700), exe, 1000, "4294967295");      // no session
    addProcess(fakeProcessId(800), "", 1000, "5");                // executable unreadable
    addProcess("9x", exe, 1000, "5");                             // no process id
    ASSERT_TRUE(writeFile(pathOf("self"), ""));
    std::vector<uint32_t> ids;
    EXPECT_FALSE(check(&ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{kFakeProcessIdBase + 20, kFakeProcessIdBase + 300,
                                          kFakeProcessIdBase + 3000000}));
}

TEST_F(FakeProcessTable, WithoutSessionsTheUserDecides) {
    addProcess(self_, "/opt/q", 1000, "4294967295");
    addProcess(fakeProcessId(10), "/opt/q", 1000, "");
    addProcess(fakeProcessId(11), "/opt/q", 1000, "4294967295");
    addProcess(fakeProcessId(12), "/opt/q", 1000, "3");  // in a session while this one is in none
    std::vector<uint32_t> ids;
    EXPECT_FALSE(check(&ids));
    EXPECT_EQ(ids, (std::vector<uint32_t>{kFakeProcessIdBase + 10, kFakeProcessIdBase + 11}));
}

TEST_F(FakeProcessTable, UnreadableTablesCountAsUnique) {
    std::vector<uint32_t> ids;
    EXPECT_TRUE(check(&ids));  // the own process is missing
    EXPECT_TRUE(ids.empty());
    addProcess(self_, "/opt/q", 1000, "1");
    EXPECT_TRUE(check(&ids));  // nobody else
    NRef<NInstanceCheckerPosix> checker = nnew<NInstanceCheckerPosix>();
    checker->setProcRoot(pathOf("missing"));
    EXPECT_TRUE(checker->isUnique(nullptr));
}

}  // namespace
