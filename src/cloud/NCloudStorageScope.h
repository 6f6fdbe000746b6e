// Private to the storage's sources: the scope every operation and engine step of the storage runs in.
// It holds the storage's lock; listener calls noted meanwhile are made when the outermost scope ends,
// after the lock was left, so a listener may call the storage (or take its own lock) freely.
#pragma once

#include <utility>
#include <vector>

#include "cloud/NCloudFileStorageDropbox.h"

class NCloudFileStorageDropbox::Scope {
public:
    explicit Scope(NCloudFileStorageDropbox* storage) : storage_(storage) {
        storage_->lock_.lock();
        ++storage_->depth_;
    }
    ~Scope() {
        std::vector<Event> events;
        if (--storage_->depth_ == 0) events.swap(storage_->events_);
        storage_->lock_.unlock();
        for (const Event& event : events) storage_->deliver(event);
    }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

private:
    // A listener may let the storage's last other reference go.
    NRef<NCloudFileStorageDropbox> storage_;
};
