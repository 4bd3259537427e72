// The few services of the operating system that the command line uses beyond standard C++; one
// source file a platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "cli/cli_result.h"

// The program's arguments as UTF-8, its own name first. On Windows they are read from the system
// as UTF-16 (argv holds them in the ANSI code page, which cannot carry every name) and "/?" is
// taken as "--help"; an argument that is not valid UTF-16 is a usage failure that names it.
// Elsewhere argv as it is.
CliResult<std::vector<std::string>> ProgramArguments(int argc, char* argv[]);
// The file that a UTF-8 name from the command line names: on Windows by its UTF-16 name (a
// narrow name would be read in the ANSI code page); elsewhere the bytes as they are. Every file
// the command line opens or makes goes through it.
std::filesystem::path FilePath(std::string_view utf8);

// Readies standard output and error for the program's texts (on Windows; nothing to do
// elsewhere). The console's code page is left as it was found.
void PrepareConsole();
// Writes text whole to standard output or error (stream is stdout or stderr) and flushes it:
// on a Windows console as UTF-16 through the console, else the UTF-8 bytes as they are. False,
// with errno set, when the stream does not take it.
bool WriteStream(std::FILE* stream, std::string_view text);
// Whether standard error is a terminal that takes a line redrawn in place.
bool StderrIsTerminal();
int ProcessId();
// Calls on_stop when the user or the system asks the program to stop: Ctrl-C, SIGTERM and SIGHUP
// (one that the program was started to ignore, as under nohup, stays ignored); on Windows Ctrl-C,
// Ctrl-Break and the console's close, log-off and shut-down. on_stop runs where only a lock-free
// atomic may be touched. A write to a closed pipe fails with an error instead of ending the
// program.
void InstallStopSignals(void (*on_stop)());
