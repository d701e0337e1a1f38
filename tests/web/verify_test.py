"""Checking an installer before it is run, on the web page (in headless
Chromium) and in the npm package (in Node): a table of installers, genuine
and each way of not being genuine, answered by both with the same verdict in
the packing core's words, and the skin of each genuine one taken back out,
byte for byte the skin it was made from.

The installers: made here by the package's pack() and by the page (one with
an icon of the author's own, chosen in the page), by the skinpack program
(the native build, one of 64 MiB), and from those: with a signature's shape
behind it (a certificate table, as a signing tool appends one), a byte of
the skin changed (without, and with the checksum fixed up: a genuine
installer of another skin, with another SHA-256), a byte of the stub's code
changed, a section added, data appended, cut short, renamed (to another skin,
to no skin); a text file; the stub alone (a Windows program with no skin);
and the compiler-built sample installer (not laid out as skinpack lays one
out).

- the package: verify(bytes, fileName) gives exactly { genuine, reason,
  skinName, skinSize, skinSha256, version, ownIcon, signed } (the facts null
  when not genuine); extract(bytes, fileName) gives { name, bytes } of the
  skin, bytes of their own, or throws a SkinpackRefusal about "installer"
  with the verdict's words; with no file name a renamed installer is
  genuine under the name it was packed under; what is not bytes, or not a
  name, is a TypeError;
- the page: each .exe chosen is checked, not packed: the row shows "This
  file is not a genuine skinpack installer. Why: <the core's words>." or,
  for a genuine one, the verdict, its facts and a link to its skin, whose
  download is the skin's bytes; the summary counts them; the main thread
  answers while 64 MiB are checked; a file gone before it is read is told
  so in the page's words; it asks for nothing but its own files;
  and the page says in one line that it checks installers; an installer of
  1 GiB is checked with the renderer below 400 MiB.

Usage: verify_test.py SITE_DIR NPM_DIR SKINPACK STUB SAMPLE_INSTALLER RELEASED_STUBS WORK_DIR
       (with /usr/bin/python3)
"""
import hashlib
import json
import os
import shutil
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagedriver  # noqa: E402
from browser_test import check_requests, size_in_words  # noqa: E402
from page_use_test import CHANGED_WORDS, ico  # noqa: E402
from skin_cases import (MAX_SKIN_SIZE, MIB, fail, file_sha256, finish, native_installers, skin_bytes,  # noqa: E402
                        write_skins)

# The renderer's ceiling while it checks an installer of 1 GiB. Checking
# reads the file where the core asks, through FileReaderSync, whose buffers
# go only when the collector runs: the peak stays near 250 MiB, and on a busy
# machine has reached 304 MiB; a page that read the file whole would need
# more than 1 GiB.
MAX_CHECKING_MIB = 400

HERE = os.path.dirname(os.path.abspath(__file__))

DO_NOT_RUN = ": do not run it; get the installer from the skin's author"
NOT_GENUINE = "This file is not a genuine skinpack installer. Why: "
SIGNED_WORDS = "yes. The signature itself is not checked here: Windows checks it when the installer is run."
CHECK_LINE = "checks, before anyone runs it, that it is a genuine skinpack installer"


# ---- Installers changed as a tool or an attacker changes them ----

def pe(data):
    """Where a PE32 image's headers lie."""
    at = struct.unpack_from("<I", data, 0x3C)[0] + 4
    optional = at + 20
    return {"count": at + 2, "sections": optional + struct.unpack_from("<H", data, at + 16)[0],
            "sections_count": struct.unpack_from("<H", data, at + 2)[0], "size_of_image": optional + 56,
            "section_alignment": optional + 32, "checksum": optional + 64, "directories": optional + 96}


