"""The web page in headless Chromium as skin authors use it, beyond one skin
at a time (tests/web/browser_test.py holds the page to skinpack's bytes and
reasons):

- duplicates: files of one choice whose installers would have the same
  name, exactly or but for case, are refused in skinpack's words; a file
  chosen later under a name in the list replaces that row, and the old
  row's download address no longer answers;
- accessibility: axe-core (pinned in tests/web/axe/) finds no violation and
  no contrast it cannot judge, at 1280 and 390 pixels, light and dark, with
  the page empty and after good and refused files, a 219-character name and
  installers checked, genuine and not; nothing scrolls sideways at 320, 390 or 1280 pixels; names are
  isolated and an invisible character is shown as its code point; every
  action is reached with the Tab key and shows its focus;
- many skins: the summary, announced once per choice; "Download all" gives
  a stored zip of every installer, byte for byte skinpack's; leaving with
  installers not downloaded asks first; "Clear" empties the list;
- an icon of one's own: skinpack's checks and words, and its installers;
- flat memory: a 1 GiB skin is packed with the renderer below 300 MiB, with
  the files behind it waiting and a progress bar moving; a file deleted, and
  one rewritten, after they were chosen are told so in the page's words;
- a dropped folder: its files are packed, from a server and from disk;
- no WebAssembly (--js-flags=--jitless): a notice and no chooser; no
  JavaScript: the noscript notice;
- offline: after one visit over HTTP the page opens and packs with the
  server stopped, and Chromium finds it installable.

Usage: page_use_test.py SITE_DIR SKINPACK AXE_PACKAGE_DIR WORK_DIR   (with /usr/bin/python3)
"""
import os
import shutil
import struct
import subprocess
import sys
import time
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagedriver  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402
from browser_test import SITE_FILES, Server  # noqa: E402
from skin_cases import (GOOD_SKINS, MAX_NAME_LENGTH, MAX_SKIN_SIZE, describe, fail, finish, native_installers,  # noqa: E402
                        same_bytes, skin_bytes, write_skins)

# The renderer's memory while it packs a skin of the largest size.
MAX_RENDERER_MIB = 300
CHANGED_WORDS = "This file changed, moved or was deleted after you chose it, so it could not be read. Choose it again."
LONG_NAME = "L" * (MAX_NAME_LENGTH - 4) + ".ovs"
RTL_NAME = "\u202eevo.exe"


def ico(width=16, height=16, bits=8, seed=7):
    """A .ico file of one bitmap image, as icons hold it: the header, its
    directory entry, BITMAPINFOHEADER (height doubled for the mask), the
    colour table, the colour rows and the 1-bit mask, rows padded to 4."""
    table = 4 << bits if bits <= 8 else 0
    colour_row = (width * bits + 31) // 32 * 4
    mask_row = (width + 31) // 32 * 4
    pixels = skin_bytes(f"icon {seed}", table + (colour_row + mask_row) * height)
    image = struct.pack("<IiiHHIIiiII", 40, width, 2 * height, 1, bits, 0, 0, 0, 0, 0, 0) + pixels
    entry = struct.pack("<BBBBHHII", width % 256, height % 256, 0, 0, 1, bits, len(image), 22)
    return struct.pack("<HHH", 0, 1, 1) + entry + image


def install_axe(package_dir, work):
    """axe-core, as the lock file pins it, installed into `work` (again only
    when the lock file changed); returns the path of axe.min.js."""
    os.makedirs(work, exist_ok=True)
    lock = os.path.join(package_dir, "package-lock.json")
    axe = os.path.join(work, "node_modules", "axe-core", "axe.min.js")
    kept = os.path.join(work, "package-lock.json")
    if not (os.path.exists(axe) and os.path.exists(kept) and open(kept, "rb").read() == open(lock, "rb").read()):
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(package_dir, name), work)
        subprocess.run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], cwd=work, check=True)
    return axe


