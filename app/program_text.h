// Where the window program's few texts go: its help and version, a usage error, a saved
// screenshot's line. A Windows window program started from a console has no standard output or
// error of its own, so there they go to the console it was started from (as UTF-16, whatever its
// code page), and as UTF-8 bytes to a file or pipe it was given.
#pragma once

#include <string_view>

enum class ProgramStream { Output, Error };

void WriteProgramText(ProgramStream stream, std::string_view utf8);
