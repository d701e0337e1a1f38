#!/usr/bin/env bash
# skinpack's release packages, made by scripts/dist.sh from the build trees
# and read back as a user gets them.
#   dist_test.sh linux NATIVE_BUILD_DIR WINDOWS_BUILD_DIR SKIN WORK_DIR
#     two runs give the same bytes; the tarball and the Debian package hold
#     what they should, their skinpack writes the build's bytes, the package's
#     control fields and Depends are right, its changelog is the project's
#     entry for the version, and lintian finds nothing, down to its pedantic
#     and informational tags, but one known false positive.
#   dist_test.sh windows NATIVE_BUILD_DIR WINDOWS_BUILD_DIR SKIN WORK_DIR   (under Wine)
#     the zip holds skinpack.exe and two texts with CRLF line ends, and its
#     skinpack.exe writes the build's bytes.
#   dist_test.sh web SITE_DIR NPM_DIR WORK_DIR
#     the web build's packages (scripts/dist-web.sh): two runs give the same
#     bytes; the site's zip holds the site's files in one top folder, the
#     npm package the package's files with their modes.
#     (tests/web/npm_test.py installs and uses the npm package.)
set -euo pipefail

case ${1-} in
linux | windows)
  mode=$1 native_build=$(realpath "$2") windows_build=$(realpath "$3") skin=$(realpath "$4") work=$5
  dist_args=("$native_build" "$windows_build")
  ;;
web)
  mode=$1 site=$(realpath "$2") npm_dir=$(realpath "$3") work=$4
  ;;
*)
  echo "usage: dist_test.sh linux|windows NATIVE_BUILD_DIR WINDOWS_BUILD_DIR SKIN WORK_DIR" >&2
  echo "       dist_test.sh web SITE_DIR NPM_DIR WORK_DIR" >&2
  exit 2
  ;;
esac
root=$(cd "$(dirname "$0")/../.." && pwd)
dist="$root/scripts/dist.sh"
. "$root/tests/helpers.sh"

rm -rf "$work"
mkdir -p "$work"
if [ "$mode" = web ]; then
  dist="$root/scripts/dist-web.sh"
  dist_args=("$site" "$npm_dir")
  version=$(sed -n 's/^  "version": "\(.*\)",$/\1/p' "$npm_dir/package.json")
  names=("skinpack-$version-web.zip" "skinpack-$version.tgz")
else
  # The programs as the trees install them, which the packages must hold.
  for tree in native windows; do
    build=${tree}_build
    cmake --install "${!build}" --component skinpack --prefix "$work/installed-$tree" >/dev/null ||
      fail "cmake --install ${!build} --component skinpack failed"
  done
  skinpack=$work/installed-native/bin/skinpack skinpack_exe=$work/installed-windows/bin/skinpack.exe
  [ -x "$skinpack" ] && [ -f "$skinpack_exe" ] ||
    fail "cmake --install put no bin/skinpack or bin/skinpack.exe: $(cd "$work" && find installed-* | tr '\n' ' ')"
  version=$("$skinpack" --version | sed -n 's/^skinpack //p')
  installer="setup [$(basename "$skin")].exe"
  mkdir -p "$work/expected"
  "$skinpack" -o "$work/expected" "$skin"
  names=("skinpack-$version-windows-x86.zip" "skinpack-$version-linux-x86_64.tar.gz" "skinpack_${version}_amd64.deb")
fi