def axe_findings(page, axe_source):
    """axe's violations, and the contrast it could not judge, as
    "rule: target" lines."""
    if not page.script("return typeof axe !== 'undefined'"):
        page.script(axe_source)
    found = page.driver.execute_async_script("""
        var done = arguments[arguments.length - 1];
        axe.run(document, { resultTypes: ['violations', 'incomplete'] }).then(function (r) {
          var lines = [];
          r.violations.forEach(function (v) {
            v.nodes.forEach(function (n) { lines.push(v.id + ' (' + v.impact + '): ' + n.target.join(' ') + ': ' +
                                                     n.failureSummary.replace(/\\s+/g, ' ')); });
          });
          r.incomplete.filter(function (v) { return v.id === 'color-contrast'; }).forEach(function (v) {
            v.nodes.forEach(function (n) { lines.push('color-contrast incomplete: ' + n.target.join(' ')); });
          });
          done(lines);
        }, function (e) { done(['axe failed: ' + e]); });""")
    return found


# Script helpers: the contrast of two CSS colours (WCAG's ratio), and the
# colour behind an element (the first ancestor's background that is not
# transparent).
CONTRAST = """
function channels(colour) { return colour.match(/[\\d.]+/g).map(Number); }
function luminance(colour) {
  var c = channels(colour).slice(0, 3).map(function (v) {
    v /= 255; return v <= 0.04045 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4); });
  return 0.2126 * c[0] + 0.7152 * c[1] + 0.0722 * c[2];
}
function contrast(a, b) {
  var x = luminance(a), y = luminance(b);
  return (Math.max(x, y) + 0.05) / (Math.min(x, y) + 0.05);
}
function behind(e) {
  for (; e; e = e.parentElement) {
    var c = getComputedStyle(e).backgroundColor, ch = channels(c);
    if (ch.length === 3 || ch[3] > 0) return c;
  }
  return 'rgb(255, 255, 255)';
}
"""


def sideways(page):
    """How many CSS pixels the page is wider than the window."""
    return page.script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")


def check_duplicates(url, where, work, skinpack):
    """Same name, case only, and a later choice replacing a row. (In a page
    whose policy this test's script may pass, to ask the replaced row's
    address.)"""
    with pagedriver.Page(url, os.path.join(work, "downloads-same-" + where.split()[-1]), bypass_csp=True) as page:
        same_names(page, where, work, skinpack)


def same_names(page, where, work, skinpack):
    folders = {}
    for folder, name in (("a", "Same.ovs"), ("b", "Same.ovs"), ("c", "same.ovs"), ("d", "SAME.ovs")):
        folders[folder] = write_skins(os.path.join(work, "same", folder), [(name, 100 + len(folders))])[name]
    native = os.path.join(work, "same", "native")
    run = subprocess.run([skinpack, "-o", native, folders["a"], folders["b"], folders["c"]], capture_output=True,
                         text=True)
    lines = run.stderr.splitlines()
    if run.returncode != 1 or len(lines) != 2:
        fail(f"{where}: skinpack on Same.ovs, Same.ovs, same.ovs: status {run.returncode}, stderr {run.stderr!r}; "
             f"expected status 1 and two refusals")
        return
    # skinpack's words up to where it names the folder of the first file,
    # and its words about case.
    expected = [line.split(": ", 2)[2].split(", written in this run for ")[0] for line in lines]
    case_words = "(Windows does not tell upper from lower case in file names)"
    page.pick([folders["a"], folders["b"], folders["c"]])
    results = page.wait_results(3)
    if results[0]["download"] != "setup [Same.ovs].exe":
        fail(f"{where}: the first Same.ovs: the page shows {results[0]}, expected its installer")
    for result, words, case in zip(results[1:], expected, (False, True)):
        alert = result["alert"] or ""
        lead = "Another file of this choice makes an installer of the same name. Why: " + words + ", made in this choice"
        if result["download"] is not None or not alert.startswith(lead) or (case_words in alert) != case:
            fail(f"{where}: {result['file']}: the page shows {result}, expected no download and a refusal starting "
                 f"{lead!r}, {'with' if case else 'without'} {case_words!r}")
    old_href = results[0]["href"]

    page.pick([folders["d"]])
    time.sleep(0.3)
    results = page.wait_results(len(page.results()))
    replaced = [r for r in results if r["file"].lower() == "same.ovs"]
    expected_note = "This replaces the earlier Same.ovs in the list."
    if len(replaced) != 1 or replaced[0]["download"] != "setup [SAME.ovs].exe" or replaced[0]["note"] != expected_note:
        fail(f"{where}: after choosing SAME.ovs the page shows {replaced}, expected one row for it, with its "
             f"installer and the note {expected_note!r}")
        return
    answered = page.driver.execute_async_script("""
        var done = arguments[arguments.length - 1];
        Promise.all([arguments[0], arguments[1]].map(function (url) {
          return fetch(url).then(function () { return 'answers'; }, function () { return 'gone'; });
        })).then(done);""", old_href, replaced[0]["href"])
    if answered != ["gone", "answers"]:
        fail(f"{where}: the replaced installer's address {answered[0]}, the new one's {answered[1]}; expected the old "
             f"one revoked (gone) and the new one live (answers)")
    native_installers(skinpack, [folders["d"]], native)
    got = page.download("setup [SAME.ovs].exe")
    want = os.path.join(native, "setup [SAME.ovs].exe")
    if not same_bytes(got, want):
        fail(f"{where}: setup [SAME.ovs].exe downloaded: {describe(got)}; skinpack wrote {describe(want)}")
    page.script("document.getElementById('clear').click()")
    answered = page.driver.execute_async_script("""
        var done = arguments[arguments.length - 1];
        fetch(arguments[0]).then(function () { done('answers'); }, function () { done('gone'); });""",
                                                replaced[0]["href"])
    if answered != "gone":
        fail(f"{where}: after Clear the installer's address {answered}, expected it revoked (gone)")


