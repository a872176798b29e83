// The roaming application-data known folder and the user's temporary folder.
#include <windows.h>

#include <knownfolders.h>
#include <shlobj.h>

#include <app_info.h>

#include "../known_folders.h"
#include "../platform.h"
#include "windows_text.h"

namespace quorvane {

namespace {

class Win32KnownFolders final : public KnownFolders {
 public:
  std::optional<std::string> application_config_folder() override {
    PWSTR folder = nullptr;
    const HRESULT result =
        SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &folder);
    // The buffer is the caller's to free even when the call fails.
    std::optional<std::string> utf8 = SUCCEEDED(result) ? to_utf8(folder) : std::nullopt;
    CoTaskMemFree(folder);
    if (!utf8 || utf8->empty()) return std::nullopt;
    return *utf8 + '\\' + std::string(app_info::application_id);
  }

  std::string temporary_folder() override {
    // The Windows folder's Temp is where the system itself falls back to, and
    // where a TMP too long for a path leaves us.
    const std::string fallback = "C:\\Windows\\Temp";
    wchar_t buffer[MAX_PATH + 1];
    const DWORD length = GetTempPathW(MAX_PATH + 1, buffer);
    if (length == 0 || length > MAX_PATH) return fallback;
    std::wstring_view folder(buffer, length);
    // "C:\Users\x\AppData\Local\Temp\" without its closing backslash; a drive
    // root keeps it ("C:\" and "C:" are different folders).
    if (folder.size() > 3 && folder.back() == L'\\') folder.remove_suffix(1);
    return to_utf8(folder).value_or(fallback);
  }
};

}  // namespace

std::unique_ptr<KnownFolders> make_known_folders() { return std::make_unique<Win32KnownFolders>(); }

}  // namespace quorvane
