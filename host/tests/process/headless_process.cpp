/*
 * Runs quorvane-headless as a child process and talks to it in lines over two pipes, one to its
 * standard input and one from its standard output. The constructor starts it with a configuration
 * folder of the test's choosing; send and read_line then carry the exchange, and bytes read beyond
 * one line wait in buffered_ for the next call. A pid_ of -1 marks a child already reaped, so
 * waiting, killing and destruction can follow each other in any order.
 */
#include "headless_process.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <stdexcept>
#include <thread>

#include <gtest/gtest.h>

extern char** environ;

namespace quorvane {

namespace {

// Reads errno, so it must come straight after the call it judges.
void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

}  // namespace

HeadlessProcess::HeadlessProcess(const std::filesystem::path& config_home,
                                 const std::vector<std::string>& switches) {
  // A child that has ended must fail a write, not end the test.
  std::signal(SIGPIPE, SIG_IGN);
  int to_child[2];
  int from_child[2];
  // Close-on-exec keeps the test's own pipe ends out of the child. If the child inherited the
  // write end of its input, close_input would never give it an end of file. The copies made by
  // dup2 below lose the flag and stay open.
  check(::pipe2(to_child, O_CLOEXEC) == 0 && ::pipe2(from_child, O_CLOEXEC) == 0, "pipe");
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, to_child[0], STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, from_child[1], STDOUT_FILENO);

  // The environment vector holds bare pointers, so this string has to live until posix_spawn
  // returns.
  const std::string config_variable = "XDG_CONFIG_HOME=" + config_home.string();
  std::vector<char*> environment;
  for (char** variable = environ; *variable != nullptr; ++variable) {
    // An inherited value is left out, as with two entries of one name the child might take the
    // wrong one.
    if (!std::string_view(*variable).starts_with("XDG_CONFIG_HOME=")) {
      environment.push_back(*variable);
    }
  }
  environment.push_back(const_cast<char*>(config_variable.c_str()));
  environment.push_back(nullptr);
  std::vector<char*> arguments{const_cast<char*>(QUORVANE_HEADLESS_PATH)};
  for (const std::string& switch_text : switches) {
    arguments.push_back(const_cast<char*>(switch_text.c_str()));
  }
  arguments.push_back(nullptr);
  const int spawned = ::posix_spawn(&pid_, QUORVANE_HEADLESS_PATH, &actions, nullptr,
                                    arguments.data(), environment.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(to_child[0]);
  ::close(from_child[1]);
  input_ = to_child[1];
  output_ = from_child[0];
  // posix_spawn returns its error code instead of setting errno, which is where check looks.
  errno = spawned;
  check(spawned == 0, "posix_spawn " QUORVANE_HEADLESS_PATH);
}

HeadlessProcess::~HeadlessProcess() {
  kill();
  close_input();
  if (output_ >= 0) ::close(output_);
}

void HeadlessProcess::send(std::string_view line) {
  std::string text(line);
  text += '\n';
  std::string_view rest = text;
  // A pipe may take only part of the text, so the rest is offered again until all is written.
  while (!rest.empty()) {
    const ssize_t written = ::write(input_, rest.data(), rest.size());
    check(written > 0, "write to quorvane-headless");
    rest.remove_prefix(static_cast<std::size_t>(written));
  }
}

void HeadlessProcess::close_input() {
  if (input_ >= 0) ::close(input_);
  input_ = -1;
}

// Returns nothing on a timeout, at the end of output or on a read error, and a line without its
// newline stays in buffered_. The deadline covers the whole call, however many chunks arrive; a
// line already buffered is returned even with no time left.
std::optional<std::string> HeadlessProcess::read_line(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (const auto end = buffered_.find('\n'); end != std::string::npos) {
      std::string line = buffered_.substr(0, end);
      buffered_.erase(0, end + 1);
      return line;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd readable{output_, POLLIN, 0};
    if (left.count() <= 0 || ::poll(&readable, 1, static_cast<int>(left.count())) <= 0) {
      return std::nullopt;
    }
    char chunk[4096];
    const ssize_t count = ::read(output_, chunk, sizeof chunk);
    if (count <= 0) return std::nullopt;
    buffered_.append(chunk, static_cast<std::size_t>(count));
  }
}

// Gives the exit code, or -1 if a signal ended the child, if it was already reaped, or if time ran
// out and it was killed here.
int HeadlessProcess::wait_for_exit(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (pid_ > 0) {
    int status = 0;
    const pid_t ended = ::waitpid(pid_, &status, WNOHANG);
    if (ended == pid_) {
      pid_ = -1;
      return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      kill();
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return -1;
}

void HeadlessProcess::kill() {
  // Passed on to the system's kill, 0 or -1 would signal a whole group of processes or all that
  // may be signalled.
  if (pid_ <= 0) return;
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::vector<std::string> run_headless(const std::filesystem::path& config_home,
                                      const std::vector<std::string>& requests) {
  HeadlessProcess headless(config_home);
  for (const std::string& request : requests) headless.send(request);
  // The end of input tells the child that no more requests come; it is expected to answer what it
  // has and exit with 0.
  headless.close_input();
  std::vector<std::string> lines;
  while (std::optional<std::string> line = headless.read_line()) lines.push_back(*line);
  EXPECT_EQ(headless.wait_for_exit(), 0);
  return lines;
}

}  // namespace quorvane
