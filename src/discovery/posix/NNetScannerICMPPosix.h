// The echo sweep on this OS (NNetScannerICMP): ICMP echo requests through a ping socket
// (SOCK_DGRAM, IPPROTO_ICMP), which any user whose group lies in net.ipv4.ping_group_range may open,
// else through a raw ICMP socket (root or CAP_NET_RAW). Without either the scanner is not available.
//
// - Ping socket: the kernel sets the identifier to the socket's own and hands this socket only the
//   echo replies carrying it; ICMP errors that quote our requests arrive on the socket's error queue
//   (IP_RECVERR).
// - Raw socket: every ICMP message of the host arrives (a filter keeps echo replies and errors); the
//   identifier is a random one of this scanner, and replies and errors are matched to it here.
// In both cases an answer counts only when it passes nicmpReadAnswer and matches a request that is
// still waiting (sequence number, identifier, address); a request without an answer ends after
// kNICMPEchoTimeout seconds ("(Request timed out)").
//
// The socket is opened when the scanner is made, in the network namespace of the thread that makes
// it. The worker thread "NNetScannerICMPPosix" follows the range-scanner pattern (NNetScannerIPRange.h);
// between passes without work it waits at most 10 ms for the socket. `stop` empties both observer
// lists and ends the worker; the instance is not started again (a new one serves the next sweep).
// Log tag "NNetScannerICMPPosix".
#pragma once

#include <cstdint>
#include <deque>
#include <unordered_map>

#include "discovery/NNetScannerICMP.h"

class NNetScannerICMPPosix : public NNetScannerICMP {
    N_OBJECT(NNetScannerICMPPosix)
public:
    enum class SocketKind : int32_t { none = 0, automatic = 1, ping = 2, raw = 3 };

    // A ping socket where the system allows one, else a raw socket.
    NNetScannerICMPPosix();
    // Only that kind (automatic: as above).
    explicit NNetScannerICMPPosix(SocketKind kind);
    void* cast(const char* token) override;

    bool isAvailable() override;
    void start() override;
    void stop() override;

    // The kind of socket opened (none when the scanner is not available).
    SocketKind socketKind();
    // Answers that matched no waiting request of ours, so far (for logs and tests).
    uint64_t ignoredAnswers();

protected:
    ~NNetScannerICMPPosix() override;
    void runWorker() override;

private:
    struct Request {
        uint32_t destination;  // network order
        int64_t sentAt;        // monotonic microseconds
    };
    struct Verdict {
        uint32_t destination;
        int32_t status;
    };

    void open(SocketKind kind);
    // 0 when the request went out (or was answered at once by the system), -1 otherwise.
    int32_t sendEcho(uint32_t destination);
    // Takes one finished request: 0 with its destination and verdict, -1 when none has finished.
    int32_t takeReply(uint32_t* destination, bool* alive);
    void readAnswers();
    void readErrorQueue();
    void answerRequest(uint16_t sequence, uint32_t from, int32_t status);
    void expireRequests();

    int fd_ = -1;
    SocketKind kind_ = SocketKind::none;
    uint16_t identifier_ = 0;
    uint16_t nextSequence_ = 1;
    std::unordered_map<uint16_t, Request> pending_;
    std::deque<Verdict> finished_;
    uint64_t ignored_ = 0;
};
