// The uhid bridge as a child process of a guest test: started with its command line, signalled
// to restart, ended with SIGTERM (a removal of the board).
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

class BridgeProcess {
 public:
  // Starts the bridge program (see BridgeProgram()) with args; running() tells whether it started.
  explicit BridgeProcess(const std::vector<std::string>& args);
  // Ends it if it still runs.
  ~BridgeProcess();
  BridgeProcess(const BridgeProcess&) = delete;
  BridgeProcess& operator=(const BridgeProcess&) = delete;

  bool running() const { return pid_ > 0; }
  // Sends sig; false when the process is gone.
  bool signal(int sig) const;
  // Sends sig (SIGTERM: a clean removal) and waits for the end; returns the exit code, 128 + the
  // signal that ended it, or -1 when it had to be killed or was not running.
  int stop(int sig = SIGTERM);

 private:
  pid_t pid_ = -1;
};

// Where the bridge program is: $TV7R45_UHID_BRIDGE, else tv7r45_uhid_bridge beside this program.
std::string BridgeProgram();
// A program that lives beside this one, by name.
std::string SiblingProgram(const std::string& name);
