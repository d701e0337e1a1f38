"""One table of installers, and one verdict for each from every route that
checks installers: skinpack --verify (the native build), skinpack.exe
--verify on the Windows API (under Wine), the web page (in headless
Chromium) and the npm package's verify() (in Node). Each route's answer is
held to the same expected verdict, so they agree with each other; the skin
of every genuine installer is taken back out by each route (--extract of
both builds, the page's download, the package's extract()) and is byte for
byte the skin it was made from.

The table is the page's and package's (tests/web/verify_test.py: installers
made by the package, the page, with the author's icon, by skinpack, 64 MiB,
signed in shape, a byte of the skin changed without and with the checksum
fixed up, a byte of the stub's code changed, another section, data
appended, cut short, renamed, a text file, the stub alone, the
compiler-built sample installer), and beside it: installers made by
skinpack.exe (with the palette and with the author's icon), one signed with
osslsigncode (a self-signed certificate of the test's own), one with
another resource, one made by NSIS (makensis), and a plain Windows program
(skinpack.exe itself).

Every verdict as the native build prints it goes to the test's output.

Usage: verify_routes_test.py SKINPACK SKINPACK_EXE SITE NPM STUB SAMPLE RELEASED NSIS_SCRIPT WORK
       (with /usr/bin/python3, in a Wine prefix's environment)
"""
import os
import shutil
import struct
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "web"))
sys.path.insert(0, os.path.join(HERE, ".."))
import pagedriver  # noqa: E402
import verify_test  # noqa: E402
from browser_test import check_requests, size_in_words  # noqa: E402
from helpers import fail, finish  # noqa: E402
from page_use_test import ico  # noqa: E402
from skin_cases import file_sha256, write_skins  # noqa: E402
from verify_test import DO_NOT_RUN, genuine, not_genuine, read  # noqa: E402


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, **kwargs)


def windows_path(path):
    return run(["winepath", "-w", path], text=True, check=True).stdout.strip()


def without_emulator_lines(text):
    """stderr without the lines qemu adds where it runs 32-bit programs."""
    return "".join(line for line in text.splitlines(True) if not line.startswith("qemu: "))


# ---- What the command line prints ----

def verdict_text(shown, expected):
    """--verify's answer for one file, as the expected verdict says it."""
    if not expected["genuine"]:
        return f"{shown}: not genuine: {expected['reason']}\n"
    size = expected["skinSize"]
    in_bytes = f"{size} byte" + ("" if size == 1 else "s")
    in_words = size_in_words(size)
    return (f"{shown}: genuine: byte for byte the installer that skinpack {expected['version']} makes from the skin "
            "it carries\n"
            f"  skin:     {expected['skinName']}, {in_bytes if in_words == in_bytes else f'{in_words} ({in_bytes})'}\n"
            f"  SHA-256:  {expected['skinSha256']}\n"
            f"  icon:     {'its author' + chr(39) + 's own' if expected['ownIcon'] else 'skinpack' + chr(39) + 's palette'}\n"
            "  signed:   " + ("yes; the signature itself is not checked here: Windows checks it when the installer "
                              "is run" if expected["signed"] else "no") + "\n")


class Route:
    """A build of the command line: how it is run, and how it names files."""

    def __init__(self, where, command, path_of, separator):
        self.where, self.command, self.path_of, self.separator = where, command, path_of, separator

    def run(self, args):
        done = run(self.command + list(args))
        out = done.stdout.decode("utf-8", "replace").replace("\r\n", "\n")
        err = without_emulator_lines(done.stderr.decode("utf-8", "replace").replace("\r\n", "\n"))
        return done.returncode, out, err


