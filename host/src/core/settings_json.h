#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "cfg.h"

namespace quorvane {

// Objects and arrays may nest this deep, counting the outermost value; one more
// level is an error.
inline constexpr int max_json_depth = 127;

// Reads the settings file's text: UTF-8, exactly one JSON value with only space,
// tab, CR and LF around it, no byte-order mark, one of the six keys at most once.
CfgReading read_settings_file_text(std::string_view text);

// Reads the record under `key` in a command's argument object by the same rules.
// nullopt when the arguments are an object without that key (or no object at all).
std::optional<CfgReading> read_cfg_argument(std::string_view args_json, std::string_view key);

// The settings file layout: one key per line, two spaces per level, no line break
// after the final "}".
std::string write_settings_file_text(const Cfg& cfg);
// The same record on one line, as the page receives it.
std::string write_cfg_compact(const Cfg& cfg);

}  // namespace quorvane
