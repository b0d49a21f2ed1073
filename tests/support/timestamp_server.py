#!/usr/bin/env python3
"""A loopback RFC 3161 time-stamp server for the signing test: every POST is a time-stamp request, answered by
openssl ts with the time-stamping certificate given (its authority's certificate beside it). Keeps its serial number
and openssl's settings in the current folder. Prints its port as one line, then serves until killed.
    timestamp_server.py CERT.pem KEY.pem AUTHORITY.pem
"""
import http.server
import os
import subprocess
import sys

SETTINGS = """[ tsa ]
default_tsa = tsa_config
[ tsa_config ]
serial = {folder}/sello-serie
signer_cert = {cert}
signer_key = {key}
certs = {authority}
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha256, sha384, sha512
accuracy = secs:1
ess_cert_id_alg = sha256
"""


class TimeStamping(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        request = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        reply = subprocess.run(["openssl", "ts", "-reply", "-config", "sello.cnf", "-queryfile", "/dev/stdin",
                                "-out", "/dev/stdout"], input=request, capture_output=True)
        if reply.returncode != 0 or not reply.stdout:
            sys.stderr.write(reply.stderr.decode(errors="replace"))
            self.send_error(500)
            return
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply.stdout)))
        self.end_headers()
        self.wfile.write(reply.stdout)

    def log_message(self, *args):
        pass


def main():
    cert, key, authority = (os.path.abspath(path) for path in sys.argv[1:4])
    folder = os.getcwd()
    with open("sello.cnf", "w") as settings:
        settings.write(SETTINGS.format(folder=folder, cert=cert, key=key, authority=authority))
    with open("sello-serie", "w") as serial:
        serial.write("01\n")
    server = http.server.HTTPServer(("127.0.0.1", 0), TimeStamping)
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
