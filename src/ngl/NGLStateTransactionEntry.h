// One recorded property change: set a key of an NGL object to a value, optionally animated from a
// start value over a duration after a delay along a timing curve. The render manager keeps entries
// in its transaction tables and steps each working entry once per frame; the entry decides when it
// starts, how far it has come, which value to apply, how it hands over to or takes over from another
// animation of the same property, and how it ends.
//
// States: 0 pending or running; 1, 2, 3 a termination requested from outside (finish at the target,
// revert to the start, stop where it is), carried out by the next step; 4 finished. A finished entry
// answers `value` with null, so reads skip it.
//
// Threading: created on any thread under the render manager's lock, stepped and terminated only under
// that lock (by the render pass and the manager's operations); no lock of its own.
//
// Lifetime: owned by its table's list. The target's running-entry registry and the manager's key
// vectors hold it without a reference; it leaves the registry when it is freed.
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "ngl/NGLTimingFunction.h"
#include "ngl/NGLTransactionModes.h"

class NGLObject;

enum : int32_t {
    kNGLEntryRunning = 0,
    kNGLEntryFinished = 4,
};

class NGLStateTransactionEntry : public NObject {
    N_OBJECT(NGLStateTransactionEntry)
public:
    void* cast(const char* token) override;

    // ---- creators (each retained; null when memory runs out) ----
    // A plain change: no duration, no delay, the uniform curve, both flags off.
    static NRef<NGLStateTransactionEntry> entryWithValue(NGLObject* target, NObject* value, int32_t key);
    static NRef<NGLStateTransactionEntry> entryWithAnimation(NGLObject* target, NObject* from, NObject* to,
                                                             int32_t key, float duration, float delay,
                                                             bool computesOffset, bool takesOver);
    static NRef<NGLStateTransactionEntry> entryWithAnimationAndTiming(NGLObject* target, NObject* from,
                                                                      NObject* to, int32_t key,
                                                                      float duration, float delay,
                                                                      bool computesOffset, bool takesOver,
                                                                      const NGLTimingFunction& timing);
    static NRef<NGLStateTransactionEntry> entryWithAnimationAndCompletion(NGLObject* target, NObject* from,
                                                                          NObject* to, int32_t key,
                                                                          float duration, float delay,
                                                                          bool computesOffset, bool takesOver,
                                                                          const NGLTimingFunction& timing) {
        return entryWithAnimationAndTiming(target, from, to, key, duration, delay, computesOffset, takesOver,
                                           timing);
    }
    // Key 0: holds the object until the first step releases it.
    static NRef<NGLStateTransactionEntry> entryReleasing(NObject* object);

    // ---- stepping ----
    // One frame at `now` (monotonic seconds, the frame clock's time); true when the entry is finished
    // and may be dropped.
    bool step(double now);
    // Whether the last step may have changed what is drawn: false when it only waited (its delay, or
    // another animation of the key) or applied the same number as the step before (a curve that
    // holds its value).
    bool changedInLastStep() const { return changedInStep_; }
    // Ends the entry with a mode (kNGLTerminate*): 1 applies the target value, 2 the start value,
    // 3 nothing; 1-3 also remove the target's running entry of the key; every mode 1-4 leaves the
    // state finished and answers true; any other mode does nothing and answers false.
    bool terminate(int32_t mode);
    // New start, target, duration, delay, offset flag and curve; restarts at progress 0 with a fresh
    // start time. The time offset stays until an offset step replaces it.
    void retarget(NObject* from, NObject* to, float duration, float delay, bool computesOffset,
                  const NGLTimingFunction& timing);
    void retargetKeepingTiming(NObject* from, NObject* to, float duration, float delay, bool computesOffset);

    // ---- reading ----
    // The target value (retained) while the state is 0, else null.
    NRef<NObject> value();
    // The target value, borrowed, whatever the state (null once a release entry has released).
    NObject* toValue() const { return toValue_; }
    NObject* fromValue() const { return fromValue_; }
    NGLObject* target() const { return target_; }
    int32_t key() const { return key_; }
    float duration() const { return duration_; }
    float delay() const { return delay_; }
    float timeOffset() const { return timeOffset_; }
    int32_t state() const { return state_; }
    void setState(int32_t state) { state_ = state; }
    bool computesOffset() const { return computesOffset_; }
    bool takesOver() const { return takesOver_; }
    const NGLTimingFunction& timing() const { return timing_; }
    // The last progress, clamped to 0..1.
    float progress() const;
    // State 0 and a duration or delay above 0.
    bool isRunningAnimation() const {
        return state_ == kNGLEntryRunning && (duration_ > 0.0f || delay_ > 0.0f);
    }
    bool isFinished() const { return state_ == kNGLEntryFinished; }

    // The value between from and to at progress p with the curve (numbers and colours by the entry
    // itself, interpolatable values by themselves; anything else holds the start value). Retained.
    static NRef<NObject> interpolatedValue(NObject* from, NObject* to, float progress,
                                           const NGLTimingFunction& timing);
    // The time into an animation of that duration at which `current` lies between from and to.
    static float timeOffsetOfValue(NObject* from, NObject* current, NObject* to, float duration,
                                   const NGLTimingFunction& timing);

protected:
    NGLStateTransactionEntry() = default;
    // Leaves the target's registry when still registered, then releases the values and the target.
    ~NGLStateTransactionEntry() override;

private:
    friend class NGLRenderManager;
    friend class NGLObject;  // keeps `registered_` in step with the target's registry
    static NRef<NGLStateTransactionEntry> make(NGLObject* target, NObject* from, NObject* to, int32_t key,
                                               float duration, float delay, bool computesOffset,
                                               bool takesOver, const NGLTimingFunction& timing);
    void setToValue(NObject* to);
    void setFromValue(NObject* from);
    void apply(NObject* value);
    void removeRunningEntryOfKey();
    // Notes what the start and target values are, so that each frame's step needs not ask them.
    void classifyValues();

    NGLObject* target_ = nullptr;   // retained
    NObject* fromValue_ = nullptr;  // retained
    NObject* toValue_ = nullptr;    // retained; the null placeholder for a null target value
    int32_t key_ = 0;
    float duration_ = 0.0f;
    float delay_ = 0.0f;
    float timeOffset_ = 0.0f;
    float progress_ = 0.0f;
    double startTime_ = 0.0;
    bool started_ = false;  // startTime_ holds a time (the monotonic clock's zero is arbitrary)
    int32_t state_ = kNGLEntryRunning;
    bool computesOffset_ = false;
    NGLTimingFunction timing_;
    bool takesOver_ = false;

    // Derived from the values when they are set (classifyValues).
    bool numbers_ = false;  // start and target are both numbers: their floats below
    float fromNumber_ = 0.0f;
    float toNumber_ = 0.0f;
    bool fromIsPlaceholder_ = false;  // the null placeholder, applied as null
    bool toIsPlaceholder_ = false;
    // The target's registry names this entry for its key.
    bool registered_ = false;
    // The last step applied something new; the number it applied between start and target.
    bool changedInStep_ = false;
    bool appliedNumber_ = false;
    float lastNumber_ = 0.0f;

    // The render manager's bookkeeping: the position in the key vector of its table, or none.
    uint64_t keyIndex_ = kNotInKeyVector;
    static constexpr uint64_t kNotInKeyVector = ~uint64_t(0);
};
