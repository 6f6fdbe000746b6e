#include "ngl/NGLStateTransactionEntry.h"

#include <algorithm>

#include "foundation/containers/NNumber.h"
#include "media/imaging/NColor.h"
#include "ngl/scene/MGLInterpolatable.h"
#include "ngl/scene/NGLObject.h"

namespace {

void retainInto(NObject*& field, NObject* value) {
    if (value) value->retain();
    NObject* old = field;
    field = value;
    if (old) old->release();
}

// One colour channel through the curve, truncated toward zero and kept within 0-255: a curve that
// overshoots (mode 3) must not wrap a channel around to its other end.
int32_t channel(uint8_t from, uint8_t to, float progress, const NGLTimingFunction& timing) {
    float v = timing.evaluate(static_cast<float>(from), static_cast<float>(to), progress);
    if (!(v > 0.0f)) return 0;  // NaN and negatives
    if (v >= 255.0f) return 255;
    return static_cast<int32_t>(v);
}

}  // namespace

void* NGLStateTransactionEntry::cast(const char* token) {
    N_CAST_AS(NGLStateTransactionEntry)
    return NObject::cast(token);
}

// ---- creators ----

NRef<NGLStateTransactionEntry> NGLStateTransactionEntry::make(NGLObject* target, NObject* from, NObject* to,
                                                              int32_t key, float duration, float delay,
                                                              bool computesOffset, bool takesOver,
                                                              const NGLTimingFunction& timing) {
    NRef<NGLStateTransactionEntry> entry = nadoptNew(new NGLStateTransactionEntry);
    if (target) {
        target->retain();
        entry->target_ = target;
    }
    entry->setFromValue(from);
    entry->setToValue(to);
    entry->key_ = key;
    entry->duration_ = duration;
    entry->delay_ = delay;
    entry->computesOffset_ = computesOffset;
    entry->takesOver_ = takesOver;
    entry->timing_ = timing;
    entry->classifyValues();
    return entry;
}

void NGLStateTransactionEntry::classifyValues() {
    NNumber* from = ncast<NNumber>(fromValue_);
    NNumber* to = ncast<NNumber>(toValue_);
    numbers_ = from && to;
    fromNumber_ = from ? from->floatValue() : 0.0f;
    toNumber_ = to ? to->floatValue() : 0.0f;
    fromIsPlaceholder_ = ncast<NNull>(fromValue_) != nullptr;
    toIsPlaceholder_ = ncast<NNull>(toValue_) != nullptr;
}

NRef<NGLStateTransactionEntry> NGLStateTransactionEntry::entryWithValue(NGLObject* target, NObject* value,
                                                                        int32_t key) {
    return make(target, nullptr, value, key, 0.0f, 0.0f, false, false, NGLTimingFunction());
}

NRef<NGLStateTransactionEntry> NGLStateTransactionEntry::entryWithAnimation(NGLObject* target, NObject* from,
                                                                            NObject* to, int32_t key,
                                                                            float duration, float delay,
                                                                            bool computesOffset,
                                                                            bool takesOver) {
    return make(target, from, to, key, duration, delay, computesOffset, takesOver, NGLTimingFunction());
}

NRef<NGLStateTransactionEntry> NGLStateTransactionEntry::entryWithAnimationAndTiming(
    NGLObject* target, NObject* from, NObject* to, int32_t key, float duration, float delay,
    bool computesOffset, bool takesOver, const NGLTimingFunction& timing) {
    return make(target, from, to, key, duration, delay, computesOffset, takesOver, timing);
}

NRef<NGLStateTransactionEntry> NGLStateTransactionEntry::entryReleasing(NObject* object) {
    NRef<NGLStateTransactionEntry> entry = nadoptNew(new NGLStateTransactionEntry);
    if (object) {
        object->retain();
        entry->toValue_ = object;
    }
    return entry;
}

NGLStateTransactionEntry::~NGLStateTransactionEntry() {
    // An entry freed while its target still names it (a table released at shutdown, a discarded
    // running entry) leaves the registry, so the target never keeps a pointer to a freed entry.
    if (target_) target_->forgetRunningTransaction(this);
    if (fromValue_) fromValue_->release();
    if (toValue_) toValue_->release();
    if (target_) target_->release();
}

