#!/usr/bin/env python3
"""fmb2fxb.exe under Wine on the two paths that need more than one Windows process can do.

Usage: windows_wine_test.py WINE-RUN PREFIX PROGRAM HOST-CC

- Written in place: Wine run as the user nobody (with setpriv, in a prefix of its own) in a
  folder of root's, where nobody may write its bank but create no file. The bank is written in
  place: the same file, the new bytes. With a second hard link, nothing is written.
- Ctrl+C during the sync: a small library preloaded into Wine (built here with the host's cc)
  holds the sync of the temporary file, and SIGINT, which Wine turns into Ctrl+C, arrives
  then. No temporary file is left, and the earlier bank is whole.

Each case says so and is skipped where the machine cannot run it (not root, no setpriv, no
cc). The lines end with "N passed, N failed"; exit status 77 when every case was skipped.
"""
import os
import pty
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import time

wine_run, prefix, program, host_cc = sys.argv[1:5]
EARLIER = b"earlier bank"
NAME = b"INPLACE1"

# A source bank: 8 unread bytes, then 128 records of 48 bytes; voice 0 is named.
SOURCE = bytes(8) + NAME + bytes(40) + bytes(127 * 48)


def expected_bank():
    """The bank the source gives, from the format tables: header, then 128 chunks of 71."""
    header = (b"CcnK" + struct.pack(">I", 0) + b"FBCh" + struct.pack(">I", 1) + b"ZELK" +
              struct.pack(">II", 1, 128) + bytes(128) + struct.pack(">I", 128 * 71))
    def chunk(name):  # an all-zero voice: the 0xFF marker at byte 10, the name at 55
        return bytes(10) + b"\xff" + bytes(44) + name + bytes(8)
    return header + chunk(NAME) + chunk(bytes(8)) * 127


def read(path):
    with open(path, "rb") as f:
        return f.read()


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


def in_place_as_nobody(work):
    """Status 0 and the same file rewritten; refused, with nothing written, with a hard link."""
    if os.geteuid() != 0 or shutil.which("setpriv") is None:
        return "skipped: running Wine as another user needs root and setpriv"
    nobody = 65534
    os.chmod(work, 0o755)
    for own in ("home", "prefix"):
        os.mkdir(os.path.join(work, own))
        os.chown(os.path.join(work, own), nobody, nobody)
    home = os.path.join(work, "home")
    # The program, the script that runs it and the locales where nobody can read them,
    # wherever the build is; the prefix is nobody's own.
    shutil.copy(program, os.path.join(work, "fmb2fxb.exe"))
    runner = shutil.copy(wine_run, os.path.join(work, "wine-run.sh"))
    locales = os.path.join(os.path.dirname(prefix), "locale")
    if os.path.isdir(locales):
        shutil.copytree(locales, os.path.join(work, "locale"))
    banks = os.path.join(work, "banks")
    os.mkdir(banks, 0o755)
    write(os.path.join(banks, "bank.fmb"), SOURCE)
    bank = os.path.join(banks, "bank.fxb")
    write(bank, EARLIER)
    os.chown(bank, nobody, nobody)
    before = os.stat(bank)

    def run():
        return subprocess.run(
            ["setpriv", "--reuid=%d" % nobody, "--regid=%d" % nobody, "--clear-groups",
             "env", "HOME=" + home, runner, os.path.join(work, "prefix"),
             os.path.join(work, "fmb2fxb.exe"), "bank.fmb"],
            cwd=banks, stdout=subprocess.PIPE, stderr=subprocess.PIPE, stdin=subprocess.DEVNULL,
            timeout=240)

    try:
        r = run()
        after = os.stat(bank)
        problems = []
        if r.returncode != 0 or read(bank) != expected_bank() or after.st_ino != before.st_ino:
            problems.append("in place: status %d, %r" % (r.returncode, r.stdout[-200:]))
        if sorted(os.listdir(banks)) != ["bank.fmb", "bank.fxb"]:
            problems.append("in place: entries %r" % os.listdir(banks))
        # A second hard link would change too: nothing is written.
        write(bank, EARLIER)
        os.link(bank, os.path.join(banks, "backup.fxb"))
        r = run()
        message = r.stdout.split(b"\r\n")[-2] if r.stdout.count(b"\r\n") >= 2 else r.stdout
        if (r.returncode != 255 or read(bank) != EARLIER or message !=
                b"error: cannot write bank.fxb: it has other hard links, which would change too"):
            problems.append("hard link: status %d, %r" % (r.returncode, message))
        return problems
    finally:
        subprocess.run(["setpriv", "--reuid=%d" % nobody, "--regid=%d" % nobody,
                        "--clear-groups", "env", "WINEPREFIX=" + os.path.join(work, "prefix"),
                        "wineserver", "-k"], stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)


