// The scripted HTTP/1.1 server of the client tests and the benchmark: python3's http.server (with
// its ssl module for TLS) on 127.0.0.1 and a free port. The script is kept here and written into a
// temporary folder, so the tests depend on no checkout folder.
#include "peers/HTTPTestServer.h"

#include <cstdlib>

namespace peers {

namespace {

const char kHTTPServerScript[] = R"PY(
# Scripted HTTP/1.1 server for the client tests: routes by path, counts accepted connections into a
# file, serves TLS with --cert/--key. Only on 127.0.0.1.
import argparse, gzip, hashlib, json, os, socket, ssl, sys, threading, time, zlib
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit, parse_qs

ARGS = None
COUNT_LOCK = threading.Lock()
CONNECTIONS = 0
REALM = "quendal-tests"
NONCE = "dcd98b7102dd2f0e8b11d0f600bfb0c093"
USER, PASSWORD = "Mufasa", "Circle Of Life"


def pattern(n):
    return bytes(i % 251 for i in range(n))


def md5(text):
    return hashlib.md5(text.encode()).hexdigest()


def digest_params(value):
    params = {}
    for part in value[len("Digest "):].split(","):
        if "=" in part:
            k, v = part.strip().split("=", 1)
            params[k.strip().lower()] = v.strip().strip('"')
    return params


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    disable_nagle_algorithm = True

    def setup(self):
        if hasattr(self.request, "do_handshake"):
            self.request.settimeout(30)
            self.request.do_handshake()
            self.request.settimeout(None)
        super().setup()
        self.counted = False

    def count(self):
        # Counted at its first request, before any answer, so a connection that sends nothing (a
        # probe of the port) is not counted.
        global CONNECTIONS
        if self.counted:
            return
        self.counted = True
        with COUNT_LOCK:
            CONNECTIONS += 1
            tmp = ARGS.count_file + ".tmp"
            with open(tmp, "w") as f:
                f.write(str(CONNECTIONS))
            os.replace(tmp, ARGS.count_file)

    def log_message(self, *args):
        pass

    def raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()

    def head(self, status, fields, reason="X", body=b""):
        lines = ["HTTP/1.1 %d %s" % (status, reason)] + ["%s: %s" % f for f in fields]
        self.raw(("\r\n".join(lines) + "\r\n\r\n").encode() + body)

    def body_of_request(self):
        n = int(self.headers.get("Content-Length", "0") or 0)
        return self.rfile.read(n) if n else b""

    def do_HEAD(self):
        self.route()

    def do_GET(self):
        self.route()

    def do_POST(self):
        self.route()

    def do_PUT(self):
        self.route()

    def route(self):
        self.count()
        url = urlsplit(self.path)
        q = {k: v[0] for k, v in parse_qs(url.query).items()}
        self.request_body = self.body_of_request()
        name = "r_" + url.path.strip("/").replace("-", "_")
        getattr(self, name, self.r_notfound)(q)

    def send_body(self, status, body, fields=()):
        # Header and body in one write: no small-segment delays on kept-alive connections.
        self.head(status, [("Content-Length", str(len(body)))] + list(fields),
                  body=b"" if self.command == "HEAD" else body)

    def r_notfound(self, q):
        self.send_body(404, b"not found")

    def r_len(self, q):
        self.send_body(200, pattern(int(q.get("n", "0"))))

    def r_bulk(self, q):
        n = int(q.get("n", "0"))
        self.head(200, [("Content-Length", str(n))])
        piece = bytes(1 << 20)
        while n > 0:
            self.raw(piece[:min(n, len(piece))])
            n -= len(piece)

    def r_echo(self, q):
        info = {"method": self.command, "target": self.path, "body": self.request_body.decode("latin-1"),
                "headers": [[k, v] for k, v in self.headers.items()]}
        self.send_body(200, json.dumps(info).encode(), [("Content-Type", "application/json")])

    def r_chunked(self, q):
        n = int(q.get("n", "0"))
        data = pattern(n)
        if q.get("gzip"):
            data = gzip.compress(data)
        fields = [("Transfer-Encoding", q.get("te", "chunked"))]
        if q.get("gzip"):
            fields.append(("Content-Encoding", q.get("ce", "gzip")))
        self.head(200, fields)
        step = int(q.get("step", "1000"))
        for i in range(0, len(data), step):
            piece = data[i:i + step]
            self.raw(b"%x;ext=1\r\n" % len(piece) + piece + b"\r\n")
        if q.get("nolast"):
            self.close_connection = True
            return
        self.raw(b"0\r\n" + (b"X-Trailer: yes\r\n" if q.get("trailer") else b"") + b"\r\n")

