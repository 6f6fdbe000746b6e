// Timers of the GUI thread: an NTimer calls its selector on the GUI thread after an interval, once or
// again and again, until it is invalidated. Whatever thread creates a timer, its selector always runs
// on the GUI thread, through the main run loop (the Qt bridge, foundation/qt/QtEventFilter.h); without an
// application object the firings are dropped.
//
// Code on a foundation thread that needs a timer on its own thread uses its run loop's
// NRunLoop::scheduleTimer instead (the selector then runs on that loop's thread), or guards what the
// GUI-thread selector touches with its lock.
//
// Each firing is scheduled when the previous one has run: a repeating timer fires at intervals of
// the interval plus the time its selector and the event loop take. Intervals greater than 0 become
// Qt timers of whole milliseconds (0.0004 s gives 0 ms); 0 or less fires at the next pass of the
// event loop. A pending firing keeps the timer alive; owners invalidate their timers before they let
// them go (a repeating timer that nobody invalidates lives to the end of the process).
#pragma once

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"

class NTimer : public NObject {
    N_OBJECT(NTimer)
public:
    // Performed at each firing with the timer.
    using Selector = NSelectorOf<NRef<NTimer>>;

    // A new timer, retained, with its first firing scheduled. Null without a selector.
    static NRef<NTimer> scheduledTimer(double interval, Selector* selector, bool repeats, MObject* userInfo);
    void* cast(const char* token) override;

    // No further firing performs the selector (one already scheduled still comes and does nothing).
    // Final; allowed from any thread and from the timer's own selector.
    void invalidate();
    bool isValid();
    // The caller's object given at creation, retained.
    NRef<NObject> userInfo();
    double timeInterval() const { return interval_; }
    bool repeats() const { return repeats_; }

    // One firing, on the GUI thread.
    static void fire(NTimer* timer);

protected:
    NTimer(double interval, Selector* selector, bool repeats, MObject* userInfo);
    ~NTimer() override;

private:
    // Posts the next firing to the main run loop (the bridge keeps the timer alive until it ran).
    void schedule();

    NRecursiveLock lock_;
    const double interval_;
    Selector* selector_;  // retained
    const bool repeats_;
    bool invalidated_ = false;
    NObject* userInfo_;  // retained, may be null
};
