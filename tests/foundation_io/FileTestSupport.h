// Shared helpers of the file manager, registry, settings, storage and instance tests: a temporary
// folder, byte helpers, code run in a child process without privileges, and helper processes of this
// test program (see HelperProcesses.cpp).
#pragma once

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "support/TestFiles.h"
#include "support/TestText.h"

namespace filetest {

inline NRef<NString> str(const std::string& utf8) {
    return NString::stringWithUTF8String(utf8.c_str());
}

bool exists(const std::string& path);
mode_t modeOf(const std::string& path);  // the permission bits, or 0 when nothing is there
std::vector<std::string> listFolder(const std::string& path);  // sorted names
// The names in the folder that look like the temporary files of atomic writes (".<name>.tmp-...").
std::vector<std::string> temporaryFiles(const std::string& folder);
// Opens the file and takes an exclusive flock on it, as a writer in the middle of a save holds its
// temporary file; the descriptor (close it to let go), or -1.
int holdLikeAWriter(const std::string& path);

// The user id that unprivileged children take when the tests run as the administrator.
constexpr uid_t kNobody = 65534;

// Runs `body` in a child process, without privileges when the tests run as the administrator (the
// child takes kNobody's user and group ids), and answers its exit code (-1 when it did not exit).
// The body answers 0 when every check passed, else the line of the failed check (CHILD_CHECK).
int runUnprivileged(const std::function<int()>& body);
#define CHILD_CHECK(condition) \
    if (!(condition)) return __LINE__

// A helper process: this test program started again in one of the modes of HelperProcesses.cpp.
struct HelperProcess {
    pid_t pid = -1;
    int input = -1;   // the helper's standard input (closing it ends the "wait" helper)
    int output = -1;  // the helper's standard output
};
// Starts the helper with the mode (QUENDAL_TEST_HELPER) and the argument (QUENDAL_TEST_HELPER_ARG).
HelperProcess startHelper(const std::string& mode, const std::string& argument = std::string());
// Reads the helper's output until the line arrives; false at its end or after the time-out.
bool waitForLine(const HelperProcess& helper, const std::string& line, int timeoutMilliseconds);
// Closes the pipes and reaps the helper after sending it the signal (0: none); its wait status.
int endHelper(HelperProcess& helper, int signal);

// A fresh folder under /tmp that other users may enter, removed with its contents afterwards.
class TempFolderTest : public testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    std::string pathOf(const std::string& name) const { return folder_ + "/" + name; }
    NRef<NString> path(const std::string& name) const { return str(pathOf(name)); }

    std::string folder_;
};

}  // namespace filetest
