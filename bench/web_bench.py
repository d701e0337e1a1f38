#!/usr/bin/python3
"""Packing in the web page (headless Chromium, the page opened from disk)
against the skinpack program and against the browser's own reading of the
skin, with each one's peak memory.

    web_bench.py SKINPACK PAGE WORK_DIR [--rounds N] [--size MIB]...

Skins of 1 MiB and 64 MiB (or the --size given) of incompressible bytes are
made in WORK_DIR, as bench-skinpack makes its own. skinpack is timed from its
start to its end (it reads the skin and writes the installer into a new
file); its peak memory is its maximum resident set, from GNU time in a run of
its own. The page is timed from the file chooser's change event to the
download link appearing (its worker reads the skin in pieces for the
checksum and hands the installer over as a Blob of its head, the file and its
tail; saving the download is not counted). The browser's own reading is
File.arrayBuffer() of the same file in a worker of the same page, timed from
the page posting the file to the worker's answer: the least any page that
reads the skin can take. Each round runs the three in turn, so that a slow
spell of the machine hits them alike; the list is cleared before each pack.

The page's peak memory is the peak resident set (VmHWM) of the renderer
process that runs the page and its worker, taken over the packs alone (the
peak is reset before each, and the reading is not counted), with the figure
after loading the page and the resident set after the list was cleared at
the end beside it; and that of the browser process, which holds the Blobs.
Each size gets a fresh browser. Prints a markdown table of medians with the
spread (fastest to slowest), then the reading's times. Run with Debian's
/usr/bin/python3, which has selenium.
"""
import argparse
import os
import statistics
import subprocess
import sys
import time

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, here)
sys.path.insert(0, os.path.join(here, "..", "tests", "web"))
import pagedriver  # noqa: E402
from skinpack_bench import SIZES, cpu_model, installer_name, make_skin, print_table, spread, timed  # noqa: E402

# Notes the time of each change of the file chooser and of each download
# link that appears after it, and keeps the file chosen for the reading.
TIMER = """
window.bench = { start: 0, times: [], file: null };
document.addEventListener('change', function (event) {
  bench.start = performance.now();
  if (event.target.id === 'skins') bench.file = event.target.files[0];
}, true);
new MutationObserver(function () {
  document.querySelectorAll('#results a[download]:not([data-timed])').forEach(function (a) {
    a.dataset.timed = '1';
    bench.times.push(performance.now() - bench.start);
  });
}).observe(document.getElementById('results'), { childList: true, subtree: true });
"""


# The browser's own reading of the file chosen last: File.arrayBuffer() in a
# worker, in milliseconds from posting the file to the answer.
READ = """
var done = arguments[arguments.length - 1];
var source = 'onmessage = function (e) { e.data.arrayBuffer().then(function (b) { postMessage(b.byteLength); }); };';
var worker = new Worker(URL.createObjectURL(new Blob([source], { type: 'text/javascript' })));
var start = performance.now();
worker.onmessage = function (e) {
  var took = performance.now() - start;
  worker.terminate();
  done(e.data === bench.file.size ? took : -1);
};
worker.postMessage(bench.file);
"""


def native_run(skinpack, skin, out):
    """Milliseconds of one skinpack run writing a new installer (the page
    writes no file either; replacing one would time the file system freeing
    the old installer's blocks)."""
    installer = os.path.join(out, installer_name(skin))
    if os.path.exists(installer):
        os.remove(installer)
    return timed([skinpack, "-q", "-o", out, skin])


def native_memory(skinpack, skin, out):
    """Peak resident KiB of a skinpack run, as GNU time reports it. (A
    child's own maximum, as the kernel reports it to this program, would
    count this Python's pages, which it holds until it starts skinpack.)"""
    done = subprocess.run(["/usr/bin/time", "-f", "%M", skinpack, "-q", "-o", out, skin],
                          check=True, capture_output=True, text=True)
    return int(done.stderr.split()[-1])


def process_status(pid, field):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return 0


