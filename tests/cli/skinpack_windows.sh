#!/usr/bin/env bash
# skinpack built for Windows, run on the Windows API, against the native
# build: the same skins must give the same installer bytes, a second run must
# replace them in place, and bad inputs and usage must get the same answers.
#   skinpack_windows.sh SKINPACK_EXE NATIVE_SKINPACK FIXTURES_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/../helpers.sh"
. "$(dirname "$0")/../../scripts/wine-env.sh"

exe=$1 native=$2 fixtures=$3 work=$4

rm -rf "$work"
mkdir -p "$work/skins" "$work/windows" "$work/linux" "$work/bad"
cp "$fixtures/Winter.ovs" "$fixtures/Big.ovs" "$work/skins/"
# An odd size, and a name with spaces.
write_odd_size_skin "$work/skins/Odd Size.ovs"
skins=("$work/skins/Winter.ovs" "$work/skins/Big.ovs" "$work/skins/Odd Size.ovs")
windows_skins=()
for skin in "${skins[@]}"; do
  windows_skins+=("$(windows_path "$skin")")
done

# Runs the Windows build; its status in $status, its stderr without the
# emulator's own messages in $err.
run_windows() {
  status=0
  wine "$exe" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  err=$(without_qemu_lines <"$work/stderr")
}

"$native" -q -o "$work/linux" "${skins[@]}"
# The installers written, one path a line, as Windows writes the folder.
expected_out=""
for skin in "${skins[@]}"; do
  expected_out+="$(windows_path "$work/windows")\\setup [$(basename "$skin")].exe"$'\n'
done
for round in first second; do
  run_windows -o "$(windows_path "$work/windows")" "${windows_skins[@]}"
  [ "$status" -eq 0 ] || fail "$round run: exit status $status, expected 0; stderr: $err"
  [ -z "$err" ] || fail "$round run: stderr \"$err\", expected nothing"
  out=$(tr -d '\r' <"$work/stdout")$'\n'
  [ "$out" = "$expected_out" ] || fail "$round run: stdout \"$out\", expected \"$expected_out\""
  for skin in "${skins[@]}"; do
    name="setup [$(basename "$skin")].exe"
    if ! cmp -s "$work/windows/$name" "$work/linux/$name"; then
      fail "$round run: \"$name\" of the Windows build ($(stat -c %s "$work/windows/$name" 2>/dev/null || echo no) bytes)" \
        "differs from the Linux build's ($(stat -c %s "$work/linux/$name") bytes)"
    fi
  done
  entries=$(ls -A "$work/windows" | wc -l)
  [ "$entries" -eq ${#skins[@]} ] || fail "$round run: $entries entries in the output folder, expected ${#skins[@]}"
done

# -o makes a folder that is missing, with its parents.
run_windows -q -o "$(windows_path "$work")\\made\\for it" "${windows_skins[0]}"
[ "$status" -eq 0 ] || fail "-o a missing folder: exit status $status, expected 0; stderr: $err"
cmp -s "$work/made/for it/setup [Winter.ovs].exe" "$work/linux/setup [Winter.ovs].exe" ||
  fail "-o a missing folder: \"$work/made/for it/setup [Winter.ovs].exe\" is missing or differs from the Linux build's"

# Bad inputs: exit status 1, a line naming each, no output.
: >"$work/skins/Empty.ovs"
run_windows -o "$(windows_path "$work/bad")" "$(windows_path "$work/skins/Missing.ovs")" \
  "$(windows_path "$work/skins/Empty.ovs")" "$(windows_path "$work/skins")\\NUL.ovs"
[ "$status" -eq 1 ] || fail "bad inputs: exit status $status, expected 1"
for expected in "Missing.ovs: there is no such file" "Empty.ovs: the skin file is empty" \
  "NUL.ovs: the skin file name is a device name reserved by Windows"; do
  grep -qF "$expected" <<<"$err" || fail "bad inputs: no line with \"$expected\" in \"$err\""
done
lines=$(grep -c '^skinpack: ' <<<"$err" || true)
[ "$lines" -eq 3 ] || fail "bad inputs: $lines lines on stderr, expected 3: \"$err\""
[ -z "$(ls -A "$work/bad")" ] || fail "bad inputs: the output folder holds $(ls -A "$work/bad")"

# From a working folder, with names relative to it and no -o: the same
# lines on stdout and stderr, the same exit status, the same bytes.
for build in windows linux; do
  mkdir -p "$work/cwd-$build"
  cp "$work/skins/Winter.ovs" "$work/skins/Odd Size.ovs" "$work/skins/Empty.ovs" "$work/cwd-$build/"
  printf 'a skin under a reserved name' >"$work/cwd-$build/con.ovs"
  status=0
  if [ $build = windows ]; then
    (cd "$work/cwd-$build" && wine "$exe" Empty.ovs Winter.ovs con.ovs "Odd Size.ovs" \
      >"$work/$build.stdout.crlf" 2>"$work/$build.stderr.crlf" </dev/null) || status=$?
    for part in stdout stderr; do
      without_qemu_lines <"$work/$build.$part.crlf" | sed 's/\r$//' >"$work/$build.$part"
    done
  else
    (cd "$work/cwd-$build" && "$native" Empty.ovs Winter.ovs con.ovs "Odd Size.ovs" \
      >"$work/$build.stdout" 2>"$work/$build.stderr") || status=$?
  fi
  echo "$status" >"$work/$build.status"
done
for part in stdout stderr status; do
  cmp -s "$work/windows.$part" "$work/linux.$part" ||
    fail "from a working folder: $part \"$(cat "$work/windows.$part")\", the Linux build's \"$(cat "$work/linux.$part")\""
done
for skin in Winter.ovs "Odd Size.ovs"; do
  cmp -s "$work/cwd-windows/setup [$skin].exe" "$work/cwd-linux/setup [$skin].exe" ||
    fail "from a working folder: \"setup [$skin].exe\" of the Windows build differs from the Linux build's"
done

# Usage errors: exit status 2.
run_windows --no-such-option
[ "$status" -eq 2 ] || fail "unknown option: exit status $status, expected 2"
run_windows --version
[ "$status" -eq 0 ] && grep -q '^skinpack [0-9]' "$work/stdout" ||
  fail "--version: exit status $status, output \"$(cat "$work/stdout")\""

finish "the Windows build wrote the same bytes as the Linux build for ${#skins[@]} skins"
