#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

// What the updater's tests start as other programs through POSIX: shell commands
// and loopback HTTPS servers.
namespace quorvane::updater::testing {

// Runs a shell command; throws when it fails.
void run(const std::string& command);
std::string shell_quoted(const std::filesystem::path& path);

// An HTTPS server over one folder, on loopback: the tests' own (https_server.py,
// served at any path) or the reference crew server (served under /static/vdk/).
class HttpsServer {
 public:
  enum class Kind { test_server, crew_server };
  HttpsServer(const std::filesystem::path& root, const std::filesystem::path& cert,
              const std::filesystem::path& key, Kind kind = Kind::test_server);
  ~HttpsServer();
  HttpsServer(const HttpsServer&) = delete;
  HttpsServer& operator=(const HttpsServer&) = delete;
  std::string url(std::string_view path, std::string_view host = "127.0.0.1") const;

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

// The certificates of make_test_certs.sh, made once per test program.
const std::filesystem::path& test_certificates();

}  // namespace quorvane::updater::testing
