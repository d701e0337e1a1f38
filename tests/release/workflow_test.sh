#!/usr/bin/env bash
# The release workflow, which only runs on GitHub: valid against the
# workflow schema (@action-validator/cli, the version pinned in validator/,
# installed into WORK_DIR), and every make target it runs is one of the
# Makefile's. A copy with a misspelt key must be found invalid, so that a
# validator that passes everything cannot pass this test.
#   workflow_test.sh WORKFLOW MAKEFILE WORK_DIR
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: workflow_test.sh WORKFLOW MAKEFILE WORK_DIR" >&2
  exit 2
fi
workflow=$(realpath "$1") makefile=$(realpath "$2") work=$3
here=$(cd "$(dirname "$0")" && pwd)
. "$here/../helpers.sh"

# The validator, installed again only when its pinned versions change.
mkdir -p "$work"
if ! cmp -s "$here/validator/package-lock.json" "$work/package-lock.json" || [ ! -x "$work/node_modules/.bin/action-validator" ]; then
  cp "$here/validator/package.json" "$here/validator/package-lock.json" "$work/"
  (cd "$work" && npm ci --no-audit --no-fund >npm-ci.log 2>&1) || {
    echo "Test failed: npm ci of the validator: $(tail -5 "$work/npm-ci.log")"
    exit 1
  }
fi
validator="$work/node_modules/.bin/action-validator"

status=0
output=$("$validator" "$workflow" 2>&1) || status=$?
echo "action-validator $(basename "$workflow"): exit status $status${output:+: $output}"
[ "$status" -eq 0 ] || fail "action-validator found $(basename "$workflow") invalid (exit status $status): $output"

# The check can fail: the same workflow with "steps:" misspelt.
broken="$work/broken-$(basename "$workflow")"
sed '0,/^    steps:/s//    stepz:/' "$workflow" >"$broken"
status=0
output=$("$validator" "$broken" 2>&1) || status=$?
[ "$status" -eq 1 ] && grep -q stepz <<<"$output" ||
  fail "action-validator on a copy with \"stepz:\": exit status $status, expected 1 naming stepz: $output"

# Every "make <target>" it runs is a target of the Makefile.
targets=$(sed -n 's/^ *run: make \([a-z0-9_-]*\).*/\1/p' "$workflow")
[ -n "$targets" ] || fail "the workflow runs no make target"
for target in $targets; do
  grep -q "^$target:" "$makefile" || fail "the workflow runs \"make $target\", which the Makefile does not have"
done

finish "$(basename "$workflow") is valid; it runs make $(echo $targets)"
