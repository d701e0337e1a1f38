// The web page: takes skin files from the file chooser or a drop (a dropped
// folder gives its files), hands them one at a time to the worker
// (skinpack-worker.js holds its code as the function skinpackWorker) and
// shows what became of each: a download link for its installer, or the
// reason it was refused. An installer (a .exe file) chosen or dropped is
// checked instead: the row shows the core's verdict, and for a genuine one
// offers its skin. File names and reasons are put into the page as text,
// never as markup, and each name is isolated from the text around it.
//
// The page holds no skin and no installer: an installer is a Blob of its
// head, the chosen file and its tail (web/worker.js), and a row's link is
// revoked when the row is replaced or the list is cleared.
(function () {
  "use strict";

  var input = document.getElementById("skins");
  var drop = document.getElementById("drop");
  var results = document.getElementById("results");
  var summary = document.getElementById("summary");
  var announce = document.getElementById("announce");
  var downloadAll = document.getElementById("download-all");
  var clear = document.getElementById("clear");
  var iconInput = document.getElementById("icon");
  var iconPreview = document.getElementById("icon-preview");
  var iconStatus = document.getElementById("icon-status");
  var iconRemove = document.getElementById("icon-remove");

  // The rows, in the order shown: { file, key, choice, checks, row, status,
  // state ("waiting", "busy", "written", "refused"; for an installer checked,
  // "genuine" or "not-genuine"), installer, url, fileName, downloaded,
  // replaced }.
  var jobs = [];
  // The files waiting, in order, and the one the worker has.
  var waiting = [];
  var current = null;
  // Each choice or drop is numbered; a choice is announced once, when its
  // last file is done.
  var choices = 0;
  var pendingChoices = {};
  var worker = null;
  var workerUrl = null;
  // Set once a worker has failed: no file is packed after that.
  var broken = false;
  // The author's icon: the bytes of a .ico file the core accepted, or null.
  var icon = null;
  var iconUrl = null;
  var zipUrl = null;

  // ---- Words ----

  function installerFileName(name) {
    return "setup [" + name + "].exe";
  }

  // A file chosen to be checked, not packed: an installer, or any Windows
  // program (no skin file is named so).
  function isInstaller(name) {
    return /\.exe$/i.test(name);
  }

  // Windows does not tell upper from lower case in file names; skin names
  // that can be packed are ASCII.
  function foldedCase(text) {
    return text.replace(/[A-Z]+/g, function (s) { return s.toLowerCase(); });
  }

  // Characters that cannot be seen: control characters, and marks such as
  // the ones that turn text around.
  var invisible = /[\u0000-\u001f\u007f-\u009f\u00ad\u061c\u180e\u200b-\u200f\u202a-\u202e\u2060-\u2064\u2066-\u206f\ufeff\ufff9-\ufffb]/g;

  function codePoint(character) {
    return "U+" + ("000" + character.charCodeAt(0).toString(16).toUpperCase()).slice(-4);
  }

  // The first character of `name` that cannot be seen, as U+XXXX, or null.
  function invisibleCharacter(name) {
    var match = name.match(invisible);
    return match === null ? null : codePoint(match[0]);
  }

  // A file name as the page shows it: each character that cannot be seen
  // as its code point in angle brackets, so that none can hide or turn the
  // name around ("\u202eevo.exe" is shown as "\u27e8U+202E\u27e9evo.exe").
  function shown(name) {
    return name.replace(invisible, function (character) {
      return "\u27e8" + codePoint(character) + "\u27e9";
    });
  }

  // What a refusal means for the person who chose the file, ahead of the
  // packing code's own words, which say why and what to do.
  function leadIn(job, answer) {
    switch (answer.about) {
      case "name":
        var unseen = invisibleCharacter(job.file.name);
        if (unseen !== null)
          return "This file's name holds an invisible character, " + unseen + ", so it cannot be a skin's name.";
        return "This file's name cannot be a skin's name.";
      case "size":
        return answer.size === 0 ? "This file is empty." : "This file is too large.";
      case "same":
        return "Another file of this choice makes an installer of the same name.";
      case "memory":
        return "Your browser ran out of memory for this " + (job.checks ? "installer" : "skin") +
          ". Close other tabs and try again, or use the skinpack program.";
      case "page":
        return "Something went wrong in this page. Reload it and try again.";
      default:
        return "No installer could be made for this file.";
    }
  }

  // What the page says of a checked file whose name holds a character that
  // cannot be seen (such as U+202E, which shows "\u202eevo.exe" as
  // "exe.ove"): empty when it holds none.
  function disguise(name) {
    var unseen = invisibleCharacter(name);
    return unseen === null ? "" : "This file's name holds an invisible character, " + unseen +
      ", which can disguise what a file is. ";
  }

  // The command line's words for a skin whose installer would replace one
  // made before in the same run.
  function sameInstallerWords(fileName, first) {
    var cases = fileName === first.fileName ? "" : " (Windows does not tell upper from lower case in file names)";
    return "its installer \"" + fileName + "\" would replace \"" + first.fileName + "\", made in this choice for " +
      shown(first.file.name) + cases + ": rename one of the two skin files";
  }

  function plural(count, one, many) {
    return count + " " + (count === 1 ? one : many);
  }

  // ---- The list ----

  function isolated(text, className) {
    var bdi = document.createElement("bdi");
    if (className)
      bdi.className = className;
    bdi.textContent = text;
    return bdi;
  }

  function setStatus(job, state, nodes) {
    job.state = state;
    job.row.className = "result " + state + (state === "waiting" ? " busy" : "");
    job.status.replaceChildren.apply(job.status, nodes);
  }

  // Frees what a row holds: its installer, its link, its place in the queue.
  function forget(job) {
    if (job.url !== null)
      URL.revokeObjectURL(job.url);
    job.url = null;
    job.installer = null;
    var at = waiting.indexOf(job);
    if (at >= 0)
      waiting.splice(at, 1);
    if (current === job)
      current.cancelled = true;
  }

  function addFile(file, choice) {
    var key = foldedCase(installerFileName(file.name));
    var job = {
      file: file,
      key: key,
      choice: choice,
      checks: isInstaller(file.name),
      row: document.createElement("li"),
      status: document.createElement("div"),
      state: "waiting",
      installer: null,
      url: null,
      fileName: null,
      downloaded: false,
      replaced: null,
    };
    // The file's size and time now: a file changed after it was chosen is
    // then told apart when it is read.
    job.size = file.size;
    job.modified = file.lastModified;
    job.row.append(isolated(shown(file.name), "file"), job.status);
    setStatus(job, "waiting", [paragraph("status", ["Waiting for its turn\u2026"])]);
    // A file of an earlier choice under the same name: this one takes its
    // row.
    var earlier = null;
    for (var i = 0; i < jobs.length; i++) {
      if (jobs[i].key === key && jobs[i].choice !== choice) {
        earlier = jobs[i];
        break;
      }
    }
    if (earlier !== null) {
      forget(earlier);
      earlier.row.replaceWith(job.row);
      jobs.splice(jobs.indexOf(earlier), 1, job);
      job.replaced = earlier.file.name;
      // Rows of that name further down go too: this one replaces them all.
      for (var j = jobs.length - 1; j >= 0; j--) {
        if (jobs[j] !== job && jobs[j].key === key && jobs[j].choice !== choice) {
          forget(jobs[j]);
          jobs[j].row.remove();
          jobs.splice(j, 1);
        }
      }
    } else {
      jobs.push(job);
      results.append(job.row);
    }
    waiting.push(job);
  }

  function paragraph(className, nodes) {
    var p = document.createElement("p");
    p.className = className;
    p.append.apply(p, nodes);
    return p;
  }

  function addFiles(files) {
    if (files.length === 0)
      return;
    var choice = ++choices;
    pendingChoices[choice] = true;
    for (var i = 0; i < files.length; i++)
      addFile(files[i], choice);
    showSummary();
    next();
  }

  // The visible summary, and once a choice is done, the one announcement of
  // it for screen readers.
  function showSummary() {
    var written = 0, refused = 0, pending = 0, genuine = 0, notGenuine = 0, unchecked = 0, checking = 0;
    jobs.forEach(function (job) {
      if (job.state === "written")
        written++;
      else if (job.state === "refused")
        refused++;
      else if (job.state === "genuine")
        genuine++;
      else if (job.state === "not-genuine")
        notGenuine++;
      else if (job.state === "unchecked")
        unchecked++;
      else if (job.checks)
        checking++;
      else
        pending++;
    });
    var text;
    if (jobs.length === 0)
      text = "None yet: choose a skin file above.";
    else {
      var parts = [];
      var checks = genuine + notGenuine + unchecked + checking;
      if (written + refused + pending > 0 || checks === 0) {
        var made = plural(written, "installer", "installers") + " ready";
        if (refused > 0)
          made += ", " + refused + " refused";
        if (pending > 0)
          made += ", " + pending + " still to make";
        parts.push(made + ".");
      }
      if (checks > 0) {
        var checked = plural(checks, "installer", "installers") + " checked: " + genuine + " genuine";
        if (notGenuine > 0)
          checked += ", " + notGenuine + " not genuine";
        if (unchecked > 0)
          checked += ", " + unchecked + " not read";
        if (checking > 0)
          checked += ", " + checking + " still to check";
        parts.push(checked + ".");
      }
      text = parts.join(" ");
    }
    summary.textContent = text;
    downloadAll.disabled = written === 0;
    clear.disabled = jobs.length === 0;
    for (var choice in pendingChoices) {
      var done = jobs.every(function (job) {
        return String(job.choice) !== choice || (job.state !== "waiting" && job.state !== "busy");
      });
      if (done) {
        delete pendingChoices[choice];
        announce.textContent = text;
      }
    }
  }

  // ---- The worker ----

  function startWorker() {
    worker = new Worker(workerUrl);
    worker.onmessage = function (event) {
      var answer = event.data;
      if (answer.iconRefusal !== undefined) {
        iconChecked(answer);
        return;
      }
      var job = current;
      if (answer.progress !== undefined) {
        if (job !== null && !job.cancelled)
          showProgress(job, answer.progress);
        return;
      }
      current = null;
      if (!job.cancelled)
        finish(job, answer);
      next();
    };
    worker.onerror = function (event) {
      event.preventDefault();
      broken = true;
      if (current !== null) {
        finish(current, { refusal: "the packing code stopped working", about: "page" });
        current = null;
      }
      next();
    };
  }

  // Hands the next file to the worker when it has none.
  function next() {
    if (current !== null)
      return;
    while (waiting.length > 0) {
      var job = waiting.shift();
      if (broken) {
        finish(job, { refusal: "the packing code stopped working", about: "page" });
        continue;
      }
      // An earlier file of the same choice made an installer of this name:
      // refused as the command line refuses it.
      var first = jobs.find(function (other) {
        return other !== job && other.choice === job.choice && other.key === job.key && other.state === "written";
      });
      if (first !== undefined && !job.checks) {
        finish(job, { refusal: sameInstallerWords(installerFileName(job.file.name), first), about: "same" });
        continue;
      }
      current = job;
      var bar = document.createElement("progress");
      bar.max = 1;
      bar.value = 0;
      bar.setAttribute("aria-label", "How far " + shown(job.file.name) + " has got");
      job.progress = bar;
      var doing = job.checks ? "Checking this installer\u2026" : "Making its installer\u2026";
      setStatus(job, "busy", [paragraph("status", [doing]), bar]);
      worker.postMessage(job.checks ? { installer: job.file } : { file: job.file, icon: icon });
      return;
    }
    showSummary();
  }

  function showProgress(job, bytes) {
    if (job.progress && job.file.size > 0)
      job.progress.value = Math.min(1, bytes / job.file.size);
  }

  // A term and its description, for the facts of a genuine installer.
  function fact(list, term, nodes) {
    var dt = document.createElement("dt");
    dt.textContent = term;
    var dd = document.createElement("dd");
    dd.append.apply(dd, nodes);
    list.append(dt, dd);
    return dd;
  }

  // The core's verdict on an installer: for one that is not genuine, why, in
  // its words; for a genuine one, what it carries, and its skin to download.
  function verdictNodes(job, answer) {
    var verdict = answer.verdict;
    if (!verdict.genuine) {
      var reason = document.createElement("span");
      reason.className = "reason";
      reason.textContent = verdict.words;
      var refusal = paragraph("refusal", [disguise(job.file.name) + "This file is not a genuine skinpack installer. " +
                                          "Why: ", reason, "."]);
      refusal.dataset.about = "installer";
      job.state = "not-genuine";
      return [refusal];
    }
    var said = paragraph("verdict", [disguise(job.file.name) + "Genuine: byte for byte the installer that skinpack " +
                                     verdict.version + " makes from the skin it carries."]);
    var facts = document.createElement("dl");
    facts.className = "facts";
    fact(facts, "Skin", [isolated(verdict.skinName), ", " + answer.skinSizeInWords]);
    var sha256 = fact(facts, "SHA-256", [verdict.skinSha256]);
    sha256.className = "sha256";
    fact(facts, "Icon", [verdict.ownIcon ? "its author's own" : "skinpack's palette"]);
    fact(facts, "Signed", [verdict.signed
      ? "yes. The signature itself is not checked here: Windows checks it when the installer is run."
      : "no"]);
    job.url = URL.createObjectURL(answer.skin);
    var link = document.createElement("a");
    link.href = job.url;
    link.download = verdict.skinName;
    link.append("Download the skin ", isolated(verdict.skinName));
    var size = document.createElement("span");
    size.className = "size";
    size.textContent = " (" + answer.skinSizeInWords + ")";
    job.state = "genuine";
    return [said, facts, paragraph("done", [link, size]), paragraph("hint", [
      "Where the skin's author publishes its SHA-256, compare the two.",
    ])];
  }

  // Shows the worker's answer for a file: a download link for its
  // installer, or the reason it was refused; for an installer checked, the
  // verdict.
  function finish(job, answer) {
    var nodes = [];
    if (answer.verdict !== undefined) {
      nodes = verdictNodes(job, answer);
    } else if (answer.refusal !== undefined) {
      var refusal;
      if (answer.about === "read") {
        // The page's own words: the browser's say nothing a user can act on.
        refusal = paragraph("refusal", [
          "This file changed, moved or was deleted after you chose it, so it could not be read. Choose it again.",
        ]);
      } else {
        var reason = document.createElement("span");
        reason.className = "reason";
        reason.textContent = answer.refusal;
        refusal = paragraph("refusal", [leadIn(job, answer) + " Why: ", reason, "."]);
      }
      refusal.dataset.about = answer.about;
      nodes.push(refusal);
      job.state = job.checks ? "unchecked" : "refused";
    } else {
      job.installer = answer.installer;
      job.fileName = answer.fileName;
      job.url = URL.createObjectURL(answer.installer);
      var link = document.createElement("a");
      link.href = job.url;
      link.download = answer.fileName;
      link.append("Download ", isolated(answer.fileName));
      link.addEventListener("click", function () {
        job.downloaded = true;
      });
      var size = document.createElement("span");
      size.className = "size";
      size.textContent = " (" + answer.sizeInWords + ")";
      nodes.push(paragraph("done", [link, size]));
      job.state = "written";
    }
    if (job.replaced !== null)
      nodes.push(paragraph("note", ["This replaces the earlier ", isolated(shown(job.replaced)), " in the list."]));
    setStatus(job, job.state, nodes);
    showSummary();
  }

  // ---- Many at once: one zip, and a clear list ----

  // A zip of every installer listed, stored, made by client-zip: its bytes
  // of each installer are read once, into one buffer that goes round, for
  // the zip's checksums, and let go; the zip itself is a Blob of the zip's
  // own small records and the installers' Blobs, so that its download reads
  // the skins from their files as the single downloads do. `progress(done)`
  // is told the share of the installers' bytes read so far.
  function makeZip(entries, progress) {
    // Each piece of an installer that client-zip passes on: whose, and how
    // long it was when read (its buffer goes on to the next piece).
    var pieces = new WeakMap();
    var total = 0, read = 0;
    var files = entries.map(function (job, index) {
      var reader = job.installer.stream().getReader({ mode: "byob" });
      var buffer = new ArrayBuffer(1 << 20);
      total += job.installer.size;
      return {
        name: job.fileName,
        size: job.installer.size,
        lastModified: new Date(),
        // No piece is read ahead: a piece's buffer is taken for the next
        // only once client-zip has summed the piece and passed it on.
        input: new ReadableStream({
          pull: function (controller) {
            return reader.read(new Uint8Array(buffer)).then(function (piece) {
              if (piece.done) {
                controller.close();
                return;
              }
              buffer = piece.value.buffer;
              pieces.set(piece.value, { index: index, length: piece.value.length });
              controller.enqueue(piece.value);
            });
          },
        }, { highWaterMark: 0 }),
      };
    });
    var parts = [];
    var seen = entries.map(function () { return 0; });
    var zipReader = downloadZip(files).body.getReader();
    function pump() {
      return zipReader.read().then(function (out) {
        if (out.done)
          return;
        var piece = pieces.get(out.value);
        if (piece === undefined) {
          parts.push(out.value.slice());
        } else {
          if (seen[piece.index] === 0)
            parts.push(entries[piece.index].installer);
          seen[piece.index] += piece.length;
          read += piece.length;
          progress(total > 0 ? read / total : 1);
        }
        return pump();
      });
    }
    return pump().then(function () {
      entries.forEach(function (job, index) {
        if (seen[index] !== job.installer.size)
          throw new Error("the zip holds " + seen[index] + " bytes of " + job.fileName + ", not " + job.installer.size);
      });
      return new Blob(parts, { type: "application/zip" });
    });
  }

  downloadAll.addEventListener("click", function () {
    var entries = jobs.filter(function (job) { return job.state === "written"; });
    if (entries.length === 0)
      return;
    downloadAll.disabled = true;
    var label = downloadAll.textContent;
    downloadAll.textContent = "Making the zip\u2026";
    var told = 0;
    makeZip(entries, function (done) {
      var now = performance.now();
      if (now - told >= 200) {
        told = now;
        downloadAll.textContent = "Making the zip\u2026 " + Math.floor(done * 100) + "%";
      }
    }).then(function (zip) {
      if (zipUrl !== null)
        URL.revokeObjectURL(zipUrl);
      zipUrl = URL.createObjectURL(zip);
      var link = document.createElement("a");
      link.href = zipUrl;
      link.download = "skinpack installers.zip";
      link.hidden = true;
      document.body.append(link);
      link.click();
      link.remove();
      entries.forEach(function (job) { job.downloaded = true; });
    }, function () {
      summary.textContent = "The zip could not be made: a skin file changed, moved or was deleted after you chose " +
        "it. Choose it again, or download the installers one by one.";
    }).then(function () {
      downloadAll.textContent = label;
      downloadAll.disabled = !jobs.some(function (job) { return job.state === "written"; });
    });
  });

  clear.addEventListener("click", function () {
    jobs.forEach(forget);
    if (current !== null) {
      // The worker is stopped, which frees what it was packing; an icon it
      // was checking goes to the new one.
      worker.terminate();
      current = null;
      startWorker();
      if (iconChecking)
        worker.postMessage({ iconFile: iconFile });
    }
    jobs = [];
    waiting = [];
    pendingChoices = {};
    if (zipUrl !== null)
      URL.revokeObjectURL(zipUrl);
    zipUrl = null;
    results.replaceChildren();
    showSummary();
    announce.textContent = "The list is empty.";
    input.focus();
  });

  // Leaving the page with installers not yet downloaded asks first.
  window.addEventListener("beforeunload", function (event) {
    if (jobs.some(function (job) { return job.state === "written" && !job.downloaded; })) {
      event.preventDefault();
      event.returnValue = "";
    }
  });

  // ---- The author's icon ----

  function showIcon(file) {
    if (iconUrl !== null)
      URL.revokeObjectURL(iconUrl);
    iconUrl = null;
    iconPreview.hidden = file === null;
    iconRemove.hidden = file === null;
    if (file !== null) {
      iconUrl = URL.createObjectURL(file);
      iconPreview.src = iconUrl;
    } else {
      iconPreview.removeAttribute("src");
    }
  }

  // The icon file chosen last, and whether the worker is checking it.
  var iconFile = null;
  var iconChecking = false;
  iconInput.addEventListener("change", function () {
    if (iconInput.files.length === 0)
      return;
    iconFile = iconInput.files[0];
    iconInput.value = "";
    iconStatus.replaceChildren("Checking ", isolated(shown(iconFile.name)), "\u2026");
    iconChecking = true;
    worker.postMessage({ iconFile: iconFile });
  });

  function iconChecked(answer) {
    var file = iconFile;
    iconChecking = false;
    if (answer.iconRefusal === null) {
      icon = answer.icon;
      showIcon(file);
      iconStatus.replaceChildren("Installers made from now on get the icon ", isolated(shown(file.name)), ".");
      return;
    }
    icon = null;
    showIcon(null);
    var why;
    if (answer.about === "read")
      why = ["This icon file changed, moved or was deleted after you chose it. Choose it again."];
    else {
      var reason = document.createElement("span");
      reason.className = "reason";
      reason.textContent = answer.iconRefusal;
      why = ["This icon cannot be used, so the installers get the palette icon. Why: ", reason, "."];
    }
    var refusal = paragraph("refusal", why);
    iconStatus.replaceChildren(isolated(shown(file.name), "file"), refusal);
  }

  iconRemove.addEventListener("click", function () {
    icon = null;
    showIcon(null);
    iconStatus.textContent = "The installers get the palette icon.";
    iconInput.focus();
  });

  // ---- Files in: the chooser, and drops anywhere on the page ----

  input.addEventListener("change", function () {
    addFiles(Array.from(input.files));
    input.value = "";
  });

  function byName(a, b) {
    return a.name < b.name ? -1 : a.name > b.name ? 1 : 0;
  }

  function flat(lists) {
    return [].concat.apply([], lists);
  }

  // The files of a dropped folder and of the folders in it, in name order:
  // from its handle (which a page opened from disk can read too) or, in a
  // browser without handles, from its entry.
  async function filesOfHandle(folder) {
    var children = [];
    for await (var child of folder.values())
      children.push(child);
    children.sort(byName);
    return flat(await Promise.all(children.map(function (child) {
      return child.kind === "directory" ? filesOfHandle(child) : child.getFile().then(function (file) { return [file]; });
    })));
  }

  function filesOfEntry(entry) {
    if (entry.isFile)
      return new Promise(function (resolve, reject) {
        entry.file(function (file) { resolve([file]); }, reject);
      });
    var reader = entry.createReader();
    var children = [];
    return new Promise(function (resolve, reject) {
      (function more() {
        reader.readEntries(function (batch) {
          if (batch.length > 0) {
            children.push.apply(children, batch);
            more();
            return;
          }
          children.sort(byName);
          resolve(Promise.all(children.map(filesOfEntry)).then(flat));
        }, reject);
      })();
    });
  }

  // A drop: its files, and the files in its folders, as if chosen. The
  // items are taken while the drop lasts; their folders are read after.
  function dropped(transfer) {
    var files = Array.from(transfer.files);
    var items = Array.from(transfer.items || []).filter(function (item) { return item.kind === "file"; });
    var handles = items.map(function (item) {
      return item.getAsFileSystemHandle ? item.getAsFileSystemHandle().catch(function () { return null; }) : null;
    });
    var entries = items.map(function (item) {
      return item.webkitGetAsEntry ? item.webkitGetAsEntry() : null;
    });
    Promise.all(handles).then(function (handles) {
      return Promise.all(handles.map(function (handle, i) {
        if (handle && handle.kind === "directory")
          return filesOfHandle(handle);
        if (!handle && entries[i] && entries[i].isDirectory)
          return filesOfEntry(entries[i]);
        return files[i] ? [files[i]] : [];
      }));
    }).then(function (lists) {
      addFiles(flat(lists));
    }, function () {
      summary.textContent = "A folder dropped here could not be read. Choose its files instead.";
    });
  }

  function dragging(on) {
    drop.classList.toggle("dragging", on);
  }

  // ---- Start ----

  if (typeof WebAssembly !== "object") {
    // Nothing can be packed: say so at once, and offer nothing to choose.
    document.getElementById("no-wasm").hidden = false;
    summary.textContent = "This browser cannot make installers here: use the skinpack program.";
    return;
  }

  // The worker comes from a Blob URL: a page opened from disk may not load
  // a worker script from a file.
  workerUrl = URL.createObjectURL(
    new Blob(["(", skinpackWorker.toString(), ")();"], { type: "text/javascript" })
  );
  startWorker();
  input.disabled = false;
  iconInput.disabled = false;

  // Files dropped anywhere on the page are taken; the browser must not open
  // them instead.
  document.addEventListener("dragover", function (event) {
    event.preventDefault();
    event.dataTransfer.dropEffect = "copy";
    dragging(true);
  });
  document.addEventListener("dragleave", function (event) {
    if (event.relatedTarget === null)
      dragging(false);
  });
  document.addEventListener("drop", function (event) {
    event.preventDefault();
    dragging(false);
    dropped(event.dataTransfer);
  });

  // Over HTTP(S), a service worker keeps the page's files, so that it opens
  // and packs offline once visited, and the manifest makes it an app the
  // browser can install. (A page opened from disk can have neither: it may
  // not even read its manifest.)
  if (/^https?:$/.test(location.protocol)) {
    var manifest = document.createElement("link");
    manifest.rel = "manifest";
    manifest.href = "manifest.webmanifest";
    document.head.append(manifest);
    if ("serviceWorker" in navigator)
      navigator.serviceWorker.register("sw.js").catch(function () {});
  }
})();
