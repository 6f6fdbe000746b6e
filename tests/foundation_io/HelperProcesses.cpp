// Helper processes: when QUENDAL_TEST_HELPER is set, this test program does the helper's work as soon
// as its tests would start, and ends there.
//   "wait"             writes "ready", then waits until its standard input ends.
//   "settings-writer"  loads the settings file QUENDAL_TEST_HELPER_ARG and saves it again and again
//                      with a counter and a large text made from it; writes "writing <counter>" as each
//                      save starts and "ready" after the first save.
//   "storage-writer"   opens the file storage on the folder QUENDAL_TEST_HELPER_ARG and stores the text
//                      of a counter under helpertest::kStorageKey again and again; writes
//                      "writing <counter>" as each save starts.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "FileTestSupport.h"
#include "HelperProcesses.h"
#include "foundation/io/NAppSettings.h"
#include "foundation/io/NFileStorage.h"

namespace {

void say(const char* line) {
    std::string text = std::string(line) + "\n";
    ssize_t written = write(1, text.data(), text.size());
    (void)written;
}

[[noreturn]] void runWait() {
    say("ready");
    char buffer[64];
    while (read(0, buffer, sizeof buffer) > 0) {
    }
    _exit(0);
}

[[noreturn]] void runSettingsWriter(const char* path) {
    NRef<NAppSettingsGeneric> settings = nnew<NAppSettingsGeneric>();
    (void)settings->loadFromPath(
        filetest::str(path).get());  // a missing file leaves the settings empty, which the parent checks
    for (int32_t counter = 1;; ++counter) {
        settings->setIntForKey(counter, NSTR("counter"));
        settings->setObjectForKey(filetest::str(helpertest::settingsPayload(counter)).get(), NSTR("payload"));
        say(("writing " + std::to_string(counter)).c_str());
        if (settings->synchronize() != NResultOK) _exit(3);
        if (counter == 1) say("ready");
    }
}

[[noreturn]] void runStorageWriter(const char* folder) {
    NRef<NFileStorage> storage = NFileStorage::storageWithPath(filetest::str(folder).get(), nullptr);
    if (!storage) _exit(3);
    for (int32_t counter = 1;; ++counter) {
        NRef<NData> data = dataOf(helpertest::settingsPayload(counter));
        say(("writing " + std::to_string(counter)).c_str());
        if (storage->setDataForKey(data.get(), filetest::str(helpertest::kStorageKey).get()) != NResultOK)
            _exit(3);
    }
}

class HelperEnvironment : public testing::Environment {
public:
    void SetUp() override {
        const char* mode = std::getenv("QUENDAL_TEST_HELPER");
        if (!mode || !*mode) return;
        const char* argument = std::getenv("QUENDAL_TEST_HELPER_ARG");
        if (std::strcmp(mode, "wait") == 0) runWait();
        if (std::strcmp(mode, "settings-writer") == 0) runSettingsWriter(argument ? argument : "");
        if (std::strcmp(mode, "storage-writer") == 0) runStorageWriter(argument ? argument : "");
        _exit(2);
    }
};

testing::Environment* const gHelperEnvironment = testing::AddGlobalTestEnvironment(new HelperEnvironment);

}  // namespace

namespace helpertest {

std::string settingsPayload(int32_t counter) {
    std::string unit = "<" + std::to_string(counter) + ">";
    std::string payload;
    while (payload.size() < 400000) payload += unit;
    return payload;
}

}  // namespace helpertest

// The test that helper processes are started with.
TEST(HelperProcess, Runs) {
    SUCCEED();
}
