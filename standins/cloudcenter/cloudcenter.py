#!/usr/bin/env python3
"""Stand-in cloud center: a small HTTPS server on loopback for the enroller's tests and demo.

Endpoints (matched by the end of the path, so an address may carry a path prefix):
  /client/login                  form "username=...&password=..." -> access token
  /client/upload_register_machine form "message=" + percent-encoded UTF-8 JSON -> registration
  /client/login_out              form "message=" + {"token": ...} -> signed out
Replies are the envelope {"errorcode": "<n>", "errormeg": "...", "data": {...}}.

State folder (--state): requests.jsonl (every request as received, with its connection's TLS
version), registrations.json (one entry per machine mark "newMachineId", kept across restarts),
port (the chosen port).

Scenario file (--scenario, JSON, read again whenever it changes): per endpoint ("login",
"upload_register_machine", "login_out", or "*") one reply plan or a list of plans used in turn
(the last one repeats). A plan may hold:
  errorcode, errormeg, data   replace members of the envelope the endpoint would send
  http_status                 HTTP status (default 200)
  body / body_hex             the raw body instead of the envelope (text as UTF-8, or hex bytes)
  generate                    {"kind": <generator>, ...}: a body from BODY_GENERATORS
  escape                      true: non-ASCII texts as \\u escapes
  content_type                Content-Type header
  delay                       seconds before the reply starts
  hang                        true: the reply never comes (the connection stays open)
  split                       byte offsets where the body is cut into pieces sent apart;
                              "inside_char" cuts inside the first multi-byte character
  drip                        send the body this many bytes at a time
  piece_delay                 seconds between pieces (default 0.3)
  close_after                 close the connection after this many body bytes
Transport of the whole server: --cert-set (a certificate made by scripts/make-test-ca), --plain,
--tls-version (1.1, 1.2 or 1.3: that version only; default: whatever both sides can do),
--raw-certificates FILE (no HTTPS at all: to each client's hello it answers with a TLS 1.2 server
hello and a certificate message holding the file's lines, hex bytes each, as the certificates, and
nothing more; for what no certificate library would send).
"""

import argparse
import base64
import json
import os
import secrets
import socket
import ssl
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

ENDPOINTS = {
    "/client/login": "login",
    "/client/upload_register_machine": "upload_register_machine",
    "/client/login_out": "login_out",
}


def _deep_array(plan):
    depth = int(plan.get("depth", 100000))
    return b"[" * depth + b"]" * depth


def _deep_object(plan):
    depth = int(plan.get("depth", 100000))
    return b'{"a":' * depth + b"1" + b"}" * depth


def _huge(plan):
    size = int(plan.get("size", 64 * 1024 * 1024))
    head = b'{"errorcode":"0","errormeg":"'
    return head + b"x" * max(0, size - len(head) - 3) + b'"}\n'


def _invalid_utf8(plan):
    return b'{"errorcode":"7","errormeg":"\xff\xfe\xc3(\xe4\xb8"}'


# Body generators for hostile replies; add one here and name it in a plan's "generate".
BODY_GENERATORS = {
    "deep_array": _deep_array,
    "deep_object": _deep_object,
    "huge": _huge,
    "invalid_utf8": _invalid_utf8,
}


TLS_VERSIONS = {"1.1": ssl.TLSVersion.TLSv1_1, "1.2": ssl.TLSVersion.TLSv1_2,
                "1.3": ssl.TLSVersion.TLSv1_3}


class State:
    """Accounts, tokens, registrations, the request record and the scenario."""

    def __init__(self, folder, accounts, scenario_path):
        self.folder = folder
        self.accounts = accounts
        self.scenario_path = scenario_path
        self.lock = threading.Lock()
        self.tokens = {}
        self.seq = 0
        self.scenario = {}
        self.scenario_mtime = None
        self.plan_index = {}
        self.show_requests = False
        self.registrations_path = os.path.join(folder, "registrations.json")
        try:
            with open(self.registrations_path, encoding="utf-8") as f:
                self.registrations = json.load(f)
        except (OSError, ValueError):
            self.registrations = {}

    def record(self, entry):
        with self.lock:
            self.seq += 1
            entry["seq"] = self.seq
            with open(os.path.join(self.folder, "requests.jsonl"), "a", encoding="utf-8") as f:
                f.write(json.dumps(entry, ensure_ascii=False) + "\n")

    def plan_for(self, endpoint):
        with self.lock:
            if self.scenario_path:
                try:
                    mtime = os.stat(self.scenario_path).st_mtime_ns
                    if mtime != self.scenario_mtime:
                        with open(self.scenario_path, encoding="utf-8") as f:
                            self.scenario = json.load(f)
                        self.scenario_mtime = mtime
                        self.plan_index = {}
                except (OSError, ValueError):
                    self.scenario = {}
            plans = self.scenario.get(endpoint, self.scenario.get("*"))
            if plans is None:
                return {}
            if isinstance(plans, dict):
                return plans
            i = self.plan_index.get(endpoint, 0)
            self.plan_index[endpoint] = i + 1
            return plans[min(i, len(plans) - 1)] if plans else {}

    def save_registration(self, mark, entry):
        with self.lock:
            existed = mark in self.registrations
            self.registrations[mark] = entry
            tmp = self.registrations_path + ".tmp"
            with open(tmp, "w", encoding="utf-8") as f:
                json.dump(self.registrations, f, ensure_ascii=False, indent=1, sort_keys=True)
            os.replace(tmp, self.registrations_path)
            return existed


