#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quorvane {

// What a lead byte of well-formed UTF-8 promises: how many continuation bytes
// follow, and the range the first of them must lie in (narrower than 80..BF
// after E0, ED, F0 and F4, which rules out overlong forms, surrogates and code
// points above U+10FFFF). nullopt for ASCII and for bytes that cannot lead.
struct Utf8Lead {
  std::uint8_t continuation_count;
  unsigned char first_low;
  unsigned char first_high;
};
std::optional<Utf8Lead> utf8_lead(unsigned char byte);

// The first code point of non-empty `text` and its length in bytes; where the
// bytes there are not well-formed, nullopt and the length of the maximal
// invalid subpart, which one U+FFFD stands for.
struct Utf8Step {
  std::optional<char32_t> code_point;
  std::size_t length;
};
Utf8Step utf8_step(std::string_view text);

// Length of the run of ASCII bytes at the start of `text`.
std::size_t ascii_prefix_length(std::string_view text);

bool is_valid_utf8(std::string_view text);

// `text` without Unicode White_Space at either end; bytes that are not valid
// UTF-8 count as text.
std::string_view trim_unicode_white_space(std::string_view text);

}  // namespace quorvane
