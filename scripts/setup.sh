#!/usr/bin/env bash
# Installs the Debian packages that a group of commands needs, when they are
# missing; quick when all are there. Installing needs root.
#   setup.sh [GROUP...]         install what the groups need (default: test)
#   setup.sh --list [GROUP...]  print the packages the groups need, one a line,
#                               installed or not, and install nothing
# Groups:
#   build        CMake and the compilers: g++ for skinpack, mingw-w64 for the
#                32-bit Windows programs (make skinpack, make installer)
#   web          build, and Emscripten, Node and npm (which installs the
#                page's zip library) for the web page and the npm package
#                (make web)
#   dist         web, and zip and dpkg-dev for the release packages
#   browser      Chromium with its driver and Selenium, which drive the web
#                page (make screenshot-web)
#   demo         build, and Wine with its 32-bit part
#   bench        demo and web, makensis for the comparison with NSIS, Ninja,
#                which the compiler route of the skinpack benchmark is built
#                with, GNU time for skinpack's peak memory, and Chromium with
#                its driver and Selenium for packing in the web page
#   screenshots  demo, and Xvfb and the X tools the pictures are taken with
#   test         all of these but screenshots, and what the tests alone use:
#                GoogleTest, clang with its sanitizer and libFuzzer runtimes,
#                clang-format, clang-tidy, cppcheck, 64-bit Wine, icoutils
#                for the image check, ImageMagick for the command that makes
#                an icon, osslsigncode and openssl for the signing
#                test, groff and man-db for the manual page, unzip and lintian
#                for the packages, bindfs for a file system without unnamed
#                files (O_TMPFILE); Chromium, its driver and Selenium for the
#                browser tests
set -euo pipefail

list=
if [ "${1-}" = --list ]; then
  list=1
  shift
fi
[ $# -gt 0 ] || set -- test

packages=()
missing=()
runs_wine=
have() { command -v "$1" >/dev/null 2>&1; }
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
matches() { compgen -G "$1" >/dev/null; }
# need PACKAGE PROBE...: the package, and the command that tells it is there.
need() {
  local package=$1
  shift
  [[ " ${packages[*]} " == *" $package "* ]] && return
  packages+=("$package")
  [ -n "$list" ] || "$@" || missing+=("$package")
}

group_build() {
  need cmake have cmake
  need make have make
  need g++ have g++
  need python3 have python3
  need g++-mingw-w64-i686 have i686-w64-mingw32-g++
  need binutils-mingw-w64-i686 have i686-w64-mingw32-windres
}
group_web() {
  group_build
  need emscripten have em++
  need nodejs have node
  need npm have npm
}
group_dist() {
  group_web
  need git have git
  need zip have zip
  need dpkg-dev have dpkg-shlibdeps
}
group_demo() {
  group_build
  need wine installed wine
  need wine32:i386 installed wine32:i386
  runs_wine=1
}
group_browser() {
  need chromium have chromium
  need chromium-driver have chromedriver
  need python3-selenium installed python3-selenium
}
group_bench() {
  group_demo
  group_web
  group_browser
  need nsis have makensis
  need ninja-build have ninja
  need time test -x /usr/bin/time
}
group_screenshots() {
  group_demo
  need xvfb have Xvfb
  need xdotool have xdotool
  need x11-apps have xwd
  need imagemagick installed imagemagick
  need fonts-wine installed fonts-wine
}
group_test() {
  group_dist
  group_bench
  need wine64 installed wine64
  need libgtest-dev test -f /usr/include/gtest/gtest.h
  need clang have clang++
  need libclang-rt-dev matches '/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a'
  need clang-format have clang-format
  need clang-tidy have clang-tidy
  need cppcheck have cppcheck
  need icoutils have wrestool
  need imagemagick installed imagemagick
  need osslsigncode have osslsigncode
  need openssl have openssl
  need groff-base have groff
  need man-db have man
  need unzip have unzip
  need lintian have lintian
  need bindfs have bindfs
}

for group in "$@"; do
  case $group in
  build | web | dist | browser | demo | bench | screenshots | test) "group_$group" ;;
  *)
    echo "setup: unknown group $group (build, web, dist, browser, demo, bench, screenshots, test)" >&2
    exit 2
    ;;
  esac
done

if [ -n "$list" ]; then
  printf '%s\n' "${packages[@]}"
  exit 0
fi

if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing ${missing[*]}; run as root (or: sudo apt-get install ${missing[*]})" >&2
    exit 1
  fi
  echo "setup: installing ${missing[*]}"
  if [[ " ${missing[*]}" == *":i386"* ]]; then
    dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386
  fi
  apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends \
    "${missing[@]}" >/dev/null
fi

if [ -n "$runs_wine" ]; then
  "$(dirname "$0")/enable-i386.sh"
fi
