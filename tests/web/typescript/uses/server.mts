// A gallery server in TypeScript, as an ES module: what developers write
// with the package. It must compile with --strict, except the lines after
// each expected error, which must not.
import { writeFileSync } from "node:fs";
import { basename } from "node:path";
import {
  extract,
  maxSkinSize,
  pack,
  packFile,
  SkinpackRefusal,
  verify,
  type ExtractedSkin,
  type Installer,
  type RefusalAbout,
  type Verdict,
} from "skinpack";

const skinPath = "skins/Winter.ovs";
const installer: Installer = pack(basename(skinPath), new Uint8Array([1, 2, 3]));

// The installer's bytes where a server sends them.
const blob: Blob = new Blob([installer.bytes], { type: "application/octet-stream" });
const response: Response = new Response(installer.bytes, {
  headers: { "Content-Disposition": `attachment; filename="${installer.fileName}"` },
});
writeFileSync(installer.fileName, installer.bytes);
const own: ArrayBuffer = installer.bytes.buffer;

// A Buffer and an ArrayBuffer are taken too.
pack("Winter.ovs", Buffer.from("skin"));
pack("Winter.ovs", new ArrayBuffer(3));

// A refusal told from a programming error.
function reasonFor(error: unknown): string {
  if (error instanceof SkinpackRefusal) {
    const about: RefusalAbout = error.about;
    return `${about}: ${error.message} (${error.path ?? "no file"}, ${error.code ?? "no code"})`;
  }
  throw error;
}
try {
  pack("Winter?.ovs", new Uint8Array(3));
} catch (error) {
  console.log(reasonFor(error));
}

async function packAll(paths: string[]): Promise<string[]> {
  return Promise.all(paths.map((path) => packFile(path, "installers")));
}
const written: Promise<string[]> = packAll([skinPath]);
const limit: number = maxSkinSize;

// An installer sent to the gallery, checked before it is offered, and its
// skin taken out.
const upload = new Uint8Array([1, 2, 3]);
const verdict = verify(upload, "uploads/setup [Winter.ovs].exe");
const kept: Verdict[] = [verdict];
let published = "";
if (verdict.genuine) {
  const facts: [string, number, string, string, boolean, boolean] = [verdict.skinName, verdict.skinSize,
    verdict.skinSha256, verdict.version, verdict.ownIcon, verdict.signed];
  const skin = extract(upload, "uploads/setup [Winter.ovs].exe");
  const named: ExtractedSkin = skin;
  writeFileSync(skin.name, skin.bytes);
  // @ts-expect-error: the skin's name is a string
  const wrongName: number = named.name;
  published = `${facts.join(" ")} ${new Blob([skin.bytes]).size} ${wrongName}`;
} else {
  const reason: string = verdict.reason;
  // @ts-expect-error: nothing in a file that is not genuine is vouched for
  const sha256: string = verdict.skinSha256;
  published = reason + sha256;
}
verify(new ArrayBuffer(3));
verify(Buffer.from("installer"));
// @ts-expect-error: the file name is a string
verify(upload, 42);
// @ts-expect-error: extract gives the skin, not a verdict
const notAVerdict: Verdict = extract(upload);
const aboutInstaller: RefusalAbout = "installer";

// @ts-expect-error: the name is a string
pack(undefined, new Uint8Array(3));
// @ts-expect-error: the bytes are bytes
pack("Winter.ovs", "skin");
// @ts-expect-error: packFile needs the output folder
packFile("skins/Winter.ovs");
// @ts-expect-error: what a refusal is about is one of a few words
const wrongAbout: RefusalAbout = "disk";

export { blob, response, own, written, limit, wrongAbout, published, notAVerdict, aboutInstaller, kept };
