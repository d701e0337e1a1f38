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
 * `"output"` folder or installer that cannot be made or written.
 */
export type RefusalAbout = "name" | "size" | "skin" | "read" | "stub" | "icon" | "memory" | "file" | "output";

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

/** The largest skin accepted, in bytes. */
export const maxSkinSize: number;
