// The fake cloud file storage (CloudStoragePeer.h). The script is kept here and written into a
// temporary folder, so the tests depend on no checkout folder.
#include "peers/CloudStoragePeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace peers {

namespace {

const char kCloudStoragePeerScript[] = R"PY(
# Fake cloud file storage for the cloud tests: one TLS server that speaks both dialects of the file API
# (the host decides: a host containing "dropbox" gets the Dropbox dialect, any other the own service's
# dialect under <base>/storage/, beside a minimal gateway under <base>/ that signs sessions in), and a
# plain control server on 127.0.0.1 through which the test acts as "the other device" and injects
# faults. Only on 127.0.0.1.
import argparse, base64, hashlib, json, plistlib, secrets, ssl, sys, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

BLOCK = 4 * 1024 * 1024
ARGS = None
LOCK = threading.Condition()
SESSIONS = set()
REQUESTS = []
FAULTS = []
BACKOFF = {}
WAITING = {}
HOLDS = {}
HELD = {}
CONFIG = {"page_size": 1000, "longpoll_timeout": 30.0}


def content_hash(data):
    total = hashlib.sha256()
    for at in range(0, len(data), BLOCK):
        total.update(hashlib.sha256(data[at:at + BLOCK]).digest())
    return total.hexdigest()


class Store:
    def __init__(self):
        self.entries = {}  # lower-case path -> {"tag", "path", "data", "rev"}
        self.log = []      # lower-case paths in the order they changed
        self.rev = 0
        self.pages = {}

    def touch(self, lower):
        self.log.append(lower)
        LOCK.notify_all()

    def make_parents(self, path):
        parts = path.strip("/").split("/")[:-1]
        for i in range(len(parts)):
            parent = "/" + "/".join(parts[:i + 1])
            entry = self.entries.get(parent.lower())
            if not entry or entry["tag"] == "deleted":
                self.entries[parent.lower()] = {"tag": "folder", "path": parent}
                self.touch(parent.lower())

    def put(self, path, data):
        self.make_parents(path)
        self.rev += 1
        self.entries[path.lower()] = {"tag": "file", "path": path, "data": data, "rev": "%09x" % self.rev}
        self.touch(path.lower())
        return self.metadata(path.lower())

    def mkdir(self, path):
        self.make_parents(path)
        self.entries[path.lower()] = {"tag": "folder", "path": path}
        self.touch(path.lower())
        return self.metadata(path.lower())

    def exists(self, path):
        entry = self.entries.get(path.lower())
        return entry is not None and entry["tag"] != "deleted"

    def delete(self, path):
        lower = path.lower()
        if not self.exists(path):
            return None
        meta = self.metadata(lower)
        for key in sorted(self.entries, reverse=True):
            if (key == lower or key.startswith(lower + "/")) and self.entries[key]["tag"] != "deleted":
                self.entries[key] = {"tag": "deleted", "path": self.entries[key]["path"]}
                self.touch(key)
        return meta

    def metadata(self, lower):
        entry = self.entries[lower]
        meta = {".tag": entry["tag"], "path_display": entry["path"], "path_lower": lower,
                "name": entry["path"].rsplit("/", 1)[-1]}
        if entry["tag"] == "file":
            meta.update({"content_hash": content_hash(entry["data"]), "rev": entry["rev"],
                         "size": len(entry["data"]), "client_modified": "2026-01-02T03:04:05Z",
                         "server_modified": "2026-01-02T03:04:05Z"})
        return meta

    def page(self, entries, position):
        size = max(1, int(CONFIG["page_size"]))
        if len(entries) <= size:
            return {"entries": entries, "cursor": "c%d" % position, "has_more": False}
        token = secrets.token_hex(8)
        self.pages[token] = (entries[size:], position)
        return {"entries": entries[:size], "cursor": "p" + token, "has_more": True}

    def listing(self, include_deleted):
        keys = sorted(k for k, e in self.entries.items() if include_deleted or e["tag"] != "deleted")
        return self.page([self.metadata(k) for k in keys], len(self.log))

