// Name lookups that run on threads of their own and report to handler lists.
//
// - NSocketAddressResolver (forward): `resolve` (host name) starts the lookup on a managed thread
//   "NSocketAddressResolver"; on completion every handler is called with (lookup, host name, the
//   array of NSocketAddress found, or null when nothing was found).
// - NSocketHostResolver (reverse), made for one NSocketAddress: `start` runs the lookup on a managed
//   thread "NSocketHostResolver"; on completion every handler is called with (lookup, address, the
//   host name, or null when the address has none).
//
// Handlers are called on the lookup's thread, in the order they were added (a handler list may hold
// run-loop records, which post their call to a run loop instead). A lookup runs once.
//
// `cancel` (also through MCancellable) marks a lookup cancelled: from then on no handler is called.
// The system lookup itself cannot be interrupted; it finishes on its thread and its result is dropped.
// Only a handler that had already begun when `cancel` came (on another thread) still finishes.
#pragma once

#include <cstdint>

#include "foundation/core/MCancellable.h"
#include "foundation/core/NCondition.h"
#include "foundation/core/NLock.h"
#include "foundation/core/NObject.h"
#include "foundation/thread/NSelectorList.h"

class NArray;
class NSocketAddress;
class NString;
class NThread;

// What both lookups share: the lock, the cancelled and finished states and the thread.
class NSocketLookup : public NObject, public MCancellable {
    N_OBJECT(NSocketLookup)
public:
    void* cast(const char* token) override;

    void cancel() override;
    bool isCancelled();
    // True once the lookup ran and its handlers were called (or skipped).
    bool isFinished();
    // Waits until the lookup finished, at most `seconds` (negative: no limit): true when it did.
    // A lookup never started does not finish.
    bool waitUntilFinished(double seconds);

protected:
    NSocketLookup() = default;
    ~NSocketLookup() override;

    // Starts the managed thread with the body once: 0, or NResultFail when already started or the thread
    // cannot be made.
    NResult startThread(const char* name, NVoidSelector* body);
    void markFinished();

    NRecursiveLock lock_;

private:
    NConditionEvent finishedEvent_;
    bool started_ = false;
    bool cancelled_ = false;
    bool finished_ = false;
    NThread* thread_ = nullptr;  // retained
};

class NSocketAddressResolver : public NSocketLookup {
    N_OBJECT(NSocketAddressResolver)
public:
    using Handler = NSelectorOf<NRef<NSocketAddressResolver>, NRef<NString>, NRef<NArray>>;
    using HandlerList = NSelectorList<NRef<NSocketAddressResolver>, NRef<NString>, NRef<NArray>>;

    void* cast(const char* token) override;

    static NRef<NSocketAddressResolver> create();

    // Handlers are added before `resolve` (or at any time: a handler added after completion is not
    // called). Under the lookup's lock.
    void addHandler(Handler* handler);
    template <class T, class U>
    void addHandler(T* target,
                    void (*function)(U*, NRef<NSocketAddressResolver>, NRef<NString>, NRef<NArray>)) {
        addHandler(NSelectorBase::selectorWithFunction(target, function));
    }
    template <class T, class U>
    void addHandlerMethod(T* target,
                          void (U::*method)(NRef<NSocketAddressResolver>, NRef<NString>, NRef<NArray>)) {
        addHandler(NSelectorBase::selectorWithMethod(target, method).get());
    }
    void removeHandlersForTarget(MObject* target);

    // Starts looking the host up (trimmed of white space): 0, NResultInvalidArguments for a null host,
    // NResultFail when this lookup was started before or no thread could be made.
    NResult resolve(NString* host);

    // The host asked for (trimmed) and, once finished, what was found (null when nothing).
    NRef<NString> host();
    NRef<NArray> addresses();

protected:
    NSocketAddressResolver() = default;
    ~NSocketAddressResolver() override;

private:
    static void run(NSocketAddressResolver* resolver);

    HandlerList handlers_;
    NString* host_ = nullptr;      // retained
    NArray* addresses_ = nullptr;  // retained
};

class NSocketHostResolver : public NSocketLookup {
    N_OBJECT(NSocketHostResolver)
public:
    using Handler = NSelectorOf<NRef<NSocketHostResolver>, NRef<NSocketAddress>, NRef<NString>>;
    using HandlerList = NSelectorList<NRef<NSocketHostResolver>, NRef<NSocketAddress>, NRef<NString>>;

    void* cast(const char* token) override;

    // Null when the address is null.
    static NRef<NSocketHostResolver> resolverWithAddress(NSocketAddress* address);

    void addHandler(Handler* handler);
    template <class T, class U>
    void addHandler(T* target,
                    void (*function)(U*, NRef<NSocketHostResolver>, NRef<NSocketAddress>, NRef<NString>)) {
        addHandler(NSelectorBase::selectorWithFunction(target, function));
    }
    template <class T, class U>
    void addHandlerMethod(T* target,
                          void (U::*method)(NRef<NSocketHostResolver>, NRef<NSocketAddress>, NRef<NString>)) {
        addHandler(NSelectorBase::selectorWithMethod(target, method).get());
    }
    void removeHandlersForTarget(MObject* target);

    // Starts the lookup: 0, or NResultFail when started before or no thread could be made.
    NResult start();

    NRef<NSocketAddress> address();
    // Once finished: the name found, or null.
    NRef<NString> hostName();

protected:
    explicit NSocketHostResolver(NSocketAddress* address);
    ~NSocketHostResolver() override;

private:
    static void run(NSocketHostResolver* resolver);

    HandlerList handlers_;
    NSocketAddress* address_;      // retained
    NString* hostName_ = nullptr;  // retained
};
