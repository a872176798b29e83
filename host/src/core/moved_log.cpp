/*
 * Finds a followed log again once it has been moved into the backups folder beside its old path.
 * Candidates are ranked by last write time, then the newest few are opened in turn and compared by
 * identity, size and first bytes. The first match is returned still open; no match gives nullptr.
 */
#include "moved_log.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace quorvane {

namespace {

// The moved log was written last of the backups; a few more are looked at for
// file systems whose times are coarse.
constexpr std::size_t backups_looked_at = 4;

bool begins_with(OpenFile& file, std::string_view head) {
  std::string first(head.size(), '\0');
  std::size_t have = 0;
  // A read may deliver fewer bytes than asked for, so it repeats until `first` is full; an error
  // or the end of the file before that is no match.
  while (have < first.size()) {
    const std::optional<std::size_t> count = file.read(first.data() + have, first.size() - have);
    if (!count || *count == 0) return false;
    have += *count;
  }
  return first == head;
}

bool is_the_followed_log(OpenFile& file, const FollowedLog& followed) {
  // Only two known, differing identities settle it here; otherwise size and first bytes must still
  // agree.
  if (followed.file_id) {
    const std::optional<std::uint64_t> file_id = file.file_id();
    if (file_id && *file_id != *followed.file_id) return false;
  }
  const std::optional<std::uint64_t> size = file.size();
  return size && *size >= followed.taken && file.seek(0) && begins_with(file, followed.head);
}

}  // namespace

std::unique_ptr<OpenFile> open_moved_log(ReadableFileSystem& files, const FollowedLog& followed) {
  const std::size_t name = followed.path.find_last_of("/\\");
  if (name == std::string::npos) return nullptr;
  const std::string folder =
      files.join_path(std::string_view(followed.path).substr(0, name), log_backups_folder);
  const std::optional<std::vector<std::string>> names = files.list_directory(folder);
  if (!names) return nullptr;
  std::vector<std::pair<std::int64_t, std::string>> backups;
  for (const std::string& entry : *names) {
    std::string path = files.join_path(folder, entry);
    if (const std::optional<std::int64_t> written = files.last_written_ms(path)) {
      backups.emplace_back(*written, std::move(path));
    }
  }
  const std::size_t looked_at = std::min(backups.size(), backups_looked_at);
  // Newest first, equal times by the greater path; of 10 backups only the leading 4 are put in
  // order.
  std::partial_sort(backups.begin(), backups.begin() + static_cast<std::ptrdiff_t>(looked_at),
                    backups.end(), std::greater<>());
  for (std::size_t backup = 0; backup < looked_at; ++backup) {
    std::unique_ptr<OpenFile> file = files.open_for_tail(backups[backup].second);
    // The byte check leaves a match positioned just behind the head.
    if (file && is_the_followed_log(*file, followed)) return file;
  }
  return nullptr;
}

}  // namespace quorvane
