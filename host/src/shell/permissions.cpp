/*
 * Decides by address what the page may do: call the host, navigate, or open a window in the
 * browser. Each decision rests on the origin check in is_address_in_origin.
 */
#include "permissions.h"

#include "page_assets.h"

namespace quorvane {

bool is_address_in_origin(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin)) {
    return false;
  }
  // "quorvane://localhost.other" or "quorvane://localhost:8080" is another origin.
  std::string_view rest = uri.substr(origin.size());
  return rest.empty() || rest.front() == '/' || rest.front() == '?' || rest.front() == '#';
}

bool is_program_address(std::string_view uri) { return is_address_in_origin(uri, program_origin); }

bool bridge_call_permitted(std::string_view window_label, std::string_view page_uri) {
  return window_label == main_window_label && is_program_address(page_uri);
}

bool navigation_permitted(std::string_view uri) { return is_program_address(uri); }

bool new_window_opens_in_browser(std::string_view uri) {
  return (uri.starts_with("https://") || uri.starts_with("http://")) && !is_program_address(uri);
}

}  // namespace quorvane
