#pragma once

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "platform/file_system.h"

namespace quorvane::testing {

// An in-memory file system with the given separator: Windows-looking with '\\'
// (drive-letter paths), Linux-looking with '/'. Listings keep the order they
// were set in; a link stands for its target in every path that runs through it.
// Counts the file tests it answers, so tests can check how far a search went.
// Safe to query from several threads, as the real one is: racing watcher
// starts share it.
class InMemoryFileSystem : public FileSystem {
 public:
  explicit InMemoryFileSystem(char separator) : separator_(separator) {}

  void add_file(const std::string& path, std::string bytes = {}) {
    files_[path] = std::move(bytes);
  }
  void add_directory(const std::string& path, std::vector<std::string> listing = {}) {
    directories_[path] = std::move(listing);
  }
  // The file, and every folder on the way that is not there yet, each listed
  // in its parent.
  void add_file_and_folders(const std::string& path, std::string bytes = {}) {
    add_folders_of(path);
    add_file(path, std::move(bytes));
  }
  // `link` leads to the absolute path `target`; its folders are made as above.
  void add_link(const std::string& link, const std::string& target) {
    add_folders_of(link);
    links_[link] = target;
  }

  bool is_file(const std::string& path) override {
    {
      const std::lock_guard lock(file_tests_guard_);
      file_tests_.push_back(path);
    }
    return files_.count(followed(path)) > 0;
  }
  bool is_directory(const std::string& path) override {
    return directories_.count(followed(path)) > 0;
  }
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override {
    const auto found = directories_.find(followed(path));
    if (found == directories_.end()) return std::nullopt;
    return found->second;
  }
  std::optional<std::string> read_file(const std::string& path) override {
    const auto found = files_.find(followed(path));
    if (found == files_.end()) return std::nullopt;
    return found->second;
  }
  std::unique_ptr<OpenFile> open_for_tail(const std::string&) override { return nullptr; }
  // As set_written said; a file never set was written at the epoch.
  std::optional<std::int64_t> last_written_ms(const std::string& path) override {
    const std::string target = followed(path);
    if (files_.count(target) == 0) return std::nullopt;
    const auto found = written_ms_.find(target);
    return found == written_ms_.end() ? 0 : found->second;
  }
  void set_written(const std::string& path, std::int64_t ms) { written_ms_[path] = ms; }
  std::optional<std::string> resolved_path(const std::string& path) override {
    std::string target = followed(path);
    if (files_.count(target) == 0 && directories_.count(target) == 0) return std::nullopt;
    return target;
  }
  std::string join_path(std::string_view folder, std::string_view name) override {
    std::string joined(folder);
    if (!joined.empty() && joined.back() != separator_) joined.push_back(separator_);
    return joined.append(name);
  }
  void create_directories(const std::string&) override {}
  void replace_file(const std::string& path, std::string_view bytes) override {
    files_[path] = std::string(bytes);
  }
  void append_file(const std::string& path, std::string_view bytes) override {
    files_[path] += bytes;
  }
  void rename_file(const std::string& from, const std::string& to) override {
    files_[to] = std::move(files_.at(from));
    files_.erase(from);
  }

  std::vector<std::string> file_tests() const {
    const std::lock_guard lock(file_tests_guard_);
    return file_tests_;
  }

 private:
  void add_folders_of(const std::string& path) {
    std::string child = path;
    for (std::size_t cut = child.rfind(separator_); cut != std::string::npos && cut > 0;
         cut = child.rfind(separator_)) {
      const std::string parent = child.substr(0, cut);
      std::vector<std::string>& listing = directories_[parent];
      const std::string name = child.substr(cut + 1);
      if (std::find(listing.begin(), listing.end(), name) != listing.end()) break;
      listing.push_back(name);
      child = parent;
    }
  }

  // The path with each link on its way replaced by the link's target.
  std::string followed(std::string path) const {
    for (bool replaced = true; replaced;) {
      replaced = false;
      for (const auto& [link, target] : links_) {
        if (path == link || path.starts_with(link + separator_)) {
          path = target + path.substr(link.size());
          replaced = true;
        }
      }
    }
    return path;
  }

  char separator_;
  std::map<std::string, std::string> files_;
  std::map<std::string, std::int64_t> written_ms_;
  std::map<std::string, std::vector<std::string>> directories_;
  std::map<std::string, std::string> links_;
  mutable std::mutex file_tests_guard_;
  std::vector<std::string> file_tests_;
};

}  // namespace quorvane::testing
