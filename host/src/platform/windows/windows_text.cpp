/*
 * Converts text between UTF-8 and UTF-16 and turns Windows error codes into messages. Each
 * converter calls the system twice, first to measure and then to fill a string of exactly that
 * size. The error functions build on this: last_error_text fetches the code, and system_error_text
 * formats it and passes it through to_utf8.
 */
#include "windows_text.h"

#include <climits>

#include "../platform_error.h"

namespace quorvane {

std::optional<std::wstring> to_wide(std::string_view utf8) {
  // Handled apart because the API rejects a zero length, and its 0 result would read as invalid
  // text.
  if (utf8.empty()) return std::wstring();
  if (utf8.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(utf8.size());
  // The explicit length means no terminator is counted: the two bytes of "é" give 1.
  const int wide_length =
      MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, nullptr, 0);
  if (wide_length == 0) return std::nullopt;
  std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, utf8.data(), length, wide.data(), wide_length);
  return wide;
}

std::optional<std::string> to_utf8(std::wstring_view wide) {
  if (wide.empty()) return std::string();
  if (wide.size() > INT_MAX) return std::nullopt;
  const int length = static_cast<int>(wide.size());
  const int utf8_length = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length,
                                              nullptr, 0, nullptr, nullptr);
  if (utf8_length == 0) return std::nullopt;
  std::string utf8(static_cast<std::size_t>(utf8_length), '\0');
  WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, wide.data(), length, utf8.data(), utf8_length,
                      nullptr, nullptr);
  return utf8;
}

std::wstring to_wide_or_throw(std::string_view utf8, std::string_view what) {
  auto wide = to_wide(utf8);
  if (!wide) throw PlatformError(std::string(what) + " is not valid UTF-8 text");
  return *wide;
}

std::string system_error_text(DWORD code) {
  wchar_t* message = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
      nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
  // If formatting fails, length stays 0, so the view is empty and the numeric fallback below
  // applies.
  std::wstring_view text(message, length);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) {
    text.remove_suffix(1);
  }
  // Converted before LocalFree, since the view points into that buffer.
  auto utf8 = to_utf8(text);
  LocalFree(message);
  if (!utf8 || utf8->empty()) return "error " + std::to_string(code);
  return *utf8;
}

std::string last_error_text(std::string_view what) {
  // Read first: building the strings could overwrite the thread's last error.
  const DWORD code = GetLastError();
  return std::string(what) + ": " + system_error_text(code);
}

}  // namespace quorvane
