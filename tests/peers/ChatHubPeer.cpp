// The fake chat hub (ChatHubPeer.h). The script is kept here and written into a temporary folder, so
// the tests depend on no checkout folder.
#include "peers/ChatHubPeer.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <sstream>

namespace peers {

namespace {

const char kChatHubScript[] = R"PY(
# Fake cloud gateway and chat hub: the gateway's register, machine list and long poll, and a chat hub
# with state on the chat service path. Records each request as a JSON line before answering. Only on
# 127.0.0.1.
import argparse, base64, datetime, json, os, plistlib, threading, time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

CHAT_PATH = "/api/qarvo_chat_service/v1/chat"
ARGS = None
LOCK = threading.Lock()
STATE = {}
HISTORY = {}
NEXT_UID = [1000]
LATEST_POLL = [0]
NEXT_COMMAND = [0]


def to_json(value):
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, list):
        return [to_json(v) for v in value]
    if isinstance(value, bytes):
        return {"data": base64.b64encode(value).decode()}
    if isinstance(value, datetime.datetime):
        return value.strftime("%Y-%m-%dT%H:%M:%SZ")
    return value


def utc(text):
    return datetime.datetime.strptime(text, "%Y-%m-%dT%H:%M:%SZ")


def now():
    return datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None, microsecond=0)


def new_message(chatuid, sender, body, username=None, digest=None):
    NEXT_UID[0] += 1
    message = {"uid": NEXT_UID[0], "from": sender, "type": "chat", "body": body, "status": 0, "ts": now()}
    if username:
        message["username"] = username
    if digest:
        message["hash"] = digest
    HISTORY.setdefault(chatuid, []).append(message)
    return message


def chat_answer(params):
    tag = params.get("tag")
    content = params.get("content") or []
    chatuid = params.get("chatuid")
    if tag == "iq":
        for item in content:
            query = item.get("query")
            if query == "get-chats":
                return {"status": 0, "tag": "iq", "content": [{
                    "query": "set-chats", "selfuid": STATE.get("selfuid"), "users": STATE.get("users", {}),
                    "chats": STATE.get("chats", [])}]}
            if query == "get-history":
                start = item.get("from") or 0
                older = [m for m in HISTORY.get(item.get("chatuid"), []) if not start or m["uid"] < start]
                return {"status": 0, "chatuid": item.get("chatuid"), "tag": "message",
                        "content": older[-int(item.get("count") or 30):]}
            if query == "get-undelivered":
                return {"status": 0, "tag": "iq", "content": []}
        return {"status": 0}
    if tag == "message":
        uids, tmpuids = [], []
        for item in content:
            digest = item.get("hash")
            known = [m for m in HISTORY.get(chatuid, []) if digest and m.get("hash") == digest]
            message = known[0] if known else new_message(chatuid, STATE.get("selfuid"), item.get("body", ""),
                                                          digest=digest)
            uids.append(message["uid"])
            tmpuids.append(item.get("tmpuid"))
        return {"status": 0, "chatuid": chatuid, "tag": "presence",
                "content": [{"type": "sent", "uids": uids, "tmpuids": tmpuids}]}
    if tag == "presence":
        for item in content:
            status = {"delivered": 1, "read": 2}.get(item.get("type"))
            for message in HISTORY.get(chatuid, []):
                if status is not None and message["uid"] in (item.get("uids") or []):
                    message["status"] = max(message["status"], status)
        return {"status": 0}
    return {"status": 0}


def command_answer(command):
    op = command.get("op")
    if op == "say":
        message = new_message(command["chatuid"], command["from"], command["body"], command.get("username"))
        return {"status": 0, "msgtype": "chat", "chatuid": command["chatuid"], "tag": "message",
                "content": [message]}
    if op == "badges":
        return {"status": 0, "msgtype": "badges_update", "counters": command["counters"]}
    return command.get("answer", {"status": 0, "msgtype": "timeout"})


