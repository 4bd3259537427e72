// Linked into every test program: before any test runs, the process gets a home and data
// folder of its own, so that nothing a test does (or a program it starts) can reach the user's
// real history store, spool or settings. Each test runs in its own process, so each has its own
// folder; it is removed when the process ends.
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// The variables through which the programs find the user's folders, and where each points
// inside the private home, as by default.
struct FolderVariable {
  const char* name;
  const char* under_home;
};
constexpr std::array kFolderVariables{
    FolderVariable{"HOME", ""},
    FolderVariable{"XDG_DATA_HOME", "/.local/share"},
    FolderVariable{"XDG_CONFIG_HOME", "/.config"},
    FolderVariable{"XDG_CACHE_HOME", "/.cache"},
    FolderVariable{"XDG_STATE_HOME", "/.local/state"},
};

class PrivateDataFolder {
 public:
  PrivateDataFolder() {
    const char* base = getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base == '/' ? base : "/tmp") + "/tv7r45-test-home.XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
      // Without a folder of its own a test could write into the user's store: do not run.
      std::perror("tv7r45 tests: cannot make a private data folder");
      std::_Exit(1);
    }
    path_ = pattern;
    for (const FolderVariable& variable : kFolderVariables)
      setenv(variable.name, (path_ + variable.under_home).c_str(), 1);
  }
  ~PrivateDataFolder() {
    // A forked child that exits normally must not take its parent's folder away.
    if (getpid() != owner_)
      return;
    std::error_code error;
    std::filesystem::remove_all(path_, error);
  }
  PrivateDataFolder(const PrivateDataFolder&) = delete;
  PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;

 private:
  std::string path_;
  pid_t owner_ = getpid();
};

const PrivateDataFolder private_data_folder;

}  // namespace
