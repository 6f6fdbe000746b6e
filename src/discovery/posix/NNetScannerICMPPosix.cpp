#include "discovery/posix/NNetScannerICMPPosix.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <linux/errqueue.h>
#include <linux/icmp.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <random>

#include "discovery/NNetScannerServer.h"
#include "foundation/NLogger.h"
#include "foundation/containers/NArray.h"
#include "foundation/core/NClock.h"
#include "foundation/thread/NThread.h"
#include "net/NSocketAddress.h"

namespace {

const char kICMPPosixTag[] = "NNetScannerICMPPosix";
constexpr int64_t kTimeoutMicroseconds = static_cast<int64_t>(kNICMPEchoTimeout * 1.0e6);
// The most datagrams read from the socket in one go, so a flood cannot hold the worker.
constexpr int kReadsPerCall = 256;
constexpr int kReceiveBufferBytes = 256 * 1024;

}  // namespace

NNetScannerICMPPosix::NNetScannerICMPPosix() {
    open(SocketKind::automatic);
}

NNetScannerICMPPosix::NNetScannerICMPPosix(SocketKind kind) {
    open(kind);
}

NNetScannerICMPPosix::~NNetScannerICMPPosix() {
    if (fd_ >= 0) ::close(fd_);
}

void* NNetScannerICMPPosix::cast(const char* token) {
    N_CAST_AS(NNetScannerICMPPosix)
    return NNetScannerICMP::cast(token);
}

void NNetScannerICMPPosix::open(SocketKind kind) {
    if (kind == SocketKind::automatic || kind == SocketKind::ping) {
        fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) {
            sockaddr_in local;
            std::memset(&local, 0, sizeof local);
            local.sin_family = AF_INET;
            socklen_t length = sizeof local;
            const int on = 1;
            if (::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) == 0 &&
                ::getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &length) == 0 &&
                ::setsockopt(fd_, IPPROTO_IP, IP_RECVERR, &on, sizeof on) == 0) {
                identifier_ = ntohs(local.sin_port);  // the kernel writes it into every request
                kind_ = SocketKind::ping;
            } else {
                nlog(kICMPPosixTag, this, kNLogLevelWarn, "ping socket set-up failed with error [%d].",
                     errno);
                ::close(fd_);
                fd_ = -1;
            }
        }
    }
    if (fd_ < 0 && (kind == SocketKind::automatic || kind == SocketKind::raw)) {
        fd_ = ::socket(AF_INET, SOCK_RAW | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_ICMP);
        if (fd_ >= 0) {
            // Only echo replies and the errors that may quote a request reach the socket.
            icmp_filter filter;
            filter.data = ~((1u << kNICMPTypeEchoReply) | (1u << kNICMPTypeDestinationUnreachable) |
                            (1u << kNICMPTypeSourceQuench) | (1u << kNICMPTypeRedirect) |
                            (1u << kNICMPTypeTimeExceeded) | (1u << kNICMPTypeParameterProblem));
            (void)::setsockopt(fd_, SOL_RAW, ICMP_FILTER, &filter, sizeof filter);
            std::random_device random;
            identifier_ = static_cast<uint16_t>(random());
            kind_ = SocketKind::raw;
        }
    }
    if (fd_ < 0) {
        nlog(kICMPPosixTag, this, kNLogLevelInfo,
             "no ICMP socket (error [%d]): echo sweeps are not available.", errno);
        return;
    }
    const int size = kReceiveBufferBytes;
    (void)::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
}

bool NNetScannerICMPPosix::isAvailable() {
    NLockGuard guard(lock_);
    return fd_ >= 0;
}

NNetScannerICMPPosix::SocketKind NNetScannerICMPPosix::socketKind() {
    NLockGuard guard(lock_);
    return kind_;
}

uint64_t NNetScannerICMPPosix::ignoredAnswers() {
    NLockGuard guard(lock_);
    return ignored_;
}

void NNetScannerICMPPosix::start() {
    startWorker("NNetScannerICMPPosix");
}

