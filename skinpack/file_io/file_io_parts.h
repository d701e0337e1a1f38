// What file_io's two platform files share: the temporary files' names.
#ifndef SKINPACK_FILE_IO_PARTS_H
#define SKINPACK_FILE_IO_PARTS_H

#include <string>

namespace skinpack::file_io_parts {

// A fresh random temporary file name (see isTemporaryFileName).
std::string temporaryFileName();

} // namespace skinpack::file_io_parts

#endif
