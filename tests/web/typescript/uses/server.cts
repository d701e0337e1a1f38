// The same server as a CommonJS module: `import ... = require` and the
// installer written to a file.
import fs = require("node:fs");
import skinpack = require("skinpack");

const installer: skinpack.Installer = skinpack.pack("Winter.ovs", fs.readFileSync("Winter.ovs"));
fs.writeFileSync(installer.fileName, installer.bytes);
const body: Response = new Response(installer.bytes);
try {
  skinpack.pack("CON.ovs", new Uint8Array(3));
} catch (error) {
  if (!(error instanceof skinpack.SkinpackRefusal))
    throw error;
  console.log(error.about, error.message);
}
const verdict: skinpack.Verdict = skinpack.verify(fs.readFileSync("setup [Winter.ovs].exe"), "setup [Winter.ovs].exe");
console.log(verdict.genuine ? verdict.skinSha256 : verdict.reason);
// @ts-expect-error: the name is a string
skinpack.pack(42, new Uint8Array(3));

export = body;
