// The window program's text in and out: its arguments, and where its few texts go (its help and
// version, a usage error, a saved screenshot's line). On Windows the arguments are read as the
// system's UTF-16, and a window program started from a console has no standard output or error of
// its own, so its texts go to the console it was started from (as UTF-16, whatever its code page),
// and as UTF-8 bytes to a file or pipe it was given.
#pragma once

#include <string_view>

#include "base/utf16_text.h"

// The arguments in UTF-8, the program's name first (argc and argv serve where the system gives
// UTF-8); or why they cannot be read.
Utf8Words ProgramArguments(int argc, char* argv[]);

enum class ProgramStream { Output, Error };

void WriteProgramText(ProgramStream stream, std::string_view utf8);
