// A program that uses the installed skinpack package, as a gallery server
// would: run from the folder the package is installed in, with a JSON file
// of what to do. It does it and writes what it got, as JSON on stdout:
//   skins: [{ name, path, sizeOnly, output }]: each skin packed with pack()
//     (its bytes) and packFile() (its file), each installer saved under
//     OUT_DIR (pack/ and packFile/): { name, pack, packFile }, each
//     { fileName, written, ... } or { error } with what was thrown; with
//     `output`, packFile alone, into that folder
//   together: skin paths packed with packFile all at once into
//     OUT_DIR/together, with a pack() meanwhile
//   calls: [{ what, args }]: pack() called with the arguments that the
//     JavaScript `args` evaluates to; { what, error } with what was thrown,
//     or { what, fileName, sha256 } of what it gave
// and what loading the package did.
//   node use_package.js CASES.json OUT_DIR
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const vm = require("vm");

const [casesFile, out] = process.argv.slice(2);
const cases = JSON.parse(fs.readFileSync(casesFile, "utf8"));

const handlers = (names) => names.map((n) => process.listenerCount(n));
const events = ["uncaughtException", "unhandledRejection", "exit"];
const before = handlers(events);
const skinpack = require("skinpack");
const report = {
  exports: Object.keys(skinpack).sort(),
  maxSkinSize: skinpack.maxSkinSize,
  handlersAdded: handlers(events).map((n, i) => n - before[i]),
  skins: [],
  calls: [],
};

function thrown(e) {
  return {
    isError: e instanceof Error,
    isRefusal: e instanceof skinpack.SkinpackRefusal,
    name: e.name,
    message: e.message,
    about: e.about,
    path: e.path,
  };
}

function sha256(bytes) {
  return crypto.createHash("sha256").update(bytes).digest("hex");
}

async function main() {
  for (const dir of ["pack", "packFile"])
    fs.mkdirSync(path.join(out, dir), { recursive: true });
  for (const c of cases.skins) {
    const row = { name: c.name };
    // A file packFile must refuse, into an output folder of its own.
    if (c.output !== undefined) {
      try {
        row.packFile = { written: await skinpack.packFile(c.path, c.output) };
      } catch (e) {
        row.packFile = { error: thrown(e) };
      }
      report.skins.push(row);
      continue;
    }
    // A skin over the limit is given to pack() as zeros of its size: they
    // are never read, as a file is not.
    const bytes = c.sizeOnly ? new Uint8Array(fs.statSync(c.path).size) : fs.readFileSync(c.path);
    try {
      const installer = skinpack.pack(c.name, bytes);
      const written = path.join(out, "pack", installer.fileName);
      fs.writeFileSync(written, installer.bytes);
      row.pack = {
        fileName: installer.fileName,
        isUint8Array: installer.bytes instanceof Uint8Array,
        ownBuffer: installer.bytes.byteOffset === 0 && installer.bytes.buffer.byteLength === installer.bytes.length,
        written,
      };
    } catch (e) {
      row.pack = { error: thrown(e) };
    }
    try {
      const written = await skinpack.packFile(c.path, path.join(out, "packFile"));
      row.packFile = { written };
    } catch (e) {
      row.packFile = { error: thrown(e) };
    }
    report.skins.push(row);
  }

  // Several packFile calls at once, and pack() while they read.
  const together = cases.together.map((p) => skinpack.packFile(p, path.join(out, "together")));
  const between = skinpack.pack("Between.ovs", new Uint8Array(10));
  report.together = {
    written: await Promise.all(together),
    between: { fileName: between.fileName, sha256: sha256(between.bytes) },
  };

  for (const call of cases.calls) {
    let args;
    try {
      args = new Function("vm", "return [" + call.args + "];")(vm);
      const installer = skinpack.pack(...args);
      report.calls.push({ what: call.what, fileName: installer.fileName, sha256: sha256(installer.bytes) });
    } catch (e) {
      report.calls.push({ what: call.what, error: thrown(e) });
    }
  }
  for (const call of cases.fileCalls) {
    try {
      const args = new Function("return [" + call.args + "];")();
      report.calls.push({ what: call.what, written: await skinpack.packFile(...args) });
    } catch (e) {
      report.calls.push({ what: call.what, error: thrown(e) });
    }
  }
  process.stdout.write(JSON.stringify(report));
}

main();
