/*
 * Runs shell commands and keeps an HTTPS server running as a child process for as long as an
 * HttpsServer object lives. The constructor forks the server program, waits for the line in which
 * it reports its port and keeps pid and port; url() builds addresses from that port, and the
 * destructor ends the child and reaps it. Failures to start come out as exceptions.
 */
#include "posix_test_support.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <vector>

#include "updater_test_support.h"

namespace quorvane::updater::testing {

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

HttpsServer::HttpsServer(const std::filesystem::path& root, const std::filesystem::path& cert,
                         const std::filesystem::path& key, Kind kind) {
  const std::filesystem::path source = UPDATER_TEST_DIR;
  const std::string program = kind == Kind::test_server ? "python3" : "node";
  const std::string script = kind == Kind::test_server
                                 ? (source / "https_server.py").string()
                                 : (source / "../../../tools/crew-server/server.mjs").string();
  const std::vector<std::string> arguments =
      kind == Kind::test_server
          ? std::vector<std::string>{program, script, "--root", root, "--cert", cert, "--key", key}
          : std::vector<std::string>{program, script,   "--port", "0",     "--static",
                                     root,    "--cert", cert,     "--key", key};
  std::vector<char*> argv;
  // argv points into the strings of `arguments`, so that vector must stay unchanged until execvp
  // has run.
  for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);

  int output[2];
  if (pipe(output) != 0) throw std::runtime_error("pipe failed");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(output[1], STDOUT_FILENO);
    close(output[0]);
    close(output[1]);
    execvp(program.c_str(), argv.data());
    _exit(127);
  }
  // With the parent's write end closed, a child that dies early gives end of file instead of a
  // read that blocks for ever.
  close(output[1]);
  FILE* stream = fdopen(output[0], "r");
  const char* format = kind == Kind::test_server ? "listening on %d"
                                                 : "crew-server listening on https://127.0.0.1:%d";
  // Blocks until the port is printed. A throwing constructor gets no destructor call, so the child
  // is killed and reaped here.
  if (!stream || std::fscanf(stream, format, &port_) != 1) {
    if (stream) std::fclose(stream);
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    throw std::runtime_error("the HTTPS server did not start: " + script);
  }
  std::fclose(stream);
}

HttpsServer::~HttpsServer() {
  kill(pid_, SIGTERM);
  waitpid(pid_, nullptr, 0);
}

std::string HttpsServer::url(std::string_view path, std::string_view host) const {
  return "https://" + std::string(host) + ":" + std::to_string(port_) + std::string(path);
}

const std::filesystem::path& test_certificates() {
  static const TempFolder folder;
  // Runs once; if the script fails, the exception leaves `made` unset and the next call tries
  // again.
  static const bool made = [] {
    run(shell_quoted(std::filesystem::path(UPDATER_TEST_DIR) / "make_test_certs.sh") + " " +
        shell_quoted(folder.path()));
    return true;
  }();
  (void)made;
  return folder.path();
}

}  // namespace quorvane::updater::testing