def parse_form(body):
    """Form fields as bytes, percent-decoded with + as space, in the order sent."""
    fields = []
    for part in body.split(b"&"):
        if not part:
            continue
        name, _, value = part.partition(b"=")
        decode = lambda b: urllib.parse.unquote_to_bytes(b.replace(b"+", b" "))
        fields.append((decode(name).decode("latin-1"), decode(value)))
    return dict(fields)


def message_object(form):
    """The JSON object of a "message=" form (UTF-8), or None."""
    try:
        value = json.loads(form.get("message", b"").decode("utf-8"))
    except (UnicodeDecodeError, ValueError):
        return None
    return value if isinstance(value, dict) else None


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "cloudcenter"
    sys_version = ""

    def log_message(self, fmt, *args):
        pass

    def do_GET(self):
        self.do_POST()

    def do_POST(self):
        state = self.server.state
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        endpoint = next((n for p, n in ENDPOINTS.items() if self.path.endswith(p)), None)
        entry = {
            "time": time.time(),
            "method": self.command,
            "path": self.path,
            "endpoint": endpoint,
            "request_line": self.requestline,
            "headers": [[k, v] for k, v in self.headers.items()],
            "body": body.decode("ascii", "backslashreplace"),
            "body_b64": base64.b64encode(body).decode("ascii"),
            "tls_version": getattr(self.connection, "version", lambda: None)(),
        }
        if endpoint is None:
            plan, status = {"content_type": "text/html"}, 404
            payload = b"<html><body><h1>404 Not Found</h1></body></html>"
        else:
            plan = state.plan_for(endpoint)
            status = int(plan.get("http_status", 200))
            envelope = getattr(self, "handle_" + endpoint)(parse_form(body))
            for key in ("errorcode", "errormeg", "data"):
                if key in plan:
                    envelope[key] = plan[key]
            if "body_hex" in plan:
                payload = bytes.fromhex(plan["body_hex"])
            elif "body" in plan:
                payload = plan["body"].encode("utf-8")
            elif "generate" in plan:
                payload = BODY_GENERATORS[plan["generate"]["kind"]](plan["generate"])
            else:
                payload = json.dumps(envelope, ensure_ascii=bool(plan.get("escape")),
                                     separators=(",", ":")).encode("utf-8")
        # Recorded before it is sent, so a reply that never comes is on record too.
        entry["plan"] = plan
        entry["http_status"] = status
        entry["reply"] = payload[:4096].decode("utf-8", "replace")
        state.record(entry)
        if state.show_requests:
            print("%s %s -> %d %s" % (time.strftime("%H:%M:%S"), endpoint or self.path, status,
                                      _reply_code(payload)), flush=True)
        self.transmit(plan, status, payload)

    # The endpoints' own work: each returns the envelope it would answer with.

    def handle_login(self, form):
        state = self.server.state
        name, password = form.get("username", b""), form.get("password", b"")
        for account, secret in state.accounts.items():
            if name in _spellings(account) and password in _spellings(secret):
                token = secrets.token_hex(16)
                with state.lock:
                    state.tokens[token] = account
                return {"errorcode": "0", "errormeg": "", "data": {"accessToken": token}}
        return {"errorcode": "7", "errormeg": "用户名或密码错误", "data": {}}

    def handle_upload_register_machine(self, form):
        state = self.server.state
        message = message_object(form)
        if message is None:
            return {"errorcode": "400", "errormeg": "请求格式错误", "data": {}}
        with state.lock:
            account = state.tokens.get(message.get("token"))
        if account is None:
            return {"errorcode": "401", "errormeg": "登录已失效", "data": {}}
        mark = message.get("newMachineId") or ""
        if not mark:
            return {"errorcode": "5", "errormeg": "机器码为空", "data": {}}
        entry = dict(message)
        entry.pop("token", None)
        entry["account"] = account
        entry["registered"] = time.strftime("%Y-%m-%dT%H:%M:%SZ", time.gmtime())
        existed = state.save_registration(mark, entry)
        return {"errorcode": "304" if existed else "0", "errormeg": "", "data": {}}

    def handle_login_out(self, form):
        state = self.server.state
        message = message_object(form)
        token = message.get("token") if message else None
        with state.lock:
            known = state.tokens.pop(token, None) if isinstance(token, str) else None
        if known is None:
            return {"errorcode": "401", "errormeg": "登录已失效", "data": {}}
        return {"errorcode": "0", "errormeg": "", "data": {}}

    def transmit(self, plan, status, payload):
        if plan.get("delay"):
            time.sleep(float(plan["delay"]))
        if plan.get("hang"):
            self.wait_for_hang_up()
            return
        self.send_response_only(status)
        self.send_header("Content-Type", plan.get("content_type", "application/json;charset=UTF-8"))
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True
        limit = plan.get("close_after")
        if limit is not None:
            payload = payload[: int(limit)]
        pause = float(plan.get("piece_delay", 0.3))
        for i, piece in enumerate(_pieces(payload, plan)):
            if i:
                time.sleep(pause)
            try:
                self.wfile.write(piece)
                self.wfile.flush()
            except OSError:
                return
        if limit is not None:
            self.connection.close()

    def wait_for_hang_up(self):
        """Keeps the connection open without answering until the client leaves."""
        self.close_connection = True
        self.connection.settimeout(0.5)
        deadline = time.time() + 300
        while time.time() < deadline and not self.server.stopping.is_set():
            try:
                if not self.connection.recv(1):
                    return
            except (socket.timeout, ssl.SSLWantReadError):
                continue
            except OSError:
                return


