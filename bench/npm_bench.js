#!/usr/bin/env node
// The npm package in Node against the skinpack program: packFile (the skin
// from its file into an installer file, in pieces) and pack() (bytes in
// memory to bytes in memory), with the memory of each.
//
//     node --expose-gc npm_bench.js SKINPACK NPM_DIR WORK_DIR [--rounds N] [--size MIB]...
//
// NPM_DIR is the built package (the web build's npm/). Skins of 64 MiB and
// 1 GiB (or the --size given) of incompressible bytes are made in WORK_DIR
// with make_skin.py, as the other benchmarks make theirs. Each round runs
// skinpack, packFile and pack() in turn, so that a slow spell of the machine
// hits them alike, after one round that is not counted (the first call of
// the package in a process compiles its JavaScript). skinpack is timed from
// its start to its end, writing a new installer; packFile from the call to
// its promise settling, writing a new installer; pack() from the call to its
// return, the skin already read into memory (not counted) and the installer
// not written. All in this one process, as a server would run them.
//
// Memory is the resident set of this process (/proc/self/status), in MiB:
// before the call (the skin not yet read, for pack()), the peak during it
// (VmHWM, reset before the call), and after it, once the skin and the
// installer are let go and the garbage collector has run. skinpack's is its
// peak resident set, from GNU time in a run of its own. Prints a markdown
// table of medians with the spread (fastest to slowest).
"use strict";
const childProcess = require("child_process");
const fs = require("fs");
const os = require("os");
const path = require("path");

const MIB = 1 << 20;

function usage() {
  process.stderr.write("usage: node --expose-gc npm_bench.js SKINPACK NPM_DIR WORK_DIR [--rounds N] [--size MIB]...\n");
  process.exit(2);
}

function parseArgs(argv) {
  const positional = [];
  const options = { rounds: 5, sizes: [] };
  for (let i = 0; i < argv.length; i++) {
    if (argv[i] === "--rounds" && i + 1 < argv.length)
      options.rounds = Number(argv[++i]);
    else if (argv[i] === "--size" && i + 1 < argv.length)
      options.sizes.push(Number(argv[++i]));
    else if (argv[i].startsWith("--"))
      usage();
    else
      positional.push(argv[i]);
  }
  if (positional.length !== 3 || !(options.rounds >= 1) || options.sizes.some((s) => !(s >= 1)))
    usage();
  if (options.sizes.length === 0)
    options.sizes = [64, 1024];
  [options.skinpack, options.npm, options.work] = positional.map((p) => path.resolve(p));
  return options;
}

function status(field) {
  const found = fs.readFileSync("/proc/self/status", "utf8").match(new RegExp("^" + field + ":\\s+(\\d+) kB", "m"));
  return Number(found[1]) / 1024;
}

function resetPeak() {
  fs.writeFileSync("/proc/self/clear_refs", "5");
}

// The resident set once the garbage collector has let go of what it can:
// V8 frees large ArrayBuffers' memory in the background after a collection.
async function settled() {
  let last = Infinity;
  for (let round = 0; round < 20; round++) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 50));
    const now = status("VmRSS");
    if (Math.abs(now - last) < 1)
      return now;
    last = now;
  }
  return last;
}

