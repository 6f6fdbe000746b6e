// Helpers of the tests that run on the GUI thread of the test program's application object.
#pragma once

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <functional>
#include <thread>

class QtEventFilter;

// The bridge's filter installed on the test program's application object (null in programs without
// one).
QtEventFilter* ntestEventFilter();

// Runs the GUI thread's event loop until the condition holds or the time is up; answers the
// condition. The limit is generous: it only ends a test that would otherwise hang.
inline bool pumpUntil(const std::function<bool()>& condition, double seconds = 20.0) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The limit for QTest's window waits (exposed, active): as generous as pumpUntil's, where QTest's
// own default (5 s) can pass on a busy machine.
constexpr int kWindowWaitMilliseconds = 20000;

// Runs the event loop for a while, for checks that something does not happen.
inline void pumpFor(double seconds) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < deadline) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}
