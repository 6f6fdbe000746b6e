// The fake relay of the peer data path's tests (RelayPeer.h). The script is kept here and written into
// a temporary folder, so the tests depend on no checkout folder.
#include "peers/RelayPeer.h"

#include <cstdlib>
#include <sstream>

namespace peers {

namespace {

const char kRelayScript[] = R"PY(
# Fake relay of the peer data path: pairs a client and a server by token over TCP and WebSocket
# entries on 127.0.0.1 and relays between them. Records every event as a JSON line.
import argparse, asyncio, base64, http, json, os, plistlib, struct
import websockets

ARGS = None
SCRIPT = {}
SESSIONS = {}
ROUTE = "VTMTUNNELROUTE"


def to_json(value):
    if isinstance(value, dict):
        return {str(k): to_json(v) for k, v in value.items()}
    if isinstance(value, (list, tuple)):
        return [to_json(v) for v in value]
    if isinstance(value, bytes):
        return {"data": base64.b64encode(value).decode()}
    return value


def record(event):
    with open(ARGS.record, "a") as out:
        out.write(json.dumps(to_json(event)) + "\n")


def frame(obj):
    body = plistlib.dumps(obj, fmt=plistlib.FMT_BINARY)
    return struct.pack("<I", len(body)) + body


class Side:
    def __init__(self, kind, peer, cookie=None):
        self.kind, self.peer, self.cookie = kind, peer, cookie
        self.buffer = bytearray()
        self.info, self.role = None, None
        self.raw = 0
        self.done = asyncio.get_running_loop().create_future()

    async def read_frame(self):
        while len(self.buffer) < 4:
            if not await self.fill():
                return None, None
        length = struct.unpack("<I", bytes(self.buffer[:4]))[0]
        while len(self.buffer) < 4 + length:
            if not await self.fill():
                return None, None
        raw = bytes(self.buffer[:4 + length])
        del self.buffer[:4 + length]
        return plistlib.loads(raw[4:]), raw

    async def fill(self):
        chunk = await self.read_some()
        if not chunk:
            return False
        self.buffer += chunk
        return True

    def finish(self):
        if not self.done.done():
            self.done.set_result(True)


class TCPSide(Side):
    def __init__(self, reader, writer):
        super().__init__("tcp", list(writer.get_extra_info("peername")[:2]))
        self.reader, self.writer = reader, writer

    async def read_some(self):
        try:
            return await self.reader.read(65536)
        except Exception:
            return b""

    async def write(self, data):
        self.writer.write(data)
        await self.writer.drain()

    async def close(self):
        self.writer.close()
        self.finish()

    async def idle(self):
        while await self.read_some():
            pass


class WSSide(Side):
    def __init__(self, ws):
        super().__init__("ws", list(ws.remote_address[:2]), ws.request_headers.get("Cookie"))
        self.ws = ws

    async def read_some(self):
        while True:
            try:
                message = await self.ws.recv()
            except Exception:
                return b""
            if isinstance(message, str):
                record({"event": "text", "role": self.role})
                return b""
            if message:
                return message

    async def write(self, data):
        await self.ws.send(data)

    async def close(self):
        await self.ws.close()
        self.finish()

