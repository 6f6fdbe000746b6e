// Notifications: parts of the system announce events by name without knowing who listens. Observers
// register a selector for a name, optionally only for one sending object; a poster hands the
// process-wide centre a notification, and the centre calls the matching observers' selectors, in
// the order they registered:
// - `postNotification` / `postNotificationName` deliver at once, on the posting thread;
// - `postNotificationOnMainThread` / `postNotificationNameOnMainThread` return at once and deliver
//   later on the GUI thread (through the main run loop), also when the caller is the GUI thread.
//
// An entry does not keep its selector's target alive (the target is retained only around each call),
// so an object removes its registrations before it goes away. The centre's lock is left around each
// observer's call: an observer may post, add or remove, on the same or another thread. An entry added
// during a delivery is reached in that delivery when its name matches; removing an entry at or before
// the current position moves the later ones down, and the one that moves into the current position
// is not called in that delivery.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"

class NMutableArray;
class NString;

class NNotification : public NObject {
    N_OBJECT(NNotification)
public:
    // A new notification, retained (name, object and user info retained by it).
    static NRef<NNotification> initWithName(NString* name, MObject* object, MObject* userInfo);
    void* cast(const char* token) override;

    // Borrowed: valid while the notification lives.
    NString* name() const { return name_; }
    NObject* object() const { return object_; }
    NObject* userInfo() const { return userInfo_; }

protected:
    NNotification(NString* name, MObject* object, MObject* userInfo);
    ~NNotification() override;

private:
    NString* name_;      // retained
    NObject* object_;    // retained, may be null
    NObject* userInfo_;  // retained, may be null
};

// One observer registration.
class NNotificationEntry : public NObject {
    N_OBJECT(NNotificationEntry)
public:
    using Selector = NSelectorOf<NRef<NNotification>>;
    NNotificationEntry(NString* name, Selector* selector, MObject* object);
    void* cast(const char* token) override;

    NString* name() const { return name_; }
    Selector* selector() const { return selector_; }
    // The object observed (its address only, not retained), or null for any.
    const void* object() const { return object_; }

protected:
    ~NNotificationEntry() override;

private:
    NString* name_;       // retained
    Selector* selector_;  // retained
    const void* object_;  // not retained
};

class NNotificationCenter : public NObject {
    N_OBJECT(NNotificationCenter)
public:
    using Selector = NNotificationEntry::Selector;

    // The process-wide centre, retained; created on first use (safe from any thread) and kept until
    // `releaseDefaultCenter` at the end of the process.
    static NRef<NNotificationCenter> defaultCenter();
    // Lets the process-wide reference go (the end of the process); a later call creates a new centre.
    static void releaseDefaultCenter();

    NNotificationCenter();
    void* cast(const char* token) override;

    // Appends an entry (selector and name retained, the object's address kept without a reference;
    // null observes every object). The same target may register any number of times; each
    // registration is called separately. Nothing happens without a selector or a name.
    void addObserver(Selector* selector, NString* name, MObject* object);
    template <class T, class U>
    void addObserver(T* target, void (*function)(U*, NRef<NNotification>), NString* name, MObject* object) {
        addObserver(NSelectorBase::selectorWithFunction(target, function).get(), name, object);
    }
    template <class T, class U>
    void addObserver(T* target, void (U::*method)(NRef<NNotification>), NString* name, MObject* object) {
        addObserver(NSelectorBase::selectorWithMethod(target, method).get(), name, object);
    }
    // Removes every entry of the target, limited to the name and to the object when given.
    void removeObserver(MObject* target, NString* name, MObject* object);
    uint64_t observerCount();

    // Delivers at once on the calling thread.
    void postNotification(NNotification* notification);
    void postNotificationName(NString* name, MObject* object, MObject* userInfo);
    // Delivers later on the GUI thread (dropped when there is no application object).
    void postNotificationOnMainThread(NNotification* notification);
    void postNotificationNameOnMainThread(NString* name, MObject* object, MObject* userInfo);
    // The GUI thread's side of the above.
    static void deliverOnMainThread(NNotificationCenter* center, NRef<NNotification> notification);

protected:
    ~NNotificationCenter() override;

private:
    NRecursiveLock lock_;
    NMutableArray* entries_;  // retained; NNotificationEntry in registration order
};
