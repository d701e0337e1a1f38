"""The skinpack web page in headless Chromium, as a user works it: files
picked in its file chooser, its results read, its installers downloaded.

Used by the browser test, the bench and the end-to-end route under Wine.
Needs Debian's chromium, chromium-driver and python3-selenium (run with
/usr/bin/python3). From the command line:

    pagedriver.py pack PAGE OUT_DIR SKIN...
        opens PAGE (a file path or URL), picks the SKINs, and saves each
        installer the page offers into OUT_DIR; exit status 1 when a skin is
        refused (its reason on stderr)
"""
import json
import os
import sys
import threading
import time

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

# The results, one per row in the order shown: the file's name as shown, and
# either the download link's file name and address or the refusal's text;
# busy while the file waits or is being packed. For an installer checked, the
# verdict's line and its facts (term: description) when it is genuine, its
# refusal when it is not.
RESULTS_SCRIPT = """
return Array.from(document.querySelectorAll('#results > li')).map(function (row) {
  var link = row.querySelector('a[download]');
  var alert = row.querySelector('.refusal');
  var verdict = row.querySelector('.verdict');
  var facts = {};
  row.querySelectorAll('.facts dt').forEach(function (dt) { facts[dt.textContent] = dt.nextElementSibling.textContent; });
  return {
    verdict: verdict ? verdict.textContent : null,
    facts: facts,
    file: row.querySelector('.file').textContent,
    busy: row.classList.contains('busy'),
    download: link ? link.getAttribute('download') : null,
    href: link ? link.href : null,
    alert: alert ? alert.textContent : null,
    size: row.querySelector('.size') ? row.querySelector('.size').textContent : null,
    note: row.querySelector('.note') ? row.querySelector('.note').textContent : null,
  };
});
"""

# Samples the page's main thread every 20 ms: a long gap between two samples
# is a time it could not answer the user.
HEARTBEAT_SCRIPT = """
window.heartbeat = { last: performance.now(), longest: 0 };
setInterval(function () {
  var now = performance.now();
  heartbeat.longest = Math.max(heartbeat.longest, now - heartbeat.last);
  heartbeat.last = now;
}, 20);"""


