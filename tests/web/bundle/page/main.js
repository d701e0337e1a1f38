// The page's script: packs on the main thread, or has a worker (worker.js,
// bundled on its own) pack.
import { maxSkinSize, packFrom } from "./packing.js";

window.skinpackPage = {
  maxSkinSize,
  onMainThread: packFrom,
  inWorker(url, name) {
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
      worker.postMessage({ url, name });
    });
  },
};
document.getElementById("state").textContent = "ready";
