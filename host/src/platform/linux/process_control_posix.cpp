#include "process_control_posix.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string_view>
#include <system_error>

#include "../platform.h"
#include "../platform_error.h"

namespace quorvane {

std::string running_program_path() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) {
    throw PlatformError("Cannot find the program file: " + error.message());
  }
  // After an update replaced the program file, the link names the old one as
  // "<path> (deleted)"; the path itself holds the new version.
  std::string text = path.string();
  constexpr std::string_view replaced = " (deleted)";
  if (text.ends_with(replaced)) text.resize(text.size() - replaced.size());
  return text;
}

namespace {

class PosixProcessControl final : public ProcessControl {
 public:
  // _exit, not exit: it is asked for from a worker thread (the page's
  // process.exit, an update's installer started) while the window and the
  // watcher still run; static destructors must not run under them.
  void exit(int code) override {
    std::fflush(nullptr);
    ::_exit(code);
  }

  // The new copy must start only after this one is gone: while it lives, it owns
  // the single-instance name and the new copy would just hand over to it. A
  // forked child waits until the pipe's write end closes with this process,
  // then becomes the program again.
  void relaunch() override {
    std::string program = running_program_path();
    int pipe_ends[2];
    if (::pipe2(pipe_ends, O_CLOEXEC) != 0) {
      throw PlatformError(std::string("Cannot relaunch: ") +
                          std::generic_category().message(errno));
    }
    pid_t child = ::fork();
    if (child < 0) {
      ::close(pipe_ends[0]);
      ::close(pipe_ends[1]);
      throw PlatformError(std::string("Cannot relaunch: ") +
                          std::generic_category().message(errno));
    }
    if (child == 0) {
      // Only async-signal-safe calls from here on: the parent has threads.
      ::close(pipe_ends[1]);
      ::setsid();
      char byte;
      while (::read(pipe_ends[0], &byte, 1) < 0 && errno == EINTR) {
      }
      char* const argv[] = {program.data(), nullptr};
      ::execv(program.c_str(), argv);
      ::_exit(127);
    }
    ::close(pipe_ends[0]);
    exit(0);
  }
};

}  // namespace

std::unique_ptr<ProcessControl> make_process_control() {
  return std::make_unique<PosixProcessControl>();
}

}  // namespace quorvane
