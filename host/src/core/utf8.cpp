/*
 * Decodes UTF-8 one step at a time, and validation and trimming are built on that step. The lead
 * byte sets how many continuation bytes follow and the range of the first, so malformed sequences
 * fail at the earliest byte that breaks them. Validation skips ASCII runs first and decodes only
 * what stops them, while trimming decodes from the front throughout. Nothing is copied: trimming
 * returns a view into the caller's bytes.
 */
#include "utf8.h"

#include <cstring>

namespace quorvane {
namespace {

bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

}  // namespace

std::optional<Utf8Lead> utf8_lead(unsigned char byte) {
  if (byte >= 0xC2 && byte <= 0xDF) return Utf8Lead{1, 0x80, 0xBF};
  if (byte == 0xE0) return Utf8Lead{2, 0xA0, 0xBF};
  // Must come before the E1..EF test, which also covers ED and would let surrogates through.
  if (byte == 0xED) return Utf8Lead{2, 0x80, 0x9F};
  if (byte >= 0xE1 && byte <= 0xEF) return Utf8Lead{2, 0x80, 0xBF};
  if (byte == 0xF0) return Utf8Lead{3, 0x90, 0xBF};
  if (byte == 0xF4) return Utf8Lead{3, 0x80, 0x8F};
  if (byte >= 0xF1 && byte <= 0xF3) return Utf8Lead{3, 0x80, 0xBF};
  return std::nullopt;
}

Utf8Step utf8_step(std::string_view text) {
  const auto lead_byte = static_cast<unsigned char>(text.front());
  if (lead_byte < 0x80) return {lead_byte, 1};
  const std::optional<Utf8Lead> lead = utf8_lead(lead_byte);
  if (!lead) return {std::nullopt, 1};
  // The shift leaves the lead's payload bits: 0x1F, 0x0F or 0x07 for one, two or three
  // continuations. E2 82 AC gives 2, then 0x82, then 0x20AC.
  char32_t value = lead_byte & (0x3F >> lead->continuation_count);
  for (std::size_t i = 1; i <= lead->continuation_count; ++i) {
    if (i == text.size()) return {std::nullopt, i};
    const auto byte = static_cast<unsigned char>(text[i]);
    const unsigned char low = i == 1 ? lead->first_low : 0x80;
    const unsigned char high = i == 1 ? lead->first_high : 0xBF;
    // The offending byte is left out of the length, so the caller's next step reads it as a
    // possible lead.
    if (byte < low || byte > high) return {std::nullopt, i};
    value = (value << 6) | (byte & 0x3F);
  }
  return {value, std::size_t{lead->continuation_count} + 1};
}

// Eight bytes at a time where possible: log text is almost all ASCII, and this
// check runs over every byte that goes to the page.
std::size_t ascii_prefix_length(std::string_view text) {
  std::size_t offset = 0;
  while (offset + 8 <= text.size()) {
    std::uint64_t word;
    std::memcpy(&word, text.data() + offset, 8);
    // A high bit set means a non-ASCII byte among these eight; the loop below finds which.
    if (word & 0x8080808080808080ULL) break;
    offset += 8;
  }
  while (offset < text.size() && static_cast<unsigned char>(text[offset]) < 0x80) ++offset;
  return offset;
}

bool is_valid_utf8(std::string_view text) {
  for (;;) {
    text.remove_prefix(ascii_prefix_length(text));
    if (text.empty()) return true;
    const Utf8Step step = utf8_step(text);
    if (!step.code_point) return false;
    text.remove_prefix(step.length);
  }
}

std::string_view trim_unicode_white_space(std::string_view text) {
  // The text size marks that nothing is kept yet. For " a b " the bounds become 1 and 4, so inner
  // white space stays.
  std::size_t kept_begin = text.size();
  std::size_t kept_end = 0;
  for (std::size_t at = 0; at < text.size();) {
    const Utf8Step step = utf8_step(text.substr(at));
    if (!step.code_point || !is_white_space(*step.code_point)) {
      if (kept_begin == text.size()) kept_begin = at;
      kept_end = at + step.length;
    }
    at += step.length;
  }
  if (kept_end == 0) return text.substr(0, 0);
  return text.substr(kept_begin, kept_end - kept_begin);
}

}  // namespace quorvane