def check_command_line(route, work, cases, printed):
    """Each case verified, then extracted, by `route`."""
    named = [(label, path, name, expected) for label, path, name, expected in cases if name is not None]
    for label, path, _, expected in named:
        shown = route.path_of(path)
        status, out, err = route.run(["--verify", shown])
        want = verdict_text(shown, expected)
        if (status, out, err) != (0 if expected["genuine"] else 1, want, ""):
            fail(f"{route.where}: --verify {label}: status {status}, stdout {out!r}, stderr {err!r}; expected status "
                 f"{0 if expected['genuine'] else 1}, stdout {want!r} and no stderr")
        printed.setdefault(label, out)

        folder = os.path.join(work, "extracted", route.where, label.replace("/", "_"))
        os.makedirs(folder)
        status, out, err = route.run(["--extract", "-o", route.path_of(folder), shown])
        entries = sorted(os.listdir(folder))
        if expected["genuine"]:
            skin = os.path.join(folder, expected["skinName"])
            want = route.path_of(folder) + route.separator + expected["skinName"] + "\n"
            got = file_sha256(skin) if os.path.isfile(skin) else None
            if (status, out, err, entries, got) != (0, want, "", [expected["skinName"]], expected["skinSha256"]):
                fail(f"{route.where}: --extract {label}: status {status}, stdout {out!r}, stderr {err!r}, the folder "
                     f"holds {entries}, the skin's SHA-256 {got}; expected status 0, stdout {want!r}, the skin "
                     f"{expected['skinName']} with SHA-256 {expected['skinSha256']}")
            continue
        # Not genuine: its skin written with a warning, or nothing written
        # with the reason; status 1 either way.
        warned = (f"skinpack: {shown}: its skin was written all the same, but it is not a genuine skinpack "
                  f"installer: {expected['reason']}\n")
        refused = f"skinpack: {shown}: {expected['reason']}\n"
        if status != 1 or err not in (warned, refused) or (err == refused) != (entries == []) or (
                (err == refused) != (out == "")):
            fail(f"{route.where}: --extract {label}: status {status}, stdout {out!r}, stderr {err!r}, the folder "
                 f"holds {entries}; expected status 1 and the warning {warned!r} with the skin written, or "
                 f"{refused!r} with nothing written")
        printed.setdefault("--extract " + label, (err == warned, entries))
    print(f"{route.where}: {len(named)} installers verified and extracted", flush=True)


# ---- Installers beside the page's and the package's table ----

def signed_by_osslsigncode(work, installer):
    """The installer signed with a self-signed code-signing certificate, as
    an author signs one (no time stamp: there is no network here)."""
    folder = os.path.join(work, "signing")
    os.makedirs(folder)
    key, cert = os.path.join(folder, "key.pem"), os.path.join(folder, "cert.pem")
    run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "2",
         "-subj", "/CN=Orvanta Skin Test", "-addext", "extendedKeyUsage=codeSigning"], check=True)
    signed = os.path.join(folder, "signed.exe")
    run(["osslsigncode", "sign", "-certs", cert, "-key", key, "-h", "sha256", "-n", "Winter", "-in", installer,
         "-out", signed], check=True)
    return read(signed)


def with_another_resource(data):
    """Another resource in the installer: its icon group's type changed to a
    version resource's in the resource directory's root (the types stay in
    order), the checksum fixed up, as a tool that adds a resource leaves an
    installer."""
    data = bytearray(data)
    at = verify_test.pe(data)
    for index in range(at["sections_count"]):
        header = at["sections"] + 40 * index
        if data[header:header + 8].rstrip(b"\0") != b".rsrc":
            continue
        root = struct.unpack_from("<I", data, header + 20)[0]
        named, ids = struct.unpack_from("<HH", data, root + 12)
        for entry in range(root + 16, root + 16 + 8 * (named + ids), 8):
            if struct.unpack_from("<I", data, entry)[0] == 14:  # RT_GROUP_ICON
                struct.pack_into("<I", data, entry, 16)  # RT_VERSION
                return verify_test.checksummed(bytes(data))
    raise LookupError("no icon group in the installer's resource directory")


def made_by_nsis(work, nsis_script, skin):
    out = os.path.join(work, "nsis", "setup [Winter.ovs].exe")
    os.makedirs(os.path.dirname(out))
    run(["makensis", "-V1", f"-DSKIN_FILE={skin}", "-DSKIN_NAME=Winter.ovs", f"-DOUT_FILE={out}", nsis_script],
        check=True)
    return read(out)


def made_by_exe(exe, work, skin, icon=None):
    folder = os.path.join(work, "exe-made", os.path.basename(skin))
    os.makedirs(folder)
    done = run(["wine", exe, "-q", "-o", windows_path(folder)] + (["--icon", windows_path(icon)] if icon else []) +
               [windows_path(skin)])
    if done.returncode != 0:
        raise RuntimeError(f"skinpack.exe could not pack {skin}: status {done.returncode}, "
                           f"{without_emulator_lines(done.stderr.decode())!r}")
    return read(os.path.join(folder, f"setup [{os.path.basename(skin)}].exe"))