function elapsed(start) {
  return Number(process.hrtime.bigint() - start) / 1e6;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function number(value, digits) {
  return value.toLocaleString("en-US", { minimumFractionDigits: digits, maximumFractionDigits: digits });
}

function spread(times) {
  return `${number(median(times), 1)} ms (${number(Math.min(...times), 1)}–${number(Math.max(...times), 1)})`;
}

// "62 MiB (47 MiB before, 53 MiB after)": the median peak, and the medians
// before and after.
function memory(figures) {
  const m = (key) => number(median(figures.map((f) => f[key])), 0);
  return `${m("peak")} MiB (${m("before")} MiB before, ${m("after")} MiB after)`;
}

function cpuModel() {
  const cpus = os.cpus();
  return cpus.length ? cpus[0].model.trim() : "unknown CPU";
}

function makeSkin(work, mib) {
  const skin = path.join(work, `Bench${mib}.ovs`);
  if (!fs.existsSync(skin) || fs.statSync(skin).size !== mib * MIB) {
    const made = childProcess.spawnSync("python3", [path.join(__dirname, "make_skin.py"), skin, String(mib)],
                                        { stdio: "inherit" });
    if (made.status !== 0)
      throw new Error(`make_skin.py ${skin} ${mib}: exit status ${made.status}`);
  }
  return skin;
}

function removed(file) {
  fs.rmSync(file, { force: true });
  return file;
}

// One skinpack run writing a new installer, in milliseconds.
function nativeRun(skinpack, skin, out) {
  removed(path.join(out, `setup [${path.basename(skin)}].exe`));
  const start = process.hrtime.bigint();
  const done = childProcess.spawnSync(skinpack, ["-q", "-o", out, skin], { stdio: "inherit" });
  const took = elapsed(start);
  if (done.status !== 0)
    throw new Error(`${skinpack} -q -o ${out} ${skin}: exit status ${done.status}`);
  return took;
}

// skinpack's peak resident set in MiB, as GNU time reports it.
function nativePeak(skinpack, skin, out) {
  removed(path.join(out, `setup [${path.basename(skin)}].exe`));
  const done = childProcess.spawnSync("/usr/bin/time", ["-f", "%M", skinpack, "-q", "-o", out, skin],
                                      { encoding: "utf8" });
  if (done.status !== 0)
    throw new Error(`/usr/bin/time ${skinpack}: exit status ${done.status}: ${done.stderr}`);
  return Number(done.stderr.trim().split(/\s+/).pop()) / 1024;
}

async function packFileRun(skinpack, skin, out, size) {
  const installer = removed(path.join(out, `setup [${path.basename(skin)}].exe`));
  const before = await settled();
  resetPeak();
  const start = process.hrtime.bigint();
  const written = await skinpack.packFile(skin, out);
  const took = elapsed(start);
  const peak = status("VmHWM");
  if (written !== installer || fs.statSync(installer).size <= size)
    throw new Error(`packFile(${skin}) wrote ${written}, not an installer at ${installer}`);
  return { took, before, peak, after: await settled() };
}

async function packRun(skinpack, skin, size) {
  const before = await settled();
  resetPeak();
  let bytes = fs.readFileSync(skin);
  const start = process.hrtime.bigint();
  let installer = skinpack.pack(path.basename(skin), bytes);
  const took = elapsed(start);
  const peak = status("VmHWM");
  if (installer.bytes.length <= size)
    throw new Error(`pack() gave ${installer.bytes.length} bytes for a skin of ${size}`);
  bytes = installer = null;
  return { took, before, peak, after: await settled() };
}

async function main() {
  if (typeof global.gc !== "function") {
    process.stderr.write("npm_bench.js: run it with node --expose-gc\n");
    process.exit(2);
  }
  const options = parseArgs(process.argv.slice(2));
  fs.mkdirSync(options.work, { recursive: true });
  const loadedBefore = status("VmRSS");
  const skinpack = require(options.npm);
  const loaded = await settled();
  const nativeOut = path.join(options.work, "native");
  const packageOut = path.join(options.work, "package");
  fs.mkdirSync(nativeOut, { recursive: true });

  const rows = [];
  for (const mib of options.sizes) {
    const skin = makeSkin(options.work, mib);
    const size = mib * MIB;
    const nativeMemory = nativePeak(options.skinpack, skin, nativeOut);
    const native = [], files = [], packs = [];
    for (let round = -1; round < options.rounds; round++) {
      const n = nativeRun(options.skinpack, skin, nativeOut);
      const f = await packFileRun(skinpack, skin, packageOut, size);
      const p = await packRun(skinpack, skin, size);
      if (round >= 0) {
        native.push(n);
        files.push(f);
        packs.push(p);
      }
    }
    const fileTimes = files.map((f) => f.took), packTimes = packs.map((p) => p.took);
    rows.push([
      mib >= 1024 && mib % 1024 === 0 ? `${mib / 1024} GiB` : `${mib} MiB`,
      spread(native), `${number(nativeMemory, 1)} MiB`,
      spread(fileTimes), `${number(median(files.map((f, i) => f.took / native[i])), 2)}x`, memory(files),
      spread(packTimes), `${number(median(packs.map((p, i) => p.took / native[i])), 2)}x`, memory(packs),
    ]);
    removed(path.join(nativeOut, `setup [${path.basename(skin)}].exe`));
    removed(path.join(packageOut, `setup [${path.basename(skin)}].exe`));
  }

  console.log(`The npm package in Node ${process.version} against skinpack: medians of ${options.rounds} ` +
              `alternating runs (fastest–slowest) after one not counted, ${cpuModel()}, ${os.cpus().length} cores, ` +
              `${new Date().toISOString().slice(0, 10)}; memory is the Node process's resident set ` +
              `(${number(loadedBefore, 0)} MiB before the package was loaded, ${number(loaded, 0)} MiB after)`);
  console.log();
  const header = ["skin", "skinpack", "skinpack peak memory", "packFile", "packFile / skinpack",
                  "packFile memory (peak)", "pack()", "pack() / skinpack", "pack() memory (peak)"];
  console.log("| " + header.join(" | ") + " |");
  console.log("|" + "---|".repeat(header.length));
  for (const row of rows)
    console.log("| " + row.join(" | ") + " |");
}

main().catch((error) => {
  process.stderr.write(`npm_bench.js: ${error.stack || error}\n`);
  process.exit(1);
});
