// A page bundled for the browser: the skin from a file chooser, the
// installer offered for download.
import { extract, pack, SkinpackRefusal, verify } from "skinpack";

async function offer(file: File): Promise<string> {
  try {
    const installer = pack(file.name, await file.arrayBuffer());
    const link = document.createElement("a");
    link.href = URL.createObjectURL(new Blob([installer.bytes]));
    link.download = installer.fileName;
    // Or handed to a service worker's fetch event.
    const response = new Response(installer.bytes, { headers: { "Content-Type": "application/octet-stream" } });
    return response.ok ? link.download : "";
  } catch (error) {
    if (error instanceof SkinpackRefusal)
      return error.message;
    throw error;
  }
}

// An installer chosen in the page: checked, and its skin offered.
async function check(file: File): Promise<string> {
  const bytes = await file.arrayBuffer();
  const verdict = verify(bytes, file.name);
  if (!verdict.genuine)
    return verdict.reason;
  const skin = extract(bytes, file.name);
  return URL.createObjectURL(new Blob([skin.bytes])) + verdict.skinSha256;
}

// @ts-expect-error: an installer is checked from its bytes, not its File
verify(new File([], "setup [Winter.ovs].exe"));
// @ts-expect-error: a File is not the skin's bytes
pack("Winter.ovs", new File([], "Winter.ovs"));

export { offer, check };
