// The package's verify() and extract(), as a gallery server uses them on the
// installers it is sent: run with the package's folder (or its name), a JSON
// file of what to do and a folder for what comes out. It writes what it got,
// as JSON on stdout:
//   pack: [{ name, skin, out }]: each skin file packed with pack(), its
//     installer written to `out`
//   cases: [{ label, path, fileName }]: each installer file read and given to
//     verify(bytes, fileName) and extract(bytes, fileName) (fileName null:
//     left out); { label, verdict, extracted } with extracted
//     { name, written, ownBuffer } (the skin written under OUT_DIR/<index>/)
//     or { error } with what was thrown
//   calls: [{ what, call }]: the JavaScript `call`, with `skinpack` and
//     `bytes` (a genuine installer) at hand; { what, error } with what was
//     thrown, or { what, result }
//   node use_verify.js PACKAGE CASES.json OUT_DIR
"use strict";
const fs = require("fs");
const path = require("path");

const [packageDir, casesFile, out] = process.argv.slice(2);
const skinpack = require(packageDir);
const cases = JSON.parse(fs.readFileSync(casesFile, "utf8"));

function thrown(e) {
  return {
    isRefusal: e instanceof skinpack.SkinpackRefusal,
    name: e.name,
    message: e.message,
    about: e.about,
  };
}

const report = { cases: [], calls: [] };
for (const p of cases.pack) {
  const installer = skinpack.pack(p.name, fs.readFileSync(p.skin));
  fs.mkdirSync(p.out, { recursive: true });
  fs.writeFileSync(path.join(p.out, installer.fileName), installer.bytes);
}
cases.cases.forEach((c, index) => {
  const bytes = fs.readFileSync(c.path);
  const args = c.fileName === null ? [bytes] : [bytes, c.fileName];
  const row = { label: c.label, verdict: skinpack.verify(...args) };
  try {
    const skin = skinpack.extract(...args);
    const written = path.join(out, String(index), skin.name);
    fs.mkdirSync(path.dirname(written), { recursive: true });
    fs.writeFileSync(written, skin.bytes);
    row.extracted = {
      name: skin.name,
      written,
      ownBuffer: skin.bytes instanceof Uint8Array && skin.bytes.byteOffset === 0 &&
        skin.bytes.buffer.byteLength === skin.bytes.length,
    };
  } catch (e) {
    row.extracted = { error: thrown(e) };
  }
  report.cases.push(row);
});
const bytes = fs.readFileSync(cases.genuine);
for (const call of cases.calls) {
  try {
    const result = new Function("skinpack", "bytes", "return " + call.call)(skinpack, bytes);
    report.calls.push({ what: call.what, result });
  } catch (e) {
    report.calls.push({ what: call.what, error: thrown(e) });
  }
}
process.stdout.write(JSON.stringify(report));