def checksummed(data):
    """The image with its checksum made right, as a tool that changes bytes
    and fixes the checksum up leaves it."""
    data = bytearray(data)
    at = pe(data)["checksum"]
    padded = bytes(data) + b"\0" * (len(data) % 2)
    words = struct.unpack_from(f"<{len(padded) // 2}H", padded)
    total = sum(words) - words[at // 2] - words[at // 2 + 1]
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    struct.pack_into("<I", data, at, (total + len(data)) & 0xFFFFFFFF)
    return bytes(data)


def with_byte(data, at, xor):
    data = bytearray(data)
    data[at] ^= xor
    return bytes(data)


def code_changed(data):
    """A byte of the first section, the program code, changed."""
    first = pe(data)["sections"]
    return checksummed(with_byte(data, struct.unpack_from("<I", data, first + 20)[0] + 0x40, 0x01))


def with_section(data):
    """A section of 512 bytes behind the last one."""
    data = bytearray(data)
    at = pe(data)
    header = at["sections"] + 40 * at["sections_count"]
    size_of_image = struct.unpack_from("<I", data, at["size_of_image"])[0]
    alignment = struct.unpack_from("<I", data, at["section_alignment"])[0]
    struct.pack_into("<8sIIIIIIHHI", data, header, b".extra", 0x200, size_of_image, 0x200, len(data), 0, 0, 0, 0,
                     0x40000040)
    struct.pack_into("<H", data, at["count"], at["sections_count"] + 1)
    struct.pack_into("<I", data, at["size_of_image"], size_of_image + alignment)
    return checksummed(bytes(data) + b"\x5a" * 0x200)


def signed_shape(data):
    """A certificate table behind the image, as a signing tool appends it: on
    an 8-byte boundary, its header (length, revision 2.0, PKCS #7 signed
    data), its directory entry set, the checksum over the signed file. (Its
    signature is bytes of no meaning: Windows, not skinpack, checks it.)"""
    data = bytearray(data + b"\0" * (-len(data) % 8))
    at = len(data)
    signature = skin_bytes("signature", 1200)
    data += struct.pack("<IHH", 8 + len(signature), 0x0200, 0x0002) + signature
    struct.pack_into("<II", data, pe(data)["directories"] + 8 * 4, at, 8 + len(signature))
    return checksummed(bytes(data))


# ---- The table ----

def genuine(name, skin, version, own_icon=False, signed=False):
    return {"genuine": True, "reason": None, "skinName": name, "skinSize": len(skin),
            "skinSha256": hashlib.sha256(skin).hexdigest(), "version": version, "ownIcon": own_icon,
            "signed": signed}


def not_genuine(reason):
    return {"genuine": False, "reason": reason, "skinName": None, "skinSize": None, "skinSha256": None,
            "version": None, "ownIcon": None, "signed": None}


def two_sizes(a, b):
    """Two sizes as the core words them: in bytes when the words would read
    the same."""
    words = size_in_words(a), size_in_words(b)
    return words if words[0] != words[1] else (f"{a} bytes", f"{b} bytes")


def known_version(package, stub, released):
    """The version of the stub this build carries, as the verdict names it:
    the release's when its bytes are a released stub's, else this build's,
    unreleased."""
    with open(os.path.join(package, "package.json")) as f:
        version = json.load(f)["version"]
    for name in sorted(os.listdir(released)):
        if name.endswith(".exe") and read(os.path.join(released, name)) == read(stub):
            return name[:-4]
    return f"{version} (unreleased)"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def make_cases(work, skinpack, stub, sample, version, skins, made):
    """The table: (label, path, the file name the installer is checked
    under, or None for bytes with no name (the package alone), the expected
    verdict). `made` holds the paths of the installers the package and the
    page made."""
    skins.update(write_skins(os.path.join(work, "skins"), [("Large.ovs", 64 * MIB)]))
    winter = read(skins["Winter.ovs"])
    native = os.path.join(work, "native")
    native_installers(skinpack, [skins["Winter.ovs"], skins["Large.ovs"]], native)
    base = read(os.path.join(native, "setup [Winter.ovs].exe"))
    skin_at = base.index(winter)
    changed_skin = bytearray(winter)
    changed_skin[100] ^= 0xFF
    cut = base[:len(base) - 1000]
    cut_words = two_sizes(len(cut), len(base))

    winter_file = "setup [Winter.ovs].exe"
    unknown = ("this installer was made by a skinpack this one does not know (newer, or altered): its program code "
               f"differs from that of every skinpack up to version {version}. Check it with the newest skinpack, and "
               "unless that finds it genuine, do not run it; get the installer from the skin's author")
    rows = [
        ("made by the package", read(made["package"]), winter_file, genuine("Winter.ovs", winter, version)),
        ("made by the page", read(made["page"]), winter_file, genuine("Winter.ovs", winter, version)),
        ("made by skinpack", base, winter_file, genuine("Winter.ovs", winter, version)),
        ("made by the page, with the author's icon", read(made["page, icon"]), "setup [Iconic.ovs].exe",
         genuine("Iconic.ovs", read(skins["Iconic.ovs"]), version, own_icon=True)),
        ("the name in another case", base, "setup [winter.ovs] (1).exe", genuine("winter.ovs", winter, version)),
        ("signed", signed_shape(base), winter_file, genuine("Winter.ovs", winter, version, signed=True)),
        ("a byte of the skin changed, the checksum fixed up: another skin",
         checksummed(with_byte(base, skin_at + 100, 0xFF)), winter_file,
         genuine("Winter.ovs", bytes(changed_skin), version)),
        ("64 MiB, made by skinpack", os.path.join(native, "setup [Large.ovs].exe"), "setup [Large.ovs].exe",
         genuine("Large.ovs", read(skins["Large.ovs"]), version)),
        ("no file name (or renamed, checked with none): the name it was packed under", base, None,
         genuine("WINTER.OVS", winter, version)),

        ("a byte of the skin changed", with_byte(base, skin_at + 100, 0xFF), winter_file,
         not_genuine("the bytes of this installer do not match its checksum: its skin was changed after it was made"
                     + DO_NOT_RUN)),
        ("a byte of the stub's code changed", code_changed(base), winter_file, not_genuine(unknown)),
        ("another section", with_section(base), winter_file,
         not_genuine("this installer carries more than a skin and an icon (another section, \".extra\")" + DO_NOT_RUN)),
        ("data appended", base + b"\x42" * 100, winter_file,
         not_genuine("this installer carries more than a skin and an icon (100 bytes of data appended after the "
                     "program)" + DO_NOT_RUN)),
        ("cut short", cut, winter_file,
         not_genuine(f"this installer is cut short: it ends after {cut_words[0]} of the {cut_words[1]} its parts take "
                     "(a download that stopped early?): do not run it; download it again, or get it from the skin's "
                     "author")),
        ("renamed to another skin", base, "setup [Summer.ovs].exe",
         not_genuine("this installer carries the skin \"WINTER.OVS\", but its file name names \"Summer.ovs\": run as "
                     "it is, it would install that skin as \"Summer.ovs\". Rename it back to \"setup "
                     "[WINTER.OVS].exe\" (in any case) before you run it")),
        ("renamed to no skin", base, "Winter installer.exe",
         not_genuine("its file name holds no skin name between \"[\" and \"]\", so run as it is, this installer would "
                     "install nothing. Rename it to \"setup [WINTER.OVS].exe\" (in any case) before you run it")),
        ("a text file", b"Winter skin, version 2\n", winter_file,
         not_genuine("this is not a Windows program, so it is no skin installer" + DO_NOT_RUN)),
        ("a Windows program with no skin: the stub", read(stub), winter_file,
         not_genuine("this Windows program carries no skin, so it is no skin installer" + DO_NOT_RUN)),
        ("the compiler-built sample installer", read(sample), winter_file,
         not_genuine("this program carries a skin, but it was not made by skinpack: its parts are laid out otherwise "
                     "(as a compiler lays out an installer). Do not run it unless you trust where it came from; get "
                     "the installer from the skin's author")),
    ]
    # Each in a folder of its own, under the name it is checked under.
    cases = []
    for index, (label, data, name, expected) in enumerate(rows):
        if isinstance(data, str):
            path = data
        else:
            path = os.path.join(work, "cases", str(index), name or winter_file)
            os.makedirs(os.path.dirname(path))
            with open(path, "wb") as f:
                f.write(data)
        cases.append((label, path, name, expected))
    return cases


# ---- The package ----

# Calls that are a programming error: what, the call, the TypeError's message.
TYPE_ERRORS = [
    ("verify with no bytes", "skinpack.verify()",
     "skinpack.verify: bytes must be a Uint8Array (a Buffer is one) or an ArrayBuffer, not undefined"),
    ("verify with a string for the bytes", "skinpack.verify('setup [Winter.ovs].exe')",
     "skinpack.verify: bytes must be a Uint8Array (a Buffer is one) or an ArrayBuffer, not the string "
     "\"setup [Winter.ovs].exe\""),
    ("verify with a number for the file name", "skinpack.verify(bytes, 42)",
     "skinpack.verify: fileName must be the installer's file name (or its path), a string, or left out, not the "
     "number 42"),
    ("extract with an Array for the bytes", "skinpack.extract([1, 2])",
     "skinpack.extract: bytes must be a Uint8Array (a Buffer is one) or an ArrayBuffer, not an Array"),
    ("extract with null for the file name", "skinpack.extract(bytes, null)",
     "skinpack.extract: fileName must be the installer's file name (or its path), a string, or left out, not null"),
]


def check_package(work, package, cases, genuine_path):
    spec = {"pack": [], "cases": [{"label": label, "path": path, "fileName": name} for label, path, name, _ in cases],
            "genuine": genuine_path,
            "calls": [{"what": what, "call": call} for what, call, _ in TYPE_ERRORS] + [
                {"what": "an ArrayBuffer, its path as the name",
                 "call": "skinpack.verify(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.length), "
                         "'C:\\\\Downloads\\\\setup [Winter.ovs].exe')"}]}
    with open(os.path.join(work, "verify-cases.json"), "w") as f:
        json.dump(spec, f)
    done = subprocess.run(["node", os.path.join(HERE, "use_verify.js"), os.path.join(package, "index.js"),
                           os.path.join(work, "verify-cases.json"), os.path.join(work, "extracted")],
                          capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"use_verify.js: exit status {done.returncode}: {done.stderr.strip()[-800:]}")
        return
    report = json.loads(done.stdout)
    for (label, path, name, expected), got in zip(cases, report["cases"]):
        if got["verdict"] != expected:
            fail(f"the package: verify({label}, {name!r}) gave {got['verdict']}, expected {expected}")
        extracted = got["extracted"]
        if expected["genuine"]:
            want = {"name": expected["skinName"], "ownBuffer": True, "sha256": expected["skinSha256"]}
            have = {"name": extracted.get("name"), "ownBuffer": extracted.get("ownBuffer"),
                    "sha256": file_sha256(extracted["written"]) if "written" in extracted else None}
            if have != want:
                fail(f"the package: extract({label}, {name!r}) gave {extracted} ({have}), expected the skin {want}")
        else:
            want = {"isRefusal": True, "name": "SkinpackRefusal", "message": expected["reason"], "about": "installer"}
            if extracted.get("error") != want:
                fail(f"the package: extract({label}, {name!r}) gave {extracted}, expected it to throw {want}")
    calls = {c["what"]: c for c in report["calls"]}
    for what, call, message in TYPE_ERRORS:
        error = calls[what].get("error", {})
        if (error.get("name"), error.get("message"), error.get("isRefusal")) != ("TypeError", message, False):
            fail(f"the package: {what} ({call}) gave {calls[what]}, expected a TypeError {message!r}")
    other = calls["an ArrayBuffer, its path as the name"]
    if other.get("result", {}).get("genuine") is not True or other["result"].get("skinName") != "Winter.ovs":
        fail(f"the package: verify of an ArrayBuffer named by a Windows path gave {other}, expected genuine, "
             "Winter.ovs")
    print(f"the package: {len(cases)} verdicts and extractions, {len(TYPE_ERRORS)} type errors", flush=True)


# ---- The page ----

def wait_for_file(page, name, timeout=120):
    target = os.path.join(page.downloads, name)
    deadline = time.monotonic() + timeout
    while not os.path.exists(target) or any(n.endswith(".crdownload") for n in os.listdir(page.downloads)):
        if time.monotonic() > deadline:
            raise TimeoutError(f"{name!r} not downloaded after {timeout} s: the folder holds "
                               f"{sorted(os.listdir(page.downloads))}")
        time.sleep(0.05)
    return target


def download_from_row(page, index, name):
    """Clicks the download link of the `index`th row, which saves `name`."""
    target = os.path.join(page.downloads, name)
    if os.path.exists(target):
        os.remove(target)
    row = page.driver.find_elements("css selector", "#results > li")[index]
    row.find_element("css selector", "a[download]").click()
    return wait_for_file(page, name)


def make_with_page(page, work, skins, icon):
    """Installers the page makes: Winter.ovs with the palette, Iconic.ovs
    with the author's icon chosen in the page."""
    kept = os.path.join(work, "page-made")
    os.makedirs(kept)
    page.pick([skins["Winter.ovs"]])
    page.wait_results(1)
    plain = shutil.move(page.download("setup [Winter.ovs].exe"), os.path.join(kept, "plain.exe"))
    page.pick([icon], chooser="#icon")
    deadline = time.monotonic() + 30
    while (page.script("return document.getElementById('icon-status').textContent").startswith("Checking")
           and time.monotonic() < deadline):
        time.sleep(0.05)
    page.pick([skins["Iconic.ovs"]])
    page.wait_results(2)
    with_icon = shutil.move(page.download("setup [Iconic.ovs].exe"), os.path.join(kept, "icon.exe"))
    page.script("document.getElementById('icon-remove').click(); document.getElementById('clear').click()")
    return plain, with_icon


def check_page(page, where, cases):
    shown = [(label, path, name, expected) for label, path, name, expected in cases if name is not None]
    page.watch_main_thread()
    page.pick([path for _, path, _, _ in shown])
    results = page.wait_results(len(shown))
    longest = page.longest_pause()
    if longest > 500:
        fail(f"{where}: the page did not answer for {longest:.0f} ms while checking, expected under 500 ms")
    for index, ((label, path, name, expected), row) in enumerate(zip(shown, results)):
        if row["file"] != os.path.basename(path):
            fail(f"{where}: row {index + 1} shows the file {row['file']!r}, expected {os.path.basename(path)!r}")
            continue
        if not expected["genuine"]:
            want = NOT_GENUINE + expected["reason"] + "."
            if row["alert"] != want or row["download"] is not None or row["verdict"] is not None:
                fail(f"{where}: {label}: the page shows {row}, expected the refusal {want!r} and no download")
            continue
        want_verdict = (f"Genuine: byte for byte the installer that skinpack {expected['version']} makes from the "
                        "skin it carries.")
        want_facts = {"Skin": f"{expected['skinName']}, {size_in_words(expected['skinSize'])}",
                      "SHA-256": expected["skinSha256"],
                      "Icon": "its author's own" if expected["ownIcon"] else "skinpack's palette",
                      "Signed": SIGNED_WORDS if expected["signed"] else "no"}
        if (row["verdict"], row["facts"], row["download"], row["alert"]) != (want_verdict, want_facts,
                                                                             expected["skinName"], None):
            fail(f"{where}: {label}: the page shows {row}, expected {want_verdict!r} with {want_facts} and the skin "
                 f"{expected['skinName']!r} to download")
            continue
        got = download_from_row(page, index, expected["skinName"])
        if file_sha256(got) != expected["skinSha256"]:
            fail(f"{where}: {label}: the skin downloaded has SHA-256 {file_sha256(got)} ({os.path.getsize(got)} "
                 f"bytes), expected {expected['skinSha256']} ({expected['skinSize']} bytes)")
        os.remove(got)
    good = sum(1 for *_, e in shown if e["genuine"])
    summary = page.script("return [document.getElementById('summary').textContent, "
                          "document.getElementById('announce').textContent]")
    want = f"{len(shown)} installers checked: {good} genuine, {len(shown) - good} not genuine."
    if summary != [want, want]:
        fail(f"{where}: the summary says {summary[0]!r}, announced {summary[1]!r}; expected {want!r} for both")
    text = page.script("return document.body.textContent.replace(/\\s+/g, ' ')")
    if CHECK_LINE not in text:
        fail(f"{where}: the page does not say that it checks installers ({CHECK_LINE!r})")
    print(f"{where}: {len(shown)} installers checked, {good} skins downloaded", flush=True)


def check_gone(page, where, work):
    """An installer gone before the page could read it: told so in the
    page's own words, and counted as not read."""
    page.pick([os.path.join(work, "Gone [Winter.ovs].exe")])
    row = page.wait_results(1)[0]
    summary = page.script("return document.getElementById('summary').textContent")
    want = "1 installer checked: 0 genuine, 1 not read."
    if (row["alert"], summary) != (CHANGED_WORDS, want):
        fail(f"{where}: an installer gone before it was read: the page shows {row['alert']!r} and the summary "
             f"{summary!r}, expected {CHANGED_WORDS!r} and {want!r}")
    page.script("document.getElementById('clear').click()")


def check_large(page, where, work, skinpack):
    """An installer of the largest skin (1 GiB, sparse) checked with the
    renderer's memory sampled: it is read a piece at a time, never whole."""
    folder = os.path.join(work, "large")
    os.makedirs(folder)
    skin = os.path.join(folder, "Huge.ovs")
    with open(skin, "wb") as f:
        f.truncate(MAX_SKIN_SIZE)
    native_installers(skinpack, [skin], folder)
    installer = os.path.join(folder, "setup [Huge.ovs].exe")
    sha256 = file_sha256(skin)
    started = time.monotonic()
    try:
        with pagedriver.RendererPeak(page) as peak:
            page.pick([installer])
            row = page.wait_results(1, timeout=300)[0]
    finally:
        took = time.monotonic() - started
        os.remove(installer)
    if row["facts"].get("SHA-256") != sha256 or row["facts"].get("Skin") != "Huge.ovs, 1 GiB":
        fail(f"{where}: the installer of 1 GiB: the page shows {row}, expected it genuine, its skin Huge.ovs of 1 GiB "
             f"with SHA-256 {sha256}")
    if peak.kib >= MAX_CHECKING_MIB << 10:
        fail(f"{where}: the renderer's memory peaked at {peak.kib >> 10} MiB while checking an installer of 1 GiB, "
             f"expected below {MAX_CHECKING_MIB} MiB")
    print(f"{where}: an installer of 1 GiB checked in {took:.1f} s, the renderer at {peak.kib >> 10} MiB at most",
          flush=True)
    page.script("document.getElementById('clear').click()")


def main(argv):
    if len(argv) != 8:
        print(__doc__, file=sys.stderr)
        return 2
    site, package, skinpack, stub, sample, released, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    version = known_version(package, stub, released)
    url = "file://" + os.path.join(site, "index.html")

    skins = write_skins(os.path.join(work, "skins"), [("Winter.ovs", 3000), ("Iconic.ovs", 5000)])
    icon = os.path.join(work, "Mine.ico")
    with open(icon, "wb") as f:
        f.write(ico(seed=11))
    with pagedriver.Page(url, os.path.join(work, "downloads"), log_network=True) as page:
        try:
            plain, with_icon = make_with_page(page, work, skins, icon)
        except (TimeoutError, LookupError) as e:
            fail(f"the page could not make the installers to check: {e}")
            return finish("")
        # The package's installer, made with its pack().
        made = os.path.join(work, "package-made")
        subprocess.run(["node", "-e", "const s = require(process.argv[1]); const fs = require('fs');"
                        "const i = s.pack('Winter.ovs', fs.readFileSync(process.argv[2]));"
                        "fs.mkdirSync(process.argv[3]); fs.writeFileSync(process.argv[3] + '/' + i.fileName, i.bytes);",
                        os.path.join(package, "index.js"), skins["Winter.ovs"], made], check=True)
        cases = make_cases(work, skinpack, stub, sample, version, skins,
                           {"package": os.path.join(made, "setup [Winter.ovs].exe"), "page": plain,
                            "page, icon": with_icon})
        check_package(work, package, cases, os.path.join(work, "native", "setup [Winter.ovs].exe"))
        for check, args in ((check_page, (cases,)), (check_gone, (work,)), (check_large, (work, skinpack))):
            page.script("document.getElementById('clear').click()")
            try:
                check(page, "from disk", *args)
            except (TimeoutError, LookupError) as e:
                fail(f"from disk: {check.__name__}: {e}")
        check_requests(page, "from disk", None)

    status = finish(f"the page and the package give the core's verdict on {len(cases)} installers and the skin of "
                    "each genuine one")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
