#!/usr/bin/python3
"""How long a VNC server takes to send its whole screen in each encoding.

Connects to an RFB server on this machine (security type None), sets a pixel format, then for each
encoding asked for sends whole-screen (non-incremental) update requests one after another and times
each from the request to the last byte of its answer, reading the rectangles without drawing them.
Prints one line per encoding: the median milliseconds, the median bytes and the rate that gives.

    tools/rfb_encoding_probe.py 127.0.0.1 5901 --bpp 32 --repeat 9 tight:1 tight:6 zrle zlib raw

An encoding is a name (raw, zlib, tight, zrle, hextile is not read) with an optional compression level
after a colon (tight:1) and a JPEG quality after a second one (tight:1:8); without a quality no JPEG
quality pseudo-encoding is sent, so the server sends no JPEG.
"""
import argparse
import socket
import statistics
import struct
import sys
import time

ENCODINGS = {"raw": 0, "zlib": 6, "tight": 7, "zrle": 16}
LAST_RECT = -224
DESKTOP_SIZE = -223
EXTENDED_DESKTOP_SIZE = -308


class Reader:
    def __init__(self, sock):
        self.sock = sock
        self.buffer = bytearray()
        self.count = 0

    def read(self, size):
        while len(self.buffer) < size:
            chunk = self.sock.recv(max(262144, size - len(self.buffer)))
            if not chunk:
                raise EOFError("the server closed the connection")
            self.buffer += chunk
        data = bytes(self.buffer[:size])
        del self.buffer[:size]
        self.count += size
        return data

    def u8(self):
        return self.read(1)[0]

    def u16(self):
        return struct.unpack(">H", self.read(2))[0]

    def u32(self):
        return struct.unpack(">I", self.read(4))[0]


def handshake(reader, sock):
    version = reader.read(12)
    if not version.startswith(b"RFB "):
        raise ValueError("not an RFB server")
    sock.sendall(b"RFB 003.008\n")
    count = reader.u8()
    if count == 0:
        raise ValueError("the server refused: " + reader.read(reader.u32()).decode("latin-1"))
    types = reader.read(count)
    if 1 not in types:
        raise ValueError("the server does not offer security type None")
    sock.sendall(b"\x01")
    if reader.u32() != 0:
        raise ValueError("security failed")
    sock.sendall(b"\x01")  # shared
    width, height = reader.u16(), reader.u16()
    reader.read(16)
    reader.read(reader.u32())
    return width, height


def pixel_format(bpp):
    if bpp == 32:
        return struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0)
    return struct.pack(">BBBBHHHBBB3x", 16, 16, 0, 1, 31, 63, 31, 11, 5, 0)


def compact_length(reader):
    value, shift = 0, 0
    for _ in range(3):
        byte = reader.u8()
        value |= (byte & 0x7F) << shift
        shift += 7
        if not byte & 0x80:
            break
    return value


def skip_tight(reader, width, height, bpp):
    tpixel = 3 if bpp == 32 else bpp // 8
    control = reader.u8()
    kind = control >> 4
    if kind == 8:
        reader.read(tpixel)
        return
    if kind == 9:
        reader.read(compact_length(reader))
        return
    if kind > 9:
        raise ValueError("bad Tight control byte")
    row_bytes = width * tpixel
    if control & 0x40:
        kind_filter = reader.u8()
        if kind_filter == 1:
            colours = reader.u8() + 1
            reader.read(colours * tpixel)
            row_bytes = (width + 7) // 8 if colours <= 2 else width
    size = row_bytes * height
    if size < 12:
        reader.read(size)
    else:
        reader.read(compact_length(reader))


def read_update(reader, bpp):
    while True:
        kind = reader.u8()
        if kind == 0:
            break
        if kind == 2:  # bell
            continue
        if kind == 3:  # cut text
            reader.read(3)
            reader.read(reader.u32())
            continue
        raise ValueError("unexpected server message %d" % kind)
    reader.read(1)
    count = reader.u16()
    index = 0
    while count == 0xFFFF or index < count:
        x, y, width, height = struct.unpack(">HHHH", reader.read(8))
        encoding = struct.unpack(">i", reader.read(4))[0]
        index += 1
        if encoding == LAST_RECT:
            break
        if encoding == 0:
            reader.read(width * height * bpp // 8)
        elif encoding in (6, 16):
            reader.read(reader.u32())
        elif encoding == 7:
            skip_tight(reader, width, height, bpp)
        elif encoding == 1:
            reader.read(4)
        elif encoding == DESKTOP_SIZE:
            pass
        elif encoding == EXTENDED_DESKTOP_SIZE:
            screens = reader.u8()
            reader.read(3 + 16 * screens)
        else:
            raise ValueError("unexpected encoding %d" % encoding)


def probe(host, port, bpp, spec, repeat):
    parts = spec.split(":")
    encoding = ENCODINGS[parts[0]]
    pseudo = [LAST_RECT]
    if len(parts) > 1 and parts[1]:
        pseudo.append(-256 + int(parts[1]))
    if len(parts) > 2 and parts[2]:
        pseudo.append(-32 + int(parts[2]))
    sock = socket.create_connection((host, port))
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    reader = Reader(sock)
    width, height = handshake(reader, sock)
    sock.sendall(b"\x00\x00\x00\x00" + pixel_format(bpp))
    encodings = [encoding] + pseudo
    sock.sendall(struct.pack(">BxH", 2, len(encodings)) + b"".join(struct.pack(">i", e) for e in encodings))
    times, sizes = [], []
    for _ in range(repeat + 1):
        start_count = reader.count
        start = time.monotonic()
        sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, width, height))
        read_update(reader, bpp)
        times.append(time.monotonic() - start)
        sizes.append(reader.count - start_count)
    sock.close()
    times, sizes = times[1:], sizes[1:]  # the first answer also carries the connection's set-up
    ms = statistics.median(times) * 1e3
    size = statistics.median(sizes)
    return ms, size, width, height


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("host")
    parser.add_argument("port", type=int)
    parser.add_argument("--bpp", type=int, default=32, choices=(16, 32))
    parser.add_argument("--repeat", type=int, default=9)
    parser.add_argument("encodings", nargs="+")
    arguments = parser.parse_args()
    for spec in arguments.encodings:
        try:
            ms, size, width, height = probe(arguments.host, arguments.port, arguments.bpp, spec,
                                            arguments.repeat)
        except (OSError, ValueError, EOFError, KeyError) as error:
            print("%-12s failed: %s" % (spec, error))
            continue
        rate = size * 8 / (ms / 1e3) / 1e6 if ms > 0 else 0
        print("%-12s %dx%d %2d bpp: %8.2f ms, %9d bytes, %7.1f Mbit/s" %
              (spec, width, height, arguments.bpp, ms, size, rate))
    return 0


if __name__ == "__main__":
    sys.exit(main())
