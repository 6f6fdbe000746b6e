#!/usr/bin/env python3
"""Writes a few small seed inputs for each fuzz target into DIR/<target>/ (made by tools other than
the code under test)."""
import datetime
import json
import os
import plistlib
import shutil
import struct
import subprocess
import sys
import zlib

out = sys.argv[1]
sample = {
    "name": "computer", "port": 5900, "big": 2**63 + 5, "negative": -70000, "ratio": 0.25, "on": True,
    "when": datetime.datetime(1999, 12, 31, 23, 59, 59), "blob": b"\x00\x01\x02\xff",
    "list": ["a", "caf\u00e9", "\U0001F600", [], {}], "nested": {"deeper": [{"x": 1}]},
}
seeds = {
    "bplist": {"sample": plistlib.dumps(sample, fmt=plistlib.FMT_BINARY),
               "array": plistlib.dumps([1, "x", 2.5, b"", False] * 3, fmt=plistlib.FMT_BINARY)},
    "xmlplist": {"sample": plistlib.dumps(sample, fmt=plistlib.FMT_XML),
                 "array": plistlib.dumps([1, "x", 2.5, b"", False], fmt=plistlib.FMT_XML)},
    "json": {"sample": json.dumps({"a": [1, 2.5, True, None, "\u00e9\ud83d\ude00"], "b": {"c": -1}}).encode(),
             "number": b"-12.5e3"},
    "url": {"vnc": b"vnc://user:secret@host.example:5901/display?x=1#frag",
            "ipv6": b"http://[::1]:8080/a%20b/c", "file": b"file:///home/me/list.plist"},
    "xmltree": {"feed": b'<?xml version="1.0"?><rss version="2.0"><channel><item><title>T &amp; U</title>'
                        b'<enclosure url="u" length="1"/><![CDATA[x]]></item></channel></rss>'},
}
# Tagged binary coding: channel messages, a media type and a sample, written by hand from the wire rules
# (key = zig-zag varint of field << 3 | wire type).
def _varint(z):
    out = b""
    while z >= 0x80:
        out += bytes([(z & 0x7F) | 0x80])
        z >>= 7
    return out + bytes([z])
def _zz(v): return ((v << 1) ^ (v >> 63)) & (2**64 - 1)
def _key(field, wire): return _varint(_zz((field << 3) | wire))
def _int(field, v): return _key(field, 0) + _varint(_zz(v))
def _len(field, wire, b): return _key(field, wire) + _varint(_zz(len(b))) + b
_pcm = _int(0, 1) + _int(1, 1000) + _len(2, 6, _int(18, 44100) + _int(19, 2) + _int(20, 16))
_sample = (_int(0, 8) + _key(1, 2) + struct.pack("<d", 1.5) + _len(3, 3, b"abc")
           + _len(4, 6, _len(0, 4, b"ori") + _int(1, 1)))
seeds["bincoding"] = {
    "hello": _int(0, 0) + _int(1, 3),
    "mouse": _int(0, 2) + _key(1, 2) + struct.pack("<d", 0.0) + _key(2, 1) + struct.pack("<f", 1920.0)
             + _int(4, 1) + _key(8, 5),
    "formats": _int(0, 1) + _int(1, 5) + _len(2, 6, _pcm) + _len(2, 6, _pcm) + _int(3, -20),
    "frame": _int(0, 7) + _len(3, 6, _sample) + _int(4, 1) + _len(8, 4, "caf\u00e9".encode()),
}
# Media readers: a mode byte (0 type, 1 sample, 2 configuration record, 3 Annex B parameter sets,
# 4 length-prefixed NAL units), then the input; modes 3 and 4 start with a length-size byte.
_sps, _pps = bytes.fromhex("6742c01eabcd"), bytes.fromhex("68ce3c80")
seeds["mediatypes"] = {
    "type": b"\x00" + _pcm,
    "h264type": b"\x00" + _int(0, 2) + _int(1, 410) + _len(2, 6, _int(1, 1920) + _int(2, 1080)
                                                       + _len(17, 3, b"\x01\x42\xc0\x1e\xff\xe1\x00\x02\x67\x42\x00")),
    "sample": b"\x01" + _sample,
    "debuginfo": b"\x01" + _int(0, 8) + _key(1, 2) + struct.pack("<d", 0.5) + _len(3, 3, b"")
                 + _len(4, 6, _len(0, 4, b"debugInfo") + _len(1, 6, _int(0, 7) + _len(1, 4, b"x"))),
    "avcc": b"\x02" + b"\x01\x42\xc0\x1e\xff\xe1\x00\x06" + _sps + b"\x01\x00\x04" + _pps,
    "annexb": b"\x03\x04" + b"\x00\x00\x00\x01" + _sps + b"\x00\x00\x00\x01" + _pps,
    "nalunits": b"\x04\x04" + struct.pack(">I", 2) + b"\x65\x88" + struct.pack(">I", 1) + b"\x41",
}
# The keychain: a selector byte, then current or legacy item data, an items file or a key file.
_item = {"kNKeychainGenericClass": "kNKeychainGenericClassGenericPassword", "kNKeychainGenericAccount": "me",
         "kNKeychainGenericData": b"secret"}
