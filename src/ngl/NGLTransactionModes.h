// The termination modes of transaction entries, shared by the render manager and the entries.
#pragma once

#include <cstdint>

// How terminateAnimations, terminateTransactions and an entry's terminate end an entry; the state of
// an entry whose termination is pending.
enum : int32_t {
    kNGLTerminateFinish = 1,  // apply the target value
    kNGLTerminateRevert = 2,  // apply the start value (null for a plain change)
    kNGLTerminateStop = 3,    // apply nothing (an animation stays where the last frame left it)
    kNGLTerminateDiscard = 4  // mark finished without anything else
};