    def cont(self, cursor):
        if cursor.startswith("p") and cursor[1:] in self.pages:
            rest, position = self.pages.pop(cursor[1:])
            return self.page(rest, position)
        if not cursor.startswith("c"):
            return None
        start = int(cursor[1:])
        seen = []
        for key in self.log[start:]:
            if key not in seen:
                seen.append(key)
        seen.sort()
        return self.page([self.metadata(k) for k in seen], len(self.log))


STORES = {"own": Store(), "dropbox": Store()}


def take_fault(dialect, endpoint):
    for fault in FAULTS:
        if fault.get("endpoint") not in (endpoint, "*"):
            continue
        if fault.get("dialect") not in (None, dialect):
            continue
        fault["times"] = fault.get("times", 1) - 1
        if fault["times"] <= 0:
            FAULTS.remove(fault)
        return fault.get("action", {})
    return None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, code, payload=b"", kind="application/json", headers=()):
        if isinstance(payload, (dict, list)):
            payload = json.dumps(payload).encode()
        self.send_response(code)
        if kind:
            self.send_header("Content-Type", kind)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        host = (self.headers.get("Host") or "").split(":")[0]
        dialect = "dropbox" if "dropbox" in host else "own"
        path = urlsplit(self.path).path
        if dialect == "dropbox":
            if not path.startswith("/2/files/"):
                return self.reply(404, {"error": "no such endpoint"})
            endpoint = path[len("/2/files/"):]
        else:
            base = ARGS.base.rstrip("/")
            if not path.startswith(base + "/"):
                return self.reply(404, {"error": "no such endpoint"})
            rest = path[len(base) + 1:]
            if not rest.startswith("storage/"):
                return self.gateway(rest, body)
            endpoint = rest[len("storage/"):]
        self.storage(dialect, endpoint, body)

    def session_cookie(self):
        for part in (self.headers.get("Cookie") or "").split(";"):
            name, _, value = part.strip().partition("=")
            if name == "sessionid":
                return value
        return None

    def gateway(self, name, body):
        try:
            params = plistlib.loads(body) if body else {}
        except Exception:
            params = {}
        with LOCK:
            REQUESTS.append({"dialect": "gateway", "endpoint": name, "params_keys": sorted(params)})
        answer = {"status": 0}
        headers = []
        if name == "register":
            sid = secrets.token_hex(16)
            with LOCK:
                SESSIONS.add(sid)
            answer = {"status": 0, "session_id": sid, "login_status": 1, "machineuid": "M-1"}
            headers.append(("Set-Cookie", "sessionid=%s; Path=/; Secure" % sid))
        self.reply(200, plistlib.dumps(answer, fmt=plistlib.FMT_BINARY), "application/x-plist", headers)

    def storage(self, dialect, endpoint, body):
        own = dialect == "own"
        arg_header = "Quendal-API-Arg" if own else "Dropbox-API-Arg"
        try:
            if endpoint in ("upload", "download"):
                args = json.loads(self.headers.get(arg_header) or "{}")
            else:
                args = json.loads(body or b"{}")
        except Exception:
            return self.reply(400, {"error": "bad arguments"})
        record = {"dialect": dialect, "endpoint": endpoint, "args": args, "host": self.headers.get("Host"),
                  "authorization": self.headers.get("Authorization"), "cookie": self.session_cookie() is not None,
                  "arg_type": self.headers.get("Arg-Type"), "content_type": self.headers.get("Content-Type"),
                  "body_length": len(body)}
        with LOCK:
            REQUESTS.append(record)
            action = take_fault(dialect, endpoint)
        if action is not None:
            if "hold" in action:
                name = action["hold"]
                with LOCK:
                    event = HOLDS.setdefault(name, threading.Event())
                    HELD[name] = HELD.get(name, 0) + 1
                event.wait(120)
            if action.get("delay"):
                time.sleep(action["delay"])
            if action.get("close"):
                self.close_connection = True
                return
            if "http" in action:
                return self.reply(action["http"], action.get("body", "").encode(), action.get("type", "text/plain"))
            if "status" in action:
                if endpoint == "download":
                    return self.reply(200, b"", "application/octet-stream",
                                      [("quendal-api-result", json.dumps({"status": action["status"]}))])
                return self.reply(200, {"status": action["status"]})
        # Authorisation: the Dropbox dialect by bearer token (the long-poll carries none), the own
        # service by the gateway session's cookie.
        if own:
            with LOCK:
                valid = self.session_cookie() in SESSIONS
            if not valid:
                if endpoint == "download":
                    return self.reply(200, b"", "application/octet-stream",
                                      [("quendal-api-result", json.dumps({"status": -40002}))])
                return self.reply(200, {"status": -40002})
        elif endpoint != "list_folder/longpoll" and self.headers.get("Authorization") != "Bearer " + ARGS.token:
            return self.reply(401, {"error_summary": "invalid_access_token/"})
        store = STORES[dialect]
        if endpoint == "list_folder/longpoll":
            return self.longpoll(dialect, store, args, own)
        with LOCK:
            result, error = self.operate(store, endpoint, args, body)
            if result is not None and action and "extra_entries" in action:
                result["entries"] = result.get("entries", []) + action["extra_entries"]
            if result is not None and action and "result" in action:
                result = dict(result, **action["result"])
        if error:
            if own:
                status = -40001 if error == "not_found" else -1
                if endpoint == "download":
                    return self.reply(200, b"", "application/octet-stream",
                                      [("quendal-api-result", json.dumps({"status": status}))])
                return self.reply(200, {"status": status})
            return self.reply(409, {"error_summary": error + "/", "error": {".tag": error}})
        if endpoint == "download":
            data = result.pop("__data")
            header = json.dumps(dict(result, status=0) if own else result)
            return self.reply(200, data, "application/octet-stream",
                              [("quendal-api-result" if own else "dropbox-api-result", header)])
        self.reply(200, dict(result, status=0) if own else result)

    def operate(self, store, endpoint, args, body):
        path = args.get("path", "")
        if endpoint == "list_folder":
            return store.listing(bool(args.get("include_deleted"))), None
        if endpoint == "list_folder/continue":
            page = store.cont(args.get("cursor", ""))
            return (page, None) if page is not None else (None, "reset")
        if endpoint == "upload":
            return store.put(path, body), None
        if endpoint == "download":
            if not store.exists(path) or store.entries[path.lower()]["tag"] != "file":
                return None, "not_found"
            return dict(store.metadata(path.lower()), __data=store.entries[path.lower()]["data"]), None
        if endpoint == "delete":
            meta = store.delete(path)
            return (meta, None) if meta else (None, "not_found")
        if endpoint == "create_folder":
            return store.mkdir(path), None
        return None, "unknown_endpoint"

    def longpoll(self, dialect, store, args, own):
        cursor = args.get("cursor") or ""
        deadline = time.time() + float(CONFIG["longpoll_timeout"])
        with LOCK:
            if BACKOFF.get(dialect):
                answer = {"changes": False, "backoff": BACKOFF.pop(dialect)}
            else:
                start = int(cursor[1:]) if cursor.startswith("c") and cursor[1:].isdigit() else -1
                WAITING[dialect] = WAITING.get(dialect, 0) + 1
                while start >= 0 and len(store.log) <= start and time.time() < deadline:
                    LOCK.wait(max(0.0, deadline - time.time()))
                WAITING[dialect] -= 1
                answer = {"changes": start < 0 or len(store.log) > start}
        if own:
            answer["status"] = 0
        self.reply(200, answer)


