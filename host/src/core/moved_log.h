#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "../platform/file_system.h"

namespace quorvane {

// What is known of a followed log that another file has replaced under its name.
struct FollowedLog {
  std::string path;
  // Its first bytes as taken (its first line, up to the fingerprint's bytes).
  std::string_view head;
  // The file's identity, when the platform told it.
  std::optional<std::uint64_t> file_id;
  // How far it has been read.
  std::uint64_t taken = 0;
};

// Where the game keeps its earlier logs: a folder beside the log, into which it
// moves the log under a new name when it starts another.
inline constexpr std::string_view log_backups_folder = "logbackups";

// The followed log where the game moved it, open, so that lines written after
// the last pass (just before a crash and a relaunch) are read to its end: the
// newest few of the backups folder, the one that is that same file (where the
// identities are known) and begins with the same bytes, no shorter than what
// was taken. nullptr when none is, or the folder cannot be listed.
std::unique_ptr<OpenFile> open_moved_log(ReadableFileSystem& files, const FollowedLog& followed);

}  // namespace quorvane
