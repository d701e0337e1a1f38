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

# The table of skin-name cases (tests/skin_names/skin_name_cases.tsv), which
# the packing core's and the command line's tests read too: (name, code,
# words), code None for an accepted name.
SKIN_NAME_CASES_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "skin_names",
                                    "skin_name_cases.tsv")


def read_skin_name_cases(path=SKIN_NAME_CASES_FILE):
    def unescape(written):
        out, i = b"", 0
        while i < len(written):
            if written.startswith("\\x", i):
                out += bytes([int(written[i + 2:i + 4], 16)])
                i += 4
            elif written.startswith("\\*", i):
                colon = written.index(":", i)
                out += written[colon + 1].encode() * int(written[i + 2:colon])
                i = colon + 2
            else:
                out += written[i].encode()
                i += 1
        return out.decode("utf-8")
    cases = []
    with open(path, encoding="utf-8") as table:
        for line in table.read().split("\n"):
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            code = None if fields[1] == "accepted" else fields[1]
            cases.append((unescape(fields[0]), code, fields[2] if code else None))
    return cases


SKIN_NAME_CASES = read_skin_name_cases()


def a_file_can_have(name):
    """Names a file can have: not empty, no '/', not "." or "..", at most
    255 bytes."""
    return name not in ("", ".", "..") and "/" not in name and len(name.encode()) <= 255


# Skins skinpack packs: file name, size in bytes; then each accepted name of
# the table, 10 bytes long. (In the page the worker is replaced after the
# large one: the skins behind it go to a fresh one.)
GOOD_SKINS = [
    ("Winter Skin.ovs", 3000),
    ("tiny.ovs", 1),
    ("Large 64 MiB.ovs", 64 * MIB),
    ("x]y.ovs", 777),
    ("One MiB.ovs", MIB + 7),
]
GOOD_SKINS += [(name, 10) for name, code, _ in SKIN_NAME_CASES
               if code is None and a_file_can_have(name) and name not in dict(GOOD_SKINS)]

# Skins skinpack refuses: each refused name of the table that a file can
# have, 10 bytes long, and the skins refused for what they hold: empty, over
# the size limit, and a name that looks like markup, which must be shown as
# text. File name, size in bytes (None: one byte past the limit, a sparse
# file).
BAD_SKINS = [(name, 10) for name, code, _ in SKIN_NAME_CASES if code is not None and a_file_can_have(name)]
BAD_SKINS += [
    ("Empty.ovs", 0),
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


def file_sha256(path):
    """A file's SHA-256, in hex, read a MiB at a time (a skin may be 1 GiB)."""
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(MIB), b""):
            digest.update(block)
    return digest.hexdigest()


def same_bytes(a, b):
    with open(a, "rb") as fa, open(b, "rb") as fb:
        return fa.read() == fb.read()


def shown(name):
    """A file name as skinpack's messages show it: control bytes as \\xNN,
    a backslash doubled."""
    return "".join(f"\\x{ord(c):02x}" if ord(c) < 0x20 or ord(c) == 0x7F else "\\\\" if c == "\\" else c
                   for c in name)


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
