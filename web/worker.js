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
//   { iconFile }  a .ico file the author chose: answered { iconRefusal }
//     (null when it can be the installers' icon) and, when it can, { icon }:
//     its bytes.

// Pieces of this size keep the worker's memory small, and reading them into
// one buffer that goes round is as quick as reading the skin whole.
var pieceSize = 4 << 20;
// The largest icon file read: as the command line reads at most.
var maxIconFileSize = 16 << 20;
// Progress is told at most this often (ms).
var progressEvery = 100;

self.onmessage = function (event) {
  if (event.data.iconFile !== undefined)
    checkIconFile(event.data.iconFile);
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
