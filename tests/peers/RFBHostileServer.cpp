// The hostile RFB server (RFBHostileServer.h). The script is kept here and written into a temporary
// folder, so the tests depend on no checkout folder.
#include "peers/RFBHostileServer.h"

#include <sstream>

namespace peers {

namespace {

const char kRFBHostileServerScript[] = R"PY(
# Hostile RFB 3.8 server (security type None) on 127.0.0.1: one listening port per case (JSON list
# in --cases; the ports go to --ports, one a line, once all listen). Each connection plays its port's
# case, then the connection is held open, reading and dropping what the client sends, until the
# client closes it.
import argparse, json, os, socket, struct, sys, threading, time, zlib
from types import SimpleNamespace


def recv_exact(conn, n):
    data = b""
    while len(data) < n:
        piece = conn.recv(n - len(data))
        if not piece:
            raise EOFError("closed")
        data += piece
    return data


def pixel_format():
    # 32 bits a pixel, depth 24, little-endian, true colour, 8 bits a component
    return struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)


def server_init(width, height, name=b"hostile", name_length=None):
    length = len(name) if name_length is None else name_length
    return struct.pack(">HH", width, height) + pixel_format() + struct.pack(">I", length) + name


def handshake(conn, width=64, height=48, name=b"hostile", name_length=None, types=(1,)):
    conn.sendall(b"RFB 003.008\n")
    recv_exact(conn, 12)
    conn.sendall(bytes([len(types)] + list(types)))  # None among them; the client takes None
    recv_exact(conn, 1)
    conn.sendall(struct.pack(">I", 0))  # SecurityResult: OK
    recv_exact(conn, 1)  # ClientInit
    conn.sendall(server_init(width, height, name, name_length))


class ClientReader(threading.Thread):
    """Reads the client's messages; `requested` is set at the first FramebufferUpdateRequest."""

    def __init__(self, conn):
        super().__init__(daemon=True)
        self.conn = conn
        self.requested = threading.Event()

    def run(self):
        try:
            while True:
                kind = recv_exact(self.conn, 1)[0]
                if kind == 0:
                    recv_exact(self.conn, 19)
                elif kind == 2:
                    count = struct.unpack(">xH", recv_exact(self.conn, 3))[0]
                    recv_exact(self.conn, 4 * count)
                elif kind == 3:
                    recv_exact(self.conn, 9)
                    self.requested.set()
                elif kind == 4:
                    recv_exact(self.conn, 7)
                elif kind == 5:
                    recv_exact(self.conn, 5)
                elif kind == 6:
                    length = struct.unpack(">3xi", recv_exact(self.conn, 7))[0]
                    recv_exact(self.conn, abs(length))
                else:
                    while self.conn.recv(65536):
                        pass
                    return
        except (EOFError, OSError):
            return


def rect(x, y, w, h, encoding):
    return struct.pack(">HHHHi", x, y, w, h, encoding)


def update(*rects):
    return struct.pack(">BxH", 0, len(rects)) + b"".join(rects)


def zero_bomb(size):
    """zlib output of nothing but zeros, `size` bytes of it (level 1: some 230 times smaller)."""
    compressor = zlib.compressobj(1)
    zero = bytes(1 << 20)
    out = bytearray()
    while len(out) < size:
        out += compressor.compress(zero)
    return bytes(out[:size])


def compact(n):
    if n < 0x80:
        return bytes([n])
    if n < 0x4000:
        return bytes([(n & 0x7F) | 0x80, n >> 7])
    return bytes([(n & 0x7F) | 0x80, ((n >> 7) & 0x7F) | 0x80, n >> 14])


def resize_message(kind, w, h):
    if kind == "desktopsize":
        return update(rect(0, 0, w, h, -223))
    if kind == "extended":
        screen = struct.pack(">IHHHHI", 1, 0, 0, w, h, 0)
        return update(rect(0, 0, w, h, -308) + struct.pack(">B3x", 1) + screen)
    if kind == "ultra":
        return struct.pack(">BxHH", 4, w, h)
    if kind == "displayinfo":
        return update(rect(0, 0, w, h, 1101) + struct.pack(">HHIH", w, h, 0, 0))
    if kind == "displayinfo2":
        header = struct.pack(">HHHHHHIIH", 22, 1, w, h, w, h, 0x1234, 0, 0)
        return update(rect(0, 0, 0, 0, 1105) + header)
    raise ValueError(kind)


def hold(conn, reader):
    reader.join()


def play(conn, a):
    if a.case == "slow":
        # Valid bytes, one at a time; what the client answers is read and dropped meanwhile.
        ClientReaderDrain(conn).start()
        data = b"RFB 003.008\n" + bytes([1, 1]) + struct.pack(">I", 0)
        data += server_init(64, 48, b"", 1000000)
        for i in range(len(data)):
            conn.sendall(data[i:i + 1])
            time.sleep(a.interval)
        while True:
            conn.sendall(b"n")
            time.sleep(a.interval)
    if a.case == "serverinit":
        handshake(conn, a.width, a.height, types=(1, 2) if a.kind == "ask" else (1,))
        reader = ClientReader(conn)
        reader.start()
        return hold(conn, reader)
    if a.case == "name":
        handshake(conn, 64, 48, b"", a.length)
        reader = ClientReader(conn)
        reader.start()
        return hold(conn, reader)
    handshake(conn, a.screenWidth, a.screenHeight)
    reader = ClientReader(conn)
    reader.start()
    if not reader.requested.wait(60):
        return
    if a.case == "resize":
        conn.sendall(resize_message(a.kind, a.width, a.height))
    elif a.case == "rectangle":
        conn.sendall(update(rect(a.x, a.y, a.width, a.height, 0)))
    elif a.case == "zrle-bomb":
        conn.sendall(update(rect(0, 0, a.width, a.height, 16)) + struct.pack(">I", a.announce) +
                     zero_bomb(a.send))
    elif a.case == "tight-bomb":
        conn.sendall(update(rect(0, 0, a.width, a.height, 7)) + bytes([0x00]) + compact(a.announce) +
                     zero_bomb(a.send))
    elif a.case == "cut-text":
        conn.sendall(struct.pack(">B3xI", 3, a.length))
    hold(conn, reader)


class ClientReaderDrain(threading.Thread):
    def __init__(self, conn):
        super().__init__(daemon=True)
        self.conn = conn

