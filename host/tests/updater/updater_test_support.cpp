#include "updater_test_support.h"

#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace quorvane::updater::testing {

TempFolder::TempFolder() {
  std::string pattern = (std::filesystem::temp_directory_path() / "quorvane-updater-XXXXXX");
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

std::string read_file(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << file.rdbuf();
  return bytes.str();
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

std::string to_base64(std::string_view bytes) {
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()),
                    bytes.size(), sodium_base64_VARIANT_ORIGINAL);
  text.pop_back();  // the terminating zero
  return text;
}

std::string from_base64(std::string_view text) {
  std::string bytes(text.size(), '\0');
  std::size_t length = 0;
  if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(),
                        text.size(), nullptr, &length, nullptr,
                        sodium_base64_VARIANT_ORIGINAL) != 0) {
    throw std::runtime_error("not base64");
  }
  bytes.resize(length);
  return bytes;
}

void run(const std::string& command) {
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
}

std::string shell_quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

SigningKey::SigningKey(const std::filesystem::path& folder, const std::string& name)
    : secret_(folder / (name + ".key")), public_(folder / (name + ".pub")) {
  run("minisign -G -W -f -p " + shell_quoted(public_) + " -s " + shell_quoted(secret_) +
      " >/dev/null");
}

std::string SigningKey::public_key() const { return to_base64(read_file(public_)); }

std::string SigningKey::sign(const std::filesystem::path& file, bool legacy,
                             const std::string& trusted_comment) const {
  const auto signature = file.string() + ".minisig";
  run("minisign -S " + std::string(legacy ? "-l " : "") + "-s " + shell_quoted(secret_) + " -m " +
      shell_quoted(file) + " -x " + shell_quoted(signature) + " -t '" + trusted_comment +
      "' >/dev/null");
  return to_base64(read_file(signature));
}

namespace {

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

}  // namespace

std::string key_id_of(std::string_view signature_base64) {
  const auto lines = lines_of(from_base64(signature_base64));
  return from_base64(lines.at(1)).substr(2, 8);
}

std::string with_key_id(std::string_view signature_base64, std::string_view key_id_8_bytes) {
  auto lines = lines_of(from_base64(signature_base64));
  std::string signature = from_base64(lines.at(1));
  signature.replace(2, 8, key_id_8_bytes);
  lines.at(1) = to_base64(signature);
  std::string text;
  for (const auto& line : lines) text += line + '\n';
  return to_base64(text);
}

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
  close(output[1]);
  FILE* stream = fdopen(output[0], "r");
  const char* format = kind == Kind::test_server ? "listening on %d"
                                                 : "crew-server listening on https://127.0.0.1:%d";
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
  static const bool made = [] {
    run(shell_quoted(std::filesystem::path(UPDATER_TEST_DIR) / "make_test_certs.sh") + " " +
        shell_quoted(folder.path()));
    return true;
  }();
  (void)made;
  return folder.path();
}

}  // namespace quorvane::updater::testing
