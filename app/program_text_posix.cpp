/*
 * Takes argv's bytes as they are, and flushes each text so it shows before the program goes on.
 */
#include <cstdio>
#include <string>
#include <vector>

#include "app/program_text.h"

Utf8Words ProgramArguments(int argc, char* argv[]) {
  return std::vector<std::string>(argv, argv + argc);
}

void WriteProgramText(ProgramStream stream, std::string_view utf8) {
  std::FILE* file = stream == ProgramStream::Output ? stdout : stderr;
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fflush(file);
}