class Control(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}") if length else {}
        command = urlsplit(self.path).path.strip("/")
        dialect = body.get("dialect", "own")
        answer = {"ok": True}
        if command == "release":
            with LOCK:
                event = HOLDS.setdefault(body["name"], threading.Event())
            event.set()
        else:
            with LOCK:
                store = STORES.get(dialect)
                if command == "put":
                    answer = store.put(body["path"], base64.b64decode(body.get("data", "")))
                elif command == "mkdir":
                    answer = store.mkdir(body["path"])
                elif command == "delete":
                    answer = {"ok": store.delete(body["path"]) is not None}
                elif command == "get":
                    entry = store.entries.get(body["path"].lower())
                    answer = {"exists": bool(entry) and entry["tag"] != "deleted",
                              "tag": entry["tag"] if entry else None,
                              "data": base64.b64encode(entry.get("data", b"")).decode() if entry else ""}
                elif command == "list":
                    answer = {"entries": [store.metadata(k) for k in sorted(store.entries)
                                          if store.entries[k]["tag"] != "deleted"]}
                elif command == "fault":
                    FAULTS.append(body)
                elif command == "clearfaults":
                    FAULTS.clear()
                elif command == "backoff":
                    BACKOFF[dialect] = body["seconds"]
                elif command == "waiting":
                    answer = {"waiting": WAITING.get(dialect, 0)}
                elif command == "expire":
                    SESSIONS.clear()
                elif command == "held":
                    answer = {"held": HELD.get(body["name"], 0)}
                elif command == "requests":
                    answer = {"requests": REQUESTS}
                elif command == "config":
                    CONFIG.update({k: v for k, v in body.items() if k in CONFIG})
                else:
                    answer = {"ok": False, "error": "unknown command " + command}
        payload = json.dumps(answer).encode()
        self.send_response(200)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, default=443)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--token", required=True)
    parser.add_argument("--base", default="/gs")
    parser.add_argument("--control-file", required=True)
    ARGS = parser.parse_args()
    ThreadingHTTPServer.daemon_threads = True
    ThreadingHTTPServer.allow_reuse_address = True
    service = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(ARGS.cert, ARGS.key)
    # The handshake happens in each request's own thread, on its first read.
    service.socket = context.wrap_socket(service.socket, server_side=True, do_handshake_on_connect=False)
    control = ThreadingHTTPServer(("127.0.0.1", 0), Control)
    threading.Thread(target=control.serve_forever, daemon=True).start()
    with open(ARGS.control_file + ".tmp", "w") as out:
        out.write(str(control.server_address[1]))
    import os
    os.rename(ARGS.control_file + ".tmp", ARGS.control_file)
    service.serve_forever()


