// What a process started by a test is doing, for the message of a test that waited on it in vain: its
// threads' call stacks, read by gdb attached for a moment (package gdb). One line a thread, the
// calling thread (the process's own id) first, each frame as its function's name, innermost first:
// a program that stopped answering shows where it waits.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "support/RunTool.h"

namespace processstacks {

// The function of one gdb frame line ("#3  0x... in name (args) at file:line", or "#0  name (args)
// at ..."), without its arguments and place.
inline std::string frameFunction(const std::string& line) {
    size_t start = line.find("  ");
    if (start == std::string::npos) return std::string();
    start += 2;
    size_t in = line.find(" in ", start);
    if (line.compare(start, 2, "0x") == 0 && in != std::string::npos) start = in + 4;
    std::string name = line.substr(start);
    for (const char* tail : {" at ", " from "}) {
        size_t at = name.find(tail);
        if (at != std::string::npos) name.erase(at);
    }
    // The trailing argument list: the last balanced parenthesised group after a space.
    if (!name.empty() && name.back() == ')') {
        int depth = 0;
        for (size_t i = name.size(); i-- > 0;) {
            if (name[i] == ')') ++depth;
            if (name[i] == '(' && --depth == 0) {
                if (i > 0 && name[i - 1] == ' ') name.erase(i - 1);
                break;
            }
        }
    }
    constexpr size_t kLongestName = 90;
    if (name.size() > kLongestName) name = name.substr(0, kLongestName) + "...";
    return name;
}

// gdb's "thread apply all bt" output, one line a thread; the thread whose id is `mainThread` first.
inline std::string summarise(const std::string& backtraces, long long mainThread) {
    constexpr int kFramesShown = 12;
    std::vector<std::string> threads;
    std::string first;
    std::istringstream lines(backtraces);
    std::string line, current;
    bool isMain = false;
    int frames = 0;
    auto finish = [&] {
        if (current.empty()) return;
        if (isMain)
            first = current;
        else
            threads.push_back(current);
        current.clear();
    };
    while (std::getline(lines, line)) {
        if (line.compare(0, 7, "Thread ") == 0) {
            finish();
            isMain = line.find("(LWP " + std::to_string(mainThread) + ")") != std::string::npos;
            size_t quote = line.find('"');
            size_t end = quote == std::string::npos ? std::string::npos : line.find('"', quote + 1);
            current = "thread " +
                      (end == std::string::npos ? std::string("?") : line.substr(quote, end - quote + 1)) +
                      ":";
            frames = 0;
        } else if (!current.empty() && line.size() > 1 && line[0] == '#' && frames < kFramesShown) {
            std::string name = frameFunction(line);
            // The C library's own futex and lock internals say less than their callers.
            if (name.empty() || name.compare(0, 2, "__") == 0) continue;
            current += (frames == 0 ? " " : " < ") + name;
            ++frames;
        }
    }
    finish();
    std::string all = first.empty() ? std::string() : first + "\n";
    for (const std::string& thread : threads) all += thread + "\n";
    return all;
}

}  // namespace processstacks

// The threads of the running process `pid`, summarised as above; a line saying why when there are
// none to show (no gdb, or the process is gone).
inline std::string processStacks(long long pid) {
    if (pid <= 0) return "no process to read stacks of\n";
    if (!haveTool("gdb")) return "no gdb to read the process's stacks with\n";
    std::string output;
    runTool({"gdb", "-p", std::to_string(pid), "-batch", "-nx", "-ex", "set pagination off", "-ex",
             "thread apply all bt 40"},
            &output);
    std::string summary = processstacks::summarise(output, pid);
    if (!summary.empty()) return summary;
    // gdb's own complaint (ptrace refused, no such process) is its first line.
    return "gdb read no stacks of process " + std::to_string(pid) + ": " +
           output.substr(0, output.find('\n')) + "\n";
}
