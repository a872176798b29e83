#pragma once

#include <string>
#include <string_view>

namespace quorvane {

// `text` as a JSON string: escapes only for the quotation mark, the backslash and
// control characters; everything else as given, except bytes that are not UTF-8,
// which become U+FFFD (one per maximal invalid subpart).
void append_json_string(std::string& out, std::string_view text);
std::string json_string(std::string_view text);

}  // namespace quorvane
