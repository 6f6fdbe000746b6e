// Helpers of the security tests: hexadecimal text to bytes and back, and the `openssl` command-line
// tool run as an independent oracle.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

using Bytes = std::vector<uint8_t>;

inline Bytes fromHex(const std::string& text) {
    Bytes out;
    std::string digits;
    for (char c : text) {
        if (c != ' ' && c != ':' && c != '\n') digits += c;
    }
    for (size_t i = 0; i + 1 < digits.size(); i += 2) {
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return out;
}

inline std::string toHex(const uint8_t* bytes, size_t length) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < length; i++) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
    return out;
}

inline std::string toHex(const Bytes& bytes) {
    return toHex(bytes.data(), bytes.size());
}

inline Bytes bytesOf(const std::string& text) {
    return Bytes(text.begin(), text.end());
}

// A deterministic byte pattern for test messages.
inline Bytes patternBytes(size_t length, uint32_t seed = 1) {
    Bytes out(length);
    uint32_t x = seed * 2654435761u + 12345u;
    for (size_t i = 0; i < length; i++) {
        x = x * 1103515245u + 12345u;
        out[i] = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

// Runs `openssl` with the arguments, feeding `input` on its standard input (through a temporary
// file) and collecting its standard output. False when it cannot run or exits with a failure.
inline bool runOpenSSL(const std::vector<std::string>& arguments, const Bytes& input, Bytes* output) {
    char inputPath[] = "/tmp/quendal-openssl-in-XXXXXX";
    int inputFd = mkstemp(inputPath);
    if (inputFd < 0) return false;
    size_t done = 0;
    while (done < input.size()) {
        ssize_t n = write(inputFd, input.data() + done, input.size() - done);
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    lseek(inputFd, 0, SEEK_SET);
    int pipeFds[2];
    if (pipe(pipeFds) != 0) {
        close(inputFd);
        unlink(inputPath);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, inputFd, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    std::vector<std::string> all = {"openssl"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& a : all) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(pipeFds[1]);
    close(inputFd);
    unlink(inputPath);
    output->clear();
    if (spawned != 0) {
        close(pipeFds[0]);
        return false;
    }
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = read(pipeFds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        output->insert(output->end(), buffer, buffer + n);
    }
    close(pipeFds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}
