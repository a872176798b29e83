#pragma once

#include <array>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The lines of the log worth handing to the page: those that hold one of the
// texts the page's parser names, without which none of its rules can match.
// Most lines of a game's log hold none, and each line kept back saves the page
// its work, and a second that brings only such lines a wake-up of the page.
//
// One pass over a line finds whether it holds any of the texts: the pass moves
// ahead by up to the shortest text's length while the two bytes under its end
// end no text's beginning (byte-wise, so it holds for UTF-8 as it is).
class LineFilter {
 public:
  // Every line passes.
  LineFilter() = default;
  // Lines pass that hold one of `texts`; with no texts, or one shorter than two
  // bytes (which too many lines would hold to be worth a search), every line does.
  explicit LineFilter(std::vector<std::string> texts);

  bool passes_all() const { return texts_.empty(); }
  bool passes(std::string_view line) const;

 private:
  static constexpr std::size_t hashes = 4096;
  static std::size_t hash(unsigned char first, unsigned char second) {
    return ((std::size_t{first} << 5) ^ second) & (hashes - 1);
  }

  std::vector<std::string> texts_;
  // The length of the window the pass looks through: the shortest text's.
  std::size_t window_ = 0;
  // How far the window may move on when its last two bytes hash so.
  std::array<std::uint8_t, hashes> shift_{};
  // The texts whose window-long beginning ends in two bytes that hash so.
  std::array<std::vector<std::uint16_t>, hashes> ending_here_{};
};

// Hands a running watcher the filter of a later start: rules the page takes while
// the client runs may need lines the first ones did not. The watcher's thread
// takes it before its next pass.
class LineFilterSlot {
 public:
  void put(LineFilter filter);
  // The filter put since the last call, if any.
  std::optional<LineFilter> take();

 private:
  std::mutex mutex_;
  std::optional<LineFilter> waiting_;
};

}  // namespace quorvane
