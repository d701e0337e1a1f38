#!/usr/bin/env python3
"""A time-stamp server (RFC 3161 over HTTP) on 127.0.0.1 for the signing test.

Each POSTed time-stamp query is answered by `openssl ts -reply` with the
configuration CONFIG (its signer certificate and key). Prints the port it
listens on, then serves at most 20 queries or for 300 seconds, whichever
comes first, and ends by itself.

Usage: tsa_responder.py CONFIG WORK_DIR
"""
import http.server
import os
import subprocess
import sys
import time

MAX_QUERIES = 20
MAX_SECONDS = 300


class Handler(http.server.BaseHTTPRequestHandler):
    answered = 0

    def do_POST(self):
        Handler.answered += 1
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        query_file = os.path.join(WORK, "query.tsq")
        reply_file = os.path.join(WORK, "reply.tsr")
        with open(query_file, "wb") as f:
            f.write(query)
        made = subprocess.run(["openssl", "ts", "-reply", "-config", CONFIG, "-queryfile", query_file,
                               "-out", reply_file], capture_output=True, text=True, check=False)
        if made.returncode != 0:
            sys.stderr.write("openssl ts -reply: " + made.stderr)
            self.send_response(500)
            self.end_headers()
            return
        with open(reply_file, "rb") as f:
            reply = f.read()
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


CONFIG, WORK = sys.argv[1], sys.argv[2]
server = http.server.HTTPServer(("127.0.0.1", 0), Handler)
server.timeout = 1
print(server.server_address[1], flush=True)
start = time.monotonic()
while Handler.answered < MAX_QUERIES and time.monotonic() - start < MAX_SECONDS:
    server.handle_request()  # returns after the timeout too
