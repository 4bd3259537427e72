/*
 * Puts a report in place in a fixed order: a temporary file is made beside the target, filled from
 * the source, flushed and closed, then renamed over the target, and the folder is synced last. The
 * probe goes through the same MakeTemporary, so a folder that refuses the file is reported in the
 * write's own words. The system's reason is read through LastError, which must be asked before
 * another call can change it.
 */
#include "cli/report_file.h"

#include <filesystem>

#include "cli/platform.h"
#include "cli/report_file_system.h"

using report_file_system::LastError;
using report_file_system::NewFile;
using report_file_system::Remove;
using report_file_system::RenameOver;
using report_file_system::SyncFolder;

namespace {

Failure CannotWrite(const std::string& path, const std::string& why) {
  return Failure{ExitCode::Usage, "cannot write " + path + ": " + why};
}

// A bare name such as report.json has no parent, and an empty path could not be opened as a folder
// to sync.
std::filesystem::path FolderOf(const std::filesystem::path& target) {
  return target.has_parent_path() ? target.parent_path() : std::filesystem::path(".");
}

// A new temporary file in folder, made exclusively under the first free name; the why of a
// failure.
CliResult<std::filesystem::path> MakeTemporary(NewFile& file, const std::filesystem::path& folder,
                                               const std::string& path,
                                               const TemporaryNames& names) {
  std::filesystem::path temporary;
  // Starting as NameTaken lets the loop run; a failure of another kind ends it at once.
  NewFile::Made made = NewFile::Made::NameTaken;
  for (int tries = 0; tries < kTemporaryNameTries && made == NewFile::Made::NameTaken; ++tries) {
    temporary = folder / names();
    made = file.create(temporary);
  }
  if (made == NewFile::Made::Failed)
    return CannotWrite(path, LastError());
  if (made == NewFile::Made::NameTaken)
    return CannotWrite(path, kNamesTaken);
  return temporary;
}

}  // namespace

CliResult<> ProbeReportFile(const std::string& path, const TemporaryNames& names) {
  if (path == "-")
    return {};
  const std::filesystem::path target = FilePath(path);
  // A temporary file beside a directory can be made, so without this check the write would fail
  // only at its rename.
  if (std::error_code ec; std::filesystem::is_directory(target, ec))
    return CannotWrite(path, "it is a directory");
  NewFile file;
  const CliResult<std::filesystem::path> temporary =
      MakeTemporary(file, FolderOf(target), path, names);
  if (!temporary)
    return temporary.error();
  file.close();
  Remove(temporary.value());
  return {};
}

CliResult<> ReplaceFileStreamed(const std::string& path, const DocumentSource& source,
                                const TemporaryNames& names) {
  const auto cannot_write = [&path](const std::string& why) { return CannotWrite(path, why); };
  const std::filesystem::path target = FilePath(path);
  const std::filesystem::path folder = FolderOf(target);
  NewFile file;
  const CliResult<std::filesystem::path> made = MakeTemporary(file, folder, path, names);
  if (!made)
    return made.error();
  const std::filesystem::path& temporary = made.value();
  // The temporary file is ours from here: every failure removes it.
  const auto discard = [&](const std::string& why) {
    // Closed before it is removed: on Windows the handle shares nothing, so the open file could
    // not be deleted.
    file.close();
    Remove(temporary);
    return cannot_write(why);
  };
  bool write_failed = false;
  std::string write_error;
  const CliResult<> produced = source([&](std::string_view bytes) {
    if (!write_failed && !file.write(bytes)) {
      write_failed = true;
      write_error = LastError();
    }
    return !write_failed;
  });
  // Asked before the source's own result, which may be a success (ReplaceFileWhole ignores the
  // sink's answer) or a vaguer error.
  if (write_failed)
    return discard(write_error);
  if (!produced)
    return discard(produced.error().message);
  if (!file.flush_and_close())
    return discard(LastError());
  if (!RenameOver(temporary, target))
    return discard(LastError());
  if (!SyncFolder(folder))
    return cannot_write("its folder could not be synced: " + LastError());
  return {};
}
