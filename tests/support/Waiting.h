// Waiting for a condition that another thread makes true, with a generous limit: tests wait on
// conditions, never on tight durations.
#pragma once

#include <chrono>
#include <functional>
#include <thread>

inline bool waitUntil(const std::function<bool()>& condition, double seconds = 20.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}
