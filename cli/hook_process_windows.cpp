#include "cli/hook_process.h"

// The Windows build runs no hook yet: each verdict's hook is said to have failed, with why, and
// the record stands.
std::optional<std::string> RunHookProcess(const std::vector<std::string>& /*argv*/,
                                          std::string_view /*input*/,
                                          std::chrono::milliseconds /*limit*/) {
  return "hooks are not run on Windows by this build";
}
