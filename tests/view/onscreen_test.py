#!/usr/bin/env python3
"""velk30 as a user sees it under a real window manager.

Run inside a virtual display and a private session bus:
    xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
        python3 onscreen_test.py /path/to/velk30 SCENARIO

The test starts openbox itself and ends it, and every program it started,
by process ID. Windows are measured from outside (xwininfo, and the frame
the window manager drew around them, _NET_FRAME_EXTENTS); controls are
found and driven through the accessibility bus, as in atspi_test.py.

placement    the main window, the PGP help window and a job's console
             window open whole on the screen, title bar included; the main
             window, moved and left by Exit, opens there at the next start.
status_line  a job's long outcome (a path in deep folders with blanks and a
             non-ASCII letter) is told whole to screen readers and in the
             tooltip, in a field as wide as the window; a highlighted menu
             item's help replaces it only while the pointer is on the item.
clipboard    the clipboard dialog's text editor opens whole on the screen in
             front of the main window; the dialog says whom it encrypts to; two jobs show their results in one
             window; the editors close with the dialog.
clear_signing  the notice before Plain names Text Mode and ASCII Armor; the
             console of -kd on another's key is not titled a revocation.
left_behind  velk30 closed by the window manager leaves no "update.bat".
messages     without a desktop text editor Notepad opens velk30's own; the
             unconfigured Launch button points to Preferences, Configure.
keyboard     Escape from a menu leaves the focus in the main window; Tab
             and Enter press a toolbar button; a dialog opens with the focus
             in its first field, which gets what is typed; Return closes the
             key panel, whose default button is Cancel.
"""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from atspi_test import (MAIN_CAPTION, application, by_name, control, fail,  # noqa: E402
                        press, wait_for, walk, window)

import pyatspi  # noqa: E402

GIVE_UP_AFTER = 60


def run(*command):
    """What `command` prints; nothing when it does not end within 10
    seconds (xdotool's --sync waits for good on a window that is gone)."""
    try:
        return subprocess.run(command, capture_output=True, text=True, timeout=10).stdout
    except subprocess.TimeoutExpired:
        return ""


def visible_windows(pattern):
    found = run("xdotool", "search", "--onlyvisible", "--name", pattern)
    return [int(w) for w in found.split()]


def screen_size():
    root = run("xwininfo", "-root")
    return (int(re.search(r"Width: (\d+)", root).group(1)),
            int(re.search(r"Height: (\d+)", root).group(1)))


def frame_of(window_id):
    """The window with the window manager's frame: x, y, width, height;
    None until the window manager has framed it."""
    extents = run("xprop", "-id", str(window_id), "_NET_FRAME_EXTENTS")
    numbers = re.findall(r"\d+", extents.partition("=")[2])
    if len(numbers) != 4:
        return None
    left, right, top, bottom = map(int, numbers)
    info = run("xwininfo", "-id", str(window_id))
    x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
    y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
    width = int(re.search(r"Width: (\d+)", info).group(1))
    height = int(re.search(r"Height: (\d+)", info).group(1))
    return (x - left, y - top, width + left + right, height + top + bottom)


def expect_whole_on_screen(what, window_id):
    frame = wait_for("the frame of " + what, lambda: frame_of(window_id))
    width, height = screen_size()
    x, y, w, h = frame
    if x < 0 or y < 0 or x + w > width or y + h > height:
        fail("%s lies partly off the %dx%d screen: frame %dx%d at %d,%d"
             % (what, width, height, w, h, x, y))
    print("%s whole on the screen: frame %dx%d at %d,%d" % (what, w, h, x, y))
    return frame


def top_level_of(window_id):
    """The child of the root window that holds `window_id` (the window
    manager's frame around it)."""
    while True:
        tree = run("xwininfo", "-id", str(window_id), "-tree")
        root = int(re.search(r"Root window id: (0x[0-9a-f]+)", tree).group(1), 16)
        parent = int(re.search(r"Parent window id: (0x[0-9a-f]+)", tree).group(1), 16)
        if parent == root:
            return window_id
        window_id = parent


