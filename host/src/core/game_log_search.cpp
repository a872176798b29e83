#include "game_log_search.h"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

#include "utf8.h"

namespace quorvane {
namespace {

constexpr std::array<std::string_view, 5> channel_folders = {"LIVE", "PTU", "EPTU", "TECH-PREVIEW",
                                                             "HOTFIX"};
constexpr std::array<std::string_view, 6> drives = {"C:", "D:", "E:", "F:", "G:", "H:"};
constexpr std::array<std::string_view, 8> install_folders = {
    "\\Program Files\\Roberts Space Industries\\StarCitizen",
    "\\Program Files (x86)\\Roberts Space Industries\\StarCitizen",
    "\\Roberts Space Industries\\StarCitizen",
    "\\Games\\Roberts Space Industries\\StarCitizen",
    "\\Games\\StarCitizen\\StarCitizen",
    "\\Games\\StarCitizen",
    "\\StarCitizen",
    "\\RSI\\StarCitizen",
};
constexpr std::string_view log_file_name = "Game.log";
constexpr std::string_view install_folder_name = "starcitizen";

// The text after the last dot; a name whose only dot leads it has none.
std::optional<std::string_view> extension_of(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return std::nullopt;
  return name.substr(dot + 1);
}

// "log.log", then every "*.log" inside "logs", in listing order.
std::vector<std::string> launcher_log_files(ReadableFileSystem& files,
                                            const std::string& launcher_folder) {
  std::vector<std::string> logs;
  for (std::string_view entry : {"log.log", "logs"}) {
    const std::string path = files.join_path(launcher_folder, entry);
    if (files.is_file(path)) {
      logs.push_back(path);
    } else if (files.is_directory(path)) {
      // An unlistable folder contributes nothing.
      const auto names = files.list_directory(path).value_or(std::vector<std::string>{});
      for (const std::string& name : names) {
        if (extension_of(name) == "log") logs.push_back(files.join_path(path, name));
      }
    }
  }
  return logs;
}

// A log reached twice (two launcher logs naming one install folder) is listed once.
void add_new(std::vector<std::string>& logs, std::vector<std::string> found) {
  for (std::string& log : found) {
    if (std::find(logs.begin(), logs.end(), log) == logs.end()) logs.push_back(std::move(log));
  }
}

void find_through_launcher_logs(ReadableFileSystem& files, Environment& environment,
                                std::vector<std::string>& logs) {
  const std::optional<std::string> roaming = environment.variable("APPDATA");
  if (!roaming) return;
  const std::string launcher_folder = files.join_path(*roaming, "rsilauncher");
  if (!files.is_directory(launcher_folder)) return;
  for (const std::string& log : launcher_log_files(files, launcher_folder)) {
    // Unreadable or not UTF-8: skipped, like any other failed candidate.
    const std::optional<std::string> text = files.read_file(log);
    if (!text || !is_valid_utf8(*text)) continue;
    const std::optional<std::string> install_folder = find_install_folder(*text);
    if (!install_folder) continue;
    add_new(logs, find_in_channel_folders(files, *install_folder));
  }
}

// Drive outermost, then install folder, then channel: 240 paths, joined as
// plain text.
void find_in_fixed_locations(ReadableFileSystem& files, std::vector<std::string>& logs) {
  std::vector<std::string> found;
  for (std::string_view drive : drives) {
    for (std::string_view folder : install_folders) {
      for (std::string_view channel : channel_folders) {
        std::string path(drive);
        path.append(folder).append("\\").append(channel).append("\\").append(log_file_name);
        if (files.is_file(path)) found.push_back(std::move(path));
      }
    }
  }
  add_new(logs, std::move(found));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool matches_install_folder_name_at(std::string_view text, std::size_t at) {
  if (text.size() - at < install_folder_name.size()) return false;
  for (std::size_t i = 0; i < install_folder_name.size(); ++i) {
    if (ascii_lower(text[at + i]) != install_folder_name[i]) return false;
  }
  return true;
}

// The name counts only as a whole path component or at a value's end: a letter,
// digit or dot behind it means a longer name or a file name.
bool counts_as_install_folder(std::string_view text, std::size_t end) {
  if (end == text.size()) return true;
  const char next = text[end];
  return next == '\n' || next == '\r' || next == ' ' || next == '"' || next == ',' || next == '/' ||
         next == '\\';
}

std::string collapse_doubled_backslashes(std::string_view text) {
  std::string collapsed;
  collapsed.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    collapsed.push_back(text[i]);
    if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == '\\') ++i;
  }
  return collapsed;
}

std::optional<std::string> cleaned_candidate(std::string_view raw) {
  std::string candidate = collapse_doubled_backslashes(raw);
  std::string_view trimmed = trim_unicode_white_space(candidate);
  while (!trimmed.empty() && trimmed.front() == '=') trimmed.remove_prefix(1);
  // A drive letter and a colon, then at least two more bytes.
  if (trimmed.size() < 4 || trimmed[1] != ':') return std::nullopt;
  return std::string(trimmed);
}

}  // namespace

