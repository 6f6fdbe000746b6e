// Whether the Internet can be reached, and observers told when that changes.
//
// `create` asks the class factory for the platform's implementation of "NNetworkReachability"
// (NNetworkReachabilityPosix: the network counts as reachable while a default route exists whose
// link is up; netlink route and link changes feed it). Observers are records (target, function);
// each is called with the target and the new state whenever the state changes, on the watching
// thread (or on the thread that calls setReachableForTesting). Records are added and removed by
// target. An observer must be removed before its target goes.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"

class NNetworkReachability : public NObject {
    N_OBJECT(NNetworkReachability)
public:
    using Observer = NSelectorOf<bool>;

    void* cast(const char* token) override;

    // A new object of the platform's implementation; null when none is registered.
    static NRef<NNetworkReachability> create();

    // Adds a record; watching starts with the first.
    virtual void addObserverSelector(Observer* observer) = 0;
    template <class T, class U>
    void addObserver(T* target, void (*function)(U*, bool)) {
        addObserverSelector(NSelectorBase::selectorWithFunction(target, function).get());
    }
    template <class T, class U>
    void addObserverMethod(T* target, void (U::*method)(bool)) {
        addObserverSelector(NSelectorBase::selectorWithMethod(target, method).get());
    }
    // Removes every record of the target.
    virtual void removeObserver(MObject* target) = 0;

    // The current state.
    virtual bool isReachable() = 0;

    // For tests: takes the state as if the system had reported it (observers are called when it
    // differs from the current one). A later change reported by the system replaces it.
    virtual void setReachableForTesting(bool reachable) = 0;

protected:
    NNetworkReachability() = default;
    ~NNetworkReachability() override = default;
};
