// The few services of the operating system that the command line uses beyond standard C++; one
// source file a platform (platform_posix.cpp, platform_windows.cpp).
#pragma once

#include <ctime>
#include <string>

// Readies standard output and error for the program's texts: UTF-8, lines ending in "\n" (on
// Windows; nothing to do elsewhere).
void PrepareConsole();
// Whether standard error is a terminal that takes a line redrawn in place.
bool StderrIsTerminal();
int ProcessId();
// The host name; empty when the system gives none.
std::string HostName();
// The calendar time in UTC of a moment.
std::tm UtcTime(std::time_t seconds);
// Calls on_stop when the user or the system asks the program to stop: Ctrl-C, SIGTERM and SIGHUP
// (one that the program was started to ignore, as under nohup, stays ignored); on Windows Ctrl-C,
// Ctrl-Break and the console's close, log-off and shut-down. on_stop runs where only a lock-free
// atomic may be touched. A write to a closed pipe fails with an error instead of ending the
// program.
void InstallStopSignals(void (*on_stop)());