def check_many(page, where, work, skinpack):
    """The summary, Download all, leaving, Clear."""
    good = write_skins(os.path.join(work, "many"), [("Alpha.ovs", 5000), ("Beta Skin.ovs", 70000),
                                                    ("Gamma.ovs", 3 << 20)])
    bad = write_skins(os.path.join(work, "many"), [("Bad?.ovs", 10)])
    native = os.path.join(work, "many-native")
    native_installers(skinpack, good.values(), native)
    page.pick(list(good.values()) + list(bad.values()))
    page.wait_results(4)
    texts = page.script("""return [document.getElementById('summary').textContent,
                                   document.getElementById('announce').textContent,
                                   document.querySelectorAll('#results [role=alert], #results [aria-live]').length]""")
    expected = "3 installers ready, 1 refused."
    if texts[0] != expected or texts[1] != expected or texts[2] != 0:
        fail(f"{where}: summary {texts[0]!r}, announced {texts[1]!r}, {texts[2]} rows announced on their own; "
             f"expected {expected!r} shown and announced once, no row announced on its own")

    leaving = "var e = new Event('beforeunload', { cancelable: true }); window.dispatchEvent(e); return e.defaultPrevented"
    if page.script(leaving) is not True:
        fail(f"{where}: leaving with three installers not downloaded does not ask first")

    target = download_all(page)
    if target is None:
        fail(f"{where}: Download all gave no zip: the folder holds {sorted(os.listdir(page.downloads))}")
        return
    try:
        check_zip(where, target, good, native)
    except (zipfile.BadZipFile, OSError) as e:
        fail(f"{where}: the zip cannot be read: {e}")
    if page.script(leaving) is not False:
        fail(f"{where}: leaving after Download all still asks first")

    page.script("document.getElementById('clear').click()")
    after = page.script("""return [document.querySelectorAll('#results > li').length,
                                   document.getElementById('summary').textContent,
                                   document.getElementById('download-all').disabled]""")
    if after != [0, "None yet: choose a skin file above.", True]:
        fail(f"{where}: after Clear: {after[0]} rows, summary {after[1]!r}, Download all disabled: {after[2]}; "
             f"expected no row, \"None yet: choose a skin file above.\", disabled")


def check_small_after_large(url, where, work, rounds=6):
    """Small skins chosen with a large one before them, each time in a
    fresh browser: every one is answered. (Reading each file into a buffer
    of its own, Chromium 156 now and then never answered the read of a small
    file after a large one, and every file behind it waited for ever.)"""
    skins = write_skins(os.path.join(work, "after-large"), GOOD_SKINS)
    for round_number in range(1, rounds + 1):
        with pagedriver.Page(url, os.path.join(work, "after-large-downloads")) as page:
            page.pick([skins[name] for name, _ in GOOD_SKINS])
            try:
                page.wait_results(len(GOOD_SKINS), timeout=30)
            except TimeoutError:
                stuck = [row["file"] for row in page.results() if row["busy"]]
                fail(f"{where}: round {round_number}: after 30 s {len(stuck)} skins still wait for an answer, "
                     f"the first {stuck[0]!r}" if stuck else f"{where}: round {round_number}: no answer in 30 s")
                return


