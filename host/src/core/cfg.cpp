/*
 * Turns a parsed JSON value into a settings record, or into an error text that names the wrong
 * value and its key. read_cfg fills a fresh record and leaves at the first wrong type, so a
 * half-read record never reaches the caller. The four texts are checked first, then logPath, then
 * brand, which takes a value of whatever type.
 */
#include "cfg.h"

#include <algorithm>

namespace quorvane {

namespace {

// How a wrong value is named in an error text.
std::string describe(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::null:
      return "null";
    case nlohmann::json::value_t::boolean:
      return "boolean `" + value.dump() + "`";
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
      return "integer `" + value.dump() + "`";
    case nlohmann::json::value_t::number_float:
      return "floating point `" + value.dump() + "`";
    case nlohmann::json::value_t::string:
      // dump() brings the quotes and escapes itself, so no backquotes are added.
      return "string " + value.dump();
    case nlohmann::json::value_t::array:
      return "array";
    default:
      return "object";
  }
}

CfgReading invalid(const nlohmann::json& value, std::string_view expected, std::string_view key) {
  return {std::nullopt, "invalid type: " + describe(value) + ", expected " + std::string(expected) +
                            " at key `" + std::string(key) + "`"};
}

}  // namespace

bool is_cfg_key(std::string_view key) {
  return std::find(cfg_keys.begin(), cfg_keys.end(), key) != cfg_keys.end();
}

CfgReading read_cfg(const nlohmann::json& value) {
  if (!value.is_object()) {
    return {std::nullopt, "invalid type: " + describe(value) + ", expected a settings record"};
  }
  Cfg cfg;
  const std::pair<std::string_view, std::string*> texts[] = {{"crew", &cfg.crew},
                                                             {"crewName", &cfg.crew_name},
                                                             {"token", &cfg.token},
                                                             {"base", &cfg.base}};
  // The order of the pairs decides which mistake is reported when there are several: with base set
  // to 2 and crew set to 1, the error names crew and the integer 1. An explicit null is a wrong
  // type here, unlike for logPath.
  for (const auto& [key, field] : texts) {
    const auto member = value.find(key);
    if (member == value.end()) continue;
    if (!member->is_string()) return invalid(*member, "a string", key);
    *field = member->get<std::string>();
  }
  if (const auto log_path = value.find("logPath"); log_path != value.end()) {
    if (log_path->is_string()) {
      cfg.log_path = log_path->get<std::string>();
    } else if (!log_path->is_null()) {
      return invalid(*log_path, "a string or null", "logPath");
    }
  }
  if (const auto brand = value.find("brand"); brand != value.end()) cfg.brand = *brand;
  return {std::move(cfg), {}};
}

}  // namespace quorvane
