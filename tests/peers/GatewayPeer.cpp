// The fake cloud gateway (GatewayPeer.h). The script is kept here and written into a temporary
// folder, so the tests depend on no checkout folder.
#include "peers/GatewayPeer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace peers {

namespace {

const char kScript[] = R"PY(
# Fake cloud gateway: answers POSTs by message name from a JSON script with binary property lists,
# records each request as a JSON line before answering. Only on 127.0.0.1.
import argparse, base64, datetime, json, os, plistlib, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

ARGS = None
LOCK = threading.Lock()
SCRIPT = {}
SERVED = {}
IN_FLIGHT = [0]
QUEUED = [0]
LATEST_POLL = [0]
NEXT_EVENT = [0]


def to_json(value):
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_json(v) for v in value]
    if isinstance(value, bytes):
        return {"data": base64.b64encode(value).decode()}
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    return value


def from_json(value):
    if isinstance(value, dict):
        if list(value) == ["$data"]:
            return base64.b64decode(value["$data"])
        return {k: from_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [from_json(v) for v in value]
    return value


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        self.handle_message()

    def do_GET(self):
        self.handle_message()

    def handle_message(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        split = urlsplit(self.path)
        name = split.path.rstrip("/").rsplit("/", 1)[-1]
        record = {"method": self.command, "path": self.path, "body_length": len(body),
                  "headers": [[k, v] for k, v in self.headers.items()]}
        if split.query:
            record["query"] = {k: v for k, v in parse_qs(split.query, keep_blank_values=True).items()}
        if body.startswith(b"bplist00"):
            try:
                record["params"] = to_json(plistlib.loads(body))
            except Exception as error:
                record["params_error"] = str(error)
        elif self.headers.get("Content-Type") == "application/x-www-form-urlencoded":
            record["form_text"] = body.decode("utf-8", "replace")
            record["form"] = parse_qs(record["form_text"], keep_blank_values=True)
        with LOCK:
            key = split.path if split.path in SCRIPT else name
            answers = SCRIPT.get(key) or []
            index = SERVED.get(key, 0)
            SERVED[key] = index + 1
            answer = answers[min(index, len(answers) - 1)] if answers else {"plist": {"status": 0}}
            IN_FLIGHT[0] += 1
            record["in_flight"] = IN_FLIGHT[0]
            poll = 0
            if answer.get("poll"):
                LATEST_POLL[0] += 1
                poll = LATEST_POLL[0]
            else:
                QUEUED[0] += 1
            record["in_flight_queued"] = QUEUED[0]
            with open(ARGS.record, "a") as out:
                out.write(json.dumps(record) + "\n")
        try:
            if poll:
                answer = self.wait_event(poll)
            if answer is None:
                self.close_connection = True
            else:
                self.answer(answer)
        finally:
            with LOCK:
                IN_FLIGHT[0] -= 1
                if not poll:
                    QUEUED[0] -= 1
                with open(ARGS.record + ".sent", "a") as out:
                    out.write(json.dumps({"path": self.path, "name": name}) + "\n")

    def wait_event(self, poll):
        # A long poll: answered with the next pushed event, or dropped once a newer poll came.
        events = os.path.join(os.path.dirname(ARGS.record), "events")
        while True:
            with LOCK:
                if LATEST_POLL[0] != poll:
                    return None
                path = os.path.join(events, "%06d.json" % NEXT_EVENT[0])
                if os.path.exists(path):
                    NEXT_EVENT[0] += 1
                    with open(path) as source:
                        return json.load(source)
            time.sleep(0.01)

    def answer(self, answer):
        if answer.get("hold"):
            release = os.path.join(os.path.dirname(ARGS.record), "release")
            while not os.path.exists(release):
                time.sleep(0.01)
        time.sleep(answer.get("delay", 0))
        if "plist" in answer:
            payload = plistlib.dumps(from_json(answer["plist"]), fmt=plistlib.FMT_BINARY)
            kind = "application/x-plist"
        elif "json" in answer:
            payload, kind = json.dumps(answer["json"]).encode(), "application/json"
        else:
            payload, kind = answer.get("body", "").encode(), "text/html"
        kind = answer.get("type", kind)
        self.send_response(answer.get("http", 200))
        if kind:
            self.send_header("Content-Type", kind)
        for cookie in answer.get("cookies", []):
            self.send_header("Set-Cookie", cookie)
        for field, value in answer.get("headers", []):
            self.send_header(field, value)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    global ARGS, SCRIPT
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--script", required=True)
    parser.add_argument("--record", required=True)
    ARGS = parser.parse_args()
    with open(ARGS.script) as source:
        SCRIPT = json.load(source)
    ThreadingHTTPServer.allow_reuse_address = False
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
)PY";

}  // namespace

GatewayPeer::GatewayPeer() = default;
GatewayPeer::~GatewayPeer() {
    (void)process_.stop();
}

bool GatewayPeer::start(const std::string& script) {
    if (!folder_.valid()) return false;
    const std::string program = folder_.file("gateway.py");
    const std::string scriptFile = folder_.file("script.json");
    recordFile_ = folder_.file("requests.jsonl");
    if (!writeFile(program, kScript) || !writeFile(scriptFile, script) || !writeFile(recordFile_, ""))
        return false;
    auto arguments = [&](int port) {
        return std::vector<std::string>{"/usr/bin/python3", program,    "--port",   std::to_string(port),
                                        "--script",         scriptFile, "--record", recordFile_};
    };
    return startOnFreePort(process_, arguments, folder_.file("gateway.log"), &port_);
}

std::string GatewayPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> GatewayPeer::requests() const {
    // The peer may be appending a record while this reads: only whole lines count.
    return readRecordLines(recordFile_);
}

bool GatewayPeer::pushEvent(const std::string& answer) {
    const std::string folder = folder_.file("events");
    if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return false;
    char name[32];
    std::snprintf(name, sizeof name, "/%06d", events_);
    // Written whole under another name first: the gateway never reads half an event.
    const std::string path = folder + name;
    if (!writeFile(path + ".tmp", answer) ||
        std::rename((path + ".tmp").c_str(), (path + ".json").c_str()) != 0)
        return false;
    ++events_;
    return true;
}

void GatewayPeer::release() {
    (void)writeFile(folder_.file("release"), "1");
}

int GatewayPeer::answersSent(const std::string& name) const {
    // One JSON line per answer, written whole under the fake's lock.
    const std::string text = readFile(recordFile_ + ".sent");
    const std::string field = "\"name\": \"" + name + "\"}";
    int count = 0;
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + field.size()))
        count++;
    return count;
}

std::string GatewayPeer::log() const {
    return process_.log();
}

}  // namespace peers
