#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""http_status.py URL [USER:PASSWORD]: prints the HTTP status of a GET of URL
and, for a redirect, where it leads (without following it)."""
import base64
import http.client
import sys
import urllib.parse


def main():
    url = urllib.parse.urlsplit(sys.argv[1])
    headers = {}
    if len(sys.argv) > 2:
        headers["Authorization"] = "Basic " + base64.b64encode(sys.argv[2].encode()).decode()
    connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
    connection.request("GET", url.path or "/", headers=headers)
    reply = connection.getresponse()
    location = reply.getheader("Location")
    print(reply.status, location or "")


if __name__ == "__main__":
    main()
