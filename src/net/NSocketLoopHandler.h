// The handler of a socket's asynchronous connect or accept, with the run loop it runs on and a serial
// that every start and stop advances: a report posted to the run loop carries the serial it was
// posted under and is dropped when the handler changed since. The socket's lock guards it.
// (Reliable-UDP and virtual sockets use it.)
#pragma once

#include <cstdint>

#include "foundation/core/NObject.h"
#include "foundation/thread/NRunLoop.h"

template <class Handler>
struct NSocketLoopHandler {
    uint64_t serial = 0;
    NRef<NRunLoop> loop;
    NRef<Handler> handler;

    void start(NRunLoop* runLoop, Handler* newHandler) {
        ++serial;
        loop = NRef<NRunLoop>(runLoop);
        handler = NRef<Handler>(newHandler);
    }
    void stop() {
        ++serial;
        handler.reset();
        loop.reset();
    }
    // True while the handler in place is the one a report posted under `posted` was meant for.
    bool isCurrent(uint64_t posted) const { return posted == serial && handler; }
};
