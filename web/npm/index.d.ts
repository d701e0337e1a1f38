// skinpack: makes Orvanta skin installers.
// (The build writes ts5.6/index.d.ts from this file for TypeScript before
// 5.7, whose Uint8Array takes no type argument: there `bytes` is a plain
// Uint8Array.)

/** An installer made by {@link pack}. */
export interface Installer {
  /** `setup [<name>].exe`: the installer finds the skin's name in its own file name, so save it under this one. */
  fileName: string;
  /**
   * The installer: a 32-bit Windows program carrying the skin. Its bytes have an ArrayBuffer of their own, so
   * `new Blob([bytes])`, `new Response(bytes)` and `fs.writeFileSync(fileName, bytes)` take it as it is.
   */
  bytes: Uint8Array<ArrayBuffer>;
}

/**
 * What a refusal is about: the skin file's `"name"` or `"size"`, the `"skin"` as a whole, a skin file that changed
 * while it was `"read"`, the installer `"stub"` built into the package, `"memory"` running out; for
 * {@link packFile} also the skin `"file"` that cannot be opened (no such file, a folder, a device) and the
 * `"output"` folder or installer that cannot be made or written; for {@link extract} the `"installer"`, which is not
 * genuine.
 */
export type RefusalAbout =
  | "name"
  | "size"
  | "skin"
  | "read"
  | "stub"
  | "icon"
  | "memory"
  | "file"
  | "output"
  | "installer";

/**
 * Thrown by {@link pack} (and the rejection of {@link packFile}) when a skin cannot make an installer: `message`
 * is the reason, word for word what the skinpack program prints. A programming error (a name that is not a
 * string, bytes that are not bytes) is a `TypeError` instead, so `instanceof SkinpackRefusal` tells the two apart.
 */
export class SkinpackRefusal extends Error {
  constructor(reason: string, about: RefusalAbout, path?: string);
  name: "SkinpackRefusal";
  /** What the reason is about. */
  about: RefusalAbout;
  /** {@link packFile}: the file or folder at fault, as given or made from what was given. */
  path?: string;
  /** {@link packFile}: the system's error code (`"ENOENT"`, `"ENOSPC"`, ...), when a failure of the system was the cause. */
  code?: string;
}

/** The Error that {@link pack} throws when it refuses a skin (the name of earlier versions). */
export type Refusal = SkinpackRefusal;

/**
 * Makes the installer for a skin file.
 * @param name The skin file's name, without a folder (`path.basename(skinPath)`): it becomes the installed skin's
 *   file name.
 * @param bytes The skin file's bytes: a Uint8Array (a Buffer is one) or an ArrayBuffer.
 * @returns The installer's file name and bytes.
 * @throws {SkinpackRefusal} when the name or the skin cannot make an installer; the message says why.
 * @throws {TypeError} when `name` is not a string, holds a folder (`/` or `\`), or `bytes` are not bytes.
 */
export function pack(name: string, bytes: Uint8Array | ArrayBuffer): Installer;

/**
 * Node only: writes the installer for the skin file at `skinPath` into `outputFolder` (made, with its parents,
 * when missing), as the skinpack program does, reading the skin in pieces: its memory stays flat whatever the
 * skin's size. The installer is written under a temporary name in that folder and renamed into place when
 * complete, so nothing is left of it when it fails; an installer of the same name is replaced.
 * @returns The installer's path: `outputFolder` joined with `setup [<skin file name>].exe`.
 * @throws {SkinpackRefusal} (the promise is rejected with one) when the skin cannot make an installer, cannot be
 *   read, or the installer cannot be written; the message is skinpack's reason, `path` the file or folder at fault.
 * @throws {TypeError} when a path is not a string that is not empty.
 */
export function packFile(skinPath: string, outputFolder: string): Promise<string>;

/**
 * {@link verify}'s answer for a genuine installer: byte for byte what skinpack makes from the skin it carries (and its
 * icon) with a stub it knows, a signature set aside.
 */
export interface GenuineInstaller {
  genuine: true;
  reason: null;
  /** The skin's file name: as the installer's file name writes it, else (no file name) as the installer holds it. */
  skinName: string;
  /** The skin's size in bytes. */
  skinSize: number;
  /** The skin's SHA-256 in lower-case hexadecimal: compare it with the one the skin's author publishes. */
  skinSha256: string;
  /** The skinpack whose installer program it carries: `"1.0.0"`, or `"<version> (unreleased)"` for a build's own. */
  version: string;
  /** Whether its icon is its author's own rather than skinpack's palette. */
  ownIcon: boolean;
  /** Whether it carries an Authenticode signature. The signature itself is not checked here: Windows checks it. */
  signed: boolean;
}

/** {@link verify}'s answer for a file that is not a genuine installer: why, and no facts, as none is vouched for. */
export interface NotGenuineInstaller {
  genuine: false;
  /** The first reason found, word for word what the skinpack program prints, with what to do. */
  reason: string;
  skinName: null;
  skinSize: null;
  skinSha256: null;
  version: null;
  ownIcon: null;
  signed: null;
}

/** What {@link verify} finds. */
export type Verdict = GenuineInstaller | NotGenuineInstaller;

/** The skin that {@link extract} takes out of an installer. */
export interface ExtractedSkin {
  /** The skin's file name, as {@link GenuineInstaller.skinName}: save the skin under it. */
  name: string;
  /** The skin file's bytes, with an ArrayBuffer of their own. */
  bytes: Uint8Array<ArrayBuffer>;
}

/**
 * Checks an installer before anyone runs it: whether it is genuine, byte for byte what skinpack makes from the skin
 * it carries, as the skinpack program's `--verify` does. It is read, never run.
 * @param bytes The installer's bytes: a Uint8Array (a Buffer is one) or an ArrayBuffer.
 * @param fileName The installer's file name (or its path), from which the installer takes its skin's name: an
 *   installer renamed to another skin's name is not genuine. Left out, the name is the one the skin was packed under.
 * @returns The verdict; a file that is not genuine is answered too (`genuine: false` and the reason), not thrown.
 * @throws {SkinpackRefusal} only when memory runs out.
 * @throws {TypeError} when `bytes` are not bytes or `fileName` is not a string.
 */
export function verify(bytes: Uint8Array | ArrayBuffer, fileName?: string): Verdict;

/**
 * Takes the skin out of a genuine installer, as the skinpack program's `--extract` does.
 * @param bytes The installer's bytes: a Uint8Array (a Buffer is one) or an ArrayBuffer.
 * @param fileName The installer's file name (or its path), as for {@link verify}.
 * @returns The skin's file name and bytes.
 * @throws {SkinpackRefusal} (about `"installer"`) when the installer is not genuine: the message is the reason, as
 *   {@link verify} gives it. An installer renamed after it was made is genuine under its own name: leave `fileName`
 *   out to take its skin.
 * @throws {TypeError} when `bytes` are not bytes or `fileName` is not a string.
 */
export function extract(bytes: Uint8Array | ArrayBuffer, fileName?: string): ExtractedSkin;

/** The largest skin accepted, in bytes. */
export const maxSkinSize: number;
