// The private interface through which the reliable-UDP engine moves datagrams in batches on its UDP
// socket; implemented by posix/NUDPDatagramIOPosix.cpp (sendmmsg/recvmmsg, UDP segmentation offload
// where the system has it, with a plain fallback). Used by the engine thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "net/NUDPDatagrams.h"

namespace nudp {

class DatagramIO {
public:
    virtual ~DatagramIO() = default;
    // What waits on the socket, one batch at most; nothing when nothing waits.
    virtual void receive(std::vector<ReceivedDatagram>& datagrams, std::vector<PeerAddress>& senders) = 0;
    // Sends the batch; answers how many datagrams went out.
    virtual size_t send(DatagramBatch& batch) = 0;
    // The largest datagram a receive takes whole.
    virtual size_t largestReceivable() const = 0;
};

// For the socket `descriptor`: socket buffers as large as the system allows (so a burst on loopback
// is not dropped), datagrams never fragmented (one larger than the path carries is dropped, which is
// what a probe of a larger size must learn), and with `ownsSocket` receive coalescing too (which would
// change what other readers of a shared socket see).
std::unique_ptr<DatagramIO> nplatformNewDatagramIO(int descriptor, bool ownsSocket);

}  // namespace nudp
