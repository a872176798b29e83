#pragma once

#include <algorithm>
#include <array>
#include <cctype>
#include <string_view>

namespace quorvane {

// The only addresses the program hands to the system: web pages, mail and phone
// links. Anything else (file:, javascript:, custom handlers) could start local
// programs on the page's say-so.
inline bool is_openable_url(std::string_view url) {
  constexpr std::array<std::string_view, 4> allowed_prefixes = {"http://", "https://",
                                                                "mailto:", "tel:"};
  return std::any_of(allowed_prefixes.begin(), allowed_prefixes.end(), [url](std::string_view p) {
    return url.size() >= p.size() &&
           std::equal(p.begin(), p.end(), url.begin(), [](char expected, char actual) {
             return expected == std::tolower(static_cast<unsigned char>(actual));
           });
  });
}

}  // namespace quorvane
