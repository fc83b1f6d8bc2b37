#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A printer on 127.0.0.1 that does not answer, as one switched off does.

    silent_printer.py PORT READY_FILE

It listens on PORT with a backlog of 0 and never accepts: once its own
connections fill the queue, the kernel drops every further connection
request without a reply, and a connect waits until it gives up. It checks
that, writes READY_FILE and waits; the caller stops it by its pid.
"""
import os
import socket
import sys
import time


def silent(port):
    probe = socket.socket()
    probe.settimeout(0.5)
    try:
        probe.connect(("127.0.0.1", port))
        return False
    except socket.timeout:
        return True
    except OSError:
        return False
    finally:
        probe.close()


def main():
    port, ready_file = int(sys.argv[1]), sys.argv[2]
    server = socket.socket()
    server.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    server.bind(("127.0.0.1", port))
    server.listen(0)
    held = []
    for _ in range(8):
        c = socket.socket()
        c.setblocking(False)
        try:
            c.connect(("127.0.0.1", port))
        except BlockingIOError:
            pass
        held.append(c)
        time.sleep(0.05)
        if len(held) >= 2 and silent(port):
            break
    else:
        sys.exit("silent_printer.py: connections to the port are still answered")
    with open(ready_file + ".tmp", "w") as f:
        f.write(str(port))
    os.rename(ready_file + ".tmp", ready_file)
    while True:
        time.sleep(60)


if __name__ == "__main__":
    main()