def download_all(page, timeout=120):
    """Clicks Download all; the zip's path once it is downloaded, or None."""
    target = os.path.join(page.downloads, "skinpack installers.zip")
    if os.path.exists(target):
        os.remove(target)
    page.script("document.getElementById('download-all').click()")
    deadline = time.monotonic() + timeout
    while not os.path.exists(target) or any(n.endswith(".crdownload") for n in os.listdir(page.downloads)):
        if time.monotonic() > deadline:
            return None
        time.sleep(0.05)
    return target


def check_zip(where, target, good, native):
    with zipfile.ZipFile(target) as archive:
        names = [info.filename for info in archive.infolist()]
        want_names = sorted(f"setup [{os.path.basename(p)}].exe" for p in good.values())
        if sorted(names) != want_names:
            fail(f"{where}: the zip holds {names}, expected {want_names}")
        for info in archive.infolist():
            want = os.path.join(native, info.filename)
            if info.compress_type != zipfile.ZIP_STORED:
                fail(f"{where}: {info.filename} is compressed (method {info.compress_type}) in the zip, expected stored")
            if os.path.exists(want) and archive.read(info) != open(want, "rb").read():
                fail(f"{where}: {info.filename} in the zip: {info.file_size} bytes, not the {os.path.getsize(want)} "
                     f"bytes skinpack wrote")


def check_icon(page, where, work, skinpack):
    """An icon skinpack takes gives every installer after it; one it refuses
    is refused in its words, and the installers keep the palette."""
    folder = os.path.join(work, "icon")
    os.makedirs(folder, exist_ok=True)
    good_icon, bad_icon = os.path.join(folder, "Mine.ico"), os.path.join(folder, "Big.ico")
    with open(good_icon, "wb") as f:
        f.write(ico())
    with open(bad_icon, "wb") as f:
        f.write(ico(32, 32))
    skin = write_skins(folder, [("Iconic.ovs", 4000)])["Iconic.ovs"]
    for icon, expected_status in ((good_icon, "Installers made from now on get the icon Mine.ico."),
                                  (bad_icon, None)):
        native = os.path.join(folder, "native-" + os.path.basename(icon))
        page.pick([icon], chooser="#icon")
        deadline = time.monotonic() + 30
        while (page.script("return document.getElementById('icon-status').textContent").startswith("Checking")
               and time.monotonic() < deadline):
            time.sleep(0.05)
        status = page.script("return document.getElementById('icon-status').textContent")
        preview = page.script("var i = document.getElementById('icon-preview'); "
                              "return !i.hidden && i.complete && i.naturalWidth > 0")
        run = subprocess.run([skinpack, "--icon", icon, "-o", native, skin], capture_output=True, text=True)
        if expected_status is not None:
            if status != expected_status or not preview:
                fail(f"{where}: after choosing {os.path.basename(icon)} the page says {status!r}, its preview shown: "
                     f"{preview}; expected {expected_status!r} and the icon shown")
        else:
            # skinpack refuses the icon, and with it every skin: the page
            # keeps packing, with the palette, as skinpack does without it.
            prefix = f"skinpack: {icon}: "
            reason = run.stderr[len(prefix):].rstrip("\n") if run.stderr.startswith(prefix) else run.stderr
            expected = "Big.icoThis icon cannot be used, so the installers get the palette icon. Why: " + reason + "."
            if run.returncode != 1 or status != expected or preview:
                fail(f"{where}: after choosing Big.ico the page says {status!r}, preview shown: {preview}; expected "
                     f"{expected!r} (skinpack: status {run.returncode}) and no preview")
            native_installers(skinpack, [skin], native)
        page.script("document.getElementById('clear').click()")
        page.pick([skin])
        result = page.wait_results(1)[0]
        got = page.download(result["download"] or "none")
        want = os.path.join(native, "setup [Iconic.ovs].exe")
        if not same_bytes(got, want):
            fail(f"{where}: with {os.path.basename(icon)} chosen, setup [Iconic.ovs].exe downloaded: {describe(got)}; "
                 f"skinpack wrote {describe(want)}")
    page.script("document.getElementById('clear').click()")


