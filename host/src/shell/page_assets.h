#pragma once

#include <optional>
#include <string_view>

namespace quorvane {

// The program's own origin: the page and its files are served from here, and
// only a page from here may use the bridge. WebKitGTK serves them under a
// scheme of the program's own; WebView2 serves a program's responses only under
// an http host, and a host under "localhost" never leaves the machine and makes
// a secure context, as the custom scheme does.
inline constexpr std::string_view program_scheme = "quorvane";
inline constexpr std::string_view custom_scheme_origin = "quorvane://localhost";
inline constexpr std::string_view virtual_host_origin = "http://quorvane.localhost";
#ifdef _WIN32
inline constexpr std::string_view program_origin = virtual_host_origin;
#else
inline constexpr std::string_view program_origin = custom_scheme_origin;
#endif

struct PageAsset {
  std::string_view bytes;
  std::string_view content_type;
};

// The asset for a request path ("/index.html", "/core/parser.js"); "/" is the
// page itself. nullopt for anything that is not an asset.
std::optional<PageAsset> find_page_asset(std::string_view request_path);

// The Content-Type for a file name, by its extension.
std::string_view content_type_for(std::string_view file_name);

}  // namespace quorvane
