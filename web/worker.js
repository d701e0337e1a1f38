// The web page's worker: packs the skin file the page posts, away from the
// page so that a large skin does not hold it up. It runs the module's loader
// and web/api.js before this (the build puts them together), so `skinpack`
// is the packing core.
//
// The skin is never held whole, here or in the page: the worker reads it in
// pieces into one buffer, which the core sums for the installer's checksum
// as its streaming writer does, and lets go, and the installer it hands back is a Blob made of
// the installer's head, the chosen file itself and its tail. Saving the
// download reads the skin from its file again.
//
// The page posts, one at a time (the next only after the answer):
//   { file, icon }  icon: null or the bytes of a .ico file already checked.
//     While it reads: { progress: bytes read so far } now and then. Then
//     { fileName, installer, sizeInWords } (installer: a Blob; sizeInWords:
//     its size in words) or { refusal, about, size }.
//   { installer }  an installer (a .exe file) to check, not pack. While it
//     reads: { progress } as above. Then { verdict } (the core's: { genuine,
//     words, skinName, skinSize, skinSha256, version, ownIcon, signed }),
//     with, for a genuine installer, { skin, skinSizeInWords } (skin: a Blob,
//     the slice of the installer's file that is the skin); or { refusal,
//     about, size } when it could not be read.
//   { iconFile }  a .ico file the author chose: answered { iconRefusal }
//     (null when it can be the installers' icon) and, when it can, { icon }:
//     its bytes.

// Pieces of this size keep the worker's memory small, and reading them into
// one buffer that goes round is as quick as reading the skin whole.
var pieceSize = 4 << 20;
// An installer checked is read from its file this much at a time: each read
// makes a buffer of its own (see stirCollector).
var readWindow = 1 << 20;
// The largest icon file read: as the command line reads at most.
var maxIconFileSize = 16 << 20;
// Progress is told at most this often (ms).
var progressEvery = 100;

self.onmessage = function (event) {
  if (event.data.iconFile !== undefined)
    checkIconFile(event.data.iconFile);
  else if (event.data.installer !== undefined)
    checkInstaller(event.data.installer);
  else
    packFile(event.data.file, event.data.icon);
};

// True when `file` can no longer be read as it was chosen: deleted, moved or
// changed since. (A file the browser could not find when it took its size
// shows a size of 0: reading it whole tells it from an empty one, where a
// slice of it would not.)
function unreadable(file) {
  try {
    new FileReaderSync().readAsArrayBuffer(file);
    return false;
  } catch (e) {
    return true;
  }
}

// The one buffer the pieces are read into, kept for the worker's life: a
// read into a fresh buffer for each file now and then never answers, for a
// small file read after a large one (Chromium 156). A read that failed took
// the buffer with it; the next file gets a new one.
var pieceBuffer = null;

// The skin's bytes in pieces, read into that buffer: `use(view)` gets each
// piece, which is valid until it returns. A piece that cannot be read (the
// file changed, moved or was deleted since it was chosen: the browser says
// "network error" or names no reason) throws { about: "read" }.
async function readInPieces(file, use) {
  var buffer = pieceBuffer !== null && pieceBuffer.byteLength === pieceSize ? pieceBuffer : new ArrayBuffer(pieceSize);
  pieceBuffer = null;
  var reader = file.stream().getReader({ mode: "byob" });
  try {
    for (;;) {
      var read;
      try {
        read = await reader.read(new Uint8Array(buffer));
      } catch (e) {
        throw { about: "read" };
      }
      if (read.value !== undefined)
        buffer = read.value.buffer;
      if (read.done) {
        pieceBuffer = buffer;
        return;
      }
      use(read.value);
    }
  } finally {
    reader.releaseLock();
  }
}

