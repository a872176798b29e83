#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace quorvane {

// The settings record. The host reads only `log_path`; everything else belongs to
// the page and is kept as given. Objects inside `brand` keep their keys in ascending
// byte order (nlohmann::json's std::map), numbers as 64-bit integers or doubles.
// (clang-tidy finds a throw inside nlohmann::json's own move, as in every struct
// that holds a json.)
struct Cfg {  // NOLINT(bugprone-exception-escape)
  std::string crew;
  std::string crew_name;
  std::string token;
  std::string base;
  std::optional<std::string> log_path;
  nlohmann::json brand;  // null by default

  bool operator==(const Cfg&) const = default;
};

// The record's JSON keys, in the order they are written.
inline constexpr std::array<std::string_view, 6> cfg_keys = {"crew", "crewName", "token",
                                                             "base", "logPath",  "brand"};

bool is_cfg_key(std::string_view key);

// A record read from JSON, or what is wrong with it and where.
struct CfgReading {
  std::optional<Cfg> cfg;
  std::string error;  // set exactly when cfg is empty
};

// Applies the reading rules to a parsed value: missing keys take their default,
// other keys are skipped, a wrong type anywhere makes the whole record invalid.
// Repeated keys are caught while parsing (settings_json), before this.
CfgReading read_cfg(const nlohmann::json& value);

}  // namespace quorvane