    async def idle(self):
        try:
            async for _ in self.ws:
                pass
        except Exception:
            pass


def describe(side):
    inner = {"external_ip": side.peer[0], "proto": side.kind, "clientinfo": "relay-test",
             "machineuid": side.info.get("machineuid"), "hyperversion": side.info.get("hyperversion"),
             "internal_ip": side.info.get("internal_ip"), "udp_protocols": side.info.get("udp_protocols"),
             "crypt_methods": side.info.get("crypt_methods")}
    return {k: v for k, v in inner.items() if v is not None}


def apply(target, changes):
    for key, value in (changes or {}).items():
        if value is None:
            target.pop(key, None)
        else:
            target[key] = value
    return target


async def send_peerinfo(side, other):
    if SCRIPT.get("ping_before_peerinfo") and isinstance(side, WSSide):
        waiter = await side.ws.ping(b"relay-ping")
        await asyncio.wait_for(waiter, 20)
        record({"event": "pong", "role": side.role})
    if SCRIPT.get("bad_message_to") == side.role:
        await side.write(frame({"foo": 1}))
        return
    inner = apply(describe(other), SCRIPT.get("peerinfo", {}).get(side.role))
    outer = {"type": "response", "message": "peerinfo", "peerinfo": inner,
             "external_ip": side.peer[0], "external_port": side.peer[1]}
    await side.write(frame(apply(outer, SCRIPT.get("external", {}).get(side.role))))
    if SCRIPT.get("close_after_peerinfo") == side.role:
        await side.close()


async def forward(source, target):
    tunnel = False
    held = b""
    while True:
        if not tunnel:
            message, raw = await source.read_frame()
            if message is None:
                break
            record({"event": "message", "from": source.role, "message": message})
            if message.get("message") == "starttunnel":
                tunnel = True
                record({"event": "tunnel", "from": source.role})
                if SCRIPT.get("join_tunnel_answer") and source.role == "server":
                    held = raw
                    continue
            await target.write(raw)
            continue
        if source.buffer:
            data = bytes(source.buffer)
            source.buffer.clear()
        else:
            data = await source.read_some()
        if not data:
            break
        source.raw += len(data)
        await target.write(held + data)
        held = b""
    record({"event": "end", "from": source.role, "raw_bytes": source.raw})
    await target.close()
    source.finish()


async def pair(client, server):
    record({"event": "paired"})
    await send_peerinfo(client, server)
    await send_peerinfo(server, client)
    asyncio.ensure_future(forward(client, server))
    asyncio.ensure_future(forward(server, client))


async def serve_side(side):
    try:
        info, _ = await side.read_frame()
    except Exception as error:
        record({"event": "bad_frame", "error": str(error)})
        info = None
    if not isinstance(info, dict):
        await side.close()
        return
    record({"event": "clientinfo", "kind": side.kind, "cookie": side.cookie, "peer": side.peer, "info": info})
    if SCRIPT.get("close_after_clientinfo"):
        await side.close()
        return
    token = info.get("token")
    if side.kind == "ws":
        pairs = [c.strip() for c in (side.cookie or "").split(";")]
        if "%s=%s" % (ROUTE, token) not in pairs:
            record({"event": "route_mismatch", "cookie": side.cookie})
            await side.close()
            return
    if SCRIPT.get("hold"):
        await side.idle()
        return
    side.info = info
    side.role = "client" if "targetmachineuid" in info else "server"
    session = SESSIONS.setdefault(token, {})
    if side.role in session:
        record({"event": "spare", "role": side.role, "kind": side.kind})
        await side.idle()
        record({"event": "spare_closed", "role": side.role, "kind": side.kind})
        return
    session[side.role] = side
    client, server = session.get("client"), session.get("server")
    if client and server and client.info.get("targetmachineuid") == server.info.get("machineuid"):
        await pair(client, server)
    await side.done


async def on_tcp(reader, writer):
    await serve_side(TCPSide(reader, writer))


async def on_ws(ws, path=None):
    await serve_side(WSSide(ws))


async def check_request(path, headers):
    cookie = headers.get("Cookie")
    record({"event": "ws_request", "cookie": cookie, "path": path})
    if SCRIPT.get("refuse_ws") or not cookie or (ROUTE + "=") not in cookie:
        record({"event": "refused"})
        return http.HTTPStatus.FORBIDDEN, [], b"no route\n"
    return None


async def main():
    tcp = await asyncio.start_server(on_tcp, ARGS.host, 0)
    ws = await websockets.serve(on_ws, ARGS.host, 0, process_request=check_request, ping_interval=None,
                                max_size=None)
    ports = {"tcp": tcp.sockets[0].getsockname()[1], "ws": list(ws.sockets)[0].getsockname()[1]}
    with open(ARGS.ready + ".tmp", "w") as out:
        json.dump(ports, out)
    os.rename(ARGS.ready + ".tmp", ARGS.ready)
    await asyncio.Future()


parser = argparse.ArgumentParser()
parser.add_argument("--script")
parser.add_argument("--record")
parser.add_argument("--ready")
parser.add_argument("--host", default="127.0.0.1")
ARGS = parser.parse_args()
with open(ARGS.script) as source:
    SCRIPT = json.load(source)
asyncio.run(main())
)PY";

// The value of "name": <number> in a JSON text, or 0.
int jsonNumber(const std::string& text, const std::string& name) {
    const std::string key = "\"" + name + "\":";
    const size_t at = text.find(key);
    if (at == std::string::npos) return 0;
    return std::atoi(text.c_str() + at + key.size());
}

}  // namespace

RelayPeer::RelayPeer() = default;

RelayPeer::~RelayPeer() {
    process_.stop();
}

bool RelayPeer::start(const std::string& script, const std::string& host) {
    if (!folder_.valid()) return false;
    const std::string program = folder_.file("relay.py");
    const std::string scriptFile = folder_.file("script.json");
    const std::string ready = folder_.file("ready.json");
    recordFile_ = folder_.file("events.jsonl");
    if (!writeFile(program, kRelayScript) || !writeFile(scriptFile, script) || !writeFile(recordFile_, ""))
        return false;
    if (!process_.start({"/usr/bin/python3", program, "--script", scriptFile, "--record", recordFile_,
                         "--ready", ready, "--host", host},
                        folder_.file("relay.log")))
        return false;
    const std::string ports = process_.waitForFile(
        ready, 30.0, [](const std::string& text) { return text.find('}') != std::string::npos; });
    host_ = host;
    tcpPort_ = jsonNumber(ports, "tcp");
    webSocketPort_ = jsonNumber(ports, "ws");
    return tcpPort_ > 0 && webSocketPort_ > 0;
}

std::string RelayPeer::tcpEntry() const {
    return "tcp://" + host_ + ":" + std::to_string(tcpPort_);
}

std::string RelayPeer::webSocketEntry() const {
    return "ws://" + host_ + ":" + std::to_string(webSocketPort_) + "/tunnel";
}

std::vector<std::string> RelayPeer::records() const {
    // The peer may be appending a record while this reads: only whole lines count.
    return readRecordLines(recordFile_);
}

std::string RelayPeer::log() const {
    return process_.log();
}

}  // namespace peers
