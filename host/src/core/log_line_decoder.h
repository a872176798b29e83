#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// Turns the log's raw bytes into complete lines, however the bytes are cut into
// pieces. Invalid UTF-8 becomes U+FFFD (one per maximal invalid subpart), only a
// line feed ends a line, carriage returns are stripped only at a line's end, and
// empty lines are dropped. An incomplete UTF-8 sequence at the end of a piece is
// held back and finished by the next piece, so a character split between two
// reads still arrives whole.
class LogLineDecoder {
 public:
  // Appends the lines that `bytes` completes to `lines`, in order.
  void feed(std::string_view bytes, std::vector<std::string>& lines);
  // Forgets the unfinished line and any held-back partial character.
  void reset();
  // The decoded text not yet ended by a line feed.
  const std::string& pending_text() const { return pending_; }

 private:
  void decode_segment(const char* bytes, std::size_t length);
  void decode_byte(unsigned char byte);
  void abandon_sequence();
  void finish_line(std::vector<std::string>& lines);

  std::string pending_;
  // The partial character being assembled: its bytes so far, how many
  // continuation bytes are still missing, and the allowed range of the next one.
  std::array<char, 4> sequence_{};
  std::uint8_t sequence_length_ = 0;
  std::uint8_t missing_ = 0;
  unsigned char next_low_ = 0x80;
  unsigned char next_high_ = 0xBF;
};

}  // namespace quorvane
