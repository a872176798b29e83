#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "../platform/environment.h"
#include "../platform/file_system.h"

namespace quorvane {

// Which file is the game's current log: the configured path if it is a file,
// else the install folder named in the launcher's own logs combined with the
// channel folders (the launcher's folder is in "APPDATA"), else the usual
// install locations on drives C: to H:. Order alone decides; every failure just
// passes on to the next candidate.
std::optional<std::string> find_game_log(ReadableFileSystem& files, Environment& environment,
                                         const std::optional<std::string>& configured_path);

// How a system looks for the game's log, given the configured path.
using GameLogSearch =
    std::function<std::optional<std::string>(const std::optional<std::string>& configured_path)>;

// The first channel folder under the install folder that holds a "Game.log".
std::optional<std::string> find_in_channel_folders(ReadableFileSystem& files,
                                                   const std::string& install_folder);

// The install folder a launcher log's text mentions: the last valid candidate,
// or nullopt when it mentions none.
std::optional<std::string> find_install_folder(std::string_view launcher_log_text);

}  // namespace quorvane
