// Batched datagram I/O on Linux: recvmmsg/sendmmsg, UDP_SEGMENT (send offload) and UDP_GRO (receive
// coalescing) where the kernel has them; without them one datagram per message.
#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "foundation/NLogger.h"
#include "net/NUDPBuffers.h"
#include "net/NUDPDatagramIOPlatform.h"
#include "net/NUDPWire.h"

#ifndef UDP_SEGMENT
#define UDP_SEGMENT 103
#endif
#ifndef UDP_GRO
#define UDP_GRO 104
#endif
#ifndef SOL_UDP
#define SOL_UDP 17
#endif

namespace nudp {

namespace {

constexpr char kNUDPDatagramIOPosixTag[] = "NUDP";
constexpr int kMessages = 64;
// With coalescing each message holds up to kMaxSegments datagrams: fewer buffers do.
constexpr int kCoalescedMessages = 16;
// Bytes one coalesced message may carry: the largest UDP payload, rounded down to whole segments.
constexpr size_t kMaxCoalesced = 65000;
constexpr size_t kMaxSegments = 64;
constexpr size_t kPlainBuffer = 2048;
constexpr size_t kCoalescedBuffer = ReceiveBlock::kSize;
static_assert(kCoalescedBuffer >= 65535, "a receive block holds the largest coalesced message");
// Socket buffers: a receive window's worth of datagrams with the kernel's bookkeeping on top.
constexpr int kSocketBuffer = 16 * 1024 * 1024;
constexpr int kSendWaitMilliseconds = 5;
constexpr int kMaxStalls = 3;

void sizeBuffer(int descriptor, int forced, int plain) {
    int size = kSocketBuffer;
    if (setsockopt(descriptor, SOL_SOCKET, forced, &size, sizeof(size)) == 0) return;
    // Not privileged: as large as the system's limit lets it be.
    (void)setsockopt(descriptor, SOL_SOCKET, plain, &size, sizeof(size));
}

class DatagramIOPosix final : public DatagramIO {
public:
    DatagramIOPosix(int descriptor, bool ownsSocket) : descriptor_(descriptor) {
        sizeBuffer(descriptor, SO_RCVBUFFORCE, SO_RCVBUF);
        sizeBuffer(descriptor, SO_SNDBUFFORCE, SO_SNDBUF);
        // Never fragmented, whatever the system knows of the path: a datagram too large for it goes
        // nowhere (or is refused at once by the interface) instead of travelling in pieces.
        int probe = IP_PMTUDISC_PROBE;
        (void)setsockopt(descriptor, IPPROTO_IP, IP_MTU_DISCOVER, &probe, sizeof(probe));
        int probe6 = IPV6_PMTUDISC_PROBE;
        (void)setsockopt(descriptor, IPPROTO_IPV6, IPV6_MTU_DISCOVER, &probe6, sizeof(probe6));
        int on = 1;
        coalesce_ = ownsSocket && setsockopt(descriptor, SOL_UDP, UDP_GRO, &on, sizeof(on)) == 0;
        bufferSize_ = coalesce_ ? kCoalescedBuffer : kPlainBuffer;
        receiveMessages_ = coalesce_ ? kCoalescedMessages : kMessages;
        // Never cleared: only what a datagram wrote into them is read. Coalesced messages go into
        // counted blocks, which the streams may keep pieces of.
        if (!coalesce_) buffers_.reset(new uint8_t[size_t(receiveMessages_) * bufferSize_]);
        nlog(kNUDPDatagramIOPosixTag, nullptr, kNLogLevelDebug, "datagram I/O: receive coalescing %s.",
             coalesce_ ? "on" : "off");
    }

    ~DatagramIOPosix() override {
        for (ReceiveBlock* block : blocks_)
            if (block) block->release();
    }

