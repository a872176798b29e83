#pragma once

#include <cstddef>
#include <cstdint>
#include <stop_token>
#include <string>
#include <vector>

#include "../platform/file_system.h"
#include "log_line_decoder.h"
#include "log_line_sink.h"

namespace quorvane {

// Follows one log file pass by pass: each pass opens the file, reads what was
// added since the last pass and closes it again, so the game can always write,
// rename or delete it. New bytes are read in bounded chunks and each chunk's
// complete lines go to the sink as one batch, so memory does not grow with the
// file; a line longer than the decoder's limit is cut there (said once on
// standard error per cut line), so it does not grow with a line either.
class LogTailer {
 public:
  static constexpr std::size_t default_chunk_size = std::size_t{1} << 20;

  LogTailer(FileSystem& files, LogLineSink& sink, std::string path,
            std::size_t chunk_size = default_chunk_size);

  void run_pass();
  // The byte offset up to which the file has been taken.
  std::uint64_t read_position() const { return position_; }
  // The size of the line not yet ended, held until its line feed arrives.
  std::size_t pending_line_bytes() const { return decoder_.pending_text().size(); }

 private:
  void follow_file();
  void read_new_bytes(OpenFile& file);
  void hand_on(std::vector<std::string> lines);

  FileSystem& files_;
  LogLineSink& sink_;
  std::string path_;
  std::vector<char> chunk_;
  std::uint64_t position_ = 0;
  LogLineDecoder decoder_;
};

// The watcher thread's body: a pass, then one second's rest, until `stop` is
// requested, which ends the rest at once. Every failure is absorbed by the pass
// and retried a second later.
void tail_game_log(std::stop_token stop, FileSystem& files, LogLineSink& sink, std::string path);

}  // namespace quorvane
