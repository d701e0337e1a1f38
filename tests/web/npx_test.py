"""`npx skinpack`: the npm package's command line is skinpack's own. The
release's skinpack-<version>.tgz (scripts/dist-web.sh) is installed into an
empty project with no network; there `npx --offline skinpack` answers as the
skinpack program of the native tree does (exact stdout, stderr and exit
status for the help, the version, a usage error, an installer written,
byte for byte), and the command line's own tests (the native tree's
cli_test: its table of answers, the skins changed while they are packed,
the names, the stubs, the refusals of the system) run again against the
program npm links into node_modules/.bin, which is what npx runs. The cases
that cannot apply to a program run by Node skip with their reason, and are
exactly those expected.

Usage: npx_test.py SITE_DIR NPM_DIR SKINPACK CLI_TEST WORK_DIR
"""
import json
import os
import re
import shutil
import subprocess
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from helpers import fail, finish  # noqa: E402

DIST_WEB = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "dist-web.sh")
SAMPLE_SKIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "samples", "Winter.ovs")

# The command line's tests that run the program (the others call its code
# in-process, which the native tree's run of them covers).
RUNS_OF_THE_PROGRAM = ":".join(["Cli.*", "Table/CliAnswers.*", "CliSystemRefusals.*", "Table/CliBadSkins.*",
                                "Table/CliSkinNames.*", "Table/CliBadStubs.*"])
# What Node cannot be held to, each skipped with its reason by the test.
SKIPPED_FOR_NODE = {
    "Table/CliAnswers.ExactlyWhatTheUserSees/24_abytethatisnoUTF8aCSIonsometerminals",
    "Table/CliAnswers.ExactlyWhatTheUserSees/35_fewfilesmaybeopen",
    "Table/CliAnswers.ExactlyWhatTheUserSees/37_thelisttoaclosedstdout",
    "CliSystemRefusals.AMemoryLimit",
}
# What skips with the native program too where this runs without root
# (another user, a mount).
SKIPPED_WITHOUT_ROOT = {
    "CliSystemRefusals.ADiskTooSmallForTheInstaller",
    "CliSystemRefusals.FilesThisUserMayNotRead",
    "CliSystemRefusals.FoldersThisUserMayNotWriteInto",
}
# Commands whose every answer must be the native program's.
SAME_ANSWERS = [["--help"], ["--version"], [], ["--bogus", "Winter.ovs"], ["-o", "out", "Missing.ovs"]]


def run(command, cwd, env=None):
    done = subprocess.run(command, cwd=cwd, capture_output=True, env=env)
    if done.returncode != 0:
        fail(f"{' '.join(command)} in {cwd}: exit status {done.returncode}: "
             f"{done.stderr.decode(errors='replace').strip()[-600:]}")
    return done


def answers(command, cwd):
    done = subprocess.run(command, cwd=cwd, capture_output=True)
    return {"status": done.returncode, "stdout": done.stdout, "stderr": done.stderr}


def check_leftovers(program, work):
    """Node ends the program at once on an interrupt, which can leave the
    installer being written under its temporary name: a later run into the
    folder removes its user's such files once 10 minutes old, and keeps a
    fresh one and another user's. Run as the user nobody where this runs as
    root, so that the program's user is not the one Emscripten assumes."""
    folder = os.path.join(work, "leftovers")
    os.makedirs(folder)
    os.chmod(folder, 0o777)
    skin = os.path.join(folder, "Winter.ovs")
    shutil.copy(SAMPLE_SKIN, skin)
    os.chmod(skin, 0o644)
    as_nobody = os.geteuid() == 0 and shutil.which("setpriv") is not None
    prefix = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"] if as_nobody else []
    user = 65534 if as_nobody else os.geteuid()
    hour_ago = os.stat(skin).st_mtime - 3600
    leftovers = {".skinpack-00000000000000a1.tmp": (user, hour_ago), ".skinpack-00000000000000a2.tmp": (user, None)}
    if as_nobody:
        leftovers[".skinpack-00000000000000a3.tmp"] = (0, hour_ago)  # root's
    for name, (owner, mtime) in leftovers.items():
        path = os.path.join(folder, name)
        with open(path, "wb") as f:
            f.write(b"cut short")
        os.chown(path, owner, -1)
        if mtime is not None:
            os.utime(path, (mtime, mtime))
    done = answers(prefix + [program, "-q", "-o", folder, skin], folder)
    kept = sorted(os.listdir(folder))
    expected = sorted(["Winter.ovs", "setup [Winter.ovs].exe", ".skinpack-00000000000000a2.tmp"] +
                      ([".skinpack-00000000000000a3.tmp"] if as_nobody else []))
    if done["status"] != 0 or kept != expected:
        fail(f"skinpack for Node{' as nobody' if as_nobody else ''} into a folder of leftovers answered {done} and "
             f"left {kept}, expected status 0 and {expected}: its user's stale leftover removed, the others kept")


