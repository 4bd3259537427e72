/*
 * Answers the history's platform questions with POSIX calls: default folder, SQLite URI paths,
 * folder access, errno meanings and socket readiness. The functions share no state and need no
 * call order. Outcomes, failures included, come back as return values.
 */
#include <poll.h>
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "history/history_platform.h"

namespace {

namespace fs = std::filesystem;

// Unset, empty and relative values all give null, so a relative XDG_DATA_HOME falls through to
// HOME.
const char* AbsoluteEnv(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] == '/' ? value : nullptr;
}

}  // namespace

HistoryResult<fs::path> UserDataFolder() {
  if (const char* xdg = AbsoluteEnv("XDG_DATA_HOME"))
    return fs::path(xdg);
  const char* home = AbsoluteEnv("HOME");
  // The account's entry is looked up only when HOME is unusable, so a usable HOME overrides it.
  const passwd* user = home == nullptr ? getpwuid(getuid()) : nullptr;
  if (home == nullptr && user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/')
    home = user->pw_dir;
  if (home == nullptr)
    return HistoryError{HistoryErrorKind::BadLocation,
                        "no folder for the default history store: neither XDG_DATA_HOME nor HOME "
                        "names one; give the store's location"};
  return fs::path(home) / ".local" / "share";
}

std::string_view DefaultStoreShown() {
  return "$XDG_DATA_HOME/tv7r45/history.sqlite";
}

std::optional<std::string> FileOfSqliteUri(std::string_view path_part) {
  // The slash stays as the path's root: "/var/h.sqlite" comes back unchanged, while "/" alone
  // names no file.
  if (!path_part.starts_with('/') || path_part.size() == 1)
    return std::nullopt;
  return std::string(path_part);
}

bool MayMakeFilesIn(const fs::path& folder) {
  return ::access(folder.c_str(), W_OK) == 0;
}

SystemError DescribeSystemError(int code) {
  SystemError error{SystemFault::Other, std::strerror(code)};
  if (code == ENOSPC || code == EDQUOT)
    error.fault = SystemFault::DiskFull;
  else if (code == EACCES || code == EPERM || code == EROFS)
    error.fault = SystemFault::AccessDenied;
  return error;
}

SocketWait WaitForSocket(int socket, SocketDirection direction, int timeout_ms) {
  pollfd waited{socket, static_cast<short>(direction == SocketDirection::Read ? POLLIN : POLLOUT),
                0};
  const int ready = ::poll(&waited, 1, timeout_ms);
  // Errors and hang-ups count too, as poll reports them unasked, so the next socket call may still
  // fail.
  if (ready > 0)
    return SocketWait::Ready;
  if (ready == 0)
    return SocketWait::TimedOut;
  return errno == EINTR ? SocketWait::Interrupted : SocketWait::Failed;
}
