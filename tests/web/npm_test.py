"""The npm package as a JavaScript developer gets it: the release's
skinpack-<version>.tgz (scripts/dist-web.sh, which npm packs it), installed
into an empty project with `npm install ./skinpack-<version>.tgz`
(offline: it has no dependencies), and used from Node (use_package.js). It
must hold only what a user needs; write byte for byte the installers the
skinpack program (the native build) writes, from bytes (pack) and from files
(packFile, with the installer's mode, replacing an older installer), also
several at once; refuse what skinpack refuses with a SkinpackRefusal whose
message is skinpack's reason, for the skin and for the files (a missing
file, a folder, a device, a pipe, a file that changes while it is read, an
output folder that is a file or cannot be made or written into, a folder
where the installer goes, a full disk where a small file system can be
mounted), leaving nothing behind; answer a programming
error (a name that is not a string or holds a folder, bytes that are not
bytes, a missing path) with a TypeError that says what was passed; take an
ArrayBuffer, part of a Buffer and bytes of another realm; load ready to use,
leave Node's process handlers alone, and import from an ES module too. Its
memory (memory_use.js): packFile of a 1 GiB skin stays below 150 MiB, and
after pack() of a 64 MiB skin, once the caller lets go of the skin and the
installer, the process's memory returns to within 50 MiB of where it was.

Usage: npm_test.py SITE_DIR NPM_DIR SKINPACK WORK_DIR   (the web build's site and npm folders)
"""
import glob
import json
import os
import shutil
import stat
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skin_cases import (BAD_SKINS, GOOD_SKINS, HUGE_SKIN, MAX_SKIN_SIZE, describe, fail, file_sha256,  # noqa: E402
                        finish, native_installers, native_refusal, same_bytes, write_skins)

DIST_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "dist-web.sh")
HERE = os.path.dirname(os.path.abspath(__file__))
# What a user needs: the module, Node's entries, the command line (the
# package's bin), the types (and those for TypeScript before 5.7), the
# README and the licence.
PACKAGE_FILES = ["package/LICENSE", "package/README.md", "package/cli.js", "package/index.d.ts", "package/index.js",
                 "package/index.mjs", "package/package.json", "package/skinpack.js", "package/ts5.6/index.d.ts"]
EXPORTS = ["SkinpackRefusal", "extract", "maxSkinSize", "pack", "packFile", "verify"]
MIB = 1 << 20

