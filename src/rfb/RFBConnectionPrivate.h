// What the parts of the VNC session share privately.
#pragma once

#include <cstdint>

#include "foundation/core/NLock.h"

constexpr char kRFBConnTag[] = "RFBConn";

// Option bits only the VNC session reads (the shared ones are in connection/QDConnectionOptions.h).
enum : uint32_t {
    kRFBOptionSkipHandshake = 0x10,  // the transport is already past ServerInit
    kRFBOptionAppleSetMode2 = 0x40,  // Apple SetMode 2 instead of 1
};

// Leaves the session lock for a network operation or a wait and takes it again at the end.
class RFBUnlocked {
public:
    explicit RFBUnlocked(NRecursiveLock& lock) : lock_(lock) { lock_.unlock(); }
    ~RFBUnlocked() { lock_.lock(); }
    RFBUnlocked(const RFBUnlocked&) = delete;
    RFBUnlocked& operator=(const RFBUnlocked&) = delete;

private:
    NRecursiveLock& lock_;
};