    def run(self):
        try:
            while self.conn.recv(65536):
                pass
        except OSError:
            pass


def serve(conn, case):
    try:
        conn.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        play(conn, case)
    except (EOFError, OSError):
        pass
    finally:
        conn.close()


def accept_loop(listener, case):
    while True:
        conn, _ = listener.accept()
        threading.Thread(target=serve, args=(conn, case), daemon=True).start()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cases", required=True)
    parser.add_argument("--ports", required=True)
    args = parser.parse_args()
    with open(args.cases) as source:
        cases = [SimpleNamespace(**c) for c in json.load(source)]
    listeners = []
    for case in cases:
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(4)
        listeners.append(listener)
    with open(args.ports + ".part", "w") as out:
        out.write("".join("%d\n" % l.getsockname()[1] for l in listeners))
    os.rename(args.ports + ".part", args.ports)
    print("listening on", [l.getsockname()[1] for l in listeners], flush=True)
    threads = [threading.Thread(target=accept_loop, args=(l, c), daemon=True) for l, c in zip(listeners, cases)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()


if __name__ == "__main__":
    main()
)PY";

// The cases as a JSON list of objects.
std::string casesJSON(const std::vector<RFBHostileCase>& cases) {
    std::ostringstream out;
    out << "[";
    for (size_t i = 0; i < cases.size(); ++i) {
        const RFBHostileCase& c = cases[i];
        out << (i ? "," : "") << "{\"case\":\"" << c.name << "\",\"kind\":\"" << c.kind
            << "\",\"width\":" << c.width << ",\"height\":" << c.height << ",\"x\":" << c.x
            << ",\"y\":" << c.y << ",\"length\":" << c.length << ",\"announce\":" << c.announce
            << ",\"send\":" << c.send << ",\"interval\":" << c.interval
            << ",\"screenWidth\":" << c.screenWidth << ",\"screenHeight\":" << c.screenHeight << "}";
    }
    out << "]";
    return out.str();
}

}  // namespace

bool RFBHostileServer::start(const std::vector<RFBHostileCase>& cases) {
    if (!folder_.valid() || cases.empty()) return false;
    const std::string program = folder_.file("hostile.py");
    const std::string casesFile = folder_.file("cases.json");
    const std::string portsFile = folder_.file("ports");
    if (!writeFile(program, kRFBHostileServerScript) || !writeFile(casesFile, casesJSON(cases))) return false;
    if (!process_.start({"/usr/bin/python3", program, "--cases", casesFile, "--ports", portsFile},
                        folder_.file("hostile.log")))
        return false;
    // The ports file appears (renamed into place) once every case listens.
    const std::string ports = process_.waitForFile(portsFile, 60.0);
    if (ports.empty()) return false;
    std::istringstream lines(ports);
    ports_.clear();
    for (int port; lines >> port;) ports_.push_back(port);
    return ports_.size() == cases.size();
}

}  // namespace peers
