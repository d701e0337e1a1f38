"""The web page in headless Chromium, opened twice: from a local HTTP server
on 127.0.0.1 and straight from disk (file://). It picks skin files, as a user
does, and checks what the user gets against the skinpack program (the native
build) given the same files:

- each installer downloaded is byte for byte what skinpack writes (sizes from
  1 byte to 64 MiB, a name with spaces), under the name skinpack gives it;
  packing 64 MiB does not hold up the page;
- each file skinpack refuses (the cases of its own command line tests) is
  refused with skinpack's reason word for word; a file over the size limit
  is refused at once, with the limit in GiB; a name holding an invisible
  character shows it, and its refusal names it, as U+XXXX;
- a file named like markup is shown as text, and nothing of it runs;
- a file dropped on the page is packed as one picked;
- the page asks for nothing but its own files, and carries a strict
  Content-Security-Policy; its file chooser is labelled and reached from
  the keyboard.

tests/web/page_use_test.py tries the rest of what the page does.

Usage: browser_test.py SITE_DIR SKINPACK WORK_DIR   (with /usr/bin/python3)
"""
import base64
import http.server
import os
import shutil
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagedriver  # noqa: E402
from skin_cases import (BAD_SKINS, GOOD_SKINS, HUGE_SKIN, describe, fail, finish, native_installers,  # noqa: E402
                        native_refusal, same_bytes, skin_bytes, write_skins)
from selenium.common.exceptions import NoAlertPresentException  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

# How the page must show skinpack's size limit.
MAX_SKIN_SIZE_SHOWN = "1 GiB"
# The site's files: all the page may ask for (its service worker keeps them
# all, over HTTP).
SITE_FILES = {"index.html", "style.css", "page.js", "skinpack-worker.js", "client-zip.js", "icon.svg",
              "manifest.webmanifest", "sw.js", "LICENSE.txt"}
MARKUP_SKIN = "<img src=x onerror=alert(1)>.ovs"


class Server:
    """The site over HTTP on 127.0.0.1, logging each path asked for."""

    def __init__(self, root):
        requested = self.requested = []

        class Handler(http.server.SimpleHTTPRequestHandler):
            def __init__(self, *args, **kwargs):
                super().__init__(*args, directory=root, **kwargs)

            def log_message(self, *args):
                requested.append(f"{self.command} {self.path}")

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.port = self.httpd.server_address[1]
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def check_page_itself(page, where):
    """The page's markup: the policy, no inline script, nothing from
    elsewhere, a labelled file chooser reached with the Tab key."""
    facts = page.script("""
        var meta = document.querySelector('meta[http-equiv="Content-Security-Policy"]');
        var handlers = [];
        document.querySelectorAll('*').forEach(function (e) {
          for (var i = 0; i < e.attributes.length; i++)
            if (/^on/i.test(e.attributes[i].name)) handlers.push(e.tagName + ' ' + e.attributes[i].name);
        });
        var input = document.getElementById('skins');
        return {
          policy: meta ? meta.content : null,
          inlineScripts: document.querySelectorAll('script:not([src])').length,
          handlers: handlers,
          loaded: Array.from(document.querySelectorAll('[src], link[href]')).map(function (e) {
            return e.src || e.href; }),
          inputs: document.querySelectorAll('input[type=file][multiple]').length,
          multiple: input ? input.multiple : null,
          label: input && input.labels.length ? input.labels[0].textContent.trim() : '',
          privacy: document.body.textContent.replace(/\\s+/g, ' '),
        };""")
    policy = {d.split()[0]: d.split()[1:] for d in (facts["policy"] or "").split(";") if d.strip()}
    expected_policy = {
        "default-src": ["'none'"],
        "script-src": ["'self'", "'wasm-unsafe-eval'"],
        "worker-src": ["'self'", "blob:"],
        "img-src": ["'self'", "blob:"],
        "manifest-src": ["'self'"],
        "connect-src": ["'none'"],
    }
    for directive, sources in expected_policy.items():
        if policy.get(directive) != sources:
            fail(f"{where}: Content-Security-Policy {directive} is {policy.get(directive)}, expected {sources} "
                 f"(policy: {facts['policy']!r})")
    if facts["inlineScripts"] != 0 or facts["handlers"]:
        fail(f"{where}: {facts['inlineScripts']} inline scripts and handlers {facts['handlers']}, expected none")
    base = page.url.rsplit("/", 1)[0] + "/"
    for url in facts["loaded"]:
        if not url.startswith(base) or url[len(base):] not in SITE_FILES:
            fail(f"{where}: the page loads {url}, which is not one of its own files {sorted(SITE_FILES)}")
    if facts["inputs"] != 1 or facts["multiple"] is not True or not facts["label"]:
        fail(f"{where}: {facts['inputs']} file choosers for several files, multiple={facts['multiple']}, label "
             f"{facts['label']!r}; expected one, multiple, labelled")
    if "never leave this computer" not in facts["privacy"]:
        fail(f"{where}: the page does not say that the skins never leave this computer")
    page.script("document.activeElement.blur(); window.focus();")
    ActionChains(page.driver).send_keys(Keys.TAB).perform()
    focused = page.script("return document.activeElement.outerHTML")
    if 'type="file"' not in focused:
        fail(f"{where}: the first Tab focuses {focused[:120]}, expected the file chooser")


