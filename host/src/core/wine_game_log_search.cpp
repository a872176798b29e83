#include "wine_game_log_search.h"

#include <algorithm>
#include <utility>

#include "game_log_discovery.h"
#include "wine_prefix_view.h"

namespace quorvane {
namespace {

bool is_windows_path(const std::string& path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

// The helper script keeps one path per file, on its first line.
std::optional<std::string> read_first_line(ReadableFileSystem& native, const std::string& path) {
  const auto text = native.read_file(path);
  if (!text) return std::nullopt;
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

HelperScriptSettings read_helper_script_settings(ReadableFileSystem& native,
                                                 Environment& environment) {
  std::optional<std::string> config_home = environment.variable("XDG_CONFIG_HOME");
  if (!config_home || config_home->empty()) {
    const auto home = environment.variable("HOME");
    if (!home) return {};
    config_home = native.join_path(*home, ".config");
  }
  const std::string folder = native.join_path(*config_home, "starcitizen-lug");
  return {read_first_line(native, native.join_path(folder, "winedir.conf")),
          read_first_line(native, native.join_path(folder, "gamedir.conf"))};
}

// Steam may reach the same library through a link (~/.steam/steam is usually
// one), so prefixes are compared by their resolved folder.
std::string resolved(ReadableFileSystem& native, const std::string& path) {
  return native.resolved_path(path).value_or(path);
}

std::vector<std::string> proton_prefixes(ReadableFileSystem& native,
                                         const std::string& compatdata) {
  std::vector<std::string> prefixes;
  auto app_ids = native.list_directory(compatdata);
  if (!app_ids) return prefixes;
  std::sort(app_ids->begin(), app_ids->end());
  for (const std::string& app_id : *app_ids) {
    prefixes.push_back(native.join_path(native.join_path(compatdata, app_id), "pfx"));
  }
  return prefixes;
}

std::vector<std::string> prefix_user_names(Environment& environment) {
  std::vector<std::string> names;
  for (const char* variable : {"USER", "LOGNAME"}) {
    const auto name = environment.variable(variable);
    if (name && !name->empty() && std::find(names.begin(), names.end(), *name) == names.end()) {
      names.push_back(*name);
    }
  }
  // A systemd user service or an autostart entry may start us without USER or
  // LOGNAME; Wine then names the prefix user after the password database, so do we.
  if (names.empty()) {
    if (auto name = environment.login_name()) names.push_back(std::move(*name));
  }
  names.push_back("steamuser");  // Proton's user in every prefix
  return names;
}

// The helper script writes the game folder as a Linux path; a Windows path in
// its place is taken inside the prefix.
std::vector<std::string> find_in_game_folder(ReadableFileSystem& native, WinePrefixView& prefix,
                                             const std::string& game_folder) {
  if (!is_windows_path(game_folder)) return find_in_channel_folders(native, game_folder);
  std::vector<std::string> logs;
  for (const std::string& found : find_in_channel_folders(prefix, game_folder)) {
    if (auto log = prefix.to_native(found)) logs.push_back(std::move(*log));
  }
  return logs;
}

void add_new(std::vector<std::string>& logs, const std::vector<std::string>& found) {
  for (const std::string& log : found) {
    if (std::find(logs.begin(), logs.end(), log) == logs.end()) logs.push_back(log);
  }
}

// What a program inside the prefix finds in its environment, as far as the
// search asks: "APPDATA", which a Linux session does not set, is the roaming
// folder of the first prefix user that has one.
class PrefixEnvironment : public Environment {
 public:
  PrefixEnvironment(Environment& native, WinePrefixView& prefix,
                    const std::vector<std::string>& user_names)
      : native_(native), prefix_(prefix), user_names_(user_names) {}

  std::optional<std::string> variable(const std::string& name) override {
    if (name != "APPDATA") return native_.variable(name);
    if (auto value = native_.variable(name)) return value;
    for (const std::string& user : user_names_) {
      std::string roaming = "C:\\users\\" + user + "\\AppData\\Roaming";
      if (prefix_.is_directory(roaming)) return roaming;
    }
    return std::nullopt;
  }

  std::optional<std::string> login_name() override { return native_.login_name(); }

 private:
  Environment& native_;
  WinePrefixView& prefix_;
  const std::vector<std::string>& user_names_;
};

}  // namespace

std::vector<std::string> find_wine_prefixes(ReadableFileSystem& native, Environment& environment) {
  std::vector<std::string> candidates;
  if (auto wineprefix = environment.variable("WINEPREFIX")) {
    candidates.push_back(*wineprefix);
  }
  if (auto helper_prefix = read_helper_script_settings(native, environment).prefix) {
    candidates.push_back(*helper_prefix);
  }
  if (const auto home = environment.variable("HOME")) {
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
    std::string identity = resolved(native, candidate);
    if (std::find(seen.begin(), seen.end(), identity) != seen.end()) continue;
    seen.push_back(std::move(identity));
    prefixes.push_back(candidate);
  }
  return prefixes;
}

GameLogs find_game_logs_under_wine(ReadableFileSystem& native, Environment& environment,
                                   const std::optional<std::string>& configured_path) {
  if (configured_path && native.is_file(*configured_path)) return {configured_path, {}};

  std::vector<WinePrefixView> views;
  for (const std::string& prefix : find_wine_prefixes(native, environment)) {
    views.emplace_back(native, prefix);
  }

  if (configured_path && is_windows_path(*configured_path)) {
    for (WinePrefixView& view : views) {
      if (!view.is_file(*configured_path)) continue;
      if (auto log = view.to_native(*configured_path)) return {std::move(log), {}};
    }
  }

  const HelperScriptSettings helper = read_helper_script_settings(native, environment);
  const std::string helper_prefix =
      helper.prefix ? resolved(native, *helper.prefix) : std::string{};
  const std::vector<std::string> user_names = prefix_user_names(environment);
  GameLogs logs;
  for (WinePrefixView& view : views) {
    if (helper.game_folder && resolved(native, view.prefix()) == helper_prefix) {
      add_new(logs.found, find_in_game_folder(native, view, *helper.game_folder));
    }
    PrefixEnvironment prefix_environment(environment, view, user_names);
    std::vector<std::string> in_prefix;
    for (const std::string& found : find_game_logs(view, prefix_environment)) {
      if (auto log = view.to_native(found)) in_prefix.push_back(std::move(*log));
    }
    add_new(logs.found, in_prefix);
  }
  logs.followed = pick_game_log(native, logs.found);
  return logs;
}

std::optional<std::string> find_game_log_under_wine(
    ReadableFileSystem& native, Environment& environment,
    const std::optional<std::string>& configured_path) {
  return find_game_logs_under_wine(native, environment, configured_path).followed;
}

}  // namespace quorvane
