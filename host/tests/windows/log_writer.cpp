// Another process acting as the game on its log: appends, renames and deletes it
// while the test (the watcher) may hold it open. It opens the log the way a
// writer that lets others read would: sharing read access only.
//   log_writer append <path> <text>    (the text gets a line feed appended)
//   log_writer append-partial <path> <text>
//   log_writer rename <from> <to>
//   log_writer delete <path>
// Exit code 0 on success, 2 when the file operation was refused.
#include <windows.h>

#include <shellapi.h>

#include <cstdio>
#include <string>

#include "platform/windows/windows_text.h"

namespace {

bool append(const wchar_t* path, const std::string& bytes) {
  HANDLE file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  const bool ok =
      WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
      written == bytes.size();
  CloseHandle(file);
  return ok;
}

}  // namespace

int main() {
  int count = 0;
  wchar_t** arguments = CommandLineToArgvW(GetCommandLineW(), &count);
  if (arguments == nullptr || count < 3) return 64;
  const std::wstring command = arguments[1];
  bool ok = false;
  if (command == L"append" && count == 4) {
    ok = append(arguments[2], quorvane::to_utf8(arguments[3]).value_or("") + "\n");
  } else if (command == L"append-partial" && count == 4) {
    ok = append(arguments[2], quorvane::to_utf8(arguments[3]).value_or(""));
  } else if (command == L"rename" && count == 4) {
    ok = MoveFileExW(arguments[2], arguments[3], 0);
  } else if (command == L"delete" && count == 3) {
    ok = DeleteFileW(arguments[2]);
  } else {
    return 64;
  }
  if (!ok) std::fprintf(stderr, "log_writer: error %lu\n", GetLastError());
  return ok ? 0 : 2;
}