def more_cases(work, exe, nsis_script, skins, icon, version, base_path):
    winter = read(skins["Winter.ovs"])
    winter_file = "setup [Winter.ovs].exe"
    return [
        ("made by skinpack.exe", made_by_exe(exe, work, skins["Winter.ovs"]), winter_file,
         genuine("Winter.ovs", winter, version)),
        ("made by skinpack.exe, with the author's icon", made_by_exe(exe, work, skins["Iconic.ovs"], icon),
         "setup [Iconic.ovs].exe", genuine("Iconic.ovs", read(skins["Iconic.ovs"]), version, own_icon=True)),
        ("signed with osslsigncode", signed_by_osslsigncode(work, base_path), winter_file,
         genuine("Winter.ovs", winter, version, signed=True)),
        ("another resource", with_another_resource(read(base_path)), winter_file,
         not_genuine("this installer carries more than a skin and an icon (another resource: a version resource)" +
                     DO_NOT_RUN)),
        ("made by NSIS", made_by_nsis(work, nsis_script, skins["Winter.ovs"]), winter_file,
         not_genuine("this Windows program carries no skin, so it is no skin installer" + DO_NOT_RUN)),
        ("a plain Windows program (skinpack.exe)", read(exe), winter_file,
         not_genuine("this is a Windows program, but no skin installer: it is a console program" + DO_NOT_RUN)),
    ]


def main(argv):
    if len(argv) != 10:
        print(__doc__, file=sys.stderr)
        return 2
    skinpack, exe, site, package, stub, sample, released, nsis_script, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    version = verify_test.known_version(package, stub, released)
    skins = write_skins(os.path.join(work, "skins"), [("Winter.ovs", 3000), ("Iconic.ovs", 5000)])
    icon = os.path.join(work, "Mine.ico")
    with open(icon, "wb") as f:
        f.write(ico(seed=11))

    with pagedriver.Page("file://" + os.path.join(site, "index.html"), os.path.join(work, "downloads"),
                         log_network=True) as page:
        try:
            plain, with_icon = verify_test.make_with_page(page, work, skins, icon)
        except (TimeoutError, LookupError) as e:
            fail(f"the page could not make the installers to check: {e}")
            return finish("")
        made = os.path.join(work, "package-made")
        run(["node", "-e", "const s = require(process.argv[1]); const fs = require('fs');"
             "const i = s.pack('Winter.ovs', fs.readFileSync(process.argv[2]));"
             "fs.mkdirSync(process.argv[3]); fs.writeFileSync(process.argv[3] + '/' + i.fileName, i.bytes);",
             os.path.join(package, "index.js"), skins["Winter.ovs"], made], check=True)
        cases = verify_test.make_cases(work, skinpack, stub, sample, version, skins,
                                       {"package": os.path.join(made, "setup [Winter.ovs].exe"), "page": plain,
                                        "page, icon": with_icon})
        base_path = os.path.join(work, "native", "setup [Winter.ovs].exe")
        for index, (label, data, name, expected) in enumerate(
                more_cases(work, exe, nsis_script, skins, icon, version, base_path)):
            path = os.path.join(work, "more", str(index), name)
            os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                f.write(data)
            cases.append((label, path, name, expected))

        printed = {}
        check_command_line(Route("skinpack", [skinpack], lambda p: p, "/"), work, cases, printed)
        check_command_line(Route("skinpack.exe", ["wine", exe], windows_path, "\\"), work, cases, {})
        verify_test.check_package(work, package, cases, base_path)
        page.script("document.getElementById('clear').click()")
        try:
            verify_test.check_page(page, "the page", cases)
        except (TimeoutError, LookupError) as e:
            fail(f"the page: {e}")
        check_requests(page, "the page", None)

    print("\nThe verdicts, as skinpack --verify prints them:")
    for label, path, name, _ in cases:
        if name is not None:
            print(f"- {label}:\n    " + printed.get(label, "(none)").rstrip("\n").replace(path, name).replace(
                "\n", "\n    "))
    status = finish(f"skinpack, skinpack.exe, the page and the package give the same verdict on {len(cases)} "
                    "installers, and the same skins back")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
