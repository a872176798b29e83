/*
 * Answers requests for the page's files from those embedded in the program. find_page_asset turns
 * a request path into an embedded path and pairs the bytes with the type content_type_for picks by
 * extension.
 */
#include "page_assets.h"

#include <array>
#include <utility>

#include "embedded_file.h"

namespace quorvane {

std::string_view content_type_for(std::string_view file_name) {
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 10> types = {{
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".json", "application/json"},
      {".css", "text/css; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"},
  }};
  for (const auto& [extension, type] : types) {
    // The match is case-sensitive, and a name that is nothing but an extension falls through to
    // the default type.
    if (file_name.size() > extension.size() && file_name.ends_with(extension)) {
      return type;
    }
  }
  return "application/octet-stream";
}

std::optional<PageAsset> find_page_asset(std::string_view request_path) {
  if (request_path.starts_with('/')) {
    request_path.remove_prefix(1);
  }
  if (request_path.empty()) {
    request_path = "index.html";
  }
  // Paths must match exactly: "/core/parser.js" finds "core/parser.js", while a query string left
  // on the path finds nothing.
  for (const EmbeddedFile& file : page_files()) {
    if (file.path == request_path) {
      return PageAsset{file.bytes, content_type_for(file.path)};
    }
  }
  return std::nullopt;
}

}  // namespace quorvane