def _reply_code(payload):
    """The errorcode of an envelope reply, for the request lines."""
    try:
        return "errorcode " + str(json.loads(payload.decode("utf-8")).get("errorcode"))
    except (UnicodeDecodeError, ValueError, AttributeError):
        return "(not an envelope)"


def _spellings(text):
    """An account text as the client may send it: UTF-8 or code page 936 bytes."""
    forms = {text.encode("utf-8")}
    try:
        forms.add(text.encode("gbk"))
    except UnicodeEncodeError:
        pass
    return forms


def _pieces(payload, plan):
    if plan.get("drip"):
        step = max(1, int(plan["drip"]))
        return [payload[i:i + step] for i in range(0, len(payload), step)] or [b""]
    cuts = plan.get("split")
    if not cuts:
        return [payload]
    if cuts == "inside_char":
        first = next((i for i, b in enumerate(payload) if b >= 0xC0), None)
        cuts = [first + 1] if first is not None else []
    edges = [0] + sorted(int(c) for c in cuts if 0 < int(c) < len(payload)) + [len(payload)]
    return [payload[a:b] for a, b in zip(edges, edges[1:])]


class Server(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = False

    def __init__(self, address, state, context):
        self.state = state
        self.context = context
        self.stopping = threading.Event()
        super().__init__(address, Handler)

    def get_request(self):
        sock, addr = super().get_request()
        sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        return sock, addr

    def finish_request(self, request, client_address):
        # The TLS handshake runs on the connection's own thread, so one slow client blocks
        # nobody else.
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
        super().finish_request(request, client_address)


def _handshake_record(messages):
    """TLS 1.2 handshake records holding these handshake messages (type, body)."""
    data = b"".join(bytes([t]) + len(b).to_bytes(3, "big") + b for t, b in messages)
    return b"".join(b"\x16\x03\x03" + len(data[i:i + 16384]).to_bytes(2, "big")
                    + data[i:i + 16384] for i in range(0, len(data), 16384))


def _chosen_suite(hello):
    """A TLS 1.2 suite of those the client hello offers (ECDHE-RSA-AES128-GCM-SHA256 if there)."""
    at = 5 + 4 + 2 + 32
    at += 1 + hello[at]
    count = int.from_bytes(hello[at:at + 2], "big")
    suites = [hello[i:i + 2] for i in range(at + 2, at + 2 + count, 2)]
    tls12 = [c for c in suites if c[0] != 0x13 and c != b"\x00\xff"]
    return b"\xc0\x2f" if b"\xc0\x2f" in suites else (tls12[0] if tls12 else b"\xc0\x2f")


def serve_raw_certificates(sock, certificates, stopping):
    """Answers each client hello with a server hello and these certificates, then waits for the
    client to leave."""
    def answer(conn):
        with conn:
            conn.settimeout(30)
            try:
                hello = conn.recv(65536)
                if len(hello) < 50 or hello[0] != 0x16:
                    return
                # No session to resume; the renegotiation extension the client asks for.
                server_hello = (b"\x03\x03" + os.urandom(32) + b"\x00" + _chosen_suite(hello)
                                + b"\x00" + b"\x00\x05" + b"\xff\x01\x00\x01\x00")
                listed = b"".join(len(c).to_bytes(3, "big") + c for c in certificates)
                conn.sendall(_handshake_record([(2, server_hello),
                                                (11, len(listed).to_bytes(3, "big") + listed),
                                                (14, b"")]))
                while conn.recv(4096):
                    pass
            except OSError:
                return

    sock.settimeout(0.2)
    while not stopping.is_set():
        try:
            conn, _ = sock.accept()
        except socket.timeout:
            continue
        threading.Thread(target=answer, args=(conn,), daemon=True).start()


def load_accounts(args):
    accounts = {}
    if args.accounts:
        with open(args.accounts, encoding="utf-8") as f:
            accounts.update(json.load(f))
    for pair in args.account or []:
        name, _, password = pair.partition(":")
        accounts[name] = password
    return accounts


def write_port(state, port):
    tmp = os.path.join(state, "port.tmp")
    with open(tmp, "w") as f:
        f.write("%d\n" % port)
    os.replace(tmp, os.path.join(state, "port"))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--state", required=True,
                        help="folder for requests.jsonl, registrations.json and port (made if "
                             "missing; registrations are kept across restarts)")
    parser.add_argument("--certs", help="folder made by scripts/make-test-ca (needed for HTTPS)")
    parser.add_argument("--cert-set", default="server",
                        help="the certificate and key to serve, <name>.pem and <name>.key of "
                             "--certs: server (default: localhost and 127.0.0.1), otherhost, "
                             "untrusted, expired, revocation-nowhere, or another pair that "
                             "scripts/make-test-ca lists")
    parser.add_argument("--plain", action="store_true",
                        help="plain HTTP on the port instead of HTTPS (no --certs needed)")
    parser.add_argument("--tls-version", choices=sorted(TLS_VERSIONS),
                        help="speak only this TLS version (default: any both sides can do)")
    parser.add_argument("--raw-certificates", metavar="FILE",
                        help="no HTTPS: answer each client hello with a server hello and the "
                             "certificates in FILE (hex bytes, one a line), then nothing")
    parser.add_argument("--accounts", metavar="FILE",
                        help="JSON file {name: password} of the accounts that may sign in")
    parser.add_argument("--account", action="append", metavar="NAME:PASSWORD",
                        help="one more account that may sign in (repeatable)")
    parser.add_argument("--scenario", metavar="FILE",
                        help="JSON file of reply plans per endpoint, read again when it changes "
                             "(see the top of this file)")
    parser.add_argument("--host", default="127.0.0.1",
                        help="address to listen on (default 127.0.0.1, loopback only)")
    parser.add_argument("--port", type=int, default=0,
                        help="port to listen on (default 0: any free port, written to "
                             "<state>/port and printed)")
    parser.add_argument("--show-requests", action="store_true",
                        help="print one line per request: its endpoint, HTTP status and the "
                             "errorcode of the reply")
    args = parser.parse_args()

    os.makedirs(args.state, exist_ok=True)
    if args.raw_certificates:
        with open(args.raw_certificates) as f:
            certificates = [bytes.fromhex(line.strip()) for line in f if line.strip()]
        sock = socket.create_server((args.host, args.port))
        write_port(args.state, sock.getsockname()[1])
        stopping = threading.Event()
        try:
            serve_raw_certificates(sock, certificates, stopping)
        except KeyboardInterrupt:
            pass
        return
    context = None
    if not args.plain:
        if not args.certs:
            parser.error("--certs is needed unless --plain")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        # The stand-in serves whatever certificate (and protocol) a test names, weak ones
        # included: judging them is the client's part.
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.load_cert_chain(os.path.join(args.certs, args.cert_set + ".pem"),
                                os.path.join(args.certs, args.cert_set + ".key"))
        if args.tls_version:
            context.minimum_version = context.maximum_version = TLS_VERSIONS[args.tls_version]
    state = State(args.state, load_accounts(args), args.scenario)
    state.show_requests = args.show_requests
    try:
        server = Server((args.host, args.port), state, context)
    except OSError as e:
        sys.exit("cloudcenter: cannot listen on %s:%d: %s; give another --port"
                 % (args.host, args.port, e.strerror or e))
    port = server.server_address[1]
    write_port(args.state, port)
    print("cloudcenter listening on %s://localhost:%d" % ("http" if args.plain else "https", port),
          flush=True)
    try:
        server.serve_forever(poll_interval=0.2)
    except KeyboardInterrupt:
        pass
    finally:
        server.stopping.set()
        server.server_close()


if __name__ == "__main__":
    main()