# Runs the packaging script into folder $1 (further arguments: environment
# for it); the packages' paths must be the last lines it prints.
make_packages() {
  local into=$1
  shift
  env "$@" bash "$dist" "${dist_args[@]}" "$work/$into" >"$work/$into.log" 2>&1 ||
    fail "$(basename "$dist") into $into: exit status $?: $(tail -5 "$work/$into.log")"
  local printed expected
  printed=$(tail -${#names[@]} "$work/$into.log")
  expected=$(printf "$work/$into/%s\n" "${names[@]}")
  [ "$printed" = "$expected" ] ||
    fail "$(basename "$dist") into $into printed last \"$printed\", expected \"$expected\""
}

# Two runs, the second later, with another umask and time zone: none of
# these may show in the packages.
same_bytes_twice() {
  make_packages first
  sleep 2
  (umask 077 && make_packages second TZ=XYZ-05:30)
  for name in "${names[@]}"; do
    cmp "$work/first/$name" "$work/second/$name" >"$work/cmp.log" 2>&1 ||
      fail "two runs made different $name ($(stat -c %s "$work/first/$name") and" \
        "$(stat -c %s "$work/second/$name" 2>/dev/null || echo no) bytes): $(cat "$work/cmp.log")"
  done
}

# Compares what a packaged skinpack does with what the build's does: its
# version, and the installer it writes for the skin, byte for byte, into a
# folder of its own. $1 names it in messages and its folder, $2 turns a path
# into one it reads; the rest is the command that runs it.
runs_like_the_build() {
  local what=$1 path=$2 got status=0
  shift 2
  got=$("$@" --version 2>&1) || status=$?
  [ "$status" -eq 0 ] && [ "$got" = "skinpack $version" ] ||
    fail "$what --version: exit status $status, printed \"$got\", expected \"skinpack $version\""
  local out
  out="$work/written-by-$(tr -cs "a-z\n" "-" <<<"$what")"
  mkdir -p "$out"
  status=0
  got=$("$@" -o "$("$path" "$out")" "$("$path" "$skin")" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "$what -o DIR $(basename "$skin"): exit status $status: $got"
  cmp -s "$out/$installer" "$work/expected/$installer" ||
    fail "$what wrote \"$installer\" of $(stat -c %s "$out/$installer" 2>/dev/null || echo no) bytes," \
      "unlike the build's skinpack ($(stat -c %s "$work/expected/$installer") bytes)"
}
unix_path() { echo "$1"; }

# ---- Linux: the tarball and the Debian package ----

# Entries of a listing as "mode owner name", for tar -tv and dpkg-deb -c.
entries() { awk '{ sub(/^\.\//, "", $6); print $1, $2, $6 }'; }
# The Debian package that owns a library the program loads, found under the
# path the loader uses, the file it links to, or the other side of /usr (a
# merged /usr has both, a package ships one).
package_of() {
  local path candidate
  path=$(ldconfig -p | awk -v so="$1" '$1 == so && /x86-64/ { print $NF; exit }')
  [ -n "$path" ] || return 1
  for candidate in "$path" "$(realpath "$path")" "/usr$path" "${path#/usr}"; do
    dpkg -S "$candidate" 2>/dev/null | sed 's/:.*//' | grep . && return 0
  done
  return 1
}

if [ "$mode" = linux ]; then
  same_bytes_twice
  tarball="$work/first/${names[1]}" deb="$work/first/${names[2]}"

  # The tarball: one top folder, owned by root, with fixed modes.
  top="skinpack-$version"
  expected_tar="drwxr-xr-x 0/0 $top/
-rw-r--r-- 0/0 $top/LICENSE
-rw-r--r-- 0/0 $top/README
-rwxr-xr-x 0/0 $top/skinpack
-rw-r--r-- 0/0 $top/skinpack.1"
  got_tar=$(tar --numeric-owner -tvzf "$tarball" | entries)
  [ "$got_tar" = "$expected_tar" ] || fail "the tarball holds \"$got_tar\", expected \"$expected_tar\""
  mkdir -p "$work/tarball"
  tar -xzf "$tarball" -C "$work/tarball"
  cmp -s "$work/tarball/$top/LICENSE" "$root/LICENSE" || fail "the tarball's LICENSE differs from the project's"
  cmp -s "$work/tarball/$top/skinpack.1" "$root/skinpack/skinpack.1" ||
    fail "the tarball's skinpack.1 differs from the project's"
  grep -q "^skinpack $version for Linux" "$work/tarball/$top/README" ||
    fail "the tarball's README does not start with \"skinpack $version for Linux\": $(head -1 "$work/tarball/$top/README")"
  runs_like_the_build "the tarball's skinpack" unix_path "$work/tarball/$top/skinpack"

  # The Debian package: its files, owned by root, with fixed modes.
  expected_deb="drwxr-xr-x root/root 
drwxr-xr-x root/root usr/
drwxr-xr-x root/root usr/bin/
-rwxr-xr-x root/root usr/bin/skinpack
drwxr-xr-x root/root usr/share/
drwxr-xr-x root/root usr/share/doc/
drwxr-xr-x root/root usr/share/doc/skinpack/
-rw-r--r-- root/root usr/share/doc/skinpack/changelog.gz
-rw-r--r-- root/root usr/share/doc/skinpack/copyright
drwxr-xr-x root/root usr/share/man/
drwxr-xr-x root/root usr/share/man/man1/
-rw-r--r-- root/root usr/share/man/man1/skinpack.1.gz"
  got_deb=$(dpkg-deb -c "$deb" | entries)
  [ "$got_deb" = "$expected_deb" ] || fail "the package holds \"$got_deb\", expected \"$expected_deb\""
  dpkg-deb -x "$deb" "$work/deb"
  runs_like_the_build "the package's skinpack" unix_path "$work/deb/usr/bin/skinpack"
  if readelf -S "$work/deb/usr/bin/skinpack" | grep -q '\.symtab'; then
    fail "the package's skinpack is not stripped: it has a symbol table"
  fi
  man_page="$work/deb/usr/share/man/man1/skinpack.1.gz"
  zcat "$man_page" | cmp -s - "$root/skinpack/skinpack.1" ||
    fail "the package's manual page is not the project's skinpack.1"
  # gzip -n: no file name (flag byte 0) and no time (bytes 4-7) in the header.
  header=$(od -An -tx1 -j3 -N5 "$man_page" | tr -d ' ')
  [ "$header" = 0000000000 ] || fail "the manual page's gzip header stores a name or time: flags and time $header"
  grep -q "^License: Expat" "$work/deb/usr/share/doc/skinpack/copyright" ||
    fail "the package's copyright names no Expat (MIT) licence"

  # The changelog: the project's entry for this version (all but its
  # trailer), signed and dated as Debian's format asks.
  changelog="$work/deb/usr/share/doc/skinpack/changelog.gz"
  got_entry=$(zcat "$changelog" | sed '$d')
  expected_entry=$(sed "s/@VERSION@/$version/g" "$root/packaging/linux/changelog" | sed '$d')
  [ "$got_entry" = "$expected_entry" ] ||
    fail "the package's changelog holds \"$got_entry\", expected the entry of packaging/linux/changelog"
  parsed=$(zcat "$changelog" | dpkg-parsechangelog -l - -S Version 2>&1) ||
    fail "dpkg-parsechangelog cannot read the changelog: $parsed"
  [ "$parsed" = "$version" ] || fail "the changelog's version is \"$parsed\", expected $version"
  trailer=$(zcat "$changelog" | tail -1)
  [[ $trailer =~ ^\ --\ .+\ \<.+@.+\>\ \ [A-Z][a-z][a-z],\ [0-9]{2}\ [A-Z][a-z][a-z]\ [0-9]{4}\ [0-9:]{8}\ \+0000$ ]] ||
    fail "the changelog's last line \"$trailer\" is not \" -- name <address>  <RFC 5322 date>\""

  # Its control fields.
  expected_fields="Package: skinpack
Version: $version
Architecture: amd64"
  got_fields=$(dpkg-deb -f "$deb" Package Version Architecture)
  [ "$got_fields" = "$expected_fields" ] || fail "control fields \"$got_fields\", expected \"$expected_fields\""
  for field in Maintainer Installed-Size Section Priority Description; do
    [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "the control field $field is missing"
  done

  # Depends: exactly the packages of the libraries the program loads, each
  # with a lowest version.
  depends=$(dpkg-deb -f "$deb" Depends)
  needed=$(readelf -d "$work/deb/usr/bin/skinpack" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  expected_packages=$(for so in $needed; do package_of "$so" || echo "(no package for $so)"; done | sort -u)
  got_packages=$(tr ',' '\n' <<<"$depends" | awk 'NF { print $1 }' | sort -u)
  [ "$got_packages" = "$expected_packages" ] ||
    fail "Depends: $depends; it names $(echo $got_packages), the program loads libraries of" \
      "$(echo $expected_packages) ($(echo $needed))"
  unversioned=$(tr ',' '\n' <<<"$depends" | grep -v '(>= ' || true)
  [ -z "$unversioned" ] || fail "Depends: $depends; without a lowest version: $(echo $unversioned)"

  # lintian: no error and no warning.
  lintian_status=0
  lintian --fail-on error,warning "$deb" >"$work/lintian.log" 2>&1 || lintian_status=$?
  [ "$lintian_status" -eq 0 ] || fail "lintian: exit status $lintian_status: $(grep -v root "$work/lintian.log")"
  # Nor any other tag, pedantic and informational ones included (the
  # hardening of the release build among them: hardening-no-bindnow,
  # hardening-no-fortify-functions), but one: lintian takes the bytes "befor"
  # in the C++ library's code for a misspelt word.
  lintian --pedantic --display-info "$deb" >"$work/lintian-info.log" 2>&1
  tags=$(grep -E '^[EWIPXCO]: ' "$work/lintian-info.log" | grep -vF 'spelling-error-in-binary befor before' || true)
  [ -z "$tags" ] || fail "lintian --pedantic --display-info: $tags"
fi

# ---- The web build's: the site's zip and the npm package ----

if [ "$mode" = web ]; then
  same_bytes_twice
  web_zip="$work/first/${names[0]}" npm_tarball="$work/first/${names[1]}"
  top="skinpack-$version-web"
  expected_zip=$(cd "$site" && find . -maxdepth 1 -type f -printf "-rw-r--r-- $top/%P\n" | sort)
  got_zip=$(unzip -Z "$web_zip" | awk '$1 ~ /^[-d]/ { print $1, $NF }')
  [ "$got_zip" = "$expected_zip" ] || fail "the site's zip holds \"$got_zip\", expected \"$expected_zip\""
  unzip -q "$web_zip" -d "$work/site"
  diff -r "$work/site/$top" "$site" >"$work/diff.log" 2>&1 ||
    fail "the site's zip differs from the built site: $(head -5 "$work/diff.log")"
  # Each with the built file's mode: read-only for all, the command line (the
  # package's bin) executable.
  expected_npm=$(cd "$npm_dir" && find . -type f -printf "%M package/%P\n" | sort)
  got_npm=$(tar -tvzf "$npm_tarball" | awk '{ print $1, $NF }' | sort)
  [ "$got_npm" = "$expected_npm" ] || fail "the npm package holds \"$got_npm\", expected \"$expected_npm\""
  finish "two runs made the same bytes; the site's zip and the npm package hold the built files"
  exit 0
fi

# ---- Windows: the zip, run under Wine ----

if [ "$mode" = windows ]; then
  . "$root/scripts/wine-env.sh"
  make_packages packages
  zip="$work/packages/${names[0]}"
  got_zip=$(unzip -Z1 "$zip" | tr '\n' ' ')
  [ "$got_zip" = "LICENSE.txt README.txt skinpack.exe " ] ||
    fail "the zip holds \"$got_zip\", expected \"LICENSE.txt README.txt skinpack.exe \""
  unzip -q "$zip" -d "$work/zip"
  for text in LICENSE.txt README.txt; do
    file="$work/zip/$text"
    lf=$(tr -cd '\n' <"$file" | wc -c)
    cr=$(tr -cd '\r' <"$file" | wc -c)
    crlf=$(grep -c $'\r$' "$file" || true)
    [ "$lf" -gt 0 ] && [ "$cr" -eq "$lf" ] && [ "$crlf" -eq "$lf" ] && [ "$(tail -c1 "$file")" = "" ] ||
      fail "$text: $lf line ends, $crlf of them CRLF, $cr CRs; expected every line to end in CRLF"
  done
  tr -d '\r' <"$work/zip/LICENSE.txt" | cmp -s - "$root/LICENSE" || fail "LICENSE.txt is not the project's LICENSE"
  grep -q "^skinpack $version for Windows" "$work/zip/README.txt" ||
    fail "README.txt does not start with \"skinpack $version for Windows\": $(head -1 "$work/zip/README.txt")"
  exe="$work/zip/skinpack.exe"
  cmp -s "$exe" "$skinpack_exe" || fail "the zip's skinpack.exe is not the build's"
  # Reproducible: no link time in the PE header.
  pe=$(od -An -tu4 -j60 -N4 "$exe" | tr -d ' ')
  stamp=$(od -An -tu4 -j$((pe + 8)) -N4 "$exe" | tr -d ' ')
  [ "$stamp" = 0 ] || fail "skinpack.exe carries the time stamp $stamp in its header, expected 0"

  # Wine's console ends lines in CRLF; qemu, where it runs 32-bit programs,
  # adds lines of its own.
  windows_run() { wine "$exe" "$@" 2> >(without_qemu_lines >&2) </dev/null | tr -d '\r'; }
  runs_like_the_build "the zip's skinpack.exe" windows_path windows_run
  finish "the zip holds skinpack.exe, README.txt and LICENSE.txt with CRLF; its skinpack.exe writes the build's bytes"
  exit 0
fi

finish "two runs made the same bytes; the tarball's and the package's skinpack write the build's bytes;" \
  "Depends: $depends; lintian found no error or warning"
