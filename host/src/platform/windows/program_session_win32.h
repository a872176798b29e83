#pragma once

#include <windows.h>

#include <string_view>

namespace quorvane {

// What the window program tells the system about itself at its start.

// Its own application user model id, before any window exists: the taskbar
// groups its windows and keeps its jump list under it, whatever started it.
// Returns the system's answer.
HRESULT set_application_user_model_id(std::wstring_view application_id);

// Asks the system to start the program again, with this start's arguments, when
// an installer or an update closes it through the restart manager. Not after a
// crash, a hang or a reboot: the autostart entry, where the pilot chose it,
// covers the sign-in. Returns the system's answer.
HRESULT register_restart_after_update();

// Whether a process other than this one runs the program file `program` (a
// full path, in any case): an old copy that is still ending after a relaunch or
// an update. Processes this one may not look into do not count.
bool program_runs_elsewhere(std::wstring_view program);

// What follows the program's name in `command_line` (as GetCommandLineW gives
// it), as it stands: the arguments, quoted as they were.
std::wstring_view arguments_of(std::wstring_view command_line);

}  // namespace quorvane
