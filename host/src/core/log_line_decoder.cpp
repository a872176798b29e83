#include "log_line_decoder.h"

#include <algorithm>
#include <cstring>

#include "utf8.h"

namespace quorvane {
namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

}  // namespace

LogLineDecoder::LogLineDecoder(std::size_t max_line_bytes) : max_line_bytes_(max_line_bytes) {}

std::size_t LogLineDecoder::feed(std::string_view bytes, std::vector<std::string>& lines,
                                 std::vector<std::size_t>* line_ends) {
  std::size_t cut_lines = 0;
  const char* cursor = bytes.data();
  const char* const end = cursor + bytes.size();
  while (cursor < end) {
    const auto* line_feed =
        static_cast<const char*>(std::memchr(cursor, '\n', static_cast<std::size_t>(end - cursor)));
    const char* segment_end = line_feed ? line_feed : end;
    if (!skipping_) {
      decode_segment(cursor, static_cast<std::size_t>(segment_end - cursor));
      // A line feed inside a multi-byte sequence cuts the sequence short.
      if (line_feed) abandon_sequence();
      if (line_full_) {
        cut_line(lines);
        ++cut_lines;
        if (line_ends) line_ends->push_back(static_cast<std::size_t>(segment_end - bytes.data()));
      }
    }
    if (!line_feed) break;
    if (skipping_) {
      skipping_ = false;
    } else if (finish_line(lines) && line_ends) {
      line_ends->push_back(static_cast<std::size_t>(line_feed + 1 - bytes.data()));
    }
    cursor = line_feed + 1;
  }
  return cut_lines;
}

// The allowed range may stay as it is: it is read only while bytes are missing, and a new lead
// byte sets it first.
void LogLineDecoder::reset() {
  pending_.clear();
  sequence_length_ = 0;
  missing_ = 0;
  line_full_ = false;
  skipping_ = false;
}

void LogLineDecoder::decode_segment(const char* bytes, std::size_t length) {
  std::size_t offset = 0;
  // NUL bytes before a line (what a crash leaves where the log's end had been
  // reserved) are no part of it and take none of its room.
  if (pending_.empty() && missing_ == 0) {
    while (offset < length && bytes[offset] == '\0') ++offset;
  }
  while (offset < length && !line_full_) {
    if (missing_ == 0) {
      const std::size_t ascii =
          ascii_prefix_length(std::string_view(bytes + offset, length - offset));
      // A run of ASCII text fills the line to the byte.
      const std::size_t room = max_line_bytes_ - pending_.size();
      pending_.append(bytes + offset, std::min(ascii, room));
      if (ascii > room) {
        line_full_ = true;
        break;
      }
      offset += ascii;
      if (offset == length) break;
    }
    decode_byte(static_cast<unsigned char>(bytes[offset]));
    ++offset;
  }
}

// One byte of a multi-byte sequence, or a byte that starts one or cannot.
void LogLineDecoder::decode_byte(unsigned char byte) {
  if (missing_ > 0) {
    if (byte >= next_low_ && byte <= next_high_) {
      sequence_[sequence_length_++] = static_cast<char>(byte);
      // Only the byte right behind the lead can have a narrower range, as A0 to BF behind E0;
      // later ones take the full range.
      next_low_ = 0x80;
      next_high_ = 0xBF;
      if (--missing_ == 0) {
        append(std::string_view(sequence_.data(), sequence_length_));
        sequence_length_ = 0;
      }
      return;
    }
    // The sequence so far is one invalid subpart; this byte starts afresh.
    abandon_sequence();
  }
  if (byte < 0x80) {
    const char ascii = static_cast<char>(byte);
    append(std::string_view(&ascii, 1));
    return;
  }
  const std::optional<Utf8Lead> lead = utf8_lead(byte);
  if (!lead) {
    append(replacement_character);
    return;
  }
  sequence_[0] = static_cast<char>(byte);
  sequence_length_ = 1;
  missing_ = lead->continuation_count;
  next_low_ = lead->first_low;
  next_high_ = lead->first_high;
}

// One character, or its replacement: it goes in whole or marks the line full.
void LogLineDecoder::append(std::string_view character) {
  if (line_full_) return;
  // pending_ never grows past the limit, so this subtraction cannot wrap around.
  if (character.size() > max_line_bytes_ - pending_.size()) {
    line_full_ = true;
    return;
  }
  pending_.append(character);
}

void LogLineDecoder::abandon_sequence() {
  if (missing_ == 0) return;
  append(replacement_character);
  sequence_length_ = 0;
  missing_ = 0;
}

void LogLineDecoder::cut_line(std::vector<std::string>& lines) {
  lines.push_back(std::move(pending_));
  // A moved-from string has unspecified content, so it is emptied before the next line uses it.
  pending_.clear();
  sequence_length_ = 0;
  missing_ = 0;
  line_full_ = false;
  skipping_ = true;
}

bool LogLineDecoder::finish_line(std::vector<std::string>& lines) {
  while (!pending_.empty() && (pending_.back() == '\r' || pending_.back() == '\n')) {
    pending_.pop_back();
  }
  const bool line = !pending_.empty();
  if (line) lines.push_back(std::move(pending_));
  pending_.clear();
  return line;
}

}  // namespace quorvane
