/*
 * Replaces the token store and the known folders for settings tests, while the files themselves
 * stay real ones on disk. A test makes the scratch folder first and hands its path to the folder
 * fake, which only derives paths from it and creates nothing. Both fakes look at their flags on
 * each call, so a test can flip them halfway.
 */
#pragma once

#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>

#include "platform/credential_store.h"
#include "platform/known_folders.h"
#include "platform/platform_error.h"

namespace quorvane {

// A credential store held in memory, reachable or not.
class FakeCredentialStore : public CredentialStore {
 public:
  std::optional<std::string> token;
  bool reachable = true;

  std::optional<std::string> read_token() override {
    check_reachable();
    return token;
  }
  void write_token(std::string_view value) override {
    check_reachable();
    token = std::string(value);
  }
  void delete_token() override {
    check_reachable();
    token.reset();
  }

 private:
  void check_reachable() const {
    // Store tests compare this text word for word inside longer messages, so a change here has to
    // be made there too.
    if (!reachable) throw PlatformError("Kein Secret Service am Sitzungsbus.");
  }
};

// Known folders inside one scratch folder.
class ScratchKnownFolders : public KnownFolders {
 public:
  explicit ScratchKnownFolders(std::filesystem::path root) : root_(std::move(root)) {}
  bool has_config_folder = true;

  std::optional<std::string> application_config_folder() override {
    if (!has_config_folder) return std::nullopt;
    return (root_ / "config" / "com.ostrel.quorvane").string();
  }
  std::string temporary_folder() override { return (root_ / "tmp").string(); }

 private:
  std::filesystem::path root_;
};

// A fresh folder under the system's temporary folder, removed at the end.
class ScratchFolder {
 public:
  ScratchFolder()
      : path_(std::filesystem::temp_directory_path() /
              ("quorvane-test-" + std::to_string(std::random_device{}()))) {
    std::filesystem::create_directories(path_);
  }
  ~ScratchFolder() {
    // With an error_code a failed removal is dropped; an exception leaving a destructor would end
    // the program.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::optional<std::string> file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  // A missing file gives nullopt, which keeps it apart from an empty one.
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void put_file(const std::filesystem::path& path, const std::string& bytes) {
  std::filesystem::create_directories(path.parent_path());
  // The unnamed stream closes at the end of this statement, so the bytes can be read back at once.
  std::ofstream(path, std::ios::binary) << bytes;
}

}  // namespace quorvane
