#!/usr/bin/env bash
# Each benchmark run once on a tiny input: it completes, and what it prints is
# its markdown tables, every row filled with numbers. No time is judged.
#   bench_smoke_test.sh skinpack SOURCE_DIR SKINPACK WORK_DIR SAMPLE_INSTALLER
#     bench/skinpack_bench.py on the sample skin; its compiler route must make
#     the build's sample installer, byte for byte
#   bench_smoke_test.sh install SOURCE_DIR SKINPACK WORK_DIR WIN32_BUILD
#     bench/bench-install.sh, one round with a 1 MiB skin, under Wine
#   bench_smoke_test.sh web SOURCE_DIR SKINPACK WORK_DIR PAGE
#     bench/web_bench.py, one round with a 1 MiB skin, in headless Chromium
#   bench_smoke_test.sh npm SOURCE_DIR SKINPACK WORK_DIR NPM_DIR
#     bench/npm_bench.js, one round with a 1 MiB skin, in Node
set -uo pipefail
. "$(dirname "$0")/../helpers.sh"

mode=$1 source=$2 skinpack=$3 work=$4
rm -rf "$work"
mkdir -p "$work"

# Prints a problem for each table of the output in $1 whose shape is not
# right: a header, a rule, then rows whose cells after the first are numbers
# ("1,234", "4.5 ms (4.1–5.0)", "1.35x") or "–". Then one line per table:
# "table <header> rows <n>".
tables() {
  python3 - "$1" <<'PY'
import re, sys
number = re.compile(r"^[0-9][0-9,]*(\.[0-9]+)?( ms| MiB)?( \([0-9][0-9,.]*–[0-9][0-9,.]*\))?x?$")
# A memory cell may add what it was at other moments, in brackets.
memory = re.compile(r"^[0-9][0-9,.]* MiB \([0-9][0-9,.]* MiB [^()]*\)$")
lines = open(sys.argv[1], encoding="utf-8").read().splitlines()
i = 0
while i < len(lines):
    if not (lines[i].startswith("|") and i + 1 < len(lines) and lines[i + 1].startswith("|---")):
        i += 1
        continue
    header = [cell.strip() for cell in lines[i].strip("|").split("|")]
    rows = 0
    i += 2
    while i < len(lines) and lines[i].startswith("|"):
        cells = [cell.strip() for cell in lines[i].strip("|").split("|")]
        if len(cells) != len(header):
            print(f"problem: row \"{lines[i]}\" has {len(cells)} cells, its header {len(header)}")
        for cell in cells[1:]:
            if cell != "–" and not number.match(cell) and not memory.match(cell):
                print(f"problem: row \"{lines[i]}\": cell \"{cell}\" is not a number")
        if not any(number.match(cell) for cell in cells[1:]):
            print(f"problem: row \"{lines[i]}\" holds no number")
        rows += 1
        i += 1
    print(f"table {' | '.join(header)} rows {rows}")
PY
}

# Checks the tables of $1 against the expected "header rows" lines that follow.
check_tables() {
  local output=$1
  shift
  local found
  found=$(tables "$output")
  while IFS= read -r problem; do
    fail "${problem#problem: }"
  done < <(grep '^problem: ' <<<"$found")
  local got expected
  got=$(sed -n 's/^table //p' <<<"$found")
  expected=$(printf '%s\n' "$@")
  [ "$got" = "$expected" ] || fail "tables (header, rows):
$got
expected:
$expected"
}

case $mode in
skinpack)
  sample=$5
  status=0
  python3 "$source/bench/skinpack_bench.py" "$skinpack" "$work" --rounds 1 --skin "$source/samples/Winter.ovs" \
    >"$work/output.md" 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "skinpack_bench.py: exit status $status: $(tail -5 "$work/stderr")"
  check_tables "$work/output.md" \
    "skin | cp (floor) | skinpack | skinpack / cp (median of rounds) | compiler route | compiler route / skinpack rows 1"
  grep -q '^| Winter.ovs, 1,024 bytes | ' "$work/output.md" ||
    fail "no row for Winter.ovs, 1,024 bytes in: $(cat "$work/output.md")"
  made="$work/tree/bench/compiler-route/0/setup [Winter.ovs].exe"
  cmp -s "$made" "$sample" ||
    fail "the compiler route made \"$made\" ($(stat -c %s "$made" 2>/dev/null || echo no) bytes), not the build's" \
      "sample installer $sample ($(stat -c %s "$sample") bytes)"
  finish "skinpack_bench.py ran once and printed its table; its compiler route made the build's installer"
  ;;
install)
  build=$5
  status=0
  bash "$source/bench/bench-install.sh" "$build" "$skinpack" "$work" 1 1 >"$work/output.md" 2>"$work/stderr" ||
    status=$?
  [ "$status" -eq 0 ] || fail "bench-install.sh: exit status $status: $(tail -5 "$work/stderr")"
  check_tables "$work/output.md" \
    "installer | no skin | 1 MiB skin | overhead, 1 MiB rows 3" \
    "what | 1 MiB | 1 MiB, until the box shows rows 8" \
    "installer | working set, 1 MiB | pagefile, 1 MiB rows 3"
  for row in "our installer (skinpack)" "NSIS, \`SetCompress off\`" "\`cmd /c copy\` of the skin file" \
    "do-nothing PE (process start)" "write sequence in-process, with FlushFileBuffers"; do
    grep -qF "| $row | " "$work/output.md" || fail "no row \"$row\" in: $(cat "$work/output.md")"
  done
  grep -q '^- Overhead ≤ 16 KiB (16,384 bytes): [0-9,]* bytes' "$work/output.md" ||
    fail "no overhead goal in: $(cat "$work/output.md")"
  finish "bench-install.sh ran one round under Wine and printed its tables"
  ;;
web)
  page=$5
  status=0
  /usr/bin/python3 "$source/bench/web_bench.py" "$skinpack" "$page" "$work" --rounds 1 --size 1 \
    >"$work/output.md" 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "web_bench.py: exit status $status: $(tail -5 "$work/stderr")"
  check_tables "$work/output.md" \
    "skin | skinpack | skinpack peak memory | web page | page / skinpack | page peak memory (renderer) | browser process peak memory rows 1"
  grep -q '^| 1 MiB | ' "$work/output.md" || fail "no row for 1 MiB in: $(cat "$work/output.md")"
  finish "web_bench.py ran one round in Chromium and printed its table"
  ;;
npm)
  npm_dir=$5
  status=0
  node --expose-gc "$source/bench/npm_bench.js" "$skinpack" "$npm_dir" "$work" --rounds 1 --size 1 \
    >"$work/output.md" 2>"$work/stderr" || status=$?
  [ "$status" -eq 0 ] || fail "npm_bench.js: exit status $status: $(tail -5 "$work/stderr")"
  check_tables "$work/output.md" \
    "skin | skinpack | skinpack peak memory | packFile | packFile / skinpack | packFile memory (peak) | pack() | pack() / skinpack | pack() memory (peak) rows 1"
  grep -q '^| 1 MiB | ' "$work/output.md" || fail "no row for 1 MiB in: $(cat "$work/output.md")"
  finish "npm_bench.js ran one round in Node and printed its table"
  ;;
*)
  echo "usage: bench_smoke_test.sh skinpack|install|web|npm SOURCE_DIR SKINPACK WORK_DIR SAMPLE_INSTALLER|WIN32_BUILD|PAGE|NPM_DIR" >&2
  exit 2
  ;;
esac