# pack() given what is not a skin's name or bytes: the arguments (JavaScript,
# `vm` at hand) and the TypeError's message.
NOT_NAME = "skinpack.pack: name must be the skin file's name, a string, not "
WITH_FOLDER = "skinpack.pack: name must be the skin file's name without its folder, not "
NOT_BYTES = "skinpack.pack: bytes must be a Uint8Array (a Buffer is one) or an ArrayBuffer, not "
TYPE_ERRORS = [
    ("no name", "undefined, new Uint8Array(3)", NOT_NAME + "undefined"),
    ("a null name", "null, new Uint8Array(3)", NOT_NAME + "null"),
    ("a number for the name", "42, new Uint8Array(3)", NOT_NAME + "the number 42"),
    ("a Buffer for the name", "Buffer.from('Winter.ovs'), new Uint8Array(3)", NOT_NAME + "a Buffer"),
    ("a name with its folder", "'skins/Winter.ovs', new Uint8Array(3)",
     WITH_FOLDER + '"skins/Winter.ovs": pass the file\'s name without its folder ("Winter.ovs"; '
     'path.basename(skinPath) gives it)'),
    ("a Windows path for the name", "'C:\\\\Skins\\\\Winter.ovs', new Uint8Array(3)",
     WITH_FOLDER + '"C:\\\\Skins\\\\Winter.ovs": pass the file\'s name without its folder ("Winter.ovs"; '
     'path.basename(skinPath) gives it)'),
    ("no bytes", "'Winter.ovs'", NOT_BYTES + "undefined"),
    ("a string for the bytes", "'Winter.ovs', 'not bytes'", NOT_BYTES + 'the string "not bytes"'),
    ("an Array for the bytes", "'Winter.ovs', [1, 2, 3]", NOT_BYTES + "an Array"),
    ("a Uint16Array for the bytes", "'Winter.ovs', new Uint16Array(3)", NOT_BYTES + "a Uint16Array"),
    ("a DataView for the bytes", "'Winter.ovs', new DataView(new ArrayBuffer(3))", NOT_BYTES + "a DataView"),
]
# packFile given what is not a path: its arguments and the TypeError's
# message (the promise is rejected with it).
NOT_PATH = "skinpack.packFile: {} must be a path, a string that is not empty, not {}"
FILE_TYPE_ERRORS = [
    ("packFile with no skin path", "undefined, 'out'", NOT_PATH.format("skinPath", "undefined")),
    ("packFile with an empty skin path", "'', 'out'", NOT_PATH.format("skinPath", "an empty string")),
    ("packFile with no output folder", "'Winter.ovs'", NOT_PATH.format("outputFolder", "undefined")),
]
# The skin's bytes in other forms pack() takes: the same installer as the
# 3 bytes 1, 2, 3 in a Uint8Array of their own.
SMALL_SKIN = ("Small.ovs", bytes([1, 2, 3]))
SAME_BYTES = [
    ("an ArrayBuffer", "'Small.ovs', new Uint8Array([1, 2, 3]).buffer"),
    ("part of a larger Buffer", "'Small.ovs', Buffer.from([9, 1, 2, 3, 9]).subarray(1, 4)"),
    ("a Uint8Array of another realm", "'Small.ovs', vm.runInNewContext('new Uint8Array([1, 2, 3])')"),
]
# The words of skinpack's refusals that name its own option; packFile says
# instead:
OPTION_ADVICE = ("choose another folder with -o", "choose another output folder")


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True, env=env)
    if done.returncode != 0:
        fail(f"{' '.join(command)} in {cwd}: exit status {done.returncode}: {done.stderr.strip()[-600:]}")
    return done


def native_line(skinpack, skin, out):
    """skinpack's answer for `skin` with -o `out`: (file, words) from its one
    stderr line "skinpack: FILE: WORDS", or None after a failure."""
    done = subprocess.run([skinpack, "-o", out, skin], capture_output=True)
    err = done.stderr.decode("utf-8", "replace")
    if done.returncode != 1 or not err.startswith("skinpack: ") or err.count("\n") != 1:
        fail(f"skinpack -o {out} {skin}: exit status {done.returncode}, stderr {err!r}; expected status 1 and one line")
        return None
    return err[len("skinpack: "):-1].split(": ", 1)


def leftovers(folder):
    """What a failed packFile may have left in `folder`: every entry."""
    return sorted(os.listdir(folder)) if os.path.isdir(folder) else []


