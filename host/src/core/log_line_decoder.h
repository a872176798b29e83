#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Turns the log's raw bytes into complete lines, however the bytes are cut into
// pieces. Invalid UTF-8 becomes U+FFFD (one per maximal invalid subpart), only a
// line feed ends a line, carriage returns are stripped only at a line's end, NUL
// bytes before a line are left out, and empty lines are dropped. An incomplete UTF-8 sequence at
// the end of a piece is held back and finished by the next piece, so a character split between two
// reads still arrives whole.
//
// A line grows to at most `max_line_bytes` of decoded text: a log that stops
// writing line feeds (a crash dump, a binary file, a disk full mid-write) must
// not grow the unfinished line until memory runs out. A longer line is cut
// there, on a character boundary: its first part goes out as a line at once
// and the rest up to the next line feed is skipped.
class LogLineDecoder {
 public:
  // Far above any real log line.
  static constexpr std::size_t default_max_line_bytes = std::size_t{1} << 20;

  explicit LogLineDecoder(std::size_t max_line_bytes = default_max_line_bytes);

  // Appends the lines that `bytes` completes to `lines`, in order. Answers how
  // many lines were cut at the limit on the way. With `line_ends`, appends for
  // each line the offset into `bytes` behind its line feed (for a cut line,
  // behind the bytes taken when it was cut): where the line ends in the log.
  std::size_t feed(std::string_view bytes, std::vector<std::string>& lines,
                   std::vector<std::size_t>* line_ends = nullptr);
  // Forgets the unfinished line and any held-back partial character.
  void reset();
  // The decoded text not yet ended by a line feed.
  const std::string& pending_text() const { return pending_; }

 private:
  void decode_segment(const char* bytes, std::size_t length);
  void decode_byte(unsigned char byte);
  void append(std::string_view character);
  void abandon_sequence();
  void cut_line(std::vector<std::string>& lines);
  // True when the line was not empty and went out.
  bool finish_line(std::vector<std::string>& lines);

  std::size_t max_line_bytes_;
  std::string pending_;
  // The next character would not fit into the line: it is to be cut.
  bool line_full_ = false;
  // Behind a cut: bytes are dropped up to the next line feed.
  bool skipping_ = false;
  // The partial character being assembled: its bytes so far, how many
  // continuation bytes are still missing, and the allowed range of the next one.
  std::array<char, 4> sequence_{};
  std::uint8_t sequence_length_ = 0;
  std::uint8_t missing_ = 0;
  unsigned char next_low_ = 0x80;
  unsigned char next_high_ = 0xBF;
};

}  // namespace quorvane
