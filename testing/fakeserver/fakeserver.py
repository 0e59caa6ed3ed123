#!/usr/bin/env python3
"""A stand-in for the management server, for tests and demonstrations.

It listens on 127.0.0.1 over HTTPS (or plain HTTP with --plain), decodes every POST body as
the agent's form (fields Command and Param, Param being an XML document), records each
request as one JSON line, and answers from a script keyed by command, report type and
monitor.

    fakeserver --port 0 --ca-dir DIR [--script FILE] [--record FILE] [--tls-cert MODE] [--plain]
               [--silent | --deaf] [--next-rules FILE]

On start it prints "PORT <n>" on a line of its own (the port actually bound) and then serves
until SIGTERM or SIGINT.

Certificates: DIR holds a certificate authority (ca.pem) and server certificates signed by it.
They are made with the openssl command when missing, so a fresh temporary folder gives a
fresh authority. --tls-cert chooses what the server presents:
    good       signed by DIR's authority, for localhost and 127.0.0.1 (default)
    untrusted  the same names, signed by a second authority that nobody trusts
    wronghost  signed by DIR's authority, but for the name other.invalid only
    expired    signed by DIR's authority for localhost and 127.0.0.1, but expired a day ago

--silent makes a peer that accepts TCP connections and then never says anything: no TLS
handshake, no reply (it reads nothing either and records nothing). --deaf makes one that
completes the TLS handshake (unless --plain) and then reads nothing and says nothing: a request
waits for room once the connection's buffers are full.

Script: a JSON file {"rules": [rule, ...]}. For each request the first rule that matches is
used; a rule with "times": n is used n times and then skipped. Match keys (all optional):
    "command"   form field Command ("RegisterPC", "CheckConnectability", "ClientReport")
    "type"      the Type attribute of the request's root (ClientReport: "PCInfo", ...)
    "serial", "product"   MonitorSerial / MonitorProduct of the request's Monitor element
The answer of a rule (all optional):
    "status"    HTTP status, default 200
    "body"      the whole reply body as given (an HTML page, "" for an empty body, a text
                with a stray "%"); when present, the keys below are not used
    "body_hex"  the same as bytes written in hexadecimal, for a body that is no UTF-8 text (a
                UTF-16 text, a binary answer): "fffe3c00" is the bytes 0xFF 0xFE 0x3C 0x00
    "content_type"  the Content-Type of the answer (default "text/xml; charset=utf-8"), such
                as "text/html; charset=utf-8" for the page of a web server
    "raw_hex"   the whole answer, status line and headers included, as bytes in hexadecimal,
                after which the connection is closed: a head that no HTTP server would send
                (a status code or a Content-Length that is no number, control bytes in it)
    "delay"     seconds to wait before answering (a slow server)
    "drop"      true: close the connection without any answer
    "drip"      seconds: send the answer one byte at a time with this pause between bytes
    "pace"      {"file": path}: send the answer (status line and headers included) as the
                client's test lets it: the server waits for the file, sends as many bytes as
                the number it holds, removes it, and waits for it again, until the answer is
                sent; a test writes it whole (under another name, then renamed)
    "repeat"    n: the body is sent n times over (a reply too long to accept)
    "reply_command", "result", "message", "reply_type", "omit" (list of element names to
                leave out), "value" (raw XML placed inside Value), "pc_code",
                "polling_interval" (any text, such as "1e3"), "connectability",
                "fill" ({"item": xml, "bytes": n, "before": xml, "after": xml}: the item
                repeated to n bytes, between before and after, appended inside Value),
                "message_fill" ({"item": text, "bytes": n}: the Message is the text repeated
                to n bytes, line breaks and all), "commands" (list of remote-command
                records, each a dict of element name -> text; a text starting with "<" is
                the whole element, placed as XML) with "monitor_serial"/"monitor_product" (default: the
                request's monitor)
    "control"   {"file": path, "text": text}: before answering, the text is written to the
                file (whole: written under another name, then renamed) and the server waits
                (30 s at most) until path + ".out" appears, which it then removes: a scripted
                change of the client's surroundings (a simulated monitor's control file,
                testing/oxsim/scene_control.h) at a known point of the exchange
Rules added while the server runs: --next-rules FILE names a file that the server looks for
before every request; when it is there, its rules ({"rules": [...]}) go before all others
(the file's first rule first) and the file is removed. A test writes it whole (under another
name, then renamed).
Without a matching rule the built-in answers apply: RegisterPC gives PC code "PC-0001",
CheckConnectability gives Connectability 1, ClientReport gives Type "PCInfo" with
PollingInterval 180.

Record: one JSON object per request and line: method, path, headers, body (raw), fields (the
form as parsed by urllib.parse.parse_qs in strict mode, or "form_error"), command, param,
xml_error (when Param is not well-formed XML), type, serial, product, tls_resumed (the TLS
connection resumed an earlier session).
"""