def main(argv):
    if len(argv) != 6:
        print(__doc__, file=sys.stderr)
        return 2
    site, package, skinpack, cli_test, work = (os.path.abspath(a) for a in argv[1:])
    shutil.rmtree(work, ignore_errors=True)
    with open(os.path.join(package, "package.json")) as f:
        version = json.load(f)["version"]

    # Installed from the release's tarball into an empty project, offline.
    packed = os.path.join(work, "packed")
    os.makedirs(packed)
    tarball = run(["bash", DIST_WEB, site, package, packed], work).stdout.decode().strip().splitlines()[-1]
    if tarball != os.path.join(packed, f"skinpack-{version}.tgz"):
        fail(f"dist-web.sh printed {tarball!r} last, expected the tarball skinpack-{version}.tgz in {packed}")
        return finish("")
    app = os.path.join(work, "app")
    os.makedirs(app)
    with open(os.path.join(app, "package.json"), "w") as f:
        json.dump({"name": "gallery", "version": "1.0.0", "private": True}, f)
    run(["npm", "install", "--offline", "--no-audit", "--no-fund", tarball], app)
    program = os.path.join(app, "node_modules", ".bin", "skinpack")
    target = os.path.realpath(program)
    if target != os.path.join(app, "node_modules", "skinpack", "cli.js") or not os.access(program, os.X_OK):
        fail(f"npm install linked node_modules/.bin/skinpack to {target!r} (executable: "
             f"{os.access(program, os.X_OK)}), expected the package's cli.js, executable")
        return finish("")

    # npx skinpack, as a user types it, against the native program.
    shutil.copy(SAMPLE_SKIN, os.path.join(app, "Winter.ovs"))
    for args in SAME_ANSWERS:
        native = answers([skinpack] + args, app)
        npx = answers(["npx", "--offline", "skinpack"] + args, app)
        if npx != native:
            fail(f"npx skinpack {' '.join(args)} answered {npx}; skinpack answered {native}")
    for who, command in (("native", [skinpack]), ("npx", ["npx", "--offline", "skinpack"])):
        done = answers(command + ["-o", who, "Winter.ovs"], app)
        expected = {"status": 0, "stdout": f"{who}/setup [Winter.ovs].exe\n".encode(), "stderr": b""}
        if done != expected:
            fail(f"{' '.join(command)} -o {who} Winter.ovs answered {done}, expected {expected}")
    written = [os.path.join(app, who, "setup [Winter.ovs].exe") for who in ("native", "npx")]
    for path in written:
        if not os.path.isfile(path):
            fail(f"{path} was not written")
    if all(os.path.isfile(p) for p in written):
        with open(written[0], "rb") as a, open(written[1], "rb") as b:
            if a.read() != b.read():
                fail(f"npx skinpack wrote {written[1]} other than skinpack's {written[0]}")
        modes = [oct(os.stat(p).st_mode & 0o777) for p in written]
        if modes[0] != modes[1]:
            fail(f"npx skinpack wrote its installer with mode {modes[1]}; skinpack with {modes[0]}")

    check_leftovers(program, work)

    # The command line's own tests, against the program npx runs.
    env = dict(os.environ, SKINPACK_FOR_NODE=program)
    tested = subprocess.run([cli_test, f"--gtest_filter={RUNS_OF_THE_PROGRAM}"], cwd=work, env=env,
                            capture_output=True, text=True)
    print(tested.stdout[-20000:])
    if tested.returncode != 0:
        fail(f"cli_test against {program}: exit status {tested.returncode}:\n{tested.stderr[-2000:]}")
    skipped = set(re.findall(r"^\[  SKIPPED \] (\S+) \(", tested.stdout, re.MULTILINE))
    passed = len(re.findall(r"^\[       OK \] ", tested.stdout, re.MULTILINE))
    if not SKIPPED_FOR_NODE <= skipped or not skipped <= SKIPPED_FOR_NODE | SKIPPED_WITHOUT_ROOT:
        fail(f"cli_test against the program for Node skipped {sorted(skipped)}, expected {sorted(SKIPPED_FOR_NODE)} "
             f"(and where not run as root {sorted(SKIPPED_WITHOUT_ROOT)})")
    listed = subprocess.run([cli_test, "--gtest_list_tests", f"--gtest_filter={RUNS_OF_THE_PROGRAM}"],
                            capture_output=True, text=True).stdout
    cases = len(re.findall(r"^  \S", listed, re.MULTILINE))
    if cases == 0 or passed + len(skipped) != cases:
        fail(f"cli_test against the program for Node: {passed} passed and {len(skipped)} skipped of its {cases} tests "
             "that run the program; expected each to pass or skip")

    status = finish(f"npx skinpack from {os.path.basename(tarball)}, installed offline: skinpack's answers; "
                    f"the command line's tests: {passed} passed against it, {len(skipped)} skipped for their reasons")
    if status == 0:
        shutil.rmtree(work, ignore_errors=True)
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
