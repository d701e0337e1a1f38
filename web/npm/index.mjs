// skinpack for Node's ES modules: the same module as require("skinpack"),
// its exports by name, and the whole as the default export, as Node gives a
// CommonJS module's.
import skinpack from "./index.js";

export const { pack, packFile, verify, extract, maxSkinSize, SkinpackRefusal } = skinpack;
export default skinpack;
