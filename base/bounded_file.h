// A small text file read whole, as a program reads its settings: only a regular file (a FIFO, a
// device or a folder named in its place is refused before anything waits on it), and only up to
// a limit, so that a wrong path cannot hold the start up or fill the memory.
#pragma once

#include <cstddef>
#include <string>

#include "base/result.h"

// Why the file could not be taken: a one-line message that names it (never its contents).
struct BoundedFileError {
  std::string message;
};

// The file's bytes; an error when it is missing, unreadable, no regular file or larger than
// limit bytes. The path is UTF-8.
Result<std::string, BoundedFileError> ReadBoundedFile(const std::string& path, std::size_t limit);
