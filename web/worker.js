// The web page's worker: packs the skin file the page posts, away from the
// page so that a large skin does not hold it up. It runs the module's loader
// and web/api.js before this (the build puts them together), so `skinpack`
// is the packing core.
//
// The page posts { file }, the next only after the answer, which is
// { fileName, installer, sizeInWords } (installer: a Blob; sizeInWords: its
// size in words) or
// { refusal, about, size }.

self.onmessage = function (event) {
  packFile(event.data.file);
};

async function packFile(file) {
  // The checks on the name and size come first: a file that fails them is
  // refused without a byte of it being read.
  var refused = skinpack.check(file.name, file.size);
  if (refused !== null) {
    self.postMessage({
      refusal: refused.reason,
      about: refused.about,
      size: file.size,
    });
    return;
  }
  var installer;
  try {
    // Read whole, then copied into the module's memory: of the ways to read
    // a file in a worker, the quickest.
    var bytes = new Uint8Array(await file.arrayBuffer());
    installer = skinpack.packWith(
      file.name,
      bytes.length,
      function (view) {
        view.set(bytes);
        bytes = null;
      },
      function (view) {
        return new Blob([view], { type: "application/octet-stream" });
      }
    );
  } catch (e) {
    var about = e.about;
    if (about === undefined)
      about = e.name === "NotReadableError" || e.name === "NotFoundError" ? "read" : "page";
    self.postMessage({ refusal: e.message, about: about, size: file.size });
    return;
  }
  self.postMessage({
    fileName: installer.fileName,
    installer: installer.bytes,
    sizeInWords: skinpack.sizeInWords(installer.bytes.size),
  });
}
