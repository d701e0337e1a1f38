// skinpack's JavaScript face, appended to the WebAssembly module's loader
// (emcc --post-js), so that `Module` is the loaded module. The same code
// serves Node (module.exports) and the web page's worker (web/worker.js).
// It only moves bytes into the module and the installer out of it: every
// check and every byte of the installer is the core's (web/binding.cpp).

var skinpack = (function () {
  "use strict";

  // An Error whose message is the core's reason; `about` says what it is
  // about ("name", "size", "skin", "stub" or "memory").
  function refusalError(answer) {
    var error = new Error(answer.refusal);
    error.about = answer.about;
    return error;
  }

  // null when a skin file of this name and size can be packed, else
  // { reason, about }: the checks made before any byte is read.
  function check(name, size) {
    var answer = Module.check(String(name), size);
    return answer.refusal === undefined ? null : { reason: answer.refusal, about: answer.about };
  }

  // Packs a skin of `size` bytes that `fill(view)` copies into `view`, a
  // Uint8Array of the module's memory. Returns { fileName, bytes } where
  // bytes is what `take(view)` makes of a view of the installer (by
  // default, a copy). Throws an Error with the core's reason when it
  // refuses the skin.
  function packWith(name, size, fill, take) {
    name = String(name);
    var before = check(name, size);
    if (before !== null)
      throw refusalError({ refusal: before.reason, about: before.about });
    var at = Module._malloc(size);
    if (at === 0)
      throw refusalError({ refusal: "there is not enough memory for the skin here", about: "memory" });
    try {
      fill(Module.HEAPU8.subarray(at, at + size));
      var answer = Module.pack(name, at, size);
      if (answer.refusal !== undefined)
        throw refusalError(answer);
      return { fileName: answer.fileName, bytes: (take || copy)(answer.bytes) };
    } finally {
      Module._free(at);
      Module.release();
    }
  }

  function copy(view) {
    return view.slice();
  }

  // Runs `use(at)` with `bytes` (a Uint8Array, possibly empty) copied into
  // the module's memory at `at` (0 when empty), and frees them after.
  function withBytes(bytes, use) {
    if (bytes === null || bytes.length === 0)
      return use(0, 0);
    var at = Module._malloc(bytes.length);
    if (at === 0)
      throw refusalError({ refusal: "there is not enough memory here", about: "memory" });
    try {
      Module.HEAPU8.set(bytes, at);
      return use(at, bytes.length);
    } finally {
      Module._free(at);
    }
  }

  // Packs a skin of `size` bytes in steps, as its bytes come, without ever
  // holding it whole. `icon` (a Uint8Array of a .ico file, or null)
  // replaces the installer's icon. Returns { fileName, add, end }: add(bytes)
  // takes the skin's next bytes (a Uint8Array, copied into the module and
  // let go), end() answers { fileName, head, tail }: the installer is
  // `head`, then the skin's bytes as added, then `tail`. Every call throws
  // an Error with the core's reason when it refuses the skin; one that
  // gives more or fewer bytes than `size` is refused with about "read".
  // Only one skin is packed at a time.
  function packInSteps(name, size, icon) {
    var answer = withBytes(icon || null, function (iconAt, iconSize) {
      return Module.begin(String(name), size, iconAt, iconSize);
    });
    if (answer.refusal !== undefined)
      throw refusalError(answer);
    var at = 0, capacity = 0;
    function release() {
      if (at !== 0)
        Module._free(at);
      at = 0;
      capacity = 0;
    }
    return {
      fileName: answer.fileName,
      add: function (bytes) {
        if (bytes.length > capacity) {
          release();
          at = Module._malloc(bytes.length);
          if (at === 0)
            throw refusalError({ refusal: "there is not enough memory for the skin here", about: "memory" });
          capacity = bytes.length;
        }
        Module.HEAPU8.set(bytes, at);
        if (!Module.sum(at, bytes.length)) {
          release();
          Module.end();
          throw refusalError({ refusal: "the skin file changed while it was read", about: "read" });
        }
      },
      end: function () {
        release();
        var done = Module.end();
        if (done.refusal !== undefined)
          throw refusalError(done);
        return { fileName: done.fileName, head: done.head, tail: done.tail };
      },
    };
  }

  // null when `bytes` (a Uint8Array) is a .ico file that can be the
  // installers' icon, else { reason, about: "icon" }.
  function checkIcon(bytes) {
    return withBytes(bytes, function (at, size) {
      var answer = Module.checkIcon(at, size);
      return answer === null ? null : { reason: answer.refusal, about: answer.about };
    });
  }

  // The installer for the skin file `name` holding `bytes` (a Uint8Array,
  // such as a Node Buffer): { fileName: "setup [<name>].exe", bytes }.
  function pack(name, bytes) {
    if (!(bytes instanceof Uint8Array))
      throw new TypeError("skinpack.pack: bytes must be a Uint8Array (or a Buffer), not " +
                          Object.prototype.toString.call(bytes));
    return packWith(name, bytes.length, function (view) { view.set(bytes); });
  }

  return {
    pack: pack,
    packWith: packWith,
    packInSteps: packInSteps,
    check: check,
    checkIcon: checkIcon,
    // A size as the packing code words it in its refusals ("61 KiB").
    sizeInWords: function (bytes) { return Module.sizeInWords(bytes); },
    // The module is ready by now: it is compiled as it loads.
    maxSkinSize: Module.maxSkinSize(),
  };
})();

// Node: the package's exports, named one by one so that an ES module's
// `import { pack } from "skinpack"` finds them too.
if (typeof module !== "undefined" && module.exports) {
  module.exports = {};
  module.exports.pack = skinpack.pack;
  module.exports.maxSkinSize = skinpack.maxSkinSize;
}
