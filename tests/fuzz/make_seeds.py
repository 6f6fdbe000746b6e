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
    "appcast": {"feed": b'<?xml version="1.0"?><rss version="2.0" xmlns:sparkle="urn:s"><channel><item>'
                        b'<sparkle:releaseNotesLink>http://h/n</sparkle:releaseNotesLink><enclosure url="http://h/a"'
                        b' length="10" sparkle:version="2" sparkle:shortVersionString="2.0"/></item></channel></rss>'},
    "xmltree": {"feed": b'<?xml version="1.0"?><rss version="2.0"><channel><item><title>T &amp; U</title>'
                        b'<enclosure url="u" length="1"/><![CDATA[x]]></item></channel></rss>'},
}
# A small PE32 image (DOS header, file and optional headers with 16 data directories, one section)
# with a certificate table of one revision 2.0 PKCS#7 entry, written from the format's layout.
def _pe_image(table_body):
    dos = bytearray(0x80)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x80)
    optional = bytearray(224)
    struct.pack_into("<H", optional, 0, 0x10B)
    struct.pack_into("<I", optional, 92, 16)
    head = bytes(dos) + b"PE\0\0" + struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 224, 0x0102)
    section = struct.pack("<8sIIIIIIHHI", b".data", 16, 0x1000, 0x200, 0x200, 0, 0, 0, 0, 0xC0000040)
    image = bytearray(head + bytes(optional) + section)
    image += b"\0" * (0x200 - len(image)) + b"\x5a" * 0x200
    entry = struct.pack("<IHH", 8 + len(table_body), 0x0200, 0x0002) + table_body
    entry += b"\0" * (-len(entry) % 8)
    struct.pack_into("<II", image, 0x80 + 24 + 96 + 32, len(image), len(entry))
    return bytes(image) + entry
seeds["peimage"] = {"signed": _pe_image(bytes.fromhex("3003020100")), "unsigned": _pe_image(b"")[:0x400]}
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
# The hand-over between two starts: magic, version, kind, count, then length-prefixed arguments.
def _handover(*arguments):
    kind = 1 if arguments else 2
    body = b"".join(struct.pack(">I", len(a)) + a for a in arguments)
    return b"QDHO" + bytes([1, kind]) + struct.pack(">I", len(arguments)) + body
