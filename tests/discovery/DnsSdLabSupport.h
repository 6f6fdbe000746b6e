// The running peers of the DNS-SD lab, shared by the tests that need a real Avahi daemon: the
// program's private D-Bus system bus, and in a veth lab (tests/netpath/VethLab.h) an avahi-daemon in
// the client namespace held to its veth and IPv4, with the python3-zeroconf publisher in the peer
// namespace. Each daemon has a runtime folder of its own (dnssdPrivateDaemonCommand), so test runs side
// by side on one machine do not refuse each other's; within one CTest run the tests that start one
// take turns (the `avahi_daemon` resource lock). The daemon is stopped by its process id.
#pragma once

#include <errno.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "DnsSdFixtures.h"
#include "netpath/VethLab.h"
#include "peers/PeerProcess.h"
#include "support/Waiting.h"

constexpr const char kDnsSdPython[] = "/usr/bin/python3";  // Debian's, where python3-zeroconf lives
// Limits that only end a test that would otherwise hang.
constexpr double kDnsSdLimit = 60.0;

// The program's private system bus. libdbus reads the bus address once per process, so every test of
// this program talks to this one bus: the first test that needs it starts it (and points
// DBUS_SYSTEM_BUS_ADDRESS at it, for this process and the programs it starts); a test may stop it, and
// the next one starts it again on the same path. It ends with the process.
class DnsSdBus {
public:
    static DnsSdBus& shared() {
        static DnsSdBus bus;
        return bus;
    }
    bool start(std::string* error) {
        if (bus_.running()) return true;
        const std::string socketPath = dir_.file("system_bus_socket");
        const std::string config = dir_.file("bus.conf");
        (void)unlink(socketPath.c_str());  // left by a bus that was stopped
        if (!peers::writeFile(config, dnssdBusConfig(socketPath)))
            return fail(error, "bus config not written");
        const std::string log = dir_.file("bus-" + std::to_string(++starts_) + ".log");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + socketPath).c_str(), 1);
        if (!bus_.start(
                {"dbus-daemon", "--config-file=" + config, "--nofork", "--nopidfile", "--print-address"},
                log))
            return fail(error, "dbus-daemon did not start");
        if (!waitUntil(
                [&] { return bus_.log().find("unix:path=") != std::string::npos || !bus_.running(); }) ||
            !bus_.running())
            return fail(error, "dbus-daemon did not come up: " + bus_.log());
        return true;
    }
    void stop() { bus_.stop(); }

private:
    DnsSdBus() = default;
    static bool fail(std::string* error, const std::string& text) {
        *error = text;
        return false;
    }

    peers::TempDir dir_;
    peers::PeerProcess bus_;
    int starts_ = 0;
};

// The daemon and the publisher of one lab. Use with ASSERT_NO_FATAL_FAILURE.
class DnsSdPeers {
public:
    explicit DnsSdPeers(netpath::VethLab* lab) : lab_(lab) {}
    ~DnsSdPeers() { stop(); }
    DnsSdPeers(const DnsSdPeers&) = delete;
    DnsSdPeers& operator=(const DnsSdPeers&) = delete;

    // The bus, the daemon and the publisher, each up and answering.
    void start() {
        std::string error;
        ASSERT_TRUE(DnsSdBus::shared().start(&error)) << error;
        ASSERT_TRUE(peers::writeFile(dir_.file("avahi.conf"), dnssdAvahiConfig(lab_->clientDevice())));
        ASSERT_NO_FATAL_FAILURE(startDaemon());
        const std::string fifo = dir_.file("orders");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        const std::string script = dir_.file("publisher.py");
        ASSERT_TRUE(peers::writeFile(script, kDnsSdPublisher));
        ASSERT_TRUE(publisher_.start(
            lab_->peerCommand({kDnsSdPython, "-u", script, fifo, netpath::VethLab::kPeerAddress}),
            dir_.file("publisher.log")));
        ASSERT_TRUE(waitUntil([&] {
                        return publisher_.log().find("ready") != std::string::npos || !publisher_.running();
                    }) &&
                    publisher_.running())
            << publisher_.log();
    }

    void stop() {
        publisher_.stop();
        daemon_.stop();
    }

    void startDaemon() {
        const std::string log = dir_.file("avahi-" + std::to_string(++daemonStarts_) + ".log");
        const std::string runFolder = dir_.file("avahi-run");
        ASSERT_TRUE(mkdir(runFolder.c_str(), 0700) == 0 || errno == EEXIST);
        ASSERT_TRUE(daemon_.start(
            dnssdPrivateDaemonCommand(
                lab_->clientCommand({"avahi-daemon", "-f", dir_.file("avahi.conf"), "--no-drop-root",
                                     "--no-chroot", "--no-rlimits", "--no-proc-title"}),
                runFolder),
            log));
        // Up once it answers on the bus.
        ASSERT_TRUE(waitUntil([&] {
                        return !daemon_.running() ||
                               peers::runCommand({"dbus-send", "--system", "--print-reply",
                                                  "--dest=org.freedesktop.Avahi", "/",
                                                  "org.freedesktop.Avahi.Server.GetVersionString"})
                                   .ok();
                    }) &&
                    daemon_.running())
            << daemon_.log();
    }

    // Killed by its process id.
    void stopDaemon() { daemon_.stop(); }

    // Sends one order to the publisher (see kDnsSdPublisher) and waits until it has been carried out.
    void order(const std::string& json) {
        const int seq = ++orders_;
        std::string line = json;
        for (char& c : line)
            if (c == '\n') c = ' ';  // one order a line
        line.insert(1, "\"seq\": " + std::to_string(seq) + ", ");
        {
            std::ofstream fifo(dir_.file("orders"));
            fifo << line << "\n";
        }
        const std::string done = "done " + std::to_string(seq) + "\n";
        ASSERT_TRUE(
            waitUntil(
                [&] { return publisher_.log().find(done) != std::string::npos || !publisher_.running(); },
                kDnsSdLimit) &&
            publisher_.running())
            << publisher_.log();
    }

private:
    netpath::VethLab* lab_;
    peers::TempDir dir_;
    peers::PeerProcess daemon_;
    peers::PeerProcess publisher_;
    int daemonStarts_ = 0;
    int orders_ = 0;
};
