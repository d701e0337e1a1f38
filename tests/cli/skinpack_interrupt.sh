#!/usr/bin/env bash
# skinpack built for Windows, interrupted while it writes the installer of a
# large skin: by Ctrl-C and Ctrl-Break on its console and by TerminateProcess,
# early, half way and late. Nothing of the run may be left: the output folder
# holds what it held before, and an installer already there keeps its bytes.
# A leftover of a run killed long ago is removed by the next run.
#   skinpack_interrupt.sh DRIVER_EXE SKINPACK_EXE WORK_DIR
set -euo pipefail
. "$(dirname "$0")/../helpers.sh"
. "$(dirname "$0")/../../scripts/wine-env.sh"

driver=$1 exe=$2 work=$3
export LC_ALL=C # ls lists dot files first

rm -rf "$work"
mkdir -p "$work/out" "$work/fresh"
# Large enough that each moment can be caught: about a second to write.
skin="$work/Big.ovs"
head -c $((192 << 20)) /dev/zero | tr '\0' 'x' >"$skin"
# An installer of an earlier run, which an interrupted one must not touch.
printf 'the installer of an earlier run' >"$work/out/setup [Big.ovs].exe"
before=$(sha256sum <"$work/out/setup [Big.ovs].exe")

listing() { ls -A "$1" | tr '\n' '|'; }

interrupted=0
for how in ctrl-c ctrl-break terminate; do
  for percent in 0 50 90; do
    for folder in out fresh; do
      [ "$folder" = fresh ] && [ "$percent" != 50 ] && continue
      expected=$(listing "$work/$folder")
      report=$(wine "$driver" "$how" "$percent" "$(windows_path "$exe")" "$(windows_path "$work/$folder")" \
        "$(windows_path "$skin")" </dev/null 2>&1 | without_qemu_lines | tr -d '\r' || true)
      what="$how at $percent% into $folder"
      if [ "$how" = ctrl-break ] && grep -q '^cannot interrupt it (ctrl-break): error 6$' <<<"$report"; then
        echo "note: $what left out: Wine sends no Ctrl-Break (GenerateConsoleCtrlEvent fails with error 6);" \
          "skinpack answers every console event with the same handler, which Ctrl-C runs"
        continue
      fi
      if ! grep -q '^interrupted at ' <<<"$report"; then
        fail "$what: the run was not interrupted: $report"
        continue
      fi
      interrupted=$((interrupted + 1))
      code=$(sed -n 's/^exit code: //p' <<<"$report")
      case $how in
      terminate) [ "$code" = 0x9 ] || fail "$what: exit code $code, expected 0x9 (TerminateProcess's)" ;;
      *) [ "$code" = 0xc000013a ] || fail "$what: exit code $code, expected 0xc000013a (STATUS_CONTROL_C_EXIT)" ;;
      esac
      got=$(listing "$work/$folder")
      [ "$got" = "$expected" ] || fail "$what ($report): the folder holds \"$got\", expected \"$expected\""
      [ "$(sha256sum <"$work/out/setup [Big.ovs].exe")" = "$before" ] ||
        fail "$what: the installer already there changed"
    done
  done
done
[ "$interrupted" -gt 0 ] || fail "no run was interrupted"

# A leftover of a run killed long ago (no program holds it) is removed by
# the next run into its folder; one written a moment ago is left alone.
printf 'a leftover' >"$work/out/.skinpack-00000000000000aa.tmp"
touch -d '-11 minutes' "$work/out/.skinpack-00000000000000aa.tmp"
printf 'a run at work' >"$work/out/.skinpack-00000000000000bb.tmp"
small="$work/Small.ovs"
printf 'a small skin' >"$small"
wine "$exe" -q -o "$(windows_path "$work/out")" "$(windows_path "$small")" </dev/null >/dev/null 2>&1 ||
  fail "skinpack.exe could not write the small skin's installer"
got=$(listing "$work/out")
expected=".skinpack-00000000000000bb.tmp|setup [Big.ovs].exe|setup [Small.ovs].exe|"
[ "$got" = "$expected" ] || fail "after a run beside leftovers the folder holds \"$got\", expected \"$expected\""

rm -rf "$work"
finish "$interrupted interrupted runs of skinpack.exe left nothing; a stale leftover was removed"