def take_failure():
    path = os.path.join(os.path.dirname(ARGS.record), "fail_chat")
    if not os.path.exists(path):
        return False
    with open(path) as source:
        left = int(source.read().strip() or 0)
    if left <= 0:
        return False
    with open(path + ".tmp", "w") as out:
        out.write(str(left - 1))
    os.replace(path + ".tmp", path)
    return True


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        path = urlsplit(self.path).path
        name = path.rstrip("/").rsplit("/", 1)[-1]
        params = plistlib.loads(body) if body.startswith(b"bplist00") else {}
        record = {"method": self.command, "path": path, "params": to_json(params)}
        poll = 0
        with LOCK:
            with open(ARGS.record, "a") as out:
                out.write(json.dumps(record) + "\n")
            if path == CHAT_PATH:
                answer = None if take_failure() else chat_answer(params)
            elif name == "register":
                answer = {"status": 0, "session_id": "sess-chat-hub-0123456789", "machineuid": "this-pc",
                          "hub_info": {"is_active": True, "activation_url": "https://hub.example.com/activate"}}
            elif name == "machinelist":
                answer = {"status": 0, "machines": STATE.get("machines", [])}
            elif name == "machinelistupdate":
                LATEST_POLL[0] += 1
                poll = LATEST_POLL[0]
                answer = None
            else:
                answer = {"status": 0}
        if poll:
            answer = self.wait_command(poll)
            if answer is None:
                self.close_connection = True
                return
        if answer is None:
            self.send_page(500, b"<html><body>hub failure</body></html>")
            return
        self.send_page(200, plistlib.dumps(answer, fmt=plistlib.FMT_BINARY), "application/x-plist")

    def wait_command(self, poll):
        folder = os.path.join(os.path.dirname(ARGS.record), "commands")
        while True:
            with LOCK:
                if LATEST_POLL[0] != poll:
                    return None
                path = os.path.join(folder, "%06d.json" % NEXT_COMMAND[0])
                if os.path.exists(path):
                    NEXT_COMMAND[0] += 1
                    with open(path) as source:
                        return command_answer(json.load(source))
            time.sleep(0.01)

    def send_page(self, code, payload, kind="text/html"):
        self.send_response(code)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


def main():
    global ARGS, STATE
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--scenario", required=True)
    parser.add_argument("--record", required=True)
    ARGS = parser.parse_args()
    with open(ARGS.scenario) as source:
        STATE = json.load(source)
    for chatuid, messages in STATE.get("history", {}).items():
        for message in messages:
            if "ts" in message:
                message["ts"] = utc(message["ts"])
        HISTORY[chatuid] = sorted(messages, key=lambda m: m["uid"])
    ThreadingHTTPServer.allow_reuse_address = False
    server = ThreadingHTTPServer(("127.0.0.1", ARGS.port), Handler)
    server.daemon_threads = True
    server.serve_forever()


if __name__ == "__main__":
    main()
)PY";

}  // namespace

ChatHubPeer::ChatHubPeer() = default;
ChatHubPeer::~ChatHubPeer() {
    (void)process_.stop();
}

bool ChatHubPeer::start(const std::string& scenario) {
    if (!folder_.valid()) return false;
    const std::string program = folder_.file("chathub.py");
    const std::string scenarioFile = folder_.file("scenario.json");
    recordFile_ = folder_.file("requests.jsonl");
    if (!writeFile(program, kChatHubScript) || !writeFile(scenarioFile, scenario) ||
        !writeFile(recordFile_, ""))
        return false;
    if (::mkdir(folder_.file("commands").c_str(), 0700) != 0 && errno != EEXIST) return false;
    auto arguments = [&](int port) {
        return std::vector<std::string>{"/usr/bin/python3", program,      "--port",   std::to_string(port),
                                        "--scenario",       scenarioFile, "--record", recordFile_};
    };
    return startOnFreePort(process_, arguments, folder_.file("chathub.log"), &port_);
}

std::string ChatHubPeer::url(const std::string& path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<std::string> ChatHubPeer::requests() const {
    // The peer may be appending a record while this reads: only whole lines count.
    return readRecordLines(recordFile_);
}

bool ChatHubPeer::command(const std::string& command) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06d", commands_);
    // Written whole under another name first: the hub never reads half a command.
    const std::string path = folder_.file("commands") + name;
    if (!writeFile(path + ".tmp", command) ||
        std::rename((path + ".tmp").c_str(), (path + ".json").c_str()) != 0)
        return false;
    ++commands_;
    return true;
}

bool ChatHubPeer::failChatRequests(int count) {
    const std::string path = folder_.file("fail_chat");
    return writeFile(path + ".tmp", std::to_string(count)) &&
           std::rename((path + ".tmp").c_str(), path.c_str()) == 0;
}

std::string ChatHubPeer::log() const {
    return process_.log();
}

}  // namespace peers