if __name__ == "__main__":
    main()
)PY";

bool cloudStoragePeerStep(const std::vector<std::string>& arguments, std::string* failure) {
    CommandResult result = runCommand(arguments);
    if (result.ok()) return true;
    if (failure) *failure = arguments[0] + " " + arguments[1] + ": " + result.errors;
    return false;
}

// A certificate authority and a server certificate for both dialects' hosts, made by openssl.
bool makeCertificates(const TempDir& folder, std::string* failure) {
    const std::string f = folder.path() + "/";
    return writeFile(f + "server.ext",
                     std::string("subjectAltName=DNS:") + kCloudOwnHost +
                         ",DNS:api.dropboxapi.com,DNS:content.dropboxapi.com,DNS:notify.dropboxapi.com,"
                         "DNS:localhost,IP:127.0.0.1\n"
                         "extendedKeyUsage=serverAuth\nbasicConstraints=CA:FALSE\n") &&
           cloudStoragePeerStep({"openssl",
                                 "req",
                                 "-x509",
                                 "-newkey",
                                 "ec",
                                 "-pkeyopt",
                                 "ec_paramgen_curve:P-256",
                                 "-nodes",
                                 "-days",
                                 "2",
                                 "-subj",
                                 "/CN=Cloud Test CA",
                                 "-keyout",
                                 f + "ca.key",
                                 "-out",
                                 f + "ca.crt",
                                 "-addext",
                                 "basicConstraints=critical,CA:TRUE",
                                 "-addext",
                                 "keyUsage=critical,keyCertSign,cRLSign"},
                                failure) &&
           cloudStoragePeerStep(
               {"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:P-256", "-nodes", "-subj",
                std::string("/CN=") + kCloudOwnHost, "-keyout", f + "server.key", "-out", f + "server.csr"},
               failure) &&
           cloudStoragePeerStep({"openssl", "x509", "-req", "-in", f + "server.csr", "-CA", f + "ca.crt",
                                 "-CAkey", f + "ca.key", "-CAcreateserial", "-days", "2", "-extfile",
                                 f + "server.ext", "-out", f + "server.crt"},
                                failure);
}

}  // namespace

std::string cloudHostsText() {
    return std::string("127.0.0.1 localhost\n::1 localhost\n127.0.0.1 ") + kCloudOwnHost +
           " api.dropboxapi.com content.dropboxapi.com notify.dropboxapi.com\n";
}

CloudStoragePeer::CloudStoragePeer() = default;

CloudStoragePeer::~CloudStoragePeer() {
    stop();
}

void CloudStoragePeer::stop() {
    (void)process_.stop();  // its exit status says nothing the tests need
}

bool CloudStoragePeer::start(const std::string& token, int port, std::string* failure) {
    if (!folder_.valid()) return false;
    if (!makeCertificates(folder_, failure)) return false;
    const std::string program = folder_.file("cloudfake.py");
    const std::string controlFile = folder_.file("control.port");
    if (!writeFile(program, kCloudStoragePeerScript)) return false;
    port_ = port;
    std::vector<std::string> arguments = {"/usr/bin/python3",
                                          program,
                                          "--port",
                                          std::to_string(port),
                                          "--cert",
                                          folder_.file("server.crt"),
                                          "--key",
                                          folder_.file("server.key"),
                                          "--token",
                                          token,
                                          "--base",
                                          kCloudGatewayPath,
                                          "--control-file",
                                          controlFile};
    if (!process_.start(arguments, folder_.file("cloudfake.log"))) return false;
    // The control file appears (renamed into place) once both servers listen.
    const std::string text = process_.waitForFile(controlFile, 30.0);
    if (!text.empty()) {
        controlPort_ = std::stoi(text);
        return process_.waitForPort(port_) && process_.waitForPort(controlPort_);
    }
    if (failure) *failure = "the fake did not start: " + process_.log();
    return false;
}

std::string CloudStoragePeer::gatewayURL() const {
    std::string url = std::string("https://") + kCloudOwnHost;
    if (port_ != 443) url += ":" + std::to_string(port_);
    return url + kCloudGatewayPath;
}

std::string CloudStoragePeer::control(const std::string& command, const std::string& json) {
    int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return std::string();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(controlPort_));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    std::string reply;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        const std::string request = "POST /" + command +
                                    " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                                    "Content-Type: application/json\r\nContent-Length: " +
                                    std::to_string(json.size()) + "\r\n\r\n" + json;
        size_t sent = 0;
        while (sent < request.size()) {
            ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
            if (n <= 0) break;
            sent += static_cast<size_t>(n);
        }
        char buffer[65536];
        for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;)
            reply.append(buffer, static_cast<size_t>(n));
    }
    ::close(fd);
    const size_t body = reply.find("\r\n\r\n");
    return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

}  // namespace peers