HOLD_SYNC = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

/* Holds the sync of a file whose name ends in ".tmp" for 5 seconds, after saying so by
   creating the file named in FMB2FXB_HOLDING. A signal does not cut the hold short. */
int fsync(int fd) {
  static int (*real)(int);
  if (!real) real = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
  char link[64], path[4096];
  snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
  ssize_t n = readlink(link, path, sizeof path - 1);
  if (n > 4) {
    path[n] = 0;
    const char* holding = getenv("FMB2FXB_HOLDING");
    if (holding && strcmp(path + n - 4, ".tmp") == 0) {
      close(open(holding, O_WRONLY | O_CREAT, 0644));
      struct timespec left = {5, 0};
      while (nanosleep(&left, &left) != 0) {
      }
    }
  }
  return real(fd);
}
"""


def ctrl_c_during_sync(work):
    """SIGINT while the temporary file's sync is held: no temporary file, the earlier bank."""
    if shutil.which(host_cc) is None and not os.access(host_cc, os.X_OK):
        return "skipped: no C compiler for the host to build the sync holder"
    library = os.path.join(work, "hold_sync.so")
    source = os.path.join(work, "hold_sync.c")
    with open(source, "w") as f:
        f.write(HOLD_SYNC.replace("#include <unistd.h>", "#include <stdlib.h>\n#include <unistd.h>"))
    subprocess.run([host_cc, "-shared", "-fPIC", "-o", library, source, "-ldl"], check=True)
    banks = os.path.join(work, "ctrl-c")
    os.mkdir(banks)
    write(os.path.join(banks, "bank.fmb"), SOURCE)
    write(os.path.join(banks, "bank.fxb"), EARLIER)
    holding = os.path.join(work, "holding")
    # On a pseudo-terminal, which Wine makes its console: Wine turns SIGINT into Ctrl+C for a
    # program with a console. The loader itself takes the signal: wine-run.sh execs it.
    pid, terminal = pty.fork()
    if pid == 0:
        os.chdir(banks)
        os.execve(wine_run, [wine_run, prefix, program, "bank.fmb"],
                  dict(os.environ, LD_PRELOAD=library, FMB2FXB_HOLDING=holding,
                       FMB2FXB_WINE_CONSOLE="1"))
    status = None
    shown = []
    deadline = time.time() + 120
    signalled = False
    while time.time() < deadline and status is None:
        if not signalled and os.path.exists(holding):
            os.kill(pid, signal.SIGINT)
            signalled = True
        ready, _, _ = select.select([terminal], [], [], 0.05)
        if ready:
            try:
                shown.append(os.read(terminal, 4096))
            except OSError:
                pass
        done, code = os.waitpid(pid, os.WNOHANG)
        if done:
            status = os.waitstatus_to_exitcode(code)
    os.close(terminal)
    if status is None:
        os.kill(pid, signal.SIGKILL)
        os.waitpid(pid, 0)
    entries = sorted(os.listdir(banks))
    if not signalled:
        return ["ctrl-c: the run never reached its sync (status %r)" % status]
    # Wine reports no status for a run that Ctrl+C ended; a run it did not end would have put
    # the new bank in place and said so on its console.
    if status is None or entries != ["bank.fmb", "bank.fxb"] or read(
            os.path.join(banks, "bank.fxb")) != EARLIER or b"press" in b"".join(shown):
        return ["ctrl-c: status %r, entries %r, shown %r" % (
            status, entries, b"".join(shown)[-300:])]
    return []


def main():
    passed = failed = 0
    for case in (in_place_as_nobody, ctrl_c_during_sync):
        work = tempfile.mkdtemp(prefix="fmb2fxb-wine-")
        try:
            outcome = case(work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        if isinstance(outcome, str):
            print("%s: %s" % (case.__name__, outcome))
            continue
        for problem in outcome:
            print("FAIL:", problem)
        passed += not outcome
        failed += bool(outcome)
        print("%s: %s" % (case.__name__, "passed" if not outcome else "failed"))
    print("%d passed, %d failed" % (passed, failed))
    if failed:
        return 1
    return 0 if passed else 77


if __name__ == "__main__":
    sys.exit(main())