def check_looks(page, where, work, skinpack, axe_source):
    """axe, sideways scrolling, isolation, focus: empty, then after good and
    refused files with the longest name, and installers checked, genuine and
    not."""
    skins = write_skins(os.path.join(work, "looks"), [("Winter.ovs", 3000), (LONG_NAME, 10), ("Bad?.ovs", 10),
                                                      (RTL_NAME, 10), ("Tab\there.ovs", 10)])
    checked = os.path.join(work, "looks-checked")
    native_installers(skinpack, [skins["Winter.ovs"]], checked)
    os.makedirs(os.path.join(checked, "renamed"))
    shutil.copy(os.path.join(checked, "setup [Winter.ovs].exe"),
                os.path.join(checked, "renamed", "setup [Summer.ovs].exe"))
    files = list(skins.values()) + [os.path.join(checked, "setup [Winter.ovs].exe"),
                                    os.path.join(checked, "renamed", "setup [Summer.ovs].exe")]
    for state in ("empty", "after good and refused files, one of the longest name, and installers checked"):
        if state != "empty":
            page.view(1280)
            page.pick(files)
            page.wait_results(len(files))
        for width in (1280, 390):
            for scheme in ("light", "dark"):
                page.view(width, scheme)
                for line in axe_findings(page, axe_source):
                    fail(f"{where}: {state}, {width} px, {scheme}: axe: {line}")
        for width in (320, 390, 1280):
            page.view(width)
            over = sideways(page)
            if over > 0:
                fail(f"{where}: {state}: at {width} px the page is {over} px wider than the window, expected none")
    page.view(1280)

    facts = page.script("""
        return Array.from(document.querySelectorAll('#results .file')).map(function (e) {
          return [e.textContent, e.tagName, getComputedStyle(e).unicodeBidi,
                  e.closest('li').querySelector('.refusal') ? e.closest('li').querySelector('.refusal').textContent : ''];
        });""")
    shown_rtl = "\u27e8U+202E\u27e9evo.exe"
    rtl = [f for f in facts if f[0] == shown_rtl]
    if not rtl or "U+202E" not in rtl[0][3]:
        fail(f"{where}: {RTL_NAME!r} is shown as {[f[0] for f in facts]}, expected {shown_rtl!r} with a refusal "
             f"naming U+202E")
    for text, tag, bidi, _ in facts:
        if tag != "BDI" and bidi not in ("isolate", "isolate-override", "plaintext"):
            fail(f"{where}: the name {text!r} is a {tag} with unicode-bidi {bidi}, expected it isolated")

    # Every action reached with the Tab key, each showing its focus in a
    # ring of 3:1 or more against what is behind it; the buttons' and the
    # drop zone's borders 3:1 or more too. Light and dark.
    expected = ["skins", "icon", "setup [Winter.ovs].exe", f"setup [{LONG_NAME}].exe", "Winter.ovs", "download-all",
                "clear", "The skinpack program", "Source code", "Licence (MIT)"]
    for scheme in ("light", "dark"):
        page.view(1280, scheme)
        page.script("document.activeElement.blur(); window.scrollTo(0, 0);")
        reached, unseen = [], []
        first = None
        for _ in range(40):
            ActionChains(page.driver).send_keys(Keys.TAB).perform()
            focus = page.script(CONTRAST + """
                var e = document.activeElement;
                if (e === document.body || e === null) return [null, 0];
                var shown = e.type === 'file' ? e.labels[0] : e;
                var style = getComputedStyle(shown);
                var ring = style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) >= 2;
                return [e.id || e.getAttribute('download') || e.textContent.trim().slice(0, 40),
                        ring ? contrast(style.outlineColor, behind(shown.parentElement)) : 0];""")
            if focus[0] is None or focus[0] == first:
                break
            first = first or focus[0]
            reached.append(focus[0])
            if focus[1] < 3:
                unseen.append(f"{focus[0][:40]} ({focus[1]:.2f}:1)")
        missing = [e for e in expected if e not in reached]
        if missing or unseen:
            fail(f"{where}: {scheme}: the Tab key reaches {reached}; missing {missing}; no focus ring of 3:1 shown on "
                 f"{unseen}")
        borders = page.script(CONTRAST + """
            return Array.from(document.querySelectorAll('.button, .drop')).map(function (e) {
              var style = getComputedStyle(e);
              return [e.id || e.className, contrast(style.borderTopColor, behind(e.parentElement))];
            });""")
        for name, ratio in borders:
            if ratio < 3:
                fail(f"{where}: {scheme}: the border of {name} is {ratio:.2f}:1 against what is behind it, expected "
                     f"3:1 or more")
    page.view(1280)
    page.script("document.getElementById('clear').click()")


