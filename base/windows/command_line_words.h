// The program's command line as Windows split it, in UTF-16: main's argv holds it in the ANSI
// code page, which cannot carry every name. Without windows.h, for programs that include their own.
#pragma once

#include <string>
#include <vector>

// The words, the program's own name first; none when the command line cannot be read
// (GetLastError says why).
std::vector<std::u16string> CommandLineWords();