def chromium_processes(kind):
    """PIDs of Chromium's processes of a kind: "renderer" (those of web
    pages, not of the browser's own user interface) or "browser"."""
    found = []
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command = f.read()
        except OSError:
            continue
        # Chromium rewrites its child processes' command lines into one
        # string.
        if not command.startswith(b"/usr/lib/chromium/chromium"):
            continue
        if kind == "renderer" and b"--type=renderer" in command and b"--top-chrome-webui" not in command:
            found.append(int(pid))
        if kind == "browser" and b"--type=" not in command:
            found.append(int(pid))
    return found


def reset_peaks(kind):
    """Starts the peak resident set of the processes of a kind afresh."""
    for pid in chromium_processes(kind):
        try:
            with open(f"/proc/{pid}/clear_refs", "w") as f:
                f.write("5")
        except OSError:
            pass


def peak_memory(kind):
    """Peak resident KiB of the process of that kind that holds the most
    (of the renderers: the page's)."""
    return max((process_status(pid, "VmHWM") for pid in chromium_processes(kind)), default=0)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("skinpack")
    parser.add_argument("page")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--size", type=int, action="append", help="a skin size in MiB to bench (repeatable)")
    args = parser.parse_args()
    sizes = [("%d MiB" % mib, mib << 20) for mib in args.size] if args.size else SIZES
    skinpack = os.path.abspath(args.skinpack)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    if chromium_processes("browser"):
        sys.exit("web_bench: another Chromium is running; its renderers would be counted")

    rows, readings = [], []
    for label, size in sizes:
        skin = os.path.join(work, "Bench%d.ovs" % (size >> 20))
        make_skin(skin, size, size)
        out = os.path.join(work, "native")
        os.makedirs(out, exist_ok=True)
        native_times, page_times, read_times = [], [], []
        native_peak = native_memory(skinpack, skin, out)
        renderer = browser = 0
        with pagedriver.Page(pagedriver.page_url(args.page), os.path.join(work, "downloads")) as page:
            page.script(TIMER)
            loaded = peak_memory("renderer")
            page.driver.set_script_timeout(600)
            for _ in range(args.rounds):
                native_times.append(native_run(skinpack, skin, out))
                page.script("document.getElementById('clear').click()")
                reset_peaks("renderer")
                reset_peaks("browser")
                page.pick([skin])
                result = page.wait_results(1, 0, timeout=600)[0]
                if result["download"] is None:
                    sys.exit(f"the page refused {skin}: {result['alert']}")
                page_times.append(page.script("return bench.times[bench.times.length - 1]"))
                renderer = max(renderer, peak_memory("renderer"))
                browser = max(browser, peak_memory("browser"))
                took = page.driver.execute_async_script(READ)
                if took < 0:
                    sys.exit(f"File.arrayBuffer() of {skin} did not give its {size} bytes")
                read_times.append(took)
            page.script("document.getElementById('clear').click()")
            time.sleep(2)
            cleared = max((process_status(pid, "VmRSS") for pid in chromium_processes("renderer")), default=0)
        ratio = statistics.median(page_times) / statistics.median(native_times)
        rows.append((label, spread(native_times), "%.1f MiB" % (native_peak / 1024), spread(page_times),
                     "%.1fx" % ratio,
                     "%.0f MiB (%.0f MiB after loading, %.0f MiB after clearing the list)" %
                     (renderer / 1024, loaded / 1024, cleared / 1024),
                     "%.0f MiB" % (browser / 1024)))
        readings.append("- %s: %s; the page takes %.2fx that (median of the rounds' ratios)" % (
            label, spread(read_times),
            statistics.median(p / r for p, r in zip(page_times, read_times))))

    print("Packing in the web page (Chromium %s, headless, from disk) against skinpack: medians of %d alternating "
          "runs (fastest–slowest), %s, %d cores, %s" %
          (chromium_version(), args.rounds, cpu_model(), os.cpu_count(), time.strftime("%Y-%m-%d")))
    print()
    print_table(["skin", "skinpack", "skinpack peak memory", "web page", "page / skinpack",
                 "page peak memory (renderer)", "browser process peak memory"], rows)
    print()
    print("The browser's own reading of the same skin in the same rounds (File.arrayBuffer() in a worker), "
          "against the page:")
    print()
    print("\n".join(readings))


def chromium_version():
    version = subprocess.run([pagedriver.CHROMIUM, "--version"], capture_output=True, text=True).stdout.split()
    return version[1] if len(version) > 1 else "?"


if __name__ == "__main__":
    main()
