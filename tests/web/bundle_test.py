"""The npm package bundled for the browser with no setting of its own: a small
page (bundle/page/: a script and a worker, each importing the package) is
bundled with esbuild (pinned by bundle/'s lock file, installed with `npm
ci`) as `esbuild --bundle --platform=browser`, with the package from the
release tarball. The bundles must build with no error and no warning and
take the package's browser entry (skinpack.js), none of Node's. Served from
127.0.0.1 to headless Chromium, the page packs skins on its main thread and
in its worker: each installer is byte for byte what skinpack writes (SHA-256
of the page's bytes), and each refusal a SkinpackRefusal with skinpack's
reason; and it checks installers there: skinpack's installer is genuine, its
skin extracted byte for byte, and a renamed one is not, its extraction a
SkinpackRefusal with the verdict's words.

Usage: bundle_test.py SITE_DIR NPM_DIR SKINPACK WORK_DIR   (with /usr/bin/python3)
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import pagedriver  # noqa: E402
from browser_test import Server  # noqa: E402
from skin_cases import (MAX_SKIN_SIZE, fail, file_sha256, finish, native_installers, native_refusal,  # noqa: E402
                        skin_bytes)

HERE = os.path.dirname(os.path.abspath(__file__))
DIST_WEB = os.path.join(HERE, "..", "..", "scripts", "dist-web.sh")
BUNDLE = os.path.join(HERE, "bundle")

# The skins the page packs: the name it gives, and the size of the skin.
GOOD = [("Winter Skin.ovs", 3000), ("One MiB.ovs", (1 << 20) + 7), ("Large 16 MiB.ovs", 16 << 20)]
BAD = [("CON.ovs", 10), ("Empty.ovs", 0), ("Winter?.ovs", 10)]
# Where the package's modules are, as esbuild's metafile names them.
PACKAGE = "node_modules/skinpack/"


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True)


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    site, package, skinpack, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    packed = run(["bash", DIST_WEB, site, package, os.path.join(work, "packed")], work)
    if packed.returncode != 0:
        fail(f"dist-web.sh: exit status {packed.returncode}: {packed.stderr.strip()[-600:]}")
        return finish("")
    tarball = packed.stdout.strip().splitlines()[-1]

    # The page's project: esbuild from its lock file, the package from the
    # tarball.
    project = os.path.join(work, "project")
    shutil.copytree(BUNDLE, project)
    installed = run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], project)
    if installed.returncode != 0:
        fail(f"npm ci in {project}: exit status {installed.returncode}: {installed.stderr.strip()[-600:]}")
        return finish("")
    os.makedirs(os.path.join(project, "unpacked"))
    subprocess.run(["tar", "-xzf", tarball, "-C", os.path.join(project, "unpacked")], check=True)
    os.rename(os.path.join(project, "unpacked", "package"), os.path.join(project, "node_modules", "skinpack"))

    served = os.path.join(work, "served")
    os.makedirs(served)
    shutil.copy(os.path.join(project, "page", "index.html"), served)
    for entry in ("main.js", "worker.js"):
        meta = os.path.join(work, entry + ".meta.json")
        built = run([os.path.join(project, "node_modules", ".bin", "esbuild"), os.path.join("page", entry), "--bundle",
                     "--platform=browser", "--log-level=warning", f"--metafile={meta}",
                     f"--outfile={os.path.join(served, entry)}"], project)
        if built.returncode != 0 or built.stderr.strip():
            fail(f"esbuild --bundle --platform=browser page/{entry}: exit status {built.returncode}, "
                 f"said {built.stderr.strip()[-800:]!r}; expected no error or warning")
            return finish("")
        with open(meta) as f:
            inputs = sorted(name for name in json.load(f)["inputs"] if PACKAGE in name)
        if inputs != [PACKAGE + "skinpack.js"]:
            fail(f"the bundle of page/{entry} took {inputs} of the package, expected its browser entry alone")

    # The skins, and what skinpack makes of them.
    skins = os.path.join(served, "skins")
    os.makedirs(skins)
    cases = []
    for number, (name, size) in enumerate(GOOD + BAD):
        with open(os.path.join(skins, f"{number}.ovs"), "wb") as f:
            f.write(skin_bytes(name, size))
        cases.append((name, f"skins/{number}.ovs"))
    native = os.path.join(work, "native")
    expected = {}
    for name, size in GOOD:
        folder = os.path.join(work, "named", name)
        os.makedirs(folder)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(skin_bytes(name, size))
        native_installers(skinpack, [os.path.join(folder, name)], native)
        installer = os.path.join(native, f"setup [{name}].exe")
        expected[name] = {"fileName": f"setup [{name}].exe", "size": os.path.getsize(installer),
                          "sha256": file_sha256(installer)}
    for name, size in BAD:
        folder = os.path.join(work, "named", name)
        os.makedirs(folder)
        with open(os.path.join(folder, name), "wb") as f:
            f.write(skin_bytes(name, size))
        reason = native_refusal(skinpack, os.path.join(folder, name), os.path.join(work, "refused"))
        expected[name] = {"thrown": {"refusal": True, "name": "SkinpackRefusal", "message": reason,
                                     "about": "size" if size == 0 else "name"}}

    # Installers to check: skinpack's, under its name and renamed.
    first = GOOD[0][0]
    installers = os.path.join(served, "installers")
    os.makedirs(installers)
    shutil.copy(os.path.join(native, f"setup [{first}].exe"), os.path.join(installers, "0.exe"))
    skin = skin_bytes(first, GOOD[0][1])
    genuine = {"genuine": True, "reason": None, "skinName": first, "skinSize": len(skin),
               "skinSha256": hashlib.sha256(skin).hexdigest(), "version": None, "ownIcon": False, "signed": False}
    renamed = (f"this installer carries the skin \"{first.upper()}\", but its file name names \"Summer.ovs\": run as "
               "it is, it would install that skin as \"Summer.ovs\". Rename it back to "
               f"\"setup [{first.upper()}].exe\" (in any case) before you run it")
    checks = [
        (f"setup [{first}].exe", {"verdict": genuine,
                                  "skin": {"name": first, "size": len(skin), "sha256": genuine["skinSha256"]}}),
        ("setup [Summer.ovs].exe", {"verdict": {"genuine": False, "reason": renamed, "skinName": None,
                                                "skinSize": None, "skinSha256": None, "version": None,
                                                "ownIcon": None, "signed": None},
                                    "skin": {"thrown": {"refusal": True, "message": renamed, "about": "installer"}}}),
    ]

    server = Server(served)
    try:
        with pagedriver.Page(f"http://127.0.0.1:{server.port}/index.html", os.path.join(work, "downloads")) as page:
            page.driver.set_script_timeout(120)
            state = page.script("return document.getElementById('state').textContent")
            limit = page.script("return window.skinpackPage && window.skinpackPage.maxSkinSize")
            if state != "ready" or limit != MAX_SKIN_SIZE:
                fail(f"the bundled page shows {state!r} with maxSkinSize {limit!r}, expected 'ready' and "
                     f"{MAX_SKIN_SIZE}")
                return finish("")
            for where in ("onMainThread", "inWorker"):
                for name, url in cases:
                    got = page.driver.execute_async_script(
                        f"skinpackPage.{where}(arguments[0], arguments[1]).then(arguments[arguments.length - 1])",
                        url, name)
                    if got != expected[name]:
                        fail(f"the bundled page {where} packing {name!r}: got {got}, expected {expected[name]}")
            for where in ("checkOnMainThread", "checkInWorker"):
                for name, want in checks:
                    got = page.driver.execute_async_script(
                        f"skinpackPage.{where}(arguments[0], arguments[1]).then(arguments[arguments.length - 1])",
                        "installers/0.exe", name)
                    # The version is the stub's, which the package's own
                    # tests hold to the release.
                    if isinstance(got, dict) and got.get("verdict", {}).get("genuine") is True:
                        want["verdict"]["version"] = got["verdict"]["version"] or "none"
                    if got != want:
                        fail(f"the bundled page {where} checking {name!r}: got {got}, expected {want}")
    finally:
        server.close()

    status = finish(f"bundled with esbuild for the browser, the package packs {len(GOOD)} skins and refuses "
                    f"{len(BAD)} on the main thread and in a worker, as skinpack does, and checks installers there")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