seeds["handover"] = {
    "arguments": _handover(b'say "hi"', b"back\\slash", "caf\u00e9\n".encode()),
    "activate": _handover(),
}
# The Dispatcher's links and command lines.
seeds["dispatcherurl"] = {
    "stored": b"quendal://stored?byName=Alpha&fullscreen=YES",
    "generated": b"quendal://office.example?type=vnc&password=p#token=t",
    "bonjour": b"vnc://box._rfb._tcp.local:5901",
    "user": b"vnc://me:pw@host:5900/?accessCode=1",
    # links inside links, plain and percent-encoded, and a second "://" after a fragment
    "nested": b"quendal://stored?byName=x&next=vnc://u:secret@h#token=://#://:@",
    "encoded": b"quendal://h?next=vnc%253A%252F%252Fu%253As%2540h&n=vnc%3A%2F%2Fh%3Fpassword%3Dp;m=a@b",
}
seeds["dispatcherargs"] = {
    "mixed": b"-v\n--gl:auto\nquendal://stored?byName=A\nhost VNC 5901\nM TARN\n/tmp/none.rdp",
    "empty": b"",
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
# The cloud storage: a selector byte (0 upload answer, 1 download result header, 2 call answer, 3 state
# file, 4 path), then the input.
_page = {"entries": [{".tag": "file", "path_display": "/a/b.plist", "content_hash": "0" * 64, "rev": "1",
                      "client_modified": "2026-01-02T03:04:05Z"},
                     {".tag": "folder", "path_display": "/a"}, {".tag": "deleted", "path_display": "/../x"}],
         "cursor": "c3", "has_more": False}
seeds["cloud"] = {
    "page": b"\x02" + json.dumps(_page).encode(),
    "own page": b"\x02" + json.dumps(dict(_page, status=0)).encode(),
    "longpoll": b"\x02" + json.dumps({"changes": False, "backoff": 60}).encode(),
    "result": b"\x01" + json.dumps({"path_display": "/C:/x", "content_hash": "ab"}).encode(),
    "upload": b"\x00" + json.dumps({"status": -40002}).encode(),
    "state": b"\x03" + plistlib.dumps({"modified": ["a/b.plist", "../c"], "deleted": ["d", "d", 5]},
                                       fmt=plistlib.FMT_BINARY),
    "path": b"\x04" + b"a/out/../b",
    "link": b"\x04" + b"out/x",
}
# Cloud machine list updates: a gateway answer as a binary property list.
_machine = {"update": "add", "name": "Office\nPC", "machineuid": "m-1", "is_online": True,
            "services": [{"name": "vnc", "port": 5900}, {"name": "qdp", "port": 0}, {"name": "rdp"}],
            "groups": ["g"], "session_count": 2, "capabilities": ["chat"],
            "permissions": {"allow_system_actions": True}, "os": "Windows 11", "info": {"k": 1}}
seeds["machinelist"] = {
    "update": plistlib.dumps({"status": 0, "msgtype": "machinelistupdate", "groups": ["g"], "lastGroupsUpdate": 7,
                              "machines": [_machine, dict(_machine, update="remove"), dict(_machine, update="update"),
                                           dict(_machine, machineuid=5), "x"]}, fmt=plistlib.FMT_BINARY),
    "badges": plistlib.dumps({"status": 0, "msgtype": "badges_update", "counters": {"a": 1}}, fmt=plistlib.FMT_BINARY),
    "chat": plistlib.dumps({"status": 0, "msgtype": "chat", "text": "hi"}, fmt=plistlib.FMT_BINARY),
}
_stamp = datetime.datetime(2024, 3, 2, 10, 0, 0)
_text = {"uid": 7, "from": "u-bob", "username": "Bob", "body": "hi \U0001F600", "type": "chat", "status": 0,
         "hash": "0123456789ABCDEF0123456789ABCDEF", "ts": _stamp}
seeds["chat"] = {
    "message": plistlib.dumps({"tag": "message", "content": [
        _text, dict(_text, uid=5, ts=_stamp - datetime.timedelta(days=1)), dict(_text, uid=6, hash=""),
        dict(_text, uid="x"), "text"]}, fmt=plistlib.FMT_BINARY),
    "presence": plistlib.dumps({"content": [{"type": "typing"}, {"type": "sent", "uids": [9, 10], "tmpuids": [1, 2]},
                                            {"type": "delivered", "uids": [7]}, {"type": "read", "uids": [5, "x"]}]},
                               fmt=plistlib.FMT_BINARY),
    "queries": plistlib.dumps({"tag": "iq", "content": [
        {"query": "set-unread-counts", "counts": {"A": 3, "G": -1}},
        {"query": "set-user-status", "uid": "u-bob", "status": "away", "lastseen": _stamp},
        {"query": "set-chats", "selfuid": "u-me", "users": {"u-bob": {"info": {"name": "Bob"}}},
         "chats": [{"chatuid": "A", "counter": 2, "participants": [{"uid": "u-bob", "name": "B", "machineuid": "m"}]}]}]},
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
    # What the protocol forbids: each must fail the stream.
    "orphan continuation": bytes([7 << 1]) + _ws_frame(0x82, b"ab") + _ws_frame(0x80, b"cd"),
    "reserved bits": bytes([(7 << 1) | 1]) + _ws_frame(0xC2, b"ab", _key) + _ws_frame(0x99, b"", _key),
    "unknown opcodes": bytes([7 << 1]) + _ws_frame(0x83, b"ab") + _ws_frame(0x8B, b""),
    "interleaved message": bytes([7 << 1]) + _ws_frame(0x02, b"ab") + _ws_frame(0x89, b"")
                           + _ws_frame(0x81, b"cd"),
}

# Apple scrap data: groups of (flavour count, flavours), each flavour an identifier, a zero word, tags
# and data, every count and length a big-endian 32-bit value.
def _scrap_string(b): return struct.pack(">I", len(b)) + b
def _flavour(identifier, tags, data):
    out = _scrap_string(identifier) + struct.pack(">II", 0, len(tags))
    for tag_class, tag in tags:
        out += _scrap_string(tag_class) + _scrap_string(tag)
    return out + _scrap_string(data)
def _group(*flavours): return struct.pack(">I", len(flavours)) + b"".join(flavours)
seeds["applescrap"] = {
    "text": _group(_flavour(b"public.utf8-plain-text", [(b"com.apple.ostype", b"utf8")], "caf\u00e9".encode()),
                   _flavour(b"public.utf16-plain-text", [(b"com.apple.ostype", b"utxt")], "A".encode("utf-16-le"))),
    "two groups": _group(_flavour(b"", [], b"unnamed")) + _group(_flavour(b"public.rtf", [], b"{\\rtf1}"),
                                                                   _flavour(b"com.example.promise", [], b"")),
    "files and drag image": _group(_flavour(b"public.file-url", [(b"com.apple.ostype", b"furl")],
                                            b"file:///Users/me/a%20b.txt"),
                                   _flavour(b"com.apple.remotedesktop.dragimage-png", [],
                                            _png(2, 2, 8, 6, [bytes(range(8)), bytes(range(8, 16))]))),
}

# File-contract dictionaries as the other computer sends them (binary property lists).
_when = datetime.datetime(2024, 5, 1, 12, 0, 0)
seeds["filecontract"] = {
    "tree": plistlib.dumps({"native_root": "C:/Users/someone/Desktop", "paths": [
        {"path": "/photos", "is_dir": True},
        {"path": "/photos/a.jpg", "size": 5000000000, "kNFileManagerFileModificationDate": _when,
         "kNFileManagerFileCreationDate": _when, "kNFilePosixPermissions": 0o644},
        {"path": "/link", "is_sym": True, "dest": "/etc/passwd"},
        {"path": "/empty.txt", "size": 0}]}, fmt=plistlib.FMT_BINARY),
    "hostile": plistlib.dumps({"paths": [{"path": "/../up", "size": 1}, {"path": "C:/x", "size": -1}]},
                              fmt=plistlib.FMT_BINARY),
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

# The software codecs: a mode byte (bit 0 length-prefixed H.264, bits 1-2 the output layout, 3 for Opus,
# bit 3 the first sample as the type's parameter sets), then samples, each a 2-byte big-endian length and
# its bytes. Streams and packets from ffmpeg (libx264, libopus) when it is installed.
def _framed(samples):
    return b"".join(struct.pack(">H", len(x)) + x for x in samples)
def _nal_units(stream):
    units, i, start = [], 0, None
    while i + 3 <= len(stream):
        if stream[i:i + 3] == b"\x00\x00\x01":
            if start is not None:
                units.append(stream[start:i - 1] if stream[i - 1] == 0 and i - 1 >= start else stream[start:i])
            start, i = i + 3, i + 3
        else:
            i += 1
    if start is not None:
        units.append(stream[start:])
    return units
def _ogg_packets(data):
    packets, current, at = [], b"", 0
    while at + 27 <= len(data) and data[at:at + 4] == b"OggS":
        count = data[at + 26]
        lacing = data[at + 27:at + 27 + count]
        body = at + 27 + count
        for lace in lacing:
            current += data[body:body + lace]
            body += lace
            if lace < 255:
                packets.append(current)
                current = b""
        at = body
    return packets[2:]
seeds["softcodecs"] = {}
if shutil.which("ffmpeg"):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        for profile, size in (("baseline", "64x48"), ("main", "48x32")):
            clip = os.path.join(folder, profile + ".h264")
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "testsrc2=size=" + size + ":rate=25", "-frames:v", "3", "-c:v", "libx264", "-profile:v",
                            profile, "-bf", "0", "-pix_fmt", "yuv420p", "-bsf:v", "h264_metadata=aud=insert",
                            "-f", "h264", clip], check=True)
            units = _nal_units(open(clip, "rb").read())
            access, sets = [], []
            for unit in units:
                if unit[0] & 0x1F == 9 or not access:
                    access.append(b"")
                access[-1] += b"\x00\x00\x00\x01" + unit
                if unit[0] & 0x1F in (7, 8) and len(sets) < 2:
                    sets.append(unit)
            seeds["softcodecs"]["annexb-" + profile] = bytes([0x02]) + _framed(access)
            record = (bytes([1, sets[0][1], sets[0][2], sets[0][3], 0xFF, 0xE1]) + struct.pack(">H", len(sets[0]))
                      + sets[0] + b"\x01" + struct.pack(">H", len(sets[1])) + sets[1])
            prefixed = [b"".join(struct.pack(">I", len(u)) + u for u in _nal_units(a) if u[0] & 0x1F not in (7, 8, 9))
                        for a in access]
            seeds["softcodecs"]["avcc-" + profile] = bytes([0x01 | 0x08 | 0x04]) + _framed([record] + prefixed)
        sound = os.path.join(folder, "sound.opus")
        subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "sine=frequency=440:sample_rate=48000:duration=0.2", "-ac", "2", "-c:a", "libopus", sound],
                       check=True)
        seeds["softcodecs"]["opus-48k-stereo"] = bytes([0x06 | (4 << 3) | 0x40]) + _framed(_ogg_packets(open(sound, "rb").read()))
