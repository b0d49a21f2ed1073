#!/usr/bin/env python3
"""A loopback https server for the Windows tests, which cannot build OpenSSL in: it answers every request with the
request's own bytes as the body, so a test sees exactly what arrived. One port per certificate given, plus one port
that accepts and then says nothing (a stalled handshake), and for the first certificate one more that sends a reply
framed by the connection's end and then drops the connection without closing the TLS session ("cut"), as someone on
the way cutting it short would. Prints the ports as one JSON line, then serves until
killed. A certificate given as CERT.pem:KEY.pem:1.2 is served by a server that speaks TLS 1.2 at most, as one set up
before TLS 1.3.
    tls_echo_server.py NAME=CERT.pem:KEY.pem[:1.2] ...
"""
import json
import socket
import ssl
import sys
import threading


def read_request(connection):
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = connection.recv(65536)
        if not chunk:
            return data
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n")[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value.strip())
    while len(body) < length:
        chunk = connection.recv(65536)
        if not chunk:
            break
        body += chunk
    return head + b"\r\n\r\n" + body


def echo(raw_connection, context):
    try:
        with context.wrap_socket(raw_connection, server_side=True) as connection:
            request = read_request(connection)
            connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\nContent-Length: "
                               + str(len(request)).encode() + b"\r\nConnection: close\r\n\r\n" + request)
            try:
                connection.unwrap()
            except (OSError, ssl.SSLError):
                pass
    except (OSError, ssl.SSLError):
        pass  # a client that refused the certificate, or went away


def cut_short(raw_connection, context):
    try:
        connection = context.wrap_socket(raw_connection, server_side=True)
        read_request(connection)
        connection.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nA;B;")
        connection.shutdown(socket.SHUT_RDWR)  # no close_notify: the TCP connection just ends
        connection.close()
    except (OSError, ssl.SSLError):
        pass


def serve(listener, handle):
    while True:
        connection, _ = listener.accept()
        threading.Thread(target=handle, args=(connection,), daemon=True).start()


def listen():
    listener = socket.socket()
    listener.bind(("127.0.0.1", 0))
    listener.listen(16)
    return listener


def main():
    ports = {}
    stalled = []
    for argument in sys.argv[1:]:
        name, _, files = argument.partition("=")
        certificate, _, key = files.partition(":")
        key, _, highest = key.partition(":")
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(certificate, key)
        if highest == "1.2":
            context.maximum_version = ssl.TLSVersion.TLSv1_2
        listener = listen()
        ports[name] = listener.getsockname()[1]
        threading.Thread(target=serve, args=(listener, lambda c, ctx=context: echo(c, ctx)), daemon=True).start()
        if "cut" not in ports:
            listener = listen()
            ports["cut"] = listener.getsockname()[1]
            threading.Thread(target=serve, args=(listener, lambda c, ctx=context: cut_short(c, ctx)),
                             daemon=True).start()
    listener = listen()
    ports["stalled"] = listener.getsockname()[1]
    threading.Thread(target=serve, args=(listener, stalled.append), daemon=True).start()
    print(json.dumps(ports), flush=True)
    threading.Event().wait()


main()
