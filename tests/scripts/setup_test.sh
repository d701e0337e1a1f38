#!/usr/bin/env bash
# scripts/setup.sh installs what each group of commands needs and no more:
# `make dist` must not need Wine, GoogleTest or the linters, `make test` needs
# everything. It names what is missing, and with everything there it has
# nothing to do.
#   setup_test.sh SETUP_SH
set -uo pipefail
. "$(dirname "$0")/../helpers.sh"

setup=$1

# group | packages it must name | packages it must not name
cases=(
  "build|cmake make g++ g++-mingw-w64-i686 binutils-mingw-w64-i686|zip dpkg-dev emscripten nodejs npm wine wine32:i386 wine64 libgtest-dev clang clang-tidy clang-format cppcheck nsis ninja-build lintian chromium bindfs"
  "web|cmake g++ g++-mingw-w64-i686 binutils-mingw-w64-i686 emscripten nodejs|zip dpkg-dev wine wine32:i386 wine64 libgtest-dev clang clang-tidy clang-format cppcheck nsis ninja-build lintian chromium chromium-driver python3-selenium"
  "dist|cmake g++ g++-mingw-w64-i686 binutils-mingw-w64-i686 emscripten nodejs npm git zip dpkg-dev|wine wine32:i386 wine64 libgtest-dev clang clang-tidy clang-format cppcheck nsis ninja-build lintian xvfb chromium chromium-driver python3-selenium"
  "browser|chromium chromium-driver python3-selenium|cmake emscripten wine wine32:i386 wine64 nsis xvfb libgtest-dev clang-tidy"
  "demo|cmake g++-mingw-w64-i686 wine wine32:i386|libgtest-dev clang-tidy clang-format cppcheck nsis lintian xvfb emscripten chromium"
  "bench|cmake g++-mingw-w64-i686 wine wine32:i386 nsis ninja-build time emscripten nodejs chromium chromium-driver python3-selenium|libgtest-dev clang-tidy clang-format cppcheck lintian xvfb"
  "screenshots|wine wine32:i386 xvfb xdotool x11-apps imagemagick fonts-wine|libgtest-dev clang-tidy cppcheck nsis emscripten chromium"
  "test|cmake g++ g++-mingw-w64-i686 zip dpkg-dev emscripten nodejs npm wine wine32:i386 wine64 nsis ninja-build time libgtest-dev clang libclang-rt-dev clang-format clang-tidy cppcheck icoutils imagemagick osslsigncode lintian bindfs chromium chromium-driver python3-selenium|xvfb xdotool"
)

list_packages() {
  local status=0
  got=$(bash "$setup" --list "$@" 2>&1) || status=$?
  [ "$status" -eq 0 ] || fail "setup.sh --list $*: exit status $status, expected 0: $got"
}

test_list=
for row in "${cases[@]}"; do
  IFS='|' read -r group wanted unwanted <<<"$row"
  list_packages "$group"
  for package in $wanted; do
    grep -qxF "$package" <<<"$got" || fail "setup.sh --list $group names no $package: $(echo $got)"
  done
  for package in $unwanted; do
    grep -qxF "$package" <<<"$got" && fail "setup.sh --list $group names $package, which it does not need: $(echo $got)"
  done
  repeated=$(sort <<<"$got" | uniq -d)
  [ -z "$repeated" ] || fail "setup.sh --list $group names $(echo $repeated) more than once"
  [ "$group" = test ] && test_list=$got
done

# What make test installs covers every other command but the pictures.
for group in build web dist browser demo bench; do
  list_packages "$group"
  beyond=$(comm -23 <(sort <<<"$got") <(sort <<<"$test_list"))
  [ -z "$beyond" ] || fail "setup.sh --list $group names $(echo $beyond), which setup.sh test does not install"
done
list_packages dist bench
together=$(sort <<<"$got")
list_packages dist
dist=$got
list_packages bench
[ "$together" = "$(sort -u <<<"$dist
$got")" ] || fail "setup.sh --list dist bench names \"$(echo $together)\", not the packages of both groups"

# An unknown group is a usage error.
status=0
said=$(bash "$setup" --list nonsense 2>&1) || status=$?
[ "$status" -eq 2 ] || fail "setup.sh --list nonsense: exit status $status, expected 2"
grep -qF "unknown group nonsense" <<<"$said" || fail "setup.sh --list nonsense said \"$said\", expected it to name the group"

# Missing commands: a user who is not root is told what to install, and
# nothing is installed. Every command the probes look for is hidden.
bin=$(mktemp -d)
trap 'rm -rf "$bin"' EXIT
for tool in bash dpkg-query grep id dirname; do
  ln -s "$(command -v "$tool")" "$bin/$tool"
done
chmod 755 "$bin"
status=0
said=$(setpriv --reuid=65534 --regid=65534 --clear-groups env PATH="$bin" bash "$setup" build 2>&1) || status=$?
expected="setup: missing cmake make g++ python3 g++-mingw-w64-i686 binutils-mingw-w64-i686; run as root (or: sudo apt-get install cmake make g++ python3 g++-mingw-w64-i686 binutils-mingw-w64-i686)"
[ "$status" -eq 1 ] || fail "setup.sh build without its tools, not as root: exit status $status, expected 1"
[ "$said" = "$expected" ] || fail "setup.sh build without its tools, not as root, said \"$said\", expected \"$expected\""

# With everything there (make test has just set up), it has nothing to do.
# Not as root: were something missing, it is told here, not installed.
for group in dist test; do
  status=0
  said=$(setpriv --reuid=65534 --regid=65534 --clear-groups bash "$setup" "$group" 2>&1) || status=$?
  [ "$status" -eq 0 ] && [ -z "$said" ] ||
    fail "setup.sh $group with everything installed: exit status $status, said \"$said\"; expected 0 and nothing"
done

finish "each group names what it needs and no more; setup.sh web and setup.sh dist name no Wine, GoogleTest, linter or browser"
