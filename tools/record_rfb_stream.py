#!/usr/bin/env python3
"""Records what an RFB server sends for one full frame-buffer update, as the RFB client's fuzz target
and tests read it: one byte of bits per pixel (8, 16 or 32), U16 width, U16 height (big-endian), then
the server's messages after ServerInit byte for byte.

    record_rfb_stream.py HOST PORT ENCODING BITS OUT

The server must offer the security type None. The client side asks for the pixel format of BITS
(little-endian true colour: 32 as B, G, R, pad; 16 as RGB565; 8 as BGR233) and SetEncodings [ENCODING];
recording stops when the server has been quiet for a second after the update."""
import socket
import struct
import sys

FORMATS = {
    32: struct.pack(">BBBBHHHBBB3x", 32, 24, 0, 1, 255, 255, 255, 16, 8, 0),
    16: struct.pack(">BBBBHHHBBB3x", 16, 16, 0, 1, 31, 63, 31, 11, 5, 0),
    8: struct.pack(">BBBBHHHBBB3x", 8, 8, 0, 1, 7, 7, 3, 0, 3, 6),
}


def read_exactly(sock, count):
    data = b""
    while len(data) < count:
        piece = sock.recv(count - len(data))
        if not piece:
            raise EOFError("server closed the connection")
        data += piece
    return data


def main():
    host, port, encoding, bits, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), sys.argv[5]
    sock = socket.create_connection((host, port), timeout=20)
    read_exactly(sock, 12)
    sock.sendall(b"RFB 003.008\n")
    types = read_exactly(sock, read_exactly(sock, 1)[0])
    if 1 not in types:
        raise SystemExit("the server does not offer the security type None")
    sock.sendall(b"\x01")
    if struct.unpack(">I", read_exactly(sock, 4))[0] != 0:
        raise SystemExit("refused")
    sock.sendall(b"\x01")
    width, height = struct.unpack(">HH", read_exactly(sock, 4))
    read_exactly(sock, 16)
    read_exactly(sock, struct.unpack(">I", read_exactly(sock, 4))[0])
    sock.sendall(b"\x00\x00\x00\x00" + FORMATS[bits])
    sock.sendall(struct.pack(">BxHi", 2, 1, encoding))
    sock.sendall(struct.pack(">BBHHHH", 3, 0, 0, 0, width, height))
    stream = b""
    sock.settimeout(1.0)
    while True:
        try:
            piece = sock.recv(1 << 20)
        except socket.timeout:
            break
        if not piece:
            break
        stream += piece
    sock.close()
    with open(out, "wb") as f:
        f.write(struct.pack(">BHH", bits, width, height) + stream)


if __name__ == "__main__":
    main()
