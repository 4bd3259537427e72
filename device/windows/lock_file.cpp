/*
 * Keeps a device path to one holder at a time through a lock file opened without write sharing.
 * Take turns the path into a file name, opens that file and writes its own program name and
 * process id into it; on a sharing violation it reads the other holder's text instead. The open
 * handle is the lock, so a file merely left on disk blocks nobody.
 */
#include "device/windows/lock_file.h"

#include <array>
#include <charconv>
#include <system_error>

namespace {

namespace fs = std::filesystem;

constexpr wchar_t kAppDataVariable[] = L"LOCALAPPDATA";
constexpr char kAppFolder[] = "tv7r45";
constexpr char kLocksFolder[] = "locks";
constexpr char kLockSuffix[] = ".lock";
// Far more than "program pid" ever takes.
constexpr DWORD kHolderTextMax = 512;

DeviceHolder ThisProgram() {
  std::array<wchar_t, MAX_PATH> module{};
  const DWORD length = ::GetModuleFileNameW(nullptr, module.data(), module.size());
  const fs::path file(std::wstring(module.data(), length));
  return {Utf8FromWide(file.stem().wstring()), static_cast<int>(::GetCurrentProcessId())};
}

// Reads who holds the lock file at path; an empty holder when that cannot be read.
DeviceHolder ReadHolder(const fs::path& path) {
  // Write sharing must be granted here because the holder has the file open for writing; without
  // it this open would fail too.
  const SystemHandle file{::CreateFileW(path.c_str(), GENERIC_READ,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                                        FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file)
    return {};
  std::array<char, kHolderTextMax> text{};
  DWORD read = 0;
  if (!::ReadFile(file.get(), text.data(), text.size(), &read, nullptr))
    return {};
  return ParseHolderText(std::string_view(text.data(), read)).value_or(DeviceHolder{});
}

bool WriteHolder(HANDLE file, const DeviceHolder& holder) {
  const std::string text = HolderText(holder);
  DWORD written = 0;
  // The file may still hold a longer text from an earlier holder, so it is emptied before the
  // write; a reader arriving in between gets an empty holder.
  return ::SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER &&
         ::SetEndOfFile(file) &&
         ::WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
         written == text.size();
}

}  // namespace

BoardLockFile BoardLockFile::Take(const std::string& device_path, const fs::path& folder) {
  BoardLockFile lock;
  const fs::path where = folder.empty() ? LockFolder() : folder;
  std::error_code ignored;
  fs::create_directories(where, ignored);
  const fs::path path = where / LockFileName(device_path);
  // Others may read who holds it, but nobody else may open it for writing while it is held.
  SystemHandle file{::CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)};
  if (!file) {
    // Only a sharing violation counts as held; other errors, such as a folder that could not be
    // created above, end as Failed.
    lock.error_ = ::GetLastError() == ERROR_SHARING_VIOLATION ? OpenError::Busy : OpenError::Failed;
    if (lock.error_ == OpenError::Busy)
      lock.holder_ = ReadHolder(path);
    return lock;
  }
  // A holder that is not written still holds the lock; it is only not named to others.
  WriteHolder(file.get(), ThisProgram());
  lock.file_ = std::move(file);
  return lock;
}

fs::path LockFolder() {
  std::array<wchar_t, MAX_PATH> value{};
  const DWORD length = ::GetEnvironmentVariableW(kAppDataVariable, value.data(), value.size());
  fs::path base;
  // The call returns 0 for an unset variable and the needed size for a value too long for the
  // buffer; both lead to the temporary folder.
  if (length > 0 && length < value.size()) {
    base = std::wstring(value.data(), length);
  } else {
    std::error_code ignored;
    base = fs::temp_directory_path(ignored);
  }
  return base / kAppFolder / kLocksFolder;
}

std::string LockFileName(std::string_view device_path) {
  std::string name;
  for (const char c : device_path) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    const bool kept = letter || (c >= '0' && c <= '9') || c == '.' || c == '-' || c == '_';
    const char lower = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    // For example, "\\?\HID#VID_1234" becomes "____hid_vid_1234" before the suffix.
    name += kept ? lower : '_';
  }
  return name + kLockSuffix;
}

std::string HolderText(const DeviceHolder& holder) {
  return holder.program + " " + std::to_string(holder.pid) + "\n";
}

std::optional<DeviceHolder> ParseHolderText(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r'))
    text.remove_suffix(1);
  // The last space divides the text, since a program name may hold spaces: "my tool 42" gives "my
  // tool" and 42. A space at index 0 would leave no name.
  const std::size_t space = text.rfind(' ');
  if (space == std::string_view::npos || space == 0)
    return std::nullopt;
  const std::string_view number = text.substr(space + 1);
  int pid = 0;
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), pid);
  // The digits must reach the end of the text, so "12x" is refused, as is an empty, overflowing,
  // zero or negative number.
  if (error != std::errc{} || end != number.data() + number.size() || pid <= 0)
    return std::nullopt;
  return DeviceHolder{std::string(text.substr(0, space)), pid};
}
