#!/usr/bin/env bash
# skinpack built for Windows, started as Explorer starts a console program
# with files dropped on it (a console of its own): each installer is written
# beside its skin, the same bytes as skinpack.exe writes from a console
# (which the integration stage holds to the Linux build's), and one message
# box tells what was written and what was refused (and the verdict on each
# installer dropped, which is checked, not packed), standing alone: the
# program has let go of its console, whose window is gone (Wine shows a
# console's window with the null graphics driver too, so a window left
# standing would be counted). Started from a console it
# shows no box and behaves as it always has.
#   skinpack_drop.sh SKINPACK_DROP_EXE SKINPACK_EXE FIXTURES_DIR WORK_DIR
set -euo pipefail
. "$(dirname "$0")/../helpers.sh"
. "$(dirname "$0")/../../scripts/wine-env.sh"

driver=$1 exe=$2 fixtures=$3 work=$4
# Wine's ANSI code page follows the locale: with this one it is Windows-1252,
# which holds the letters of "Jürgen" and "€" but no Cyrillic, Chinese or
# emoji; the arguments reach the programs in UTF-16 whatever it is.
export LC_ALL=C.UTF-8
usage_line='usage: skinpack [-q] [-o DIR] [--stub FILE] [--icon FILE] SKIN...'

rm -rf "$work"
mkdir -p "$work/skins A" "$work/other skins" "$work/explorer" "$work/reference" "$work/console" "$work/out"
cp "$fixtures/Winter.ovs" "$work/skins A/"
# An odd size, and a name with spaces.
write_odd_size_skin "$work/other skins/Odd Size.ovs"
: >"$work/skins A/Empty.ovs"
printf 'a skin under a reserved name' >"$work/other skins/con.ovs"
winter="$work/skins A/Winter.ovs" odd="$work/other skins/Odd Size.ovs"
empty="$work/skins A/Empty.ovs" reserved="$work/other skins/con.ovs"
exe_w=$(windows_path "$exe")
# The installers skinpack.exe writes from a console, which a drop must write
# too.
wine "$exe_w" -q -o "$(windows_path "$work/reference")" "$(windows_path "$winter")" "$(windows_path "$odd")" \
  </dev/null || fail "skinpack.exe from a console could not write the reference installers"
explorer_w=$(windows_path "$work/explorer")

