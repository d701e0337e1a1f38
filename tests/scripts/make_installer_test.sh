#!/usr/bin/env bash
# `make installer SKIN=<file> OUT=<folder>` prints the full path of the
# installer it wrote, and nothing else, for any skin and output path:
# absolute or relative, with spaces, quotes, brackets or a leading dash. The
# build it depends on (release-quiet) is taken as done (make -o), and the
# skinpack given here stands in for the release tree's.
#   make_installer_test.sh PROJECT_DIR SKINPACK SKIN WORK_DIR
set -uo pipefail
. "$(dirname "$0")/../helpers.sh"

root=$(realpath "$1") skinpack=$(realpath "$2") sample=$(realpath "$3") work=$4
rm -rf "$work"
mkdir -p "$work/reference"
work=$(realpath "$work")
cd "$work" || exit 1

# label | SKIN | OUT | the path printed (relative paths are from this folder)
cases=(
  "absolute, spaces in both|$work/my skins/Aurora Night.ovs|$work/out dir/new folder|$work/out dir/new folder/setup [Aurora Night.ovs].exe"
  "relative, spaces in both|my skins/Aurora Night.ovs|rel out|$work/rel out/setup [Aurora Night.ovs].exe"
  "quotes in the folders|it's \"here\"/Winter.ovs|out 'quoted' \"too\"|$work/out 'quoted' \"too\"/setup [Winter.ovs].exe"
  "a leading dash and a bracket|-Dash ]x.ovs|.|$work/setup [-Dash ]x.ovs].exe"
)
mkdir -p "my skins" "it's \"here\""
for row in "${cases[@]}"; do
  IFS='|' read -r label skin out expected <<<"$row"
  [ -f "$skin" ] || cp -- "$sample" "$skin"
  status=0
  printed=$(make --no-print-directory -f "$root/Makefile" -o release-quiet installer SKINPACK="$skinpack" \
    SKIN="$skin" OUT="$out" 2>"$work/stderr") || status=$?
  [ "$status" -eq 0 ] || fail "$label: exit status $status, expected 0; stderr: $(cat "$work/stderr")"
  [ "$printed" = "$expected" ] || fail "$label: printed \"$printed\", expected \"$expected\""
  [ ! -s "$work/stderr" ] || fail "$label: stderr \"$(cat "$work/stderr")\", expected nothing"
  "$skinpack" -o "$work/reference" -- "$skin" >/dev/null
  reference="$work/reference/setup [${skin##*/}].exe"
  cmp -s "$expected" "$reference" ||
    fail "$label: \"$expected\" ($(stat -c %s "$expected" 2>/dev/null || echo no) bytes) is not skinpack's installer" \
      "($(stat -c %s "$reference") bytes)"
done

# Without SKIN or OUT: the usage, exit status 2.
status=0
said=$(make --no-print-directory -f "$root/Makefile" -o release-quiet installer SKINPACK="$skinpack" OUT=x 2>&1) ||
  status=$?
[ "$status" -eq 2 ] && [[ $said == *"usage: make installer SKIN=<skin file> OUT=<folder>"* ]] ||
  fail "no SKIN: exit status $status, said \"$said\"; expected 2 and the usage"

finish "make installer printed the installer's full path alone, for ${#cases[@]} kinds of path"
