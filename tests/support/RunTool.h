// Runs a program of the system from a test: the command-line tools that check our output
// independently (python3, plistutil, openssl, ...).
#pragma once

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/TestFiles.h"

// Runs a program found on PATH with the arguments; its standard output and error go to `output`.
// Answers the exit status, or -1 when it could not be started or did not exit normally.
inline int runTool(const std::vector<std::string>& arguments, std::string* output = nullptr) {
    char pattern[] = "/tmp/quendal-tool-XXXXXX";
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

// Whether a program of that name is on PATH.
inline bool haveTool(const char* name) {
    return runTool({"sh", "-c", std::string("command -v ") + name + " >/dev/null"}) == 0;
}