class Page:
    """One browser showing the page. `downloads` is the folder downloads go
    to; `log_network` keeps the DevTools network log for requests();
    `flags` are more Chromium flags (such as --js-flags=--jitless, which
    leaves it without WebAssembly); `bypass_csp` lets a test's own script
    ask for what the page's policy refuses (a revoked blob: address)."""

    def __init__(self, url, downloads, log_network=False, flags=(), bypass_csp=False):
        options = webdriver.ChromeOptions()
        options.binary_location = CHROMIUM
        for flag in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1000,900") + tuple(flags):
            options.add_argument(flag)
        if log_network:
            options.set_capability("goog:loggingPrefs", {"performance": "ALL"})
        os.makedirs(downloads, exist_ok=True)
        self.downloads = os.path.abspath(downloads)
        self.driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
        self.driver.execute_cdp_cmd("Browser.setDownloadBehavior",
                                    {"behavior": "allow", "downloadPath": self.downloads})
        if bypass_csp:
            self.driver.execute_cdp_cmd("Page.setBypassCSP", {"enabled": True})
        self.url = url
        self.driver.get(url)

    def close(self):
        self.driver.quit()

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.close()

    def script(self, source, *args):
        return self.driver.execute_script(source, *args)

    def watch_main_thread(self):
        """From now on, the page's main thread is sampled every 20 ms."""
        self.script(HEARTBEAT_SCRIPT)

    def longest_pause(self):
        """The longest the main thread went unanswering, in ms, since
        watch_main_thread()."""
        return self.script("return heartbeat.longest")

    def renderer_rss(self):
        """The resident KiB of each renderer process of this page's browser
        (other browsers on the machine are not counted)."""
        sizes = []
        for pid in descendants(self.driver.service.process.pid):
            try:
                with open(f"/proc/{pid}/cmdline", "rb") as f:
                    if b"--type=renderer" not in f.read():
                        continue
                with open(f"/proc/{pid}/status") as f:
                    sizes += [int(line.split()[1]) for line in f if line.startswith("VmRSS:")]
            except OSError:
                continue
        return sizes

    def view(self, width, scheme="light", height=900):
        """Shows the page `width` CSS pixels wide (as a phone below 600), in
        the light or dark colour scheme."""
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1, "mobile": width < 600})
        self.driver.execute_cdp_cmd("Emulation.setEmulatedMedia",
                                    {"features": [{"name": "prefers-color-scheme", "value": scheme}]})

    def drop(self, paths):
        """Drops files or folders on the page as the browser hands a drop
        from the desktop over."""
        data = {"items": [], "files": [os.path.abspath(p) for p in paths], "dragOperationsMask": 1}
        for kind in ("dragEnter", "dragOver", "drop"):
            self.driver.execute_cdp_cmd("Input.dispatchDragEvent", {"type": kind, "x": 100, "y": 200, "data": data})

    def pick(self, paths, chooser="#skins"):
        """Picks files in one of the page's file choosers (the skins', or
        "#icon"), as a user does in its dialog. (DevTools sets the files:
        any name a file can have on Linux goes through, which the chooser's
        send_keys would split at a newline.)"""
        document = self.driver.execute_cdp_cmd("DOM.getDocument", {"depth": 0})
        node = self.driver.execute_cdp_cmd(
            "DOM.querySelector", {"nodeId": document["root"]["nodeId"], "selector": chooser})
        self.driver.execute_cdp_cmd("DOM.setFileInputFiles",
                                    {"nodeId": node["nodeId"], "files": [os.path.abspath(p) for p in paths]})

    def results(self):
        return self.script(RESULTS_SCRIPT)

    def wait_results(self, count, first=0, timeout=120):
        """`count` results from the `first` on, once none of them is busy."""
        deadline = time.monotonic() + timeout
        while True:
            results = self.results()[first:first + count]
            if len(results) == count and not any(r["busy"] for r in results):
                return results
            if time.monotonic() > deadline:
                raise TimeoutError(f"after {timeout} s the page shows {len(results)} results from the {first + 1}th, "
                                   f"{sum(r['busy'] for r in results)} still busy; expected {count} done")
            time.sleep(0.05)

    def download(self, file_name, timeout=120):
        """Clicks the link that downloads `file_name` and returns the path of
        the downloaded file once it is complete."""
        target = os.path.join(self.downloads, file_name)
        if os.path.exists(target):
            os.remove(target)
        links = [a for a in self.driver.find_elements("css selector", "a[download]")
                 if a.get_attribute("download") == file_name]
        if len(links) != 1:
            raise LookupError(f"{len(links)} links download {file_name!r}, expected 1")
        links[0].click()
        deadline = time.monotonic() + timeout
        while not os.path.exists(target) or any(n.endswith(".crdownload") for n in os.listdir(self.downloads)):
            if time.monotonic() > deadline:
                raise TimeoutError(f"{file_name!r} not downloaded after {timeout} s: "
                                   f"the folder holds {sorted(os.listdir(self.downloads))}")
            time.sleep(0.05)
        return target

    def requests(self):
        """Every address the page asked for since the last call, from the
        DevTools network log (needs log_network)."""
        urls = []
        for entry in self.driver.get_log("performance"):
            message = json.loads(entry["message"])["message"]
            if message["method"] == "Network.requestWillBeSent":
                urls.append(message["params"]["request"]["url"])
        return urls


class RendererPeak:
    """In a with block, the page's renderers' resident memory sampled every
    50 ms: `kib` is the most one of them held."""

    def __init__(self, page):
        self.page, self.kib = page, 0
        self._stop = threading.Event()
        self._sampler = threading.Thread(target=self._sample)

    def _sample(self):
        while not self._stop.is_set():
            self.kib = max([self.kib] + self.page.renderer_rss())
            time.sleep(0.05)

    def __enter__(self):
        self._sampler.start()
        return self

    def __exit__(self, *_):
        self._stop.set()
        self._sampler.join()


def descendants(pid):
    """The processes started, directly or not, by `pid`."""
    children = {}
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            try:
                with open(f"/proc/{entry}/stat") as f:
                    parent = int(f.read().rsplit(")", 1)[1].split()[1])
            except (OSError, ValueError, IndexError):
                continue
            children.setdefault(parent, []).append(int(entry))
    found, todo = [], [pid]
    while todo:
        for child in children.get(todo.pop(), []):
            found.append(child)
            todo.append(child)
    return found


def page_url(page):
    return page if "://" in page else "file://" + os.path.abspath(page)


def main(argv):
    if len(argv) < 4 or argv[1] != "pack":
        print(__doc__, file=sys.stderr)
        return 2
    page, out, skins = argv[2], argv[3], argv[4:]
    os.makedirs(out, exist_ok=True)
    status = 0
    with Page(page_url(page), out) as browser:
        browser.pick(skins)
        for result in browser.wait_results(len(skins)):
            if result["download"] is None:
                print(f"{result['file']}: {result['alert']}", file=sys.stderr)
                status = 1
                continue
            print(browser.download(result["download"]))
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
