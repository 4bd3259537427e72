// RunProgram on Windows: CreateProcessW with pipes for standard output and error. Signals are a
// Linux matter; a SignalWhen is not honoured here.
#include <array>
#include <chrono>
#include <string>
#include <thread>

#include "device/windows/win32.h"
#include "tests/support/run_program.h"

namespace {

constexpr int kStartAttempts = 3;
constexpr std::chrono::milliseconds kStartPause{200};

// One argument as the C runtime of the child splits its command line again: quoted when it holds
// a space, a tab or a quote, with the backslashes before a quote doubled.
std::wstring Quoted(const std::wstring& arg) {
  if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos)
    return arg;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t c : arg) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += c;
  }
  quoted.append(2 * backslashes, L'\\');
  return quoted + L"\"";
}

void Drain(HANDLE pipe, std::string& into) {
  std::array<char, 4096> buffer;
  DWORD read = 0;
  while (::ReadFile(pipe, buffer.data(), buffer.size(), &read, nullptr) && read > 0)
    into.append(buffer.data(), read);
}

}  // namespace

ProgramRun RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const SignalWhen*, std::chrono::seconds limit, int user) {
  // Running as another account is a test of POSIX permissions; no Windows test asks for it.
  if (user >= 0)
    return {};
  std::wstring command_line = Quoted(WideFromUtf8(program));
  for (const std::string& arg : args)
    command_line += L" " + Quoted(WideFromUtf8(arg));
  return RunCommandLine(std::move(command_line), limit);
}

ProgramRun RunCommandLine(std::wstring command_line, std::chrono::seconds limit) {
  ProgramRun run;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE out_read = nullptr, out_write = nullptr, err_read = nullptr, err_write = nullptr;
  if (!::CreatePipe(&out_read, &out_write, &inherit, 0) ||
      !::CreatePipe(&err_read, &err_write, &inherit, 0)) {
    run.err =
        "no pipe for the program's output (Windows error " + std::to_string(::GetLastError()) + ")";
    return run;
  }
  // The child inherits only the write ends.
  ::SetHandleInformation(out_read, HANDLE_FLAG_INHERIT, 0);
  ::SetHandleInformation(err_read, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = out_write;
  startup.hStdError = err_write;
  PROCESS_INFORMATION process{};
  // A child that did not start (seen once under Wine on a busy machine) is started again; one
  // that cannot start at all says why.
  bool started = false;
  for (int attempt = 0; attempt < kStartAttempts && !started; ++attempt) {
    if (attempt > 0)
      std::this_thread::sleep_for(kStartPause);
    started = ::CreateProcessW(nullptr, command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                               nullptr, &startup, &process);
  }
  if (!started)
    run.err =
        "the program could not be started (Windows error " + std::to_string(::GetLastError()) + ")";
  ::CloseHandle(out_write);
  ::CloseHandle(err_write);
  if (started) {
    std::thread err_reader([&] { Drain(err_read, run.err); });
    std::thread out_reader([&] { Drain(out_read, run.out); });
    const auto limit_ms = std::chrono::duration_cast<std::chrono::milliseconds>(limit).count();
    if (::WaitForSingleObject(process.hProcess, static_cast<DWORD>(limit_ms)) != WAIT_OBJECT_0)
      ::TerminateProcess(process.hProcess, 1);
    ::WaitForSingleObject(process.hProcess, INFINITE);
    out_reader.join();
    err_reader.join();
    DWORD exit_code = 0;
    ::GetExitCodeProcess(process.hProcess, &exit_code);
    run.exit_code = static_cast<int>(exit_code);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
  }
  ::CloseHandle(out_read);
  ::CloseHandle(err_read);
  return run;
}
