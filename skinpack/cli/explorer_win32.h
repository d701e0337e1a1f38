// The Windows program started from Explorer: telling that start from a
// console's, and the message box that answers a drop. Windows only.
#ifndef SKINPACK_EXPLORER_WIN32_H
#define SKINPACK_EXPLORER_WIN32_H

#include <string>

#include "drop_summary.h"

namespace skinpack {

// True when this console program has a console of its own, as Explorer gives
// one to a console program it starts (by a double click or with files
// dropped on it): this process is the only one attached to it, and stderr
// writes to it. From cmd, PowerShell or a script the console is shared, or
// stderr goes elsewhere.
bool startedFromExplorer();

// Lets go of the console that Explorer gave this program: it was its only
// process, so the console's window closes, and nothing stands empty behind
// the message box. From then on stdout and stderr lead nowhere.
void closeOwnConsole();

// `path` made full against the working folder; `path` itself when Windows
// cannot make it full.
std::string fullPath(const std::string &path);

// Shows `box` in a message box captioned "skinpack" and waits for it to be
// closed. False when no box could be shown.
bool showDropBox(const DropBox &box);

} // namespace skinpack

#endif
