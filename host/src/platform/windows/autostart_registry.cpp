/*
 * Switches start at logon on and off for the current user through two registry values of the same
 * name. The Run value holds the command; the StartupApproved value records whether the user has
 * switched the entry off. The entry counts as enabled when the first exists as text and the second
 * does not object, so enable() writes both, while disable() removes just the Run value. Failure to
 * open the Run key is thrown as PlatformError, whereas a missing approval key is taken as consent.
 */
#include "autostart_registry.h"

#include <windows.h>

#include <algorithm>
#include <array>
#include <vector>

#include <app_info.h>

#include "../platform.h"
#include "../platform_error.h"
#include "process_control_win32.h"
#include "windows_text.h"

namespace quorvane {

namespace {

constexpr const wchar_t* run_key = L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Run";
constexpr const wchar_t* approved_key =
    L"SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Explorer\\StartupApproved\\Run";
// The start-up manager's "switched on" record: 02, then eleven zero bytes.
constexpr std::array<BYTE, 12> approved_on = {0x02};
// The start-up manager keeps a time stamp in the last 8 bytes when an entry is
// switched off; all zero there means on.
constexpr DWORD approval_state_size = 8;

std::string registry_error(std::string_view what, LSTATUS status) {
  return std::string(what) + ": " + system_error_text(static_cast<DWORD>(status));
}

// Owns one opened key and closes it at the end of the scope; copying is forbidden so that no
// handle is closed twice. open() is meant for one call per object, since it overwrites key_.
class RegistryKey {
 public:
  RegistryKey() = default;
  RegistryKey(const RegistryKey&) = delete;
  RegistryKey& operator=(const RegistryKey&) = delete;
  ~RegistryKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }

  LSTATUS open(const wchar_t* path, REGSAM access) {
    return RegOpenKeyExW(HKEY_CURRENT_USER, path, 0, access, &key_);
  }
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// The value's type and bytes; nullopt when it is missing or cannot be read.
struct RegistryValue {
  DWORD type = REG_NONE;
  std::vector<BYTE> bytes;
};

// The first round passes no buffer and only learns the size: for a 12-byte value the call succeeds
// with size 12 against 0 bytes held, so the loop runs again with room for 12.
std::optional<RegistryValue> read_value(HKEY key, const std::wstring& name) {
  RegistryValue value;
  DWORD size = 0;
  for (;;) {
    value.bytes.resize(size);
    const LSTATUS status =
        RegQueryValueExW(key, name.c_str(), nullptr, &value.type,
                         value.bytes.empty() ? nullptr : value.bytes.data(), &size);
    // The value may grow between the two calls; ask again with the new size.
    if (status == ERROR_MORE_DATA || (status == ERROR_SUCCESS && size > value.bytes.size())) {
      continue;
    }
    if (status != ERROR_SUCCESS) return std::nullopt;
    value.bytes.resize(size);
    return value;
  }
}

}  // namespace

RegistryAutostart::RegistryAutostart(std::string value_name, std::string program_path)
    : value_name_(to_wide_or_throw(value_name, "the autostart name")),
      program_path_(to_wide_or_throw(program_path, "the program path")) {}

bool RegistryAutostart::is_enabled() {
  RegistryKey run;
  if (const LSTATUS status = run.open(run_key, KEY_QUERY_VALUE); status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Run-Schluessel der Registry konnte nicht gelesen werden", status));
  }
  const auto entry = read_value(run.get(), value_name_);
  if (!entry || (entry->type != REG_SZ && entry->type != REG_EXPAND_SZ)) return false;

  RegistryKey approved;
  if (approved.open(approved_key, KEY_QUERY_VALUE) != ERROR_SUCCESS) return true;
  const auto approval = read_value(approved.get(), value_name_);
  // A record too short for a time stamp counts as on; the check also keeps the iterator below
  // inside the vector.
  if (!approval || approval->bytes.size() < approval_state_size) return true;
  // Only the last 8 bytes decide, in a 12-byte record bytes 4 to 11: 02 and eleven zeros is on, a
  // time stamp there is off, whatever the first byte says.
  return std::all_of(approval->bytes.end() - approval_state_size, approval->bytes.end(),
                     [](BYTE byte) { return byte == 0; });
}

void RegistryAutostart::enable() {
  RegistryKey run;
  if (const LSTATUS status = run.open(run_key, KEY_SET_VALUE); status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Run-Schluessel der Registry konnte nicht geoeffnet werden", status));
  }
  // The quoted path, then the start arguments after one space: there are none.
  const std::wstring command = L"\"" + program_path_ + L"\" ";
  // The size is in bytes and includes the ending null: a 10-character path makes 13 characters
  // with quotes and space, so (13 + 1) * 2 = 28.
  const DWORD size = static_cast<DWORD>((command.size() + 1) * sizeof(wchar_t));
  if (const LSTATUS status = RegSetValueExW(run.get(), value_name_.c_str(), 0, REG_SZ,
                                            reinterpret_cast<const BYTE*>(command.c_str()), size);
      status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Autostart-Eintrag konnte nicht geschrieben werden", status));
  }

  // Without the start-up manager's key there is nothing that could switch it off.
  RegistryKey approved;
  if (approved.open(approved_key, KEY_SET_VALUE) != ERROR_SUCCESS) return;
  // Overwrites a switched-off record; otherwise the new Run entry would stay disabled.
  if (const LSTATUS status = RegSetValueExW(approved.get(), value_name_.c_str(), 0, REG_BINARY,
                                            approved_on.data(), approved_on.size());
      status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Autostart-Eintrag konnte nicht eingeschaltet werden", status));
  }
}

void RegistryAutostart::disable() {
  RegistryKey run;
  if (const LSTATUS status = run.open(run_key, KEY_SET_VALUE); status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Run-Schluessel der Registry konnte nicht geoeffnet werden", status));
  }
  // The approval record stays behind. is_enabled() does not reach it without a Run entry, and
  // enable() writes it anew.
  if (const LSTATUS status = RegDeleteValueW(run.get(), value_name_.c_str());
      status != ERROR_SUCCESS) {
    throw PlatformError(
        registry_error("Der Autostart-Eintrag konnte nicht entfernt werden", status));
  }
}

std::unique_ptr<Autostart> make_autostart() {
  return std::make_unique<RegistryAutostart>(std::string(app_info::product_name),
                                             running_program_path());
}

}  // namespace quorvane