def stacking_order():
    """Top-level windows from bottom to top (xwininfo lists the top first)."""
    tree = run("xwininfo", "-root", "-children")
    return [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", tree, re.M)][::-1]


def above(upper, lower):
    order = stacking_order()
    upper, lower = top_level_of(upper), top_level_of(lower)
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def wait_gone(what, pattern):
    wait_for(what + " gone", lambda: True if not visible_windows(pattern) else None)


def end_window_program(window_id):
    """Ends the program that shows `window_id` (started by velk30 for this
    test) by its process ID."""
    pid = run("xdotool", "getwindowpid", str(window_id)).strip()
    if pid:
        os.kill(int(pid), signal.SIGTERM)


def key_to(window_id, key):
    """Types `key` into the window (xterm takes no synthetic keys, so
    through the focus)."""
    run("xdotool", "windowactivate", str(window_id))
    time.sleep(0.2)
    run("xdotool", "key", key)


def extents(accessible):
    box = accessible.queryComponent().getExtents(pyatspi.DESKTOP_COORDS)
    return box.x, box.y, box.width, box.height


def tooltip(app):
    for i in range(app.childCount):
        child = app.getChildAtIndex(i)
        if child is not None and child.getRoleName() == "tool tip" and child.name:
            return child.name
    return None


class Session:
    """velk30 started in a scratch folder with a private settings folder and
    GnuPG home, on a display with openbox."""

    def __init__(self, velk30, work, config, gnupg):
        self.velk30, self.work, self.config, self.gnupg = velk30, work, config, gnupg
        self.started = []
        self.path = os.environ.get("PATH", "")

    def start_window_manager(self):
        self.started.append(subprocess.Popen(["openbox"], stderr=subprocess.DEVNULL))
        wait_for("openbox", lambda: True if "window id" in run(
            "xprop", "-root", "_NET_SUPPORTING_WM_CHECK") else None)

    def start(self):
        env = dict(os.environ, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1", QT_QPA_PLATFORM="xcb",
                   XDG_CONFIG_HOME=self.config, GNUPGHOME=self.gnupg, PGPPATH=self.gnupg,
                   PATH=self.path)
        program = subprocess.Popen([self.velk30], cwd=self.work, env=env,
                                   stdin=subprocess.DEVNULL)
        self.started.append(program)
        app = wait_for("velk30 on the accessibility bus", lambda: application(program.pid))
        main_window = wait_for("the main window", lambda: window(app, MAIN_CAPTION))
        main_id = wait_for("the main window on the display",
                           lambda: (visible_windows("^" + re.escape(MAIN_CAPTION) + "$")
                                    or [None])[0])
        wait_for("the main window framed", lambda: frame_of(main_id))
        return program, app, main_window, main_id

    def make_key(self, user_id):
        subprocess.run(["gpg", "--homedir", self.gnupg, "--batch", "--passphrase", "",
                        "--quick-gen-key", user_id, "future-default", "default", "never"],
                       check=True, capture_output=True)

    def end(self):
        subprocess.run(["gpgconf", "--homedir", self.gnupg, "--kill", "all"],
                       capture_output=True)
        for program in reversed(self.started):
            if program.poll() is None:
                program.kill()
                program.wait()


def end_job(app, answers=("space",)):
    """Ends the job in its console window, typing `answers` until it has
    ended (the last one ends its pause); returns the window's frame and
    title. Answers the message that tells a failure, if one comes."""
    console = wait_for("the console window", lambda: (visible_windows("^Tavrin - ") or [None])[0])
    frame = expect_whole_on_screen("the console window", console)
    title = run("xdotool", "getwindowname", str(console)).strip()
    deadline = time.monotonic() + GIVE_UP_AFTER
    while visible_windows("^Tavrin - ") and time.monotonic() < deadline:
        for answer in answers:
            key_to(console, answer)
        time.sleep(0.3)
    deadline = time.monotonic() + 5
    while time.monotonic() < deadline:
        answer = by_name(app, "OK", "push button")
        if answer is not None:
            press(answer)
            break
        time.sleep(0.2)
    return frame, title


def encrypt_for_bob(app, main_window, path):
    """Encrypts `path` for Bob (unsigned): the job asks nothing and writes
    the encrypted file. The chooser is closed after it."""
    press(wait_for("the Encrypt button", lambda: control(main_window, 134)))
    chooser = wait_for("the chooser", lambda: window(app, "Tavrin(tm) 3.1 - File Encryption"))
    press(wait_for("the Unsigned button", lambda: control(chooser, 126)))
    dialog = wait_for("dialog 500", lambda: window(app, "Tavrin(tm) 3.1 - Unsigned Encryption"))
    wait_for("the file field", lambda: control(dialog, 124)).queryEditableText() \
        .setTextContents(path)
    control(dialog, 128).queryEditableText().setTextContents("bob")
    press(control(dialog, 1))
    end_job(app)
    press(wait_for("the chooser again", lambda: control(window(app, "Tavrin(tm) 3.1 - File "
                                                                  "Encryption"), 2)))


def placement(session):
    session.make_key("Bob <bob@example.org>")
    program, app, main_window, main_id = session.start()
    expect_whole_on_screen("the main window", main_id)

    press(wait_for("the PGP help button", lambda: control(main_window, 107)))
    help_id = wait_for("the PGP help window", lambda: (visible_windows("VELK\\.HLP") or [None])[0])
    expect_whole_on_screen("the PGP help window", help_id)
    end_window_program(help_id)
    wait_gone("the help window", "VELK\\.HLP")

    plain = os.path.join(session.work, "note.txt")
    open(plain, "w").write("Hello\n")
    encrypt_for_bob(app, main_window, plain)

    subprocess.run(["xdotool", "windowmove", str(main_id), "300", "200"], check=True)
    moved = wait_for("the main window moved", lambda: (
        lambda f: f if f and f[:2] != (0, 0) else None)(frame_of(main_id)))
    press(control(main_window, 132))  # Exit
    program.wait(timeout=GIVE_UP_AFTER)
    wait_gone("the main window", "^" + re.escape(MAIN_CAPTION) + "$")

    program, app, main_window, main_id = session.start()
    again = frame_of(main_id)
    if abs(again[0] - moved[0]) > 1 or abs(again[1] - moved[1]) > 1:
        fail("the main window left at %d,%d opens at %d,%d" % (moved[0], moved[1], again[0],
                                                                again[1]))
    print("the main window opens where it was left: %d,%d" % again[:2])


def status_line(session):
    folder = os.path.join(session.work, "a folder with a rather long name",
                          "and another one inside it", "Jürgen's letters of the year")
    os.makedirs(folder)
    plain = os.path.join(folder, "the letter to Bob.txt")
    open(plain, "w").write("Hello Bob\n")
    session.make_key("Bob <bob@example.org>")
    program, app, main_window, main_id = session.start()
    status = wait_for("the status field", lambda: control(main_window, 101)
                      if control(main_window, 101).getRoleName() == "label" else None)
    encrypt_for_bob(app, main_window, plain)

    outcome = wait_for("the outcome", lambda: status.name or None)
    if outcome != "PGP finished: Wrote the encrypted file '%s.pgp'." % os.path.splitext(plain)[0]:
        fail("the status line does not tell the whole outcome: %r" % outcome)
    print("screen readers hear:", outcome)
    field_x, field_y, field_width, field_height = extents(status)
    window_x, _, window_width, _ = extents(main_window)
    if field_width < window_width * 0.8:
        fail("the status field is %d of the window's %d pixels" % (field_width, window_width))

    # The tooltip shows the whole outcome.
    run("xdotool", "windowactivate", "--sync", str(main_id))
    subprocess.run(["xdotool", "mousemove", str(field_x + field_width // 2),
                    str(field_y + field_height // 2)], check=True)
    tip = wait_for("the tooltip", lambda: tooltip(app))
    if tip != outcome:
        fail("the tooltip shows %r" % tip)
    print("the tooltip shows the whole outcome")

    # Menu help while an item is highlighted, the outcome again after.
    menu_title = by_name(main_window, "Help", "menu item")
    mx, my, mw, mh = extents(menu_title)
    subprocess.run(["xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2), "click", "1"],
                   check=True)
    item = wait_for("the About item", lambda: (lambda a: a if a and a.queryComponent()
                                               .getExtents(pyatspi.DESKTOP_COORDS).width > 0
                                               else None)(by_name(main_window, "About...",
                                                                  "menu item")))
    ix, iy, iw, ih = extents(item)
    subprocess.run(["xdotool", "mousemove", str(ix + iw // 2), str(iy + ih // 2)], check=True)
    wait_for("the item's help", lambda: True if status.name == "About Tavrin(tm)" else None)
    subprocess.run(["xdotool", "mousemove", str(window_x + window_width // 2),
                    str(field_y - 40)], check=True)
    wait_for("the outcome back after the pointer left the menu",
             lambda: True if status.name == outcome else None)
    # Escape closes the menu, a second one leaves the menu bar.
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    time.sleep(0.3)
    subprocess.run(["xdotool", "key", "Escape"], check=True)
    time.sleep(0.5)
    if status.name != outcome:
        fail("the closed menu left %r in the status line" % status.name)
    print("the menu's help gave the outcome back")


def clipboard(session):
    program, app, main_window, main_id = session.start()
    press(wait_for("the Clipboard button", lambda: control(main_window, 120)))
    editor = wait_for("the editor", lambda: (visible_windows("^tavring1\\.txt - ") or [None])[0])
    expect_whole_on_screen("the text editor", editor)
    wait_for("the editor in front of the main window", lambda: above(editor, main_id))
    print("the text editor opens in front of the main window")
    caption = "Tavrin(tm) 3.1 - Clipboard Style En/Decryption"
    dialog = wait_for("dialog 2700", lambda: window(app, caption))
    recipient = wait_for("whom it encrypts to", lambda: control(dialog, 140))
    if not recipient.name.startswith("Encrypts to: "):
        fail("the dialog says %r of whom it encrypts to" % recipient.name)
    print("the dialog says:", recipient.name)
    for _ in range(2):
        press(wait_for("the Decrypt button", lambda: control(dialog, 138)))
        end_job(app)
        wait_for("a result window", lambda: visible_windows("^tavring1\\.asc - ") or None)
    time.sleep(1)
    results = visible_windows("^tavring1\\.asc - ")
    if len(results) != 1:
        fail("%d result windows after two jobs" % len(results))
    print("two jobs show their results in one window")
    press(control(dialog, 2))
    wait_gone("the editor windows", " - Text Editor$")
    print("the editor windows close with the dialog")


def clear_signing(session):
    session.make_key("Bob <bob@example.org>")
    program, app, main_window, main_id = session.start()
    # Text Mode and ASCII Armor are off: the notice names both.
    press(wait_for("the Encrypt button", lambda: control(main_window, 134)))
    chooser = wait_for("the chooser", lambda: window(app, "Tavrin(tm) 3.1 - File Encryption"))
    press(wait_for("the Plain button", lambda: control(chooser, 134)))
    notice = wait_for("the notice", lambda: window(app, "Notice"))
    advice = wait_for("the notice's text", lambda: next(
        (a.name for a in walk(notice) if a.getRoleName() == "label" and "clearsign" in a.name),
        None))
    if "Text Mode" not in advice or "ASCII Armor" not in advice:
        fail("the notice says %r" % advice)
    print("the notice says:", advice)
    press(by_name(notice, "OK", "push button"))
    plain = wait_for("dialog 700", lambda: window(app, "Tavrin(tm) 3.1 - Sign Plaintext File"))
    press(control(plain, 2))
    press(wait_for("the chooser again", lambda: control(
        window(app, "Tavrin(tm) 3.1 - File Encryption"), 2)))

    # -kd on another's key disables it: the console's title does not say
    # that a key is revoked.
    press(wait_for("the Key Mgmt. button", lambda: control(main_window, 133)))
    panel = wait_for("the key panel",
                     lambda: window(app, "Tavrin(tm) 3.1 - Key Management Routines"))
    press(wait_for("the -kd button", lambda: control(panel, 120)))
    dialog = wait_for("dialog 2000", lambda: next(
        (w for w in (app.getChildAtIndex(i) for i in range(app.childCount))
         if w is not None and "Revoke" in w.name), None))
    wait_for("the user ID field", lambda: control(dialog, 124)).queryEditableText() \
        .setTextContents("bob")
    press(control(dialog, 1))
    _, title = end_job(app, answers=("n", "Return", "space"))
    if title != "Tavrin - Key revocation or disabling of bob":
        fail("the console of -kd is titled %r" % title)
    print("the console of -kd is titled", title)


def left_behind(session):
    """Started without a key listing, velk30 refreshes it through
    "update.bat"; closed by the window manager, not by Exit, it leaves no
    batch behind."""
    listing = os.path.join(session.work, "pgpkeys.tab")
    os.remove(listing)
    program, app, main_window, main_id = session.start()
    batch = os.path.join(session.work, "update.bat")
    wait_for("the refreshed key listing", lambda: True if os.path.exists(listing) else None)
    if not os.path.exists(batch):
        fail("no update.bat while velk30 runs: the test shows nothing")
    run("xdotool", "windowactivate", "--sync", str(main_id))
    key("alt+F4")  # openbox's Close
    program.wait(timeout=GIVE_UP_AFTER)
    if os.path.exists(batch):
        fail("update.bat stays in the start folder after the window's Close")
    print("closed by the window manager, velk30 leaves no update.bat behind")


def messages(session):
    """What the user is told points the right way: without a desktop text
    editor (none on the PATH), Notepad opens velk30's own; the Launch
    button, not yet configured, names where it is configured."""
    session.path = "/nonexistent"
    program, app, main_window, main_id = session.start()
    press(wait_for("the Notepad button", lambda: control(main_window, 126)))
    editor = wait_for("velk30's text editor", lambda: (
        visible_windows("^Untitled - Text Editor$") or [None])[0])
    expect_whole_on_screen("velk30's text editor", editor)
    if by_name(app, "OK", "push button") is not None:
        fail("Notepad also shows a message")
    print("Notepad opens velk30's own text editor")
    press(wait_for("the Launch button", lambda: control(main_window, 110)))
    text = wait_for("the Launch message", lambda: next(
        (a.name for a in walk(app) if a.getRoleName() == "label"
         and a.name.startswith("Unable to Execute Application")), None))
    if "Preferences" not in text or "Configure" not in text or "Tavrin Help" in text:
        fail("the Launch button says %r" % text)
    print("the Launch button says:", text)
    press(by_name(app, "OK", "push button"))


def focused(root):
    for accessible in walk(root):
        if accessible.getState().contains(pyatspi.STATE_FOCUSED):
            return accessible
    return None


def key(*keys):
    subprocess.run(["xdotool", "key", "--delay", "100", *keys], check=True)


def keyboard(session):
    program, app, main_window, main_id = session.start()
    run("xdotool", "windowactivate", "--sync", str(main_id))
    # A menu opened with the pointer and left by Escape gives the keyboard
    # back to the window.
    title = wait_for("the Editors menu", lambda: by_name(main_window, "Editors", "menu item"))
    mx, my, mw, mh = extents(title)
    subprocess.run(["xdotool", "mousemove", str(mx + mw // 2), str(my + mh // 2), "click", "1"],
                   check=True)
    wait_for("the Editors menu open", lambda: True if by_name(
        main_window, "Notepad...", "menu item").getState().contains(pyatspi.STATE_SHOWING)
        else None)
    key("Escape", "Escape")
    now = wait_for("focus in the main window", lambda: focused(main_window))
    if now.getRoleName() != "push button":
        fail("after the menu, the focus is on %s %r" % (now.getRoleName(), now.name))
    print("after Escape from the menu, the focus is on", now.name)

    # Tab to the toolbar's Decrypt button; Enter presses it.
    for _ in range(20):
        now = focused(main_window)
        if now is not None and now.description == "control 138":
            break
        key("Tab")
    else:
        fail("Tab never reaches the Decrypt button")
    key("Return")
    dialog = wait_for("dialog 800 opened by Enter",
                      lambda: window(app, "Tavrin(tm) 3.1 - File Decryption"))
    field = wait_for("focus in the file field", lambda: (
        lambda f: f if f is not None and f.description == "control 124" else None)(
            focused(dialog)))
    subprocess.run(["xdotool", "type", "--delay", "50", "my letter.txt"], check=True)
    typed = wait_for("the typed name", lambda: field.queryText().getText(0, -1) or None)
    if typed != "my letter.txt":
        fail("typing gave %r in the file field" % typed)
    print("dialog 800 opens with focus in its file field; typing goes there")
    key("Escape")
    wait_for("dialog 800 closed", lambda: True if window(
        app, "Tavrin(tm) 3.1 - File Decryption") is None else None)

    press(control(main_window, 133))
    panel_caption = "Tavrin(tm) 3.1 - Key Management Routines"
    panel = wait_for("the key panel", lambda: window(app, panel_caption))
    wait_for("the key panel active", lambda: True if panel.getState().contains(
        pyatspi.STATE_ACTIVE) else None)
    key("Return")
    wait_for("the key panel closed by Return",
             lambda: True if window(app, panel_caption) is None else None)
    print("Return closes the key panel")


SCENARIOS = {"placement": placement, "status_line": status_line, "keyboard": keyboard,
             "clipboard": clipboard, "clear_signing": clear_signing,
             "left_behind": left_behind, "messages": messages}


def main():
    velk30, scenario = sys.argv[1], SCENARIOS[sys.argv[2]]
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as config, \
            tempfile.TemporaryDirectory() as gnupg:
        # A key listing exists, so start-up starts no refresh job.
        open(os.path.join(work, "pgpkeys.tab"), "w").close()
        session = Session(velk30, work, config, gnupg)
        try:
            session.start_window_manager()
            scenario(session)
        finally:
            session.end()


if __name__ == "__main__":
    main()
