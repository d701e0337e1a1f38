"""The skins the web page and the npm package are tried with, and what the
skinpack program (the native build) makes of each, which they must match.
Failures are collected by fail() and reported by finish() (tests/helpers.py,
which the tests take from here)."""
import hashlib
import os
import random
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from helpers import fail, finish  # noqa: E402,F401

MIB = 1 << 20
# What skinpack accepts at most (skinpack::kMaxSkinSize).
MAX_SKIN_SIZE = 1 << 30
# The longest skin name it accepts (skinpack::kMaxSkinNameLength): what fits
# under C:\Program Files (x86)\Orvanta\ov-skins\ in 259 characters.
MAX_NAME_LENGTH = 219

# Skins skinpack packs: file name, size in bytes. (In the page the worker is
# replaced after the large one: the skins behind it go to a fresh one.)
GOOD_SKINS = [
    ("Winter Skin.ovs", 3000),
    ("tiny.ovs", 1),
    ("Large 64 MiB.ovs", 64 * MIB),
    ("x]y.ovs", 777),
    ("One MiB.ovs", MIB + 7),
    ("L" * (MAX_NAME_LENGTH - 4) + ".ovs", 10),
]

# Skins skinpack refuses: the cases of its command line's table
# (tests/skinpack/cli_test.cpp, badSkinCases and its long-name and too-large
# tests) and of the name rules' table (pack_test.cpp) that it lacks. Left
# out: a missing file and a folder, which a file chooser does not give, and
# names holding '/' or NUL, which no Linux file has.
# File name, size in bytes (None: one byte past the limit, a sparse file).
BAD_SKINS = [
    ("Empty.ovs", 0),
    ("a\\b.ovs", 10),
    ("a:b.ovs", 10),
    ("a*b.ovs", 10),
    ("a?b.ovs", 10),
    ('a"b.ovs', 10),
    ("a<b.ovs", 10),
    ("a>b.ovs", 10),
    ("a|b.ovs", 10),
    ("a\x01b.ovs", 10),
    ("a\nb.ovs", 10),
    ("a\tb.ovs", 10),
    ("\x7f.ovs", 10),
    ("skin.", 10),
    ("skin ", 10),
    ("CON", 10),
    ("con.ovs", 10),
    ("com3.ovs", 10),
    ("LPT7.ovs", 10),
    ("a[b.ovs", 10),
    ("#12.ovs", 10),
    ("caf\u00e9.ovs", 10),
    ("L" * (MAX_NAME_LENGTH + 1 - 4) + ".ovs", 10),
    ("<img src=x onerror=alert(1)>.ovs", 10),
    ("Huge.ovs", None),
]
HUGE_SKIN = "Huge.ovs"

def skin_bytes(name, size):
    """Bytes that differ from skin to skin, the same on every run."""
    return random.Random(name).randbytes(size)


def write_skins(folder, cases):
    """Writes the cases' skin files into `folder`; returns name -> path."""
    os.makedirs(folder, exist_ok=True)
    paths = {}
    for name, size in cases:
        path = paths[name] = os.path.join(folder, name)
        with open(path, "wb") as f:
            if size is None:
                f.truncate(MAX_SKIN_SIZE + 1)
            else:
                f.write(skin_bytes(name, size))
    return paths


def describe(path):
    if not os.path.exists(path):
        return "no file"
    with open(path, "rb") as f:
        return f"{os.path.getsize(path)} bytes, sha256 {hashlib.sha256(f.read()).hexdigest()[:16]}"


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def shown(name):
    """A file name as skinpack's messages show it: control bytes as \\xNN."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else c for c in name)


def native_installers(skinpack, paths, out):
    """Has skinpack write the installers for `paths` into `out`."""
    os.makedirs(out, exist_ok=True)
    subprocess.run([skinpack, "-o", out] + list(paths), check=True)


def native_refusal(skinpack, path, out):
    """skinpack's reason for refusing `path`: its one stderr line after
    "skinpack: <path>: ", or None (after a failure) when it gives none."""
    os.makedirs(out, exist_ok=True)
    run = subprocess.run([skinpack, "-o", out, path], capture_output=True)
    err = run.stderr.decode("utf-8", "replace")
    prefix = f"skinpack: {shown(path)}: "
    if run.returncode != 1 or not err.startswith(prefix) or err.count("\n") != 1:
        fail(f"skinpack on {path!r}: exit status {run.returncode}, stderr {err!r}; "
             f"expected status 1 and one line starting {prefix!r}")
        return None
    return err[len(prefix):-1]
