"""The npm package's TypeScript declarations, where developers are: each
TypeScript of typescript/<version>/ (5.6, the last before Uint8Array took a
type argument; 5.9; and the newest npm offers), pinned with Node's types by
its lock file and installed with `npm ci`, compiles with --strict what they
write with the package (typescript/uses/): a server as an ES module and as
CommonJS (new Blob([bytes]), new Response(bytes), fs.writeFileSync, the
refusal told from a TypeError by instanceof) and a page for a bundler, under
each module resolution that version has (nodenext, bundler, and node10 where
it is still there), with the package from the release tarball. Each line
marked @ts-expect-error must fail (TypeScript reports one that does not), so
the declarations are no `any`. Each version must read the declarations meant
for it: ts5.6/index.d.ts before 5.7, index.d.ts after.

Usage: types_test.py SITE_DIR NPM_DIR WORK_DIR   (the web build's site and npm folders)
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from skin_cases import fail, finish  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
DIST_WEB = os.path.join(HERE, "..", "..", "scripts", "dist-web.sh")
TYPESCRIPT = os.path.join(HERE, "typescript")

# The compilations: name, compiler options, files, and whether TypeScript 6
# and later still have that resolution (node10 is gone from them).
COMMON = {"strict": True, "noEmit": True, "target": "es2022", "skipLibCheck": False}
CONFIGURATIONS = [
    ("node, nodenext", {"module": "nodenext", "moduleResolution": "nodenext", "lib": ["es2022"], "types": ["node"]},
     ["server.mts", "server.cts"], True),
    ("browser, bundler", {"module": "esnext", "moduleResolution": "bundler", "lib": ["es2022", "dom"], "types": []},
     ["page.ts"], True),
    ("node, node10", {"module": "commonjs", "moduleResolution": "node10", "lib": ["es2022"], "types": ["node"]},
     ["server.cts"], False),
]


def run(command, cwd):
    return subprocess.run(command, cwd=cwd, capture_output=True, text=True)


def major_minor(version):
    major, minor = version.split(".")[:2]
    return int(major), int(minor)


def main(argv):
    if len(argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    site, package, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    os.makedirs(work)
    packed = run(["bash", DIST_WEB, site, package, os.path.join(work, "packed")], work)
    if packed.returncode != 0:
        fail(f"dist-web.sh: exit status {packed.returncode}: {packed.stderr.strip()[-600:]}")
        return finish("")
    tarball = packed.stdout.strip().splitlines()[-1]

    compiled = 0
    for folder in sorted(os.listdir(TYPESCRIPT)):
        if folder == "uses":
            continue
        project = os.path.join(work, folder)
        os.makedirs(project)
        for name in ("package.json", "package-lock.json"):
            shutil.copy(os.path.join(TYPESCRIPT, folder, name), project)
        installed = run(["npm", "ci", "--no-audit", "--no-fund", "--silent"], project)
        if installed.returncode != 0:
            fail(f"npm ci in {project}: exit status {installed.returncode}: {installed.stderr.strip()[-600:]}")
            continue
        with open(os.path.join(project, "node_modules", "typescript", "package.json")) as f:
            version = json.load(f)["version"]
        # The package as npm installs it from the tarball: its files under
        # node_modules/skinpack.
        os.makedirs(os.path.join(project, "unpacked"))
        subprocess.run(["tar", "-xzf", tarball, "-C", os.path.join(project, "unpacked")], check=True)
        os.rename(os.path.join(project, "unpacked", "package"), os.path.join(project, "node_modules", "skinpack"))
        for name in os.listdir(os.path.join(TYPESCRIPT, "uses")):
            shutil.copy(os.path.join(TYPESCRIPT, "uses", name), project)
        meant = "ts5.6/index.d.ts" if major_minor(version) < (5, 7) else "index.d.ts"
        for what, options, files, in_every_version in CONFIGURATIONS:
            if not in_every_version and major_minor(version) >= (6, 0):
                continue
            config = os.path.join(project, "tsconfig.%s.json" % re.sub(r"\W+", "-", what))
            with open(config, "w") as f:
                json.dump({"compilerOptions": dict(COMMON, **options), "files": files}, f, indent=2)
            done = run([os.path.join(project, "node_modules", ".bin", "tsc"), "-p", config, "--listFiles"], project)
            listed = [line for line in done.stdout.splitlines() if "/node_modules/skinpack/" in line]
            errors = [line for line in done.stdout.splitlines() if "error TS" in line]
            if done.returncode != 0 or errors:
                fail(f"TypeScript {version} ({what}): tsc --strict on {files}: exit status {done.returncode}, "
                     f"errors {errors or done.stdout.strip()[-600:] + done.stderr.strip()[-300:]}; expected none")
                continue
            expected = [os.path.join(project, "node_modules", "skinpack", meant)]
            if [os.path.realpath(p) for p in listed] != [os.path.realpath(p) for p in expected]:
                fail(f"TypeScript {version} ({what}) read the package's declarations {listed}, expected {expected}")
                continue
            compiled += 1
            print(f"TypeScript {version} ({what}): {', '.join(files)} compile with --strict, reading {meant}")
    status = finish(f"the declarations compile where developers are: {compiled} compilations")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
