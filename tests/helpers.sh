# Helpers of the test scripts, sourced by each. A script calls fail for every
# problem it finds and goes on; finish then ends it. The test runner reads a
# failure from the "Test failed" line (FAIL_REGULAR_EXPRESSION) as well as
# from the exit status. Scripts that run Wine source scripts/wine-env.sh too
# (windows_path, without_qemu_lines).

failures=0

# Reports one problem: what was got, and what was expected.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# Ends the script: with "Test failed" and exit status 1 after any problem,
# else with the summary given.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "Test failed: $failures problems"
    exit 1
  fi
  echo "$*"
}

# Writes a skin file of 900,001 bytes of a fixed pattern: an odd size, over
# several of the pieces that skinpack copies a skin in.
write_odd_size_skin() {
  python3 -c 'import sys; sys.stdout.buffer.write(bytes((i * 7 + 3) % 251 for i in range(900001)))' >"$1"
}
