// Linked into every Windows test program: before any test runs, the process gets a local
// application data folder of its own (LOCALAPPDATA, where the history store, its spool and the
// board locks go), so that nothing a test does, nor a program it starts (which inherits the
// variable), can reach the user's. It is removed when the process ends.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kAppDataVariable[] = L"LOCALAPPDATA";
// Tries at a folder name that nobody else took.
constexpr int kFolderAttempts = 100;

class PrivateDataFolder {
 public:
  PrivateDataFolder() {
    std::error_code error;
    const fs::path base = fs::temp_directory_path(error);
    std::random_device random;
    for (int attempt = 0; !error && path_.empty() && attempt < kFolderAttempts; ++attempt) {
      const fs::path folder = base / ("tv7r45-test-appdata." + std::to_string(random()));
      if (fs::create_directory(folder, error))
        path_ = folder;
    }
    // Without a folder of its own a test could write into the user's store: do not run.
    if (path_.empty() || _wputenv_s(kAppDataVariable, path_.c_str()) != 0) {
      std::fputs("tv7r45 tests: cannot make a private data folder\n", stderr);
      std::_Exit(1);
    }
  }
  ~PrivateDataFolder() {
    std::error_code error;
    fs::remove_all(path_, error);
  }
  PrivateDataFolder(const PrivateDataFolder&) = delete;
  PrivateDataFolder& operator=(const PrivateDataFolder&) = delete;

 private:
  fs::path path_;
};

const PrivateDataFolder private_data_folder;

}  // namespace