seeds["keychain"] = {
    "current": b"\x00" + bytes(range(32)),
    "legacy": b"\x01" + struct.pack("<I", 5 ^ 0x7C3A91E5) + bytes(16),
    "items": b"\x02" + plistlib.dumps([_item, dict(_item, kNKeychainGenericIsEncrypted=True),
                                        dict(_item, kNKeychainGenericIsEncrypted2=True)], fmt=plistlib.FMT_BINARY),
    "keyfile": b"\x03" + plistlib.dumps({"version": 2, "keytype": "aes256", "secret": bytes(48)},
                                         fmt=plistlib.FMT_BINARY),
}
# HTTP messages: the first byte is the mode (bit 0 request, bit 1 header only, bits 2-7 piece size - 1).
_form = (b"--xyzxyzxy\r\nContent-Disposition: form-data; name=\"report\"; filename=\"a \\\"b\\\".txt\"\r\n"
         b"Content-Type: text/plain\r\n\r\ncrash\r\n--xyzxyzxy--\r\n\r\n")
seeds["httpmessage"] = {
    "response": bytes([0]) + b"HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: text/plain\r\n\r\nhello",
    "cookies": bytes([3 << 2]) + b"HTTP/1.1 302 Found\r\nSet-Cookie: sid=abc; Path=/; HttpOnly\r\n"
               b"Set-Cookie: route=r1; Domain=.example; Expires=Wed, 09-Jun-2021 10:18:14 GMT; Secure\r\n"
               b"Location: /next\r\n\r\n",
    "digest": bytes([2]) + b"HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Digest realm=\"r@h\", "
              b"qop=\"auth,auth-int\", nonce=\"YWJj==\", opaque=\"5ccc\"\r\nContent-Length: 0\r\n\r\n",
    "pipelined": bytes([1 | (7 << 2)]) + b"GET /a?x=1&y=%41 HTTP/1.1\r\nHost: h:80\r\n\r\nGET /b HTTP/1.1\nHost: h\n\n",
    "form": bytes([1]) + b"POST /misc/upload HTTP/1.1\r\nHost: h\r\nContent-Type: multipart/form-data; "
            b"boundary=xyzxyzxy\r\nContent-Length: " + str(len(_form)).encode() + b"\r\n\r\n" + _form,
    "json": bytes([1 | (63 << 2)]) + b"POST /api HTTP/1.1\r\nHost: h\r\nContent-Type: application/json\r\n"
            b"Content-Length: 13\r\n\r\n{\"a\": [1, 2]}",
}

# QDP packet streams: a mode byte (bit 0: 1.3 framing of the control stream), then packets
# [type][varint channel][varint timestamp if bit 7][varint length][payload], varints zig-zag LEB128.
def _packet(kind, channel, payload, ts=None):
    head = bytes([kind]) + _varint(_zz(channel))
    if kind & 0x80:
        head += _varint(_zz(ts))
    return head + _varint(_zz(len(payload))) + payload
