// Wall-clock time of one piece of work, for the benchmarks that time ours and a peer in turn within
// one iteration.
#pragma once

#include <chrono>

template <class Work>
double benchSecondsOf(Work work) {
    auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}
