// The page's worker: packs the skin it is sent and answers with what came of
// it.
import { packFrom } from "./packing.js";

self.onmessage = async (event) => {
  self.postMessage(await packFrom(event.data.url, event.data.name));
};