def shown(name):
    """A file name as the page shows it, for the names tried here: each
    control character as its code point in angle brackets."""
    return "".join(f"\u27e8U+{ord(c):04X}\u27e9" if ord(c) < 0x20 or ord(c) == 0x7F else c
                   for c in name)


def size_in_words(size):
    """A size as skinpack words it: the largest unit that gives at least 1,
    to the nearest tenth, with no ".0"."""
    for shift, unit in ((30, "GiB"), (20, "MiB"), (10, "KiB")):
        if size >= 1 << shift:
            tenths = (size * 10 + (1 << (shift - 1))) >> shift
            return f"{tenths // 10}{'' if tenths % 10 == 0 else '.%d' % (tenths % 10)} {unit}"
    return f"{size} byte" + ("" if size == 1 else "s")


def check_good_skins(page, where, skins, native):
    # The page's main thread is sampled every 20 ms while it packs: a gap
    # means it could not answer the user.
    page.watch_main_thread()
    page.pick([skins[name] for name, _ in GOOD_SKINS])
    results = page.wait_results(len(GOOD_SKINS))
    longest = page.longest_pause()
    if longest > 500:
        fail(f"{where}: the page did not answer for {longest:.0f} ms while packing, expected under 500 ms")
    for (name, size), result in zip(GOOD_SKINS, results):
        expected_name = f"setup [{name}].exe"
        if result["file"] != name or result["download"] != expected_name or result["alert"] is not None:
            fail(f"{where}: {name!r} ({size} bytes): the page shows {result}, expected a link to {expected_name!r}")
            continue
        want = os.path.join(native, expected_name)
        shown = f" ({size_in_words(os.path.getsize(want))})"
        if result["size"] != shown:
            fail(f"{where}: {expected_name!r}: the page shows its size as {result['size']!r}, expected {shown!r}")
        got = page.download(expected_name)
        if not same_bytes(got, want):
            fail(f"{where}: {expected_name!r} downloaded: {describe(got)}; skinpack wrote {describe(want)}")
        os.remove(got)


def check_bad_skins(page, where, skins, reasons):
    start, before = time.monotonic(), len(page.results())
    page.pick([skins[name] for name, _ in BAD_SKINS])
    results = page.wait_results(len(BAD_SKINS), before)
    took = time.monotonic() - start
    if took > 10:
        fail(f"{where}: the refusals took {took:.1f} s to show, expected them at once (the huge file is not read)")
    for (name, _), result in zip(BAD_SKINS, results):
        reason = reasons[name]
        if result["file"] != shown(name):
            fail(f"{where}: the page shows the file {result['file']!r}, expected {shown(name)!r}")
        if result["download"] is not None or result["alert"] is None:
            fail(f"{where}: {name!r}: the page offers {result['download']!r} and alerts {result['alert']!r}, "
                 f"expected an alert and no download")
            continue
        if reason is not None and reason not in result["alert"]:
            fail(f"{where}: {name!r}: the alert says {result['alert']!r}, expected it to hold skinpack's reason "
                 f"{reason!r}")
        limit = f"the {MAX_SKIN_SIZE_SHOWN} an installer can carry"
        if name == HUGE_SKIN and not (result["alert"].startswith("This file is too large.") and limit in result["alert"]):
            fail(f"{where}: {name!r}: the alert says {result['alert']!r}, expected \"This file is too large.\" and "
                 f"the limit, \"{limit}\"")
        invisible = [c for c in name if ord(c) < 0x20 or ord(c) == 0x7F]
        if invisible:
            lead = (f"This file's name holds an invisible character, U+{ord(invisible[0]):04X}, so it cannot be a "
                    f"skin's name. Why: ")
            if not result["alert"].startswith(lead):
                fail(f"{where}: {name!r}: the alert says {result['alert']!r}, expected it to start {lead!r}")
    # The name made of markup is text: no element came of it, no script ran.
    images = page.script("return document.querySelectorAll('#results img').length")
    if images != 0:
        fail(f"{where}: {MARKUP_SKIN!r} made {images} img elements, expected none")
    try:
        text = page.driver.switch_to.alert.text
        fail(f"{where}: {MARKUP_SKIN!r} opened an alert box saying {text!r}, expected none")
    except NoAlertPresentException:
        pass


