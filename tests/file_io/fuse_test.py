#!/usr/bin/env python3
"""skinpack writing into a FUSE file system without O_TMPFILE (bindfs, as on
network shares and USB sticks), where its temporary file has a name from the
start:

- every signal whose default action ends a program, sent while that named
  file is there, ends the run as it always does and leaves nothing;
  SIGXFSZ ends nothing (a write past the limit of file sizes fails instead):
  the run goes on and writes the installer;
- SIGPIPE from a closed pipe on stdout ends the run as it ends Unix tools,
  and leaves the installer written before it, nothing more;
- a file system that refuses chmod keeps the installer, with the mode it
  gives, and no word of it.

    fuse_test.py SKINPACK WORK_DIR

Needs root and FUSE (bindfs), which the tests' set-up installs: without
them it fails, saying why."""
import os
import shutil
import signal
import stat
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from helpers import fail, finish  # noqa: E402

SKIN_SIZE = 64 << 20

# The signals whose default action ends a program (Linux), SIGKILL and
# SIGSTOP aside: no program can catch them.
ENDING = [getattr(signal, name) for name in (
    "SIGHUP", "SIGINT", "SIGQUIT", "SIGILL", "SIGTRAP", "SIGABRT", "SIGBUS", "SIGFPE", "SIGUSR1", "SIGSEGV",
    "SIGUSR2", "SIGPIPE", "SIGALRM", "SIGTERM", "SIGSTKFLT", "SIGXCPU", "SIGVTALRM", "SIGPROF", "SIGPOLL",
    "SIGPWR", "SIGSYS") if hasattr(signal, name)] + [signal.SIGRTMIN, signal.SIGRTMIN + 5, signal.SIGRTMAX]


# A sanitizer build's runtime takes the fault signals (SEGV, BUS, FPE, ILL,
# ABRT) for reports of its own before the program starts: here they are left
# to the program, as in every other build.
ENVIRONMENT = dict(os.environ, ASAN_OPTIONS=":".join(filter(None, [
    os.environ.get("ASAN_OPTIONS"), "handle_segv=0:handle_sigbus=0:handle_sigfpe=0:handle_sigill=0:handle_abort=0"])))


def signal_name(sig):
    try:
        return signal.Signals(sig).name
    except ValueError:
        return "SIGRTMIN+%d" % (sig - signal.SIGRTMIN)


def default_signals():
    # As a shell starts a program: every signal takes its default action
    # (Python ignores SIGPIPE and SIGXFSZ for itself). At the lowest
    # priority, so that this test sees the named file before the run is
    # over.
    for s in ENDING + [signal.SIGXFSZ]:
        signal.signal(s, signal.SIG_DFL)
    os.nice(19)


def temporary_files(folder):
    return [n for n in os.listdir(folder) if n.startswith(".skinpack-") and n.endswith(".tmp")]


def empty(folder):
    for entry in os.listdir(folder):
        os.remove(os.path.join(folder, entry))


class Mount:
    """bindfs of `source` at `point`, with bindfs's `options`."""

    def __init__(self, source, point, options=()):
        os.makedirs(source, exist_ok=True)
        os.makedirs(point, exist_ok=True)
        self.point = point
        result = subprocess.run(["bindfs", *options, source, point], capture_output=True, text=True)
        self.error = None if result.returncode == 0 else (result.stderr.strip() or "status %d" % result.returncode)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.error is None:
            for _ in range(50):
                if subprocess.run(["fusermount", "-u", self.point], capture_output=True).returncode == 0:
                    break
                time.sleep(0.1)


def interrupt(skinpack, skins, out, sig):
    """Runs skinpack on `skins` into `out` and sends `sig` once its named
    temporary file is there. Returns (status, stdout, stderr, the
    temporary file seen), or a string saying why the moment was missed."""
    child = subprocess.Popen([skinpack, "-o", out] + skins, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             preexec_fn=default_signals, env=ENVIRONMENT)
    deadline = time.monotonic() + 60
    seen = []
    while child.poll() is None and time.monotonic() < deadline and not seen:
        seen = temporary_files(out)
    if child.poll() is not None or not seen:
        child.communicate()
        return "it ended first (status %s)" % child.returncode
    child.send_signal(sig)
    out_text, err_text = child.communicate(timeout=60)
    return child.returncode, out_text.decode(), err_text.decode(), seen[0]


