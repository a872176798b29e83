/*
 * Finds the game's log on Linux by looking inside Wine and Proton prefixes. A configured path that
 * is a native file wins; otherwise candidate prefixes are gathered from the environment, the
 * helper script's settings, Steam's compatdata folders and usual places in the home folder, and
 * each existing one is searched through a WinePrefixView. The order of that list is the order of
 * preference, since the first log found is returned. Hits inside a prefix are turned back into
 * native paths before they are returned.
 */
#include "wine_game_log_search.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "../platform.h"
#include "core/game_log_discovery.h"
#include "wine_prefix_view.h"

namespace quorvane {
namespace {

bool is_windows_path(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The helper script keeps one path per file, on its first line.
std::optional<std::string> read_first_line(FileSystem& native, const std::string& path) {
  const auto text = native.read_file(path);
  if (!text) return std::nullopt;
  // Without a line feed find() returns npos and the whole text is the line. Trailing blanks and a
  // CR are cut, and a line left empty counts as no setting.
  std::string line = text->substr(0, text->find('\n'));
  while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) {
    line.pop_back();
  }
  if (line.empty()) return std::nullopt;
  return line;
}

struct HelperScriptSettings {
  std::optional<std::string> prefix;
  std::optional<std::string> game_folder;
};

HelperScriptSettings read_helper_script_settings(FileSystem& native) {
  std::optional<std::string> config_home = native.environment_variable("XDG_CONFIG_HOME");
  // An empty XDG_CONFIG_HOME counts as unset, as the XDG rules say.
  if (!config_home || config_home->empty()) {
    const auto home = native.environment_variable("HOME");
    if (!home) return {};
    config_home = native.join_path(*home, ".config");
  }
  const std::string folder = native.join_path(*config_home, "starcitizen-lug");
  return {read_first_line(native, native.join_path(folder, "winedir.conf")),
          read_first_line(native, native.join_path(folder, "gamedir.conf"))};
}

// Steam may reach the same library through a link (~/.steam/steam is usually
// one), so prefixes are compared by their resolved folder.
std::string resolved(const std::string& path) {
  std::error_code error;
  const auto canonical = std::filesystem::canonical(path, error);
  return error ? path : canonical.string();
}

std::vector<std::string> proton_prefixes(FileSystem& native, const std::string& compatdata) {
  std::vector<std::string> prefixes;
  auto app_ids = native.list_directory(compatdata);
  if (!app_ids) return prefixes;
  // Sorting keeps the choice between several prefixes independent of the order in which the folder
  // is listed. It compares text, not numbers: "1000" comes before "211".
  std::sort(app_ids->begin(), app_ids->end());
  for (const std::string& app_id : *app_ids) {
    prefixes.push_back(native.join_path(native.join_path(compatdata, app_id), "pfx"));
  }
  return prefixes;
}

std::vector<std::string> prefix_user_names(FileSystem& native) {
  std::vector<std::string> names;
  for (const char* variable : {"USER", "LOGNAME"}) {
    const auto name = native.environment_variable(variable);
    if (name && !name->empty() && std::find(names.begin(), names.end(), *name) == names.end()) {
      names.push_back(*name);
    }
  }
  // A systemd user service or an autostart entry may start us without USER or
  // LOGNAME; Wine then names the prefix user after the password database, so do we.
  if (names.empty()) {
    if (const passwd* entry = getpwuid(getuid()); entry && entry->pw_name && *entry->pw_name) {
      names.emplace_back(entry->pw_name);
    }
  }
  names.push_back("steamuser");  // Proton's user in every prefix
  return names;
}

// The helper script writes the game folder as a Linux path; a Windows path in
// its place is taken inside the prefix.
std::optional<std::string> find_in_game_folder(FileSystem& native, WinePrefixView& prefix,
                                               const std::string& game_folder) {
  if (!is_windows_path(game_folder)) return find_in_channel_folders(native, game_folder);
  const auto found = find_in_channel_folders(prefix, game_folder);
  return found ? prefix.to_native(*found) : std::nullopt;
}

}  // namespace

// Returns existing prefix folders, most preferred first, each folder once. Candidates are
// collected unchecked, so proton_prefixes may name a pfx folder that does not exist; the last loop
// drops it.
std::vector<std::string> find_wine_prefixes(FileSystem& native) {
  std::vector<std::string> candidates;
  if (auto wineprefix = native.environment_variable("WINEPREFIX")) {
    candidates.push_back(*wineprefix);
  }
  if (auto helper_prefix = read_helper_script_settings(native).prefix) {
    candidates.push_back(*helper_prefix);
  }
  if (const auto home = native.environment_variable("HOME")) {
    candidates.push_back(native.join_path(*home, "Games/star-citizen"));
    for (const char* library : {".steam/steam", ".local/share/Steam"}) {
      const std::string compatdata =
          native.join_path(native.join_path(*home, library), "steamapps/compatdata");
      for (std::string& prefix : proton_prefixes(native, compatdata)) {
        candidates.push_back(std::move(prefix));
      }
    }
    candidates.push_back(native.join_path(*home, ".wine"));
  }

  std::vector<std::string> prefixes;
  std::vector<std::string> seen;
  for (const std::string& candidate : candidates) {
    if (candidate.empty() || !native.is_directory(candidate)) continue;
    // If ~/.steam/steam links to ~/.local/share/Steam, both yield the same resolved prefix; the
    // first spelling is kept and the second skipped.
    std::string identity = resolved(candidate);
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(std::move(identity));
    prefixes.push_back(candidate);
  }
  return prefixes;
}

std::optional<std::string> find_game_log_on_linux(
    FileSystem& native, const std::optional<std::string>& configured_path) {
  if (configured_path && native.is_file(*configured_path)) return configured_path;

  const std::vector<std::string> user_names = prefix_user_names(native);
  std::vector<WinePrefixView> views;
  for (const std::string& prefix : find_wine_prefixes(native)) {
    views.emplace_back(native, prefix, user_names);
  }

  // A Windows path has a meaning only inside a prefix, so it is tried in each one. If none holds
  // the file, the search goes on as if nothing had been configured.
  if (configured_path && is_windows_path(*configured_path)) {
    for (WinePrefixView& view : views) {
      if (view.is_file(*configured_path)) return view.to_native(*configured_path);
    }
  }

  const HelperScriptSettings helper = read_helper_script_settings(native);
  // Resolved like the view's prefix below, because find_wine_prefixes may have kept another
  // spelling of the same folder.
  const std::string helper_prefix = helper.prefix ? resolved(*helper.prefix) : std::string{};
  for (WinePrefixView& view : views) {
    // The script's game folder is tried only in the script's own prefix, ahead of the general
    // search there. Prefixes earlier in the list have been searched by then, so a log in a
    // different WINEPREFIX wins.
    if (helper.game_folder && resolved(view.prefix()) == helper_prefix) {
      if (auto found = find_in_game_folder(native, view, *helper.game_folder)) return found;
    }
    // The configured path has already been tried above, so none is passed on.
    if (auto found = find_game_log(view, std::nullopt)) return view.to_native(*found);
  }
  return std::nullopt;
}

std::optional<std::string> find_game_log_on_this_system(
    FileSystem& files, const std::optional<std::string>& configured_path) {
  return find_game_log_on_linux(files, configured_path);
}

}  // namespace quorvane