seeds["softcodecs"]["garbage"] = bytes([0x00]) + _framed([b"\x00\x00\x00\x01\x67\x42\xc0\x1e" + bytes(range(40))])
# The AAC decoder: a format byte (bits 0-1: 44100 Hz stereo, 48000 Hz mono, 22050 Hz stereo, 8000 Hz mono;
# bit 2 discontinuities), then raw AAC frames, each a 2-byte big-endian length and its bytes. Frames from
# ffmpeg's AAC encoder (ADTS headers dropped) when it is installed.
def _adts_frames(data):
    frames, at = [], 0
    while at + 7 <= len(data) and data[at] == 0xFF and data[at + 1] & 0xF0 == 0xF0:
        header = 7 if data[at + 1] & 1 else 9
        length = (data[at + 3] & 3) << 11 | data[at + 4] << 3 | data[at + 5] >> 5
        if length <= header or at + length > len(data):
            break
        frames.append(data[at + header:at + length])
        at += length
    return frames
seeds["aacdecoder"] = {}
if shutil.which("ffmpeg"):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        for mode, (rate, channels) in enumerate(((44100, 2), (48000, 1), (22050, 2), (8000, 1))):
            sound = os.path.join(folder, "sound-%d.aac" % mode)
            subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                            "sine=frequency=440:sample_rate=%d:duration=0.2" % rate, "-ac", str(channels), "-c:a",
                            "aac", "-f", "adts", sound], check=True)
            frames = _adts_frames(open(sound, "rb").read())
            seeds["aacdecoder"]["aac-%d-%d" % (rate, channels)] = bytes([mode]) + _framed(frames)
            seeds["aacdecoder"]["aac-%d-%d-cut" % (rate, channels)] = bytes([mode | 4]) + _framed(
                [f[:len(f) // 2] for f in frames[:4]] + frames[4:])
seeds["aacdecoder"]["garbage"] = bytes([0x00]) + _framed([bytes(range(200)), b"", b"\x21\x10" * 40])
# The RFB reader: updates recorded from the libvncserver test server (tests/fixtures/rfb, made by
# tools/record_rfb_stream.py), a handshake before an update, and the other server messages.
_rfb_fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "rfb")
seeds["rfbreader"] = {}
for _name in sorted(os.listdir(_rfb_fixtures)):
    with open(os.path.join(_rfb_fixtures, _name), "rb") as _f:
        seeds["rfbreader"][_name] = _f.read()
_init = struct.pack(">HH", 16, 8) + bytes([32, 24, 0, 1, 0, 255, 0, 255, 0, 255, 16, 8, 0, 0, 0, 0])
_hextile = b"\x00\x00" + struct.pack(">HHHHHi", 1, 0, 0, 16, 8, 5) + b"\x0e" + b"\x01\x02\x03\x00" * 2 + b"\x01\x11\x22"
seeds["rfbreader"]["handshake"] = (b"\xa0\x00\x10\x00\x08" + b"RFB 003.008\n" + b"\x02\x01\x02" + struct.pack(">I", 0) +
                                   _init + struct.pack(">I", 4) + b"desk" + _hextile)
seeds["rfbreader"]["apple handshake"] = (b"\xa0\x00\x10\x00\x08" + b"RFB 003.889\n" + b"\x01\x1e" + struct.pack(">I", 1) +
                                         _init + struct.pack(">I", 26) + b"\x00\x00" + struct.pack(">I", 7) +
                                         bytes(16) + b"Mac\x00" + bytes(4) + struct.pack(">I", 3) + bytes(68) +
                                         struct.pack(">H", 80) + bytes(80))
seeds["rfbreader"]["messages"] = (b"\x20\x00\x10\x00\x08" + b"\x02" + b"\x03\x00\x00\x00" + struct.pack(">I", 3) + b"abc" +
                                  b"\x03\x00\x00\x00" + struct.pack(">i", -9) + struct.pack(">I", 1) + b"xyzab" +
                                  b"\x04\x00" + struct.pack(">HH", 20, 10) +
                                  b"\x00\x00\x00\x03" + struct.pack(">HHHHi", 0, 0, 20, 10, -223) +
                                  struct.pack(">HHHHi", 0, 0, 20, 10, -308) + b"\x01\x00\x00\x00" + bytes(16) +
                                  struct.pack(">HHHHi", 0, 0, 0, 0, -224) +
                                  b"\x00\x00\x00\x01" + struct.pack(">HHHHi", 2, 2, 4, 4, 1) + struct.pack(">HH", 0, 0))
_sync_scrap = zlib.compressobj()
_sync_scrap = _sync_scrap.compress(b"scrap!") + _sync_scrap.flush(zlib.Z_SYNC_FLUSH)
_counted = lambda b: struct.pack(">I", len(b)) + b
seeds["rfbreader"]["apple messages"] = (b"\x20\x00\x10\x00\x08" +
                                        b"\x14\x00" + struct.pack(">HHH", 0, 0, 4) +
                                        b"\x1e\x01\x02\x03" + struct.pack(">I", 7) + _counted(b"/tmp/a") +
                                        b"\x1f\x00\x00\x00" + struct.pack(">III", 9, 6, len(_sync_scrap)) + _sync_scrap +
                                        b"\x20\x00\x00\x00" + struct.pack(">III", 5, 6, len(_sync_scrap)) + _sync_scrap +
                                        b"\x22\x00" + struct.pack(">IHHI", 11, 0, 7, 42) + b"abc" +
                                        b"\x83\x00\x00\x00" + struct.pack(">I", 3) + _counted(b"general") +
                                        _counted(b"public.png\tpublic.rtf") +
                                        b"\x84\x00\x00\x00" + struct.pack(">I", 4) + _counted(b"general") + _counted(b"public.png") +
                                        b"\x85\x00\x00\x00" + struct.pack(">I", 5) + _counted(b"general") + _counted(b"") +
                                        _counted(b"xyz"))
seeds["rfbreader"]["apple displays"] = (b"\x20\x00\x10\x00\x08" +
                                        b"\x00\x00\x00\x03" + struct.pack(">HHHHi", 0, 0, 1, 1, 1101) +
                                        struct.pack(">HHIH", 16, 8, 1, 1) + struct.pack(">IHHI", 7, 16, 8, 0) + bytes(16) +
                                        struct.pack(">HHHHi", 0, 0, 1, 1, 1105) +
                                        struct.pack(">HHHHHHIIH", 22, 1, 16, 8, 8, 4, 7, 0, 1) + bytes(16) +
                                        struct.pack(">Ihhhhhhhh", 7, 0, 0, 8, 16, 0, 0, 4, 8) + bytes(20) +
                                        struct.pack(">HHHHi", 3, 4, 0, 0, -232))
_user_pixels = bytes(range(16))
_user_zlib = zlib.compressobj()
_user_zlib = _user_zlib.compress(_user_pixels) + _user_zlib.flush(zlib.Z_SYNC_FLUSH)
seeds["rfbreader"]["apple user and encryption"] = (b"\x20\x00\x10\x00\x08" +
                                                   b"\x00\x00\x00\x04" + struct.pack(">HHHHi", 0, 0, 2, 2, 1102) +
                                                   struct.pack(">H", 3) + b"ann" + struct.pack(">II", 16, 0) + _user_pixels +
                                                   struct.pack(">HHHHi", 0, 0, 2, 2, 1102) +
                                                   struct.pack(">H", 3) + b"bob" + struct.pack(">II", len(_user_zlib), 6) +
                                                   _user_zlib +
                                                   struct.pack(">HHHHi", 0, 0, 0, 0, 1102) + struct.pack(">H", 1) + b"c" +
                                                   struct.pack(">HHHHi", 0, 0, 0, 0, 1103) + struct.pack(">I", 1) + bytes(32))
# Screen codecs: bit streams written by hand from the NVS and MVS stream rules (most significant bit
# first, no alignment). NVS input: format byte, width and height in blocks, an edge byte, then frames
# with 16-bit lengths; MVS input: the same header, then updates [x, y, w, h, length: 16 bits each][bytes].
class _Bits:
    def __init__(self):
        self.bits = []
    def put(self, value, count):
        self.bits += [(value >> i) & 1 for i in range(count - 1, -1, -1)]
        return self
    def data(self, pad=2):
        bits = self.bits + [0] * (-len(self.bits) % 8) + [0] * (8 * pad)
        return bytes(int("".join(map(str, bits[i:i + 8])), 2) for i in range(0, len(bits), 8))
def _nvs_frame(quant, body, tables=b""):
    b = _Bits().put(1 if tables else 0, 1).put(1 if quant is not None else 0, 1).put(0, 1)
    for byte in tables:
        b.put(byte, 8)
    if quant is not None:
        b.put(quant, 6)
    body(b)
    return b.put(2, 2).data()
def _nvs_rect(b, x, y, w, h, band=1):
    b.put(0, 2).put(x, 13).put(y, 13).put(w, 16).put(h, 16).put(band - 1, 6)
def _nvs_fills(b):
    _nvs_rect(b, 0, 0, 24, 8)
    b.put(2, 4).put(0x102030, 24).put(3, 4).put(0x0180FF00AA55AA55, 64).put(5, 4)
def _nvs_jpeg(b):
    _nvs_rect(b, 0, 0, 24, 8, 2)
    b.put(7, 4).put(2, 2).put(0b00, 2).put(0b1010, 4).put(0b00, 2).put(0b00, 2).put(0b00, 2).put(0b00, 2)
    b.put(8, 4).put(0, 16).put(10, 4).put(1, 16)
_typical = bytes([0, 0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0]) + bytes(range(12)) + bytes(150)
def _nvs_input(frames, width=3, height=1):
    out = bytes([0, width - 1, height - 1, 0])
    for frame in frames:
        out += struct.pack(">H", len(frame)) + frame
    return out
seeds["nvs"] = {
    "fills": _nvs_input([_nvs_frame(8, _nvs_fills)]),
    "jpeg": _nvs_input([_nvs_frame(8, _nvs_jpeg), _nvs_frame(20, _nvs_jpeg)]),
    "tables": _nvs_input([_nvs_frame(None, _nvs_fills, _typical * 4)]),
}
def _mvs_full(runs, tiles, e0=10, e1=20):
    a = _Bits().put(0, 1)
    for kind, repeat in runs:
        a.put(kind, 3).put(0, 1) if repeat == 1 else a.put(kind, 3).put(1, 1).put(repeat - 2, 4)
    a_bytes = a.data(0)
    b_bytes = tiles.put(0x6D, 8).data(0)
    offset = 6 + len(a_bytes)
    return bytes([0, e0, e1]) + offset.to_bytes(3, "big") + a_bytes + b_bytes
def _mvs_update(x, y, w, h, data):
    return struct.pack(">hhHHH", x, y, w, h, len(data)) + data
_full = _mvs_full([(0, 1), (3, 1), (4, 1), (5, 1)],
                  _Bits().put(0x80, 8).put(0xAA, 8).put(0x55, 8).put(0xFF, 8).put(0xF0, 8).put(0x00, 8)
                  .put(0x0F, 8).put(0x3C, 8).put(0b00, 2).put(0x80, 8).put(0x10, 6).put(0x20, 6)
                  .put(0, 1).put(0b10, 2).put(0b011, 3).put(0b010, 3).put(0b0010, 4))
_partial = bytes([1, 0, 0]) + (_Bits().put(0, 2).put(0, 2).put(0, 2).put(1, 2).put(2, 6).put(5, 3)
                               .put(0b00, 2).put(0, 1).put(0b11, 2).put(0x6D7673, 24).data(0))
seeds["mvs"] = {
    "full": bytes([0, 3, 0, 0]) + _mvs_update(0, 0, 32, 8, _full),
    "partial": bytes([1, 3, 0, 0]) + _mvs_update(0, 0, 32, 8, _full) + _mvs_update(0, 0, 32, 8, _partial),
    "cache": bytes([0x82, 3, 1, 0]) + _mvs_update(0, 0, 32, 8, _full) + _mvs_update(0, 0, 32, 8, _partial)
             + _mvs_update(0, 8, 16, 8, _mvs_full([(6, 1), (7, 1)], _Bits().put(1, 16))),
    "quant": bytes([0, 0, 0, 0]) + _mvs_update(0, 0, 8, 8, bytes([2]) + bytes(range(1, 129))),
}

# The VNC session: a type byte (0 None, 1 VncAuth, 2 VeNCrypt Plain, 3 none configured), then the
# server: None through a first update; VeNCrypt with its sub-type list; type 18; a 3.3 server.
_session_init = _init + struct.pack(">I", 4) + b"desk"
_raw_update = b"\x00\x00\x00\x01" + struct.pack(">HHHHi", 0, 0, 16, 8, 0) + bytes(16 * 8 * 4)
seeds["rfbsession"] = {
    "none": b"\x00" + b"RFB 003.008\n" + b"\x01\x01" + struct.pack(">I", 0) + _session_init + _raw_update,
    "vencrypt": b"\x01" + b"RFB 003.008\n" + b"\x01\x13" + b"\x00\x02" + b"\x00" + b"\x03" +
                struct.pack(">III", 258, 261, 259) + b"\x01",
    "vencrypt refused": b"\x02" + b"RFB 003.008\n" + b"\x01\x13" + b"\x00\x02\x00\x01" + struct.pack(">I", 259) + b"\x00",
    "type 18": b"\x01" + b"RFB 003.008\n" + b"\x02\x12\x13" + b"\x16\x03\x03\x00\x02\x02\x28",
    "rfb 3.3": b"\x01" + b"RFB 003.003\n" + struct.pack(">I", 2) + bytes(16) + struct.pack(">I", 0) + _session_init,
}

# Apple file transfer: messages of a server sending one file (U16 command, U16 length, payload), one
# sending a folder with a link, and a compressed chunk; item headers written from the message layout.
def _aft(command, payload): return struct.pack(">HH", command, len(payload)) + payload
def _aft_info(size, files, folders):
    return struct.pack(">IIQQQQQI", 1, 0, size, (size + 4095) // 4096 * 4096, files, files, folders, 0)
def _aft_item(kind, level, name, target=b"", size=0):
    date = struct.pack(">HIH", 0, 3600000000, 0)
    head = struct.pack(">BB", kind, 0) + bytes(32) + bytes(8) + struct.pack(">Q", size) + date * 5
    head += struct.pack(">IHIHH", level, 0o644, 0, len(name), len(target))
    return head + name + b"\0" + ((target + b"\0") if target else b"")
def _aft_data(data): return struct.pack(">I", len(data)) + data
_aft_zipped = zlib.compress(b"compressed contents " * 20)
seeds["rfbfilecopy"] = {
    "file": _aft(100, _aft_info(5, 1, 0)) + _aft(101, _aft_item(1, 0, b"item.txt", size=5)) +
            _aft(102, _aft_data(b"hello")) + _aft(104, b""),
    "folder": _aft(100, _aft_info(3, 1, 1)) + _aft(101, _aft_item(2, 0, b"item.txt")) +
              _aft(101, _aft_item(1, 1, b"a", size=3)) + _aft(102, _aft_data(b"abc")) +
              _aft(101, _aft_item(3, 1, b"l", target=b"a")) + _aft(104, b""),
    "compressed": _aft(100, _aft_info(400, 1, 0)) + _aft(101, _aft_item(1, 0, b"item.txt", size=400)) +
                  _aft(103, struct.pack(">HII", 0, 400, len(_aft_zipped)) + _aft_zipped) + _aft(104, b""),
}

# (`_key` was taken by the WebSocket seeds above; the field key is written again here.)
def _key(field, wire): return _varint(_zz((field << 3) | wire))
# QDP channel streams: one message alone (the whole input is read as one message) and a stream of
# [varint length][message] (the channel base cuts it), written by hand from the wire rules.
def _stream(*messages):
    return b"".join(_varint(_zz(len(m))) + m for m in messages)
def _dbl(field, v): return _key(field, 2) + struct.pack("<d", v)
def _flt(field, v): return _key(field, 1) + struct.pack("<f", v)
def _str(field, s): return _len(field, 4, s.encode())
_rect = _int(0, 0) + _int(1, 0) + _int(2, 64) + _int(3, 48)
_size = _int(0, 64) + _int(1, 48)
_mode = (_int(0, 31) + _len(1, 6, _size) + _len(2, 6, _size) + _dbl(3, 2.0) + _dbl(4, 60.0) + _int(5, 32)
         + _int(6, 0))
_display = _int(0, 1) + _len(1, 6, _rect) + _len(2, 6, _rect) + _int(3, 31) + _len(4, 6, _mode)
_display_info = _int(0, 3) + _int(1, 1) + _len(2, 6, _rect) + _len(3, 6, _rect) + _len(4, 6, _display) + _int(5, 1)
_cursor = (_int(0, 16) + _len(1, 6, _int(0, 2) + _int(1, 2) + _int(2, 3) + _len(3, 3, bytes(8))) + _int(2, 1)
           + _int(3, 1) + _int(4, 3) + _dbl(5, 1.0))
_frame = _int(0, 7) + _int(1, 0) + _int(2, 0) + _len(3, 6, _sample) + _int(4, 1) + _int(5, 3) + _dbl(7, 0.5)
seeds["qdpvideo"] = {
    "display info": _display_info,
    "cursor": _cursor,
    "stream": _stream(_int(0, 1) + _int(1, 0) + _int(2, 1) + _int(2, 2) + _int(3, 1), _display_info,
                      _int(0, 6) + _int(1, 0) + _len(2, 6, _pcm), _frame, _cursor, _int(0, 17) + _int(1, 3),
                      _int(0, 19), _int(0, 9) + _int(1, 5) + _str(2, "err")),
}
_tablet = (_int(0, 12) + _flt(1, 10.0) + _flt(2, 20.0) + _dbl(3, 0.0) + _int(4, 5) + _int(5, 0x85) + _int(6, 1)
           + _int(7, 1) + _int(8, 0) + _dbl(11, 0.5) + _int(14, 100) + _int(15, 200))
seeds["qdpinput"] = {
    "server caps": _int(0, 1) + _int(1, 0) + _str(2, "lock") + _int(3, 12) + _int(3, 13) + _int(4, 1),
    "tablet": _tablet,
    "stream": _stream(_int(0, 2) + _dbl(1, 1.5) + _flt(2, 1920.0) + _flt(3, 1080.0) + _int(4, 1) + _int(5, 0)
                      + _flt(6, 0.5) + _flt(7, -2.0), _int(0, 3) + _dbl(1, 0.0) + _int(2, 0xff0d) + _int(4, 1),
                      _int(0, 8) + _int(1, 3) + _str(2, "x"), _tablet),
}
seeds["qdpsound"] = {
    "formats": _int(0, 1) + _int(1, 0) + _len(2, 6, _pcm) + _int(3, 7),
    "stream": _stream(_int(0, 1) + _int(1, 0) + _len(2, 6, _pcm), _int(0, 3) + _int(1, 0) + _len(2, 6, _sample)
                      + _int(3, 9) + _str(4, "t"), _int(0, 5) + _int(1, 3) + _len(2, 3, b"ab"),
                      _int(0, 7) + _int(1, 5) + _str(2, "e")),
}
# The sound client: [flags][piece length - 1] then a channel stream (formats, samples, training).
_opus = _int(0, 1) + _int(1, 1106) + _len(2, 6, _int(18, 48000) + _int(19, 2))
_pcm48 = _int(0, 1) + _int(1, 1000) + _len(2, 6, _int(18, 48000) + _int(19, 2) + _int(20, 16))
def _sound_sample(index, time, payload, kind=b""):
    body = _int(0, 8) + _key(1, 2) + struct.pack("<d", time) + _len(3, 3, payload) + kind
    return _int(0, 3) + _int(1, index) + _len(2, 6, body) + _int(3, 1)
_formats = _int(0, 1) + _int(1, 0) + _len(2, 6, _pcm) + _len(2, 6, _opus) + _len(2, 6, _pcm48)
seeds["qdpsoundclient"] = {
    "pcm": b"\x00\xff" + _stream(_formats, *[_sound_sample(0, 0.02 * i, bytes(3528)) for i in range(4)]),
    "pcm48 cut": b"\x00\x06" + _stream(_formats, *[_sound_sample(2, 0.02 * i, bytes(3840)) for i in range(4)]),
    "opus": b"\x00\xff" + _stream(_formats, *[_sound_sample(1, 0.02 * i, b"\xf8\xff\xfe") for i in range(3)]),
    "recording, muted": b"\x03\x10" + _stream(_formats, _sound_sample(0, 0.0, bytes(64)),
                                              _int(0, 5) + _int(1, 3) + _len(2, 3, b"ab")),
    "attachments": b"\x00\xff" + _stream(_formats, _sound_sample(9, 0.5, bytes(100), _len(4, 6, _pcm48))),
}
_contents = _str(0, "public.utf8-plain-text") + _len(1, 3, b"hello") + _str(0, "public.png") + _len(1, 3, b"")
seeds["qdpclipboard"] = {
    "caps": _int(0, 1) + _str(1, "maxSize") + _str(1, "fileContract") + _int(2, 1000) + _int(2, 1),
    "stream": _stream(_int(0, 2) + _int(1, 5) + _len(2, 6, _contents) + _int(3, 7),
                      _int(0, 4) + _int(1, 5) + _len(2, 6, _contents), _int(0, 5) + _int(1, 5) + _int(2, 0),
                      _int(0, 6) + _int(1, 1) + _int(2, 7) + _int(3, 0) + _int(4, 0) + _int(5, 0)
                      + _len(6, 3, b"block"), _int(0, 9)),
}
def _fstr(s): return _varint(_zz(len(s))) + s.encode()
_entry = _varint(_zz(0x63)) + b"\x01" + _fstr("file") + _varint(_zz(5)) + struct.pack("<II", 1000000000, 1000000001)
seeds["qdpfile"] = {
    "listing": b"\x21\x02" + struct.pack("<iI", 0, 2) + (_varint(_zz(len(_entry))) + _entry) * 2,
    "stream": _stream(b"\x02\x00" + struct.pack("<I", 1) + b"\x02\x02\x5e",
                      b"\x0b\x02" + struct.pack("<iI", 0, 9) + _varint(_zz(300)),
                      b"\x03\x0a\x03\x06" + _fstr("a") + _fstr("b"),
                      b"\x33\x02\x02" + _varint(_zz(12)) + _fstr("C") + _fstr("/c") + struct.pack("<I", 3) + _fstr("C:"),
                      b"\x42\x0e\x00" + _fstr("f") + b"\x0a" + _varint(_zz(5)) + b"\x44\xb8\x17\xc8\x06",
                      b"\x43\x0e" + _fstr("abc"), b"\x2c\x02\xd8\x04\x04\x00\x02\x00\x02"),
}
# The FILE client's receiving side: a receive session (job 0) and a read job (job 1).
_attrs = _varint(_zz(1)) + b"\x00"
seeds["qdpfilesession"] = {
    "tree": _stream(b"\x41\x00" + b"".join(_varint(_zz(v)) for v in (5, 1, 0, 1, 1)),
                    b"\x42\x00\x02" + _fstr("d") + _attrs,
                    b"\x42\x00\x00" + _fstr("f") + _varint(_zz(5)) + _attrs,
                    b"\x43\x00" + _fstr("hello"),
                    b"\x42\x00\x01" + _fstr("l") + _fstr("f") + _attrs,
                    b"\x44\x00", b"\x3e\x00"),
    "hostile": _stream(b"\x42\x00\x00" + _fstr("..") + _varint(_zz(1)) + _attrs,
                       b"\x42\x00\x00" + _fstr("g") + _varint(_zz(2)) + _attrs, b"\x43\x00" + _fstr("toolong"),
                       b"\x44\x00"),
    "read": _stream(b"\x0d\x02" + struct.pack("<i", 0) + _fstr("x" * 40)),
}
# The compressed decoders: the recorded Zlib, ZRLE and Tight updates, and updates written here for the
# encodings the recording server does not send (input: bits, U16 width, U16 height, then updates).
def _update(x, y, w, h, encoding, payload):
    return b"\x00\x00\x00\x01" + struct.pack(">HHHHI", x, y, w, h, encoding & 0xFFFFFFFF) + payload


def _flushed(data):
    c = zlib.compressobj()
    return c.compress(data) + c.flush(zlib.Z_SYNC_FLUSH)


def _with_length(data):
    return struct.pack(">I", len(data)) + data


seeds["rfbdecoders"] = {}
for _name in sorted(os.listdir(_rfb_fixtures)):
    if any(e in _name for e in ("zlib", "zrle", "tight")):
        with open(os.path.join(_rfb_fixtures, _name), "rb") as _f:
            seeds["rfbdecoders"][_name] = _f.read()
_hex_body = _flushed(b"\x10\x20\x30\x00" + b"\x01\x11\x22")
_ultra = struct.pack(">HHHHI", 0, 0, 4, 4, 0xFFFF0005) + b"\x01\x02\x03\x00" + \
    struct.pack(">HHHHI", 0, 0, 2, 1, 0xFFFF0003) + b"\x02" + b"\x01\x02\x03\x00" * 2
_cursor = bytes([1, 2, 3, 0, 4, 5, 6, 0]) + b"\xff\x80"
seeds["rfbdecoders"]["written"] = (
    b"\x20\x00\x20\x00\x10"
    + _update(0, 0, 32, 16, 8, b"\x4a" + struct.pack(">H", len(_hex_body)) + _hex_body + b"\x01" + bytes(16 * 16 * 4))
    + _update(0, 0, 16, 2, 1000, _with_length(_flushed(bytes([0xF0, 0x0F, 0xAA, 0x55]))))
    + _update(0, 0, 4, 2, 1001, _with_length(_flushed(bytes([0x12, 0x34, 0x56, 0x78]))))
    + _update(0, 0, 2, 1, 1002, _with_length(_flushed(b"\x7c\x00\x03\xe0")))
    + _update(2, len(_ultra), 0, 0, 0xFFFF0008, _with_length(zlib.compress(_ultra)))
    + _update(1, 1, 9, 1, -239, bytes(range(36)) + b"\x81\x80")
    + _update(3, 2, 2, 1, 1104, struct.pack(">I", 1000) + _with_length(_flushed(_cursor)))
    + _update(0, 0, 0, 0, 1104, struct.pack(">I", 1000))
    + _update(0, 0, 0, 0, 1104, struct.pack(">I", 3))
    + _update(0, 0, 8, 8, 1011, _with_length(bytes([2]) + bytes(range(1, 129)))))
seeds["rfbdecoders"]["tight"] = (
    b"\x20\x00\x20\x00\x10"
    + _update(0, 0, 32, 16, 7, b"\x80\xff\x00\x00")
    + _update(0, 0, 6, 2, 7, b"\x40\x01\x01\x00\x00\xff\x00\xff\x00\xa4\x00")
    + _update(0, 0, 8, 8, 7, b"\x40\x02" + (lambda d: bytes([len(d) | 0x80, len(d) >> 7]) + d)(_flushed(bytes(8 * 8 * 3))))
    + _update(0, 0, 8, 8, 7, b"\x0f\x00\x10" + bytes(16)))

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

# The reliable UDP transport (docs/nudp.md): a 20-byte header (version 2, type, flags, 0, destination,
# source, number), then a hello body or frames. A size probe (a ping and a padding frame with its count
# in three bytes), an acknowledgement with a stream frame, a hello with a retry's token.
def _nudp_header(kind, flags=0, number=7):
    return struct.pack("<BBBBIIQ", 2, kind, flags, 0, 0x11223344, 0x55667788, number)
_nudp_pad = 1452 - 20 - 1 - 4
seeds["nudpwire"] = {
    "probe": _nudp_header(3) + b"\x03\x00" + bytes([0x80 | (_nudp_pad & 0x7F), 0x80 | ((_nudp_pad >> 7) & 0x7F), _nudp_pad >> 14])
             + bytes(_nudp_pad),
    "ack and stream": _nudp_header(3) + bytes([1, 40, 10, 0x80, 0x80, 0x02, 1, 5, 2, 3]) + bytes([2, 0, 0, 5]) + b"hello",
    "hello": _nudp_header(1) + b"QNUD" + struct.pack("<IHBB", 1 << 22, 32000, 0, 0) + bytes(range(16)) + bytes([16])
             + bytes(range(100, 116)),
}
# The peer data path (docs/peerlink.md): the plain block of a direct stream's hello (a 32-bit length,
# the binary property list of the identity the fuzz target expects, zero filler), candidate texts one a
# line, and a "peerinfo" message.
_hello_identity = plistlib.dumps({"machine_uid": "peer-machine", "token": "fuzz-pairing-token"},
                                 fmt=plistlib.FMT_BINARY)
seeds["peerlink"] = {
    "hello": (struct.pack("<I", len(_hello_identity)) + _hello_identity).ljust(1024, b"\0"),
    "candidates": b"udp://192.0.2.7:41000\nudp://10.0.0.5:41000?type=local\ntcp://[fd00::5]:4000\n"
                  b"tcp://fd00::6:4001\nudp://host.example:5\ntcp://127.0.0.1:70000",
    "peerinfo": plistlib.dumps({"type": "response", "message": "peerinfo", "external_ip": "203.0.113.5",
                                "external_port": 40123,
                                "peerinfo": {"machineuid": "peer-machine", "hyperversion": "1.1",
                                             "external_ip": "198.51.100.4", "internal_ip": "10.0.0.9",
                                             "udp_protocols": ["nudp"], "crypt_methods": ["aes128_cbc"]}},
                               fmt=plistlib.FMT_BINARY),
}
# LAN discovery. A NetBIOS node-status answer as RFC 1002 lays it out: header, the name "*", NBSTAT,
# the name table, the unit id and the statistics.
def _nbname(name, suffix, group):
    return name.ljust(15, b" ") + bytes([suffix]) + struct.pack("!H", 0x8400 if group else 0x0400)
_nbtable = (bytes([3]) + _nbname(b"WORKGROUP", 0, True) + _nbname(b"PC1", 0, False) + _nbname(b"USER", 3, False)
            + bytes([0x52, 0x54, 0, 0x12, 0x34, 0x56]) + bytes(46))
_nbhead = struct.pack("!HHHHHH", 0x1234, 0x8400, 0, 1, 0, 0) + b"\x20CK" + b"A" * 30 + b"\0" + struct.pack("!HHI", 0x21, 1, 0)
seeds["netbiosstatus"] = {
    "answer": _nbhead + struct.pack("!H", len(_nbtable)) + _nbtable,
    "truncated": _nbhead + struct.pack("!H", 200) + bytes([10]) + _nbname(b"ONE", 0, False),
}
# DNS-SD TXT records: a few entries, a uid, an empty string, and a length that runs past the end.
seeds["dnssdtxt"] = {
    "entries": b"\x09txtvers=1\x07uid=M42\x00\x05a=b=c\x02e=",
    "past the end": b"\x03a=b\x10short",
}
# Probe answers: a selector byte (0 RFB, 1 SSH, 2 AMT, 3 ICMP with an IPv4 header, 4 without), then
# the bytes. The ICMP echo reply carries the sweep's 33 data bytes.
_echo_data = b"01234567890123456789012345678901\0"
_echo = struct.pack("!BBHHH", 0, 0, 0, 7, 9) + _echo_data
_ip = struct.pack("!BBHHHBBH4s4s", 0x45, 0, 20 + len(_echo), 0, 0, 64, 1, 0, bytes([10, 0, 0, 5]), bytes([10, 0, 0, 1]))
seeds["probeanswers"] = {
    "rfb": b"\x00RFB 003.008\n",
    "ssh": b"\x01SSH-2.0-OpenSSH_9.2p1\r\n",
    "amt": b"\x02HTTP/1.1 401 Unauthorized\r\nServer: Intel(R) Active Management Technology 11.8.55\r\n"
           b"Content-Length: 0\r\n\r\n",
    "echo reply": b"\x03" + _ip + _echo,
    "unreachable": b"\x04" + struct.pack("!BBHI", 3, 1, 0, 0) + _ip[:20] + struct.pack("!BBHHH", 8, 0, 0, 7, 9),
}

# Label texts with anchor tags: both quotes, spaces in the tag, the short form, an unclosed link.
seeds["linktext"] = {
    "links": b'see <a href="https://a.test/">this</a> and <a  href = \'it"s\' >that</a > now',
    "short": b"<a>home</a> <b>not a tag</b> </a>",
    "unclosed": b'open <a href="x">never closed',
}

# The server storage's files: a selector byte (0 a computer file, whose next byte splits item file and
# device part; 1 one file for every item kind and group list; 2 a uid as UTF-16LE units).
_computer = plistlib.dumps({"serverUid": "A-1", "connectionType": "connectionTypeVNC", "name": "n",
                            "address": "10.0.0.1", "ssh.useTunnel": True, "ssh.tunnelHost": "j",
                            "categories": ["G"]}, fmt=plistlib.FMT_BINARY)
_device = plistlib.dumps({"macAddress": b"\x00\x01", "generic.appSpecificSettings": {"windowState": {"1": {}}}},
                         fmt=plistlib.FMT_XML)
seeds["serverfiles"] = {
    "computer": b"\x00" + bytes([len(_computer) + 1]) + _computer + _device,
    "items": b"\x01" + plistlib.dumps({"ssh.tunnelUID": "S", "rdpTsg.UID": "R", "uid": "C",
                                        "serverUid": "X", "connectionType": "connectionTypeRDP",
                                        "rdp.tsgEnabled": True, "rdp.tsgHost": "g"}, fmt=plistlib.FMT_XML),
    "groups": b"\x01" + plistlib.dumps([{"uid": "G", "name": "n"}, {"kNetScannerType": "kNetScannerTypeStored",
                                         "kNetScannerStoredCategoryUID": "H"}], fmt=plistlib.FMT_BINARY),
    "uid": b"\x02" + "../x\\%\u00e9\x00".encode("utf-16-le"),
}

# Quick-connect texts: each protocol word with and without a port, a port that is no number, a port
# too large, two blanks, a lower-case word, and a UTF-16LE text.
seeds["quickconnect"] = {
    "vnc": b"0f1e2d3c-machine VNC",
    "rdp-port": b"m1 RDP 3390",
    "tarn": b"m1 TARN",
    "not-a-number": b"m1 VNC 59x1 extra",
    "too-large": b"m1 VNC 99999999999999999999",
    "two-blanks": b"m1  VNC 5901",
    "lower-case": b"m1 vnc",
    "utf16": "caf\u00e9 TARN 1".encode("utf-16-le"),
}

# Server certificates in DER, made by the openssl command: a self-signed EC one whose name holds markup,
# and an RSA one.
def _certificate(key_args, subject):
    import tempfile
    with tempfile.TemporaryDirectory() as folder:
        subprocess.run(["openssl", "req", "-x509", "-nodes", "-days", "2", "-utf8", "-subj", subject,
                        "-keyout", os.path.join(folder, "k"), "-outform", "DER", "-out", os.path.join(folder, "c")]
                       + key_args, check=True, capture_output=True)
        with open(os.path.join(folder, "c"), "rb") as f:
            return f.read()


seeds["certsummary"] = {
    "ec": _certificate(["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1"], "/CN=<b>x<\\/b>&/O=Org"),
    "rsa": _certificate(["-newkey", "rsa:1024"], "/CN=rsa.example"),
}

# The clipboard helper's readers: the first byte picks the reader (0 a DIB, 1 HTML for a CF_HTML
# block, 2 a URI list).
_dib = struct.pack("<IiiHHIIiiII", 40, 2, 2, 1, 32, 0, 16, 0, 0, 0, 0) + bytes(range(16))
seeds["clipboardforms"] = {
    "dib": b"\x00" + _dib,
    "html": b"\x01<b>bold</b> and <i>italic</i>",
    "html-markers": b"\x01<html><body><!--StartFragment-->x<!--EndFragment--></body></html>",
    "uris": b"\x02# a comment\r\nfile:///tmp/a%20b.txt\r\nfile://localhost/etc/hosts\r\nhttp://example.invalid/x\r\n",
}

# Stored window states: a set keyed by decimal display identifiers (one record with string values, as
# older files may hold), and a single record, binary and XML.
_window_state = {"windowTopLeftX": 10, "windowTopLeftY": "20", "windowWidth": 800, "windowHeight": 600,
                 "contentWidth": 1600, "contentHeight": 1200, "windowCondition": 1, "isGeometry": True}
seeds["windowstate"] = {
    "set": plistlib.dumps({"0": _window_state, "3": {"windowTopLeftX": "-5", "windowTopLeftY": 0,
                                                     "windowWidth": "1024", "windowHeight": 768}},
                          fmt=plistlib.FMT_BINARY),
    "record": plistlib.dumps(_window_state, fmt=plistlib.FMT_XML),
}

# The Intel decoder's access units: NAL units after 4-byte big-endian lengths (two whole units, and
# one whose length runs past the end).
seeds["intelnal"] = {
    "two-units": struct.pack(">I", 3) + b"\x65\x88\x80" + struct.pack(">I", 2) + b"\x41\x9a",
    "past-end": struct.pack(">I", 9) + b"\x65\x88",
}

# Model files: N3D (a triangle, 16-bit indices), ASCII PLY with a face, and a 3DS mesh.
_n3d_format = struct.pack("<7i6if2BBBi", 1, 3, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0.0, 0, 0, 1, 0, 0)
def _chunk(chunk_id, body): return struct.pack("<HI", chunk_id, len(body) + 6) + body
_tds_mesh = (_chunk(0x4110, struct.pack("<H9f", 3, 0, 0, 0, 1, 0, 0, 0, 1, 0))
             + _chunk(0x4120, struct.pack("<H4H", 1, 0, 1, 2, 0))
             + _chunk(0x4140, struct.pack("<H6f", 3, 0, 0, 1, 0, 0, 1)))
seeds["models"] = {
    "n3d": b"N3D" + struct.pack("<i", 2) + _n3d_format + struct.pack("<iI", 3, 3)
           + struct.pack("<9f", 0, 0, 0, 1, 0, 0, 0, 1, 0) + struct.pack("<3H", 0, 1, 2),
    "ply": b"ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           b"property uchar red\nelement face 1\nproperty list uchar int vertex_index\nend_header\n"
           b"0 0 0 255\n1 0 0 0\n0 1 0 128\n3 0 1 2\n",
    "3ds": _chunk(0x4D4D, _chunk(0x3D3D, _chunk(0x4000, b"tri\0" + _chunk(0x4100, _tds_mesh)))),
}

for target, files in seeds.items():
    folder = os.path.join(out, target)
    os.makedirs(folder, exist_ok=True)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