import argparse
import datetime
import http.server
import json
import os
import signal
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape

BUILT_IN_PC_CODE = "PC-0001"
MAX_BODY = 16 * 1024 * 1024


# Elliptic-curve keys: made in a few milliseconds where an RSA key takes a large part of a
# second, and every test that starts the server makes a fresh authority and server key.
NEW_KEY = ("-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1")


def run_openssl(*args):
    subprocess.run(["openssl", *args], check=True, stdout=subprocess.DEVNULL,
                   stderr=subprocess.PIPE)


def make_authority(folder, name):
    key = os.path.join(folder, name + "-key.pem")
    cert = os.path.join(folder, name + ".pem")
    if not os.path.exists(cert):
        run_openssl("req", "-x509", *NEW_KEY, "-nodes", "-keyout", key,
                    "-out", cert, "-days", "2", "-subj", "/CN=Fake management CA " + name,
                    "-addext", "basicConstraints=critical,CA:TRUE",
                    "-addext", "keyUsage=critical,keyCertSign,cRLSign")
    return key, cert


def make_server_cert(folder, name, ca_key, ca_cert, alt_names, days="2"):
    key = os.path.join(folder, name + "-key.pem")
    cert = os.path.join(folder, name + ".pem")
    if os.path.exists(cert):
        return key, cert
    csr = os.path.join(folder, name + ".csr")
    ext = os.path.join(folder, name + ".ext")
    with open(ext, "w") as f:
        f.write("basicConstraints=CA:FALSE\n"
                "keyUsage=critical,digitalSignature,keyEncipherment\n"
                "extendedKeyUsage=serverAuth\n"
                "subjectAltName=" + alt_names + "\n")
    run_openssl("req", *NEW_KEY, "-nodes", "-keyout", key, "-out", csr,
                "-subj", "/CN=" + alt_names.split(",")[0].split(":")[1])
    run_openssl("x509", "-req", "-in", csr, "-CA", ca_cert, "-CAkey", ca_key,
                "-CAcreateserial", "-out", cert, "-days", days, "-extfile", ext)
    return key, cert


def prepare_certificates(folder, mode):
    os.makedirs(folder, exist_ok=True)
    ca_key, ca_cert = make_authority(folder, "ca")
    local_names = "DNS:localhost,IP:127.0.0.1"
    if mode == "untrusted":
        other_key, other_cert = make_authority(folder, "untrusted-ca")
        return make_server_cert(folder, "untrusted-server", other_key, other_cert, local_names)
    if mode == "wronghost":
        return make_server_cert(folder, "wronghost-server", ca_key, ca_cert, "DNS:other.invalid")
    if mode == "expired":
        # Valid from now to a day ago: expired, whatever the clock's resolution.
        return make_server_cert(folder, "expired-server", ca_key, ca_cert, local_names, "-1")
    return make_server_cert(folder, "server", ca_key, ca_cert, local_names)


def now_text():
    return datetime.datetime.now().strftime("%Y-%m-%d %H:%M:%S")


def decode_request(body):
    """The recorded form of one request body."""
    record = {"body": body}
    try:
        fields = urllib.parse.parse_qs(body, keep_blank_values=True, strict_parsing=True)
        record["fields"] = fields
    except ValueError as e:
        record["form_error"] = str(e)
        return record
    record["command"] = fields.get("Command", [""])[0]
    param = fields.get("Param", [""])[0]
    record["param"] = param
    try:
        root = ET.fromstring(param.encode("utf-8"))
    except ET.ParseError as e:
        record["xml_error"] = str(e)
        return record
    record["type"] = root.get("Type", "")
    monitor = root.find("Monitor")
    record["serial"] = monitor.findtext("MonitorSerial", "") if monitor is not None else ""
    record["product"] = monitor.findtext("MonitorProduct", "") if monitor is not None else ""
    return record


def matches(rule, request):
    for key in ("command", "type", "serial", "product"):
        if key in rule and rule[key] != request.get(key, ""):
            return False
    return True


def xml_element(name, value):
    text = str(value)
    return text if text.startswith("<") else "<%s>%s</%s>" % (name, escape(text), name)


def command_records(rule, request):
    serial = rule.get("monitor_serial", request.get("serial", ""))
    product = rule.get("monitor_product", request.get("product", ""))
    parts = ["<RemoteCommand>"]
    if serial is not None:
        parts.append("<MonitorSerial>%s</MonitorSerial>" % escape(serial))
    if product is not None:
        parts.append("<MonitorProduct>%s</MonitorProduct>" % escape(product))
    for record in rule["commands"]:
        parts.append("<Record>")
        for name, value in record.items():
            parts.append(xml_element(name, value))
        parts.append("</Record>")
    parts.append("</RemoteCommand>")
    return "".join(parts)