def check_memory_and_changes(page, where, work, skinpack):
    """A 1 GiB skin (sparse) with two small files behind it: one deleted and
    one rewritten while the large one is packed; then its zip."""
    folder = os.path.join(work, "large")
    os.makedirs(folder, exist_ok=True)
    # The installer's bytes besides the skin's, for a skin whose size is a
    # multiple of 4 KiB, as 1 GiB is.
    page_skin = write_skins(os.path.join(folder, "page"), [("Page.ovs", 4096)])["Page.ovs"]
    native_installers(skinpack, [page_skin], os.path.join(folder, "page"))
    overhead = os.path.getsize(os.path.join(folder, "page", "setup [Page.ovs].exe")) - 4096
    large = os.path.join(folder, "Large.ovs")
    with open(large, "wb") as f:
        f.truncate(MAX_SKIN_SIZE)
    small = write_skins(folder, [("Deleted.ovs", 5000), ("Rewritten.ovs", 5000)])
    with pagedriver.RendererPeak(page) as peak:
        page.pick([large, small["Deleted.ovs"], small["Rewritten.ovs"]])
        # While the large one is packed: the others wait, the bar moves.
        seen_waiting, seen_progress = False, False
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            state = page.script("""
                var rows = document.querySelectorAll('#results > li');
                var bar = rows.length ? rows[0].querySelector('progress') : null;
                return [rows.length, rows.length > 1 ? rows[1].textContent : '', bar ? bar.value : -1];""")
            if state[0] == 3 and "Waiting for its turn" in state[1]:
                seen_waiting = True
                if os.path.exists(small["Deleted.ovs"]):
                    os.remove(small["Deleted.ovs"])
                    time.sleep(0.05)
                    with open(small["Rewritten.ovs"], "wb") as f:
                        f.write(skin_bytes("other bytes", 5000))
            if 0 < state[2] < 1:
                seen_progress = True
            if seen_waiting and seen_progress:
                break
            time.sleep(0.02)
        results = page.wait_results(3, timeout=300)
    if not seen_waiting or not seen_progress:
        fail(f"{where}: while 1 GiB was packed: files behind it said they were waiting: {seen_waiting}; the progress "
             f"bar moved: {seen_progress}; expected both")
    if results[0]["download"] != "setup [Large.ovs].exe" or results[0]["size"] != " (1 GiB)":
        fail(f"{where}: the 1 GiB skin: the page shows {results[0]}, expected its installer of 1 GiB")
    if peak.kib >= MAX_RENDERER_MIB << 10:
        fail(f"{where}: the renderer's memory peaked at {peak.kib >> 10} MiB while packing 1 GiB, expected below "
             f"{MAX_RENDERER_MIB} MiB")
    for result in results[1:]:
        if result["alert"] != CHANGED_WORDS:
            fail(f"{where}: {result['file']} (changed after it was chosen): the page says {result['alert']!r}, "
                 f"expected {CHANGED_WORDS!r}")
    print(f"{where}: the renderer peaked at {peak.kib >> 10} MiB while packing 1 GiB", flush=True)

    # Download all, of the 1 GiB installer: the zip is streamed too.
    with pagedriver.RendererPeak(page) as peak:
        target = download_all(page)
    if target is None:
        fail(f"{where}: Download all with the 1 GiB installer gave no zip")
    else:
        try:
            with zipfile.ZipFile(target) as archive:
                sizes = [(i.filename, i.file_size, i.compress_type) for i in archive.infolist()]
        except (zipfile.BadZipFile, OSError) as e:
            sizes = f"nothing readable ({e})"
        os.remove(target)
        expected = [("setup [Large.ovs].exe", MAX_SKIN_SIZE + overhead, zipfile.ZIP_STORED)]
        if sizes != expected:
            fail(f"{where}: Download all with the 1 GiB installer: the zip holds {sizes}, expected {expected}")
    if peak.kib >= MAX_RENDERER_MIB << 10:
        fail(f"{where}: the renderer's memory peaked at {peak.kib >> 10} MiB while zipping 1 GiB, expected below "
             f"{MAX_RENDERER_MIB} MiB")
    print(f"{where}: the renderer peaked at {peak.kib >> 10} MiB while zipping 1 GiB", flush=True)
    page.script("document.getElementById('clear').click()")


