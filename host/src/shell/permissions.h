#pragma once

#include <string_view>

namespace quorvane {

// The label of the program's one window; the bridge answers only its page.
inline constexpr std::string_view main_window_label = "main";

// True when the address belongs to `origin` ("quorvane://localhost"), any path.
bool is_address_in_origin(std::string_view uri, std::string_view origin);

// True when the address belongs to the program's own origin (program_origin).
bool is_program_address(std::string_view uri);

// The page may call the host only from the window "main" while it shows the
// program's own page.
bool bridge_call_permitted(std::string_view window_label, std::string_view page_uri);

// The web view never leaves the program's origin.
bool navigation_permitted(std::string_view uri);

// A page's request for a new window (a link with a target, window.open) opens
// the default browser when it names a web page; anything else is refused.
bool new_window_opens_in_browser(std::string_view uri);

}  // namespace quorvane
