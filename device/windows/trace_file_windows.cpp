/*
 * Opens a trace file for writing from its start and hands it out as an object that owns the
 * handle. What was opened is checked first and emptied only afterwards; failures come back as
 * text.
 */
#define WIN32_LEAN_AND_MEAN
#define NOMINMAX
#include <windows.h>

#include <system_error>

#include "device/trace_file.h"

namespace {

class WindowsTraceFile final : public TraceFile {
 public:
  explicit WindowsTraceFile(HANDLE file) : file_(file) {}
  ~WindowsTraceFile() override { ::CloseHandle(file_); }
  WindowsTraceFile(const WindowsTraceFile&) = delete;
  WindowsTraceFile& operator=(const WindowsTraceFile&) = delete;

  bool write(std::span<const std::uint8_t> bytes) override {
    // WriteFile may take fewer bytes than asked, so the rest is offered again. A call that writes
    // nothing counts as a failure, or the loop might not end.
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!::WriteFile(file_, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
          written == 0)
        return false;
      bytes = bytes.subspan(written);
    }
    return true;
  }

 private:
  HANDLE file_;
};

std::string SystemMessage(DWORD error) {
  return std::system_category().message(static_cast<int>(error));
}

}  // namespace

Result<std::unique_ptr<TraceFile>, TraceFileError> OpenTraceFile(
    const std::filesystem::path& path) {
  // The reparse point itself is opened, never what a link names; it is refused below.
  const HANDLE file =
      ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
  if (file == INVALID_HANDLE_VALUE)
    return TraceFileError{SystemMessage(::GetLastError())};
  // From here the object owns the handle, so each error return below closes it.
  auto owned = std::make_unique<WindowsTraceFile>(file);
  BY_HANDLE_FILE_INFORMATION info{};
  if (::GetFileType(file) != FILE_TYPE_DISK || !::GetFileInformationByHandle(file, &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0)
    return TraceFileError{"it is not a regular file"};
  // OPEN_ALWAYS leaves old content in place, so a file refused by the checks above is not emptied.
  if (!::SetEndOfFile(file))
    return TraceFileError{SystemMessage(::GetLastError())};
  return std::unique_ptr<TraceFile>(std::move(owned));
}
