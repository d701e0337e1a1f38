#!/usr/bin/env bash
# The product stands without its tests: both trees configure and build with
# BUILD_TESTING=OFF, from a plain cmake with no preset, needing neither
# GoogleTest nor the analysers; what they build is what the tested trees
# build; and the demo runs from the Windows tree. A tree configured without
# the artifacts.cmake of a tree it needs stops, naming the variable and the
# commands to run; the Windows tree, with its tests, needs no other tree.
#   standalone_test.sh SOURCE_DIR WORK_DIR SKINPACK SAMPLE_INSTALLER
#     SKINPACK and SAMPLE_INSTALLER: the tested trees' skinpack and sample
#     installer, to compare with
set -uo pipefail
. "$(dirname "$0")/../helpers.sh"

source=$1 work=$2 tested_skinpack=$3 tested_sample=$4
toolchain=$source/cmake/i686-w64-mingw32.cmake
skin=$source/samples/Winter.ovs
rm -rf "$work"
mkdir -p "$work"

# tree | configure options | the tree's artifacts it lacks
emscripten=/usr/share/emscripten/cmake/Modules/Platform/Emscripten.cmake
missing_cases=(
  "native|-DBUILD_TESTING=OFF|ORVANTA_WINDOWS_ARTIFACTS"
  "native-wrong|-DBUILD_TESTING=OFF -DORVANTA_WINDOWS_ARTIFACTS=$work/nowhere/artifacts.cmake|ORVANTA_WINDOWS_ARTIFACTS"
  "integration|-DORVANTA_INTEGRATION=ON|ORVANTA_WINDOWS_ARTIFACTS"
)
if [ -f "$emscripten" ]; then
  missing_cases+=("web|--toolchain $emscripten -DBUILD_TESTING=OFF|ORVANTA_WINDOWS_ARTIFACTS")
fi
for row in "${missing_cases[@]}"; do
  IFS='|' read -r tree options variable <<<"$row"
  status=0
  # shellcheck disable=SC2086 # the options are words
  said=$(cmake -S "$source" -B "$work/lacking-$tree" $options 2>&1) || status=$?
  [ "$status" -ne 0 ] || fail "$tree without $variable: the configure succeeded, expected it to stop"
  for words in "$variable does not name" "cmake --workflow --preset test" "-D$variable="; do
    grep -qF -- "$words" <<<"$said" || fail "$tree without $variable: no \"$words\" in what the configure said: $said"
  done
done

# The Windows tree needs no other tree, with its tests too.
status=0
said=$(cmake -S "$source" -B "$work/win32-alone" --toolchain "$toolchain" -DBUILD_TESTING=ON 2>&1) || status=$?
[ "$status" -eq 0 ] || fail "the Windows tree with its tests, configured alone: it stopped: $(tail -20 <<<"$said")"
rm -rf "$work/win32-alone"

# Configures and builds tree $1 with the options that follow, plainly.
build_tree() {
  local tree=$1
  shift
  if ! cmake -S "$source" -B "$work/$tree" -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF "$@" \
    >"$work/$tree.log" 2>&1; then
    fail "configuring $tree with BUILD_TESTING=OFF failed: $(tail -20 "$work/$tree.log")"
    return 1
  fi
  if ! cmake --build "$work/$tree" -j2 >>"$work/$tree.log" 2>&1; then
    fail "building $tree with BUILD_TESTING=OFF failed: $(grep -m5 -i error "$work/$tree.log")"
    return 1
  fi
  # Nothing of the tests: no test, no GoogleTest, no analyser looked for.
  local tests looked_for
  tests=$(cd "$work/$tree" && ctest -N | sed -n 's/^Total Tests: //p')
  [ "$tests" = 0 ] || fail "$tree with BUILD_TESTING=OFF has $tests tests, expected none"
  looked_for=$(grep -E '^(GTest_DIR|GTEST_[A-Z_]*|CLANG_TIDY_EXE|CLANG_FORMAT_EXE|CPPCHECK_EXE)[:=]' \
    "$work/$tree/CMakeCache.txt")
  [ -z "$looked_for" ] || fail "$tree with BUILD_TESTING=OFF looked for what only the tests need: $looked_for"
}

if build_tree win32 --toolchain "$toolchain" &&
  build_tree native "-DORVANTA_WINDOWS_ARTIFACTS=$work/win32/artifacts.cmake"; then
  [ ! -e "$work/win32/harness/installer_e2e.exe" ] || fail "the win32 tree without tests built installer_e2e.exe"
  cmp -s "$work/win32/demo/setup [Winter.ovs].exe" "$tested_sample" ||
    fail "the sample installer built without tests differs from the tested tree's ($tested_sample)"
  mkdir -p "$work/packed" "$work/packed-tested"
  "$work/native/skinpack/skinpack" -o "$work/packed" "$skin" || fail "the native skinpack built without tests failed"
  "$tested_skinpack" -o "$work/packed-tested" "$skin"
  cmp -s "$work/packed/setup [Winter.ovs].exe" "$work/packed-tested/setup [Winter.ovs].exe" ||
    fail "skinpack built without tests wrote other bytes than the tested tree's skinpack"

  # The demo, from the tree without tests.
  status=0
  bash "$source/scripts/demo.sh" "$work/win32" "$skin" >"$work/demo.log" 2>&1 || status=$?
  # Wine ends the lines of a console program with CR LF.
  last=$(tail -n 1 "$work/demo.log" | tr -d '\r')
  [ "$status" -eq 0 ] && [ "$last" = "demo: the skin was installed" ] ||
    fail "the demo from the tree without tests: exit status $status, last line \"$last\"; it said: $(cat "$work/demo.log")"
fi

finish "both trees build without the tests, the same bytes; the demo runs; a missing path stops the configure"
