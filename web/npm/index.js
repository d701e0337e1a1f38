// skinpack for Node: the packing core (skinpack.js: pack, verify, extract,
// maxSkinSize, SkinpackRefusal) and packFile, which packs a skin from its
// file into an installer file as the skinpack program does, with the skin in
// pieces: never whole in memory, here or in the module.
//
// Its refusals are the skinpack program's, word for word: the core's for the
// skin's name, size and contents, and the command line's for a file that
// cannot be read or written (its skinpack/cli/file_problem.cpp, whose words
// these follow), except that where the command line says "choose another
// folder with -o", this says "choose another output folder".
"use strict";
const crypto = require("crypto");
const fs = require("fs");
const path = require("path");
const util = require("util");
const core = require("./skinpack.js");

const { SkinpackRefusal, packInSteps } = core;

// The skin is read, summed and written in pieces of this size, two at a
// time: one is read while the one before is summed and written.
const pieceSize = 4 << 20;
// What an installer's file may do, less the umask: as the skinpack program
// writes it.
const installerMode = 0o777;

const chooseAnotherFolder = "choose another output folder";

// The system's reason for a failure, as the skinpack program words it.
const reasons = {
  ENOSPC: "the disk is full",
  EACCES: "permission denied",
  EPERM: "permission denied",
  EROFS: "the disk is read-only",
  ENOENT: "it is not there",
  EISDIR: "a folder of that name is in the way",
  ENOTEMPTY: "a folder of that name is in the way",
  ENOTDIR: "a file stands where a folder should be",
  ENAMETOOLONG: "the path is too long",
  EIO: "the disk reported an error",
  EBUSY: "it is in use by another program",
  ETXTBSY: "it is in use by another program",
  EDQUOT: "your disk quota is used up",
};

function reasonOf(error) {
  if (reasons[error.code] !== undefined)
    return reasons[error.code];
  const known = typeof error.errno === "number" ? util.getSystemErrorMap().get(error.errno) : undefined;
  return known !== undefined ? known[1] : String(error.message);
}

function refusal(words, about, file, error) {
  const refused = new SkinpackRefusal(words, about, file);
  if (error !== undefined && error.code !== undefined)
    refused.code = error.code;
  return refused;
}

function cannotRead(file, error) {
  if (error.code === "ENOENT" || error.code === "ENOTDIR")
    return refusal("there is no such file: check its name and its folder", "file", file, error);
  return refusal("cannot read it: " + reasonOf(error) + ": choose a file you can read", "file", file, error);
}

function cannotWrite(file, error, installerSize) {
  const reason = reasonOf(error);
  if (error.code !== "ENOSPC" && error.code !== "EDQUOT")
    return refusal("cannot write it: " + reason + ": " + chooseAnotherFolder, "output", file, error);
  return refusal("cannot write it: " + reason + " (the installer takes " + core.sizeInWords(installerSize) +
                 "): free some space there, or " + chooseAnotherFolder, "output", file, error);
}

function cannotPutInPlace(file, error) {
  let advice = chooseAnotherFolder;
  if (error.code === "EISDIR" || error.code === "ENOTEMPTY")
    advice = "move that folder away, or " + advice;
  else if (error.code === "EBUSY" || error.code === "ETXTBSY")
    advice = "close the program that has it open, or " + advice;
  return refusal("cannot put it in place: " + reasonOf(error) + ": " + advice, "output", file, error);
}

function checkPath(what, value) {
  if (typeof value !== "string" || value === "")
    throw new TypeError("skinpack.packFile: " + what + " must be a path, a string that is not empty, not " +
                        (value === "" ? "an empty string" : util.inspect(value, { depth: 0 })));
}

// Makes the output folder with its parents, as skinpack's -o does, one at a
// time from the first that is missing.
async function makeFolder(folder) {
  const cannotMake = (error) =>
    refusal("cannot create this folder: " + reasonOf(error) + ": " + chooseAnotherFolder, "output", folder, error);
  const missing = [];
  for (let at = folder; ; at = path.dirname(at)) {
    let stat;
    try {
      stat = await fs.promises.stat(at);
    } catch (error) {
      // Not there, or under a file: its parent tells.
      if ((error.code === "ENOENT" || error.code === "ENOTDIR") && path.dirname(at) !== at) {
        missing.unshift(at);
        continue;
      }
      throw cannotMake(error);
    }
    if (stat.isDirectory())
      break;
    if (at === folder)
      throw refusal("this is a file, not a folder: " + chooseAnotherFolder, "output", folder);
    throw refusal("cannot create this folder: " + at + " is a file, not a folder: " + chooseAnotherFolder, "output",
                  folder);
  }
  for (const at of missing) {
    try {
      await fs.promises.mkdir(at);
    } catch (error) {
      if (error.code !== "EEXIST")
        throw cannotMake(error);
    }
  }
}

// Writes all of `length` bytes of `buffer` at `position`.
async function writeAll(out, buffer, length, position) {
  for (let done = 0; done < length;) {
    const { bytesWritten } = await out.write(buffer, done, length - done, position + done);
    done += bytesWritten;
  }
}

