/*
 * Folds upper-case letters to lower case so that a search can compare plain bytes. Both entry
 * points go through fold_into, which copies runs of ASCII byte by byte and decodes the rest one
 * character at a time. The needle must have been through fold_case beforehand, since holds_folded
 * folds only the text.
 */
#include "history_text_match.h"

#include "utf8.h"

namespace quorvane {

namespace {

char32_t fold(char32_t c) {
  if (c >= U'A' && c <= U'Z') return c + 0x20;
  // À..Þ but ×.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return c + 0x20;
  // Ā..ž in upper/lower pairs: the pairs start on even code points up to U+0137
  // and on odd ones from U+0139 to U+0148, then even again to U+017E.
  if (c >= 0x100 && c <= 0x137) return c | 1;
  // U+0141 is odd and becomes U+0142, which stays as it is. U+0138 and U+0149 lie between the
  // ranges and have no partner here.
  if (c >= 0x139 && c <= 0x148) return (c & 1) ? c + 1 : c;
  if (c >= 0x14A && c <= 0x177) return c | 1;
  // The lower-case partner of this letter sits back in Latin-1, outside the pairs.
  if (c == 0x178) return 0xFF;
  if (c >= 0x179 && c <= 0x17E) return (c & 1) ? c + 1 : c;
  return c;
}

void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

void fold_into(std::string& out, std::string_view text) {
  out.clear();
  // No fold lengthens a character's encoding, so this room is enough.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t ascii = ascii_prefix_length(text.substr(at));
    for (std::size_t i = 0; i < ascii; ++i) {
      const char c = text[at + i];
      out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c + 0x20) : c);
    }
    at += ascii;
    if (at >= text.size()) break;
    const Utf8Step step = utf8_step(text.substr(at));
    if (step.code_point) {
      append_utf8(out, fold(*step.code_point));
    } else {
      // Malformed bytes are copied unchanged, so they still match the same bytes in a needle.
      out.append(text.substr(at, step.length));
    }
    at += step.length;
  }
}

}  // namespace

std::string fold_case(std::string_view text) {
  std::string folded;
  fold_into(folded, text);
  return folded;
}

bool holds_folded(std::string_view text, std::string_view folded_needle) {
  // The buffer keeps its capacity between calls, and each thread has its own, so no lock is
  // needed. An empty needle is found in every text.
  thread_local std::string folded;
  fold_into(folded, text);
  return folded.find(folded_needle) != std::string::npos;
}

}  // namespace quorvane
