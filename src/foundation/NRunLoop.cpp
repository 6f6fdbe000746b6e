#include "foundation/NRunLoop.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "foundation/NClock.h"
#include "foundation/NThread.h"

namespace {

struct MainEntry {
    NVoidSelector* selector;  // retained, target retained
    int64_t due;              // monotonic microseconds
    uint64_t order;
};

struct MainQueue {
    std::mutex mutex;
    std::vector<MainEntry> entries;
    MMainRunLoopBridge* bridge = nullptr;  // retained
    uint64_t nextOrder = 0;
};

MainQueue& mainQueue() {
    static MainQueue* queue = new MainQueue;  // lives until the process ends
    return *queue;
}

int64_t microsecondsFromSeconds(double seconds) {
    if (!(seconds > 0)) return 0;
    if (seconds > 9.0e12) return INT64_MAX / 2;
    return static_cast<int64_t>(seconds * 1000000.0);
}

void finish(NVoidSelector* selector) {
    selector->releaseTarget();
    selector->release();
}

// Posts to the bridge when there is one; answers false when the selector must go to the own queue.
bool postToBridge(NVoidSelector* selector, double seconds, bool delayed, bool flag) {
    MainQueue& queue = mainQueue();
    NRef<NObject> bridgeObject;
    MMainRunLoopBridge* bridge;
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        bridge = queue.bridge;
        if (!bridge) return false;
        bridgeObject = bridge->self();
    }
    if (delayed)
        bridge->performOnMainThreadAfterDelay(selector, seconds);
    else
        bridge->performOnMainThread(selector, flag);
    return true;
}

void enqueue(NVoidSelector* selector, double seconds) {
    selector->retain();
    selector->retainTarget();
    MainQueue& queue = mainQueue();
    std::lock_guard<std::mutex> guard(queue.mutex);
    queue.entries.push_back(MainEntry{
        selector, NClock::monotonicMicroseconds() + microsecondsFromSeconds(seconds), queue.nextOrder++});
}

}  // namespace

void* NRunLoop::cast(const char* token) {
    N_CAST_AS(NRunLoop)
    return NObject::cast(token);
}

void NRunLoop::performSelector(NVoidSelector* selector, NRunLoop* runLoop, bool flag) {
    if (!selector) return;
    if (runLoop)
        runLoop->performSelector(selector, flag);
    else
        performOnMainThread(selector, flag);
}

void NRunLoop::performSelectorAfterDelay(NVoidSelector* selector, NRunLoop* runLoop, double seconds) {
    if (!selector) return;
    if (runLoop)
        runLoop->performSelectorAfterDelay(selector, seconds);
    else
        performOnMainThreadAfterDelay(selector, seconds);
}

void NRunLoop::performOnMainThread(NVoidSelector* selector, bool flag) {
    if (!selector) return;
    if (flag && NThread::isMainThread()) {
        NRef<NVoidSelector> keep(selector);
        selector->retainTarget();
        selector->perform();
        selector->releaseTarget();
        return;
    }
    if (postToBridge(selector, 0, false, flag)) return;
    enqueue(selector, 0);
}

void NRunLoop::performOnMainThreadAfterDelay(NVoidSelector* selector, double seconds) {
    if (!selector) return;
    if (postToBridge(selector, seconds, true, false)) return;
    enqueue(selector, seconds);
}

void NRunLoop::setMainRunLoopBridge(MMainRunLoopBridge* bridge) {
    MainQueue& queue = mainQueue();
    std::vector<MainEntry> waiting;
    MMainRunLoopBridge* old;
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        old = queue.bridge;
        if (bridge) bridge->retain();
        queue.bridge = bridge;
        if (bridge) waiting.swap(queue.entries);
    }
    if (old) old->release();
    if (waiting.empty()) return;
    std::stable_sort(waiting.begin(), waiting.end(),
                     [](const MainEntry& a, const MainEntry& b) { return a.due < b.due; });
    int64_t now = NClock::monotonicMicroseconds();
    for (MainEntry& entry : waiting) {
        if (entry.due <= now)
            bridge->performOnMainThread(entry.selector, false);
        else
            bridge->performOnMainThreadAfterDelay(entry.selector, double(entry.due - now) / 1000000.0);
        finish(entry.selector);
    }
}

int NRunLoop::runMainThreadQueue() {
    MainQueue& queue = mainQueue();
    std::vector<MainEntry> due;
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        int64_t now = NClock::monotonicMicroseconds();
        auto split = std::stable_partition(queue.entries.begin(), queue.entries.end(),
                                           [now](const MainEntry& e) { return e.due > now; });
        due.assign(split, queue.entries.end());
        queue.entries.erase(split, queue.entries.end());
    }
    std::stable_sort(due.begin(), due.end(), [](const MainEntry& a, const MainEntry& b) {
        return a.due != b.due ? a.due < b.due : a.order < b.order;
    });
    for (MainEntry& entry : due) {
        entry.selector->perform();
        finish(entry.selector);
    }
    return static_cast<int>(due.size());
}

double NRunLoop::secondsUntilNextMainThreadSelector() {
    MainQueue& queue = mainQueue();
    std::lock_guard<std::mutex> guard(queue.mutex);
    if (queue.entries.empty()) return -1;
    int64_t next = INT64_MAX;
    for (const MainEntry& entry : queue.entries) next = std::min(next, entry.due);
    int64_t left = next - NClock::monotonicMicroseconds();
    return left > 0 ? double(left) / 1000000.0 : 0.0;
}

void NRunLoop::discardMainThreadQueue() {
    MainQueue& queue = mainQueue();
    std::vector<MainEntry> dropped;
    {
        std::lock_guard<std::mutex> guard(queue.mutex);
        dropped.swap(queue.entries);
    }
    for (MainEntry& entry : dropped) finish(entry.selector);
}
