#!/usr/bin/env python3
"""fmb2fxb.exe under Wine with a console: messages carry a path's own characters.

Usage: windows_console_test.py WINE-RUN PREFIX PROGRAM

Run with code page 1252, which lacks kana. On a console (Wine makes a pseudo-terminal its
console and shows UTF-16 text there as UTF-8) the message names 音色なし.fmb as it is; piped,
it shows the code page's "????.fmb". Wine wraps console text in cursor escapes and may draw
spaces as cursor moves, so the test looks for text with escapes and spaces taken out.

Started on the pseudo-terminal directly, the program is alone on its console, as after a
double-click: it ends with "press a key to close this window" and waits for a key, which the
test sends.
"""
import os
import pty
import re
import select
import subprocess
import sys
import tempfile
import time

wine_run, prefix, program = sys.argv[1:4]
NAME = "音色なし.fmb"


def plain(shown):
    """What a console shows, without cursor escapes and spaces."""
    return re.sub(rb"\x1b\[[0-9;?]*[A-Za-z]|[ \r]", b"", shown)


def on_console(folder, argument):
    """What the program shows on a pseudo-terminal, and its status."""
    pid, fd = pty.fork()
    if pid == 0:
        os.chdir(folder)
        env = dict(os.environ, FMB2FXB_WINE_CONSOLE="1")
        os.execve(wine_run, [wine_run, prefix, program, argument], env)
    shown = b""
    status = None
    key_sent = False
    deadline = time.time() + 120
    while time.time() < deadline:
        if not key_sent and b"closethiswindow" in plain(shown):
            os.write(fd, b"x")
            key_sent = True
        ready, _, _ = select.select([fd], [], [], 0.2)
        if ready:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the terminal's other side has closed
                data = b""
            shown += data
            if data:
                continue
        if status is not None:
            break
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
    os.close(fd)
    return shown, status


def main():
    with tempfile.TemporaryDirectory() as folder:
        shown, status = on_console(folder, NAME)
        piped = subprocess.run([wine_run, prefix, program, NAME], cwd=folder,
                               stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        with open(os.path.join(folder, "bank.fmb"), "wb") as source:
            source.write(bytes(6152))
        written, written_status = on_console(folder, "bank.fmb")
        folder_name = os.path.basename(folder).encode()
    failures = 0
    text = plain(shown)
    closing = text.find(b"\npressakeytoclosethiswindow\n")
    if status != 1 or NAME.encode() not in text[:max(closing, 0)] or b"cannotread" not in text:
        print("on a console: status %r, shown %r" % (status, shown))
        failures += 1
    if piped.stdout != b"error: cannot read ????.fmb: No such file or directory\r\n":
        print("piped: %r" % piped.stdout)
        failures += 1
    # A bank written: its full path, on Wine's drive Z: for the root of the Linux tree.
    shown_path = re.search(rb"\nwroteZ:\\(\S*)\npressakeytoclosethiswindow\n", plain(written))
    if (written_status != 0 or shown_path is None or
            not shown_path.group(1).endswith(b"\\" + folder_name + b"\\bank.fxb")):
        print("written on a console: status %r, shown %r" % (written_status, written[-300:]))
        failures += 1
    print("%d passed, %d failed" % (3 - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
