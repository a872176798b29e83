#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "../platform/file_system.h"
#include "line_filter.h"
#include "log_line_decoder.h"
#include "log_line_sink.h"
#include "reported_log_position.h"

namespace quorvane {

// Leaves out of `batch` the lines `filter` does not pass, counting those reported
// already anew.
void keep_passing_lines(LogLineBatch& batch, const LineFilter& filter);

// Follows one log file pass by pass: each pass opens the file, reads what was
// added since the last pass and closes it again, so the game can always write,
// rename or delete it. New bytes are read in bounded chunks and each chunk's
// complete lines go to the sink as one batch, so memory does not grow with the
// file; a line longer than the decoder's limit is cut there (said once on
// standard error per cut line), so it does not grow with a line either.
//
// A log is known by its first line and the file's identity (kept through a
// rename): when another file takes its name, or the file no longer begins with
// that line (or is shorter than what was taken), it is a new log, read from its
// first byte. Its fingerprint is made of both, so a new log that begins as the
// old one did is still another log. Before that, the old log is read to its
// end where the game moved it (open_moved_log).
//
// Each batch says where the log stands behind its last line and which of its
// lines have been reported already (`reported`, asked whenever the file is read
// from its first byte, once its fingerprint is known): the log is replayed from its first byte at
// every start, but only what the game wrote since becomes a report. Lines the
// filter does not pass are left out of their batch.
class LogTailer {
 public:
  static constexpr std::size_t default_chunk_size = std::size_t{1} << 20;
  // A log's first line counts up to this many bytes: the game starts each
  // session's Game.log with a line that names its start time.
  static constexpr std::size_t fingerprint_bytes = 256;

  // `files`, `sink` and `reported` must outlive the tailer.
  LogTailer(ReadableFileSystem& files, LogLineSink& sink, ReportedLogPosition& reported,
            std::string path, std::size_t chunk_size = default_chunk_size, LineFilter filter = {});

  void run_pass();
  // Lines read from now on are handed on when `filter` passes them.
  void use_filter(LineFilter filter) { filter_ = std::move(filter); }
  // The byte offset up to which the file has been taken.
  std::uint64_t read_position() const { return position_; }
  // The size of the line not yet ended, held until its line feed arrives.
  std::size_t pending_line_bytes() const { return decoder_.pending_text().size(); }

 private:
  void follow_file();
  // Whether the file's first bytes are still those of the log being followed.
  bool begins_as_followed(OpenFile& file);
  void finish_moved_log();
  void start_over();
  std::size_t first_line_bytes() const;
  void read_new_bytes(OpenFile& file, std::uint64_t size);
  void take_fingerprint(std::string_view bytes, std::uint64_t size);
  void take_chunk(std::string_view bytes);
  void hand_on(LogLineBatch batch);

  ReadableFileSystem& files_;
  LogLineSink& sink_;
  ReportedLogPosition& reported_;
  LineFilter filter_;
  std::string path_;
  std::vector<char> chunk_;
  std::uint64_t position_ = 0;
  LogLineDecoder decoder_;
  // The log's first line as taken so far, up to fingerprint_bytes, with its
  // line feed once read: what every pass checks the file still begins with.
  std::string head_;
  // The file's identity as the log was first read, when the platform told it.
  std::optional<std::uint64_t> file_id_;
  // Its fingerprint, once the head is complete.
  std::string fingerprint_;
  // Lines ending at or before this offset were reported already.
  std::uint64_t reported_up_to_ = 0;
};

}  // namespace quorvane
