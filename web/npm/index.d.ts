// skinpack: makes Orvanta skin installers.

/** An installer made by {@link pack}. */
export interface Installer {
  /** `setup [<name>].exe`: the installer finds the skin's name in its own file name, so save it under this one. */
  fileName: string;
  /** The installer: a 32-bit Windows program carrying the skin. */
  bytes: Uint8Array;
}

/** The Error that {@link pack} throws when it refuses a skin. */
export interface Refusal extends Error {
  /** The reason, as the skinpack program gives it. */
  message: string;
  /**
   * What the reason is about: the skin file's `"name"` or `"size"`, the `"skin"` as a whole, the
   * installer `"stub"` built into the package, or `"memory"` running out.
   */
  about: "name" | "size" | "skin" | "stub" | "memory";
}

/**
 * Makes the installer for a skin file.
 * @param name The skin file's name, without a folder: it becomes the installed skin's file name.
 * @param bytes The skin file's bytes (a Buffer is a Uint8Array).
 * @returns The installer's file name and bytes.
 * @throws {Refusal} when the name or the skin cannot make an installer; the message says why.
 * @throws {TypeError} when `bytes` is not a Uint8Array.
 */
export function pack(name: string, bytes: Uint8Array): Installer;

/** The largest skin accepted, in bytes. */
export const maxSkinSize: number;