void NGLStateTransactionEntry::setToValue(NObject* to) {
    if (!to) {
        NRef<NNull> placeholder = NNull::null();
        retainInto(toValue_, placeholder.get());
    } else {
        retainInto(toValue_, to);
    }
}

void NGLStateTransactionEntry::setFromValue(NObject* from) {
    retainInto(fromValue_, from);
}

// ---- reading ----

NRef<NObject> NGLStateTransactionEntry::value() {
    if (state_ != kNGLEntryRunning) return nullptr;
    return NRef<NObject>(toValue_);
}

float NGLStateTransactionEntry::progress() const {
    if (!(progress_ > 0.0f)) return 0.0f;
    return progress_ > 1.0f ? 1.0f : progress_;
}

// ---- changes ----

void NGLStateTransactionEntry::retarget(NObject* from, NObject* to, float duration, float delay,
                                        bool computesOffset, const NGLTimingFunction& timing) {
    retargetKeepingTiming(from, to, duration, delay, computesOffset);
    timing_ = timing;
}

void NGLStateTransactionEntry::retargetKeepingTiming(NObject* from, NObject* to, float duration, float delay,
                                                     bool computesOffset) {
    // Hold both until the fields own them: either may be the entry's own value.
    NRef<NObject> keepFrom(from), keepTo(to);
    setFromValue(from);
    setToValue(to);
    classifyValues();
    duration_ = duration;
    delay_ = delay;
    computesOffset_ = computesOffset;
    started_ = false;
    startTime_ = 0.0;
    progress_ = 0.0f;
    state_ = kNGLEntryRunning;
    appliedNumber_ = false;
}

void NGLStateTransactionEntry::apply(NObject* value) {
    changedInStep_ = true;
    // The null placeholder reaches the object as null.
    if ((value == toValue_ && toIsPlaceholder_) || (value == fromValue_ && fromIsPlaceholder_))
        value = nullptr;
    (void)target_->setValueForKey(value, key_);  // an apply's answer only reports ownership of the key
}

void NGLStateTransactionEntry::removeRunningEntryOfKey() {
    if (target_) target_->removeRunningTransactionForKey(key_);
}

bool NGLStateTransactionEntry::terminate(int32_t mode) {
    switch (mode) {
        case kNGLTerminateFinish:
        case kNGLTerminateRevert:
        case kNGLTerminateStop:
            if (target_) {
                NRef<NGLStateTransactionEntry> keep(this);  // listeners may drop the last other reference
                if (mode == kNGLTerminateFinish) apply(toValue_);
                if (mode == kNGLTerminateRevert) apply(fromValue_);
                removeRunningEntryOfKey();
            }
            state_ = kNGLEntryFinished;
            return true;
        case kNGLTerminateDiscard:
            state_ = kNGLEntryFinished;
            return true;
        default:
            return false;
    }
}

// ---- stepping ----

