#!/usr/bin/env python3
"""One velk30 per user, seen from outside on a virtual X display.

Run inside a virtual display without a window manager:
    xvfb-run -a python3 instance_test.py /path/to/velk30

A first velk30 starts and another window covers it. A second start, from
another directory, must end at once and leave one main window, raised above
the cover. A third start names a file with blanks and a non-ASCII letter:
the running velk30 opens the encryption chooser for it. A start with the
same settings folder but another runtime directory hands over as well. After
the first one
is killed, the next start runs as the first again. Windows are found with
xdotool and their stacking order read with xwininfo.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

MAIN_CAPTION = "Tavrin(tm) 3.1 - Windows Front End for PGP(tm)"
CHOOSER_CAPTION = "Tavrin(tm) 3.1 - File Encryption"
GIVE_UP_AFTER = 60  # seconds: a hung program fails the test instead of hanging it


def fail(message):
    print("FAIL:", message, file=sys.stderr)
    sys.exit(1)


def exactly(text):
    """An extended regular expression matching `text` alone."""
    return "^" + re.sub(r"([.\[\]()*+?{}|^$\\])", r"\\\1", text) + "$"


def visible_windows(caption):
    found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", exactly(caption)],
                           capture_output=True, text=True)
    return [int(w) for w in found.stdout.split()]


def stacking_order():
    """Top-level window IDs from bottom to top (xwininfo lists the top first)."""
    tree = subprocess.run(["xwininfo", "-root", "-children"], capture_output=True,
                          text=True, check=True).stdout
    found = [int(m.group(1), 16) for m in re.finditer(r"^\s+(0x[0-9a-f]+) ", tree, re.M)]
    return found[::-1]


def wait_for(what, check):
    deadline = time.monotonic() + GIVE_UP_AFTER
    while time.monotonic() < deadline:
        found = check()
        if found:
            return found
        time.sleep(0.1)
    fail("not seen: " + what)


def one_main_window():
    windows = visible_windows(MAIN_CAPTION)
    if len(windows) != 1:
        fail("%d main windows, expected one" % len(windows))
    return windows[0]


def above(upper, lower):
    order = stacking_order()
    return upper in order and lower in order and order.index(upper) > order.index(lower)


def main():
    velk30 = sys.argv[1]
    with tempfile.TemporaryDirectory() as work, tempfile.TemporaryDirectory() as config, \
            tempfile.TemporaryDirectory() as runtime, tempfile.TemporaryDirectory() as other, \
            tempfile.TemporaryDirectory() as elsewhere:
        # A key listing exists, so start-up starts no refresh job.
        open(os.path.join(work, "pgpkeys.tab"), "w").close()
        handed = os.path.join(other, "letter to Jürgen.txt")
        open(handed, "w").write("Hello\n")
        env = dict(os.environ, QT_QPA_PLATFORM="xcb", XDG_CONFIG_HOME=config,
                   XDG_RUNTIME_DIR=runtime)
        started = []

        def start(*args, cwd=work, runtime_dir=None):
            program = subprocess.Popen([velk30, *args], cwd=cwd,
                                       env=dict(env, XDG_RUNTIME_DIR=runtime_dir or runtime),
                                       stdin=subprocess.DEVNULL)
            started.append(program)
            return program

        def later_start(*args, runtime_dir=None):
            program = start(*args, cwd=other, runtime_dir=runtime_dir)
            try:
                status = program.wait(timeout=GIVE_UP_AFTER)
            except subprocess.TimeoutExpired:
                fail("a later start keeps running instead of handing over")
            if status != 0:
                fail("a later start ended with %d" % status)

        try:
            first = start()
            main_window = wait_for("the main window", lambda: visible_windows(MAIN_CAPTION))[0]
            cover = subprocess.Popen(["xmessage", "-geometry", "900x600+0+0", "cover"])
            started.append(cover)
            cover_window = wait_for("the covering window",
                                    lambda: visible_windows("xmessage"))[0]
            wait_for("the cover above velk30", lambda: above(cover_window, main_window))

            later_start()
            wait_for("velk30 raised above the cover", lambda: above(main_window, cover_window))
            if one_main_window() != main_window:
                fail("the main window is another one")
            print("a second start leaves one main window, raised")

            later_start(handed)
            wait_for("the encryption chooser", lambda: visible_windows(CHOOSER_CAPTION))
            one_main_window()
            print("a file handed over opens the encryption chooser")

            # The settings folder is what makes it the same velk30, whatever
            # runtime directory a start has.
            later_start(runtime_dir=elsewhere)
            wait_for("velk30 raised above the cover", lambda: above(main_window, cover_window))
            one_main_window()
            print("a start with another runtime directory hands over too")

            first.kill()
            first.wait()
            cover.kill()
            cover.wait()
            wait_for("the main window gone", lambda: not visible_windows(MAIN_CAPTION))
            again = start()
            wait_for("a new first start", lambda: visible_windows(MAIN_CAPTION))
            if again.poll() is not None:
                fail("the start after a killed instance ended")
            print("after the first one was killed, the next start runs")
        finally:
            for program in started:
                if program.poll() is None:
                    program.kill()
                    program.wait()


if __name__ == "__main__":
    main()
