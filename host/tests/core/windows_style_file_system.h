/*
 * Answers file system queries from three maps that a test fills beforehand, one each for files,
 * directories and environment variables. The maps are independent, so a file's folder is a
 * directory only if it was added as one. The mutex guards the record of file tests, not the
 * setters or writers, so the maps must be filled before several threads query the object.
 */
#pragma once

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quorvane::testing {

// An in-memory Windows-looking file system: backslash joins, drive-letter paths,
// listings in the order they were set. Counts the file tests it answers, so
// tests can check how far a search went. Safe to query from several threads, as
// the real one is: racing watcher starts share it.
class WindowsStyleFileSystem : public FileSystem {
 public:
  void add_file(const std::string& path, std::string bytes = {}) {
    files_[path] = std::move(bytes);
  }
  void add_directory(const std::string& path, std::vector<std::string> listing = {}) {
    directories_[path] = std::move(listing);
  }
  void set_environment(const std::string& name, const std::string& value) {
    environment_[name] = value;
  }

  bool is_file(const std::string& path) override {
    const std::lock_guard lock(file_tests_guard_);
    // Recorded before the lookup, so a miss counts too and asking twice for one path leaves two
    // entries.
    file_tests_.push_back(path);
    return files_.count(path) > 0;
  }
  bool is_directory(const std::string& path) override { return directories_.count(path) > 0; }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    const auto found = directories_.find(path);
    // A path that was not added gives nullopt, while one added without a listing gives an empty
    // vector.
    if (found == directories_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> read_file(const std::string& path) override {
    const auto found = files_.find(path);
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }
  std::unique_ptr<OpenFile> open_for_tail(const std::string&) override { return nullptr; }
  std::string join_path(std::string_view folder, std::string_view name) override {
    std::string joined(folder);
    // "C:\" and "Games" give "C:\Games" without a doubled backslash; an empty folder gives the
    // bare name.
    if (!joined.empty() && joined.back() != '\\') joined.push_back('\\');
    return joined.append(name);
  }
  void create_directories(const std::string&) override {}
  void replace_file(const std::string& path, std::string_view bytes) override {
    files_[path] = std::string(bytes);
  }
  void append_file(const std::string& path, std::string_view bytes) override {
    // A path not seen before starts as an empty file here.
    files_[path] += bytes;
  }
  std::optional<std::string> environment_variable(const std::string& name) override {
    const auto found = environment_.find(name);
    if (found == environment_.end()) return std::nullopt;
    return found->second;
  }

  std::vector<std::string> file_tests() const {
    // The copy is made under the lock, so the caller can walk it while other threads add to the
    // record.
    const std::lock_guard lock(file_tests_guard_);
    return file_tests_;
  }

 private:
  std::map<std::string, std::string> files_;
  std::map<std::string, std::vector<std::string>> directories_;
  std::map<std::string, std::string> environment_;
  mutable std::mutex file_tests_guard_;
  std::vector<std::string> file_tests_;
};

}  // namespace quorvane::testing