async function packFile(file, icon) {
  var size = file.size;
  // The checks on the name and size come first: a file that fails them is
  // refused without a byte of it being read.
  var refused = skinpack.check(file.name, size);
  if (refused !== null) {
    if (refused.about === "size" && size === 0 && unreadable(file))
      refused = { reason: "", about: "read" };
    self.postMessage({ refusal: refused.reason, about: refused.about, size: size });
    return;
  }
  var at = 0;
  var told = performance.now();
  var installer;
  var steps = null;
  try {
    steps = skinpack.packInSteps(file.name, size, icon);
    await readInPieces(file, function (piece) {
      steps.add(piece);
      at += piece.length;
      var now = performance.now();
      if (now - told >= progressEvery) {
        told = now;
        self.postMessage({ progress: at });
      }
    });
    installer = steps.end();
  } catch (e) {
    if (steps !== null)
      steps.giveUp();
    // A file changed, moved or deleted since it was chosen: the browser's
    // own words for that say nothing a user can act on; the page has its
    // own.
    var about = e.about;
    if (about === undefined)
      about = e.name === "NotReadableError" || e.name === "NotFoundError" ? "read" : "page";
    self.postMessage({ refusal: about === "read" ? "" : e.message, about: about, size: size });
    return;
  }
  var blob = new Blob([installer.head, file, installer.tail], { type: "application/octet-stream" });
  self.postMessage({
    fileName: installer.fileName,
    installer: blob,
    sizeInWords: skinpack.sizeInWords(blob.size),
  });
}

function checkIconFile(file) {
  var answer;
  try {
    if (file.size > maxIconFileSize) {
      answer = {
        iconRefusal: "the file is " + skinpack.sizeInWords(file.size) + ", more than the " +
          skinpack.sizeInWords(maxIconFileSize) + " it may be: choose the right file",
      };
    } else {
      var bytes = new Uint8Array(new FileReaderSync().readAsArrayBuffer(file));
      var refused = skinpack.checkIcon(bytes);
      answer = refused === null ? { iconRefusal: null, icon: bytes } : { iconRefusal: refused.reason };
    }
  } catch (e) {
    answer = { iconRefusal: "", about: "read" };
  }
  self.postMessage(answer);
}

// Each read of FileReaderSync makes a buffer of its own, which goes, with
// the slice it was read from, only when the garbage collector runs; their
// size alone does not make it run soon, and those of an installer of a
// gigabyte piled up to 500 MiB in the page (Chromium 156). A little
// short-lived garbage after each read makes the young generation's
// collection run every few reads, and the buffers go with it: the page
// stays near 200 MiB.
function stirCollector() {
  var litter = [];
  for (var i = 0; i < 20000; i++)
    litter.push({ at: i });
  return litter.length;
}

// An installer's bytes for the core, read where they are: the core asks for
// its head and then for pieces, which are read from the file in windows of
// `readWindow` (a slice at a time, FileReaderSync: the core's reads are
// synchronous), so that the installer is never held whole. False when the
// file cannot be read (changed, moved or deleted since it was chosen).
function fileReader(file, progress) {
  var reader = new FileReaderSync();
  var held = null, heldAt = 0;
  return function (offset, view) {
    var count = view.length;
    if (held === null || offset < heldAt || offset + count > heldAt + held.length) {
      heldAt = offset;
      var end = Math.min(file.size, offset + Math.max(count, readWindow));
      held = new Uint8Array(reader.readAsArrayBuffer(file.slice(offset, end)));
      stirCollector();
      if (held.length !== end - offset) {
        held = null;
        return false;
      }
      progress(end);
    }
    view.set(held.subarray(offset - heldAt, offset - heldAt + count));
    return true;
  };
}

function checkInstaller(file) {
  var size = file.size;
  var told = performance.now();
  var answer;
  try {
    if (size === 0 && unreadable(file))
      throw { about: "read" };
    answer = skinpack.inspect(size, file.name, fileReader(file, function (at) {
      var now = performance.now();
      if (now - told >= progressEvery) {
        told = now;
        self.postMessage({ progress: at });
      }
    }));
  } catch (e) {
    var about = e.about !== undefined ? e.about : "page";
    self.postMessage({ refusal: about === "read" ? "" : e.message, about: about, size: size });
    return;
  }
  // A file that could not be read to its end changed after it was chosen:
  // the page says so in its own words.
  if (answer.code === "unreadable") {
    self.postMessage({ refusal: "", about: "read", size: size });
    return;
  }
  var verdict = {
    genuine: answer.code === "genuine",
    words: answer.words,
    skinName: answer.skinName,
    skinSize: answer.skinSize,
    skinSha256: answer.skinSha256,
    version: answer.version,
    ownIcon: answer.ownIcon,
    signed: answer.signed,
  };
  if (!verdict.genuine) {
    self.postMessage({ verdict: verdict });
    return;
  }
  // The skin is the slice of the file it lies in: saving it reads it from
  // the file again.
  self.postMessage({
    verdict: verdict,
    skin: file.slice(answer.skinOffset, answer.skinOffset + answer.skinSize, "application/octet-stream"),
    skinSizeInWords: skinpack.sizeInWords(answer.skinSize),
  });
}
