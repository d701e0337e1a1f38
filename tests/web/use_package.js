// A program that uses the installed skinpack package, as a gallery server
// would: run from the folder the package is installed in, with a JSON list
// of { name, path, sizeOnly } skins. It packs each one and writes what it
// got, as JSON on stdout: for each skin { name, fileName, written } (the
// installer saved into the folder given) or { name, error } with what was
// thrown; and what loading the package did.
//   node use_package.js CASES.json OUT_DIR
"use strict";
const fs = require("fs");
const path = require("path");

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
};

for (const c of cases) {
  // A skin over the limit is given as zeros of its size: they are never
  // read, as a file is not.
  const bytes = c.sizeOnly ? new Uint8Array(fs.statSync(c.path).size) : fs.readFileSync(c.path);
  try {
    const installer = skinpack.pack(c.name, bytes);
    const written = path.join(out, installer.fileName);
    fs.writeFileSync(written, installer.bytes);
    report.skins.push({
      name: c.name,
      fileName: installer.fileName,
      isUint8Array: installer.bytes instanceof Uint8Array,
      written,
    });
  } catch (e) {
    report.skins.push({
      name: c.name,
      error: { isError: e instanceof Error, name: e.name, message: e.message, about: e.about },
    });
  }
}

try {
  skinpack.pack("Winter.ovs", "not bytes");
  report.notBytes = "returned";
} catch (e) {
  report.notBytes = e.name;
}

process.stdout.write(JSON.stringify(report));
