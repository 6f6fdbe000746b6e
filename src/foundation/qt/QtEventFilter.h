// The Qt bridge of the main run loop: how selectors posted for the GUI thread
// (NRunLoop::performOnMainThread, performOnMainThreadAfterDelay) reach it.
//
// A post creates an NQtSelectorEvent (a Qt event of a type registered once per process) and posts it
// to the application object with QCoreApplication::postEvent. The application object owns one
// QtEventFilter, constructed with no parent and installed on itself with installEventFilter; the
// filter takes these events on the GUI thread and performs their selectors at once, or, for a delay
// greater than 0, when a coarse Qt timer of the filter (delay x 1000 ms, truncated) expires. The
// delay counts from the moment the filter takes the event.
//
// The bridge exists while a filter exists: the first filter installs it as the main run loop's poster
// (NRunLoop::setMainThreadPoster); posts made while there is no application object, or no filter,
// are dropped (nothing is retained). The filter must be destroyed before the application
// object (as a member of the application's class, it is). Delayed selectors still waiting when the
// filter goes are released, with their targets, without being performed.
#pragma once

#include <QEvent>
#include <QObject>
#include <QString>

#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"

class NMutableArray;
class QTimerEvent;

// A posted selector. Construction retains the selector and calls its retainTarget; destruction (Qt
// deletes a posted event after delivering it) calls releaseTarget and releases it.
class NQtSelectorEvent : public QEvent {
public:
    // delay: greater than 0 to perform after that many seconds; -1.0 to perform at once.
    NQtSelectorEvent(NVoidSelector* selector, double delay);
    ~NQtSelectorEvent() override;
    NQtSelectorEvent(const NQtSelectorEvent&) = delete;
    NQtSelectorEvent& operator=(const NQtSelectorEvent&) = delete;

    NRef<NVoidSelector> selector() const { return NRef<NVoidSelector>(selector_); }
    double delay() const { return delay_; }

    // The registered event type; 0 until the first filter was constructed.
    static int registeredType();

private:
    NVoidSelector* selector_;  // retained, target retained
    double delay_;
};

// A delayed selector waiting for its Qt timer: holds the selector and its target.
class NQtPendingEvent : public NObject {
    N_OBJECT(NQtPendingEvent)
public:
    NQtPendingEvent(NVoidSelector* selector, int32_t timerId);
    static NRef<NQtPendingEvent> initWithSelector(NVoidSelector* selector, int32_t timerId);
    void* cast(const char* token) override;

    NRef<NVoidSelector> selector() const { return NRef<NVoidSelector>(selector_); }
    int32_t timerId() const { return timerId_; }

protected:
    ~NQtPendingEvent() override;

private:
    NVoidSelector* selector_;  // retained, target retained
    int32_t timerId_;
};

// The event filter of the application object. It has no meta-object of its own.
class QtEventFilter : public QObject {
public:
    QtEventFilter();
    ~QtEventFilter() override;
    QtEventFilter(const QtEventFilter&) = delete;
    QtEventFilter& operator=(const QtEventFilter&) = delete;

    // Takes the bridge's events addressed to the watched object (true); any other event goes on.
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The filter's own timer events run the delayed selectors; other events are not handled.
    bool event(QEvent* event) override;

    // Delayed selectors whose timers are running.
    uint64_t pendingCount() const;
    // The Qt timer interval for a delay: seconds x 1000, truncated toward zero (0.0004 gives 0 ms),
    // kept within the range of a Qt timer.
    static int timerIntervalForDelay(double seconds);

private:
    void timerFired(QTimerEvent* event);

    NMutableArray* pending_;  // retained; NQtPendingEvent entries in the order their timers started
};
