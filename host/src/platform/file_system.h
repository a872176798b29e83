#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// One open file, held for one tail pass only. Shares read, write and delete
// access with other processes, so the game is never blocked by the watcher.
class OpenFile {
 public:
  virtual ~OpenFile() = default;
  // The size through the open handle; nullopt when the query fails.
  virtual std::optional<std::uint64_t> size() = 0;
  virtual bool seek(std::uint64_t offset) = 0;
  // Reads up to `capacity` bytes; 0 at the end of the file, nullopt on failure.
  virtual std::optional<std::size_t> read(char* buffer, std::size_t capacity) = 0;
  // The number that tells this file from every other one on its volume while it
  // exists (the inode, the file index): kept through a rename and through
  // writing, another one for a new file that takes the name. nullopt when the
  // query fails.
  virtual std::optional<std::uint64_t> file_id() = 0;
};

// The reading half of a file system: all the game-log search and the tailer
// need, and all a Wine prefix's view offers. Paths are UTF-8 text in the platform's own form
// (Windows paths with drive letters and backslashes on Windows).
class ReadableFileSystem {
 public:
  virtual ~ReadableFileSystem() = default;

  // Links followed; anything that cannot be queried answers false.
  virtual bool is_file(const std::string& path) = 0;
  virtual bool is_directory(const std::string& path) = 0;
  // Entry names (not paths) in the order the listing returns them; entries that
  // cannot be read are left out. nullopt when the folder cannot be listed.
  virtual std::optional<std::vector<std::string>> list_directory(const std::string& path) = 0;
  // The whole file's bytes; nullopt when it cannot be opened or read.
  virtual std::optional<std::string> read_file(const std::string& path) = 0;
  // nullptr when the file cannot be opened.
  virtual std::unique_ptr<OpenFile> open_for_tail(const std::string& path) = 0;
  // When the file was last written, in milliseconds since the Unix epoch (links
  // followed); nullopt when it cannot be queried.
  virtual std::optional<std::int64_t> last_written_ms(const std::string& path) = 0;

  // The absolute path with every link, "." and ".." resolved, which tells whether
  // two paths lead to the same place; nullopt when a part of it is missing or
  // cannot be resolved.
  virtual std::optional<std::string> resolved_path(const std::string& path) = 0;

  // Joins a folder and one or more path components with the platform separator.
  virtual std::string join_path(std::string_view folder, std::string_view name) = 0;
};

// Every file-system access of the core: reading, and writing the program's own
// files (the settings file, the outbox).
class FileSystem : public ReadableFileSystem {
 public:
  // Creates the folder and its missing parents; throws PlatformError on failure.
  virtual void create_directories(const std::string& path) = 0;
  // Replaces the file atomically: a temporary file in the same folder, flushed,
  // then renamed over the old one. Throws PlatformError; the old file then stays.
  virtual void replace_file(const std::string& path, std::string_view bytes) = 0;
  // Appends to the file (created when missing) and returns once the bytes are on
  // the disk. Throws PlatformError, the file then cut back to its old end where
  // it can be; a crash midway (or a cut that failed) may leave a torn tail,
  // which readers of such a file must expect.
  virtual void append_file(const std::string& path, std::string_view bytes) = 0;
  // Gives the file another name in its folder, replacing a file of that name.
  // Throws PlatformError; the file then keeps its name.
  virtual void rename_file(const std::string& from, const std::string& to) = 0;
};

}  // namespace quorvane
