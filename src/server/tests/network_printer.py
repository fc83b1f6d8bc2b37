#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A printer on a Network Port of 127.0.0.1 that stops taking data.

    network_printer.py PORT_FILE OUT_FILE CUT_AFTER [PORT]

It listens on PORT (a free one when not given) and writes the port to
PORT_FILE. The first connection gets CUT_AFTER bytes read, then is reset
(the printer stopped taking data; 0: it is not); every later connection is
read to its end and what it sent is written to OUT_FILE, unless it sent
nothing (the server checking that the printer answers). The caller stops
it by its pid.
"""
import os
import socket
import struct
import sys


def main():
    port_file, out_file, cut_after = sys.argv[1], sys.argv[2], int(sys.argv[3])
    port = int(sys.argv[4]) if len(sys.argv) > 4 else 0
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(4)
    with open(port_file + ".tmp", "w") as f:
        f.write(str(server.getsockname()[1]))
    os.rename(port_file + ".tmp", port_file)
    first = cut_after > 0
    while True:
        conn, _ = server.accept()
        if first:
            first = False
            got = 0
            while got < cut_after:
                data = conn.recv(min(65536, cut_after - got))
                if not data:
                    break
                got += len(data)
            # A reset, not an orderly close: unread data is thrown away.
            conn.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
            conn.close()
            continue
        received = bytearray()
        while True:
            data = conn.recv(65536)
            if not data:
                break
            received += data
        conn.close()
        if not received:
            continue
        with open(out_file + ".tmp", "wb") as f:
            f.write(received)
        os.rename(out_file + ".tmp", out_file)


if __name__ == "__main__":
    main()
