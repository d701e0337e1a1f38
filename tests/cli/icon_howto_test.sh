#!/usr/bin/env bash
# The command that skinpack's refusal of an icon gives for making one, run as
# an author would run it: with ImageMagick, on pictures of every kind (many
# colours, two grey levels, one flat colour, transparency, a wide photo), it
# must make an icon that skinpack takes. The manual page gives the same
# command.
#   icon_howto_test.sh SKINPACK MANUAL_PAGE SKIN WORK_DIR
set -uo pipefail

. "$(dirname "$0")/../helpers.sh"

skinpack=$(realpath "$1") page=$(realpath "$2") skin=$(realpath "$3") work=$4

rm -rf "$work"
mkdir -p "$work/out"
cd "$work" || exit 1
command -v convert >/dev/null && convert -version | grep -q ImageMagick ||
  { fail "ImageMagick's convert is not installed (scripts/setup.sh test installs it)"; finish; }

# The refusal of a file that is no icon, and the command in it.
printf 'not an icon\n' >notes.ico
status=0
"$skinpack" --icon notes.ico -o out "$skin" 2>refusal.txt || status=$?
[ "$status" -eq 1 ] || fail "a file that is no icon: exit status $status, expected 1"
howto=$(sed -n 's/.*To make one with ImageMagick: \(convert .* icon\.ico\) (or in GIMP.*/\1/p' refusal.txt)
[ -n "$howto" ] || fail "the refusal gives no ImageMagick command: $(cat refusal.txt)"

# The manual page's command, its lines joined.
man_howto=$(groff -man -Tascii -P-cbou "$page" | sed -n '/^ICON/,/^[A-Z]/p' |
  sed -n '/^ *convert /,/icon\.ico$/p' | sed 's/^ *//; s/ *\\$//' | tr '\n' ' ' | sed 's/ $//')
[ "$man_howto" = "$howto" ] || fail "the manual page gives \"$man_howto\", the refusal \"$howto\""

# Pictures of every kind, and the icon the command makes of each.
convert -size 64x64 gradient:red-blue -fill yellow -draw "circle 32,32 32,12" many-colours.png
convert -size 32x32 xc:white -fill black -draw "rectangle 4,4 20,20" -type Bilevel two-greys.png
convert -size 20x20 xc:'#3366cc' flat.png
convert -size 40x20 xc:none -fill red -draw "circle 10,10 10,2" transparent.png
convert -size 300x100 gradient:white-navy -quality 90 wide-photo.jpg
for picture in many-colours.png two-greys.png flat.png transparent.png wide-photo.jpg; do
  icon="${picture%.*}.ico"
  # The command as the refusal gives it, for this picture and icon.
  read -r -a words <<<"$howto"
  words=("${words[@]/#picture.png/$picture}")
  words=("${words[@]/#icon.ico/$icon}")
  if ! "${words[@]}" >convert.log 2>&1; then
    fail "$picture: \"${words[*]}\" failed: $(cat convert.log)"
    continue
  fi
  status=0
  "$skinpack" --icon "$icon" -o out "$skin" 2>packed.txt || status=$?
  [ "$status" -eq 0 ] || fail "$picture: the icon ImageMagick made is refused (exit status $status): $(cat packed.txt)"
done

finish "the refusal's ImageMagick command ($howto) makes icons that skinpack takes, from pictures of every kind"
