// The command line's exit codes: what a script can rely on.
#pragma once

#include <string>

enum class ExitCode : int {
  Success = 0,
  TestFailed = 1,    // the self-test ran and at least one step failed
  Usage = 2,         // a bad option, argument or file named by one
  NoBoard = 3,       // no board (in the firmware the command needs), or several and none chosen
  AccessDenied = 4,  // the board's node denies this user access
  BoardLost = 5,     // the board stopped answering or was removed mid-command
  NotVerified = 6,   // flash: the board did not come back with the expected version
  BoardBusy = 7,     // another program holds the board
  HistoryUnavailable = 8,  // history: the store cannot be opened or read, or records still wait
  NoRecord = 9,            // history --junit: no recorded run matches
  ListenFailed = 10,       // dashboard: its address and port cannot be listened on
  // The board was judged and the record kept, but a report file that could be written at the
  // start could not be at the end (a full disk): the unit must not be tested again for it.
  PassedReportNotWritten = 11,  // the self-test passed, or the flash was verified
  FailedReportNotWritten = 12,  // the self-test failed
  // Ctrl-C, SIGTERM, SIGHUP or a lost standard output or error: the command stopped early and
  // left the board safe (test: working mode, outputs off; flash: the upload finished, unverified).
  Interrupted = 130,
};

constexpr int ToInt(ExitCode code) {
  return static_cast<int>(code);
}

// The lines of the table that --help and the README print where the systems differ: what
// refuses access and what stops a command.
#ifdef _WIN32
inline constexpr char kAccessDeniedHelp[] =
    "  4    Windows refuses access to the board: another program has it open\n";
inline constexpr char kInterruptedHelp[] =
    "  130  interrupted (Ctrl+C, Ctrl+Break, a closed console window, log-off or\n"
    "       shut-down), or standard output or error closed: a test left\n";
#else
inline constexpr char kAccessDeniedHelp[] =
    "  4    the board's node denies access (see the udev rule in the README)\n";
inline constexpr char kInterruptedHelp[] =
    "  130  interrupted (Ctrl-C, SIGTERM, SIGHUP; on Windows also Ctrl-Break and\n"
    "       a closed console), or standard output or error closed: a test left\n";
#endif

// The table that --help and the README print.
inline std::string ExitCodeHelp() {
  return std::string(
             "Exit codes:\n"
             "  0    success\n"
             "  1    the self-test failed\n"
             "  2    usage error (bad option or argument, unusable image file)\n"
             "  3    no board, several and none chosen with --device, or the board runs\n"
             "       the other firmware\n") +
         kAccessDeniedHelp +
         "  5    the board stopped answering or was removed mid-command\n"
         "  6    flash not verified: the board did not come back, or came back with\n"
         "       another version\n"
         "  7    the board is in use by another program (named in the message)\n"
         "  8    history: the store cannot be opened or read; history sync: records\n"
         "       still wait in the local spool (a test or flash whose record the store\n"
         "       does not take says so and keeps its own exit code)\n"
         "  9    history --junit: no recorded run matches\n"
         "  10   dashboard: the port is in use, or the address is not this machine's\n"
         "  11   test passed or flash verified, and recorded, but a report file could\n"
         "       not be written at the end (a report path that cannot be written is\n"
         "       refused at the start with 2, before any board is touched)\n"
         "  12   test failed, and recorded, but a report file could not be written at\n"
         "       the end\n" +
         kInterruptedHelp +
         "       the board in working mode, all outputs off; a flash under way first\n"
         "       finished its upload (the board restarts into the whole image), then\n"
         "       stopped without verifying it; either is recorded as aborted\n";
}