seeds["qdppackets"] = {
    "data": b"\x01" + _packet(0, 1, b"\x01\x02\x03") + _packet(0, 0, b"\x04\x16\xaa") + _packet(0, 9, b"x"),
    "acks": b"\x01" + _packet(1, 0, _varint(_zz(100000))) + _packet(2, 0, bytes(12)) + _packet(1, 0, b"\x01"),
    "values": b"\x00" + _packet(3, 0, b"\x0e") + _packet(6, 0, b"\x10") + _packet(7, 0, b"\x03\x2a") +
              _packet(9, 0, b"\x01\x04hi") + _packet(10, 0, b"\x01\x00\x06") + _packet(13, 0, b"\x02\x04") +
              _packet(4, 0, b"\x02\x04\x06") + _packet(11, 0, b"") + _packet(8, 0, b""),
    "plists": b"\x01" + _packet(12, 0, plistlib.dumps({"a": 1}, fmt=plistlib.FMT_BINARY)) +
              _packet(5, 0, b"\x08" + _varint(_zz(len(plistlib.dumps({}, fmt=plistlib.FMT_BINARY)))) +
                      plistlib.dumps({}, fmt=plistlib.FMT_BINARY)),
    "recorded": b"\x01" + _packet(0x81, 0, b"\x02\x0aVIDEO", 0) + _packet(0x80, 1, b"\x04ab", 0) +
                _packet(0x82, 0, b"\x02", 0) + _packet(0x83, 0, b"", 0) + _packet(0x84, 0, b"", 0),
    "legacy control": b"\x00" + _packet(0, 0, b"\x0b\x00\x01\x00\xaa"),
}
# The QDP handshake as the server speaks it: an auth-type byte (low four bits), then framed control
# messages, legacy [u16 type][u16 length][body] or, after a hello above 1.2, [varint L][varint type][body].
def _legacy(kind, body):
    return struct.pack("<HH", kind, len(body)) + body
def _framed13(kind, body):
    t = _varint(_zz(kind))
    return _varint(_zz(len(t) + len(body))) + t + body
def _hello(version):
    return _legacy(1, ("QDP%03d.%03d.%03d" % version).encode() + b"\0")
_dh = struct.pack("<HH", 5, 1) + b"\x17\x08"  # g = 5, p = 23, Y = 8
_result_ok = struct.pack("<I", 0) + b"\x01" + bytes(range(64)) + b"\x00"
_result_refused = struct.pack("<i", -2) + b"\x00\x01" + _varint(_zz(4)) + b"nope"
_info = _varint(_zz(5)) + b"macOS" + _varint(_zz(2)) + b"14" + b"\x02\x00" + b"\x04\x54\x58"
_sessions = plistlib.dumps({"sessions": [{"sessionID": "1"}, {"sessionID": "2"}]}, fmt=plistlib.FMT_BINARY)
seeds["qdphandshake"] = {
    "legacy login": b"\x06" + _hello((1, 2, 9)) + _legacy(12, b"\x02\x06") + _legacy(14, _dh) +
                    _legacy(16, _result_ok) + _legacy(19, struct.pack("<I", 0) + b"\x01") + bytes(64),
    "1.4 login": b"\x05" + _hello((1, 4, 0)) + _framed13(12, b"\x04\x05\x06") + _framed13(14, _dh) +
                 _framed13(16, _result_ok) + _framed13(19, struct.pack("<I", 0) + b"\x01") + bytes(64),
    "refused": b"\x06" + _hello((1, 4, 0)) + _framed13(62, b"") + _framed13(12, b"\x02\x06") +
               _framed13(14, _dh) + _framed13(16, _result_refused) + _framed13(62, b""),
    "server error": b"\x00" + _hello((1, 3, 0)) + _framed13(101, _varint(_zz(-10118)) + b"\x08busy"),
    "messages": b"\x09" + _framed13(41, _info) + _framed13(43, _varint(_zz(len(_sessions))) + _sessions) +
                _framed13(51, b"\x02\x00") + _framed13(60, bytes(4) + b"\x10"),
}
# Image files for the PNG and JPEG decoders, after the format byte (0: RGBA32, 1: BGRA32, 2: RGB565):
# PNGs from zlib and the chunk rules, a JPEG from cjpeg when it is installed.
def _chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
def _png(width, height, depth, colour, rows, extra=b"", interlace=0):
    head = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    body = zlib.compress(b"".join(b"\x00" + row for row in rows))
    return b"\x89PNG\r\n\x1a\n" + _chunk(b"IHDR", head) + extra + _chunk(b"IDAT", body) + _chunk(b"IEND", b"")
