#!/usr/bin/env bash
# skinpack's release packages, from the native and Windows build trees, into
# OUT_DIR:
#   skinpack-<version>-windows-x86.zip      skinpack.exe, README.txt, LICENSE.txt (texts with CRLF)
#   skinpack-<version>-linux-x86_64.tar.gz  skinpack-<version>/: skinpack, skinpack.1, README, LICENSE
#   skinpack_<version>_amd64.deb            /usr/bin/skinpack, its manual page, copyright, changelog
# The version is the one the native skinpack prints. The same commit gives
# the same bytes: every time is the last commit's (SOURCE_DATE_EPOCH, unless
# set), entries are sorted, owned by root, with fixed modes, and no
# compressor stores a name or a time. The last three lines printed are the
# packages' absolute paths. What each tree puts into the packages comes from
# its install rules (cmake --install --component skinpack).
#   dist.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR OUT_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: dist.sh NATIVE_BUILD_DIR WINDOWS_BUILD_DIR OUT_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
native_build=$1 windows_build=$2
mkdir -p "$3"
out=$(cd "$3" && pwd)

# shellcheck source=same-bytes.sh
. "$root/scripts/same-bytes.sh"

installed="$out/.installed"
rm -rf "$installed"
for tree in native windows; do
  build=native_build
  [ $tree = windows ] && build=windows_build
  if ! cmake --install "${!build}" --component skinpack --prefix "$installed/$tree" >"$installed.log" 2>&1; then
    echo "dist: cmake --install ${!build} failed: $(tail -5 "$installed.log")" >&2
    exit 1
  fi
done
rm -f "$installed.log"
skinpack=$installed/native/bin/skinpack
skinpack_exe=$installed/windows/bin/skinpack.exe
manual=$installed/native/share/man/man1/skinpack.1
licence=$installed/native/share/doc/skinpack/LICENSE

version=$("$skinpack" --version | sed -n 's/^skinpack \([0-9][0-9.]*\)$/\1/p')
if [ -z "$version" ]; then
  echo "dist: \"$skinpack --version\" printed no version" >&2
  exit 1
fi
case $(od -An -c -N2 "$skinpack_exe" | tr -d ' ') in
MZ) ;;
*)
  echo "dist: $skinpack_exe is not a Windows program" >&2
  exit 1
  ;;
esac

maintainer="The Orvanta skin installer developers <dev@orvanta.invalid>"
zip="$out/skinpack-$version-windows-x86.zip"
tarball="$out/skinpack-$version-linux-x86_64.tar.gz"
deb="$out/skinpack_${version}_amd64.deb"
stage="$out/.stage"
rm -rf "$stage" "$zip" "$tarball" "$deb"
mkdir -p "$stage"

with_version() { sed "s/@VERSION@/$version/g" "$1"; }
with_crlf() { sed 's/\r*$/\r/'; }
# Every file and folder under $1 gets the commit's time.
set_times() { find "$1" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +; }
# Stripped as Debian strips programs: symbols and the .comment and .note
# sections go.
strip_program() { strip --strip-unneeded --remove-section=.comment --remove-section=.note -o "$2" "$1"; }

# ---- Windows: a zip of the program and its texts ----

windows="$stage/windows"
mkdir -p "$windows"
install -m 0755 "$skinpack_exe" "$windows/skinpack.exe"
with_version "$root/packaging/windows/README.txt" | with_crlf >"$windows/README.txt"
with_crlf <"$installed/windows/share/doc/skinpack/LICENSE" >"$windows/LICENSE.txt"
chmod 0644 "$windows/README.txt" "$windows/LICENSE.txt"
set_times "$windows"
# -X: no owners or extra time fields; entries in the order given, no folders.
(cd "$windows" && zip -X -9 -q -D "$zip" LICENSE.txt README.txt skinpack.exe)

# ---- Linux: a tarball with one top folder ----