def file_cases(work):
    """The files packFile must refuse as skinpack does: (what, skin path,
    output folder, what the refusal is about, entries the output folder held
    before). Each output folder is its own, made here when it should be
    there."""
    skins = os.path.join(work, "file-cases")
    os.makedirs(skins)
    def path(name):
        return os.path.join(skins, name)
    with open(path("Winter.ovs"), "wb") as f:
        f.write(b"winter")
    os.mkfifo(path("Pipe.ovs"))
    os.makedirs(path("Folder.ovs"))
    with open(path("a file"), "wb") as f:
        f.write(b"not a folder")
    os.makedirs(path("taken/setup [Winter.ovs].exe/inside"))
    cases = [
        ("a skin that is not there", path("Missing.ovs"), path("out-missing"), "file"),
        ("a folder for the skin", path("Folder.ovs"), path("out-folder"), "file"),
        ("a folder's path ending in a slash", path("Folder.ovs") + "/", path("out-slash"), "file"),
        ("a device for the skin", "/dev/null", path("out-device"), "file"),
        ("a pipe for the skin, with no writer", path("Pipe.ovs"), path("out-pipe"), "file"),
        ("an output folder that is a file", path("Winter.ovs"), path("a file"), "output"),
        ("an output folder under a file", path("Winter.ovs"), path("a file/sub/deeper"), "output"),
        ("an output folder that cannot be made", path("Winter.ovs"), "/proc/skinpack-test", "output"),
        ("an output folder that takes no file", path("Winter.ovs"), "/sys/kernel", "output"),
        ("a folder where the installer goes", path("Winter.ovs"), path("taken"), "output"),
    ]
    # A disk too small for the installer: a file system of 64 KiB of its own,
    # where this test may make one (as root, where mounts are allowed).
    full = path("full disk")
    os.makedirs(full)
    mounted = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=64k", "tmpfs", full], capture_output=True, text=True)
    if mounted.returncode == 0:
        with open(path("One MiB.ovs"), "wb") as f:
            f.write(bytes(MIB))
        cases.append(("a disk too small for the installer", path("One MiB.ovs"), full, "output"))
    else:
        print(f"note: no file system of 64 KiB could be mounted here ({mounted.stderr.strip()}); a full disk is not "
              "tried")
    # A file that says it is longer than what it gives (the kernel's files
    # do): as a skin that shrank while it was read.
    shorter = "/sys/kernel/mm/transparent_hugepage/enabled"
    if os.path.isfile(shorter) and os.path.getsize(shorter) > len(open(shorter, "rb").read()):
        cases.append(("a skin that gives fewer bytes than its size", shorter, path("out-shorter"), "read"))
    else:
        print(f"note: {shorter} is not a file that gives fewer bytes than its size here; that case is not tried")
    return cases


def unmount_under(work):
    """Unmounts the file systems that an earlier run left mounted in `work`."""
    with open("/proc/self/mounts") as f:
        points = [line.split()[1].replace("\\040", " ") for line in f]
    for point in points:
        if point.startswith(work + "/"):
            subprocess.run(["umount", point], check=False)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    work = os.path.abspath(argv[4])
    try:
        return test(argv)
    finally:
        unmount_under(work)


