// The peers of the DNS-SD tests: the configuration of a private D-Bus system bus (with the Avahi
// daemon's own bus policy), of an Avahi daemon held to one interface and IPv4, and a python3-zeroconf
// publisher that takes its orders as JSON lines from a FIFO.
#pragma once

#include <string>
#include <vector>

// The bus listens on `socketPath`; the Avahi policy is the one Debian installs.
inline std::string dnssdBusConfig(const std::string& socketPath) {
    return "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>system</type>\n"
           "  <listen>unix:path=" +
           socketPath +
           "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <deny own=\"*\"/>\n"
           "    <deny send_type=\"method_call\"/>\n"
           "    <allow send_type=\"signal\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"method_return\"/>\n"
           "    <allow send_requested_reply=\"true\" send_type=\"error\"/>\n"
           "    <allow receive_type=\"method_call\"/>\n"
           "    <allow receive_type=\"method_return\"/>\n"
           "    <allow receive_type=\"error\"/>\n"
           "    <allow receive_type=\"signal\"/>\n"
           "    <allow send_destination=\"org.freedesktop.DBus\"/>\n"
           "  </policy>\n"
           "  <include ignore_missing=\"yes\">/usr/share/dbus-1/system.d/avahi-dbus.conf</include>\n"
           "  <include ignore_missing=\"yes\">/etc/dbus-1/system.d/avahi-dbus.conf</include>\n"
           "</busconfig>\n";
}

// One interface, IPv4 only, nothing published of its own.
inline std::string dnssdAvahiConfig(const std::string& interface) {
    return "[server]\nhost-name=lab-client\ndomain-name=local\nuse-ipv4=yes\nuse-ipv6=no\nallow-interfaces=" +
           interface +
           "\nenable-dbus=yes\nratelimit-interval-usec=1000000\nratelimit-burst=1000\n"
           "[wide-area]\nenable-wide-area=no\n"
           "[publish]\npublish-addresses=yes\npublish-hinfo=no\npublish-workstation=no\npublish-domain=no\n"
           "[reflector]\nenable-reflector=no\n";
}

// The command that runs avahi-daemon with its own runtime folder: the daemon keeps its PID file and
// socket in the fixed /run/avahi-daemon, so two daemons (two test runs on one machine) would refuse
// each other. In a mount namespace of its own, an empty folder of the test's is bound over it.
// `daemonInClient` is the daemon's command as the lab runs it in its client namespace.
inline std::vector<std::string> dnssdPrivateDaemonCommand(const std::vector<std::string>& daemonInClient,
                                                          const std::string& runFolder) {
    std::vector<std::string> all = {"unshare",
                                    "--mount",
                                    "--propagation",
                                    "private",
                                    "/bin/sh",
                                    "-c",
                                    "mkdir -p /run/avahi-daemon && mount --bind \"$0\" /run/avahi-daemon && "
                                    "exec \"$@\"",
                                    runFolder};
    all.insert(all.end(), daemonInClient.begin(), daemonInClient.end());
    return all;
}

// Arguments: the FIFO, the address of the interface to publish on. Orders, one JSON object a line:
//   {"op": "publish"|"update", "seq": n, "id": key, "type": "_rfb._tcp", "name": instance,
//    "host": "lab-peer-1", "addresses": ["10.83.1.1"], "port": 5900, "txt": {"k": "v"}}
//   {"op": "withdraw", "seq": n, "id": key}
// It prints "done <seq>" once an order has been carried out (published with its announcements).
constexpr const char kDnsSdPublisher[] = R"PY(
import json, os, sys
from zeroconf import IPVersion, ServiceInfo, Zeroconf
fifo, interface = sys.argv[1], sys.argv[2]
zc = Zeroconf(interfaces=[interface], ip_version=IPVersion.V4Only)
infos = {}
def info(order):
    return ServiceInfo(order["type"] + ".local.", order["name"] + "." + order["type"] + ".local.",
                       port=order["port"], properties=order.get("txt", {}), server=order["host"] + ".local.",
                       parsed_addresses=order["addresses"])
print("ready", flush=True)
# Opened for reading and writing: the script holds a writer of its own, so the pipe never ends between
# the test's orders. Reopening it after each end lost an order the test wrote just before the close.
with os.fdopen(os.open(fifo, os.O_RDWR), "r") as orders:
    for line in orders:
        order = json.loads(line)
        if order["op"] == "publish":
            infos[order["id"]] = info(order)
            zc.register_service(infos[order["id"]])
        elif order["op"] == "update":
            infos[order["id"]] = info(order)
            zc.update_service(infos[order["id"]])
        elif order["op"] == "withdraw":
            zc.unregister_service(infos.pop(order["id"]))
        print("done %d" % order["seq"], flush=True)
)PY";
