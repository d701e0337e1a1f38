#!/usr/bin/python3
"""Packing in the web page (headless Chromium, the page opened from disk)
against the skinpack program, with each one's peak memory.

    web_bench.py SKINPACK PAGE WORK_DIR [--rounds N] [--size MIB]...

Skins of 1 MiB and 64 MiB (or the --size given) of incompressible bytes are
made in WORK_DIR, as bench-skinpack makes its own. skinpack is timed from its start to its end (it
reads the skin and writes the installer into a new file); its peak memory is its maximum
resident set, from GNU time in a run of its own. The page is timed from the
file chooser's change event to the download link appearing (its worker reads
the skin, packs it and hands the installer over as a Blob; saving the
download is not counted). Its peak memory is the peak resident set (VmHWM)
of the renderer process that runs the page and its worker, with the figure
after loading the page beside it, and that of the browser process, which
holds the installers' Blobs. Each size gets a fresh browser; rounds
alternate the two, and the renderer's resident memory 6 s after the last
one shows what it keeps. Prints a markdown table of medians with the spread
(fastest to slowest). Run with Debian's /usr/bin/python3, which has
selenium.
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
# link that appears after it.
TIMER = """
window.bench = { start: 0, times: [] };
document.addEventListener('change', function () { bench.start = performance.now(); }, true);
new MutationObserver(function () {
  document.querySelectorAll('#results a[download]:not([data-timed])').forEach(function (a) {
    a.dataset.timed = '1';
    bench.times.push(performance.now() - bench.start);
  });
}).observe(document.getElementById('results'), { childList: true, subtree: true });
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

    rows = []
    for label, size in sizes:
        skin = os.path.join(work, "Bench%d.ovs" % (size >> 20))
        make_skin(skin, size, size)
        out = os.path.join(work, "native")
        os.makedirs(out, exist_ok=True)
        native_times, page_times = [], []
        native_peak = native_memory(skinpack, skin, out)
        with pagedriver.Page(pagedriver.page_url(args.page), os.path.join(work, "downloads")) as page:
            page.script(TIMER)
            loaded = peak_memory("renderer")
            for round_ in range(args.rounds):
                native_times.append(native_run(skinpack, skin, out))
                page.pick([skin])
                result = page.wait_results(1, round_)[0]
                if result["download"] is None:
                    sys.exit(f"the page refused {skin}: {result['alert']}")
                page_times.append(page.script("return bench.times[bench.times.length - 1]"))
            renderer, browser = peak_memory("renderer"), peak_memory("browser")
            # The page gives its worker's memory back once it has been idle
            # for 5 s (web/page.js).
            time.sleep(6)
            idle = max((process_status(pid, "VmRSS") for pid in chromium_processes("renderer")), default=0)
        ratio = statistics.median(page_times) / statistics.median(native_times)
        rows.append((label, spread(native_times), "%.1f MiB" % (native_peak / 1024), spread(page_times),
                     "%.1fx" % ratio,
                     "%.0f MiB (%.0f MiB after loading, %.0f MiB 6 s after the last skin)" %
                     (renderer / 1024, loaded / 1024, idle / 1024),
                     "%.0f MiB" % (browser / 1024)))

    print("Packing in the web page (Chromium %s, headless, from disk) against skinpack: medians of %d alternating "
          "runs (fastest–slowest), %s, %d cores, %s" %
          (chromium_version(), args.rounds, cpu_model(), os.cpu_count(), time.strftime("%Y-%m-%d")))
    print()
    print_table(["skin", "skinpack", "skinpack peak memory", "web page", "page / skinpack",
                 "page peak memory (renderer)", "browser process peak memory"], rows)


def chromium_version():
    version = subprocess.run([pagedriver.CHROMIUM, "--version"], capture_output=True, text=True).stdout.split()
    return version[1] if len(version) > 1 else "?"


if __name__ == "__main__":
    main()
