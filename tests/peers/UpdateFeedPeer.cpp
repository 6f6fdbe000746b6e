// The fake update feed (UpdateFeedPeer.h). The script is kept here and written into a temporary
// folder, so the tests depend on no checkout folder.
#include "peers/UpdateFeedPeer.h"

#include <sstream>

namespace peers {

namespace {

const char kUpdateFeedScript[] = R"PY(
# Fake update feed: makes a test PKI and signed installers with the openssl tool, writes one feed per
# case, records every request as a JSON line, and serves the folder on 127.0.0.1 (faults by path).
import argparse, hashlib, json, os, struct, subprocess, threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ARGS = None
LOCK = threading.Lock()
OPENSSL = "/usr/bin/openssl"
OSSLSIGNCODE = "/usr/bin/osslsigncode"


def run(*args):
    subprocess.run([OPENSSL] + list(args), check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def write(path, data):
    with open(path, "wb" if isinstance(data, bytes) else "w") as out:
        out.write(data)


def make_ca(root, name, subject):
    key, crt = os.path.join(root, name + ".key"), os.path.join(root, name + ".crt")
    run("req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key,
        "-out", crt, "-days", "30", "-subj", subject, "-addext", "basicConstraints=critical,CA:TRUE",
        "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, crt


def make_signer(root, name, subject, ca_key, ca_crt, serial):
    key, csr, crt = (os.path.join(root, name + ext) for ext in (".key", ".csr", ".crt"))
    ext = os.path.join(root, name + ".ext")
    write(ext, "basicConstraints=CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=codeSigning\n")
    run("req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout", key, "-out", csr,
        "-subj", subject)
    run("x509", "-req", "-in", csr, "-CA", ca_crt, "-CAkey", ca_key, "-set_serial", str(serial), "-days", "30",
        "-extfile", ext, "-out", crt)
    return key, crt


def sign(path, key, crt):
    run("cms", "-sign", "-binary", "-in", path, "-signer", crt, "-inkey", key, "-outform", "DER", "-out",
        path + ".p7s")


def sign_pe(source, target, key, crt):
    subprocess.run([OSSLSIGNCODE, "sign", "-certs", crt, "-key", key, "-h", "sha256", "-in", source, "-out", target],
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def key_pin(crt):
    # SHA-256 of the certificate's DER SubjectPublicKeyInfo, as hex.
    pem = subprocess.run([OPENSSL, "x509", "-in", crt, "-pubkey", "-noout"], check=True, capture_output=True).stdout
    der = subprocess.run([OPENSSL, "pkey", "-pubin", "-outform", "DER"], input=pem, check=True,
                         capture_output=True).stdout
    return hashlib.sha256(der).hexdigest()


def pe_image(payload, wide=False):
    # A PE32 (or PE32+) image with one data section: a DOS header pointing at the PE header, the file
    # header, an optional header with 16 data directories (all empty), one section header, the section.
    dos = bytearray(0x80)
    dos[0:2] = b"MZ"
    struct.pack_into("<I", dos, 0x3C, 0x80)
    align, headers = 0x200, 0x400
    raw = payload + b"\0" * (-len(payload) % align)
    image_size = 0x1000 + ((len(raw) + 0xFFF) & ~0xFFF)
    if wide:
        file_header = struct.pack("<HHIIIHH", 0x8664, 1, 0, 0, 0, 240, 0x0022)
        optional = struct.pack("<HBBIIIIIQIIHHHHHHIIIIHHQQQQII", 0x20B, 14, 0, len(raw), 0, 0, 0x1000, 0x1000,
                               0x140000000, 0x1000, align, 6, 0, 0, 0, 6, 0, 0, image_size, headers, 0, 2, 0,
                               0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    else:
        file_header = struct.pack("<HHIIIHH", 0x14C, 1, 0, 0, 0, 224, 0x0102)
        optional = struct.pack("<HBBIIIIIIIIIHHHHHHIIIIHHIIIIII", 0x10B, 14, 0, len(raw), 0, 0, 0x1000, 0x1000,
                               0x2000, 0x400000, 0x1000, align, 6, 0, 0, 0, 6, 0, 0, image_size, headers, 0, 2, 0,
                               0x100000, 0x1000, 0x100000, 0x1000, 0, 16)
    optional += b"\0" * 128
    section = struct.pack("<8sIIIIIIHHI", b".data", len(payload), 0x1000, len(raw), headers, 0, 0, 0, 0, 0xC0000040)
    head = bytes(dos) + b"PE\0\0" + file_header + optional + section
    return head + b"\0" * (headers - len(head)) + raw


def make_crl(root, ca_key, ca_crt, revoked_crt):
    db = os.path.join(root, "crldb")
    os.makedirs(db, exist_ok=True)
    index = os.path.join(db, "index.txt")
    write(index, "")
    write(os.path.join(db, "crlnumber"), "1000\n")
    conf = os.path.join(db, "ca.cnf")
    write(conf, "[ca]\ndefault_ca=test\n[test]\ndatabase=%s\ncrlnumber=%s\ndefault_md=sha256\n"
          "default_crl_days=30\n" % (index, os.path.join(db, "crlnumber")))
    run("ca", "-config", conf, "-keyfile", ca_key, "-cert", ca_crt, "-revoke", revoked_crt)
    run("ca", "-config", conf, "-keyfile", ca_key, "-cert", ca_crt, "-gencrl", "-out", os.path.join(root, "crl.pem"))


def installer(size, seed):
    block = bytes((i * 7 + seed) % 256 for i in range(65536))
    return (block * (size // len(block) + 1))[:size]


def feed(build, short, url, length, notes=True, enclosure=True, extra=""):
    notes_line = "<sparkle:releaseNotesLink>%s</sparkle:releaseNotesLink>" % ARGS.base_url("/notes.html") if notes else ""
    enc = ('<enclosure url="%s" length="%s" type="application/octet-stream" sparkle:version="%s" '
           'sparkle:shortVersionString="%s"/>' % (url, length, build, short)) if enclosure else ""
    return ('<?xml version="1.0" encoding="utf-8"?>\n<rss version="2.0" '
            'xmlns:sparkle="http://quendal.test/xml-namespaces/sparkle">\n<channel><title>Quendal</title>'
            '<item><title>Version %s</title>%s%s%s</item></channel></rss>\n' % (short, notes_line, enc, extra))


def prepare(root):
    files = os.path.join(root, "files")
    feeds = os.path.join(root, "appcast")
    os.makedirs(files, exist_ok=True)
    os.makedirs(feeds, exist_ok=True)
    pki = os.path.join(root, "pki")
    os.makedirs(pki, exist_ok=True)
    ca_key, ca_crt = make_ca(pki, "ca", "/O=Quendal Test/CN=Quendal Test Code CA")
    other_key, other_crt = make_ca(pki, "otherca", "/O=Corvend/CN=Corvend Root")
    good = make_signer(pki, "good", "/O=Corvend/CN=Corvend", ca_key, ca_crt, 11)
    alike = make_signer(pki, "alike", "/O=Corvend Tools Ltd/CN=Corvend Tools", ca_key, ca_crt, 12)
    lower = make_signer(pki, "lower", "/O=corvend/CN=corvend", ca_key, ca_crt, 13)
    wrong = make_signer(pki, "wrong", "/O=Other Maker/CN=Other Maker", ca_key, ca_crt, 14)
    revoked = make_signer(pki, "revoked", "/O=Corvend/CN=Corvend", ca_key, ca_crt, 15)
    stranger = make_signer(pki, "stranger", "/O=Corvend/CN=Corvend", other_key, other_crt, 16)
    make_crl(root, ca_key, ca_crt, revoked[1])
    write(os.path.join(root, "ca.crt"), open(ca_crt).read())
    base = ARGS.base_url
    size = 300000
    cases = {  # name -> (file, signer or None)
        "Setup.exe": good, "LookAlike.exe": alike, "LowerCase.exe": lower, "Wrong.exe": wrong,
        "Revoked.exe": revoked, "UnknownCA.exe": stranger, "Unsigned.exe": None, "Tampered.exe": good,
    }
    for seed, (name, signer) in enumerate(sorted(cases.items())):
        path = os.path.join(files, name)
        write(path, installer(size, seed))
        if signer:
            sign(path, *signer)
    with open(os.path.join(files, "Tampered.exe"), "r+b") as tampered:
        tampered.seek(1000)
        tampered.write(b"X")
    # PE images that carry their signature (no ".p7s"), signed with osslsigncode.
    pe_cases = {
        "PESetup.exe": good, "PELookAlike.exe": alike, "PEWrong.exe": wrong, "PERevoked.exe": revoked,
        "PEUnknownCA.exe": stranger, "PEUnsigned.exe": None, "PETampered.exe": good, "PEChecksum.exe": good,
        "PETrailing.exe": good, "PE64Setup.exe": good,
    }
    for seed, (name, signer) in enumerate(sorted(pe_cases.items())):
        path = os.path.join(files, name)
        write(path + ".in", pe_image(installer(size, seed + 20), wide=name.startswith("PE64")))
        if signer:
            sign_pe(path + ".in", path, *signer)
            os.unlink(path + ".in")
        else:
            os.rename(path + ".in", path)
    with open(os.path.join(files, "PETampered.exe"), "r+b") as tampered:  # a byte of the section
        tampered.seek(0x400 + 1000)
        tampered.write(b"X")
    with open(os.path.join(files, "PEChecksum.exe"), "r+b") as checksum:  # the header checksum only
        checksum.seek(0x80 + 24 + 64)
        checksum.write(b"\x12\x34\x56\x78")
    with open(os.path.join(files, "PETrailing.exe"), "ab") as trailing:  # bytes behind the signature
        trailing.write(b"unsigned tail")
    for name in pe_cases:
        stem = name.rsplit(".", 1)[0].lower()
        length = os.path.getsize(os.path.join(files, name))
        write(os.path.join(feeds, stem + ".xml"), feed(200, "2.0.0", base("/files/" + name), length))
    write(os.path.join(root, "good.pin"), key_pin(good[1]))
    write(os.path.join(root, "revoked.pin"), key_pin(revoked[1]))
    if ARGS.big > 0:
        big = os.path.join(files, "Big.bin")
        block = installer(1 << 20, 3)
        with open(big, "wb") as out:
            left = ARGS.big
            while left > 0:
                out.write(block[:min(left, len(block))])
                left -= len(block)
        sign(big, *good)
        # The same length as a PE image carrying its signature, for the PE check's benchmark.
        payload = (block * (ARGS.big // len(block) + 1))[:ARGS.big]
        write(big + ".pe", pe_image(payload))
        sign_pe(big + ".pe", os.path.join(files, "BigPE.exe"), *good)
        os.unlink(big + ".pe")
    write(os.path.join(root, "notes.html"), "<h1>What is new</h1><p>Faster.</p>")
    for name in cases:
        stem = name.rsplit(".", 1)[0].lower()
        write(os.path.join(feeds, stem + ".xml"), feed(200, "2.0.0", base("/files/" + name), size))
    write(os.path.join(feeds, "cut.xml"), feed(200, "2.0.0", base("/cut/Setup.exe"), size))
    write(os.path.join(feeds, "wronglength.xml"), feed(200, "2.0.0", base("/files/Setup.exe"), size + 1))
    write(os.path.join(feeds, "toolong.xml"), feed(200, "2.0.0", base("/files/Setup.exe"), size - 100000))
    write(os.path.join(feeds, "zerolength.xml"), feed(200, "2.0.0", base("/files/Setup.exe"), 0))
    write(os.path.join(feeds, "noenclosure.xml"), feed(200, "2.0.0", "", 0, enclosure=False))
    write(os.path.join(feeds, "uptodate.xml"), feed(100, "1.0.0", base("/files/Setup.exe"), size))
    write(os.path.join(feeds, "nonotes.xml"), feed(200, "2.0.0", base("/files/Setup.exe"), size, notes=False))
    write(os.path.join(feeds, "malformed.xml"), "<rss><channel><item><title>x</title></channel>")
    write(os.path.join(feeds, "noitem.xml"), "<rss><channel><title>none</title></channel><channel/></rss>")
    write(os.path.join(feeds, "secondchannel.xml"),
          feed(200, "2.0.0", base("/files/Setup.exe"), size).replace("<channel>", "<channel><title>e</title></channel><channel>", 1))
    if ARGS.big > 0:
        write(os.path.join(feeds, "big.xml"), feed(200, "2.0.0", base("/files/Big.bin"), ARGS.big))
    write(os.path.join(root, "ready"), "1")


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_GET(self):
        parts = urlsplit(self.path)
        record = {"path": parts.path}
        if parts.query:
            record["query"] = parse_qs(parts.query, keep_blank_values=True)
        with LOCK:
            with open(ARGS.record, "a") as out:
                out.write(json.dumps(record) + "\n")
        cut = parts.path.startswith("/cut/")
        relative = "/files/" + parts.path[len("/cut/"):] if cut else parts.path
        path = os.path.realpath(os.path.join(ARGS.root, relative.lstrip("/")))
        if not path.startswith(os.path.realpath(ARGS.root) + os.sep) or not os.path.isfile(path):
            body = b"not found"
            self.send_response(404)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)
            return
        size = os.path.getsize(path)
        self.send_response(200)
        self.send_header("Content-Type", "application/octet-stream")
        self.send_header("Content-Length", str(size))
        self.end_headers()
        left = size // 2 if cut else size
        with open(path, "rb") as source:
            while left > 0:
                chunk = source.read(min(left, 1 << 20))
                if not chunk:
                    break
                self.wfile.write(chunk)
                left -= len(chunk)
        if cut:
            self.wfile.flush()
            self.close_connection = True


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--root", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--big", type=int, default=0)
    ARGS = parser.parse_args()
    ARGS.base_url = lambda path: "http://127.0.0.1:%d%s" % (ARGS.port, path)
    ThreadingHTTPServer.allow_reuse_address = False
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    if not os.path.exists(os.path.join(ARGS.root, "ready")):
        prepare(ARGS.root)
    server.serve_forever()


if __name__ == "__main__":
    main()
)PY";

}  // namespace

UpdateFeedPeer::UpdateFeedPeer() = default;
UpdateFeedPeer::~UpdateFeedPeer() {
    (void)process_.stop();
}

bool UpdateFeedPeer::start(long long bigSize) {
    if (!folder_.valid()) return false;
    const std::string program = folder_.file("feed.py");
    root_ = folder_.file("root");
    recordFile_ = folder_.file("requests.jsonl");
    if (!writeFile(program, kUpdateFeedScript) || !writeFile(recordFile_, "")) return false;
    const std::string make = "mkdir -p '" + root_ + "'";
    if (runCommand({"/bin/sh", "-c", make}).exitCode != 0) return false;
    auto arguments = [&](int port) {
        return std::vector<std::string>{
            "/usr/bin/python3", program,     "--port", std::to_string(port),   "--root", root_,
            "--record",         recordFile_, "--big",  std::to_string(bigSize)};
    };
    // The server binds before it prepares the folder: wait for both.
    if (!startOnFreePort(process_, arguments, folder_.file("feed.log"), &port_)) return false;
    return !process_.waitForFile(root_ + "/ready", 120.0).empty();
}

std::string UpdateFeedPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> UpdateFeedPeer::requests() const {
    // The peer may be appending a record while this reads: only whole lines count.
    return readRecordLines(recordFile_);
}

std::string UpdateFeedPeer::log() const {
    return process_.log();
}

}  // namespace peers
