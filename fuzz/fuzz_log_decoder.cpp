// The tailer's decoder and line splitter: cutting the same bytes into random
// pieces must give the same lines as one piece, and every line must be valid
// UTF-8 without a line feed or a trailing carriage return.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/log_line_decoder.h"
#include "core/utf8.h"

namespace {

void check_line(const std::string& line) {
  if (line.empty() || line.back() == '\r' || line.find('\n') != std::string::npos ||
      !quorvane::is_valid_utf8(line)) {
    std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  // The first byte seeds the cut lengths; the rest is the log's bytes.
  unsigned cut_seed = data[0];
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);

  quorvane::LogLineDecoder whole;
  std::vector<std::string> expected;
  whole.feed(bytes, expected);

  quorvane::LogLineDecoder cut;
  std::vector<std::string> lines;
  for (std::size_t at = 0; at < bytes.size();) {
    cut_seed = cut_seed * 1103515245u + 12345u;
    const std::size_t length = 1 + (cut_seed >> 16) % 9;
    cut.feed(bytes.substr(at, length), lines);
    at += length;
  }

  if (lines != expected || cut.pending_text() != whole.pending_text()) std::abort();
  for (const std::string& line : lines) check_line(line);
  if (!quorvane::is_valid_utf8(whole.pending_text())) std::abort();
  return 0;
}
