#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// Plain-text search that ignores letter case, for the history's filter: the
// letters of Basic Latin, Latin-1 and Latin Extended-A (all of German and the
// game's place names) fold to lower case; everything else is matched as it is.
// Bytes that are not UTF-8 are matched as they are.
std::string fold_case(std::string_view text);
// Whether `text`, folded, holds `folded_needle` (already folded).
bool holds_folded(std::string_view text, std::string_view folded_needle);

}  // namespace quorvane
