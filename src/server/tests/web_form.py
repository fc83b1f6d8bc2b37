#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Presses a button of a web page as a browser would, without one.

    web_form.py URL [ACTION]

Loads URL (keeping its session cookie); with ACTION, posts the page's form
whose hidden "action" is ACTION, with the page's session value, to the
form's address, and prints the page that comes back; without, prints the
page. Exits 1 when the page has no such form.
"""
import http.cookiejar
import re
import sys
import urllib.parse
import urllib.request


def main():
    url = sys.argv[1]
    action = sys.argv[2] if len(sys.argv) > 2 else None
    opener = urllib.request.build_opener(urllib.request.HTTPCookieProcessor(http.cookiejar.CookieJar()))
    page = opener.open(url, timeout=60).read().decode()
    if action is None:
        print(page)
        return
    for form in re.findall(r"<form\b.*?</form>", page, re.S):
        if not re.search(r'name="action" value="%s"' % re.escape(action), form):
            continue
        target = re.search(r'action="([^"]*)"', form).group(1)
        fields = dict(re.findall(r'<input type="hidden" name="([^"]+)" value="([^"]*)"', form))
        body = urllib.parse.urlencode(fields).encode()
        print(opener.open(urllib.parse.urljoin(url, target), body, timeout=120).read().decode())
        return
    print("no form for %s on %s" % (action, url), file=sys.stderr)
    sys.exit(1)


if __name__ == "__main__":
    main()
