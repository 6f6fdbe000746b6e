#include "foundation/thread/NNotificationCenter.h"

#include <mutex>

#include "foundation/containers/NArray.h"
#include "foundation/text/NString.h"
#include "foundation/thread/NRunLoop.h"

namespace {

// The process-wide centre. Its creation and release are guarded, so first calls from several
// threads at once all get the same centre.
std::mutex gDefaultCenterMutex;
NNotificationCenter* gDefaultCenter = nullptr;  // retained

NObject* headerOf(MObject* object) {
    return object ? object->self() : nullptr;
}

}  // namespace

// ---- NNotification ----

NNotification::NNotification(NString* name, MObject* object, MObject* userInfo)
    : name_(name), object_(headerOf(object)), userInfo_(headerOf(userInfo)) {
    if (name_) name_->retain();
    if (object_) object_->retain();
    if (userInfo_) userInfo_->retain();
}

NNotification::~NNotification() {
    if (userInfo_) userInfo_->release();
    if (object_) object_->release();
    if (name_) name_->release();
}

NRef<NNotification> NNotification::initWithName(NString* name, MObject* object, MObject* userInfo) {
    return NRef<NNotification>::adoptNew(new NNotification(name, object, userInfo));
}

void* NNotification::cast(const char* token) {
    N_CAST_AS(NNotification)
    return NObject::cast(token);
}

// ---- NNotificationEntry ----

NNotificationEntry::NNotificationEntry(NString* name, Selector* selector, MObject* object)
    : name_(name), selector_(selector), object_(headerOf(object)) {
    name_->retain();
    selector_->retain();
}

NNotificationEntry::~NNotificationEntry() {
    selector_->release();
    name_->release();
}

void* NNotificationEntry::cast(const char* token) {
    N_CAST_AS(NNotificationEntry)
    return NObject::cast(token);
}

// ---- NNotificationCenter ----

NRef<NNotificationCenter> NNotificationCenter::defaultCenter() {
    std::lock_guard<std::mutex> guard(gDefaultCenterMutex);
    if (!gDefaultCenter)
        gDefaultCenter = NRef<NNotificationCenter>::adoptNew(new NNotificationCenter).detach();
    return NRef<NNotificationCenter>(gDefaultCenter);
}

void NNotificationCenter::releaseDefaultCenter() {
    NNotificationCenter* center;
    {
        std::lock_guard<std::mutex> guard(gDefaultCenterMutex);
        center = gDefaultCenter;
        gDefaultCenter = nullptr;
    }
    if (center) center->release();
}

NNotificationCenter::NNotificationCenter() {
    entries_ = NMutableArray::array().detach();
}

NNotificationCenter::~NNotificationCenter() {
    entries_->release();
}

void* NNotificationCenter::cast(const char* token) {
    N_CAST_AS(NNotificationCenter)
    return NObject::cast(token);
}

void NNotificationCenter::addObserver(Selector* selector, NString* name, MObject* object) {
    if (!selector || !name) return;
    NRef<NNotificationEntry> entry =
        NRef<NNotificationEntry>::adoptNew(new NNotificationEntry(name, selector, object));
    NLockGuard guard(lock_);
    entries_->addObject(entry.get());
}

void NNotificationCenter::removeObserver(MObject* target, NString* name, MObject* object) {
    NObject* objectHeader = headerOf(object);
    NRef<NMutableArray> removed = NMutableArray::array();  // let go after the lock
    NLockGuard guard(lock_);
    uint64_t i = 0;
    while (i < entries_->count()) {
        NNotificationEntry* entry = static_cast<NNotificationEntry*>(entries_->objectAtIndexNoRetain(i));
        bool matches = entry->selector()->hasTarget(target) && (!name || entry->name()->isEqual(name)) &&
                       (!objectHeader || entry->object() == objectHeader);
        if (matches) {
            removed->addObject(entry);
            entries_->removeObjectAtIndex(i);
        } else {
            ++i;
        }
    }
    guard.unlock();
}

uint64_t NNotificationCenter::observerCount() {
    NLockGuard guard(lock_);
    return entries_->count();
}

void NNotificationCenter::postNotification(NNotification* notification) {
    if (!notification) return;
    NLockGuard guard(lock_);
    NRef<NNotification> held(notification);
    // The list is walked live: its count is read again at every step.
    for (uint64_t i = 0; i < entries_->count(); ++i) {
        NRef<NNotificationEntry> entry(static_cast<NNotificationEntry*>(entries_->objectAtIndexNoRetain(i)));
        bool matches = entry->name()->isEqual(notification->name()) &&
                       (!entry->object() || entry->object() == notification->object());
        if (!matches) continue;
        NRef<Selector> selector(entry->selector());
        selector->retainTarget();
        guard.unlock();
        selector->perform(NRef<NNotification>(notification));
        // The target goes before the lock is taken again: its destructor may call the centre, or
        // wait for a thread that does.
        selector->releaseTarget();
        selector.reset();
        entry.reset();
        guard.relock();
    }
    guard.unlock();
}

void NNotificationCenter::postNotificationName(NString* name, MObject* object, MObject* userInfo) {
    NRef<NNotification> notification = NNotification::initWithName(name, object, userInfo);
    postNotification(notification.get());
}

void NNotificationCenter::postNotificationOnMainThread(NNotification* notification) {
    if (!notification) return;
    NRef<NVoidSelector> delivery = NSelectorWithTarget::initWithFunctionAndArguments(
        this, &NNotificationCenter::deliverOnMainThread, NRef<NNotification>(notification));
    NRunLoop::performOnMainThread(delivery.get(), false);
}

void NNotificationCenter::postNotificationNameOnMainThread(NString* name, MObject* object,
                                                           MObject* userInfo) {
    NRef<NNotification> notification = NNotification::initWithName(name, object, userInfo);
    postNotificationOnMainThread(notification.get());
}

void NNotificationCenter::deliverOnMainThread(NNotificationCenter* center, NRef<NNotification> notification) {
    center->postNotification(notification.get());
}