seeds["imagedecode"] = {
    "rgba": b"\x00" + _png(3, 2, 8, 6, [bytes(range(12)), bytes(range(12, 24))]),
    "palette": b"\x01" + _png(4, 1, 2, 3, [b"\x1b"], _chunk(b"PLTE", b"\xff\x00\x00\x00\xff\x00\x00\x00\xff")
                                              + _chunk(b"tRNS", b"\x80")),
    "grey16": b"\x00" + _png(2, 2, 16, 0, [b"\x12\x34\x56\x78", b"\x9a\xbc\xde\xf0"], _chunk(b"gAMA", struct.pack(">I", 45455))),
    "interlaced": b"\x01" + _png(1, 1, 8, 2, [b"\x01\x02\x03"], interlace=1),
}
if shutil.which("cjpeg"):
    ppm = b"P6\n16 8\n255\n" + bytes((x * 16) & 0xFF for x in range(16 * 8 * 3))
    for name, options in (("baseline", []), ("progressive", ["-progressive"]), ("grey", ["-grayscale"])):
        jpeg = subprocess.run(["cjpeg"] + options, input=ppm, capture_output=True, check=True).stdout
        seeds["imagedecode"]["jpeg-" + name] = b"\x02" + jpeg

# WebSocket frames: a mode byte (bit 0 the server role, bits 1-7 the largest read less one), then frames
# written from RFC 6455's layout.
def _ws_frame(first, payload, key=None):
    n = len(payload)
    mask = 0x80 if key else 0
    if n <= 125:
        head = bytes([first, mask | n])
    elif n <= 0xFFFF:
        head = bytes([first, mask | 126]) + struct.pack(">H", n)
    else:
        head = bytes([first, mask | 127]) + struct.pack(">Q", n)
    if key:
        payload = bytes(b ^ key[i % 4] for i, b in enumerate(payload))
        head += key
    return head + payload
_key = b"\x12\x34\x56\x78"
seeds["wsframes"] = {
    "client frames": bytes([(15 << 1) | 1]) + _ws_frame(0x81, b"hello", _key) + _ws_frame(0x02, b"ab", _key)
                     + _ws_frame(0x89, b"p", _key) + _ws_frame(0x80, b"cd", _key)
                     + _ws_frame(0x88, struct.pack(">H", 1000) + b"bye", _key),
    "server frames": bytes([7 << 1]) + _ws_frame(0x82, bytes(300)) + _ws_frame(0x82, b"") + _ws_frame(0x8A, b""),
    "long lengths": bytes([127 << 1]) + _ws_frame(0x82, bytes(1000))
                    + bytes([0x82, 127]) + struct.pack(">Q", 3) + b"abc",
}

# Settings readers: a selector byte (0 .rdp file, 1 link, 2 .vncloc), then the input.
_rdp = "full address:s:server7:3390\r\nusername:s:CORP\\alice\r\ndesktopwidth:i:1920\r\ndesktopheight:i:1080\r\n"
seeds["rdpsettings"] = {
    "rdp utf16": b"\x00" + _rdp.encode("utf-16"),
    "rdp utf8": b"\x00\xef\xbb\xbf" + _rdp.encode(),
    "rdp plist": b"\x00" + plistlib.dumps({"ConnectionString": "h:1", "DesktopSize": {"DesktopWidth": 800,
                                            "DesktopHeight": 600}}, fmt=plistlib.FMT_XML),
    "link": b"\x01quendal://gs.quendal-cloud.net:8443/x?type=rdp&machineuid=M&rdpUsername=a&wallpaper=0&bpp=16",
    "vncloc": b"\x02" + plistlib.dumps({"URL": "vnc://192.168.1.20:5901"}, fmt=plistlib.FMT_XML),
}

# Sound: a selector byte (even: the PCM converter, odd: a wave format), then the input. The converter
# takes channels, rate index, depth and output type index, then blocks of (length / 8, bytes).
_tone = b"".join(struct.pack("<hh", int(9000 * ((i % 48) - 24) / 24), -int(9000 * ((i % 48) - 24) / 24))
                 for i in range(200))
seeds["pcmconverter"] = {
    "stereo 48k to 44k1": b"\x00" + bytes([1, 1, 0, 1]) + bytes([40]) + _tone[:320] + bytes([60]) + _tone[320:800],
    "mono 44k1 up": b"\x00" + bytes([0, 0, 0, 3]) + bytes([20]) + _tone[:160],
    "six 96k down": b"\x00" + bytes([5, 2, 1, 2]) + bytes([255]) + _tone * 3,
    "wave pcm": b"\x01" + struct.pack("<HHIIHHH", 1, 2, 48000, 192000, 4, 16, 0),
    "wave float": b"\x01" + struct.pack("<HHIIHHHHI", 0xFFFE, 2, 48000, 384000, 8, 32, 22, 32, 3)
                  + struct.pack("<IHH8B", 3, 0, 0x10, 0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71),
}

for target, files in seeds.items():
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
