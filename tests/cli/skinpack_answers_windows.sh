#!/usr/bin/env bash
# skinpack.exe from a console, under Wine: the answers that are Windows' own.
# Each case gives the exact stdout, stderr, exit status and files left.
#  - folders named in scripts that no ANSI code page holds together
#    (Cyrillic, Chinese, an emoji), as the skin's folder and as -o: the
#    arguments are taken in UTF-16, so they work on any code page;
#  - the reasons that fit: an earlier installer still running, a target
#    held open by another program, a folder in the way, a drive that is not
#    there, a device's name as the folder.
#   skinpack_answers_windows.sh SKINPACK_EXE HOLD_FILE_EXE FIXTURES_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/../helpers.sh"
. "$(dirname "$0")/../../scripts/wine-env.sh"

exe=$1 hold=$2 fixtures=$3 work=$4
# Wine's ANSI code page follows the locale: Windows-1252 with this one,
# which has none of the letters below.
export LC_ALL=C.UTF-8

rm -rf "$work"
mkdir -p "$work/reference"
cp "$fixtures/Winter.ovs" "$work/"
wine "$exe" -q -o "$(windows_path "$work/reference")" "$(windows_path "$work/Winter.ovs")" </dev/null ||
  fail "skinpack.exe could not write the reference installer"
reference="$work/reference/setup [Winter.ovs].exe"

# Runs skinpack.exe; sets $status, $out and $err (without qemu's lines and
# Windows' \r).
run() {
  status=0
  wine "$exe" "$@" >"$work/stdout" 2>"$work/stderr" </dev/null || status=$?
  out=$(tr -d '\r' <"$work/stdout")
  err=$(without_qemu_lines <"$work/stderr" | tr -d '\r')
}

# check WHAT STATUS STDOUT STDERR FOLDER ENTRY...: the answer, and the
# folder's entries afterwards.
check() {
  local what=$1 expected_status=$2 expected_out=$3 expected_err=$4 folder=$5
  shift 5
  [ "$status" = "$expected_status" ] || fail "$what: exit status $status, expected $expected_status; stderr \"$err\""
  [ "$out" = "$expected_out" ] || fail "$what: stdout \"$out\", expected \"$expected_out\""
  [ "$err" = "$expected_err" ] || fail "$what: stderr \"$err\", expected \"$expected_err\""
  local got expected
  got=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
  expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  [ "$got" = "$expected" ] || fail "$what: $folder holds \"${got//$'\n'/, }\", expected \"${expected//$'\n'/, }\""
}

# Folders in other scripts, as the skin's folder and as -o (made when
# missing): the same bytes as from a folder in ASCII.
for name in "Иван" "张伟" "Skins 😀"; do
  mkdir -p "$work/$name"
  cp "$work/Winter.ovs" "$work/$name/"
  skin_w="$(windows_path "$work/$name")\\Winter.ovs"
  out_w="$(windows_path "$work")\\$name\\out"
  run -o "$out_w" "$skin_w"
  check "$name" 0 "$out_w\\setup [Winter.ovs].exe" "" "$work/$name/out" "setup [Winter.ovs].exe"
  cmp -s "$work/$name/out/setup [Winter.ovs].exe" "$reference" ||
    fail "$name: the installer differs from the reference, or is missing"
done

# A skin named outside ASCII: refused in the installer's own name rules.
cp "$work/Winter.ovs" "$work/张伟/Зима.ovs"
run -o "$(windows_path "$work/张伟/out")" "$(windows_path "$work/张伟/Зима.ovs")"
check "a skin named in Cyrillic" 1 "" "skinpack: $(windows_path "$work/张伟/Зима.ovs"): the skin file name holds a \
letter or sign that is not plain ASCII (an accented letter, for example): the installer reads its name through the \
code page of the user's Windows, where such a character can turn into another one: rename the file with ASCII \
letters, digits and signs only" "$work/张伟/out" "setup [Winter.ovs].exe"

