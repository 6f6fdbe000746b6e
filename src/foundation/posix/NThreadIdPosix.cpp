#include <pthread.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <mutex>

#include "foundation/core/NThreadId.h"

namespace {

// A thread's id never changes, so it is asked of the system once per thread (every log line wants
// it). A forked child runs on a thread of its own: it forgets the id of the thread that forked.
thread_local uint32_t tThreadId = 0;

}  // namespace

uint32_t ncurrentThreadId() {
    if (tThreadId == 0) {
        static std::once_flag forkHandler;
        std::call_once(forkHandler, [] { pthread_atfork(nullptr, nullptr, [] { tThreadId = 0; }); });
        tThreadId = static_cast<uint32_t>(syscall(SYS_gettid));
    }
    return tThreadId;
}
