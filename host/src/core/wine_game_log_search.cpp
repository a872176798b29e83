// The game-log search of a Linux player, whose game runs under Wine or Proton:
// discovery runs unchanged inside each prefix, through a view of the Windows
// machine the prefix emulates.
#include <algorithm>
#include <memory>
#include <utility>

#include "game_log_search.h"

namespace quorvane {
namespace {

bool is_windows_path(std::string_view path) {
  return path.size() >= 2 && path[1] == ':' &&
         ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
}

char ascii_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return ascii_lower(x) == ascii_lower(y);
         });
}

std::vector<std::string_view> split_components(std::string_view path) {
  std::vector<std::string_view> components;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("\\/", start);
    if (end == std::string_view::npos) end = path.size();
    if (end > start) components.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return components;
}

std::string native_join(const std::string& folder, std::string_view name) {
  std::string joined = folder;
  if (joined.empty() || joined.back() != '/') joined += '/';
  joined += name;
  return joined;
}

// The Windows machine that one Wine or Proton prefix emulates, seen through the
// native file system: paths are Windows paths ("C:\Users\..."), resolved through
// the prefix's drive links, so the game-log search runs unchanged inside it.
class WinePrefixView : public ReadableFileSystem {
 public:
  // `native` must outlive the view.
  WinePrefixView(ReadableFileSystem& native, std::string prefix);

  // The native path a Windows path names inside this prefix; nullopt when it is
  // not a drive path or a component on the way does not exist.
  std::optional<std::string> to_native(std::string_view windows_path);
  const std::string& prefix() const { return prefix_; }

  bool is_file(const std::string& path) override;
  bool is_directory(const std::string& path) override;
  std::optional<std::vector<std::string>> list_directory(const std::string& path) override;
  std::optional<std::string> read_file(const std::string& path) override;
  std::unique_ptr<OpenFile> open_for_tail(const std::string& path) override;
  std::optional<std::int64_t> last_written_ms(const std::string& path) override;
  std::optional<std::string> resolved_path(const std::string& path) override;
  std::string join_path(std::string_view folder, std::string_view name) override;

 private:
  std::optional<std::string> drive_root(char drive_letter);
  std::optional<std::string> find_entry(const std::string& folder, std::string_view name);

  ReadableFileSystem& native_;
  std::string prefix_;
};

WinePrefixView::WinePrefixView(ReadableFileSystem& native, std::string prefix)
    : native_(native), prefix_(std::move(prefix)) {}

// Wine keeps one link per drive in dosdevices ("c:" -> "../drive_c", "z:" -> "/").
// A prefix without that folder still has its C: drive in drive_c. The link is
// resolved, so a found log carries the path the user knows.
std::optional<std::string> WinePrefixView::drive_root(char drive_letter) {
  const std::string dosdevices = native_join(prefix_, "dosdevices");
  const std::string link = native_join(dosdevices, std::string{ascii_lower(drive_letter), ':'});
  if (native_.is_directory(link)) return native_.resolved_path(link).value_or(link);
  if (ascii_lower(drive_letter) == 'c' && !native_.is_directory(dosdevices)) {
    const std::string drive_c = native_join(prefix_, "drive_c");
    if (native_.is_directory(drive_c)) return drive_c;
  }
  return std::nullopt;
}

// Windows names are case-insensitive while the Linux folders Wine made keep their
// case, so an exact name that is missing is looked up again ignoring case.
std::optional<std::string> WinePrefixView::find_entry(const std::string& folder,
                                                      std::string_view name) {
  std::string exact = native_join(folder, name);
  if (native_.is_file(exact) || native_.is_directory(exact)) return exact;
  const auto entries = native_.list_directory(folder);
  if (!entries) return std::nullopt;
  for (const std::string& entry : *entries) {
    if (equal_ignoring_ascii_case(entry, name)) return native_join(folder, entry);
  }
  return std::nullopt;
}

std::optional<std::string> WinePrefixView::to_native(std::string_view windows_path) {
  if (!is_windows_path(windows_path)) return std::nullopt;
  std::optional<std::string> root = drive_root(windows_path[0]);
  if (!root) return std::nullopt;
  // As on Windows, ".." steps back one folder but never above the drive's root:
  // a path read from a launcher log must not lead out of the prefix's drive.
  std::vector<std::string> folders{std::move(*root)};
  for (std::string_view component : split_components(windows_path.substr(2))) {
    if (component == ".") continue;
    if (component == "..") {
      if (folders.size() > 1) folders.pop_back();
      continue;
    }
    std::optional<std::string> entry = find_entry(folders.back(), component);
    if (!entry) return std::nullopt;
    folders.push_back(std::move(*entry));
  }
  return folders.back();
}

bool WinePrefixView::is_file(const std::string& path) {
  const auto native = to_native(path);
  return native && native_.is_file(*native);
}

bool WinePrefixView::is_directory(const std::string& path) {
  const auto native = to_native(path);
  return native && native_.is_directory(*native);
}

std::optional<std::vector<std::string>> WinePrefixView::list_directory(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.list_directory(*native);
}

std::optional<std::string> WinePrefixView::read_file(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.read_file(*native);
}

std::unique_ptr<OpenFile> WinePrefixView::open_for_tail(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return nullptr;
  return native_.open_for_tail(*native);
}

std::optional<std::int64_t> WinePrefixView::last_written_ms(const std::string& path) {
  const auto native = to_native(path);
  if (!native) return std::nullopt;
  return native_.last_written_ms(*native);
}

// The search compares prefixes by their native paths and never asks the view to
// resolve a Windows path; none is resolved here.
std::optional<std::string> WinePrefixView::resolved_path(const std::string&) {
  return std::nullopt;
}

std::string WinePrefixView::join_path(std::string_view folder, std::string_view name) {
  std::string joined{folder};
  if (!joined.empty() && joined.back() != '\\' && joined.back() != '/') joined += '\\';
  joined += name;
  return joined;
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

}  // namespace quorvane
