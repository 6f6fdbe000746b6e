#include "discovery/NNetScanner.h"

#include "foundation/containers/NArray.h"

void* NNetScanner::cast(const char* token) {
    N_CAST_AS(NNetScanner)
    return NObject::cast(token);
}

void NNetScanner::removeObserversForTarget(MObject* target) {
    NLockGuard guard(observersLock_);
    observers_.startedSelectors.removeSelectorsForTarget(target);
    observers_.serversChangedSelectors.removeSelectorsForTarget(target);
    observers_.finishedSelectors.removeSelectorsForTarget(target);
}

void NNetScanner::reportStarted() {
    StartedList list;
    {
        NLockGuard guard(observersLock_);
        list = observers_.startedSelectors;
    }
    list.perform(NRef<NNetScanner>(this));
}

void NNetScanner::reportServersChanged(NArray* servers) {
    ServersChangedList list;
    {
        NLockGuard guard(observersLock_);
        list = observers_.serversChangedSelectors;
    }
    list.perform(NRef<NNetScanner>(this), NRef<NArray>(servers));
}

void NNetScanner::reportFinished() {
    FinishedList list;
    {
        NLockGuard guard(observersLock_);
        list = observers_.finishedSelectors;
    }
    list.perform(NRef<NNetScanner>(this));
}
