// The web page: takes skin files from the file chooser or a drop, hands them
// one at a time to the worker (skinpack-worker.js holds its code as the
// function skinpackWorker) and shows what became of each: a download link
// for its installer, or the reason it was refused. File names and reasons
// are put into the page as text, never as markup.
(function () {
  "use strict";

  var input = document.getElementById("skins");
  var drop = document.getElementById("drop");
  var results = document.getElementById("results");
  var nothingYet = document.getElementById("nothing-yet");

  // The worker comes from a Blob URL: a page opened from disk may not load
  // a worker script from a file.
  var workerUrl = URL.createObjectURL(
    new Blob(["(", skinpackWorker.toString(), ")();"], { type: "text/javascript" })
  );
  // A worker that has packed a skin this large is replaced by a fresh one
  // once the page has had nothing to pack for a while: that gives back the
  // memory the packing took (a module's memory never shrinks), while files
  // packed one after another keep the memory already there.
  var largeSkin = 16 << 20;
  var idleBeforeRenewal = 5000;
  var renewal = null;
  var worker = null;
  var workerPackedLarge = false;
  // The files waiting, in order, and the one the worker has.
  var waiting = [];
  var current = null;
  // Set once a worker has failed: no file is packed after that.
  var broken = false;

  // What a refusal means for the person who chose the file, ahead of the
  // packing code's own words, which say why and what to do.
  function leadIn(answer) {
    switch (answer.about) {
      case "name":
        return "This file's name cannot be a skin's name.";
      case "size":
        return answer.size === 0 ? "This file is empty." : "This file is too large.";
      case "memory":
        return "Your browser ran out of memory for this skin. Close other tabs and try again, or use the skinpack program.";
      case "read":
        return "The file could not be read: it may have been changed or moved. Choose it again.";
      case "page":
        return "Something went wrong in this page. Reload it and try again.";
      default:
        return "No installer could be made for this file.";
    }
  }

  function addFile(file) {
    var row = document.createElement("li");
    row.className = "result busy";
    var name = document.createElement("span");
    name.className = "file";
    name.textContent = file.name;
    var status = document.createElement("span");
    status.className = "status";
    status.textContent = "Making its installer\u2026";
    row.append(name, status);
    results.append(row);
    nothingYet.hidden = true;
    waiting.push({ file: file, row: row, status: status });
  }

  function addFiles(files) {
    for (var i = 0; i < files.length; i++)
      addFile(files[i]);
    next();
  }

  function startWorker() {
    worker = new Worker(workerUrl);
    workerPackedLarge = false;
    worker.onmessage = function (event) {
      var job = current;
      current = null;
      if (job.file.size >= largeSkin)
        workerPackedLarge = true;
      finish(job, event.data);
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

  function renewWorker() {
    renewal = null;
    worker.terminate();
    startWorker();
  }

  // Hands the next file to the worker when it has none.
  function next() {
    if (current !== null)
      return;
    while (broken && waiting.length > 0)
      finish(waiting.shift(), { refusal: "the packing code stopped working", about: "page" });
    if (renewal !== null) {
      clearTimeout(renewal);
      renewal = null;
    }
    if (waiting.length === 0) {
      if (workerPackedLarge && !broken)
        renewal = setTimeout(renewWorker, idleBeforeRenewal);
      return;
    }
    current = waiting.shift();
    worker.postMessage({ file: current.file });
  }

  // Shows the worker's answer for a file: a download link for its
  // installer, or an alert with the reason it was refused.
  function finish(job, answer) {
    job.row.classList.remove("busy");
    if (answer.refusal !== undefined) {
      var alert = document.createElement("p");
      alert.className = "refusal";
      alert.setAttribute("role", "alert");
      alert.dataset.about = answer.about;
      var reason = document.createElement("span");
      reason.className = "reason";
      reason.textContent = answer.refusal;
      alert.append(leadIn(answer) + " Why: ", reason, ".");
      job.row.classList.add("refused");
      job.status.replaceWith(alert);
      return;
    }
    var link = document.createElement("a");
    link.href = URL.createObjectURL(answer.installer);
    link.download = answer.fileName;
    link.textContent = "Download " + answer.fileName;
    var size = document.createElement("span");
    size.className = "size";
    size.textContent = " (" + answer.sizeInWords + ")";
    job.row.classList.add("written");
    job.status.replaceWith(link, size);
  }

  // Ready before the first file comes.
  startWorker();

  input.addEventListener("change", function () {
    addFiles(input.files);
    input.value = "";
  });

  // Files dropped anywhere on the page are taken; the browser must not open
  // them instead.
  function dragging(on) {
    drop.classList.toggle("dragging", on);
  }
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
    addFiles(event.dataTransfer.files);
  });
})();
