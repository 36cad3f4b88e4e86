#!/usr/bin/env python3
"""Drives velk30 through the accessibility bus (AT-SPI) alone.

Run inside a virtual display and a private session bus:
    xvfb-run -a dbus-run-session -- python3 atspi_test.py /path/to/velk30 SCENARIO

Each scenario starts velk30 in a scratch directory with a private settings
folder and finds windows by their captions and controls by their IDs
("control 135" in the accessible description):

preferences      presses the toolbar's Preferences button, toggles Verbose,
                 presses Update, answers the confirmation and expects
                 "Verbose=1" in the settings file.
standard_buttons opens Encrypt, then Signed (dialog 400), whose buttons 1
                 and 2 hold the placeholder text "Button": a screen reader
                 must hear "OK" and "Cancel"; Cancel then closes the dialog.
field_names      opens IDEA, Plain and Decrypt: a screen reader hears each
                 file field named by the label above it.
"""

import os
import subprocess
import sys
import tempfile
import time

import pyatspi

MAIN_CAPTION = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)"
PREFS_CAPTION = "Tavrin(tm) 3.1 - PGP Preferences"
CHOOSER_CAPTION = "Tavrin(tm) 3.1 - File Encryption"
SIGNED_CAPTION = "Tavrin(tm) 3.1 -  Signed Encryption"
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


def preferences(app, main_window, config):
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


def standard_buttons(app, main_window, config):
    press(wait_for("the Encrypt button", lambda: control(main_window, 134)))
    chooser = wait_for("the encryption chooser", lambda: window(app, CHOOSER_CAPTION))
    press(wait_for("the Signed button", lambda: control(chooser, 127)))
    signed = wait_for("dialog 400", lambda: window(app, SIGNED_CAPTION))
    ok = wait_for("button 1", lambda: control(signed, 1))
    cancel = wait_for("button 2", lambda: control(signed, 2))
    for button, expected in ((ok, "OK"), (cancel, "Cancel")):
        if button.name != expected:
            fail("button named %r, expected %r" % (button.name, expected))
        if button.getRoleName() != "push button":
            fail("%s is a %s, not a push button" % (expected, button.getRoleName()))
    press(cancel)
    wait_for("dialog 400 closed", lambda: True if window(app, SIGNED_CAPTION) is None else None)
    print("buttons 1 and 2 of dialog 400 are named OK and Cancel")


def field_names(app, main_window, config):
    chooser_steps = [("IDEA", 130, "Tavrin(tm) 3.1 - Encrypt Using IDEA (tm) ",
                      "Enter Filename to Encrypt"),
                     ("Plain", 134, "Tavrin(tm) 3.1 - Sign Plaintext File",
                      "Enter Filename to Sign")]
    for name, button, caption, expected in chooser_steps:
        press(wait_for("the Encrypt button", lambda: control(main_window, 134)))
        chooser = wait_for("the encryption chooser", lambda: window(app, CHOOSER_CAPTION))
        press(wait_for("the %s button" % name, lambda: control(chooser, button)))
        expect_field_name(app, caption, expected)
        press(wait_for("the chooser's Cancel", lambda: control(window(app, CHOOSER_CAPTION), 2)))
        wait_for("the chooser closed",
                 lambda: True if window(app, CHOOSER_CAPTION) is None else None)
    press(wait_for("the Decrypt button", lambda: control(main_window, 138)))
    expect_field_name(app, "Tavrin(tm) 3.1 - File Decryption", "Enter Filename to Decrypt")


def expect_field_name(app, caption, expected):
    """The file field of dialog `caption` is named by its label; the dialog
    is cancelled after."""
    def dialog_answering_the_notice():
        notice = window(app, "Notice")  # Plain's advice on clear-signing, first
        if notice is not None:
            press(by_name(notice, "OK", "push button"))
        return window(app, caption)

    dialog = wait_for(caption, dialog_answering_the_notice)
    field = wait_for("the file field", lambda: control(dialog, 124))
    if field.name != expected:
        fail("the file field of %r is named %r, expected %r" % (caption, field.name, expected))
    print("%s: the file field is named %r" % (caption, field.name))
    press(control(dialog, 2))
    wait_for(caption + " closed", lambda: True if window(app, caption) is None else None)


SCENARIOS = {"preferences": preferences, "standard_buttons": standard_buttons,
             "field_names": field_names}


def main():
    velk30, scenario = sys.argv[1], SCENARIOS[sys.argv[2]]
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as config:
        # A key listing exists, so start-up starts no refresh job.
        open(os.path.join(work, "pgpkeys.tab"), "w").close()
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=config)
        program = subprocess.Popen([velk30], cwd=work, env=env, stdin=subprocess.DEVNULL)
        try:
            app = wait_for("velk30 on the accessibility bus", lambda: application(program.pid))
            main_window = wait_for("the main window", lambda: window(app, MAIN_CAPTION))
            scenario(app, main_window, config)
        finally:
            program.kill()
            program.wait()


if __name__ == "__main__":
    main()
