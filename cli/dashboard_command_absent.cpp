// The Windows build carries no dashboard: its HTTP library is built for Linux only here.
#include "cli/dashboard_command.h"
#include "cli/exit_codes.h"

int RunDashboardCommand(const CliOptions&, Console& console) {
  return Fail(console, {ExitCode::Usage,
                        "dashboard is not in this build (the Windows build has no web server): "
                        "run it on Linux, against the same history store"});
}
