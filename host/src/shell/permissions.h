#pragma once

#include <string_view>

namespace quorvane {

// The label of the program's one window; the bridge answers only its page.
inline constexpr std::string_view main_window_label = "main";

// True when the address belongs to the program's own origin
// (quorvane://localhost, any path).
bool is_program_address(std::string_view uri);

// The page may call the host only from the window "main" while it shows the
// program's own page.
bool bridge_call_permitted(std::string_view window_label, std::string_view page_uri);

// The web view never leaves the program's origin.
bool navigation_permitted(std::string_view uri);

}  // namespace quorvane