top="skinpack-$version"
linux="$stage/linux/$top"
mkdir -p "$linux"
strip_program "$skinpack" "$linux/skinpack"
chmod 0755 "$linux/skinpack"
install -m 0644 "$manual" "$linux/skinpack.1"
with_version "$root/packaging/linux/README" >"$linux/README"
install -m 0644 "$licence" "$linux/LICENSE"
chmod 0644 "$linux/README"
set_times "$stage/linux"
tar --create --format=gnu --sort=name --mtime="@$SOURCE_DATE_EPOCH" --owner=0 --group=0 --numeric-owner \
  --mode=u=rwX,go=rX -C "$stage/linux" "$top" | gzip -9n >"$tarball"

# ---- Debian: a binary package ----

# dpkg-shlibdeps wants a source package's debian/control around the package
# folder it reads.
debian="$stage/debian"
package="$debian/skinpack"
docs="$package/usr/share/doc/skinpack"
install -d -m 0755 "$package/DEBIAN" "$package/usr/bin" "$package/usr/share/man/man1" "$docs"
strip_program "$skinpack" "$package/usr/bin/skinpack"
chmod 0755 "$package/usr/bin/skinpack"
gzip -9n <"$manual" >"$package/usr/share/man/man1/skinpack.1.gz"
{
  echo "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
  echo "Upstream-Name: skinpack"
  echo
  echo "Files: *"
  sed -n 's/^Copyright (c) /Copyright: /p' "$licence"
  echo "License: Expat"
  echo
  echo "License: Expat"
  # The licence's text after its copyright line, each line indented, blank
  # lines as " .".
  sed '1,/^Copyright /d' "$licence" | sed '/./,$!d' | sed 's/^$/./; s/^/ /'
} >"$docs/copyright"
# The changelog's entry (packaging/linux/changelog), dated with the commit's
# time.
sed -e "s/@VERSION@/$version/g" -e "s/@MAINTAINER@/$maintainer/g" \
  -e "s/@DATE@/$(date -u -R -d "@$SOURCE_DATE_EPOCH")/g" "$root/packaging/linux/changelog" |
  gzip -9n >"$docs/changelog.gz"
chmod 0644 "$package/usr/share/man/man1/skinpack.1.gz" "$docs/copyright" "$docs/changelog.gz"

printf 'Source: skinpack\n\nPackage: skinpack\nArchitecture: amd64\n' >"$debian/control"
depends=$(cd "$stage" && dpkg-shlibdeps -O debian/skinpack/usr/bin/skinpack | sed -n 's/^shlibs:Depends=//p')
if [ -z "$depends" ]; then
  echo "dist: dpkg-shlibdeps found no libraries for $skinpack" >&2
  exit 1
fi
# Installed-Size as dpkg-gencontrol counts it: KiB per file, rounded up, and
# one for each folder.
installed_size=$(cd "$package" && find usr -printf '%y %s\n' |
  awk '$1 == "f" { kib += int(($2 + 1023) / 1024) } $1 != "f" { kib += 1 } END { print kib }')
(cd "$package" && find usr -type f | sort | xargs md5sum) >"$package/DEBIAN/md5sums"
cat >"$package/DEBIAN/control" <<EOF
Package: skinpack
Version: $version
Architecture: amd64
Maintainer: $maintainer
Installed-Size: $installed_size
Depends: $depends
Section: utils
Priority: optional
Description: writes Orvanta skin installers
 skinpack turns an Orvanta skin file into "setup [<skin file name>].exe", a
 small Windows installer that puts the skin into the skins folder of the
 user's Orvanta installation. It adds the skin to a prebuilt installer
 carried inside the tool, so no compiler or Windows toolchain is needed, and
 the same skin always gives the same bytes.
EOF
chmod 0644 "$package/DEBIAN/control" "$package/DEBIAN/md5sums"
set_times "$package"
# One compressor thread: xz's threaded format would differ from machine to
# machine.
dpkg-deb --root-owner-group -Zxz --threads-max=1 --build "$package" "$deb" >/dev/null

rm -rf "$stage" "$installed"
printf '%s\n' "$zip" "$tarball" "$deb"