    def r_coded(self, q):
        data = pattern(int(q.get("n", "0")))
        coding = q.get("ce", "gzip")
        packed = zlib.compress(data) if coding.lower() == "deflate" else gzip.compress(data)
        if q.get("cut"):
            packed = packed[: len(packed) // 2]
        self.send_body(200, packed, [("Content-Encoding", coding)])
        if q.get("cut"):
            self.close_connection = True

    def r_bomb(self, q):
        packed = gzip.compress(bytes(int(q.get("n", "0"))))
        self.send_body(200, packed, [("Content-Encoding", "gzip")])

    def r_eof(self, q):
        self.head(200, [("Connection", "close")])
        self.raw(pattern(int(q.get("n", "0"))))
        self.close_connection = True

    def r_short(self, q):
        n = int(q.get("n", "0"))
        self.head(200, [("Content-Length", str(n + 10))])
        self.raw(pattern(n))
        self.close_connection = True

    def r_interim(self, q):
        self.raw(b"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 103 Early Hints\r\nLink: </a>\r\n\r\n")
        self.send_body(200, b"after interim answers")

    def r_nocontent(self, q):
        self.head(204, [])

    def r_badlength(self, q):
        self.head(200, [("Content-Length", q.get("v", "x"))])
        self.close_connection = True

    def r_connection(self, q):
        self.send_body(200, b"abc", [("Connection", q.get("v", "keep-alive"))])
        if q.get("v", "").lower() == "close":
            self.close_connection = True

    def r_http10(self, q):
        # An HTTP/1.0 answer on a connection the server keeps open.
        self.raw(b"HTTP/1.0 200 OK\r\nContent-Length: 3\r\n\r\nabc")

    def r_then_close(self, q):
        self.send_body(200, b"once")
        self.close_connection = True

    def r_redirect(self, q):
        fields = [("Location", q["to"])] if "to" in q else []
        self.send_body(int(q.get("code", "302")), b"moved", fields)

    def r_chain(self, q):
        n = int(q.get("n", "0"))
        if n <= 0:
            self.send_body(200, b"done")
        else:
            self.send_body(302, b"again", [("Location", "/chain?n=%d" % (n - 1))])

    def r_setcookie(self, q):
        self.send_body(200, b"cookie", [("Set-Cookie", "flavour=oat; Path=/")])

    def r_basic(self, q):
        self.send_body(401, b"who", [("WWW-Authenticate", 'Basic realm="%s"' % REALM)])

    def r_digest(self, q):
        value = self.headers.get("Authorization", "")
        if value.startswith("Digest "):
            p = digest_params(value)
            ha1 = md5("%s:%s:%s" % (USER, REALM, PASSWORD))
            ha2 = md5("%s:%s" % (self.command, p.get("uri", "")))
            want = md5(":".join([ha1, NONCE, p.get("nc", ""), p.get("cnonce", ""), p.get("qop", ""), ha2]))
            if p.get("username") == USER and p.get("response") == want and p.get("uri") == self.path:
                self.send_body(200, b"welcome")
                return
        challenge = 'Digest realm="%s", qop="auth", nonce="%s", opaque="5ccc069c403ebaf9f0171e9517f40e41"' % (
            REALM, NONCE)
        self.send_body(401, b"denied", [("WWW-Authenticate", challenge)])

    def r_slow(self, q):
        self.head(200, [("Content-Length", "1000000")])
        self.raw(pattern(1000))
        # Holds the connection until the client goes away.
        self.connection.settimeout(60)
        try:
            self.connection.recv(1)
        except Exception:
            pass
        self.close_connection = True


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--count-file", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    ARGS = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    if ARGS.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(ARGS.cert, ARGS.key)
        server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    server.serve_forever()


if __name__ == "__main__":
    main()
)PY";

}  // namespace

HTTPTestServer::HTTPTestServer() = default;
HTTPTestServer::~HTTPTestServer() {
    (void)process_.stop();
}

bool HTTPTestServer::start(const std::string& certificate, const std::string& key) {
    if (!folder_.valid()) return false;
    const std::string script = folder_.file("server.py");
    if (!writeFile(script, kHTTPServerScript)) return false;
    countFile_ = folder_.file("connections");
    auto arguments = [&](int port) {
        std::vector<std::string> list = {"/usr/bin/python3",   script,         "--port",
                                         std::to_string(port), "--count-file", countFile_};
        if (!certificate.empty()) list.insert(list.end(), {"--cert", certificate, "--key", key});
        return list;
    };
    return startOnFreePort(process_, arguments, folder_.file("server.log"), &port_);
}

int HTTPTestServer::connections() const {
    const std::string text = readFile(countFile_);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

std::string HTTPTestServer::log() const {
    return process_.log();
}

}  // namespace peers
