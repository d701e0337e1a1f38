// Where the installer's libraries come from. It is run from a Downloads
// folder, where a library saved under a system library's name would be found
// before the system's own, and it is run with administrator rights.
#ifndef SYSTEM_LIBRARY_H
#define SYSTEM_LIBRARY_H

#include <windows.h>

// Restricts the search for libraries to the system folder for the rest of the
// process. Called first thing at the start, before any call that can load a
// library.
void RestrictLibrarySearch(void);

// Loads the system library `name` (a file name such as "shell32.dll") from the
// system folder, its own imports from there too. Returns NULL when it cannot.
HMODULE LoadSystemLibrary(LPCSTR name);

#endif
