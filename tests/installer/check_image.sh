#!/usr/bin/env bash
# Reads an installer image with tools independent of the build (objdump,
# wrestool, windres as a reader) and checks: PE32, i386, Windows GUI; the
# hardening flags a security review of a 32-bit image looks for (ASLR with
# its relocations, DEP, no SEH handlers, terminal-server aware, no writable
# code); imports only from libraries that Windows never takes from the
# program's folder; the icon group, the icon and, when SKIN_FILE is given,
# the payload, all in language 1033 and code page 0, and nothing else. With
# --icon, the icon is the image of ICON_FILE (a .ico file of one image) and
# the group describes it: 16x16, 256 colours, 8 bits per pixel, 1,384 bytes,
# image 1.
#   check_image.sh [--icon ICON_FILE] INSTALLER.exe [SKIN_FILE]
set -uo pipefail
. "$(dirname "$0")/../helpers.sh"

icon=
if [ "${1-}" = --icon ]; then
  icon=$2
  shift 2
fi
exe=$1 skin=${2:-}
echo "check_image: $exe${icon:+ with the icon of $icon}"

headers=$(i686-w64-mingw32-objdump -p "$exe") || { fail "objdump cannot read it"; finish; }
grep -q 'file format pei-i386' <<<"$headers" || fail "not a pei-i386 image"
grep -Eq '^Magic[[:space:]]+010b' <<<"$headers" || fail "optional header magic is not 010b (PE32)"
grep -Eq '^Subsystem[[:space:]]+00000002' <<<"$headers" || fail "subsystem is not 2 (Windows GUI)"
i686-w64-mingw32-objdump -f "$exe" | grep -q 'architecture: i386' || fail "machine is not i386"

# DllCharacteristics: DYNAMIC_BASE 0x40, NX_COMPAT 0x100, NO_SEH 0x400,
# TERMINAL_SERVER_AWARE 0x8000.
flags=$(sed -n 's/^DllCharacteristics[[:space:]]*//p' <<<"$headers")
required=$((0x40 | 0x100 | 0x400 | 0x8000))
if [ -z "$flags" ]; then
  fail "objdump shows no DllCharacteristics"
elif (((0x$flags & required) != required)); then
  fail "DllCharacteristics 0x$flags lacks 0x$(printf '%04x' $((required & ~0x$flags))); expected all of 0x$(printf '%04x' $required)"
fi
# ASLR needs the base relocations: not stripped, and present.
characteristics=$(sed -n 's/^Characteristics[[:space:]]*//p' <<<"$headers")
((characteristics & 0x1)) && fail "Characteristics $characteristics: relocations stripped (IMAGE_FILE_RELOCS_STRIPPED)"
reloc_size=$(sed -n 's/^Entry 5 [0-9a-f]* \([0-9a-f]*\) Base Relocation Directory.*/\1/p' <<<"$headers")
[ -n "$reloc_size" ] && ((0x$reloc_size > 0)) || fail "no base relocations (directory size ${reloc_size:-missing})"
# Code is never writable: objdump marks every code section READONLY.
writable_code=$(i686-w64-mingw32-objdump -h "$exe" |
  awk '/^ +[0-9]+ /{name=$2} /CODE/ && !/READONLY/{printf " %s", name}')
[ -z "$writable_code" ] || fail "writable code sections: $writable_code"

# The imports are resolved before the program's first instruction runs, so
# they can only come from libraries that Windows loads from the system folder
# whatever lies beside the program (KnownDLLs). Everything else is loaded
# later, once the program has restricted the search to the system folder.
allowed=' advapi32.dll kernel32.dll msvcrt.dll user32.dll '
while read -r dll; do
  [[ $allowed == *" ${dll,,} "* ]] || fail "imports from $dll, expected only:$allowed"
done < <(sed -n 's/^[[:space:]]*DLL Name: //p' <<<"$headers")

# Every resource's data entry has code page 0.
leaves=$(grep -c 'Leaf: Addr:' <<<"$headers")
zero=$(grep -c 'Leaf: Addr: .*Codepage: 0$' <<<"$headers")
expected_leaves=2
[ -n "$skin" ] && expected_leaves=3
[ "$leaves" -eq "$expected_leaves" ] || fail "$leaves resource data entries, expected $expected_leaves"
[ "$zero" -eq "$leaves" ] || fail "$((leaves - zero)) resource data entries with a code page other than 0"

# Resources: wrestool prints one line each; a string-named resource of a
# string type is shown with the type's name as its name.
listing=$(wrestool -l "$exe")
expected="--type=3 --name=1 --language=1033 [type=icon offset=X size=1384]
--type=14 --name=102 --language=1033 [type=group_icon offset=X size=20]"
if [ -n "$skin" ]; then
  size=$(stat -c %s "$skin")
  expected="--type='SKIN' --name='SKIN' --language=1033 [offset=X size=$size]
$expected"
fi
got=$(sed -E 's/offset=0x[0-9a-f]+/offset=X/' <<<"$listing")
[ "$got" = "$expected" ] || fail "resources:
$got
expected:
$expected"

if [ -n "$skin" ]; then
  name=$(basename "$skin")
  name=${name^^}
  tmp=$(mktemp)
  wrestool -x --raw -t +SKIN -n "+$name" "$exe" >"$tmp"
  cmp -s "$tmp" "$skin" || fail "payload $name differs from $skin"
  rm -f "$tmp"
  rc=$(i686-w64-mingw32-windres -i "$exe" -O rc)
  grep -q "^\"$name\" \"SKIN\"" <<<"$rc" || fail "windres finds no payload named \"$name\" of type \"SKIN\""
  [ "$(grep -c '^LANGUAGE 9, 1$' <<<"$rc")" -ge 1 ] || fail "windres finds no resource in language 9, 1"
  grep -q '^LANGUAGE' <<<"$(grep -v '^LANGUAGE 9, 1$' <<<"$rc")" && fail "a resource in another language"
fi

if [ -n "$icon" ]; then
  hex() { od -An -v -tx1 | tr -d ' \n'; }
  # The .ico file's one image, where its directory entry puts it.
  image_size=$(od -An -tu4 -j14 -N4 "$icon" | tr -d ' ')
  image_offset=$(od -An -tu4 -j18 -N4 "$icon" | tr -d ' ')
  expected_image=$(tail -c +$((image_offset + 1)) "$icon" | head -c "$image_size" | hex)
  got_image=$(wrestool -x --raw -t 3 -n 1 "$exe" | hex)
  [ "$got_image" = "$expected_image" ] ||
    fail "icon 1 is not the image of $icon: got $((${#got_image} / 2)) bytes, expected its $image_size bytes at byte $image_offset"
  # GRPICONDIR (reserved, type 1, one entry), then the entry: 16x16, 0
  # colours (256), reserved, 1 plane, 8 bits per pixel, 1384 bytes, id 1.
  expected_group=0000010001001010000001000800680500000100
  got_group=$(wrestool -x --raw -t 14 -n 102 "$exe" | hex)
  [ "$got_group" = "$expected_group" ] || fail "icon group 102 holds $got_group, expected $expected_group"
fi

finish "$exe: no problems"
