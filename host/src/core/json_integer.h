#pragma once

#include <concepts>
#include <optional>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

namespace quorvane {

// The integer a JSON value from outside (a file, the page) holds, when T can
// take it: any other number converted straight to T (a fraction, 1.7e22, a
// negative count) is undefined or wraps. nullopt for a number out of T's range,
// one with a fraction or exponent, or no number at all.
template <std::integral T>
std::optional<T> json_integer(const nlohmann::json& value) {
  if (value.is_number_unsigned()) {
    const auto number = value.get<nlohmann::json::number_unsigned_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  } else if (value.is_number_integer()) {
    const auto number = value.get<nlohmann::json::number_integer_t>();
    if (std::in_range<T>(number)) return static_cast<T>(number);
  }
  return std::nullopt;
}

// The same for the member `key` of an object, for readers that refuse the whole
// object: throws json::exception, as at() does for a missing member.
template <std::integral T>
T json_integer_at(const nlohmann::json& object, const std::string& key) {
  if (const std::optional<T> number = json_integer<T>(object.at(key))) return *number;
  throw nlohmann::json::type_error::create(302, "\"" + key + "\" is not an integer in range",
                                           nullptr);
}

// The same for a member that may be left out, which then counts as `absent`.
template <std::integral T>
T json_integer_at(const nlohmann::json& object, const std::string& key, T absent) {
  return object.contains(key) ? json_integer_at<T>(object, key) : absent;
}

}  // namespace quorvane
