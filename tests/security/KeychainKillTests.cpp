// A process killed (SIGKILL) while it saves the keychain again and again leaves a keychain that opens
// and holds the item as it was before or after the save under way. The child reports each finished save
// over a pipe; the parent kills it right after a chosen report, so the kill lands at a different point
// of the next save each round, without any timed wait.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "KeychainTestSupport.h"

namespace {

using namespace keychaintest;

// After this many saves the child waits to be killed: it never ends on its own.
constexpr int32_t kMaxSaves = 2000;

std::string valueOf(int round, int32_t save) {
    // Long enough that a save writes more than one small block.
    return "round " + std::to_string(round) + " save " + std::to_string(save) + std::string(300, '.');
}

class KeychainKillTest : public KeychainTest {
protected:
    // In the child: saves values of the round until killed, writing each finished save's number.
    [[noreturn]] void saveUntilKilled(int round, int reportFd) {
        NRef<NKeychainGeneric> keychain = make();
        if (keychain->setKeychainFilePath(str(items()).get(), legacyKey().get(), str(keyFile()).get()) !=
            NResultOK)
            _exit(3);
        for (int32_t save = 1; save <= kMaxSaves; ++save) {
            if (keychain->setDataForAccount(dataOf(valueOf(round, save)).get(), str("me").get()) != NResultOK)
                _exit(4);
            if (write(reportFd, &save, sizeof save) != static_cast<ssize_t>(sizeof save)) _exit(5);
        }
        for (;;) pause();
    }

    // Reads reports until one of at least `wanted` arrives (wanted 0: until the pipe ends); answers
    // the last report read, or `last` when none came.
    static int32_t readReports(int fd, int32_t wanted, int32_t last) {
        while (wanted == 0 || last < wanted) {
            int32_t report = 0;
            if (read(fd, &report, sizeof report) != static_cast<ssize_t>(sizeof report)) break;
            last = report;
        }
        return last;
    }
};

TEST_F(KeychainKillTest, AKillDuringRepeatedSavesLeavesTheOldOrTheNewItem) {
    {
        NRef<NKeychainGeneric> keychain = open();
        ASSERT_EQ(keychain->setDataForAccount(dataOf("before").get(), str("me").get()), NResultOK);
    }
    for (int round = 0; round < 40; ++round) {
        SCOPED_TRACE(round);
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            close(fds[0]);
            saveUntilKilled(round, fds[1]);
        }
        close(fds[1]);
        int32_t reported = readReports(fds[0], 1 + (round * 5) % 13, 0);
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        // A child the machine let run ahead reported more saves than were read: the last report counts.
        reported = readReports(fds[0], 0, reported);
        close(fds[0]);
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child ended with " << status;
        ASSERT_GT(reported, 0);

        NRef<NKeychainGeneric> keychain = open();
        EXPECT_TRUE(keychain->hasMasterKey());
        std::string value = dataForAccount(keychain.get(), "me");
        EXPECT_TRUE(value == valueOf(round, reported) || value == valueOf(round, reported + 1))
            << "after save " << reported << ": " << value.substr(0, 40);
        NRef<NArray> all;
        ASSERT_EQ(keychain->itemsMatching(nullptr, &all), NResultOK);
        EXPECT_EQ(all->count(), 1u);
        // Opening cleared what the killed save left behind.
        for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
            EXPECT_EQ(entry.path().filename().string().find(".tmp-"), std::string::npos) << entry.path();
    }
}

}  // namespace
