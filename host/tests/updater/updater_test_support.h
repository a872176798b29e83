#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace quorvane::updater::testing {

// A fresh folder under the system's temporary folder, removed with its contents.
class TempFolder {
 public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;
  const std::filesystem::path& path() const { return path_; }
  bool is_empty() const { return std::filesystem::is_empty(path_); }

 private:
  std::filesystem::path path_;
};

std::string read_file(const std::filesystem::path& path);
void write_file(const std::filesystem::path& path, std::string_view bytes);
std::string to_base64(std::string_view bytes);
std::string from_base64(std::string_view text);
// A minisign key pair: made by the minisign program, the signer of real releases,
// where the build has it (Linux); in its formats with libsodium in the Windows build.
class SigningKey {
 public:
  SigningKey(const std::filesystem::path& folder, const std::string& name);
  // The public key as the deployment settings carry it.
  std::string public_key() const;
  // The signature of `file` as a release manifest carries it; `legacy` signs
  // the file itself ("Ed") instead of its digest ("ED").
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:1 file:installer") const;

 private:
  std::filesystem::path secret_;
  std::filesystem::path public_;
};

// The signature text (decoded) with its key id replaced.
std::string with_key_id(std::string_view signature_base64, std::string_view key_id_8_bytes);
// The key id of a base64 signature.
std::string key_id_of(std::string_view signature_base64);

}  // namespace quorvane::updater::testing
