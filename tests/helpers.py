"""What the Python tests share, as tests/helpers.sh does for the shell ones:
failures are printed as they come and counted, and the test ends with the
"Test failed" line that CTest looks for, or with what it showed."""

failures = []


def fail(message):
    print("FAIL: " + message, flush=True)
    failures.append(message)


def finish(summary):
    """Exit status: 1 after any failure, else 0 (printing `summary`)."""
    if failures:
        print(f"Test failed: {len(failures)} problems")
        return 1
    print(summary)
    return 0