skin_w=$(windows_path "$work/Winter.ovs")

# An earlier installer still running (a program whose image is the file),
# and a target another program holds open sharing nothing: in use, not
# "permission denied".
mkdir -p "$work/running" "$work/held" "$work/folder"
cp "$hold" "$work/running/setup [Winter.ovs].exe"
printf 'an earlier installer' >"$work/held/setup [Winter.ovs].exe"
holders=()
wine "$work/running/setup [Winter.ovs].exe" "$(windows_path "$work/Winter.ovs")" </dev/null >/dev/null 2>&1 &
holders+=($!)
wine "$hold" "$(windows_path "$work/held/setup [Winter.ovs].exe")" </dev/null >/dev/null 2>&1 &
holders+=($!)
# Until both hold their files: the one runs from its image, the other has
# it open.
held() {
  local path=$1
  # Wine's server holds the files its programs have open.
  for pid in "${holders[@]}" $(pgrep -f 'hold_file|setup \[Winter' || true) $(pgrep wineserver || true); do
    grep -qF "$path" "/proc/$pid/maps" 2>/dev/null && return 0
    for fd in /proc/"$pid"/fd/*; do
      [ "$(readlink "$fd" 2>/dev/null)" = "$path" ] && return 0
    done
  done
  return 1
}
for _ in $(seq 200); do
  held "$work/running/setup [Winter.ovs].exe" && held "$work/held/setup [Winter.ovs].exe" && break
  sleep 0.1
done
held "$work/running/setup [Winter.ovs].exe" || fail "the earlier installer did not start"
held "$work/held/setup [Winter.ovs].exe" || fail "no program holds the target open"
in_use=": cannot put it in place: it is in use by another program: close it (or the installer), then run skinpack again"
for case in running held; do
  before=$(sha256sum <"$work/$case/setup [Winter.ovs].exe")
  target_w="$(windows_path "$work/$case")\\setup [Winter.ovs].exe"
  run -o "$(windows_path "$work/$case")" "$skin_w"
  check "a target $case" 1 "" "skinpack: $target_w$in_use" "$work/$case" "setup [Winter.ovs].exe"
  [ "$(sha256sum <"$work/$case/setup [Winter.ovs].exe")" = "$before" ] || fail "a target $case: it changed"
done
kill "${holders[@]}" 2>/dev/null || true
wait "${holders[@]}" 2>/dev/null || true

# A folder of the installer's name in the way: as on Linux.
mkdir -p "$work/folder/setup [Winter.ovs].exe"
run -o "$(windows_path "$work/folder")" "$skin_w"
check "a folder in the way" 1 "" "skinpack: $(windows_path "$work/folder")\\setup [Winter.ovs].exe: cannot put it \
in place: a folder of that name is in the way: move that folder away, or choose another folder with -o" \
  "$work/folder" "setup [Winter.ovs].exe"

# A drive that is not there (a USB stick unplugged), and a device's name as
# the folder.
drive=""
for letter in Q R S T U V W X Y; do
  lower=$(tr 'A-Z' 'a-z' <<<"$letter")
  if [ ! -e "${WINEPREFIX:-$HOME/.wine}/dosdevices/$lower:" ]; then
    drive=$letter
    break
  fi
done
[ -n "$drive" ] || fail "every drive letter from Q: to Y: is taken in this prefix"
for case in "$drive:\\out|there is no drive $drive: on this computer: plug in its disk, or choose another folder with -o" \
  "CON|CON is the name of a device on Windows, not of a folder: choose another folder with -o" \
  "out\\nul.txt|nul.txt is the name of a device on Windows, not of a folder: choose another folder with -o"; do
  folder=${case%%|*} words=${case#*|}
  mkdir -p "$work/device"
  cd "$work/device"
  run -o "$folder" "$skin_w"
  cd - >/dev/null
  check "-o $folder" 1 "" "skinpack: $folder: $words" "$work/device"
done

finish "skinpack.exe took folders in any script and told each Windows failure by its reason"
