#!/usr/bin/env bash
# The manual page renders without a warning from groff or man, and says what
# `skinpack --help` says: the same synopsis, the same options and the same
# exit statuses, none missing on either side.
#   manual_test.sh SKINPACK MANUAL_PAGE
set -euo pipefail

. "$(dirname "$0")/../helpers.sh"

skinpack=$1 page=$2
# Lines and runs of blanks to single spaces, trimmed.
words() { tr -s ' \n' '  ' | sed 's/^ //; s/ $//'; }

# Rendered with every warning on, as groff and man (and lintian, which runs
# man this way) render it.
groff_warnings=$(groff -man -ww -z "$page" 2>&1) || fail "groff exited with status $?"
[ -z "$groff_warnings" ] || fail "groff -man -ww warns: $groff_warnings"
man_warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null) ||
  fail "man exited with status $?"
[ -z "$man_warnings" ] || fail "man --warnings warns: $man_warnings"

help=$("$skinpack" --help)
text=$(groff -man -Tascii -P-cbou "$page")

# Each spelling of each option on option lines ("  -o, --output DIR  write
# ..."): the words that start with a dash before the text, one a line.
spellings() { sed -E 's/^ +//; s/ {2,}.*//' | tr ',' '\n' | awk '$1 ~ /^-/ { print $1 }' | sort; }

# What --help lists: the usage lines, the option lines and the statuses of its
# "Exit status: 0 ...; 1 ...; 2 ..." line (which may go on over more lines).
# The usage lines: "usage: " and the lines under it up to a blank one.
help_synopsis=$(sed -n '/^usage: /,/^$/p' <<<"$help" | sed 's/^usage: //' | words)
help_options=$(grep -E '^  -' <<<"$help" | spellings)
help_statuses=$(sed -n '/^Exit status: /,/^$/p' <<<"$help" | words | sed 's/^Exit status: //' | tr ';' '\n' |
  awk '{ print $1 }' | sort)

# What the manual page lists: the text under SYNOPSIS, the tags of OPTIONS
# and EXIT STATUS (a paragraph's tag starts at the section's indent, its text
# further in or after it).
in_section() { awk -v want="$1" '/^[A-Z]/ { section = $0; next } section == want'; }
man_synopsis=$(in_section SYNOPSIS <<<"$text" | words)
man_options=$(in_section OPTIONS <<<"$text" | grep -E '^ {7}-' | spellings)
man_statuses=$(in_section 'EXIT STATUS' <<<"$text" | grep -E '^ {7}[0-9]+ ' | awk '{ print $1 }' | sort)

[ -n "$help_synopsis" ] || fail "no usage line in --help: \"$help\""
[ "$man_synopsis" = "$help_synopsis" ] ||
  fail "synopsis: the manual page says \"$man_synopsis\", --help says \"$help_synopsis\""

# Compares two lists of tags, each way.
compare() {
  local what=$1 from_help=$2 from_man=$3
  [ -n "$from_help" ] || fail "--help lists no $what: \"$help\""
  local only_help only_man
  only_help=$(comm -23 <(echo "$from_help") <(echo "$from_man") | words)
  only_man=$(comm -13 <(echo "$from_help") <(echo "$from_man") | words)
  [ -z "$only_help" ] || fail "$what in --help but not in the manual page: $only_help" \
    "(--help: $(words <<<"$from_help"); manual page: $(words <<<"$from_man"))"
  [ -z "$only_man" ] || fail "$what in the manual page but not in --help: $only_man" \
    "(--help: $(words <<<"$from_help"); manual page: $(words <<<"$from_man"))"
}
compare options "$help_options" "$man_options"
compare "exit statuses" "$help_statuses" "$man_statuses"

finish "the manual page renders cleanly and lists the options ($(words <<<"$man_options"))" \
  "and exit statuses ($(words <<<"$man_statuses")) of --help"
