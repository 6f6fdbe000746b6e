// The ceiling of any transport that moves datagrams of one size over 127.0.0.1 with the system calls the
// reliable UDP transport uses (sendmmsg with UDP_SEGMENT, recvmmsg with UDP_GRO): one thread sends
// runs of datagrams from one buffer, another receives them, and nothing else happens: no headers, no
// acknowledgements, no copies in user space, no retransmission. The sender keeps at most a window of
// bytes ahead of what the receiver counted (read straight from the receiver's counter, which no real
// transport could do), so the receiving socket never overflows.
#pragma once

#include <cstddef>
#include <cstdint>

struct BareUDPResult {
    double seconds = 0;  // from the first send to the last byte received
    uint64_t bytes = 0;
    const char* failure = nullptr;  // null when every byte arrived
};

// Moves `total` bytes in datagrams of `segment` bytes.
BareUDPResult bareUDPBlast(uint64_t total, size_t segment, size_t window);
