// Outbox file bytes → the reports waiting; whatever the outbox writes back
// (the file rewritten when it was torn, stale or unknown) reads as the same
// reports, in the same order.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "core/report_outbox.h"

namespace {

// One file in memory, readable the way the outbox reads it.
class OneFile : public quorvane::FileSystem {
 public:
  std::string content;

  bool is_file(const std::string&) override { return true; }
  bool is_directory(const std::string&) override { return false; }
  std::optional<std::vector<std::string>> list_directory(const std::string&) override {
    return std::nullopt;
  }
  std::optional<std::string> read_file(const std::string&) override { return content; }
  std::unique_ptr<quorvane::OpenFile> open_for_tail(const std::string&) override {
    return std::make_unique<Reader>(content);
  }
  std::optional<std::int64_t> last_written_ms(const std::string&) override { return std::nullopt; }
  std::optional<std::string> resolved_path(const std::string& path) override { return path; }
  std::string join_path(std::string_view folder, std::string_view name) override {
    return std::string(folder) + "/" + std::string(name);
  }
  void create_directories(const std::string&) override {}
  void replace_file(const std::string&, std::string_view bytes) override { content = bytes; }
  void append_file(const std::string&, std::string_view bytes) override { content += bytes; }

 private:
  class Reader : public quorvane::OpenFile {
   public:
    explicit Reader(const std::string& bytes) : bytes_(bytes) {}
    std::optional<std::uint64_t> size() override { return bytes_.size(); }
    bool seek(std::uint64_t offset) override {
      offset_ = offset;
      return true;
    }
    std::optional<std::size_t> read(char* buffer, std::size_t capacity) override {
      if (offset_ >= bytes_.size()) return 0;
      const std::size_t count = std::min<std::size_t>(capacity, bytes_.size() - offset_);
      std::memcpy(buffer, bytes_.data() + offset_, count);
      offset_ += count;
      return count;
    }

   private:
    const std::string& bytes_;
    std::uint64_t offset_ = 0;
  };
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  OneFile files;
  files.content.assign(reinterpret_cast<const char*>(data), size);
  // A fixed clock: the age bound must not drop between the two readings.
  const auto clock = [] { return std::int64_t{1'700'000'000'000}; };
  quorvane::ReportOutbox first(files, "outbox.jsonl", clock);
  const std::vector<quorvane::OutgoingReport> read =
      first.oldest(quorvane::ReportOutbox::max_reports);
  if (read.size() != first.pending()) std::abort();
  // Nothing of what was read may be lost or changed by a write after it.
  first.add({}, quorvane::LogPosition{"fuzz", 1});
  quorvane::ReportOutbox again(files, "outbox.jsonl", clock);
  if (again.oldest(quorvane::ReportOutbox::max_reports) != read) std::abort();
  if (again.reported_up_to("fuzz") != 1) std::abort();
  return 0;
}