def repeated(item, size):
    """item repeated until the text is size bytes long (the last copy cut)."""
    count = size // max(len(item), 1) + 1
    return (item * count)[:size]


def reply_document(rule, request):
    command = request.get("command", "")
    if "value" in rule:
        value = rule["value"]
    elif command == "RegisterPC":
        value = "<PCCode>%s</PCCode>" % escape(rule.get("pc_code", BUILT_IN_PC_CODE))
    elif command == "CheckConnectability":
        value = "<Connectability>%s</Connectability>" % escape(
            str(rule.get("connectability", "1")))
    else:
        value = "<PCInfo><PollingInterval>%s</PollingInterval></PCInfo>" % escape(
            str(rule.get("polling_interval", 180)))
        if "commands" in rule:
            value += command_records(rule, request)
    if "fill" in rule:
        fill = rule["fill"]
        value += fill.get("before", "") + repeated(fill["item"], fill["bytes"]) + fill.get(
            "after", "")
    message = rule.get("message", "")
    if "message_fill" in rule:
        message = repeated(rule["message_fill"]["item"], rule["message_fill"]["bytes"])
    reply_type = rule.get("reply_type", "PCInfo" if command == "ClientReport" else None)
    omit = set(rule.get("omit", []))
    elements = [
        ("Command", escape(rule.get("reply_command", command))),
        ("Result", str(rule.get("result", 0))),
        ("Updated", now_text()),
        ("Message", escape(message)),
        ("Value", value),
    ]
    root_attributes = ' Version="1"'
    if reply_type is not None:
        root_attributes += ' Type="%s"' % escape(reply_type)
    inner = "".join("<%s>%s</%s>" % (n, v, n) for n, v in elements if n not in omit)
    return '<?xml version="1.0" encoding="UTF-8"?><Report%s>%s</Report>' % (root_attributes,
                                                                            inner)


class Script:
    def __init__(self, path, next_rules=None):
        self.rules = []
        if path:
            with open(path) as f:
                self.rules = json.load(f).get("rules", [])
        self.next_rules = next_rules
        self.lock = threading.Lock()

    def take_next_rules(self):
        if not self.next_rules or not os.path.exists(self.next_rules):
            return
        with open(self.next_rules) as f:
            added = json.load(f).get("rules", [])
        os.remove(self.next_rules)
        self.rules = added + self.rules

    def answer_for(self, request):
        with self.lock:
            self.take_next_rules()
            for rule in self.rules:
                if rule.get("times", 1) <= 0 or not matches(rule, request):
                    continue
                if "times" in rule:
                    rule["times"] -= 1
                return rule
        return {}


def take_pace(path):
    """The byte count of the pace file once it appears (see "pace"), which is removed."""
    while not os.path.exists(path):
        time.sleep(0.005)
    with open(path) as f:
        count = int(f.read())
    os.remove(path)
    return count


def run_control(control):
    """Hands the text to the control file and waits for its answer (see "control")."""
    path = control["file"]
    answer = path + ".out"
    partial = path + ".partial"
    with open(partial, "w") as f:
        f.write(control["text"])
    os.rename(partial, path)
    deadline = time.monotonic() + 30
    while not os.path.exists(answer) and time.monotonic() < deadline:
        time.sleep(0.005)
    if os.path.exists(answer):
        os.remove(answer)


