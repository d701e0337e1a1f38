// What the page and its worker do with the package: fetch a skin, pack it,
// and tell what came of it; fetch an installer, check it and take its skin.
import { extract, maxSkinSize, pack, SkinpackRefusal, verify } from "skinpack";

async function sha256(bytes) {
  const digest = new Uint8Array(await crypto.subtle.digest("SHA-256", bytes));
  return Array.from(digest, (b) => b.toString(16).padStart(2, "0")).join("");
}

// The installer for the skin at `url`, given the file name `name`:
// { fileName, size, sha256 }, or what was thrown.
export async function packFrom(url, name) {
  const bytes = await (await fetch(url)).arrayBuffer();
  try {
    const installer = pack(name, bytes);
    return { fileName: installer.fileName, size: installer.bytes.length, sha256: await sha256(installer.bytes) };
  } catch (e) {
    return { thrown: { refusal: e instanceof SkinpackRefusal, name: e.name, message: e.message, about: e.about } };
  }
}

// The verdict on the installer at `url`, named `name`, and its skin:
// { verdict, skin: { name, size, sha256 } or what was thrown }.
export async function checkFrom(url, name) {
  const bytes = new Uint8Array(await (await fetch(url)).arrayBuffer());
  const verdict = verify(bytes, name);
  try {
    const skin = extract(bytes, name);
    return { verdict, skin: { name: skin.name, size: skin.bytes.length, sha256: await sha256(skin.bytes) } };
  } catch (e) {
    return { verdict, skin: { thrown: { refusal: e instanceof SkinpackRefusal, message: e.message, about: e.about } } };
  }
}

export { maxSkinSize };
