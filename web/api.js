// skinpack's JavaScript face, appended to the WebAssembly module's loader
// (emcc --post-js), so that `Module` is the loaded module. The same code
// serves Node, a browser page or worker that bundles the npm package, and the
// web page's worker (web/worker.js). It only moves bytes into the module and
// the installer out of it: every check and every byte of the installer is
// the core's (web/binding.cpp). The skin is never copied into the module
// whole: it passes through in pieces for the installer's checksum, so the
// module's memory stays small whatever the size of the skins packed.

var skinpack = (function () {
  "use strict";

  // The module's memory for the skin is one piece of this size at a time.
  var pieceSize = 4 << 20;

  // The Error thrown (or a Promise rejected with) when a skin cannot make an
  // installer: its message is the reason, word for word what the skinpack
  // program prints; `about` says what the reason is about ("name", "size",
  // "skin", "read", "stub", "icon", "memory"; for packFile also "file" and
  // "output"; for extract "installer", one that is not genuine), and `path`
  // (packFile) names the file or folder at fault.
  class SkinpackRefusal extends Error {
    constructor(reason, about, path) {
      super(reason);
      this.about = about;
      if (path !== undefined)
        this.path = path;
    }
  }
  Object.defineProperty(SkinpackRefusal.prototype, "name",
                        { value: "SkinpackRefusal", writable: true, configurable: true });

  function refusalError(answer) {
    return new SkinpackRefusal(answer.refusal, answer.about);
  }

  // A value as a TypeError names it: "undefined", "the number 42", "an Array".
  function described(value) {
    if (value === undefined || value === null)
      return String(value);
    var type = typeof value;
    if (type === "number" || type === "boolean" || type === "bigint")
      return "the " + type + " " + String(value);
    if (type === "string")
      return "the string " + JSON.stringify(value);
    if (type === "symbol" || type === "function")
      return "a " + type;
    var kind = value.constructor && typeof value.constructor.name === "string" && value.constructor.name !== ""
      ? value.constructor.name
      : Object.prototype.toString.call(value).slice(8, -1);
    return (/^[AEIO]/.test(kind) ? "an " : "a ") + kind;
  }

  // Throws a TypeError unless `name` is a skin file's name: a string with
  // no folder in it. What the name itself may hold is the core's to say.
  function checkName(caller, name) {
    if (typeof name !== "string")
      throw new TypeError(caller + ": name must be the skin file's name, a string, not " + described(name));
    var slash = Math.max(name.lastIndexOf("/"), name.lastIndexOf("\\"));
    if (slash >= 0)
      throw new TypeError(caller + ": name must be the skin file's name without its folder, not " +
                          JSON.stringify(name) + ": pass the file's name without its folder (" +
                          JSON.stringify(name.slice(slash + 1)) + "; path.basename(skinPath) gives it)");
  }

  // The skin's bytes as a Uint8Array: `bytes` is one (a Buffer is one), or
  // an ArrayBuffer; anything else is a TypeError. (Checked by their tags, so
  // that bytes made in another realm, a vm context or a frame, pass too.)
  function skinBytes(caller, bytes) {
    var tag = Object.prototype.toString.call(bytes);
    if (tag === "[object Uint8Array]" && ArrayBuffer.isView(bytes))
      return bytes;
    if (tag === "[object ArrayBuffer]")
      return new Uint8Array(bytes);
    throw new TypeError(caller + ": bytes must be a Uint8Array (a Buffer is one) or an ArrayBuffer, not " +
                        described(bytes));
  }

  // null when a skin file of this name and size can be packed, else
  // { reason, about }: the checks made before any byte is read.
  function check(name, size) {
    var answer = Module.check(String(name), size);
    return answer.refusal === undefined ? null : { reason: answer.refusal, about: answer.about };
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
  // replaces the installer's icon. Returns { fileName, headSize,
  // installerSize, add, end, giveUp }: add(bytes) takes the skin's next bytes (a Uint8Array, copied
  // into the module in pieces and let go), end() answers { fileName, head,
  // tail }: the installer is `head` (headSize bytes), then the skin's bytes
  // as added, then `tail`. Every call throws a SkinpackRefusal with the
  // core's reason when it refuses the skin; a skin that gives more or fewer
  // bytes than `size` is refused with about "read". giveUp() ends a packing
  // that will not be ended (the skin could not be read), and is harmless
  // after end() or a refusal. Several skins may be packed at once.
  function packInSteps(name, size, icon) {
    var answer = withBytes(icon || null, function (iconAt, iconSize) {
      return Module.begin(String(name), size, iconAt, iconSize);
    });
    if (answer.refusal !== undefined)
      throw refusalError(answer);
    var packing = answer.packing, ended = false;
    var at = 0, capacity = 0;
    function release() {
      if (at !== 0)
        Module._free(at);
      at = 0;
      capacity = 0;
    }
    function giveUp() {
      release();
      if (ended)
        return null;
      ended = true;
      return Module.giveUp(packing);
    }
    return {
      fileName: answer.fileName,
      headSize: answer.headSize,
      installerSize: answer.installerSize,
      add: function (bytes) {
        for (var from = 0; from < bytes.length; from += pieceSize) {
          var piece = bytes.subarray(from, from + pieceSize);
          if (piece.length > capacity) {
            release();
            at = Module._malloc(piece.length);
            if (at === 0) {
              giveUp();
              throw refusalError({ refusal: "there is not enough memory for the skin here", about: "memory" });
            }
            capacity = piece.length;
          }
          Module.HEAPU8.set(piece, at);
          if (!Module.sum(packing, at, piece.length))
            throw refusalError(giveUp());
        }
      },
      end: function () {
        release();
        ended = true;
        var done = Module.end(packing);
        if (done.refusal !== undefined)
          throw refusalError(done);
        return { fileName: done.fileName, head: done.head, tail: done.tail };
      },
      giveUp: giveUp,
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
  // such as a Node Buffer, or an ArrayBuffer): { fileName: "setup
  // [<name>].exe", bytes }, bytes a Uint8Array of an ArrayBuffer of its own.
  function pack(name, bytes) {
    checkName("skinpack.pack", name);
    var skin = skinBytes("skinpack.pack", bytes);
    var steps = packInSteps(name, skin.length, null);
    var ends;
    try {
      steps.add(skin);
      ends = steps.end();
    } finally {
      steps.giveUp();
    }
    var installer = new Uint8Array(ends.head.length + skin.length + ends.tail.length);
    installer.set(ends.head, 0);
    installer.set(skin, ends.head.length);
    installer.set(ends.tail, ends.head.length + skin.length);
    return { fileName: ends.fileName, bytes: installer };
  }

  // ---- Reading an installer back ----

  // The core's verdict on an installer of `size` bytes named `fileName` (""
  // for bytes with no name), whose bytes `read(offset, view)` puts into
  // `view` (a Uint8Array of the module's memory, valid until it returns),
  // answering true, or false when they could not be read. The core asks for
  // the installer's head and then pieces of it, never for all of it at once.
  // Answers the binding's { code, words, skinName, skinSize, skinOffset,
  // skinSha256, version, ownIcon, signed }; throws a SkinpackRefusal when the
  // module's memory ran out.
  function inspect(size, fileName, read) {
    var answer = Module.verify(size, String(fileName), function (offset, at, count) {
      try {
        return read(offset, Module.HEAPU8.subarray(at, at + count)) === true;
      } catch (e) {
        // A read that throws is a read that failed: nothing may unwind
        // through the core.
        return false;
      }
    });
    if (answer.refusal !== undefined)
      throw refusalError(answer);
    return answer;
  }

  // The installer's file name, or its path, from which the installer takes
  // its skin's name: "" when left out.
  function installerName(caller, fileName) {
    if (fileName === undefined)
      return "";
    if (typeof fileName !== "string")
      throw new TypeError(caller + ": fileName must be the installer's file name (or its path), a string, or left " +
                          "out, not " + described(fileName));
    return fileName;
  }

  function fromBytes(bytes) {
    return function (offset, view) {
      if (offset + view.length > bytes.length)
        return false;
      view.set(bytes.subarray(offset, offset + view.length));
      return true;
    };
  }

  // Whether the installer `bytes` (a Uint8Array or an ArrayBuffer), named
  // `fileName` when it has a name, is genuine: byte for byte what skinpack
  // makes from the skin it carries (and its icon) with a stub it knows, a
  // signature set aside. { genuine: true, reason: null, skinName, skinSize,
  // skinSha256, version, ownIcon, signed }, or { genuine: false, reason } with
  // the core's words and the facts null: nothing in a file that is not
  // genuine is vouched for.
  function verify(bytes, fileName) {
    var installer = skinBytes("skinpack.verify", bytes);
    var answer = inspect(installer.length, installerName("skinpack.verify", fileName), fromBytes(installer));
    if (answer.code !== "genuine")
      return { genuine: false, reason: answer.words, skinName: null, skinSize: null, skinSha256: null, version: null,
               ownIcon: null, signed: null };
    return { genuine: true, reason: null, skinName: answer.skinName, skinSize: answer.skinSize,
             skinSha256: answer.skinSha256, version: answer.version, ownIcon: answer.ownIcon,
             signed: answer.signed };
  }

  // The skin a genuine installer carries: { name, bytes }, bytes a Uint8Array
  // of an ArrayBuffer of its own. An installer that is not genuine gives no
  // skin: a SkinpackRefusal with the verdict's words, about "installer".
  function extract(bytes, fileName) {
    var installer = skinBytes("skinpack.extract", bytes);
    var answer = inspect(installer.length, installerName("skinpack.extract", fileName), fromBytes(installer));
    if (answer.code !== "genuine")
      throw new SkinpackRefusal(answer.words, "installer");
    var skin = new Uint8Array(answer.skinSize);
    skin.set(installer.subarray(answer.skinOffset, answer.skinOffset + answer.skinSize));
    return { name: answer.skinName, bytes: skin };
  }

  return {
    pack: pack,
    packInSteps: packInSteps,
    verify: verify,
    extract: extract,
    inspect: inspect,
    check: check,
    checkIcon: checkIcon,
    SkinpackRefusal: SkinpackRefusal,
    // A size as the packing code words it in its refusals ("61 KiB").
    sizeInWords: function (bytes) { return Module.sizeInWords(bytes); },
    // The module is ready by now: it is compiled as it loads.
    maxSkinSize: Module.maxSkinSize(),
  };
})();

// CommonJS (Node, and bundlers for the browser): the package's exports,
// named one by one so that an ES module's `import { pack } from "skinpack"`
// finds them too. The package's Node entry (web/npm/index.js) adds packFile
// from packInSteps, check and sizeInWords, which are not the package's.
if (typeof module !== "undefined" && module.exports) {
  module.exports = {};
  module.exports.pack = skinpack.pack;
  module.exports.verify = skinpack.verify;
  module.exports.extract = skinpack.extract;
  module.exports.maxSkinSize = skinpack.maxSkinSize;
  module.exports.SkinpackRefusal = skinpack.SkinpackRefusal;
  // Where there is no file system (a bundle for the browser), packFile
  // says so; Node's entry replaces it.
  module.exports.packFile = function packFile() {
    return Promise.reject(new Error("skinpack.packFile reads and writes files, which needs Node: " +
                                    "here, read the skin's bytes and use skinpack.pack"));
  };
  // For the Node entry, not enumerated: not the package's API.
  ["packInSteps", "check", "sizeInWords"].forEach(function (name) {
    Object.defineProperty(module.exports, name, { value: skinpack[name] });
  });
}