class Recorder:
    def __init__(self, path):
        self.path = path
        self.lock = threading.Lock()

    def write(self, record):
        if not self.path:
            return
        with self.lock, open(self.path, "a") as f:
            f.write(json.dumps(record) + "\n")
            f.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "FakeManagementServer/1.0"

    def setup(self):
        # The handshake runs on the connection's own thread, so a client that stalls or
        # refuses the certificate never holds up the others.
        if self.server.tls is not None:
            self.request = self.server.tls.wrap_socket(self.request, server_side=True)
        super().setup()

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        self.send_answer(405, b"")

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0") or "0")
        if length < 0 or length > MAX_BODY:
            self.send_answer(413, b"")
            return
        body = self.rfile.read(length).decode("utf-8", errors="replace")
        request = decode_request(body)
        request.update(method="POST", path=self.path, headers=dict(self.headers.items()))
        request["tls_resumed"] = bool(getattr(self.connection, "session_reused", False))
        self.server.recorder.write(request)
        rule = self.server.script.answer_for(request)
        if "control" in rule:
            run_control(rule["control"])
        if "delay" in rule:
            time.sleep(float(rule["delay"]))
        if rule.get("drop"):
            self.close_connection = True
            self.connection.shutdown(2)
            return
        if "raw_hex" in rule:
            try:
                self.wfile.write(bytes.fromhex(rule["raw_hex"]))
                self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
            return
        if "drip" in rule:
            payload = reply_document(rule, request).encode("utf-8")
            self.send_response(int(rule.get("status", 200)))
            self.send_header("Content-Length", str(len(payload)))
            head = b"".join(self._headers_buffer) + b"\r\n"
            self._headers_buffer = []
            try:
                for i in range(len(head + payload)):
                    self.wfile.write((head + payload)[i:i + 1])
                    self.wfile.flush()
                    time.sleep(float(rule["drip"]))
            except OSError:
                pass
            self.close_connection = True
            return
        if "pace" in rule:
            payload = reply_document(rule, request).encode("utf-8")
            self.send_response(int(rule.get("status", 200)))
            self.send_header("Content-Length", str(len(payload)))
            whole = b"".join(self._headers_buffer) + b"\r\n" + payload
            self._headers_buffer = []
            sent = 0
            try:
                while sent < len(whole):
                    count = take_pace(rule["pace"]["file"])
                    self.wfile.write(whole[sent:sent + count])
                    self.wfile.flush()
                    sent += count
            except OSError:
                pass
            self.close_connection = True
            return
        if "body_hex" in rule:
            payload = bytes.fromhex(rule["body_hex"])
        elif "body" in rule:
            payload = rule["body"].encode("utf-8")
        else:
            payload = reply_document(rule, request).encode("utf-8")
        payload *= int(rule.get("repeat", 1))
        self.send_answer(int(rule.get("status", 200)), payload,
                         rule.get("content_type", "text/xml; charset=utf-8"))

    def send_answer(self, status, payload, content_type="text/xml; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.end_headers()
        self.wfile.write(payload)


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    tls = None

    def handle_error(self, request, client_address):
        # Refused handshakes and connections the client dropped are part of the tests.
        pass


def serve_silently(port, tls=None):
    """Accepts connections and keeps them open, saying nothing, until SIGTERM or SIGINT; with
    a TLS context, each after its handshake (on a thread of its own, so that a client that
    stalls holds up no other)."""
    import socket
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind(("127.0.0.1", port))
    listener.listen(16)
    held = []
    stopped = threading.Event()

    def shake_hands(connection):
        try:
            held.append(tls.wrap_socket(connection, server_side=True))
        except (OSError, ssl.SSLError):
            pass

    def stop(signum, frame):
        stopped.set()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    listener.settimeout(0.2)
    print("PORT %d" % listener.getsockname()[1], flush=True)
    while not stopped.is_set():
        try:
            connection, _ = listener.accept()
            if tls is None:
                held.append(connection)
            else:
                threading.Thread(target=shake_hands, args=(connection,), daemon=True).start()
        except (socket.timeout, InterruptedError):
            pass
    for connection in held:
        connection.close()
    listener.close()
    return 0


def server_context(args):
    """The server's TLS context, None with --plain."""
    if args.plain:
        os.makedirs(args.ca_dir, exist_ok=True)
        return None
    key, cert = prepare_certificates(args.ca_dir, args.tls_cert)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    return context


def main():
    parser = argparse.ArgumentParser(description="Stand-in management server")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--ca-dir", required=True)
    parser.add_argument("--script")
    parser.add_argument("--record")
    parser.add_argument("--tls-cert", choices=["good", "untrusted", "wronghost", "expired"],
                        default="good")
    parser.add_argument("--plain", action="store_true", help="serve plain HTTP")
    parser.add_argument("--silent", action="store_true",
                        help="accept connections and never answer")
    parser.add_argument("--deaf", action="store_true",
                        help="accept connections, make the TLS handshake, then read nothing")
    parser.add_argument("--next-rules",
                        help="a file whose rules go first once it appears")
    args = parser.parse_args()
    if args.silent:
        # The authority exists all the same: the client's CA file names it.
        prepare_certificates(args.ca_dir, args.tls_cert)
        return serve_silently(args.port)
    if args.deaf:
        return serve_silently(args.port, server_context(args))

    server = Server(("127.0.0.1", args.port), Handler)
    server.script = Script(args.script, args.next_rules)
    server.recorder = Recorder(args.record)
    server.tls = server_context(args)

    def stop(signum, frame):
        threading.Thread(target=server.shutdown, daemon=True).start()

    signal.signal(signal.SIGTERM, stop)
    signal.signal(signal.SIGINT, stop)
    print("PORT %d" % server.server_address[1], flush=True)
    # A short poll interval: the stop (shutdown) waits for the loop's next look.
    server.serve_forever(poll_interval=0.05)
    server.server_close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