void NNetScannerICMPPosix::stop() {
    NLockGuard guard(lock_);
    observers_.serverUpdatedSelectors.removeAll();
    observers_.finishedSelectors.removeAll();
    if (!worker_) return;
    NRef<NThread> worker = worker_;  // kept: the instance is not started again
    worker->cancel();
    if (NThread::currentThreadNoRetain() == worker.get()) return;
    guard.unlock();
    worker->join();
}

int32_t NNetScannerICMPPosix::sendEcho(uint32_t destination) {
    if (fd_ < 0) return -1;
    const uint16_t sequence = nextSequence_++;
    if (nextSequence_ == 0) nextSequence_ = 1;
    uint8_t request[kNICMPEchoRequestLength];
    nicmpBuildEchoRequest(identifier_, sequence, request);
    sockaddr_in to;
    std::memset(&to, 0, sizeof to);
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = destination;
    pending_[sequence] = Request{destination, NClock::monotonicMicroseconds()};
    const ssize_t sent =
        ::sendto(fd_, request, sizeof request, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&to), sizeof to);
    if (sent == static_cast<ssize_t>(sizeof request)) return 0;
    const int error = errno;
    if (error == ENETUNREACH || error == EHOSTUNREACH) {
        // The system answered at once, as an unreachable destination would have.
        answerRequest(sequence, destination,
                      error == ENETUNREACH ? kNICMPStatusDestinationNetUnreachable
                                           : kNICMPStatusDestinationHostUnreachable);
        return 0;
    }
    pending_.erase(sequence);
    nlog(kICMPPosixTag, nullptr, kNLogLevelInfo, "epic fail");
    nlog(kICMPPosixTag, this, kNLogLevelDebug, "sending the echo request failed with error [%d].", error);
    return -1;
}

void NNetScannerICMPPosix::answerRequest(uint16_t sequence, uint32_t from, int32_t status) {
    auto found = pending_.find(sequence);
    if (found == pending_.end() || (from != 0 && found->second.destination != from)) {
        ++ignored_;
        return;
    }
    finished_.push_back(Verdict{found->second.destination, status});
    pending_.erase(found);
}

void NNetScannerICMPPosix::readAnswers() {
    uint8_t buffer[1500];
    for (int i = 0; i < kReadsPerCall; ++i) {
        sockaddr_in from;
        socklen_t fromLength = sizeof from;
        const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, MSG_DONTWAIT | MSG_TRUNC,
                                       reinterpret_cast<sockaddr*>(&from), &fromLength);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;  // nothing more (EAGAIN), or a pending error the error queue reports
        }
        if (static_cast<size_t>(got) > sizeof buffer) {
            ++ignored_;  // no answer of ours is that long
            continue;
        }
        NICMPAnswer answer;
        const bool withIPHeader = kind_ == SocketKind::raw;
        if (!nicmpReadAnswer(buffer, static_cast<uint64_t>(got), withIPHeader, &answer)) {
            ++ignored_;
            continue;
        }
        const uint32_t sender = withIPHeader ? answer.source : from.sin_addr.s_addr;
        if (answer.identifier != identifier_) {
            ++ignored_;
            continue;
        }
        if (answer.isEchoReply()) {
            if (answer.code != 0 || !answer.dataMatches) {
                ++ignored_;
                nlog(kICMPPosixTag, this, kNLogLevelDebug,
                     "ignored an echo reply with code %d or foreign data.", answer.code);
                continue;
            }
            answerRequest(answer.sequence, sender, kNICMPStatusSuccess);
        } else {
            answerRequest(answer.sequence, answer.quotedDestination,
                          nicmpStatusForError(answer.type, answer.code));
        }
    }
}