    void receive(std::vector<ReceivedDatagram>& datagrams, std::vector<PeerAddress>& senders) override;
    size_t send(DatagramBatch& batch) override;
    size_t largestReceivable() const override { return coalesce_ ? kLargestDatagram : kPlainBuffer; }

private:
    void prepareReceive();
    uint8_t* bufferOf(int index) {
        return coalesce_ ? blocks_[index]->bytes() : buffers_.get() + size_t(index) * bufferSize_;
    }
    void split(int index, std::vector<ReceivedDatagram>& datagrams, std::vector<PeerAddress>& senders);
    size_t sendRuns(DatagramBatch& batch, size_t first, size_t* next);
    size_t runEnd(const DatagramBatch& batch, size_t first) const;
    bool waitWritable();

    int descriptor_;
    bool coalesce_ = false;
    bool segment_ = true;  // until the kernel refuses it
    size_t bufferSize_ = kPlainBuffer;
    int receiveMessages_ = kMessages;
    std::unique_ptr<uint8_t[]> buffers_;             // without coalescing
    ReceiveBlock* blocks_[kCoalescedMessages] = {};  // with it (one reference each)
    mmsghdr messages_[kMessages];
    iovec vectors_[kMessages];
    sockaddr_storage names_[kMessages];
    alignas(cmsghdr) uint8_t controls_[kMessages][CMSG_SPACE(sizeof(int))];
};

void DatagramIOPosix::prepareReceive() {
    for (int i = 0; i < receiveMessages_; ++i) {
        if (coalesce_) {
            // A block a stream still keeps pieces of stays theirs; the receive takes a fresh one.
            if (blocks_[i] && blocks_[i]->shared()) {
                blocks_[i]->release();
                blocks_[i] = nullptr;
            }
            if (!blocks_[i]) blocks_[i] = ReceiveBlock::take();
        }
        vectors_[i] = {bufferOf(i), bufferSize_};
        msghdr& header = messages_[i].msg_hdr;
        std::memset(&header, 0, sizeof(header));
        header.msg_name = &names_[i];
        header.msg_namelen = sizeof(names_[i]);
        header.msg_iov = &vectors_[i];
        header.msg_iovlen = 1;
        if (coalesce_) {
            header.msg_control = controls_[i];
            header.msg_controllen = sizeof(controls_[i]);
        }
        messages_[i].msg_len = 0;
    }
}

void DatagramIOPosix::split(int index, std::vector<ReceivedDatagram>& datagrams,
                            std::vector<PeerAddress>& senders) {
    const msghdr& header = messages_[index].msg_hdr;
    PeerAddress sender = PeerAddress::fromSockaddr(&names_[index], header.msg_namelen);
    if (senders.empty() || senders.back() != sender) senders.push_back(sender);
    const uint32_t senderIndex = uint32_t(senders.size() - 1);
    uint8_t* bytes = bufferOf(index);
    ReceiveBlock* block = coalesce_ ? blocks_[index] : nullptr;
    if (header.msg_flags & MSG_TRUNC) {
        datagrams.push_back({nullptr, 0, senderIndex, nullptr});
        return;
    }
    size_t length = messages_[index].msg_len;
    size_t segment = length;
    for (cmsghdr* c = CMSG_FIRSTHDR(&header); coalesce_ && c;
         c = CMSG_NXTHDR(const_cast<msghdr*>(&header), c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
            int size = 0;
            std::memcpy(&size, CMSG_DATA(c), sizeof(size));
            if (size > 0) segment = size_t(size);
        }
    }
    while (length > 0) {
        const size_t n = std::min(segment, length);
        datagrams.push_back({bytes, n, senderIndex, block});
        bytes += n;
        length -= n;
    }
}

void DatagramIOPosix::receive(std::vector<ReceivedDatagram>& datagrams, std::vector<PeerAddress>& senders) {
    datagrams.clear();
    senders.clear();
    prepareReceive();
    const int count = recvmmsg(descriptor_, messages_, unsigned(receiveMessages_), MSG_DONTWAIT, nullptr);
    for (int i = 0; i < count; ++i) split(i, datagrams, senders);
}

size_t DatagramIOPosix::runEnd(const DatagramBatch& batch, size_t first) const {
    // Datagrams of one peer and one size (the last may be shorter) go as one segmented message.
    const auto& entries = batch.entries();
    const auto& head = entries[first];
    if (!segment_ || head.alone) return first + 1;
    size_t end = first + 1, total = head.length;
    while (end < entries.size() && end - first < kMaxSegments && entries[end].peer == head.peer &&
           !entries[end].alone && entries[end].length <= head.length &&
           total + entries[end].length <= kMaxCoalesced &&
           entries[end].offset == entries[end - 1].offset + entries[end - 1].length) {
        total += entries[end].length;
        if (entries[end++].length < head.length) break;
    }
    return end;
}

bool DatagramIOPosix::waitWritable() {
    pollfd entry{descriptor_, POLLOUT, 0};
    return ::poll(&entry, 1, kSendWaitMilliseconds) > 0;
}

size_t DatagramIOPosix::sendRuns(DatagramBatch& batch, size_t first, size_t* next) {
    const auto& entries = batch.entries();
    size_t ends[kMessages];
    int count = 0;
    for (size_t at = first; at < entries.size() && count < kMessages; ++count) {
        const size_t end = runEnd(batch, at);
        const auto& head = entries[at];
        const PeerAddress& peer = batch.peers()[head.peer];
        const size_t total = entries[end - 1].offset + entries[end - 1].length - head.offset;
        vectors_[count] = {batch.bytes(head), total};
        msghdr& header = messages_[count].msg_hdr;
        std::memset(&header, 0, sizeof(header));
        header.msg_name = const_cast<uint8_t*>(peer.bytes);
        header.msg_namelen = peer.length;
        header.msg_iov = &vectors_[count];
        header.msg_iovlen = 1;
        if (end - at > 1) {
            header.msg_control = controls_[count];
            header.msg_controllen = CMSG_SPACE(sizeof(uint16_t));
            cmsghdr* c = CMSG_FIRSTHDR(&header);
            c->cmsg_level = SOL_UDP;
            c->cmsg_type = UDP_SEGMENT;
            c->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const uint16_t size = uint16_t(head.length);
            std::memcpy(CMSG_DATA(c), &size, sizeof(size));
        }
        ends[count] = end;
        at = end;
    }
    const int sent = sendmmsg(descriptor_, messages_, unsigned(count), MSG_NOSIGNAL);
    if (sent > 0) {
        *next = ends[sent - 1];
        return *next - first;
    }
    const int error = errno;
    if (error == EAGAIN || error == EWOULDBLOCK || error == EINTR || error == ENOBUFS) {
        *next = waitWritable() ? first : ends[0];  // still full: the first message is dropped
        return 0;
    }
    if (ends[0] - first > 1 &&
        (error == EIO || error == EINVAL || error == EOPNOTSUPP || error == ENOPROTOOPT)) {
        nlog(kNUDPDatagramIOPosixTag, nullptr, kNLogLevelInfo,
             "segmentation offload refused with error [%d], sending plainly.", error);
        segment_ = false;
        *next = first;
        return 0;
    }
    // Refused for this peer (unreachable, say): the first message is dropped, the rest go on.
    *next = ends[0];
    return 0;
}

size_t DatagramIOPosix::send(DatagramBatch& batch) {
    size_t sent = 0;
    int stalls = 0;
    for (size_t at = 0; at < batch.count();) {
        size_t next = at;
        sent += sendRuns(batch, at, &next);
        // A socket that stays full (or keeps refusing) costs its first message, never the thread.
        if (next == at && ++stalls > kMaxStalls) next = runEnd(batch, at);
        if (next != at) stalls = 0;
        at = next;
    }
    return sent;
}

}  // namespace

std::unique_ptr<DatagramIO> nplatformNewDatagramIO(int descriptor, bool ownsSocket) {
    return std::make_unique<DatagramIOPosix>(descriptor, ownsSocket);
}

}  // namespace nudp