def check_gone(page, where, work):
    """A file gone before the page took its size, beside an empty one: the
    first is told it changed or was deleted, only the second is empty."""
    folder = os.path.join(work, "gone")
    empty = write_skins(folder, [("Empty.ovs", 0)])["Empty.ovs"]
    page.pick([os.path.join(folder, "Gone.ovs"), empty])
    results = page.wait_results(2)
    expected = [CHANGED_WORDS, "This file is empty. Why: the skin file is empty: save the skin into it, or choose "
                               "another file."]
    got = [r["alert"] for r in results]
    if got != expected:
        fail(f"{where}: a file gone and an empty one: the page says {got}, expected {expected}")
    page.script("document.getElementById('clear').click()")


def check_folder_drop(page, where, work, skinpack):
    folder = os.path.join(work, "dropped-folder")
    skins = write_skins(folder, [("One.ovs", 600), ("Two.ovs", 700)])
    skins.update(write_skins(os.path.join(folder, "inner"), [("Three.ovs", 800)]))
    native = os.path.join(work, "dropped-native")
    native_installers(skinpack, skins.values(), native)
    page.drop([folder])
    deadline = time.monotonic() + 30
    while len(page.results()) < 3 and time.monotonic() < deadline:
        time.sleep(0.05)
    results = page.wait_results(3)
    got_names = [r["download"] for r in results]
    want_names = ["setup [One.ovs].exe", "setup [Two.ovs].exe", "setup [Three.ovs].exe"]
    if got_names != want_names:
        fail(f"{where}: a dropped folder gave {[(r['file'], r['download'], r['alert']) for r in results]}, expected "
             f"the installers {want_names}")
        return
    got, want = page.download("setup [Three.ovs].exe"), os.path.join(native, "setup [Three.ovs].exe")
    if not same_bytes(got, want):
        fail(f"{where}: Three.ovs from the dropped folder: downloaded {describe(got)}; skinpack wrote {describe(want)}")
    page.script("document.getElementById('clear').click()")


def check_without(site, work):
    """A browser without WebAssembly, and one without JavaScript."""
    url = "file://" + os.path.join(site, "index.html")
    with pagedriver.Page(url, os.path.join(work, "downloads-jitless"), flags=("--js-flags=--jitless",)) as page:
        facts = page.script("""
            var notice = document.getElementById('no-wasm');
            return [typeof WebAssembly, !notice.hidden && notice.offsetHeight > 0, notice.textContent.replace(/\\s+/g, ' '),
                    notice.querySelector('a') ? notice.querySelector('a').href : null,
                    document.getElementById('skins').disabled, document.getElementById('icon').disabled];""")
        if facts[0] != "undefined":
            fail(f"without WebAssembly: --js-flags=--jitless left WebAssembly as {facts[0]}, expected none")
        if not (facts[1] and "does not run WebAssembly" in facts[2] and facts[3] and facts[3].endswith("/releases/latest")
                and facts[4] and facts[5]):
            fail(f"without WebAssembly: notice shown {facts[1]}: {facts[2]!r}, its link {facts[3]!r}; choosers "
                 f"disabled: {facts[4]}, {facts[5]}; expected the notice with a link to the program's releases and "
                 f"both choosers disabled")
    with pagedriver.Page(url, os.path.join(work, "downloads-noscript")) as page:
        page.driver.execute_cdp_cmd("Emulation.setScriptExecutionDisabled", {"value": True})
        page.driver.refresh()
        text = page.driver.find_element("css selector", "body").text
        if "This page needs JavaScript to make installers, and JavaScript is off." not in text:
            fail(f"without JavaScript: the page shows {text[:300]!r}..., expected the notice that it needs JavaScript")