def main():
    skinpack, work = sys.argv[1], os.path.abspath(sys.argv[2])
    if os.path.ismount(os.path.join(work, "mnt")):
        subprocess.run(["fusermount", "-u", os.path.join(work, "mnt")])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    if shutil.which("bindfs") is None:
        fail("no bindfs here: run scripts/setup.sh test (the package bindfs)")
        return finish("nothing run")
    skin = os.path.join(work, "Big.ovs")
    with open(skin, "wb") as f:
        block = bytes(range(256)) * 4096
        for _ in range(SKIN_SIZE // len(block)):
            f.write(block)
    small = os.path.join(work, "Small.ovs")
    with open(small, "wb") as f:
        f.write(b"a small skin" * 1000)
    runs = 0

    with Mount(os.path.join(work, "disk"), os.path.join(work, "mnt")) as mount:
        if mount.error:
            fail("cannot mount bindfs here (needs root and /dev/fuse): %s" % mount.error)
            return finish("nothing run")
        out = mount.point
        for sig in ENDING:
            what = "%s while the temporary file has a name" % signal_name(sig)
            result = interrupt(skinpack, [skin], out, sig)
            if isinstance(result, str):
                fail("%s: not interrupted: %s" % (what, result))
                continue
            runs += 1
            status, out_text, err_text, seen = result
            # A signal that dumps core ends the same way for the shell.
            if status != -sig:
                fail("%s: ended with status %d, expected death by the signal; stderr %r" % (what, status, err_text))
            if os.listdir(out):
                fail("%s (%s seen): the folder holds %s afterwards, expected nothing" % (what, seen, os.listdir(out)))
                empty(out)  # so that the next runs are judged on their own
            if out_text:
                fail("%s: stdout %r, expected nothing" % (what, out_text))

        # SIGXFSZ ends nothing: the installer is written.
        result = interrupt(skinpack, [skin], out, signal.SIGXFSZ)
        if isinstance(result, str):
            fail("SIGXFSZ: not sent: %s" % result)
        else:
            runs += 1
            status, out_text, err_text, _ = result
            installer = os.path.join(out, "setup [Big.ovs].exe")
            if status != 0 or out_text != installer + "\n" or err_text:
                fail("SIGXFSZ: status %d, stdout %r, stderr %r; expected 0 and the installer listed" %
                     (status, out_text, err_text))
            if sorted(os.listdir(out)) != ["setup [Big.ovs].exe"]:
                fail("SIGXFSZ: the folder holds %s, expected the installer alone" % os.listdir(out))
            elif os.path.getsize(installer) <= SKIN_SIZE:
                fail("SIGXFSZ: the installer has %d bytes, less than the skin" % os.path.getsize(installer))
            empty(out)

        # SIGPIPE: stdout is a pipe whose reader has gone; the first line
        # listed ends the run, after the first installer is in place.
        reader, writer = os.pipe()
        os.close(reader)
        child = subprocess.run([skinpack, "-o", out, small, skin], stdout=writer, stderr=subprocess.PIPE,
                               preexec_fn=default_signals, env=ENVIRONMENT)
        os.close(writer)
        runs += 1
        if child.returncode != -signal.SIGPIPE:
            fail("a closed pipe on stdout: status %d, expected death by SIGPIPE; stderr %r" %
                 (child.returncode, child.stderr.decode()))
        if os.listdir(out) != ["setup [Small.ovs].exe"]:
            fail("a closed pipe on stdout: the folder holds %s, expected the first installer alone" % os.listdir(out))
        empty(out)

    # A file system that refuses chmod: the installer is kept, with the mode
    # it gives.
    with Mount(os.path.join(work, "nochmod"), os.path.join(work, "mnt"), ["--chmod-deny"]) as mount:
        if mount.error:
            fail("cannot mount bindfs --chmod-deny here: %s" % mount.error)
        else:
            runs += 1
            run = subprocess.run([skinpack, "-o", mount.point, small], capture_output=True, text=True)
            installer = os.path.join(mount.point, "setup [Small.ovs].exe")
            if (run.returncode, run.stdout, run.stderr) != (0, installer + "\n", ""):
                fail("chmod refused: status %d, stdout %r, stderr %r; expected 0, the installer listed, no word" %
                     (run.returncode, run.stdout, run.stderr))
            if os.listdir(mount.point) != ["setup [Small.ovs].exe"]:
                fail("chmod refused: the folder holds %s, expected the installer alone" % os.listdir(mount.point))
            elif not stat.S_ISREG(os.stat(installer).st_mode) or os.path.getsize(installer) <= 12000:
                fail("chmod refused: the installer is not a whole file")

    shutil.rmtree(work, ignore_errors=True)
    return finish("%d runs of skinpack on a file system without unnamed files left nothing behind" % runs)


if __name__ == "__main__":
    sys.exit(main())