bool NGLStateTransactionEntry::step(double now) {
    changedInStep_ = false;
    // 1. A release entry lets its object go.
    if (key_ == 0) {
        NObject* held = toValue_;
        toValue_ = nullptr;
        state_ = kNGLEntryFinished;
        if (held) held->release();
        return true;
    }
    if (!target_) {  // only release entries lack a target
        state_ = kNGLEntryFinished;
        return true;
    }
    // 2. A requested termination.
    if (state_ != kNGLEntryRunning) {
        (void)terminate(state_);
        state_ = kNGLEntryFinished;
        changedInStep_ = true;
        return true;
    }
    NGLStateTransactionEntry* running = registered_ ? this : target_->runningTransactionForKey(key_);
    // 3. A plain change.
    if (duration_ == 0.0f && delay_ == 0.0f) {
        if (running && running != this) {
            if (!takesOver_) return false;  // waits for the animation to end
            running->state_ = kNGLEntryFinished;
            apply(toValue_);
            target_->removeRunningTransactionForKey(key_);
            state_ = kNGLEntryFinished;
            return true;
        }
        apply(toValue_);
        state_ = kNGLEntryFinished;
        if (fromValue_ || running == this) target_->removeRunningTransactionForKey(key_);
        return true;
    }
    // 4. An animated change: wait for, or take over, another animation of the key.
    if (running && running != this) {
        if (!takesOver_) return false;
        running->retarget(fromValue_, toValue_, duration_, delay_, computesOffset_, timing_);
        NRef<NGLStateTransactionEntry> keep(running);
        (void)running->step(now);
        state_ = kNGLEntryFinished;
        changedInStep_ = true;  // the running entry's step, done here, may have applied a value
        return true;
    }
    if (!running) target_->setRunningTransaction(this);
    // 5. The clock.
    if (!started_) {
        startTime_ = now;
        started_ = true;
    }
    double elapsed = now - startTime_;
    // 6. The delay; when it has passed, the animation's clock restarts at the next step.
    if (delay_ > 0.0f) {
        if (elapsed < static_cast<double>(delay_)) return false;
        delay_ = 0.0f;
        started_ = false;
        startTime_ = 0.0;
        if (duration_ == 0.0f) target_->removeRunningTransactionForKey(key_);
        return false;
    }
    // 7. Continue from the value shown now.
    if (computesOffset_) {
        NRef<NObject> current = target_->valueForKey(key_);
        timeOffset_ = timeOffsetOfValue(fromValue_, current.get(), toValue_, duration_, timing_);
        computesOffset_ = false;
    }
    // 8-10. Progress, and the value at it.
    progress_ = duration_ > 0.0f ? (static_cast<float>(elapsed) + timeOffset_) / duration_ : 1.0f;
    if (progress_ >= 1.0f) {
        apply(toValue_);
        state_ = kNGLEntryFinished;
        target_->removeRunningTransactionForKey(key_);
        return true;
    }
    if (numbers_) {
        const float number = timing_.evaluate(fromNumber_, toNumber_, progress_);
        const bool same = appliedNumber_ && number == lastNumber_;
        apply(NNumber::numberWithFloat(number).get());
        // Applied again all the same (the value keeps a property that something else set meanwhile),
        // but nothing drawn changes.
        if (same) changedInStep_ = false;
        appliedNumber_ = true;
        lastNumber_ = number;
        return false;
    }
    NRef<NObject> between = interpolatedValue(fromValue_, toValue_, progress_, timing_);
    apply(between.get());
    return false;
}

// ---- values ----

NRef<NObject> NGLStateTransactionEntry::interpolatedValue(NObject* from, NObject* to, float progress,
                                                          const NGLTimingFunction& timing) {
    if (!from) return NRef<NObject>(to);
    if (NNumber* a = ncast<NNumber>(from)) {
        NNumber* b = ncast<NNumber>(to);
        if (!b) return NRef<NObject>(to);
        return NNumber::numberWithFloat(timing.evaluate(a->floatValue(), b->floatValue(), progress));
    }
    if (NColor* a = ncast<NColor>(from)) {
        NColor* b = ncast<NColor>(to);
        if (!b) return NRef<NObject>(to);
        return NColor::colorWithRGBA(channel(a->red(), b->red(), progress, timing),
                                     channel(a->green(), b->green(), progress, timing),
                                     channel(a->blue(), b->blue(), progress, timing),
                                     channel(a->alpha(), b->alpha(), progress, timing));
    }
    if (MGLInterpolatable* a = ncast<MGLInterpolatable>(from)) return a->interpolateTo(to, progress, timing);
    return NRef<NObject>(from);
}

float NGLStateTransactionEntry::timeOffsetOfValue(NObject* from, NObject* current, NObject* to,
                                                  float duration, const NGLTimingFunction& timing) {
    if (!from || !current || !to) return 0.0f;
    if (NNumber* a = ncast<NNumber>(from)) {
        NNumber* v = ncast<NNumber>(current);
        NNumber* c = ncast<NNumber>(to);
        if (!v || !c) return 0.0f;
        return timing.timeFor(a->floatValue(), v->floatValue(), c->floatValue(), duration);
    }
    if (NColor* a = ncast<NColor>(from)) {
        NColor* v = ncast<NColor>(current);
        NColor* c = ncast<NColor>(to);
        if (!v || !c) return 0.0f;
        auto one = [&](uint8_t s, uint8_t m, uint8_t e) {
            return timing.timeFor(static_cast<float>(s), static_cast<float>(m), static_cast<float>(e),
                                  duration);
        };
        return std::max({one(a->red(), v->red(), c->red()), one(a->green(), v->green(), c->green()),
                         one(a->blue(), v->blue(), c->blue()), one(a->alpha(), v->alpha(), c->alpha())});
    }
    if (MGLInterpolatable* m = ncast<MGLInterpolatable>(current))
        return m->timeOffsetFrom(from, to, duration, timing);
    return 0.0f;
}
