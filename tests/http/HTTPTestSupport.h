// Helpers of the HTTP tests: byte strings in and out of the library's objects, and running python3.
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "foundation/containers/NData.h"
#include "foundation/text/NString.h"
#include "support/TestFiles.h"

inline NRef<NString> str(const std::string& text) {
    return NString::stringWithBytes(text.data(), text.size(), NStringEncodingUTF8);
}

inline std::string text(NString* string) {
    return string ? string->stdString(NStringEncodingUTF8) : std::string("(null)");
}

inline std::string bytes(NData* data) {
    return data ? data->stdString() : std::string("(null)");
}

inline NRef<NData> data(const std::string& bytes) {
    return NData::dataWithBytes(bytes.data(), bytes.size());
}

// Runs a program found on PATH; its standard output and error go to `output`. The exit status, or -1
// when it could not be started or did not exit normally.
inline int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    char pattern[] = "/tmp/quendal-http-tool-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fd, 1);
    posix_spawn_file_actions_adddup2(&actions, fd, 2);
    std::vector<char*> argv;
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fd);
    int status = 0;
    if (spawned == 0) waitpid(pid, &status, 0);
    if (output) *output = readFile(pattern);
    unlink(pattern);
    if (spawned != 0 || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}