def test(argv):
    site, package, skinpack, work = (os.path.abspath(a) for a in argv[1:])
    unmount_under(work)
    shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(package, "package.json")) as f:
        version = json.load(f)["version"]
    tarball_name = f"skinpack-{version}.tgz"

    # Packed as it is released, holding only what a user needs, as npm
    # itself lists it.
    packed = os.path.join(work, "packed")
    os.makedirs(packed)
    printed = run(["bash", DIST_WEB, site, package, packed], work).stdout.strip().splitlines()
    tarball = os.path.join(packed, tarball_name)
    if printed[-1:] != [tarball] or not os.path.exists(tarball):
        fail(f"dist-web.sh printed {printed[-1:]} and wrote {os.listdir(packed)}, expected {tarball}")
        return finish("")
    entries = sorted(subprocess.run(["tar", "-tzf", tarball], capture_output=True, text=True).stdout.split("\n")[:-1])
    if entries != PACKAGE_FILES:
        fail(f"{tarball_name} holds {entries}, expected {PACKAGE_FILES}")
    dry_run = run(["npm", "pack", "--dry-run", "--json"], package).stdout
    listed = sorted("package/" + entry["path"] for entry in json.loads(dry_run)[0]["files"])
    if listed != PACKAGE_FILES:
        fail(f"npm pack --dry-run in {package} lists {listed}, expected {PACKAGE_FILES}")

    # Installed into an empty project, with no network.
    app = os.path.join(work, "app")
    os.makedirs(app)
    with open(os.path.join(app, "package.json"), "w") as f:
        json.dump({"name": "gallery", "version": "1.0.0", "private": True}, f)
    run(["npm", "install", "--offline", "--no-audit", "--no-fund", os.path.relpath(tarball, app)], app)
    with open(os.path.join(app, "package.json")) as f:
        dependency = json.load(f).get("dependencies", {}).get("skinpack")
    if dependency is None or not dependency.endswith(tarball_name):
        fail(f"after npm install the project depends on skinpack {dependency!r}, expected the tarball {tarball_name}")

    # What skinpack makes of the skins, and what the package does with them.
    skins = write_skins(os.path.join(work, "skins"), GOOD_SKINS + BAD_SKINS + [(SMALL_SKIN[0], 0)])
    with open(skins[SMALL_SKIN[0]], "wb") as f:
        f.write(SMALL_SKIN[1])
    native = os.path.join(work, "native")
    native_installers(skinpack, [skins[name] for name, _ in GOOD_SKINS] + [skins[SMALL_SKIN[0]]], native)
    reasons = {name: native_refusal(skinpack, skins[name], os.path.join(work, "refused")) for name, _ in BAD_SKINS}
    written = os.path.join(work, "written")
    # An installer of an earlier run, which packFile replaces.
    os.makedirs(os.path.join(written, "packFile"))
    with open(os.path.join(written, "packFile", f"setup [{GOOD_SKINS[0][0]}].exe"), "wb") as f:
        f.write(b"an older installer")
    together = [skins[name] for name, size in GOOD_SKINS if size >= MIB]
    cases = {
        "skins": [{"name": name, "path": skins[name], "sizeOnly": name == HUGE_SKIN}
                  for name, _ in GOOD_SKINS + BAD_SKINS],
        "together": together,
        "calls": [{"what": what, "args": args} for what, args, _ in TYPE_ERRORS] +
                 [{"what": what, "args": args} for what, args in SAME_BYTES],
        "fileCalls": [{"what": what, "args": args} for what, args, _ in FILE_TYPE_ERRORS],
    }
    file_failures = file_cases(work)
    cases["skins"] += [{"name": what, "path": skin, "output": out} for what, skin, out, _ in file_failures]
    before_packing = {what: leftovers(out) for what, _, out, _ in file_failures}
    with open(os.path.join(work, "cases.json"), "w") as f:
        json.dump(cases, f)
    for script in ("use_package.js", "memory_use.js"):
        shutil.copy(os.path.join(HERE, script), app)
    used = run(["node", "use_package.js", os.path.join(work, "cases.json"), written], app)
    if used.returncode != 0:
        return finish("")
    report = json.loads(used.stdout)

    expected_load = {"exports": EXPORTS, "maxSkinSize": MAX_SKIN_SIZE, "handlersAdded": [0, 0, 0]}
    got_load = {key: report[key] for key in expected_load}
    if got_load != expected_load:
        fail(f"require(\"skinpack\") gave {got_load}, expected {expected_load}")
    results = {r["name"]: r for r in report["skins"]}
    for name, size in GOOD_SKINS:
        got, expected_name = results[name], f"setup [{name}].exe"
        want = os.path.join(native, expected_name)
        made = got["pack"]
        if made.get("fileName") != expected_name or not made.get("isUint8Array") or not made.get("ownBuffer"):
            fail(f"pack({name!r}, {size} bytes) gave {made}, expected fileName {expected_name!r} and a Uint8Array "
                 "of a buffer of its own")
        elif not same_bytes(made["written"], want):
            fail(f"pack({name!r}) gave {describe(made['written'])}; skinpack wrote {describe(want)}")
        filed, expected_path = got["packFile"], os.path.join(written, "packFile", expected_name)
        if filed.get("written") != expected_path:
            fail(f"packFile({skins[name]!r}) gave {filed}, expected it to write {expected_path!r}")
        elif not same_bytes(expected_path, want):
            fail(f"packFile({skins[name]!r}) wrote {describe(expected_path)}; skinpack wrote {describe(want)}")
        elif stat.S_IMODE(os.stat(expected_path).st_mode) != stat.S_IMODE(os.stat(want).st_mode):
            fail(f"packFile({skins[name]!r}) wrote mode {oct(os.stat(expected_path).st_mode)}; skinpack wrote "
                 f"{oct(os.stat(want).st_mode)}")
    for name, _ in BAD_SKINS:
        got, reason = results[name], reasons[name]
        for call in ("pack", "packFile"):
            error = got[call].get("error")
            if call == "pack" and "\\" in name:
                # A name holding a folder, as Windows writes one: pack() is
                # given a name, not a path.
                message = f"{WITH_FOLDER}{json.dumps(name)}: pass the file's name without its folder " \
                          f"({json.dumps(name[name.rindex(chr(92)) + 1:])}; path.basename(skinPath) gives it)"
                if error is None or (error["name"], error["message"]) != ("TypeError", message):
                    fail(f"pack({name!r}) gave {got[call]}, expected a TypeError {message!r}")
                continue
            if error is None or not error["isRefusal"] or not error["isError"] or error["name"] != "SkinpackRefusal" \
                    or (reason is not None and error["message"] != reason):
                fail(f"{call}({name!r}) gave {got[call]}, expected it to throw a SkinpackRefusal with skinpack's "
                     f"reason {reason!r}")
        if got["packFile"].get("error", {}).get("path") != skins[name]:
            fail(f"packFile({skins[name]!r}) was refused naming {got['packFile'].get('error', {}).get('path')!r}, "
                 f"expected the skin file")
    if sorted(os.listdir(os.path.join(written, "packFile"))) != sorted(f"setup [{n}].exe" for n, _ in GOOD_SKINS):
        fail(f"after packFile the output folder holds {sorted(os.listdir(os.path.join(written, 'packFile')))}, "
             f"expected the installers of {[n for n, _ in GOOD_SKINS]} alone")

    # The files packFile refuses, in skinpack's words, naming what skinpack
    # names, and leaving nothing behind.
    for what, skin, out, about in file_failures:
        if leftovers(out) != before_packing[what]:
            fail(f"packFile({skin!r}, {out!r}) ({what}) left {leftovers(out)} in its output folder, "
                 f"which held {before_packing[what]}")
    for what, skin, out, about in file_failures:
        expected = native_line(skinpack, skin, out)
        if expected is None:
            continue
        expected_file, words = expected
        expected_error = {"isError": True, "isRefusal": True, "name": "SkinpackRefusal",
                          "message": words.replace(*OPTION_ADVICE), "about": about, "path": expected_file}
        got = results[what]["packFile"]
        if got.get("error") != expected_error:
            fail(f"packFile({skin!r}, {out!r}) ({what}) gave {got}, expected {expected_error}")

    # Several at once, and pack() meanwhile.
    expected_together = [os.path.join(written, "together", os.path.basename(installer_path))
                         for installer_path in (os.path.join(native, f"setup [{os.path.basename(p)}].exe")
                                                for p in together)]
    if report["together"]["written"] != expected_together:
        fail(f"packFile of {len(together)} skins at once gave {report['together']['written']}, "
             f"expected {expected_together}")
    else:
        for path in expected_together:
            want = os.path.join(native, os.path.basename(path))
            if not same_bytes(path, want):
                fail(f"packFile among others wrote {describe(path)} for {path}; skinpack wrote {describe(want)}")
    between = report["together"]["between"]
    if between != {"fileName": "setup [Between.ovs].exe", "sha256": installer_digest(skinpack, work, "Between.ovs",
                                                                                        bytes(10))}:
        fail(f"pack('Between.ovs', 10 zeros) while packFile read other skins gave {between}, expected skinpack's")

    # Programming errors, and the other forms of bytes.
    calls = {c["what"]: c for c in report["calls"]}
    for what, args, message in TYPE_ERRORS + FILE_TYPE_ERRORS:
        error = calls[what].get("error", {})
        if (error.get("name"), error.get("message"), error.get("isRefusal")) != ("TypeError", message, False):
            fail(f"{what} ({args}): got {calls[what]}, expected a TypeError {message!r}")
    small = {"fileName": f"setup [{SMALL_SKIN[0]}].exe",
             "sha256": file_sha256(os.path.join(native, f"setup [{SMALL_SKIN[0]}].exe"))}
    for what, args in SAME_BYTES:
        got = {key: calls[what].get(key) for key in small}
        if got != small:
            fail(f"pack({args}) ({what}) gave {calls[what]}, expected skinpack's installer {small}")

    # From an ES module, by name and as the default export.
    imported = run(["node", "--input-type=module", "-e",
                    "import skinpack, { pack, packFile, verify, extract, maxSkinSize, SkinpackRefusal } from 'skinpack';"
                    "let refused; try { pack('Winter?.ovs', new Uint8Array(3)); } catch (e) { refused = e; }"
                    "const made = pack('Winter.ovs', new Uint8Array([1, 2, 3]));"
                    "process.stdout.write([made.fileName, maxSkinSize, typeof packFile, refused instanceof SkinpackRefusal,"
                    " skinpack.pack === pack, verify(made.bytes, made.fileName).genuine,"
                    " extract(made.bytes, made.fileName).bytes.join(',')].join(' '));"],
                   app)
    if imported.stdout != f"setup [Winter.ovs].exe {MAX_SKIN_SIZE} function true true true 1,2,3":
        fail(f"import {{ pack, packFile, verify, extract, maxSkinSize, SkinpackRefusal }} from 'skinpack' gave "
             f"{imported.stdout!r}")

    # Memory, in a process of its own.
    memory = run(["node", "--expose-gc", "memory_use.js", os.path.join(work, "memory")], app)
    if memory.returncode == 0:
        figures = json.loads(memory.stdout)
        print(f"memory: {figures}")
        check_memory(figures, skinpack, work)

    status = finish(f"{tarball_name}: installed offline, it writes skinpack's installers from bytes and from files "
                    f"and throws its reasons ({len(GOOD_SKINS)} skins packed, {len(BAD_SKINS)} refused, "
                    f"{len(file_failures)} files refused, {len(TYPE_ERRORS) + len(FILE_TYPE_ERRORS)} type errors)")
    if status == 0:
        unmount_under(work)
        shutil.rmtree(work, ignore_errors=True)
    return status


