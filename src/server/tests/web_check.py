#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Drives headless Chromium through the server's web pages over the DevTools
protocol (on a pipe, no port): the printer list, a printer's page and its
maintenance page, where it presses "Print Test Page".

    web_check.py CHROMIUM BASE_URL PRINTER PROFILE_DIR ADD_FOLDER FLIP_PRINTER [SCREENSHOT_DIR]

Then it adds a printer "Web" (DeskJet 890, Print To File into ADD_FOLDER)
on the add printer page and deletes it again on its maintenance page (before
that it sets PRINTER's defaults to Draft and A4 on PAPPL's pages); the
caller checks the printers folder after each step (the script pauses on
stdin: it prints "added" and waits for a line, then "deleted").

Last it prints "flip" and waits for a line: by then FLIP_PRINTER's job waits
for the turned stack (manual two-sided printing). It follows the link on
the printer's page to the prompt, checks the instructions and presses
Continue, and prints "continued".

Exits 0 when every page shows what it must; says what it missed otherwise.
"""
import base64
import json
import os
import subprocess
import sys
import time


class Browser:
    def __init__(self, chromium, profile):
        to_chrome_r, to_chrome_w = os.pipe()
        from_chrome_r, from_chrome_w = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + profile, "--remote-debugging-pipe", "--window-size=1200,900"]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        def child_fds():
            # Chromium reads commands on fd 3 and answers on fd 4.
            reading = os.dup(to_chrome_r)
            writing = os.dup(from_chrome_w)
            os.dup2(reading, 3, inheritable=True)
            os.dup2(writing, 4, inheritable=True)

        self.proc = subprocess.Popen([chromium] + flags + ["about:blank"], preexec_fn=child_fds, close_fds=False,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.out = os.fdopen(to_chrome_w, "wb", buffering=0)
        self.inp = os.fdopen(from_chrome_r, "rb", buffering=0)
        self.buffer = b""
        self.next_id = 0
        self.events = []
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        self.call("Page.enable", session=True)

    def read_message(self, deadline):
        while b"\0" not in self.buffer:
            if time.time() > deadline:
                raise TimeoutError("Chromium did not answer")
            chunk = self.inp.read(65536)
            if not chunk:
                raise RuntimeError("Chromium closed the pipe")
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, params=None, session=False, timeout=60):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = self.session
        self.out.write(json.dumps(message).encode() + b"\0")
        deadline = time.time() + timeout
        while True:
            reply = self.read_message(deadline)
            if reply.get("id") == self.next_id:
                if "error" in reply:
                    raise RuntimeError("%s: %s" % (method, reply["error"]))
                return reply.get("result", {})
            self.events.append(reply)

    def wait_load(self, timeout=60):
        deadline = time.time() + timeout
        while True:
            for i, event in enumerate(self.events):
                if event.get("method") == "Page.loadEventFired":
                    del self.events[: i + 1]
                    return
            self.events.append(self.read_message(deadline))

    def open(self, url):
        self.events.clear()
        self.call("Page.navigate", {"url": url}, session=True)
        self.wait_load()

    def evaluate(self, expression):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True}, session=True)
        return result.get("result", {}).get("value")

    def text(self):
        return self.evaluate("document.body ? document.body.innerText : ''") or ""

    def screenshot(self, folder, name):
        if not folder:
            return
        data = self.call("Page.captureScreenshot", {"format": "png"}, session=True)["data"]
        with open(os.path.join(folder, name), "wb") as f:
            f.write(base64.b64decode(data))

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except Exception:
            pass
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


def main():
    chromium, base, printer, profile, add_folder, flip_printer = sys.argv[1:7]
    shots = sys.argv[7] if len(sys.argv) > 7 else ""
    problems = []
    browser = Browser(chromium, profile)
    try:
        browser.open(base + "/")
        text = browser.text()
        if printer not in text:
            problems.append("the printer list does not show " + printer)
        if "Add FerlJet Printer" not in text:
            problems.append("the printer list has no Add FerlJet Printer link")
        browser.screenshot(shots, "server-printers.png")

        browser.open(base + "/" + printer)
        text = browser.text()
        if "Maintenance" not in text:
            problems.append("the printer's page has no Maintenance link")
        browser.screenshot(shots, "server-printer.png")

        browser.open(base + "/" + printer + "/ferljet")
        text = browser.text()
        for expected in ("Print Test Page", "Clean Print Cartridges", "Align Print Cartridges", "DeskJet 970"):
            if expected not in text:
                problems.append("the maintenance page does not show " + expected)
        browser.screenshot(shots, "server-maintenance.png")

        browser.events.clear()
        browser.evaluate("document.getElementById('test-page').click()")
        browser.wait_load(timeout=120)
        text = browser.text()
        if "The test page was sent to the printer." not in text:
            problems.append("pressing Print Test Page did not say the page was sent: " + text[:300])
        browser.screenshot(shots, "server-test-page.png")

        # The printer's defaults, on PAPPL's pages: Draft quality and A4
        # (the caller finds them in the printer's folder).
        def save_form(page, choose, what):
            browser.open(base + "/" + printer + "/" + page)
            browser.events.clear()
            browser.evaluate(choose + "document.querySelector('input[type=\"submit\"]').click()")
            browser.wait_load()
            if "Changes saved" not in browser.text():
                problems.append(what + " were not saved: " + browser.text()[:300])

        save_form("printing", "document.querySelector('input[name=\"print-quality\"][value=\"draft\"]').checked = true;",
                  "the printing defaults")
        save_form("media", "document.querySelector('select[name=\"ready0-size\"]').value = 'iso_a4_210x297mm';",
                  "the media")

        browser.open(base + "/ferljet/add")
        text = browser.text()
        if "Connection:" not in text or "DeskJet 970" not in text:
            problems.append("the add printer page lacks its fields")
        browser.screenshot(shots, "server-add-printer.png")

        fill = ("document.getElementById('name').value = 'Web';"
                "document.getElementById('model').value = 'DeskJet 890';"
                "document.getElementById('transport').value = 'Print To File';"
                "document.getElementById('address').value = %s;"
                "document.getElementById('add').click()") % json.dumps(add_folder + "/")
        browser.events.clear()
        browser.evaluate(fill)
        browser.wait_load()
        text = browser.text()
        if "Added printer Web." not in text:
            problems.append("adding a printer did not say so: " + text[:300])
        print("added", flush=True)
        sys.stdin.readline()
        browser.open(base + "/Web/ferljet")
        text = browser.text()
        if "Print Alignment Page" not in text or "Align Print Cartridges" in text:
            problems.append("the DeskJet 890 does not offer the alignment pattern page alone")
        browser.events.clear()
        browser.evaluate("document.getElementById('delete').click()")
        browser.wait_load()
        print("deleted", flush=True)

        print("flip", flush=True)
        sys.stdin.readline()
        browser.open(base + "/" + flip_printer + "/")
        browser.screenshot(shots, "server-flip-printer.png")
        found = browser.evaluate(
            "(() => { const a = [...document.querySelectorAll('a')].find(a => a.innerText.trim() == "
            "'Turn the Pages Over'); if (!a) return false; a.click(); return true; })()")
        if not found:
            problems.append("the printer's page has no link to the waiting two-sided job")
        else:
            browser.wait_load()
        text = browser.text()
        for expected in ("To print the back side of the pages follow the below instructions.",
                         "Remove the pages from the OUT tray.", "Click Continue to print the even pages."):
            if expected not in text:
                problems.append("the two-sided prompt does not show: " + expected)
        browser.screenshot(shots, "server-flip.png")
        browser.events.clear()
        if not browser.evaluate("(() => { const b = document.getElementById('continue'); "
                                "if (!b || b.innerText != 'Continue') return false; b.click(); return true; })()"):
            problems.append("the two-sided prompt has no Continue button: " + text[:300])
        else:
            browser.wait_load()
            if "Printing the back sides." not in browser.text():
                problems.append("pressing Continue did not say so: " + browser.text()[:300])
        print("continued", flush=True)
    finally:
        browser.close()
    for p in problems:
        print(p)
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
