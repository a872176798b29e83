#!/usr/bin/env python3
"""Loopback HTTPS server for the updater tests.

Serves the files of ROOT. ROOT/replies.json, read at each request, may change
the reply for a path: {"/latest.json": {"status": 204}} or
{"/installer.bin": {"content_length": 99999}} (a length the body does not have)
or {"/installer.bin": {"endless": true}} (no length, and bytes until the client
stops reading).
Each request is appended to ROOT/requests.log as one JSON line. Prints
"listening on PORT" once ready.
"""
import argparse
import http.server
import json
import os
import ssl


def make_handler(root):
    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):
            with open(os.path.join(root, "requests.log"), "a") as log:
                log.write(json.dumps({"path": self.path, "accept": self.headers.get("Accept"),
                                      "user_agent": self.headers.get("User-Agent")}) + "\n")
            replies = {}
            replies_file = os.path.join(root, "replies.json")
            if os.path.exists(replies_file):
                with open(replies_file) as file:
                    replies = json.load(file)
            reply = replies.get(self.path, {})
            status = reply.get("status", 200)
            name = os.path.basename(self.path)
            path = os.path.join(root, name)
            if status == 200 and not os.path.isfile(path):
                status = 404
            body = b""
            if status == 200:
                with open(path, "rb") as file:
                    body = file.read()
            self.send_response(status)
            if reply.get("endless"):
                self.send_header("Connection", "close")
                self.end_headers()
                self.send_endless_body()
                return
            if status != 204:
                self.send_header("Content-Length", str(reply.get("content_length", len(body))))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(body)
            self.close_connection = True

        def send_endless_body(self):
            chunk = b"x" * 65536
            try:
                while True:
                    self.wfile.write(chunk)
            except OSError:
                pass  # the client stopped reading
            self.close_connection = True

        def log_message(self, *args):
            pass

    return Handler


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    options = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), make_handler(options.root))
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(options.cert, options.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"listening on {server.server_address[1]}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