// The skin in pieces through the packing core into the file `out`: the
// skin's bytes at `headSize`, the tail and then the head (with the checksum)
// last. While a piece is summed and written, the next is read into the other
// buffer. A skin that cannot be read to its end, or gives more or fewer bytes
// than it had when it was opened, is refused as the core refuses it.
async function streamSkin(skin, skinPath, size, steps, out, target) {
  const buffers = [Buffer.allocUnsafe(pieceSize), Buffer.allocUnsafe(pieceSize)];
  // Each read and write settles as { bytes } or { error }, never rejects: a
  // failure is taken up when it is awaited.
  const read = (buffer, position) =>
    skin.read(buffer, 0, pieceSize, position).then((done) => ({ bytes: done.bytesRead }), (error) => ({ error }));
  const write = (buffer, length, position) =>
    writeAll(out, buffer, length, position).then(() => ({}), (error) => ({ error }));
  const unreadable = (error) => refusal(steps.giveUp().refusal, "read", skinPath, error);

  let reading = read(buffers[0], 0);
  let writing = Promise.resolve({});
  let position = 0;
  for (let turn = 0; ; turn = 1 - turn) {
    const piece = await reading;
    if (piece.error !== undefined) {
      await writing;
      throw unreadable(piece.error);
    }
    if (piece.bytes !== 0) {
      try {
        steps.add(buffers[turn].subarray(0, piece.bytes));
      } catch (refused) {
        await writing;
        refused.path = skinPath;
        throw refused;
      }
    }
    const written = await writing;
    if (written.error !== undefined)
      throw cannotWrite(target, written.error, steps.installerSize);
    if (piece.bytes === 0)
      break;
    writing = write(buffers[turn], piece.bytes, steps.headSize + position);
    position += piece.bytes;
    reading = read(buffers[1 - turn], position);
  }
  // All of it read, and not changed since it was opened.
  let now;
  try {
    now = await skin.stat();
  } catch (error) {
    throw unreadable(error);
  }
  if (now.size !== size)
    throw unreadable();
  let ends;
  try {
    ends = steps.end();
  } catch (refused) {
    refused.path = skinPath;
    throw refused;
  }
  try {
    await writeAll(out, ends.tail, ends.tail.length, ends.head.length + size);
    await writeAll(out, ends.head, ends.head.length, 0);
  } catch (error) {
    throw cannotWrite(target, error, steps.installerSize);
  }
}

// Writes the installer for the skin file at `skinPath` into the folder
// `outputFolder` (made, with its parents, when missing), as the skinpack
// program does: the skin is read in pieces, the installer written to a
// temporary file in that folder and renamed into place when complete, so
// that nothing is left of it when it fails; an installer of the same name
// is replaced. Resolves with the installer's path; rejects with a
// SkinpackRefusal whose message is skinpack's reason and whose `path` names
// the file or folder at fault.
async function packFile(skinPath, outputFolder) {
  checkPath("skinPath", skinPath);
  checkPath("outputFolder", outputFolder);
  // The skin's name is its file's name; a path that ends in a separator
  // names none, and is told a folder.
  const name = /[/\\]$/.test(skinPath) ? "" : path.basename(skinPath);
  if (name !== "") {
    const refused = core.check(name, 1);
    if (refused !== null && refused.about === "name")
      throw refusal(refused.reason, refused.about, skinPath);
  }

  // Opened without waiting for a writer, should it be a pipe.
  let skin;
  try {
    skin = await fs.promises.open(skinPath, fs.constants.O_RDONLY | fs.constants.O_NONBLOCK);
  } catch (error) {
    throw cannotRead(skinPath, error);
  }
  let out = null;
  let temporary = null;
  try {
    let stat;
    try {
      stat = await skin.stat();
    } catch (error) {
      throw cannotRead(skinPath, error);
    }
    if (stat.isDirectory())
      throw refusal("this is a folder, not a file: choose the files in it", "file", skinPath);
    if (!stat.isFile())
      throw refusal("this is not a file on disk (a device, a pipe or a socket): choose a file", "file", skinPath);
    let steps;
    try {
      steps = packInSteps(name, stat.size, null);
    } catch (refused) {
      refused.path = skinPath;
      throw refused;
    }
    try {
      await makeFolder(outputFolder);
      const target = path.join(outputFolder, steps.fileName);
      temporary = path.join(outputFolder, ".skinpack-" + crypto.randomBytes(8).toString("hex") + ".tmp");
      try {
        out = await fs.promises.open(temporary, "wx", installerMode);
      } catch (error) {
        temporary = null;
        throw refusal("cannot write into its folder: " + reasonOf(error) + ": " + chooseAnotherFolder, "output",
                      target, error);
      }
      await streamSkin(skin, skinPath, stat.size, steps, out, target);
      try {
        await out.close();
      } catch (error) {
        throw cannotWrite(target, error, steps.installerSize);
      } finally {
        out = null;
      }
      try {
        await fs.promises.rename(temporary, target);
      } catch (error) {
        throw cannotPutInPlace(target, error);
      }
      temporary = null;
      return target;
    } finally {
      steps.giveUp();
    }
  } finally {
    await skin.close().catch(() => {});
    if (out !== null)
      await out.close().catch(() => {});
    if (temporary !== null)
      await fs.promises.unlink(temporary).catch(() => {});
  }
}

module.exports = {};
module.exports.pack = core.pack;
module.exports.packFile = packFile;
module.exports.verify = core.verify;
module.exports.extract = core.extract;
module.exports.maxSkinSize = core.maxSkinSize;
module.exports.SkinpackRefusal = SkinpackRefusal;
