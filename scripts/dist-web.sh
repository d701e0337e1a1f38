#!/usr/bin/env bash
# The web build's release packages, into OUT_DIR:
#   skinpack-<version>-web.zip  skinpack-<version>-web/: the web page and the
#                               files it loads, to open from disk or to serve
#   skinpack-<version>.tgz      the npm package, as npm pack makes it
# The version is the npm package's (the project's, as skinpack prints it).
# The same commit gives the same bytes: the zip's times are the last
# commit's (SOURCE_DATE_EPOCH, unless set), its entries sorted with fixed
# modes; npm pack gives every entry a fixed time of its own, and the files
# it packs are copied with fixed modes first. The last two lines printed are
# the packages' absolute paths.
#   dist-web.sh SITE_DIR NPM_DIR OUT_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: dist-web.sh SITE_DIR NPM_DIR OUT_DIR" >&2
  exit 2
fi
root=$(cd "$(dirname "$0")/.." && pwd)
site=$(cd "$1" && pwd) npm_dir=$(cd "$2" && pwd)
mkdir -p "$3"
out=$(cd "$3" && pwd)

# shellcheck source=same-bytes.sh
. "$root/scripts/same-bytes.sh"

version=$(sed -n 's/^  "version": "\([0-9][0-9.]*\)",$/\1/p' "$npm_dir/package.json")
if [ -z "$version" ]; then
  echo "dist-web: $npm_dir/package.json names no version" >&2
  exit 1
fi
if [ ! -f "$site/index.html" ]; then
  echo "dist-web: $site holds no index.html" >&2
  exit 1
fi

web_zip="$out/skinpack-$version-web.zip"
tarball="$out/skinpack-$version.tgz"
stage="$out/.stage-web"
rm -rf "$stage" "$web_zip" "$tarball"
mkdir -p "$stage"

# ---- The site: a zip with one top folder ----

top="skinpack-$version-web"
mkdir -p "$stage/$top"
for file in "$site"/*; do
  install -m 0644 "$file" "$stage/$top/"
done
find "$stage/$top" -exec touch -h -d "@$SOURCE_DATE_EPOCH" {} +
# -X: no owners or extra time fields; -D: no folder entries; sorted names.
(cd "$stage" && find "$top" -type f | sort | zip -X -9 -q -D "$web_zip" -@)

# ---- The npm package ----

package="$stage/npm"
cp -R "$npm_dir" "$package"
find "$package" -type d -exec chmod 0755 {} +
find "$package" -type f -exec chmod 0644 {} +
# The command line, the package's bin, is a program.
chmod 0755 "$package/cli.js"
(cd "$package" && npm pack --silent --pack-destination "$out" >/dev/null)
if [ ! -f "$tarball" ]; then
  echo "dist-web: npm pack wrote no $(basename "$tarball")" >&2
  exit 1
fi

rm -rf "$stage"
printf '%s\n' "$web_zip" "$tarball"
