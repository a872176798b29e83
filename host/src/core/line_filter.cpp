/*
 * Searches a line for many texts in one pass, in the manner of Wu and Manber. The constructor
 * fills two tables from the beginnings of the texts, and passes uses them to skip ahead or to pick
 * the texts worth comparing.
 */
#include "line_filter.h"

#include <algorithm>

namespace quorvane {

LineFilter::LineFilter(std::vector<std::string> texts) {
  // Text numbers are stored in 16 bits. A refused list leaves texts_ empty, so every line passes.
  const bool searchable = !texts.empty() && texts.size() <= UINT16_MAX &&
                          std::all_of(texts.begin(), texts.end(),
                                      [](const std::string& text) { return text.size() >= 2; });
  if (!searchable) return;
  texts_ = std::move(texts);
  // The cap keeps each shift within one byte.
  window_ = 255;
  for (const std::string& text : texts_) window_ = std::min(window_, text.size());
  shift_.fill(static_cast<std::uint8_t>(window_ - 1));
  for (std::size_t number = 0; number < texts_.size(); ++number) {
    const auto* text = reinterpret_cast<const unsigned char*>(texts_[number].data());
    for (std::size_t j = 1; j < window_; ++j) {
      std::uint8_t& shift = shift_[hash(text[j - 1], text[j])];
      // With "Player" and "kill" the window is 4: "ki" shifts 2, "il" 1, "ll" 0, unknown pairs 3.
      // Colliding pairs keep the smallest shift, so no match is jumped over.
      shift = std::min(shift, static_cast<std::uint8_t>(window_ - 1 - j));
    }
    ending_here_[hash(text[window_ - 2], text[window_ - 1])].push_back(
        static_cast<std::uint16_t>(number));
  }
}

bool LineFilter::passes(std::string_view line) const {
  if (passes_all()) return true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(line.data());
  for (std::size_t end = window_ - 1; end < line.size();) {
    const std::size_t h = hash(bytes[end - 1], bytes[end]);
    if (const std::uint8_t skip = shift_[h]; skip != 0) {
      end += skip;
      continue;
    }
    const std::string_view from_window = line.substr(end + 1 - window_);
    for (const std::uint16_t number : ending_here_[h]) {
      // Equal hashes prove nothing, so the whole text is compared, including what lies beyond the
      // window.
      if (from_window.starts_with(texts_[number])) return true;
    }
    ++end;
  }
  return false;
}

void LineFilterSlot::put(LineFilter filter) {
  const std::lock_guard lock(mutex_);
  waiting_ = std::move(filter);
}

std::optional<LineFilter> LineFilterSlot::take() {
  const std::lock_guard lock(mutex_);
  std::optional<LineFilter> taken = std::move(waiting_);
  // A moved-from optional still holds a value; without the reset the next call would return it.
  waiting_.reset();
  return taken;
}

}  // namespace quorvane