def check_offline(site, work, skinpack):
    """One visit over HTTP, then the server stopped: the page opens and
    packs."""
    server = Server(site)
    url = f"http://127.0.0.1:{server.port}/index.html"
    skin = write_skins(os.path.join(work, "offline"), [("Offline.ovs", 9000)])["Offline.ovs"]
    native = os.path.join(work, "offline-native")
    native_installers(skinpack, [skin], native)
    try:
        with pagedriver.Page(url, os.path.join(work, "downloads-offline")) as page:
            page.driver.set_script_timeout(30)
            kept = page.driver.execute_async_script("""
                var done = arguments[arguments.length - 1];
                setTimeout(function () { done(['no service worker ready after 10 s']); }, 10000);
                navigator.serviceWorker.ready.then(function (registration) {
                  return caches.keys().then(function (names) {
                    return Promise.all(names.map(function (n) { return caches.open(n).then(function (c) { return c.keys(); }); }));
                  });
                }).then(function (lists) {
                  done([].concat.apply([], lists).map(function (r) { return r.url.split('/').pop(); }));
                }, function (e) { done(['failed: ' + e]); });""")
            expected = sorted(SITE_FILES - {"sw.js"})
            if sorted(kept) != expected:
                fail(f"offline: the service worker keeps {sorted(kept)}, expected {expected}")
            errors = page.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})["installabilityErrors"]
            if errors:
                fail(f"offline: Chromium finds the page not installable: {errors}")
            server.close()
            server = None
            page.driver.refresh()
            title = page.script("return document.title")
            if title != "skinpack: make an Orvanta skin installer":
                fail(f"offline: with the server stopped the page reloads as {title!r}, expected the page")
                return
            page.pick([skin])
            result = page.wait_results(1)[0]
            if result["download"] != "setup [Offline.ovs].exe":
                fail(f"offline: the page shows {result}, expected its installer")
                return
            got, want = page.download("setup [Offline.ovs].exe"), os.path.join(native, "setup [Offline.ovs].exe")
            if not same_bytes(got, want):
                fail(f"offline: downloaded {describe(got)}; skinpack wrote {describe(want)}")
    finally:
        if server is not None:
            server.close()


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    site, skinpack, axe_package, work = (os.path.abspath(a) for a in argv[1:])
    for name in os.listdir(work) if os.path.isdir(work) else []:
        if name != "axe":
            shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    with open(install_axe(axe_package, os.path.join(work, "axe")), encoding="utf-8") as f:
        axe_source = f.read()

    server = Server(site)
    try:
        for where, url in (("over HTTP", f"http://127.0.0.1:{server.port}/index.html"),
                           ("from disk", "file://" + os.path.join(site, "index.html"))):
            downloads = os.path.join(work, "downloads-" + where.split()[-1].lower())
            check_duplicates(url, where, work, skinpack)
            check_small_after_large(url, where, work)
            with pagedriver.Page(url, downloads) as page:
                checks = [(check_many, (work, skinpack)), (check_icon, (work, skinpack)),
                          (check_gone, (work,)), (check_folder_drop, (work, skinpack))]
                if where == "from disk":
                    checks = [(check_looks, (work, skinpack, axe_source)),
                              (check_memory_and_changes, (work, skinpack))] + checks
                for check, args in checks:
                    try:
                        check(page, where, *args)
                    except (TimeoutError, LookupError) as e:
                        fail(f"{where}: {check.__name__}: {e}")
            print(f"{where}: duplicates, many skins, the icon and a dropped folder checked", flush=True)
    finally:
        server.close()
    check_without(site, work)
    check_offline(site, work, skinpack)

    status = finish("the page as authors use it: duplicates, accessible in light and dark, many skins, an icon, "
                    "flat memory, changed files, folders, no WebAssembly or JavaScript, offline")
    if status == 0:
        for name in os.listdir(work):
            if name != "axe":
                shutil.rmtree(os.path.join(work, name), ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
