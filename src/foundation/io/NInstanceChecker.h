// The single-instance check: whether another process runs the same program for the same user in the
// same session. The platform's implementation registers with the class factory under
// "NInstanceChecker".
#pragma once

#include "foundation/core/NObject.h"

class NMutableArray;

class NInstanceChecker : public NObject {
    N_OBJECT(NInstanceChecker)
public:
    void* cast(const char* token) override;

    // A new checker of the registered implementation, or null.
    static NRef<NInstanceChecker> create();

    // True when no other process runs the same executable under the same user in the same session.
    // The ids of such processes are added to `others` (when not null) as unsigned numbers, in the
    // order of the system's process list. True also when the process list or the own process cannot
    // be read.
    virtual bool isUnique(NMutableArray* others) = 0;

protected:
    NInstanceChecker() = default;
    ~NInstanceChecker() override = default;
};
