#pragma once

#include <span>
#include <string_view>

namespace quorvane {

// A file compiled into the program (see embed_files.cmake).
struct EmbeddedFile {
  std::string_view path;  // relative, with forward slashes: "core/parser.js"
  std::string_view bytes;
};

// The page's files from src/, with the deployment's page settings written in.
std::span<const EmbeddedFile> page_files();
// The scripts injected into the page before its own: the bridge and the link
// interception.
std::span<const EmbeddedFile> bridge_files();

}  // namespace quorvane
