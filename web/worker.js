// The web page's worker: packs the skin files the page posts, one at a time,
// away from the page so that a large skin does not hold it up. It runs the
// module's loader and web/api.js before this (the build puts them together),
// so `skinpack` is the packing core.
//
// The page posts { id, file }; the answer is { id, fileName, installer }
// (installer: a Blob) or { id, refusal, about, size, maxSkinSize }.

// The skin is read in pieces straight into the module's memory.
var pieceSize = 16 << 20;

self.onmessage = function (event) {
  var id = event.data.id;
  var file = event.data.file;
  var refused = skinpack.check(file.name, file.size);
  if (refused !== null) {
    self.postMessage({
      id: id,
      refusal: refused.reason,
      about: refused.about,
      size: file.size,
      maxSkinSize: skinpack.maxSkinSize,
    });
    return;
  }
  var installer;
  try {
    var reader = new FileReaderSync();
    installer = skinpack.packWith(
      file.name,
      file.size,
      function (view) {
        for (var at = 0; at < file.size; at += pieceSize)
          view.set(new Uint8Array(reader.readAsArrayBuffer(file.slice(at, at + pieceSize))), at);
      },
      function (view) {
        return new Blob([view], { type: "application/octet-stream" });
      }
    );
  } catch (e) {
    var about = e.about;
    if (about === undefined)
      about = e.name === "NotReadableError" || e.name === "NotFoundError" ? "read" : "page";
    self.postMessage({ id: id, refusal: e.message, about: about, size: file.size });
    return;
  }
  self.postMessage({ id: id, fileName: installer.fileName, installer: installer.bytes });
};
