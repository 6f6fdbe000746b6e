#include "foundation/qt/QtEventFilter.h"

#include <QCoreApplication>
#include <QTimerEvent>
#include <atomic>
#include <climits>
#include <mutex>

#include "foundation/containers/NArray.h"
#include "foundation/core/NDebug.h"
#include "foundation/thread/NRunLoop.h"

// A posted event crosses from the posting thread to the GUI thread through Qt's event queue, under
// Qt's own mutex: atomics and futexes in a library built without ThreadSanitizer, which it cannot see.
// Under ThreadSanitizer the hand-over is stated: released by the poster once the event is made,
// acquired by the GUI thread before it reads one.
#if defined(__SANITIZE_THREAD__)
#define QUENDAL_QT_EVENT_HANDOVER 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QUENDAL_QT_EVENT_HANDOVER 1
#endif
#endif
#ifdef QUENDAL_QT_EVENT_HANDOVER
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
#endif

namespace {

void handOverEvent(QEvent* event) {
#ifdef QUENDAL_QT_EVENT_HANDOVER
    __tsan_release(event);
#else
    (void)event;
#endif
}

void takeOverEvent(QEvent* event) {
#ifdef QUENDAL_QT_EVENT_HANDOVER
    __tsan_acquire(event);
#else
    (void)event;
#endif
}

// The registered event type: 0 until the first filter was constructed.
std::atomic<int> gEventType{0};

// Posting and the filters' lives are ordered by this lock: while a filter lives, the application
// object (which owns it) does too, so a post made under the lock reaches a live object.
std::mutex gBridgeMutex;
int gLiveFilters = 0;

void postToApplication(NVoidSelector* selector, double delay) {
    std::lock_guard<std::mutex> guard(gBridgeMutex);
    if (gLiveFilters == 0) return;
    QCoreApplication* application = QCoreApplication::instance();
    if (!application) return;
    NQtSelectorEvent* event = new NQtSelectorEvent(selector, delay);
    handOverEvent(event);
    QCoreApplication::postEvent(application, event, Qt::NormalEventPriority);
}

}  // namespace

// ---- NQtSelectorEvent ----

NQtSelectorEvent::NQtSelectorEvent(NVoidSelector* selector, double delay)
    : QEvent(static_cast<QEvent::Type>(gEventType.load())), selector_(selector), delay_(delay) {
    selector_->retain();
    selector_->retainTarget();
}

NQtSelectorEvent::~NQtSelectorEvent() {
    takeOverEvent(this);  // Qt may delete a posted event it never delivered
    selector_->releaseTarget();
    selector_->release();
}

int NQtSelectorEvent::registeredType() {
    return gEventType.load();
}

// ---- NQtPendingEvent ----

NQtPendingEvent::NQtPendingEvent(NVoidSelector* selector, int32_t timerId)
    : selector_(selector), timerId_(timerId) {
    selector_->retain();
    selector_->retainTarget();
}

NQtPendingEvent::~NQtPendingEvent() {
    selector_->releaseTarget();
    selector_->release();
}

NRef<NQtPendingEvent> NQtPendingEvent::initWithSelector(NVoidSelector* selector, int32_t timerId) {
    if (!selector) return nullptr;
    return NRef<NQtPendingEvent>::adoptNew(new NQtPendingEvent(selector, timerId));
}

void* NQtPendingEvent::cast(const char* token) {
    N_CAST_AS(NQtPendingEvent)
    return NObject::cast(token);
}

// ---- QtEventFilter ----

QtEventFilter::QtEventFilter() : QObject(nullptr) {
    if (gEventType.load() == 0) {
        int expected = 0;
        gEventType.compare_exchange_strong(expected, QEvent::registerEventType(-1));
    }
    NRunLoop::setMainThreadPoster(&postToApplication);
    pending_ = NMutableArray::array().detach();
    std::lock_guard<std::mutex> guard(gBridgeMutex);
    ++gLiveFilters;
}

QtEventFilter::~QtEventFilter() {
    {
        std::lock_guard<std::mutex> guard(gBridgeMutex);
        --gLiveFilters;
    }
    if (ndebugLevel >= 3) ndebugPrintf("[%p] destroy QtEventFilter", static_cast<void*>(this));
    // Each entry lets its selector and target go; the timers die with the QObject.
    pending_->release();
}

bool QtEventFilter::eventFilter(QObject* watched, QEvent* event) {
    takeOverEvent(event);
    int type = gEventType.load();
    if (type == 0 || event->type() != type) return false;
    NQtSelectorEvent* posted = static_cast<NQtSelectorEvent*>(event);
    NRef<NVoidSelector> selector = posted->selector();
    if (posted->delay() > 0) {
        int timerId = startTimer(timerIntervalForDelay(posted->delay()), Qt::CoarseTimer);
        if (timerId != 0) {
            pending_->addObject(NQtPendingEvent::initWithSelector(selector.get(), timerId).get());
            return true;
        }
        // Qt could not start a timer: the work runs now rather than never.
        ndebugPrintf("[%p] failed to start a timer, performing at once", static_cast<void*>(this));
    }
    selector->perform();
    return true;
}

bool QtEventFilter::event(QEvent* event) {
    if (event->type() != QEvent::Timer) return false;
    timerFired(static_cast<QTimerEvent*>(event));
    return true;
}

void QtEventFilter::timerFired(QTimerEvent* event) {
    const uint64_t count = pending_->count();
    for (uint64_t i = 0; i < count; ++i) {
        NQtPendingEvent* entry = static_cast<NQtPendingEvent*>(pending_->objectAtIndexNoRetain(i));
        if (entry->timerId() != event->timerId()) continue;
        NRef<NQtPendingEvent> held(entry);
        killTimer(entry->timerId());
        pending_->removeObjectAtIndex(i);
        held->selector()->perform();
        return;  // `held` lets the selector and its target go
    }
}

uint64_t QtEventFilter::pendingCount() const {
    return pending_->count();
}

int QtEventFilter::timerIntervalForDelay(double seconds) {
    double milliseconds = seconds * 1000.0;
    if (!(milliseconds > 0)) return 0;
    if (milliseconds >= static_cast<double>(INT_MAX)) return INT_MAX;
    return static_cast<int>(milliseconds);
}
