// The page's worker: packs the skin it is sent (or checks the installer)
// and answers with what came of it.
import { checkFrom, packFrom } from "./packing.js";

self.onmessage = async (event) => {
  const { url, name, check } = event.data;
  self.postMessage(await (check ? checkFrom : packFrom)(url, name));
};
