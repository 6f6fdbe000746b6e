// Two named network namespaces of the test's own joined by a veth pair: the "client" side, where the
// code under test runs, and the "peer" side, which holds the addresses it probes. Linux only; needs
// root and iproute2 (`ip`).
//
//   client  <name>-c  veth 10.83.0.1/24, a route to 10.83.1.0/28 over the veth, no default route
//   peer    <name>-p  veth 10.83.0.2/24 and 10.83.1.1 ... 10.83.1.<hostCount> (the answering hosts of
//                     the /28), no default route
// Each namespace has its own /etc/netns/<name>/resolv.conf (a name server on its own loopback, where
// nothing answers, so lookups fail at once) and hosts file (the client's names the hosts
// "lab-host-<i>.test"); `ip netns exec` and the client thread below see them as /etc/resolv.conf and
// /etc/hosts.
//
// Nothing outlives the lab: the destructor deletes both namespaces and their /etc/netns folders, and
// making a lab first removes the leftovers of labs whose process has died.
//
// Code under test runs on the lab's client thread (`inClient`): a thread that entered the client's
// network namespace and a mount namespace of its own in which the client's resolv.conf and hosts are
// bound over /etc's (mounts do not propagate back). Threads it starts inherit both, and sockets keep
// the namespace they were made in. Processes run in the peer namespace through `peerCommand`.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "peers/PeerProcess.h"

namespace netpath {

class VethLab {
public:
    static constexpr const char* kClientAddress = "10.83.0.1";
    static constexpr const char* kPeerAddress = "10.83.0.2";
    static constexpr const char* kHostNetwork = "10.83.1.0";
    static constexpr int kHostPrefixLength = 28;

    // A lab whose peer answers on the first `hostCount` addresses of the /28 (at most 14); null on
    // failure with the reason in `error`.
    static std::unique_ptr<VethLab> create(int hostCount, std::string* error);
    ~VethLab();
    VethLab(const VethLab&) = delete;
    VethLab& operator=(const VethLab&) = delete;

    const std::string& clientName() const { return client_; }
    const std::string& peerName() const { return peer_; }
    const std::string& peerDevice() const { return peerDevice_; }
    const std::string& clientDevice() const { return clientDevice_; }
    int hostCount() const { return hostCount_; }
    // "10.83.1.<i>" (1-based) and its name in the client's hosts file.
    static std::string hostAddress(int i);
    static std::string hostName(int i);

    // The arguments that run a program in the peer (or client) namespace.
    std::vector<std::string> peerCommand(const std::vector<std::string>& arguments) const;
    // An X server (Xtigervnc as a computer) in the peer namespace, its socket files in a folder of its
    // own: the namespace has abstract sockets of its own, so a server choosing its display number
    // there (-displayfd) finds a number free that a server outside uses, and would replace that
    // server's socket file in the shared /tmp/.X11-unix (the display's lock file still keeps the
    // numbers apart).
    std::vector<std::string> peerXServerCommand(const std::vector<std::string>& arguments) const;
    std::vector<std::string> clientCommand(const std::vector<std::string>& arguments) const;
    // Runs a command there to its end.
    peers::CommandResult runInPeer(const std::vector<std::string>& arguments, const std::string& input = "",
                                   double seconds = 30.0) const;
    peers::CommandResult runInClient(const std::vector<std::string>& arguments, const std::string& input = "",
                                     double seconds = 30.0) const;
    // Adds the line "address name" to the peer namespace's hosts file: programs started there from
    // now on resolve the name to the address.
    bool addPeerHostName(const std::string& address, const std::string& name) const;
    // Whether a TCP connection made inside the peer (client) namespace to address:port is accepted now
    // (it is closed at once).
    bool peerConnects(const std::string& address, int port) const;
    bool clientConnects(const std::string& address, int port) const;
    // Loads an nftables rule set (the text of `nft -f`) into the peer namespace: true when it took.
    bool loadPeerRules(const std::string& ruleset, std::string* error = nullptr) const;
    // Whether the namespace's main routing table has a default route (IPv4 or IPv6).
    bool hasDefaultRoute(const std::string& space) const;
    // Allows ping sockets to every group in the client namespace, or to none.
    bool allowPingSockets(bool allow) const;

    // Runs `work` on the client thread and waits for it.
    void inClient(const std::function<void()>& work);
    template <class Make>
    auto makeInClient(Make make) -> decltype(make()) {
        decltype(make()) made{};
        inClient([&] { made = make(); });
        return made;
    }

private:
    VethLab() = default;
    bool build(int hostCount, std::string* error);
    void clientThread();

    std::string client_;
    std::string peer_;
    std::string clientDevice_;
    std::string peerDevice_;
    int hostCount_ = 0;
    bool built_ = false;

    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::function<void()>*> work_;
    bool threadReady_ = false;
    bool threadFailed_ = false;
    bool quit_ = false;
    uint64_t done_ = 0;
    uint64_t posted_ = 0;
    std::string threadError_;
};

// Whether labs can be made here; when not, `reason` says why (not root, no ip, no veth).
bool vethLabAvailable(std::string* reason);

}  // namespace netpath
