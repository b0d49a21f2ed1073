#!/usr/bin/env python3
"""A stand-in for the company's server while the guide's screenshots are taken: it accepts every record that is
posted and hands out the demo receipts. Listens on a free loopback port and writes the port number to PORT_FILE.
    stand_in_server.py PORT_FILE RECEIPTS_FILE"""
import http.server
import sys

ACCEPTED = b'[{"Resultado":"1"}]'


def main():
    port_file, receipts_file = sys.argv[1], sys.argv[2]
    with open(receipts_file, encoding="utf-8") as f:
        receipts = ";".join(line.strip() for line in f if line.strip()).encode("cp1252")

    class Handler(http.server.BaseHTTPRequestHandler):
        def reply(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "text/html")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", 0)))
            self.reply(ACCEPTED)

        def do_GET(self):
            self.reply(receipts)

        def log_message(self, *args):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    with open(port_file, "w") as f:
        f.write(str(server.server_address[1]))
    server.serve_forever()


if __name__ == "__main__":
    main()
