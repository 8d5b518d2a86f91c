#!/usr/bin/python3
"""A blind user's check of the pages, through a real screen reader's interface.

Runs the substitute host in a window and talks to it over AT-SPI, the bus
Linux screen readers use, as a reader would: it finds the feedback form's
"提交" by its role and name and activates it through the action interface
(the POST must reach the demo API), then finds a photo cell of the album by
its file name, activates it and hears its state change to selected.

Run it inside a display and a session bus, e.g.:
    xvfb-run -a dbus-run-session -- tools/atspi_check.py --host build/test/host/kelmoro-host

Exit status 0 when every step's effect was seen, 1 otherwise (the reason on
standard error). Uses Debian's python3-pyatspi, at-spi2-core and Xvfb.
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import time

import pyatspi

TIME_LIMIT_S = 60  # each step; a broken page must not hang the suite


def fail(message):
    sys.stderr.write("atspi_check: " + message + "\n")
    sys.exit(1)


RUNNING = []  # the host under check, whose own words explain a failure


def wait_for(what, find, seconds=TIME_LIMIT_S):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        found = find()
        if found:
            return found
        if RUNNING and RUNNING[-1].process.poll() is not None:
            fail("%s: the host ended (status %s) first:\n%s"
                 % (what, RUNNING[-1].process.returncode, RUNNING[-1].log_tail()))
        time.sleep(0.2)
    fail("%s did not appear within %d s%s" % (
        what, seconds, ("; the host said:\n" + RUNNING[-1].log_tail()) if RUNNING else ""))


def elements(acc, depth=0):
    """Every element below `acc` that a reader can reach, in reading order."""
    if depth > 64:
        return
    try:
        count = acc.childCount
    except Exception:  # an element that went away meanwhile
        return
    for i in range(count):
        try:
            child = acc.getChildAtIndex(i)
        except Exception:
            continue
        if child is None:
            continue
        yield child
        yield from elements(child, depth + 1)


def showing(acc):
    states = acc.getState()
    return states.contains(pyatspi.STATE_SHOWING) and states.contains(pyatspi.STATE_VISIBLE)


def application(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            return app
    return None


def find_element(app, role, name):
    for acc in elements(app):
        try:
            if acc.getRole() == role and acc.name == name and showing(acc):
                return acc
        except Exception:
            continue
    return None


def activate(acc, what):
    action = acc.queryAction()
    names = [action.getName(i) for i in range(action.nActions)]
    if "press" not in names and "Press" not in names:
        fail("%s offers no press action (it offers %s)" % (what, names))
    index = names.index("press") if "press" in names else names.index("Press")
    if not action.doAction(index):
        fail("the press action of %s failed" % what)


class Host:
    """The substitute host in a window, running one page until it is stopped."""

    def __init__(self, binary, page, params, work, extra=()):
        self.api_log = os.path.join(work, page + "_api.jsonl")
        script = os.path.join(work, page + "_script.json")
        with open(script, "w", encoding="utf-8") as f:
            json.dump({"steps": [{"open": {"page": page, "params": params}},
                                 {"wait": TIME_LIMIT_S * 1000}]}, f, ensure_ascii=False)
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        # On X11 the system's libxkbcommon reads keymap names with strndup over
        # unterminated buffers, which AddressSanitizer's strict string checks
        # report against the host; only that check is off, for this window run.
        asan = env.get("ASAN_OPTIONS", "")
        if asan:
            env["ASAN_OPTIONS"] = asan.replace("strict_string_checks=1", "strict_string_checks=0")
        self.log = os.path.join(work, page + "_host.log")
        with open(self.log, "w") as log:
            self.process = subprocess.Popen(
                [binary, "--script", script, "--out", work, "--api-log", self.api_log, *extra],
                env=env, stdout=log, stderr=subprocess.STDOUT)
        RUNNING.append(self)

    def log_tail(self):
        with open(self.log, encoding="utf-8", errors="replace") as f:
            return "".join(f.readlines()[-15:])

    def api_requests(self):
        try:
            with open(self.api_log, encoding="utf-8") as f:
                return [json.loads(line) for line in f if line.strip()]
        except FileNotFoundError:
            return []

    def stop(self):
        RUNNING.remove(self)
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()


def check_feedback(binary, work):
    host = Host(binary, "comment_suggest", {"Cookie": "atspi=1"}, work)
    try:
        app = wait_for("the host on the accessibility bus", lambda: application("kelmoro-host"))
        submit = wait_for('the button "提交"',
                          lambda: find_element(app, pyatspi.ROLE_PUSH_BUTTON, "提交"))
        activate(submit, '"提交"')
        posts = wait_for("the suggestion's POST", lambda: [
            r for r in host.api_requests()
            if r.get("method") == "POST" and "suggestion" in r.get("path", "")])
        print('"提交" activated through AT-SPI: POST %s' % posts[0].get("path"))
    finally:
        host.stop()


def check_album(binary, work):
    host = Host(binary, "album", {"maxCount": 9}, work)
    try:
        app = wait_for("the host on the accessibility bus", lambda: application("kelmoro-host"))

        def first_cell():
            for acc in elements(app):
                try:
                    if acc.getRole() == pyatspi.ROLE_TABLE_CELL and showing(acc) and acc.name \
                            and acc.name != "本地相机":
                        return acc
                except Exception:
                    continue
            return None

        cell = wait_for("a photo cell", first_cell)
        name = cell.name
        states = cell.getState()
        if not states.contains(pyatspi.STATE_SELECTABLE):
            fail('the cell "%s" is not selectable' % name)
        if states.contains(pyatspi.STATE_SELECTED):
            fail('the cell "%s" is selected before any tap' % name)
        activate(cell, 'the cell "%s"' % name)
        wait_for('the cell "%s" selected' % name, lambda: any(
            acc.name == name and acc.getState().contains(pyatspi.STATE_SELECTED)
            for acc in elements(app) if acc.getRole() == pyatspi.ROLE_TABLE_CELL))
        print('photo cell "%s" activated through AT-SPI: now selected' % name)
    finally:
        host.stop()


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--host", required=True, help="the substitute host's binary")
    args = parser.parse_args()
    if not os.environ.get("DISPLAY") or not os.environ.get("DBUS_SESSION_BUS_ADDRESS"):
        fail("needs a display and a session bus (run it under xvfb-run and dbus-run-session)")
    with tempfile.TemporaryDirectory() as work:
        check_feedback(args.host, work)
        check_album(args.host, work)
    print("atspi_check: every step seen")


if __name__ == "__main__":
    main()
