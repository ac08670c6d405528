#!/usr/bin/env python3
"""The stand-in for the maker's web server: serves a tree written by generate.py.

    serve.py --tree DIR [--port N] [--host 127.0.0.1] [--faults FILE] [--log FILE]
             [--parent-pid PID]

Binds the host (127.0.0.1 unless given; the server refuses any other address) and the
port (38451 unless given; 0 picks a free one) and prints the chosen port as the first
line of its standard output. In every served list (.lst, .json, .txt, .html) the text
@SERVER_ROOT@ becomes the server's own root address, http://127.0.0.1:<port>. A folder's
path serves the folder's index.html when it has one; .html files are served as text/html,
everything else as application/octet-stream.

Faults. FILE is a JSON object from URL paths ("/" for the root, "*" for every path
without an entry of its own) to a fault; it is read again for every request, so a test
changes the faults by replacing the file (write a temporary file, then rename it):
  {"kind": "unreachable"}           close the connection without any answer
  {"kind": "status", "code": 503}   answer with that HTTP status
  {"kind": "empty"}                 200 with an empty body
  {"kind": "nonjson"}               200 with a body that is not JSON
  {"kind": "stall"}                 read the request, then answer nothing
  {"kind": "stallBody"}             send the head and half of the body, then nothing
  {"kind": "drop"}                  send the head and half of the body, then close
  {"kind": "delay", "ms": 300}      wait, then answer normally
  {"kind": "chunked"}               answer normally with a chunked body
  {"kind": "redirect", "to": "/x"}  answer 302 to that location
A stall lasts up to --stall-seconds (30) or until the process ends.

--log FILE appends one line "GET <path>" per request as it arrives. --parent-pid makes
the server end when that process is gone. Python 3 standard library only.
"""

import argparse
import http.server
import json
import os
import posixpath
import socket
import socketserver
import struct
import sys
import threading
import time
import urllib.parse

PLACEHOLDER = b"@SERVER_ROOT@"
TEXT_EXTENSIONS = (".lst", ".json", ".txt", ".html")
DEFAULT_PORT = 38451
NOT_JSON = b"<html><body>Service temporarily unavailable</body></html>\n"


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, address, handler, tree, faults_file, log_file, stall_seconds):
        super().__init__(address, handler)
        self.tree = os.path.realpath(tree)
        self.faults_file = faults_file
        self.log_file = log_file
        self.log_lock = threading.Lock()
        self.stall_seconds = stall_seconds
        self.root_address = "http://127.0.0.1:%d" % self.server_address[1]

    def fault_for(self, path):
        if not self.faults_file:
            return None
        try:
            with open(self.faults_file, "r", encoding="utf-8") as f:
                faults = json.load(f)
        except (OSError, ValueError):
            return None
        if not isinstance(faults, dict):
            return None
        return faults.get(path, faults.get("*"))

    def log(self, line):
        if not self.log_file:
            return
        with self.log_lock:
            with open(self.log_file, "a", encoding="utf-8") as f:
                f.write(line + "\n")
                f.flush()


