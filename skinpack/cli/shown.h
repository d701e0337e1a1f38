// Text as the command shows it, in the list of installers on stdout and in
// every message alike, so that each stays on one line, sends the terminal
// nothing but text (no escape sequence), and two different paths never
// show the same: a control character (C0, DEL and C1) and each byte that is
// not part of valid UTF-8 as \xNN; printable UTF-8 (Jürgen, 张伟) as it is.
#ifndef SKINPACK_SHOWN_H
#define SKINPACK_SHOWN_H

#include <string>

namespace skinpack {

// A path (or any text from outside: an argument): as the top of this file
// says, and a backslash as \\, so that a name that holds "\x0a" shows
// otherwise than one that holds a new line. On Windows, where a backslash
// parts folders and no name holds one, it shows as it is.
std::string shown(const std::string &path);

// A sentence of the command's own, whose paths are shown already: as the
// top of this file says; its backslashes (C:\Program Files) as they are.
std::string shownText(const std::string &text);

} // namespace skinpack

#endif
