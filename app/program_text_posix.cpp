#include <cstdio>

#include "program_text.h"

void WriteProgramText(ProgramStream stream, std::string_view utf8) {
  std::FILE* file = stream == ProgramStream::Output ? stdout : stderr;
  std::fwrite(utf8.data(), 1, utf8.size(), file);
  std::fflush(file);
}
