// One process-wide instance of a class: made on first request (by whichever thread asks first; the
// others wait and get the same one) and held by a reference of its own until `take` hands that
// reference back at the end of the process. A later request makes a new instance.
//
// Meant for a global of the class's source file; it needs no constructor code at start-up (both
// members are constant-initialised), so it is ready however early it is asked.
#pragma once

#include <atomic>
#include <mutex>

#include "foundation/core/NObject.h"

template <class T>
class NSharedInstance {
public:
    constexpr NSharedInstance() = default;
    NSharedInstance(const NSharedInstance&) = delete;
    NSharedInstance& operator=(const NSharedInstance&) = delete;

    // The instance, retained for the caller; `make` (answering NRef<T>) runs once, under the lock.
    template <class Make>
    NRef<T> get(Make make) {
        T* instance = instance_.load(std::memory_order_acquire);
        if (!instance) {
            std::lock_guard<std::mutex> guard(creation_);
            instance = instance_.load(std::memory_order_acquire);
            if (!instance) {
                instance = make().detach();  // the process-wide reference
                instance_.store(instance, std::memory_order_release);
            }
        }
        return NRef<T>(instance);
    }
    // The instance, not retained; null when there is none.
    T* current() const { return instance_.load(std::memory_order_acquire); }
    // The process-wide reference, handed to the caller (null when there is no instance).
    NRef<T> take() { return NRef<T>::adopt(instance_.exchange(nullptr, std::memory_order_acq_rel)); }

private:
    std::atomic<T*> instance_{nullptr};
    std::mutex creation_;
};
