/*
 * Gives the Windows tests their text conversion, temporary folders, file access, child processes
 * and polling. Paths travel as UTF-8 strings and become UTF-16 just before each system call, so
 * names outside the ANSI code page work. Setup that fails throws, which ends the test at once,
 * while cleanup ignores removal errors and run_program reports trouble as -1.
 */
#include "windows_test_support.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>
#include <thread>

namespace quorvane::testing {

std::wstring wide(std::string_view text) {
  auto converted = to_wide(text);
  if (!converted) throw std::invalid_argument("test text is not UTF-8");
  return *converted;
}

std::string utf8(std::wstring_view text) {
  auto converted = to_utf8(text);
  if (!converted) throw std::invalid_argument("test text is not UTF-16");
  return *converted;
}

// For example "/build/a.exe" becomes "Z:\build\a.exe", while "C:/build/a.exe" keeps its drive and
// only has its slashes turned.
std::string build_file(std::string_view path) {
  std::string windows_path(path);
  if (windows_path.starts_with('/')) windows_path = "Z:" + windows_path;
  for (char& c : windows_path) {
    if (c == '/') c = '\\';
  }
  return windows_path;
}

TempFolder::TempFolder(std::string_view name_hint) {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  static int counter = 0;
  // The process id keeps test programs running side by side apart, and the counter keeps folders
  // of one process apart: the second in process 412 ends in "-412-2".
  path_ = utf8(std::wstring_view(temp, length)) + std::string(name_hint) + '-' +
          std::to_string(GetCurrentProcessId()) + '-' + std::to_string(++counter);
  // Process ids are reused, so an aborted run may have left a folder of this name, and
  // CreateDirectoryW fails on an existing one.
  remove_tree(path_);
  if (!CreateDirectoryW(wide(path_).c_str(), nullptr)) {
    throw std::runtime_error("cannot create " + path_);
  }
}

TempFolder::~TempFolder() { remove_tree(path_); }

void remove_tree(const std::string& path) {
  std::error_code ignored;
  // The overload with an error code does not throw on a failed removal, which matters in the
  // TempFolder destructor. A missing path is no error.
  std::filesystem::remove_all(std::filesystem::path(wide(path)), ignored);
}

void write_file(const std::string& path, std::string_view bytes) {
  UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  DWORD written = 0;
  if (!file.valid() ||
      !WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) ||
      written != bytes.size()) {
    throw std::runtime_error(last_error_text("cannot write " + path));
  }
}

std::string read_whole_file(const std::string& path) {
  // Sharing read, write and delete lets a test read a file that another handle still has open for
  // writing.
  UniqueHandle file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file.valid()) throw std::runtime_error(last_error_text("cannot open " + path));
  std::string bytes;
  char buffer[4096];
  DWORD got = 0;
  while (ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) {
    bytes.append(buffer, got);
  }
  return bytes;
}

bool path_exists(const std::string& path) {
  return GetFileAttributesW(wide(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

int run_program(const std::string& program, const std::string& arguments,
                std::chrono::milliseconds timeout) {
  // The program is quoted because its path may contain spaces. CreateProcessW may write to the
  // command line, so it needs a modifiable buffer.
  std::wstring command_line = L"\"" + wide(program) + L"\" " + wide(arguments);
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION started{};
  if (!CreateProcessW(wide(program).c_str(), command_line.data(), nullptr, nullptr, FALSE,
                      CREATE_NO_WINDOW, nullptr, nullptr, &startup, &started)) {
    return -1;
  }
  UniqueHandle process(started.hProcess);
  UniqueHandle thread(started.hThread);
  if (WaitForSingleObject(process.get(), static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) {
    // Ends a program that overran its time, so it cannot keep files open or disturb later tests.
    TerminateProcess(process.get(), 1);
    return -1;
  }
  DWORD code = 0;
  GetExitCodeProcess(process.get(), &code);
  return static_cast<int>(code);
}

bool wait_until(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // The condition is tested before the clock, so it runs at least once even with a timeout of 0.
  // It may run many times and has to allow for that.
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace quorvane::testing
