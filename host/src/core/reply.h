#pragma once

#include <functional>
#include <string>
#include <utility>

namespace quorvane {

// The answer to one call over the bridge (a host command or a facility operation).
struct Reply {
  enum class Kind { ok, error };
  Kind kind = Kind::ok;
  std::string body;  // ok: compact JSON; error: the error text

  static Reply ok(std::string json) { return {Kind::ok, std::move(json)}; }
  static Reply error(std::string text) { return {Kind::error, std::move(text)}; }
};

// Called exactly once per call, possibly later and from another thread.
using ReplyCallback = std::function<void(Reply)>;

}  // namespace quorvane