# Drops the files on skinpack.exe, with Explorer's folder as the working
# folder (driver options first). Sets $status (skinpack's exit status), $boxes,
# $caption, $icon, $console, $console_windows and $text (of the first box),
# and $shown (all of it).
drop() {
  local options=()
  while [ $# -gt 0 ] && [ "${1#--}" != "$1" ]; do
    options+=("$1" "$2")
    shift 2
  done
  local files=()
  for file in "$@"; do
    files+=("$(windows_path "$file")")
  done
  shown=$(wine "$driver" "${options[@]}" "$exe_w" "$explorer_w" "${files[@]}" </dev/null 2>&1 | without_qemu_lines || true)
  status=$(sed -n 's/^exit status: //p' <<<"$shown")
  boxes=$(sed -n 's/^boxes: //p' <<<"$shown")
  caption=$(sed -n 's/^box 1 caption: //p' <<<"$shown")
  icon=$(sed -n 's/^box 1 icon: //p' <<<"$shown")
  console=$(sed -n 's/^box 1 console: //p' <<<"$shown")
  console_windows=$(sed -n 's/^box 1 console windows: //p' <<<"$shown")
  text=$(sed -n '/^box 1 text:$/,/^box 1 end$/p' <<<"$shown" | sed '1d;$d')
}

# One box captioned "skinpack" with an icon, standing alone: no console left
# to the program, no console window on the screen; and the exit status.
check_box() {
  local what=$1 expected_status=$2
  [ "$status" = "$expected_status" ] || fail "$what: exit status \"$status\", expected $expected_status; saw: $shown"
  [ "$boxes" = 1 ] || fail "$what: $boxes message boxes, expected 1; saw: $shown"
  [ "$caption" = skinpack ] || fail "$what: box caption \"$caption\", expected \"skinpack\""
  [ "$icon" = shown ] || fail "$what: box icon \"$icon\", expected an icon shown"
  [ "$console" = none ] || fail "$what: while the box showed, skinpack's console was \"$console\", expected none"
  [ "$console_windows" = 0 ] ||
    fail "$what: while the box showed, $console_windows console windows stood on the screen, expected none"
}

# The folder holds exactly these entries (names, sorted).
check_entries() {
  local what=$1 folder=$2
  shift 2
  local got expected
  got=$(find "$folder" -mindepth 1 -maxdepth 1 -printf '%f\n' | sort)
  expected=$(printf '%s\n' "$@" | sed '/^$/d' | sort)
  [ "$got" = "$expected" ] || fail "$what: $folder holds \"${got//$'\n'/, }\", expected \"${expected//$'\n'/, }\""
}

# The installer beside `skin` has the reference bytes.
check_installer() {
  local what=$1 skin=$2
  local name
  name="setup [$(basename "$skin")].exe"
  if ! cmp -s "$(dirname "$skin")/$name" "$work/reference/$name"; then
    fail "$what: \"$(dirname "$skin")/$name\" ($(stat -c %s "$(dirname "$skin")/$name" 2>/dev/null || echo no) bytes)" \
      "differs from what skinpack.exe writes from a console ($(stat -c %s "$work/reference/$name") bytes)"
  fi
}

installer_w() { windows_path "$(dirname "$1")/setup [$(basename "$1")].exe"; }

# Runs skinpack.exe from this shell's console (Wine's console on a Unix
# terminal, as from a console on Windows), in the folder $1. A message box
# would hold it up: it is ended after 30 s (exit status 124).
console_run() {
  local folder=$1
  shift
  (cd "$folder" && timeout 30 wine "$exe_w" "$@" </dev/null)
}

# (a) Two good skins in two folders: each installer beside its skin, nothing
# in Explorer's folder, both listed by their full paths.
drop "$winter" "$odd"
check_box "two good skins" 0
expected="Installers written (2):
$(installer_w "$winter")
$(installer_w "$odd")"
[ "$text" = "$expected" ] || fail "two good skins: box text \"$text\", expected \"$expected\""
check_installer "two good skins" "$winter"
check_installer "two good skins" "$odd"
check_entries "two good skins" "$work/skins A" Winter.ovs Empty.ovs "setup [Winter.ovs].exe"
check_entries "two good skins" "$work/other skins" "Odd Size.ovs" con.ovs "setup [Odd Size.ovs].exe"
check_entries "two good skins" "$work/explorer"

# (b) Bad skins among good ones: the good ones written, the bad ones listed
# with the reasons the console gives for them.
rm -f "$work/skins A/setup [Winter.ovs].exe" "$work/other skins/setup [Odd Size.ovs].exe"
console_err=$(console_run "$work/console" "$(windows_path "$empty")" "$(windows_path "$reserved")" 2>&1 >/dev/null |
  without_qemu_lines | tr -d '\r' || true)
drop "$empty" "$winter" "$reserved" "$odd"
check_box "bad skins among good ones" 1
expected="Installers written (2):
$(installer_w "$winter")
$(installer_w "$odd")

Refused (2):
${console_err//skinpack: /}"
[ "$text" = "$expected" ] || fail "bad skins among good ones: box text \"$text\", expected \"$expected\""
[ "$(grep -c . <<<"$console_err")" = 2 ] || fail "the console gave \"$console_err\" for two bad skins, expected two lines"
check_installer "bad skins among good ones" "$winter"
check_installer "bad skins among good ones" "$odd"
check_entries "bad skins among good ones" "$work/skins A" Winter.ovs Empty.ovs "setup [Winter.ovs].exe"
check_entries "bad skins among good ones" "$work/other skins" "Odd Size.ovs" con.ovs "setup [Odd Size.ovs].exe"
check_entries "bad skins among good ones" "$work/explorer"

# (c) Started with nothing dropped (a double click): how to use it.
drop
check_box "nothing dropped" 2
grep -qF 'drop the skin file on skinpack.exe' <<<"$text" ||
  fail "nothing dropped: box text \"$text\", expected it to say to drop the skin file on skinpack.exe"
[ "$(tail -n 1 <<<"$text")" = "$usage_line" ] ||
  fail "nothing dropped: box text \"$text\", expected it to end in \"$usage_line\""

# (d) From a console: no box, output into the working folder or -o, each
# installer listed on stdout and each refusal a line on stderr.
rm -f "$work/skins A/setup [Winter.ovs].exe" "$work/other skins/setup [Odd Size.ovs].exe"
cp "$winter" "$odd" "$empty" "$reserved" "$work/console/"
status=0
console_run "$work/console" Empty.ovs Winter.ovs con.ovs "Odd Size.ovs" \
  >"$work/console.stdout.crlf" 2>"$work/console.stderr.crlf" || status=$?
# The lines as Windows ends them.
for part in stdout stderr; do
  without_qemu_lines <"$work/console.$part.crlf" | sed 's/\r$//' >"$work/console.$part"
done
[ "$status" = 1 ] || fail "from a console: exit status $status, expected 1 (124: it waited, as on a box)"
expected_stdout="setup [Winter.ovs].exe
setup [Odd Size.ovs].exe"
expected_stderr="skinpack: Empty.ovs: the skin file is empty: save the skin into it, or choose another file
skinpack: con.ovs: the skin file name is a device name reserved by Windows (CON, PRN, AUX, NUL, COM1 to COM9 and \
LPT1 to LPT9 are, whatever the extension): rename the file"
[ "$(cat "$work/console.stdout")" = "$expected_stdout" ] ||
  fail "from a console: stdout \"$(cat "$work/console.stdout")\", expected \"$expected_stdout\""
[ "$(cat "$work/console.stderr")" = "$expected_stderr" ] ||
  fail "from a console: stderr \"$(cat "$work/console.stderr")\", expected \"$expected_stderr\""
for skin in Winter.ovs "Odd Size.ovs"; do
  cmp -s "$work/console/setup [$skin].exe" "$work/reference/setup [$skin].exe" ||
    fail "from a console: \"setup [$skin].exe\" in the working folder differs from the reference or is missing"
done
status=0
console_run "$work" -o "$(windows_path "$work/out")" "$(windows_path "$winter")" >/dev/null 2>&1 || status=$?
[ "$status" = 0 ] || fail "from a console with -o: exit status $status, expected 0 (124: it waited, as on a box)"
check_entries "from a console with -o" "$work/out" "setup [Winter.ovs].exe"
check_entries "from a console" "$work/skins A" Winter.ovs Empty.ovs

# (e) A console of its own whose output goes to a file, as when a program
# that reads the output starts it: a console run, no box, the installers
# written listed.
rm -f "$work/console/setup [Winter.ovs].exe"
drop --output "$work/captured.txt" "$empty" "$winter"
[ "$status" = 1 ] || fail "output captured: exit status \"$status\", expected 1; saw: $shown"
[ "$boxes" = 0 ] || fail "output captured: $boxes message boxes, expected none; saw: $shown"
# The refusal on stderr, then the installer written on stdout, in one file.
expected="skinpack: $(windows_path "$empty"): the skin file is empty: save the skin into it, or choose another file
setup [Winter.ovs].exe"
[ "$(tr -d '\r' <"$work/captured.txt")" = "$expected" ] ||
  fail "output captured: \"$(cat "$work/captured.txt")\", expected \"$expected\""
check_entries "output captured" "$work/explorer" "setup [Winter.ovs].exe"

# (f) Folders named with letters outside ASCII, as user folders often are:
# dropped, and from a console with -o.
foreign="$work/Jürgen's skins (€)"
mkdir -p "$foreign" "$work/Ausgabe für €"
cp "$winter" "$foreign/"
drop "$foreign/Winter.ovs"
check_box "a folder outside ASCII" 0
expected="Installers written (1):
$(installer_w "$foreign/Winter.ovs")"
[ "$text" = "$expected" ] || fail "a folder outside ASCII: box text \"$text\", expected \"$expected\""
check_installer "a folder outside ASCII" "$foreign/Winter.ovs"
status=0
console_run "$work" -o "$(windows_path "$work/Ausgabe für €")" "$(windows_path "$foreign/Winter.ovs")" ||
  status=$?
[ "$status" = 0 ] || fail "from a console with -o into a folder outside ASCII: exit status $status, expected 0"
cmp -s "$work/Ausgabe für €/setup [Winter.ovs].exe" "$work/reference/setup [Winter.ovs].exe" ||
  fail "from a console with -o into a folder outside ASCII: \"$work/Ausgabe für €/setup [Winter.ovs].exe\"" \
    "differs from the reference or is missing"

# (g) Folders named in scripts no ANSI code page holds together (Cyrillic,
# Chinese, an emoji): skinpack.exe takes the dropped files as Windows has
# them, in UTF-16, and the box shows their paths as they are. A skin whose
# own name is outside ASCII is refused in the installer's name rules' words.
for folder in "Иван" "张伟" "Skins 😀"; do
  mkdir -p "$work/$folder"
  cp "$winter" "$work/$folder/"
  drop "$work/$folder/Winter.ovs"
  check_box "dropped from $folder" 0
  expected="Installers written (1):
$(installer_w "$work/$folder/Winter.ovs")"
  [ "$text" = "$expected" ] || fail "dropped from $folder: box text \"$text\", expected \"$expected\""
  grep -qF "$folder" <<<"$text" || fail "dropped from $folder: the box does not name the folder: \"$text\""
  check_installer "dropped from $folder" "$work/$folder/Winter.ovs"
done
cp "$winter" "$work/张伟/Зима.ovs"
drop "$work/张伟/Зима.ovs" "$work/张伟/Winter.ovs"
check_box "a skin named outside ASCII" 1
expected="Installers written (1):
$(installer_w "$work/张伟/Winter.ovs")

Refused (1):
$(windows_path "$work/张伟/Зима.ovs"): the skin file name holds a letter or sign that is not plain ASCII (an accented \
letter, for example): the installer reads its name through the code page of the user's Windows, where such a \
character can turn into another one: rename the file with ASCII letters, digits and signs only"
[ "$text" = "$expected" ] || fail "a skin named outside ASCII: box text \"$text\", expected \"$expected\""
check_entries "a skin named outside ASCII" "$work/张伟" Winter.ovs Зима.ovs "setup [Winter.ovs].exe"

# (h) Installers dropped: checked, not packed (nothing written beside them),
# each verdict in the box as --verify prints it from a console.
mkdir -p "$work/downloads"
cp "$work/reference/setup [Winter.ovs].exe" "$work/downloads/"
cp "$work/reference/setup [Winter.ovs].exe" "$work/downloads/setup [Summer.ovs].exe"
genuine_w=$(windows_path "$work/downloads/setup [Winter.ovs].exe")
renamed_w=$(windows_path "$work/downloads/setup [Summer.ovs].exe")
verdicts=$(console_run "$work" --verify "$genuine_w" "$renamed_w" 2>/dev/null | without_qemu_lines | tr -d '\r' || true)
grep -qF "$genuine_w: genuine: " <<<"$verdicts" && grep -qF "$renamed_w: not genuine: " <<<"$verdicts" ||
  fail "from a console: --verify gave \"$verdicts\", expected the first genuine and the second not"
drop "$work/downloads/setup [Winter.ovs].exe" "$work/downloads/setup [Summer.ovs].exe"
check_box "installers dropped" 1
expected="Installers checked (2):
$verdicts"
[ "$text" = "$expected" ] || fail "installers dropped: box text \"$text\", expected \"$expected\""
check_entries "installers dropped" "$work/downloads" "setup [Winter.ovs].exe" "setup [Summer.ovs].exe"
check_entries "installers dropped" "$work/explorer" "setup [Winter.ovs].exe"

finish "dropped skins were written beside themselves and shown in one box, dropped installers checked; from a" \
  "console, no box"