void NNetScannerICMPPosix::readErrorQueue() {
    for (int i = 0; i < kReadsPerCall; ++i) {
        uint8_t buffer[256];
        uint8_t control[512];
        sockaddr_in original;
        iovec vector{buffer, sizeof buffer};
        msghdr message;
        std::memset(&message, 0, sizeof message);
        message.msg_name = &original;
        message.msg_namelen = sizeof original;
        message.msg_iov = &vector;
        message.msg_iovlen = 1;
        message.msg_control = control;
        message.msg_controllen = sizeof control;
        const ssize_t got = ::recvmsg(fd_, &message, MSG_ERRQUEUE | MSG_DONTWAIT);
        if (got < 0) {
            if (errno == EINTR) continue;
            return;
        }
        const sock_extended_err* error = nullptr;
        for (cmsghdr* c = CMSG_FIRSTHDR(&message); c; c = CMSG_NXTHDR(&message, c))
            if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_RECVERR)
                error = reinterpret_cast<const sock_extended_err*>(CMSG_DATA(c));
        // The queue hands back our own request: its sequence number names the request.
        if (!error || got < 8 || buffer[0] != kNICMPTypeEchoRequest ||
            message.msg_namelen < sizeof(sockaddr_in)) {
            ++ignored_;
            continue;
        }
        const uint16_t sequence = static_cast<uint16_t>((buffer[6] << 8) | buffer[7]);
        const int32_t status = error->ee_origin == SO_EE_ORIGIN_ICMP
                                   ? nicmpStatusForError(error->ee_type, error->ee_code)
                                   : kNICMPStatusGeneralFailure;
        answerRequest(sequence, original.sin_addr.s_addr, status);
    }
}

void NNetScannerICMPPosix::expireRequests() {
    const int64_t now = NClock::monotonicMicroseconds();
    for (auto i = pending_.begin(); i != pending_.end();) {
        if (now - i->second.sentAt >= kTimeoutMicroseconds) {
            finished_.push_back(Verdict{i->second.destination, kNICMPStatusRequestTimedOut});
            i = pending_.erase(i);
        } else {
            ++i;
        }
    }
}

int32_t NNetScannerICMPPosix::takeReply(uint32_t* destination, bool* alive) {
    if (fd_ < 0) return -1;
    if (!pending_.empty()) {
        readAnswers();
        if (kind_ == SocketKind::ping) readErrorQueue();
        expireRequests();
    }
    if (finished_.empty()) return -1;
    const Verdict verdict = finished_.front();
    finished_.pop_front();
    if (verdict.status == kNICMPStatusDestinationNetUnreachable)
        nlog(kICMPPosixTag, nullptr, kNLogLevelDebug, "(Destination Network was unreachable)");
    else if (verdict.status == kNICMPStatusRequestTimedOut)
        nlog(kICMPPosixTag, nullptr, kNLogLevelDebug, "(Request timed out)");
    *destination = verdict.destination;
    *alive = verdict.status == kNICMPStatusSuccess;
    return 0;
}

void NNetScannerICMPPosix::runWorker() {
    NLockGuard guard(lock_);
    NRef<NArray> servers = servers_;
    while (!workerCancelled()) {
        bool waiting = !pending_.empty() || !finished_.empty();
        bool activity = false;
        const uint64_t count = servers ? servers->count() : 0;
        for (uint64_t i = 0; i < count && !workerCancelled(); ++i) {
            NNetScannerServer* record = ncast<NNetScannerServer>(servers->objectAtIndexNoRetain(i));
            if (!record) continue;
            if (NRef<NSocketAddress> address = record->firstAddress()) {
                if (record->echoCount() == 0) {
                    activity = true;
                    record->noteEchoSent();
                    if (address->family() == kNSocketAddressFamilyIPv4)
                        (void)sendEcho(address->ipv4Address());  // a refused request is not tried again
                }
            } else if (record->addressPending()) {
                waiting = true;  // a name lookup may still give it an address
            }
            uint32_t destination = 0;
            bool alive = false;
            if (takeReply(&destination, &alive) == 0) {
                NRef<NSocketAddress> from = NSocketAddressPosix::addressWithIPv4(destination);
                NRef<NNetScannerServer> answered = serverForAddress(from.get());
                if (answered && alive) {
                    activity = true;
                    answered->setAlive();
                    reportServer(guard, answered.get());
                    if (workerCancelled()) return;
                }
            }
        }
        if (workerCancelled()) break;
        if (activity) continue;
        if (!waiting) break;
        // Nothing to do now: wait for an answer (or the next time-out) without the lock.
        const int fd = fd_;
        guard.unlock();
        if (fd >= 0) {
            pollfd entry{fd, POLLIN | POLLERR, 0};
            (void)::poll(&entry, 1, 10);
        } else {
            NThread::sleepForTimeInterval(0.010);
        }
        guard.relock();
    }
    reportFinished(guard);
    pending_.clear();
    finished_.clear();
}