std::optional<std::string> find_install_folder(std::string_view text) {
  std::optional<std::string> found;
  // A candidate starts behind the nearest tab, line break or double quote.
  std::size_t candidate_start = 0;
  for (std::size_t at = 0; at < text.size(); ++at) {
    const char c = text[at];
    if (c == '\t' || c == '\n' || c == '\r' || c == '"') {
      candidate_start = at + 1;
      continue;
    }
    if (!matches_install_folder_name_at(text, at)) continue;
    const std::size_t end = at + install_folder_name.size();
    if (counts_as_install_folder(text, end)) {
      auto candidate = cleaned_candidate(text.substr(candidate_start, end - candidate_start));
      if (candidate) found = std::move(candidate);
    }
    // The search resumes right behind the occurrence, counted or not.
    at = end - 1;
  }
  return found;
}

std::vector<std::string> find_in_channel_folders(ReadableFileSystem& files,
                                                 const std::string& install_folder) {
  std::vector<std::string> logs;
  for (std::string_view channel : channel_folders) {
    std::string path = files.join_path(files.join_path(install_folder, channel), log_file_name);
    if (files.is_file(path)) logs.push_back(std::move(path));
  }
  return logs;
}

std::string channel_of(std::string_view log_path) {
  const std::size_t name = log_path.find_last_of("/\\");
  if (name == std::string_view::npos) return {};
  const std::string_view folder = log_path.substr(0, name);
  return std::string(folder.substr(folder.find_last_of("/\\") + 1));
}

std::vector<std::string> find_game_logs(ReadableFileSystem& files, Environment& environment) {
  std::vector<std::string> logs;
  find_through_launcher_logs(files, environment, logs);
  find_in_fixed_locations(files, logs);
  return logs;
}

std::optional<std::string> pick_game_log(ReadableFileSystem& files,
                                         const std::vector<std::string>& logs) {
  std::vector<std::int64_t> written;
  written.reserve(logs.size());
  for (const std::string& log : logs) {
    written.push_back(
        files.last_written_ms(log).value_or(std::numeric_limits<std::int64_t>::min()));
  }
  const auto latest = std::max_element(written.begin(), written.end());
  if (latest == written.end()) return std::nullopt;
  for (std::size_t log = 0; log < logs.size(); ++log) {
    // Against the latest only: a log within the window of one that is itself
    // clearly older than the latest does not count as written together with it.
    if (written[log] >= *latest - logs_written_together_ms) return logs[log];
  }
  return std::nullopt;
}

GameLogSearch game_log_search(GameRuntime runtime, ReadableFileSystem& files,
                              Environment& environment) {
  if (runtime == GameRuntime::wine) {
    return [&files, &environment](const std::optional<std::string>& configured_path) {
      return find_game_logs_under_wine(files, environment, configured_path);
    };
  }
  return [&files, &environment](const std::optional<std::string>& configured_path) {
    if (configured_path && files.is_file(*configured_path)) return GameLogs{configured_path, {}};
    std::vector<std::string> found = find_game_logs(files, environment);
    return GameLogs{pick_game_log(files, found), std::move(found)};
  };
}

}  // namespace quorvane
