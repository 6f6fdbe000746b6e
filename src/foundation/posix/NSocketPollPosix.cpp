#include "foundation/posix/NSocketPollPosix.h"
#include "foundation/thread/NSocketPollPlatform.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <ctime>

#include "foundation/NLogger.h"

namespace {

constexpr const char* kNSocketPollPosixTag = "NSocketPollPosix";

struct Watched {
    MRunLoopSource* source;  // retained for the wait
    MRunLoopSourceNative* native;
    int32_t flags;
};

int16_t pollEventsForFlags(int32_t flags) {
    int16_t events = 0;
    if (flags & kNRunLoopSourceRead) events |= POLLIN | POLLPRI;
    if (flags & kNRunLoopSourceWrite) events |= POLLOUT;
    return events;
}

int32_t readinessForEvents(int16_t revents, int32_t interest) {
    int32_t ready = 0;
    if ((interest & kNRunLoopSourceRead) && (revents & (POLLIN | POLLPRI | POLLHUP)))
        ready |= kNRunLoopSourceRead;
    if ((interest & kNRunLoopSourceWrite) && (revents & POLLOUT)) ready |= kNRunLoopSourceWrite;
    if (ready == 0 && (revents & (POLLERR | POLLHUP | POLLNVAL)))
        ready = (interest & (kNRunLoopSourceRead | kNRunLoopSourceWrite)) | kNRunLoopSourceError;
    return ready;
}

}  // namespace

NSocketPollPosix::NSocketPollPosix() {
    wakeDescriptor_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (wakeDescriptor_ < 0)
        nlog(kNSocketPollPosixTag, this, kNLogLevelWarn, "failed to create wake-up descriptor [%d].", errno);
}

NSocketPollPosix::~NSocketPollPosix() {
    for (Entry& entry : entries_) entry.source->release();
    if (wakeDescriptor_ >= 0) close(wakeDescriptor_);
}

NObject* NSocketPollPosix::createInstance() {
    return new NSocketPollPosix();
}

void* NSocketPollPosix::cast(const char* token) {
    N_CAST_AS(NSocketPollPosix)
    N_CAST_AS(NSocketPoll)
    return NObject::cast(token);
}

bool NSocketPollPosix::canHandleSource(MObject* source) {
    return ncast<MRunLoopSourceNative>(source) != nullptr;
}

NSocketPollPosix::Entry* NSocketPollPosix::find(MRunLoopSource* source) {
    for (Entry& entry : entries_)
        if (entry.source == source) return &entry;
    return nullptr;
}

NResult NSocketPollPosix::addSource(MRunLoopSource* source, int32_t flags) {
    MRunLoopSourceNative* native = ncast<MRunLoopSourceNative>(source);
    if (!native) return NResultInvalidArguments;
    {
        NLockGuard guard(lock_);
        if (Entry* entry = find(source)) {
            entry->flags = flags;
        } else {
            source->retain();
            entries_.push_back(Entry{source, native, flags});
        }
    }
    wakeUp();
    return NResultOK;
}

NResult NSocketPollPosix::setSourceFlags(MRunLoopSource* source, int32_t flags) {
    if (!(flags & (kNRunLoopSourceRead | kNRunLoopSourceWrite))) {
        (void)removeSource(source);  // a source that is not registered needs no removal
        return NResultOK;
    }
    {
        NLockGuard guard(lock_);
        if (Entry* entry = find(source)) entry->flags = flags;
    }
    wakeUp();
    return NResultOK;
}

NResult NSocketPollPosix::removeSource(MRunLoopSource* source) {
    MRunLoopSource* removed = nullptr;
    {
        NLockGuard guard(lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->source == source) {
                removed = it->source;
                entries_.erase(it);
                break;
            }
        }
    }
    wakeUp();
    if (!removed) return NResultFail;
    removed->release();
    return NResultOK;
}

uint64_t NSocketPollPosix::sourceCount() {
    NLockGuard guard(lock_);
    return entries_.size();
}

NResult NSocketPollPosix::poll(NSocketPollEvent* events, uint64_t capacity, uint64_t* count,
                               int64_t timeoutMicroseconds) {
    if (count) *count = 0;
    std::vector<Watched> watched;
    {
        NLockGuard guard(lock_);
        watched.reserve(entries_.size());
        for (Entry& entry : entries_) {
            entry.source->retain();
            watched.push_back(Watched{entry.source, entry.native, entry.flags});
        }
    }
    // The descriptors are asked outside the lock: a source may take locks of its own.
    std::vector<pollfd> descriptors;
    descriptors.reserve(watched.size() + 1);
    descriptors.push_back(pollfd{wakeDescriptor_, POLLIN, 0});
    for (const Watched& w : watched)
        descriptors.push_back(pollfd{w.native->nativeDescriptor(), pollEventsForFlags(w.flags), 0});

    timespec limit{};
    timespec* limitPointer = nullptr;
    if (timeoutMicroseconds >= 0) {
        limit.tv_sec = static_cast<time_t>(timeoutMicroseconds / 1000000);
        limit.tv_nsec = static_cast<long>((timeoutMicroseconds % 1000000) * 1000);
        limitPointer = &limit;
    }
    int ready = ppoll(descriptors.data(), descriptors.size(), limitPointer, nullptr);
    int error = errno;

    NResult result = NResultSocketEmpty;
    if (ready < 0) {
        if (error != EINTR) {
            nlog(kNSocketPollPosixTag, this, kNLogLevelDebug, "poll err %d", error);
            result = error == ENOMEM ? NResultOverflow : NResultFail;
        }
    } else if (ready > 0) {
        if (descriptors[0].revents & POLLIN) {
            uint64_t value;
            while (read(wakeDescriptor_, &value, sizeof(value)) > 0) {
            }
        }
        uint64_t filled = 0;
        NLockGuard guard(lock_);
        for (size_t i = 0; i < watched.size() && filled < capacity; ++i) {
            int16_t revents = descriptors[i + 1].revents;
            if (revents == 0) continue;
            // A source removed during the wait is not reported.
            Entry* entry = find(watched[i].source);
            if (!entry) continue;
            int32_t flags = readinessForEvents(revents, entry->flags);
            if (flags == 0) continue;
            events[filled++] = NSocketPollEvent{watched[i].source, flags};
        }
        if (filled > 0) {
            if (count) *count = filled;
            result = NResultOK;
        }
    }
    for (Watched& w : watched) w.source->release();
    return result;
}

bool NSocketPollPosix::canWakeUp() {
    return wakeDescriptor_ >= 0;
}

void NSocketPollPosix::wakeUp() {
    if (wakeDescriptor_ < 0) return;
    uint64_t one = 1;
    // A full counter (EAGAIN) already wakes the poll.
    ssize_t written = write(wakeDescriptor_, &one, sizeof(one));
    (void)written;
}

NRef<NSocketPoll> nplatformNewSocketPoll() {
    return NRef<NSocketPoll>::adoptNew(new NSocketPollPosix());
}
