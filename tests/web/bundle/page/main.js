// The page's script: packs (or checks an installer) on the main thread, or
// has a worker (worker.js, bundled on its own) do it.
import { checkFrom, maxSkinSize, packFrom } from "./packing.js";

window.skinpackPage = {
  maxSkinSize,
  onMainThread: packFrom,
  checkOnMainThread: checkFrom,
  checkInWorker(url, name) {
    return this.inWorker(url, name, true);
  },
  inWorker(url, name, check = false) {
    return new Promise((resolve) => {
      const worker = new Worker("worker.js");
      worker.onmessage = (event) => {
        worker.terminate();
        resolve(event.data);
      };
      worker.onerror = (event) => {
        worker.terminate();
        resolve({ workerError: event.message });
      };
      worker.postMessage({ url, name, check });
    });
  },
};
document.getElementById("state").textContent = "ready";
