// A reflection endpoint of the UDP discovery, played in the test process: a UDP socket on 127.0.0.1
// (or ::1) read by a thread of its own. Every probe (a binary property list) is recorded; unless told
// to stay silent the reflector answers with the probe's session and the address and port it observed,
// or with the address and port the test scripts (so a test plays any NAT mapping).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/containers/NDictionary.h"
#include "foundation/containers/NNumber.h"
#include "foundation/io/NPropertyList.h"
#include "foundation/text/NString.h"

namespace peertest {

// What a reflector answers.
struct ReflectorScript {
    bool answers = true;
    std::string address;  // empty: the sender's address as seen
    int port = -1;        // -1: the sender's port as seen
    std::string session;  // empty: the probe's
};

class UDPReflector {
public:
    using Script = ReflectorScript;

    // bindAddress: an IPv4 text to bind instead of the loopback address (in a network namespace the
    // test made; the socket lives in the namespace of the thread that makes the reflector).
    explicit UDPReflector(Script script = {}, bool ipv6 = false, const char* bindAddress = nullptr)
        : script_(std::move(script)) {
        fd_ = ::socket(ipv6 ? AF_INET6 : AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (ipv6) {
            sockaddr_in6 local{};
            local.sin6_family = AF_INET6;
            local.sin6_addr = in6addr_loopback;
            if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
        } else {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (bindAddress && ::inet_pton(AF_INET, bindAddress, &local.sin_addr) != 1) return;
            if (fd_ < 0 || ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) return;
        }
        sockaddr_storage bound{};
        socklen_t length = sizeof bound;
        if (::getsockname(fd_, reinterpret_cast<sockaddr*>(&bound), &length) != 0) return;
        port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                                  : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
        thread_ = std::thread([this] { serve(); });
    }
    ~UDPReflector() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (fd_ >= 0) ::close(fd_);
    }
    UDPReflector(const UDPReflector&) = delete;
    UDPReflector& operator=(const UDPReflector&) = delete;

    int port() const { return port_; }
    bool ok() const { return port_ > 0; }
    void setScript(const Script& script) {
        std::lock_guard<std::mutex> guard(mutex_);
        script_ = script;
    }
    // The probes received, as dictionaries.
    std::vector<NRef<NDictionary>> probes() {
        std::lock_guard<std::mutex> guard(mutex_);
        return probes_;
    }
    size_t probeCount() {
        std::lock_guard<std::mutex> guard(mutex_);
        return probes_.size();
    }

private:
    void serve() {
        uint8_t buffer[2048];
        while (!stop_) {
            pollfd waiting{fd_, POLLIN, 0};
            if (::poll(&waiting, 1, 50) <= 0) continue;
            sockaddr_storage sender{};
            socklen_t senderLength = sizeof sender;
            const ssize_t got = ::recvfrom(fd_, buffer, sizeof buffer, 0,
                                           reinterpret_cast<sockaddr*>(&sender), &senderLength);
            if (got <= 0) continue;
            NRef<NObject> list = NPropertyList::binaryPropertyListWithBytes(buffer, uint64_t(got));
            NDictionary* probe = ncast<NDictionary>(list.get());
            if (!probe) continue;
            Script script;
            {
                std::lock_guard<std::mutex> guard(mutex_);
                probes_.push_back(NRef<NDictionary>(probe));
                script = script_;
            }
            if (!script.answers) continue;
            char text[INET6_ADDRSTRLEN] = {};
            int seenPort = 0;
            if (sender.ss_family == AF_INET6) {
                auto* six = reinterpret_cast<sockaddr_in6*>(&sender);
                ::inet_ntop(AF_INET6, &six->sin6_addr, text, sizeof text);
                seenPort = ntohs(six->sin6_port);
            } else {
                auto* four = reinterpret_cast<sockaddr_in*>(&sender);
                ::inet_ntop(AF_INET, &four->sin_addr, text, sizeof text);
                seenPort = ntohs(four->sin_port);
            }
            NRef<NMutableDictionary> reply = NMutableDictionary::dictionary();
            NRef<NString> session = script.session.empty()
                                        ? probe->stringForKey(NSTR("session"))
                                        : NString::stringWithUTF8String(script.session.c_str());
            if (session) reply->setObjectForKey(session.get(), NSTR("session"));
            const std::string observed = script.address.empty() ? std::string(text) : script.address;
            reply->setObjectForKey(NString::stringWithUTF8String(observed.c_str()).get(), NSTR("ip_address"));
            reply->setObjectForKey(NNumber::numberWithInt(script.port < 0 ? seenPort : script.port).get(),
                                   NSTR("port"));
            NRef<NData> bytes = NPropertyList::dataWithPropertyList(reply.get());
            if (bytes)
                (void)::sendto(fd_, bytes->bytes(), bytes->length(), 0, reinterpret_cast<sockaddr*>(&sender),
                               senderLength);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    Script script_;
    std::vector<NRef<NDictionary>> probes_;
    std::thread thread_;
};

}  // namespace peertest
