// A selector kept for a later call (a completion, a handler that stays armed): the selector and its
// target stay retained while it is held, as for any selector queued on a run loop. Movable, not
// copyable. Let it go outside the holder's locks: releasing the target may destroy it.
#pragma once

#include "foundation/core/NSelector.h"

template <class S>
class NPendingSelector {
public:
    NPendingSelector() = default;
    explicit NPendingSelector(S* selector) : selector_(selector) {
        if (selector_) {
            selector_->retain();
            selector_->retainTarget();
        }
    }
    NPendingSelector(NPendingSelector&& other) noexcept : selector_(other.selector_) {
        other.selector_ = nullptr;
    }
    NPendingSelector& operator=(NPendingSelector&& other) noexcept {
        if (this != &other) {
            reset();
            selector_ = other.selector_;
            other.selector_ = nullptr;
        }
        return *this;
    }
    NPendingSelector(const NPendingSelector&) = delete;
    NPendingSelector& operator=(const NPendingSelector&) = delete;
    ~NPendingSelector() { reset(); }

    void reset() {
        S* selector = selector_;
        selector_ = nullptr;
        if (selector) {
            selector->releaseTarget();
            selector->release();
        }
    }
    S* get() const { return selector_; }
    S* operator->() const { return selector_; }
    explicit operator bool() const { return selector_ != nullptr; }

private:
    S* selector_ = nullptr;
};
