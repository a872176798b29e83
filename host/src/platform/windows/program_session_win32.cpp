/*
 * Handles the process's dealings with Windows as a running application: its taskbar identity, its
 * restart after an update, and the search for other processes running a given program file. The
 * functions share no state; the restart registration uses arguments_of to reduce its own command
 * line to the arguments.
 */
#include "program_session_win32.h"

#include <shobjidl.h>
#include <tlhelp32.h>

#include <string>

#include "unique_handle.h"

namespace quorvane {

HRESULT set_application_user_model_id(std::wstring_view application_id) {
  return SetCurrentProcessExplicitAppUserModelID(std::wstring(application_id).c_str());
}

HRESULT register_restart_after_update() {
  // The system puts the program name in front itself, so only the arguments are registered.
  const std::wstring arguments(arguments_of(GetCommandLineW()));
  // The flags rule out crash, hang and reboot, which leaves restarts after an update.
  return RegisterApplicationRestart(arguments.c_str(),
                                    RESTART_NO_CRASH | RESTART_NO_HANG | RESTART_NO_REBOOT);
}

// False means none was found: a failed snapshot and processes that cannot be opened also end
// there.
bool program_runs_elsewhere(std::wstring_view program) {
  UniqueHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot.valid()) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more;
       more = Process32NextW(snapshot.get(), &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    UniqueHandle process(
        OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, entry.th32ProcessID));
    if (!process.valid()) continue;
    wchar_t image[MAX_PATH * 4];
    DWORD size = MAX_PATH * 4;
    // size goes in as capacity and comes back as the path's length; case is ignored.
    if (QueryFullProcessImageNameW(process.get(), 0, image, &size) &&
        CompareStringOrdinal(image, static_cast<int>(size), program.data(),
                             static_cast<int>(program.size()), TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

// The program's name ends at its closing quote when it starts with one, else
// at the first blank or tab (no escapes in it, as the C runtime reads it).
std::wstring_view arguments_of(std::wstring_view command_line) {
  std::size_t end = 0;
  if (!command_line.empty() && command_line.front() == L'"') {
    end = command_line.find(L'"', 1);
    end = end == std::wstring_view::npos ? command_line.size() : end + 1;
  } else {
    end = command_line.find_first_of(L" \t");
    if (end == std::wstring_view::npos) end = command_line.size();
  }
  // For "C:\a b\x.exe" in quotes followed by --tray, this finds --tray; without arguments the
  // result is empty.
  const std::size_t start = command_line.find_first_not_of(L" \t", end);
  return start == std::wstring_view::npos ? std::wstring_view() : command_line.substr(start);
}

}  // namespace quorvane
