#!/usr/bin/env bash
# A fresh Wine prefix for the demo, the benchmarks, the pictures and the
# end-to-end tests, under the build folder: 32-bit Windows (win32), or 64-bit
# Windows (win64), where the 32-bit installer runs under WoW64 as on nearly
# every user's machine. Making one with wineboot is slow, so a pristine one of
# each kind is made once (wine-template, wine-template-win64 beside PREFIX)
# and copied for each run. HARNESS_DIR is the Windows build's harness folder:
# the https logger and the stand-in host (Orvanta.exe) come from there.
#   wine-prefix.sh start PREFIX HARNESS_DIR [win32|win64]
#                              a fresh prefix with the https logger registered
#                              and one wineserver kept running
#   wine-prefix.sh stop PREFIX end its wineserver
set -euo pipefail
. "$(dirname "$0")/wine-env.sh"

command=$1
arch=${4:-win32}
export WINEPREFIX=$2 WINEARCH=$arch WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="

case $command in
start)
  bin=$3
  if ! /lib/ld-linux.so.2 --help >/dev/null 2>&1; then
    echo "this machine cannot run 32-bit programs, so 32-bit Wine cannot start: run 'make setup' (as root)" >&2
    exit 1
  fi
  prefix=$WINEPREFIX
  case $arch in
  win32) template=$(dirname "$prefix")/wine-template ;;
  win64) template=$(dirname "$prefix")/wine-template-win64 ;;
  *) echo "unknown prefix kind $arch (win32, win64)" >&2; exit 2 ;;
  esac
  if [ ! -f "$template/.prepared" ]; then
    echo "making a pristine $arch Wine prefix in $template"
    rm -rf "$template"
    mkdir -p "$template"
    export WINEPREFIX=$template
    timeout 600 wineboot -i >"$template/make.log" 2>&1 </dev/null || { cat "$template/make.log"; exit 1; }
    # No X server: windows and message boxes work with the null driver.
    wine reg add 'HKCU\Software\Wine\Drivers' /v Graphics /d null /f >>"$template/make.log" 2>&1 </dev/null
    # A crashing program ends with a backtrace on stderr; no crash dialog
    # waits for a click that never comes.
    wine reg add 'HKCU\Software\Wine\WineDbg' /v ShowCrashDialog /t REG_DWORD /d 0 /f \
      >>"$template/make.log" 2>&1 </dev/null
    wineserver -k 2>/dev/null || true
    touch "$template/.prepared"
    export WINEPREFIX=$prefix
  fi
  # Where 32-bit programs run through qemu, Wine's start-up now and then
  # fails or stalls; such a start is made again. Each step has a time limit,
  # so that a stalled one cannot hold up the tests.
  start_once() {
    # Wine's background processes (wineserver, services) outlive this script:
    # they must not hold on to its output, which the test runner waits on.
    wineserver -p >>"$log" 2>&1 </dev/null &&
      handler=$(timeout 120 winepath -w "$bin/url_logger.exe" 2>>"$log" </dev/null) &&
      timeout 120 wine reg add 'HKCR\https\shell\open\command' /ve /d "\"$handler\" \"%1\"" /f \
        >>"$log" 2>&1 </dev/null &&
      warm_up
  }
  # In a fresh prefix the first window can take a while, or fail: the
  # stand-in host makes one now, and is started again until it has.
  warm_up() {
    local try
    for try in 1 2 3 4 5; do
      if ORVANTA_HOST_MODE=warm-up ORVANTA_HOST_LOG=NUL timeout 60 wine "$bin/Orvanta.exe" >>"$log" 2>&1 </dev/null; then
        return 0
      fi
      echo "warm-up $try: the stand-in host made no window" >>"$log"
    done
    return 1
  }
  for attempt in 1 2 3; do
    WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
    rm -rf "$prefix"
    cp -a "$template" "$prefix"
    log=$prefix/start.log
    if start_once; then
      exit 0
    fi
    echo "attempt $attempt: Wine did not start cleanly:"
    cat "$log"
  done
  WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  exit 1
  ;;
stop)
  wineserver -k 2>/dev/null || true
  ;;
*)
  echo "usage: $0 start PREFIX HARNESS_DIR [win32|win64] | stop PREFIX" >&2
  exit 2
  ;;
esac
