#pragma once

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace quorvane {

// The real quorvane-headless as a child process, with its own XDG_CONFIG_HOME and
// pipes on standard input and output.
class HeadlessProcess {
 public:
  // `switches`: its command-line switches.
  explicit HeadlessProcess(const std::filesystem::path& config_home,
                           const std::vector<std::string>& switches = {});
  HeadlessProcess(const HeadlessProcess&) = delete;
  HeadlessProcess& operator=(const HeadlessProcess&) = delete;
  // Kills the child if it still runs.
  ~HeadlessProcess();

  void send(std::string_view line);
  void close_input();
  // The next line of output without its line feed; nullopt at the end of the
  // output or when nothing comes within `timeout`.
  std::optional<std::string> read_line(
      std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // The exit code; -1 when it did not end within `timeout` (it is killed then) or
  // ended by a signal.
  int wait_for_exit(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void kill();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string buffered_;
};

// Sends the requests, closes standard input, and answers every output line; the
// program must end with exit code 0.
std::vector<std::string> run_headless(const std::filesystem::path& config_home,
                                      const std::vector<std::string>& requests);

}  // namespace quorvane
