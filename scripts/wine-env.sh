# Wine's environment on this machine, and helpers for the scripts that run
# Wine. Sourced, it exports the environment and defines the helpers; run, it
# prints the environment, NAME=value a line, for a test runner to pass on.
#
# Where 32-bit programs run through qemu (see enable-i386.sh), Wine needs the
# library that stands in for its preloader; $LIB picks its i386 or its x86-64
# build.
wine_environment() {
  if [ -e /proc/sys/fs/binfmt_misc/qemu-i386 ] && [ -f /usr/local/lib/i386-linux-gnu/wine-qemu-reserve.so ]; then
    echo 'LD_PRELOAD=/usr/local/$LIB/wine-qemu-reserve.so'
  fi
}
if [ "${BASH_SOURCE[0]}" = "$0" ]; then
  wine_environment
  exit 0
fi
while IFS= read -r assignment; do
  export "${assignment?}"
done < <(wine_environment)

# The Windows path Wine gives a Unix path.
windows_path() { winepath -w "$1" 2>/dev/null; }

# Its input without the lines qemu adds where it runs 32-bit programs: it
# reports signals of Wine's own start-up on stderr, which are harmless.
without_qemu_lines() { grep -v '^qemu: ' || true; }
