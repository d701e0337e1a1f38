"""The npm package as a JavaScript developer gets it: the release's
skinpack-<version>.tgz (scripts/dist-web.sh, which npm packs it), installed
into an empty project with `npm install ./skinpack-<version>.tgz`
(offline: it has no dependencies), and used from Node (use_package.js). It
must write byte for byte the installers the skinpack program (the native
build) writes, and refuse what skinpack refuses with an Error whose message
is skinpack's reason; load ready to use, leave Node's process handlers alone,
and import from an ES module too.

Usage: npm_test.py SITE_DIR NPM_DIR SKINPACK WORK_DIR   (the web build's site and npm folders)
"""
import json
import os
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skin_cases import (BAD_SKINS, GOOD_SKINS, HUGE_SKIN, MAX_SKIN_SIZE, describe, fail, finish,  # noqa: E402
                        native_installers, native_refusal, same_bytes, write_skins)

DIST_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "dist-web.sh")
PACKAGE_FILES = ["package/LICENSE", "package/README.md", "package/index.d.ts", "package/package.json",
                 "package/skinpack.js"]


def run(command, cwd):
    done = subprocess.run(command, cwd=cwd, capture_output=True, text=True)
    if done.returncode != 0:
        fail(f"{' '.join(command)} in {cwd}: exit status {done.returncode}: {done.stderr.strip()[-600:]}")
    return done


def main(argv):
    if len(argv) != 5:
        print(__doc__, file=sys.stderr)
        return 2
    site, package, skinpack, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(package, "package.json")) as f:
        version = json.load(f)["version"]
    tarball_name = f"skinpack-{version}.tgz"

    # Packed as it is released.
    packed = os.path.join(work, "packed")
    os.makedirs(packed)
    printed = run(["bash", DIST_WEB, site, package, packed], work).stdout.strip().splitlines()
    tarball = os.path.join(packed, tarball_name)
    if printed[-1:] != [tarball] or not os.path.exists(tarball):
        fail(f"dist-web.sh printed {printed[-1:]} and wrote {os.listdir(packed)}, expected {tarball}")
        return finish("")
    entries = sorted(subprocess.run(["tar", "-tzf", tarball], capture_output=True, text=True).stdout.split())
    if entries != PACKAGE_FILES:
        fail(f"{tarball_name} holds {entries}, expected {PACKAGE_FILES}")

    # Installed into an empty project, with no network.
    app = os.path.join(work, "app")
    os.makedirs(app)
    with open(os.path.join(app, "package.json"), "w") as f:
        json.dump({"name": "gallery", "version": "1.0.0", "private": True}, f)
    run(["npm", "install", "--offline", "--no-audit", "--no-fund", os.path.relpath(tarball, app)], app)
    with open(os.path.join(app, "package.json")) as f:
        dependency = json.load(f).get("dependencies", {}).get("skinpack")
    if dependency is None or not dependency.endswith(tarball_name):
        fail(f"after npm install the project depends on skinpack {dependency!r}, expected the tarball {tarball_name}")

    # What skinpack makes of the skins, and what the package does with them.
    skins = write_skins(os.path.join(work, "skins"), GOOD_SKINS + BAD_SKINS)
    native = os.path.join(work, "native")
    native_installers(skinpack, [skins[name] for name, _ in GOOD_SKINS], native)
    reasons = {name: native_refusal(skinpack, skins[name], os.path.join(work, "refused")) for name, _ in BAD_SKINS}
    cases = [{"name": name, "path": skins[name], "sizeOnly": name == HUGE_SKIN} for name, _ in GOOD_SKINS + BAD_SKINS]
    with open(os.path.join(work, "cases.json"), "w") as f:
        json.dump(cases, f)
    written = os.path.join(work, "written")
    os.makedirs(written)
    shutil.copy(os.path.join(os.path.dirname(os.path.abspath(__file__)), "use_package.js"), app)
    used = run(["node", "use_package.js", os.path.join(work, "cases.json"), written], app)
    if used.returncode != 0:
        return finish("")
    report = json.loads(used.stdout)

    expected_load = {"exports": ["maxSkinSize", "pack"], "maxSkinSize": MAX_SKIN_SIZE, "handlersAdded": [0, 0, 0]}
    got_load = {key: report[key] for key in expected_load}
    if got_load != expected_load:
        fail(f"require(\"skinpack\") gave {got_load}, expected {expected_load}")
    if report["notBytes"] != "TypeError":
        fail(f"pack with a string for bytes: {report['notBytes']}, expected a TypeError")
    results = {r["name"]: r for r in report["skins"]}
    for name, size in GOOD_SKINS:
        got, expected_name = results[name], f"setup [{name}].exe"
        if got.get("fileName") != expected_name or not got.get("isUint8Array"):
            fail(f"pack({name!r}, {size} bytes) gave {got}, expected fileName {expected_name!r} and a Uint8Array")
            continue
        want = os.path.join(native, expected_name)
        if not same_bytes(got["written"], want):
            fail(f"pack({name!r}) gave {describe(got['written'])}; skinpack wrote {describe(want)}")
    for name, _ in BAD_SKINS:
        got, reason = results[name], reasons[name]
        error = got.get("error")
        if error is None or not error["isError"] or (reason is not None and error["message"] != reason):
            fail(f"pack({name!r}) gave {got}, expected it to throw an Error with skinpack's reason {reason!r}")

    # From an ES module, by name.
    imported = run(["node", "--input-type=module", "-e",
                    "import { pack, maxSkinSize } from 'skinpack';"
                    "process.stdout.write(pack('Winter.ovs', new Uint8Array([1, 2, 3])).fileName + ' ' + maxSkinSize);"],
                   app)
    if imported.stdout != f"setup [Winter.ovs].exe {MAX_SKIN_SIZE}":
        fail(f"import {{ pack, maxSkinSize }} from 'skinpack' gave {imported.stdout!r}")

    status = finish(f"{tarball_name}: installed offline, it writes skinpack's installers and throws its reasons "
                    f"({len(GOOD_SKINS)} skins packed, {len(BAD_SKINS)} refused)")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
