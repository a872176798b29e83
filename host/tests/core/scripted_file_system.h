#pragma once

#include <cstring>
#include <new>
#include <stdexcept>
#include <string>

#include "core/log_line_sink.h"
#include "platform/file_system.h"

namespace quorvane::testing {

// One in-memory log whose every file operation can be made to fail, and which
// can grow between the size query and the read, as a file the game writes to.
class ScriptedFileSystem : public FileSystem {
 public:
  std::string content;
  bool openable = true;
  bool size_fails = false;
  bool seek_fails = false;
  // Successful reads per pass before the next one fails; negative: never fails.
  int reads_before_failure = -1;
  // The next read throws as an allocation that failed would.
  bool read_runs_out_of_memory = false;
  // Appended to `content` right after the size query of the next pass.
  std::string written_after_size_query;
  // The log's identity: a new file under its name gets another one.
  std::optional<std::uint64_t> file_id = 1;

  int opens = 0;
  int closes = 0;

  std::unique_ptr<OpenFile> open_for_tail(const std::string&) override {
    if (!openable) return nullptr;
    ++opens;
    return std::make_unique<File>(*this);
  }

  bool is_file(const std::string&) override { return openable; }
  bool is_directory(const std::string&) override { return false; }
  std::optional<std::vector<std::string>> list_directory(const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> read_file(const std::string&) override { return content; }
  std::optional<std::int64_t> last_written_ms(const std::string&) override { return std::nullopt; }
  std::optional<std::string> resolved_path(const std::string& path) override { return path; }
  std::string join_path(std::string_view folder, std::string_view name) override {
    return std::string(folder) + "/" + std::string(name);
  }
  void create_directories(const std::string&) override {}
  void replace_file(const std::string&, std::string_view bytes) override { content = bytes; }
  void append_file(const std::string&, std::string_view bytes) override { content += bytes; }
  void rename_file(const std::string&, const std::string&) override {}

 private:
  class File : public OpenFile {
   public:
    explicit File(ScriptedFileSystem& files)
        : files_(files), reads_left_(files.reads_before_failure) {}
    ~File() override { ++files_.closes; }

    std::optional<std::uint64_t> size() override {
      if (files_.size_fails) return std::nullopt;
      const std::uint64_t size = files_.content.size();
      files_.content += files_.written_after_size_query;
      files_.written_after_size_query.clear();
      return size;
    }
    bool seek(std::uint64_t offset) override {
      offset_ = offset;
      return !files_.seek_fails;
    }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      if (files_.read_runs_out_of_memory) {
        files_.read_runs_out_of_memory = false;
        throw std::bad_alloc();
      }
      if (reads_left_ == 0) return std::nullopt;
      if (reads_left_ > 0) --reads_left_;
      if (offset_ >= files_.content.size()) return 0;
      const std::size_t count = std::min<std::size_t>(capacity, files_.content.size() - offset_);
      std::memcpy(buffer, files_.content.data() + offset_, count);
      offset_ += count;
      return count;
    }
    std::optional<std::uint64_t> file_id() override { return files_.file_id; }

   private:
    ScriptedFileSystem& files_;
    int reads_left_;
    std::uint64_t offset_ = 0;
  };
};

// Collects every batch the tailer hands on.
class RecordingSink : public LogLineSink {
 public:
  void deliver(LogLineBatch batch) override {
    if (fails) throw std::runtime_error("page gone");
    batches.push_back(batch.lines);
    if (batch.line_ends.size() != batch.lines.size())
      throw std::logic_error("a line without its end");
    for (std::size_t i = 0; i < batch.lines.size(); ++i) {
      if (i < batch.already_reported) replayed.push_back(batch.lines[i]);
      lines.push_back(batch.lines[i]);
      line_ends.push_back(batch.line_ends[i]);
    }
    ends.push_back(batch.end);
  }
  std::vector<std::vector<std::string>> batches;
  std::vector<LogPosition> ends;
  // Where each line ends in the log, line by line.
  std::vector<std::uint64_t> line_ends;
  // The lines an earlier run had reported already.
  std::vector<std::string> replayed;
  std::vector<std::string> lines;
  bool fails = false;
};

}  // namespace quorvane::testing
