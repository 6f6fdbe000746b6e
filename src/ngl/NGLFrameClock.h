// Where the render manager takes its time and how it reaches the GUI thread: the two seams of the
// render core that tests replace.
//
// - NGLFrameClock: monotonic seconds (its zero is arbitrary). Animation durations, delays and the
//   frame delta are measured on it, never on the calendar clock, so a clock change cannot stretch or
//   skip an animation. The system clock is the default; tests give a clock they move by hand.
// - NGLDeferredUpdatePoster: how a deferred update reaches the GUI thread. The default posts the
//   selector to the main run loop (the Qt event loop through the foundation's bridge); tests keep it
//   and run it themselves, so they step the real deferred-update path by hand.
#pragma once

#include "foundation/core/NObject.h"
#include "foundation/core/NSelector.h"

class NGLFrameClock : public NObject {
    N_OBJECT(NGLFrameClock)
public:
    void* cast(const char* token) override;

    // Monotonic seconds.
    virtual double now();

    // The shared system clock, retained.
    static NRef<NGLFrameClock> systemClock();

protected:
    ~NGLFrameClock() override = default;
};

// Posts the selector to run once, later, on the GUI thread; the poster keeps the selector (and its
// target) retained until it has run. `context` is the one given with the poster.
using NGLDeferredUpdatePoster = void (*)(NVoidSelector* selector, void* context);
// The default: the main run loop, at its next pass.
void nglPostToMainRunLoop(NVoidSelector* selector, void* context);
