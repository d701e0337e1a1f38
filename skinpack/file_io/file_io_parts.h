// What file_io's two platform files share: the temporary files' names and
// the words of its problems.
#ifndef SKINPACK_FILE_IO_PARTS_H
#define SKINPACK_FILE_IO_PARTS_H

#include <cstdint>
#include <string>
#include <system_error>

#include "file_io.h"

namespace skinpack::file_io_parts {

// A fresh random temporary file name (see isTemporaryFileName).
std::string temporaryFileName();

// The reasons for failures that the words treat apart.
bool isOutOfSpace(const std::error_code &error);

// `path` could not be created in its folder: "cannot write into its folder:
// <reason>: choose another folder with -o".
FileProblem cannotCreate(const std::string &path, const std::error_code &error);

// Writing `path` failed for `reason`; `outOfSpace` when it was for want of
// space, of which an output of `size` bytes needs that much.
FileProblem cannotWrite(const std::string &path, const std::string &reason, bool outOfSpace, std::uint64_t size);

// The complete output could not get its name `path`.
FileProblem cannotPutInPlace(const std::string &path, const std::error_code &error);

} // namespace skinpack::file_io_parts

#endif
