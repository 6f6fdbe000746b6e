// The small servers of the LAN tests, in Python (standard library only), run in the lab's peer
// namespace. Each prints "ready" once it listens, and then one line per thing it did.
#pragma once

// Forges ICMP answers for every echo request it sees going to its target address: an unreachable
// error and a time-exceeded error quoting the request, echo replies with another identifier, another
// sequence number, other data, or from another address, and a timestamp reply. None of them is our
// own echo reply. Arguments: device, target address, the other address to answer from.
constexpr const char kICMPForger[] = R"PY(
import socket, struct, sys
device, target, other = sys.argv[1], sys.argv[2], sys.argv[3]
sniffer = socket.socket(socket.AF_PACKET, socket.SOCK_RAW, socket.htons(0x0800))
sniffer.bind((device, 0))
sender = socket.socket(socket.AF_INET, socket.SOCK_RAW, socket.IPPROTO_RAW)
def checksum(b):
    if len(b) % 2: b += b"\0"
    s = sum(struct.unpack("!%dH" % (len(b) // 2), b))
    while s >> 16: s = (s & 0xFFFF) + (s >> 16)
    return ~s & 0xFFFF
def icmp(kind, code, rest, body):
    m = struct.pack("!BBH", kind, code, 0) + rest + body
    return m[:2] + struct.pack("!H", checksum(m)) + m[4:]
def send(source, destination, message):
    header = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(message), 0, 0, 64, 1, 0,
                         socket.inet_aton(source), socket.inet_aton(destination))
    sender.sendto(header + message, (destination, 0))
print("ready", flush=True)
seen = set()
while True:
    frame = sniffer.recv(65535)
    packet = frame[14:]
    if len(packet) < 28 or packet[9] != 1: continue
    ihl = (packet[0] & 15) * 4
    source, destination = socket.inet_ntoa(packet[12:16]), socket.inet_ntoa(packet[16:20])
    request = packet[ihl:]
    if destination != target or request[0] != 8: continue
    ident, seq = struct.unpack("!HH", request[4:8])
    if (ident, seq) in seen: continue
    seen.add((ident, seq))
    quoted = packet[:ihl + 8]
    data = request[8:]
    forged = [
        (target, icmp(0, 0, struct.pack("!HH", ident ^ 0x5555, seq), data)),
        (target, icmp(0, 0, struct.pack("!HH", ident, seq ^ 0x0101), data)),
        (target, icmp(0, 0, struct.pack("!HH", ident, seq), bytes(len(data)))),
        (other, icmp(0, 0, struct.pack("!HH", ident, seq), data)),
        (target, icmp(14, 0, struct.pack("!HH", ident, seq), bytes(12))),
        (target, icmp(11, 0, bytes(4), quoted)),
        (target, icmp(3, 1, bytes(4), quoted)),
    ]
    for origin, message in forged:
        send(origin, source, message)
    print("forged %d" % len(forged), flush=True)
)PY";

// Answers NetBIOS node-status requests on UDP port 137 of each address given, each address with its
// own answer: "good" (a name table with control characters in the computer name, a messenger name
// and a unit id), "truncated" (the count says 10, two names follow), "oversized" (1500 bytes),
// "lying" (a data length past the end), "garbage" (five bytes) and "shift<N>" (a good answer whose
// transaction id is the request's plus N milliseconds, N signed: an id ahead of its send time, or one
// from long ago).
constexpr const char kNetBIOSResponder[] = R"PY(
import select, socket, struct, sys
def names(entries):
    out = b""
    for name, suffix, group in entries:
        out += name.ljust(15, b" ") + bytes([suffix]) + struct.pack("!H", 0x8400 if group else 0x0400)
    return out
def answer(kind, tid):
    head = struct.pack("!HHHHHH", tid, 0x8400, 0, 1, 0, 0) + b"\x20" + b"CK" + b"A" * 30 + b"\0"
    head += struct.pack("!HHI", 0x21, 1, 0)
    if kind == "good":
        table = names([(b"LABGROUP", 0, True), (b"EV\x1b[2JIL", 0, False), (b"EVIL", 0x20, False), (b"OPERATOR", 3, False)])
        data = bytes([4]) + table + bytes([0x52, 0x54, 0x00, 0x12, 0x34, 0x56]) + bytes(46)
    elif kind == "truncated":
        data = bytes([10]) + names([(b"ONE", 0, False), (b"TWO", 0, False)])
    elif kind == "oversized":
        data = bytes([255]) + bytes(1500)
    elif kind == "lying":
        data = bytes([1]) + names([(b"LIAR", 0, False)]) + bytes(6)
        return head + struct.pack("!H", 4000) + data
    else:
        return b"\x12\x34\x84\x00\x00"
    return head + struct.pack("!H", len(data)) + data
sockets = {}
for item in sys.argv[1:]:
    address, kind = item.split("=")
    s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    s.bind((address, 137))
    sockets[s] = kind
print("ready", flush=True)
while True:
    ready, _, _ = select.select(list(sockets), [], [])
    for s in ready:
        request, peer = s.recvfrom(2048)
        if len(request) < 2: continue
        tid = struct.unpack("!H", request[:2])[0]
        kind = sockets[s]
        if kind.startswith("shift"):
            # a good answer whose id is the request's moved by the milliseconds given
            kind, tid = "good", (tid + int(kind[5:])) & 0xFFFF
        s.sendto(answer(kind, tid), peer)
        print("answered %s %s" % (sockets[s], peer[0]), flush=True)
)PY";

// TCP servers on address:port:kind items: "amt" answers an HTTP request with Intel AMT's 401,
// "http" with a 200 and then closes, "rfb" sends an RFB 3.8 banner, "hold" accepts and sends
// nothing. It counts the connections open at once and prints "open <now> max <most> total <all>"
// after every change. In each round it takes the ends of connections before new connections: a
// client's FIN left before its next SYN, so the count is never inflated by an end not yet read.
constexpr const char kTCPResponder[] = R"PY(
import select, socket, sys
listeners = {}
for item in sys.argv[1:]:
    address, port, kind = item.split(":")
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((address, int(port)))
    s.listen(128)
    listeners[s] = kind
clients = {}
buffers = {}
most = total = 0
def show():
    print("open %d max %d total %d" % (len(clients), most, total), flush=True)
print("ready", flush=True)
while True:
    ready, _, _ = select.select(list(listeners) + list(clients), [], [])
    ready.sort(key=lambda s: s in listeners)
    for s in ready:
        if s in listeners:
            c, _ = s.accept()
            kind = listeners[s]
            clients[c] = kind
            buffers[c] = b""
            total += 1
            most = max(most, len(clients))
            show()
            if kind == "rfb":
                c.sendall(b"RFB 003.008\n")
            continue
        try:
            data = s.recv(4096)
        except OSError:
            data = b""
        if not data:
            del clients[s]
            s.close()
            show()
            continue
        buffers[s] += data
        if clients[s] in ("amt", "http") and b"\r\n\r\n" in buffers[s]:
            if clients[s] == "amt":
                s.sendall(b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"Digest:0\", "
                          b"nonce=\"x\", qop=\"auth\"\r\nServer: Intel(R) Active Management Technology 11.8.55\r\n"
                          b"Content-Length: 0\r\n\r\n")
            else:
                s.sendall(b"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok")
                del clients[s]
                s.close()
                show()
)PY";
