#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace quorvane {

// Windows speaks UTF-16 at its API; the core speaks UTF-8. Both directions are
// strict: text that is not valid in its encoding gives nullopt instead of being
// patched with replacement characters (a patched path names a different file).
std::optional<std::wstring> to_wide(std::string_view utf8);
std::optional<std::string> to_utf8(std::wstring_view wide);

// to_wide for text that must convert; throws PlatformError naming `what` otherwise.
std::wstring to_wide_or_throw(std::string_view utf8, std::string_view what);

// The system's message for an error code, e.g. from GetLastError(), without the
// trailing line break; the code itself when the system has no text for it.
std::string system_error_text(DWORD code);

// "<what>: <system message>" for the calling thread's last error.
std::string last_error_text(std::string_view what);

}  // namespace quorvane
