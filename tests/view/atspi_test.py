#!/usr/bin/env python3
"""Drives velk30's Preferences through the accessibility bus (AT-SPI) alone.

Run inside a virtual display and a private session bus:
    xvfb-run -a dbus-run-session -- python3 atspi_test.py /path/to/velk30

It starts velk30 in a scratch directory with a private settings folder,
presses the toolbar's Preferences button, finds the Preferences dialog by
its caption and its check boxes by their control IDs ("control 135" in the
accessible description), toggles Verbose, presses Update, answers the
confirmation and expects "Verbose=1" in the settings file.
"""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

MAIN_CAPTION = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)"
PREFS_CAPTION = "Tavrin(tm) 3.1 - PGP Preferences"
GIVE_UP_AFTER = 60  # seconds: a hung program fails the test instead of hanging it


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def walk(accessible):
    yield accessible
    for i in range(accessible.childCount):
        child = accessible.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def wait_for(what, find):
    deadline = time.monotonic() + GIVE_UP_AFTER
    while time.monotonic() < deadline:
        try:
            found = find()
        except Exception:  # the tree changes while it is read
            found = None
        if found is not None:
            return found
        time.sleep(0.2)
    fail("not found: " + what)


def application(pid):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.get_process_id() == pid:
            return app
    return None


def window(app, caption):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.name == caption:
            return child
    return None


def control(root, control_id):
    for accessible in walk(root):
        if accessible.description == "control %d" % control_id:
            return accessible
    return None


def by_name(root, name, role):
    for accessible in walk(root):
        if accessible.name == name and accessible.getRoleName() == role:
            return accessible
    return None


def press(accessible):
    actions = accessible.queryAction()
    for i in range(actions.nActions):
        if actions.getName(i) in ("Press", "press", "Toggle", "toggle", "click"):
            actions.doAction(i)
            return
    fail("no press action on " + accessible.name)


def is_checked(accessible):
    return accessible.getState().contains(pyatspi.STATE_CHECKED)


def main():
    velk30 = sys.argv[1]
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as config:
        # A key listing exists, so start-up starts no refresh job.
        open(os.path.join(work, "pgpkeys.tab"), "w").close()
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=config)
        program = subprocess.Popen([velk30], cwd=work, env=env, stdin=subprocess.DEVNULL)
        try:
            app = wait_for("velk30 on the accessibility bus", lambda: application(program.pid))
            main_window = wait_for("the main window", lambda: window(app, MAIN_CAPTION))
            press(wait_for("the Preferences button", lambda: control(main_window, 130)))

            prefs = wait_for("the Preferences dialog", lambda: window(app, PREFS_CAPTION))
            verbose = wait_for("check box 135", lambda: control(prefs, 135))
            if is_checked(verbose):
                fail("Verbose starts checked without a settings file")
            press(verbose)
            wait_for("Verbose checked", lambda: True if is_checked(verbose) else None)
            press(control(prefs, 126))

            confirmation = wait_for(
                "the confirmation",
                lambda: by_name(app, "Completed Revision of TAVRIN30.INI", "label"))
            settings = os.path.join(config, "velk30", "TAVRIN30.INI")
            text = open(settings).read()
            if "Verbose=1" not in text.splitlines():
                fail("Verbose=1 not in the settings file:\n" + text)
            print("confirmation shown:", confirmation.name)
            print("settings file holds Verbose=1")
        finally:
            program.kill()
            program.wait()


if __name__ == "__main__":
    main()