class Handler(http.server.BaseHTTPRequestHandler):
    server_version = "StandIn/1"
    protocol_version = "HTTP/1.0"

    def log_message(self, format, *args):
        pass  # the request log is --log

    def resolve(self, path):
        """The file of the tree that a URL path names, or None when it leaves the tree."""
        relative = posixpath.normpath(urllib.parse.unquote(path)).lstrip("/")
        if relative in ("", "."):
            relative = "index.html"
        target = os.path.realpath(os.path.join(self.server.tree, *relative.split("/")))
        if target != self.server.tree and not target.startswith(self.server.tree + os.sep):
            return None
        if os.path.isdir(target) and os.path.isfile(os.path.join(target, "index.html")):
            target = os.path.join(target, "index.html")
        return target if os.path.isfile(target) else None

    def body_of(self, path):
        """The served bytes and content type of a URL path, or (None, None)."""
        target = self.resolve(path)
        if target is None:
            return None, None
        with open(target, "rb") as f:
            body = f.read()
        if target.endswith(TEXT_EXTENSIONS):
            body = body.replace(PLACEHOLDER, self.server.root_address.encode("ascii"))
        html = target.endswith(".html")
        return body, "text/html; charset=utf-8" if html else "application/octet-stream"

    def send_head(self, code, length, content_type="application/octet-stream", extra=None):
        self.send_response(code)
        self.send_header("Content-Type", content_type)
        if length is not None:
            self.send_header("Content-Length", str(length))
        for name, value in (extra or {}).items():
            self.send_header(name, value)
        self.end_headers()

    def stall(self):
        deadline = time.monotonic() + self.server.stall_seconds
        while time.monotonic() < deadline:
            time.sleep(0.05)

    def abort(self):
        """Closes the connection at once, with a reset, so the client sees no answer."""
        try:
            self.connection.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.close_connection = True
        try:
            self.connection.close()
        except OSError:
            pass

    def do_GET(self):
        path = urllib.parse.urlsplit(self.path).path or "/"
        self.server.log("GET " + path)
        fault = self.server.fault_for(path) or {}
        kind = fault.get("kind")

        if kind == "unreachable":
            return self.abort()
        if kind == "stall":
            return self.stall()
        if kind == "delay":
            time.sleep(max(float(fault.get("ms", 0)), 0.0) / 1000.0)
        if kind == "status":
            message = b"error\n"
            self.send_head(int(fault.get("code", 500)), len(message), "text/plain")
            self.wfile.write(message)
            return
        if kind == "redirect":
            self.send_head(302, 0, "text/plain", {"Location": fault.get("to", "/")})
            return

        body, content_type = self.body_of(path)
        if body is None:
            message = b"not found\n"
            self.send_head(404, len(message), "text/plain")
            self.wfile.write(message)
            return

        if kind == "empty":
            body = b""
        elif kind == "nonjson":
            body = NOT_JSON

        if kind in ("stallBody", "drop"):
            self.send_head(200, len(body), content_type)
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if kind == "drop":
                return self.abort()
            return self.stall()

        if kind == "chunked":
            self.protocol_version = "HTTP/1.1"
            self.send_head(200, None, content_type, {"Transfer-Encoding": "chunked", "Connection": "close"})
            for start in range(0, len(body), 7):
                piece = body[start:start + 7]
                self.wfile.write(b"%x\r\n" % len(piece) + piece + b"\r\n")
            self.wfile.write(b"0\r\n\r\n")
            self.close_connection = True
            return

        self.send_head(200, len(body), content_type)
        self.wfile.write(body)


def watch_parent(pid, server):
    while True:
        time.sleep(0.5)
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            os._exit(0)
        except PermissionError:
            pass


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tree", required=True)
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--port", type=int, default=DEFAULT_PORT)
    parser.add_argument("--faults", default=None)
    parser.add_argument("--log", default=None)
    parser.add_argument("--parent-pid", type=int, default=None)
    parser.add_argument("--stall-seconds", type=float, default=30.0)
    args = parser.parse_args(argv)

    if args.host != "127.0.0.1":
        parser.error("the stand-in server binds 127.0.0.1 only")
    if not os.path.isdir(args.tree):
        parser.error("no tree at " + args.tree)

    try:
        server = Server((args.host, args.port), Handler, args.tree, args.faults, args.log, args.stall_seconds)
    except OSError as e:
        sys.stderr.write("serve.py: cannot listen on %s:%d: %s\n" % (args.host, args.port, e.strerror or e))
        return 2
    sys.stdout.write("%d\n" % server.server_address[1])
    sys.stdout.flush()

    if args.parent_pid:
        threading.Thread(target=watch_parent, args=(args.parent_pid, server), daemon=True).start()
    try:
        server.serve_forever(poll_interval=0.05)
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
