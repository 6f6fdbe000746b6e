#include "BareUDPBlast.h"

#include <netinet/in.h>
#include <netinet/udp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

namespace {

constexpr int kReceiveMessages = 16;
constexpr size_t kReceiveBuffer = 65536;
constexpr int kSendMessages = 8;
constexpr size_t kMaxRun = 65000;  // bytes of one segmented message: the largest UDP payload's whole segments
constexpr int kSocketBuffer = 16 * 1024 * 1024;

class Socket {
public:
    Socket() : descriptor_(::socket(AF_INET, SOCK_DGRAM, 0)) {}
    ~Socket() {
        if (descriptor_ >= 0) ::close(descriptor_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    int get() const { return descriptor_; }

private:
    int descriptor_;
};

void sizeBuffer(int descriptor, int forced, int plain) {
    int size = kSocketBuffer;
    if (::setsockopt(descriptor, SOL_SOCKET, forced, &size, sizeof(size)) != 0)
        (void)::setsockopt(descriptor, SOL_SOCKET, plain, &size, sizeof(size));
}

// What the receiver counted, and the other thread waiting for it.
struct Progress {
    uint64_t total = 0;
    std::atomic<uint64_t> received{0};
    std::atomic<bool> complete{false};
    std::chrono::steady_clock::time_point finished;  // written once, before complete
    std::atomic<bool> stop{false};
    std::mutex lock;
    std::condition_variable changed;
    bool waiting = false;  // under the lock
};

void receive(int descriptor, Progress& progress) {
    std::vector<uint8_t> buffers(size_t(kReceiveMessages) * kReceiveBuffer);
    mmsghdr messages[kReceiveMessages];
    iovec vectors[kReceiveMessages];
    while (!progress.stop.load()) {
        for (int i = 0; i < kReceiveMessages; ++i) {
            vectors[i] = {buffers.data() + size_t(i) * kReceiveBuffer, kReceiveBuffer};
            std::memset(&messages[i], 0, sizeof(messages[i]));
            messages[i].msg_hdr.msg_iov = &vectors[i];
            messages[i].msg_hdr.msg_iovlen = 1;
        }
        const int count = ::recvmmsg(descriptor, messages, kReceiveMessages, MSG_WAITFORONE, nullptr);
        if (count <= 0) continue;  // the receive time-out: look at the stop flag again
        uint64_t bytes = 0;
        for (int i = 0; i < count; ++i) bytes += messages[i].msg_len;
        if ((progress.received += bytes) >= progress.total && !progress.complete.load()) {
            progress.finished = std::chrono::steady_clock::now();
            progress.complete = true;
        }
        std::lock_guard<std::mutex> hold(progress.lock);
        if (progress.waiting) progress.changed.notify_one();
    }
}

// Waits until `ready` holds; false when the receiver counted nothing for a second meanwhile: some
// datagrams were dropped, and the blast has no way to send them again.
template <class Ready>
bool waitForReceiver(Progress& progress, Ready ready) {
    std::unique_lock<std::mutex> hold(progress.lock);
    progress.waiting = true;
    bool moved = true;
    while (moved && !ready()) {
        const uint64_t seen = progress.received.load();
        moved = progress.changed.wait_for(hold, std::chrono::seconds(1),
                                          [&] { return ready() || progress.received.load() != seen; });
    }
    progress.waiting = false;
    return moved;
}

}  // namespace

BareUDPResult bareUDPBlast(uint64_t total, size_t segment, size_t window) {
    BareUDPResult result;
    Socket receiver, sender;
    if (receiver.get() < 0 || sender.get() < 0 || segment == 0 || segment > kMaxRun) {
        result.failure = "no sockets";
        return result;
    }
    sizeBuffer(receiver.get(), SO_RCVBUFFORCE, SO_RCVBUF);
    sizeBuffer(sender.get(), SO_SNDBUFFORCE, SO_SNDBUF);
    int on = 1;
    (void)::setsockopt(receiver.get(), SOL_UDP, UDP_GRO, &on,
                       sizeof(on));  // without it: a datagram a message
    timeval timeout{0, 100 * 1000};
    (void)::setsockopt(receiver.get(), SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        ::connect(sender.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        result.failure = "no loopback pair";
        return result;
    }

    Progress progress;
    progress.total = total;
    const size_t run = kMaxRun / segment * segment;
    std::vector<uint8_t> data(run * kSendMessages, 0x5A);
    const auto start = std::chrono::steady_clock::now();
    std::thread receiving([&] { receive(receiver.get(), progress); });
    uint64_t sent = 0;
    while (sent < total && !result.failure) {
        if (!waitForReceiver(progress, [&] { return sent - progress.received.load() <= window; })) {
            result.failure = "datagrams were dropped";
            break;
        }
        mmsghdr messages[kSendMessages];
        iovec vectors[kSendMessages];
        alignas(cmsghdr) uint8_t controls[kSendMessages][CMSG_SPACE(sizeof(uint16_t))];
        int count = 0;
        uint64_t batch = 0;
        for (; count < kSendMessages && sent + batch < total; ++count) {
            const size_t bytes = size_t(std::min<uint64_t>(run, total - sent - batch));
            vectors[count] = {data.data() + size_t(count) * run, bytes};
            std::memset(&messages[count], 0, sizeof(messages[count]));
            msghdr& header = messages[count].msg_hdr;
            header.msg_iov = &vectors[count];
            header.msg_iovlen = 1;
            header.msg_control = controls[count];
            header.msg_controllen = sizeof(controls[count]);
            cmsghdr* control = CMSG_FIRSTHDR(&header);
            control->cmsg_level = SOL_UDP;
            control->cmsg_type = UDP_SEGMENT;
            control->cmsg_len = CMSG_LEN(sizeof(uint16_t));
            const uint16_t size = uint16_t(segment);
            std::memcpy(CMSG_DATA(control), &size, sizeof(size));
            batch += bytes;
        }
        const int done = ::sendmmsg(sender.get(), messages, unsigned(count), 0);
        if (done > 0) {
            for (int i = 0; i < done; ++i) sent += vectors[i].iov_len;
        } else if (errno == EAGAIN || errno == ENOBUFS || errno == EINTR) {
            pollfd entry{sender.get(), POLLOUT, 0};
            (void)::poll(&entry, 1, 10);
        } else {
            result.failure = "the system refused segmented sends";
        }
    }
    if (!result.failure && !waitForReceiver(progress, [&] { return progress.complete.load(); }))
        result.failure = "datagrams were dropped";
    progress.stop = true;
    receiving.join();
    if (!result.failure) result.seconds = std::chrono::duration<double>(progress.finished - start).count();
    result.bytes = progress.received.load();
    return result;
}
