#!/usr/bin/env python3
"""How long making one installer takes: skinpack against a plain copy of the
skin (the floor: the skin's bytes must be read and written once) and against
the compiler route (windres, then the link of the installer's code), made by
the build's own installer target.

    skinpack_bench.py SKINPACK WORK_DIR [--rounds N] [--skin FILE]...

Without --skin, skins of 1 MiB and 64 MiB of incompressible bytes are made in
WORK_DIR; skins given are copied there. The compiler route is a build tree of its own in WORK_DIR/tree,
configured from the preset release-win32 with the Ninja generator, where the
target bench_installer_<n> makes the installer of skin <n> as the build makes
every installer (orvanta_add_skin_installer); each of its runs marks the skin
changed and builds that target, which runs windres and the link again. The
installers it leaves in WORK_DIR/tree/bench/compiler-route/<n>/ are the
build's installers, byte for byte.

Each round runs every method once, in turn, so that a slow spell of the
machine hits all of them alike; each run writes a new file. Prints a markdown
table of medians with the spread (fastest to slowest run); skinpack against
cp is the median of the rounds' ratios (skinpack's run over cp's run in the
same round).
"""
import argparse
import os
import platform
import random
import shutil
import statistics
import subprocess
import sys
import time

SIZES = [("1 MiB", 1 << 20), ("64 MiB", 64 << 20)]
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def make_skin(path, size, seed):
    if os.path.exists(path) and os.path.getsize(path) == size:
        return
    generator = random.Random(seed)
    with open(path, "wb") as f:
        left = size
        while left:
            chunk = min(left, 1 << 20)
            f.write(generator.randbytes(chunk))
            left -= chunk


def timed(command, cwd=None):
    start = time.perf_counter_ns()
    subprocess.run(command, cwd=cwd, check=True, stdout=subprocess.DEVNULL)
    return (time.perf_counter_ns() - start) / 1e6


def installer_name(skin):
    return "setup [%s].exe" % os.path.basename(skin)


class CompilerRoute:
    """The build's own installer target, one for each skin, in a tree of its own."""

    def __init__(self, tree, skins):
        self.tree = tree
        self.skins = skins
        subprocess.run(["cmake", "--preset", "release-win32", "-B", tree, "-G", "Ninja",
                        "-DORVANTA_BENCH_SKINS=" + ";".join(skins)],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
        # The installer's code and icon, once, before anything is timed.
        subprocess.run(["cmake", "--build", tree, "--target"] + [self.target(i) for i in range(len(skins))],
                       check=True, stdout=subprocess.DEVNULL)

    @staticmethod
    def target(index):
        return "bench_installer_%d" % index

    def output(self, index):
        return os.path.join(self.tree, "bench", "compiler-route", str(index), installer_name(self.skins[index]))

    def run(self, index):
        """Builds the installer of skin `index` again; returns the time taken in ms."""
        os.remove(self.output(index))
        # The skin changed: windres runs again, then the link.
        os.utime(self.skins[index])
        return timed(["cmake", "--build", self.tree, "--target", self.target(index)])


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown CPU"


def spread(times):
    return "%.1f ms (%.1f–%.1f)" % (statistics.median(times), min(times), max(times))


def print_table(header, rows):
    """A markdown table: the header's cells, then one line per row."""
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")


def check_written(method, path, size):
    if not os.path.exists(path) or os.path.getsize(path) < size:
        sys.exit("%s wrote %s bytes for a skin of %d" %
                 (method, os.path.getsize(path) if os.path.exists(path) else "no", size))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("skinpack")
    parser.add_argument("work")
    parser.add_argument("--rounds", type=int, default=9)
    parser.add_argument("--skin", action="append", help="a skin file to make installers for (repeatable)")
    args = parser.parse_args()
    if args.rounds < 1:
        parser.error("--rounds must be 1 or more")
    skinpack = os.path.abspath(args.skinpack)
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)

    if args.skin:
        # Copies: the compiler route marks its skin changed before each run.
        skins, labels = [], []
        os.makedirs(os.path.join(work, "skins"), exist_ok=True)
        for given in args.skin:
            skin = os.path.join(work, "skins", os.path.basename(given))
            shutil.copyfile(given, skin)
            skins.append(skin)
            labels.append("%s, %s bytes" % (os.path.basename(skin), f"{os.path.getsize(skin):,}"))
    else:
        skins, labels = [], []
        for label, size in SIZES:
            skin = os.path.join(work, "Bench%d.ovs" % (size >> 20))
            make_skin(skin, size, size)
            skins.append(skin)
            labels.append(label)
    route = CompilerRoute(os.path.join(work, "tree"), skins)

    rows = []
    for index, (label, skin) in enumerate(zip(labels, skins)):
        size = os.path.getsize(skin)
        out = os.path.join(work, "out")
        times = {"cp": [], "skinpack": [], "compiler route": []}
        for _ in range(args.rounds):
            for method in times:
                shutil.rmtree(out, ignore_errors=True)
                os.makedirs(out)
                if method == "cp":
                    times[method].append(timed(["cp", skin, os.path.join(out, "copy.ovs")]))
                elif method == "skinpack":
                    times[method].append(timed([skinpack, "-o", out, skin]))
                    check_written(method, os.path.join(out, installer_name(skin)), size)
                else:
                    times[method].append(route.run(index))
                    check_written(method, route.output(index), size)
        shutil.rmtree(out, ignore_errors=True)
        ours = statistics.median(times["skinpack"])
        compiled = statistics.median(times["compiler route"])
        # Each round's skinpack against the same round's cp: a slow spell of
        # the machine weighs on both sides of a pair.
        paired = statistics.median(s / c for s, c in zip(times["skinpack"], times["cp"]))
        rows.append((label, spread(times["cp"]), spread(times["skinpack"]), "%.2fx" % paired,
                     spread(times["compiler route"]), "%.0fx" % (compiled / ours)))

    print("Making one installer: medians of %d interleaved runs (fastest–slowest), %s, %d cores, %s" %
          (args.rounds, cpu_model(), os.cpu_count(), time.strftime("%Y-%m-%d")))
    print()
    print_table(["skin", "cp (floor)", "skinpack", "skinpack / cp (median of rounds)", "compiler route",
                 "compiler route / skinpack"], rows)


if __name__ == "__main__":
    main()
