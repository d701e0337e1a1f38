// What file_io's two platform files share: the temporary files' names; and
// what file_io.cpp asks of each.
#ifndef SKINPACK_FILE_IO_PARTS_H
#define SKINPACK_FILE_IO_PARTS_H

#include <filesystem>
#include <optional>
#include <string>

#include "file_io.h"

namespace skinpack::file_io_parts {

// A fresh random temporary file name (see isTemporaryFileName).
std::string temporaryFileName();

// Why the output folder `folder` cannot be, whatever is on disk: on Windows,
// a drive that is not there or a device's name (CON) in it; none else.
std::optional<FileFailure> unreachableFolder(const std::filesystem::path &folder);

} // namespace skinpack::file_io_parts

#endif
