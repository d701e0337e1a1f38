// The installed skinpack package's memory, in a process of its own (run with
// --expose-gc from the folder it is installed in): the peak resident set
// while packFile packs a 1 GiB skin (a file of zeros, made in WORK_DIR), and
// the resident set before and after pack() of a 64 MiB skin, once the skin
// and the installer are let go. Prints JSON, MiB:
//   { loaded, packFile: { skin, written, before, peak, after },
//     pack: { before, peak, after } }
//   node --expose-gc memory_use.js WORK_DIR
"use strict";
const fs = require("fs");
const path = require("path");

const work = process.argv[2];
const GIB = 1 << 30;

// A figure of /proc/self/status, in MiB: VmRSS (now) or VmHWM (the peak
// since the last reset).
function status(field) {
  const found = fs.readFileSync("/proc/self/status", "utf8").match(new RegExp("^" + field + ":\\s+(\\d+) kB", "m"));
  return Number(found[1]) / 1024;
}

function resetPeak() {
  fs.writeFileSync("/proc/self/clear_refs", "5");
}

// Collects garbage until the resident set settles: V8 frees large
// ArrayBuffers' memory in the background after a collection.
async function settled() {
  let last = Infinity;
  for (let round = 0; round < 20; round++) {
    global.gc();
    await new Promise((resolve) => setTimeout(resolve, 100));
    const now = status("VmRSS");
    if (Math.abs(now - last) < 1)
      return now;
    last = now;
  }
  return last;
}

async function main() {
  const skinpack = require("skinpack");
  fs.mkdirSync(work, { recursive: true });
  const report = { loaded: await settled() };

  const skin = path.join(work, "Memory.ovs");
  fs.writeFileSync(skin, "");
  fs.truncateSync(skin, GIB);
  const before = await settled();
  resetPeak();
  const written = await skinpack.packFile(skin, path.join(work, "installers"));
  report.packFile = { skin, written, before, peak: status("VmHWM"), after: await settled() };

  const packBefore = await settled();
  resetPeak();
  let bytes = Buffer.alloc(64 << 20, 7);
  let installer = skinpack.pack("Memory.ovs", bytes);
  const peak = status("VmHWM");
  if (installer.bytes.length <= bytes.length)
    throw new Error("pack() gave " + installer.bytes.length + " bytes for a skin of " + bytes.length);
  bytes = installer = null;
  report.pack = { before: packBefore, peak, after: await settled() };
  process.stdout.write(JSON.stringify(report));
}

main();