def check_drop(page, where, work, skinpack):
    """A file dropped on the drop zone, as the browser hands one over."""
    name, data = "Dropped.ovs", skin_bytes("Dropped.ovs", 700)
    before = len(page.results())
    page.script("""
        var bytes = Uint8Array.from(atob(arguments[1]), function (c) { return c.charCodeAt(0); });
        var transfer = new DataTransfer();
        transfer.items.add(new File([bytes], arguments[0]));
        var zone = document.getElementById('drop');
        zone.dispatchEvent(new DragEvent('dragover', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        zone.dispatchEvent(new DragEvent('drop', { dataTransfer: transfer, bubbles: true, cancelable: true }));
        """, name, base64.b64encode(data).decode())
    result = page.wait_results(1, before)[0]
    expected_name = f"setup [{name}].exe"
    if result["download"] != expected_name:
        fail(f"{where}: dropped {name!r}: the page shows {result}, expected a link to {expected_name!r}")
        return
    folder = os.path.join(work, "dropped")
    native_installers(skinpack, write_skins(folder, [(name, len(data))]).values(), folder)
    got, want = page.download(expected_name), os.path.join(folder, expected_name)
    if not same_bytes(got, want):
        fail(f"{where}: dropped {name!r}: downloaded {describe(got)}; skinpack wrote {describe(want)}")


def check_requests(page, where, server):
    base = page.url.rsplit("/", 1)[0] + "/"
    blobs = "blob:" + (base.split("/", 3)[0] + "//" + base.split("/", 3)[2] if server else "null") + "/"
    urls = page.requests()
    if page.url not in urls:
        fail(f"{where}: the network log does not hold the page itself: {urls}")
    for url in urls:
        own_file = url.startswith(base) and url[len(base):] in SITE_FILES
        if not own_file and not url.startswith(blobs):
            fail(f"{where}: the page asked for {url}; expected only its own files {sorted(SITE_FILES)} and {blobs}")
    if server:
        for line in server.requested:
            method, path = line.split(" ", 1)
            if method != "GET" or path.lstrip("/") not in SITE_FILES:
                fail(f"{where}: the server was sent \"{line}\"; expected only GETs of {sorted(SITE_FILES)}")


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    site, skinpack, work = os.path.abspath(argv[1]), os.path.abspath(argv[2]), os.path.abspath(argv[3])
    shutil.rmtree(work, ignore_errors=True)
    native = os.path.join(work, "native")
    skins = write_skins(os.path.join(work, "skins"), GOOD_SKINS + BAD_SKINS)
    native_installers(skinpack, [skins[name] for name, _ in GOOD_SKINS], native)
    reasons = {name: native_refusal(skinpack, skins[name], native) for name, _ in BAD_SKINS}

    server = Server(site)
    try:
        for where, url, logged in (("over HTTP", f"http://127.0.0.1:{server.port}/index.html", server),
                                   ("from disk", "file://" + os.path.join(site, "index.html"), None)):
            downloads = os.path.join(work, "downloads-" + where.split()[-1].lower())
            with pagedriver.Page(url, downloads, log_network=True) as page:
                for check, args in ((check_page_itself, ()), (check_good_skins, (skins, native)),
                                    (check_bad_skins, (skins, reasons)), (check_drop, (work, skinpack)),
                                    (check_requests, (logged,))):
                    try:
                        check(page, where, *args)
                    except (TimeoutError, LookupError) as e:
                        fail(f"{where}: {check.__name__}: {e}")
            print(f"{where}: {len(GOOD_SKINS) + 1} installers as skinpack writes them, "
                  f"{len(BAD_SKINS)} refusals with its reasons", flush=True)
    finally:
        server.close()

    status = finish("the page, from a server and from disk, makes skinpack's installers and gives its reasons")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
