// A network namespace of this process's own holding one TUN device with an IPv4 address: one end of
// the emulated path (PathEmulator.h). Linux only; needs root (CAP_NET_ADMIN and CAP_SYS_ADMIN) and
// /dev/net/tun.
//
// The namespace has no name and no bind mount: it lives as long as this object holds its descriptor
// (and any thread stays in it), so nothing is left behind when the process ends, however it ends.
// Threads that `enter` it stay in it; give each side threads of their own. Sockets keep the namespace
// they were made in, whatever thread uses them later.
#pragma once

#include <memory>
#include <string>
#include <thread>

namespace netpath {

class NetNamespace {
public:
    // A new namespace with the TUN device `device` up, holding `address` (dotted IPv4) with
    // `prefixLength`, and its loopback up. Null on failure, with the reason in `error`.
    static std::unique_ptr<NetNamespace> create(const char* device, const char* address, int prefixLength,
                                                std::string* error);
    ~NetNamespace();
    NetNamespace(const NetNamespace&) = delete;
    NetNamespace& operator=(const NetNamespace&) = delete;

    // The TUN device's descriptor (non-blocking): reads give the IP packets the namespace sends out
    // of the device, writes hand IP packets to it as if they arrived on the device.
    int tunDescriptor() const { return tun_; }
    const std::string& address() const { return address_; }
    // Moves the calling thread into the namespace: true when it did.
    bool enter() const;

private:
    NetNamespace(int space, int tun, std::string address) : space_(space), tun_(tun), address_(address) {}

    int space_;
    int tun_;
    std::string address_;
};

// Runs `make` on a thread of its own that entered the namespace and answers its result (a value made
// by default when the thread could not enter). Sockets made there keep the namespace, whatever thread
// uses them afterwards.
template <typename Make>
auto runInside(const NetNamespace& space, Make make) -> decltype(make()) {
    decltype(make()) made{};
    std::thread maker([&] {
        if (space.enter()) made = make();
    });
    maker.join();
    return made;
}

// Datagrams the namespace's UDP sockets dropped because their receive buffer was full (the
// RcvbufErrors of its UDP statistics); 0 when they cannot be read.
uint64_t udpReceiveBufferErrors(const NetNamespace& space);

// Whether this process can make emulated paths; when not, `reason` says why (not root, no
// /dev/net/tun, namespaces refused).
bool pathEmulationAvailable(std::string* reason);

}  // namespace netpath

namespace netpath {

// Moves the calling thread, and every thread and child process it makes from then on, into a new
// network namespace (only its loopback, up) and a new mount namespace in which `hostsText` is bound
// over /etc/hosts: the same arrangement `ip netns exec` makes with /etc/netns/<name>/hosts, but without
// a name or a file under /etc, so nothing is left behind however the process ends. Host names then
// resolve through the caller's own table and nothing can leave the machine. Call it first thing in
// `main`, before any thread of the program exists. Needs root; false with the reason otherwise.
bool enterPrivateNetworkWithHosts(const std::string& hostsText, std::string* reason);

}  // namespace netpath