def installer_digest(skinpack, work, name, skin):
    """The SHA-256 of skinpack's installer for a skin file `name` holding
    `skin`."""
    folder = os.path.join(work, "digest")
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(skin)
    native_installers(skinpack, [os.path.join(folder, name)], folder)
    return file_sha256(os.path.join(folder, f"setup [{name}].exe"))


# The memory a Node process may hold: while packFile writes a 1 GiB skin's
# installer (MiB, its peak resident set), and after pack() of a 64 MiB skin,
# over what it held before (MiB, resident set).
PACK_FILE_PEAK = 150
PACK_AFTER_OVER_BEFORE = 50


def check_memory(figures, skinpack, work):
    peak = figures["packFile"]["peak"]
    if peak >= PACK_FILE_PEAK:
        fail(f"packFile of a 1 GiB skin: peak resident set {peak:.0f} MiB, expected below {PACK_FILE_PEAK} MiB")
    skin = figures["packFile"]["skin"]
    want = os.path.join(work, "memory", "native", os.path.basename(figures["packFile"]["written"]))
    native_installers(skinpack, [skin], os.path.dirname(want))
    if file_sha256(figures["packFile"]["written"]) != file_sha256(want):
        fail(f"packFile of a 1 GiB skin wrote {describe(figures['packFile']['written'])}; skinpack wrote "
             f"{describe(want)}")
    grown = figures["pack"]["after"] - figures["pack"]["before"]
    if grown > PACK_AFTER_OVER_BEFORE:
        fail(f"pack() of a 64 MiB skin: resident set {figures['pack']['before']:.0f} MiB before, "
             f"{figures['pack']['after']:.0f} MiB after the skin and the installer were let go "
             f"({grown:.0f} MiB more), expected at most {PACK_AFTER_OVER_BEFORE} MiB more")


if __name__ == "__main__":
    sys.exit(main(sys.argv))
