// The growth of the heap over a stretch of code, counted by the sanitizers' allocator: the bytes in
// use now and at their highest since start, above those in use at start, over every thread of the
// process. Counts what was asked for (no allocator overhead) and is exact, so it suits "the server
// holds no more than a small multiple of what it was sent" where the resident size would also
// count the sanitizers' quarantine. Builds without a sanitizer have no such counter: `available()`
// is false there and the caller skips its check.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>

extern "C" {
// The sanitizers' allocator interface (AddressSanitizer and ThreadSanitizer both have it); weak, so
// a build without them links and finds them null.
int __sanitizer_install_malloc_and_free_hooks(void (*malloc_hook)(const volatile void*, size_t),
                                              void (*free_hook)(const volatile void*)) __attribute__((weak));
size_t __sanitizer_get_allocated_size(const volatile void* pointer) __attribute__((weak));
}

class HeapGrowth {
public:
    static bool available() { return installed(); }

    // Starts counting from the heap as it is now.
    void start() {
        base_ = inUse().load();
        peak().store(base_);
    }
    // Bytes above the start now, and at their highest since.
    int64_t current() const { return inUse().load() - base_; }
    int64_t peakGrowth() const { return peak().load() - base_; }

private:
    static std::atomic<int64_t>& inUse() {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
    static std::atomic<int64_t>& peak() {
        static std::atomic<int64_t> bytes{0};
        return bytes;
    }
    static void onMalloc(const volatile void*, size_t size) {
        const int64_t now = inUse().fetch_add(int64_t(size)) + int64_t(size);
        int64_t highest = peak().load();
        while (now > highest && !peak().compare_exchange_weak(highest, now)) {
        }
    }
    // Called before the block goes, while its size can still be asked.
    static void onFree(const volatile void* pointer) {
        inUse().fetch_sub(int64_t(__sanitizer_get_allocated_size(pointer)));
    }
    // Once per process (the allocator takes a handful of hooks in all).
    static bool installed() {
        static const bool done = __sanitizer_install_malloc_and_free_hooks &&
                                 __sanitizer_get_allocated_size &&
                                 __sanitizer_install_malloc_and_free_hooks(&onMalloc, &onFree) != 0;
        return done;
    }

    int64_t base_ = 0;
};
