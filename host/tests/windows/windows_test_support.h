#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "platform/windows/unique_handle.h"
#include "platform/windows/windows_text.h"

namespace quorvane::testing {

// UTF-8 <-> UTF-16 for test data that is known to be valid.
std::wstring wide(std::string_view utf8);
std::string utf8(std::wstring_view wide);

// A file the build made (a Linux path when cross-built), as this process names it:
// Wine shows the Linux root as drive Z:.
std::string build_file(std::string_view path);

// A new empty folder in the user's temporary folder, removed with all its content.
class TempFolder {
 public:
  explicit TempFolder(std::string_view name_hint = "quorvane-test");
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  ~TempFolder();
  const std::string& path() const { return path_; }
  std::string file(std::string_view name) const { return path_ + '\\' + std::string(name); }

 private:
  std::string path_;
};

void remove_tree(const std::string& path);
void write_file(const std::string& path, std::string_view bytes);
std::string read_whole_file(const std::string& path);
bool path_exists(const std::string& path);

// Runs a program with `arguments` (already quoted as needed), waits for it and
// answers its exit code; -1 when it cannot be started or does not end in time.
int run_program(const std::string& program, const std::string& arguments,
                std::chrono::milliseconds timeout = std::chrono::seconds(30));

// Polls until `done` holds or `timeout` passes; answers whether it held.
bool wait_until(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(20));

}  // namespace quorvane::testing
