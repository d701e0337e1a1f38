#!/usr/bin/env python3
"""skinpack interrupted while it writes the installer of a large skin, by
SIGINT, SIGTERM, SIGHUP and SIGKILL, early, half way and late: nothing of the
run may be left. The output folder holds what it held before (hidden files
included), an installer already there keeps its bytes, and an installer
written before the interrupt in the same run stays, listed on stdout. While
the installer is written, it has no name in the folder. The skin that
--extract writes out of an installer likewise.

    interrupt_test.py SKINPACK WORK_DIR

Each moment is caught by watching the file skinpack writes through its open
descriptor (/proc/<pid>/fd): the signal goes once that file holds the share
of the skin the moment asks for."""
import hashlib
import os
import shutil
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from helpers import fail, finish  # noqa: E402

SKIN_SIZE = 256 << 20
MOMENTS = [("early", 0.0), ("half way", 0.5), ("late", 0.9)]
SIGNALS = [signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGKILL]

def default_signals():
    # As a shell starts a program: interrupts take their default action
    # (a non-interactive shell's background job would ignore SIGINT). At the
    # lowest priority, so that on a busy machine this test sees each moment
    # of the run before the run is over.
    for s in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP, signal.SIGQUIT):
        signal.signal(s, signal.SIG_DFL)
    os.nice(19)


def listing(folder):
    return sorted(os.listdir(folder))


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def written_file(pid, folder):
    """The size of the file the process writes in `folder`, or None."""
    fds = "/proc/%d/fd" % pid
    try:
        for fd in os.listdir(fds):
            try:
                target = os.readlink(os.path.join(fds, fd))
                if target.startswith(folder + "/"):
                    return os.stat(os.path.join(fds, fd)).st_size
            except OSError:
                continue
    except OSError:
        return None
    return None


def interrupt(skinpack, skins, out, share, sig, options=()):
    """Runs skinpack on `skins` into `out` and sends `sig` once the file
    being written (an installer, or with --extract a skin) holds `share` of
    the large skin. Returns (status, stdout, stderr, listing at the moment
    of the signal, size then), or a string saying why the moment was
    missed."""
    child = subprocess.Popen([skinpack] + list(options) + ["-o", out] + skins, stdout=subprocess.PIPE,
                             stderr=subprocess.PIPE, preexec_fn=default_signals)
    deadline = time.monotonic() + 60
    size = None
    while child.poll() is None and time.monotonic() < deadline:
        size = written_file(child.pid, out)
        if size is not None and size >= share * SKIN_SIZE:
            break
    seen = listing(out)
    if child.poll() is not None or size is None:
        child.communicate()
        return "it ended first (status %s, last size seen %s)" % (child.returncode, size)
    child.send_signal(sig)
    out_text, err_text = child.communicate(timeout=60)
    return child.returncode, out_text.decode(), err_text.decode(), seen, size


def main():
    skinpack, work = sys.argv[1], os.path.abspath(sys.argv[2])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    skin = os.path.join(work, "Big.ovs")
    with open(skin, "wb") as f:
        block = bytes(range(256)) * 4096
        for _ in range(SKIN_SIZE // len(block)):
            f.write(block)
    small = os.path.join(work, "Small.ovs")
    with open(small, "wb") as f:
        f.write(b"a small skin" * 1000)

    replaced = os.path.join(work, "replaced")
    os.makedirs(replaced)
    earlier = os.path.join(replaced, "setup [Big.ovs].exe")

    def put_earlier():
        with open(earlier, "wb") as f:
            f.write(b"the installer of an earlier run")
    put_earlier()
    earlier_digest = digest(earlier)
    fresh = os.path.join(work, "fresh")
    os.makedirs(fresh)

    runs = 0
    for moment, share in MOMENTS:
        for sig in SIGNALS:
            for folder in (replaced, fresh):
                what = "%s %s into %s" % (moment, sig.name, os.path.basename(folder))
                before = listing(folder)
                result = interrupt(skinpack, [skin], folder, share, sig)
                if isinstance(result, str):
                    fail("%s: not interrupted: %s" % (what, result))
                    put_earlier()
                    continue
                runs += 1
                status, out_text, err_text, seen, size = result
                if status != -sig:
                    fail("%s: ended with status %d, expected death by %s; stderr %r" % (what, status, sig.name,
                                                                                         err_text))
                if seen != before:
                    fail("%s: while the installer was written (%d bytes) the folder held %s, expected %s: it must "
                         "have no name until complete" % (what, size, seen, before))
                after = listing(folder)
                if after != before:
                    fail("%s at %d bytes: the folder holds %s afterwards, expected %s" % (what, size, after, before))
                if out_text:
                    fail("%s: stdout %r, expected nothing" % (what, out_text))
                if os.path.exists(earlier) and digest(earlier) != earlier_digest:
                    fail("%s: the installer already there changed" % what)
                    put_earlier()  # so that the next runs are judged on their own

    # Two skins, interrupted on the second: the first one's installer stays
    # and is listed; nothing of the second is left.
    for sig in (signal.SIGINT, signal.SIGKILL):
        folder = os.path.join(work, "two-" + sig.name)
        os.makedirs(folder)
        result = interrupt(skinpack, [small, skin], folder, 0.5, sig)
        what = "two skins, %s half way through the second" % sig.name
        if isinstance(result, str):
            fail("%s: not interrupted: %s" % (what, result))
            continue
        runs += 1
        status, out_text, _, _, _ = result
        expected_out = os.path.join(folder, "setup [Small.ovs].exe") + "\n"
        if status != -sig:
            fail("%s: ended with status %d" % (what, status))
        if out_text != expected_out:
            fail("%s: stdout %r, expected %r" % (what, out_text, expected_out))
        if listing(folder) != ["setup [Small.ovs].exe"]:
            fail("%s: the folder holds %s, expected the first installer alone" % (what, listing(folder)))

    # The skin taken out of the large skin's installer (--extract),
    # interrupted half way: nothing of it is left, and a skin of that name
    # already there keeps its bytes.
    made = os.path.join(work, "made")
    subprocess.run([skinpack, "-q", "-o", made, skin], check=True)
    installer = os.path.join(made, "setup [Big.ovs].exe")
    for sig in (signal.SIGINT, signal.SIGTERM, signal.SIGKILL):
        folder = os.path.join(work, "extract-" + sig.name)
        os.makedirs(folder)
        with open(os.path.join(folder, "Big.ovs"), "wb") as f:
            f.write(b"a skin of an earlier run")
        before = listing(folder)
        what = "--extract, %s half way" % sig.name
        result = interrupt(skinpack, [installer], folder, 0.5, sig, options=["--extract"])
        if isinstance(result, str):
            fail("%s: not interrupted: %s" % (what, result))
            continue
        runs += 1
        status, out_text, err_text, seen, size = result
        if status != -sig:
            fail("%s: ended with status %d, expected death by %s; stderr %r" % (what, status, sig.name, err_text))
        if seen != before or listing(folder) != before:
            fail("%s at %d bytes: the folder held %s then and %s afterwards, expected %s" % (
                what, size, seen, listing(folder), before))
        with open(os.path.join(folder, "Big.ovs"), "rb") as f:
            if f.read() != b"a skin of an earlier run":
                fail("%s: the skin already there changed" % what)

    shutil.rmtree(work, ignore_errors=True)
    return finish("%d runs of skinpack (packing, and extracting) interrupted early, half way and late by %s left "
                  "nothing behind" %
                  (runs, ", ".join(s.name for s in SIGNALS)))


if __name__ == "__main__":
    sys.exit(main())
