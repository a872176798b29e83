/*
 * Turns one line of JSON into a request whose id and args stay JSON text while cmd is decoded. The
 * SAX parser drives the callbacks of MemberTexts, which rebuild one top-level value at a time in a
 * shared buffer and file it under its name once complete. The depth of the bracket stack gives
 * each event its meaning: at 1 it concerns the request object itself, deeper it belongs to a
 * member's value. A callback returning false stops the parse, with the reason left in error.
 */
#include "request_line.h"

#include <map>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/json_string.h"

namespace quorvane {

namespace {

using nlohmann::json;

// Collects each member of the request object as compact JSON text, written back
// from the parser's events. A DOM would merge repeated keys inside "args", and the
// command handler must see those to reject a record with a repeated key.
class MemberTexts {
 public:
  std::map<std::string, std::string, std::less<>> members;
  std::string error;

  bool null() { return value("null"); }
  bool boolean(bool v) { return value(v ? "true" : "false"); }
  bool number_integer(json::number_integer_t v) { return value(std::to_string(v)); }
  bool number_unsigned(json::number_unsigned_t v) { return value(std::to_string(v)); }
  // The literal is kept as written, so 1.10 stays 1.10 instead of passing through a double.
  bool number_float(json::number_float_t, const json::string_t& literal) { return value(literal); }
  bool string(json::string_t& v) { return value(json_string(v)); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open('{', false); }
  bool start_array(std::size_t) { return open('[', true); }
  bool end_object() { return close('}'); }
  bool end_array() { return close(']'); }

  // At depth 1 the name is only held back until end_value files the text under it; deeper names go
  // into the text.
  bool key(json::string_t& name) {
    if (open_.size() == 1) {
      member_ = std::move(name);
      return true;
    }
    separate();
    append_json_string(text_, name);
    text_ += ':';
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) {
    return fail(e.what());
  }

 private:
  struct Frame {
    bool is_array;
    bool empty = true;
  };

  bool fail(std::string text) {
    error = std::move(text);
    return false;
  }

  // A comma before every member and element but the first.
  void separate() {
    Frame& frame = open_.back();
    if (!frame.empty) text_ += ',';
    frame.empty = false;
  }

  // In a nested object the comma is already written by key(), so only array elements need one
  // here.
  void begin_value() {
    if (open_.size() == 1) {
      text_.clear();
    } else if (open_.back().is_array) {
      separate();
    }
  }

  void end_value() {
    // A name repeated at the top level overwrites the earlier value.
    if (open_.size() == 1) members[member_] = text_;
  }

  bool value(std::string_view text) {
    if (open_.empty()) return fail("a request is a JSON object");
    begin_value();
    text_ += text;
    end_value();
    return true;
  }

  // The outermost brace is pushed but not written, since only member values are collected.
  bool open(char bracket, bool is_array) {
    if (open_.empty()) {
      if (is_array) return fail("a request is a JSON object");
    } else {
      begin_value();
      text_ += bracket;
    }
    open_.push_back({is_array});
    return true;
  }

  // Popping comes first so that end_value sees depth 1 when a member's own bracket closes: for
  // "args":{"a":[1]}, ']' leaves depth 2 and files nothing, '}' leaves 1 and files {"a":[1]}.
  bool close(char bracket) {
    open_.pop_back();
    if (open_.empty()) return true;
    text_ += bracket;
    end_value();
    return true;
  }

  std::vector<Frame> open_;
  std::string member_;
  std::string text_;
};

}  // namespace

RequestReading read_request(std::string_view line) {
  // nlohmann would take a NUL byte for the end of the line.
  if (line.find('\0') != std::string_view::npos) {
    return {std::nullopt, "null", "malformed request: NUL byte in the line"};
  }
  MemberTexts texts;
  if (!json::sax_parse(line.begin(), line.end(), &texts)) {
    // An id collected before the error is dropped, so the answer carries null.
    return {std::nullopt, "null", "malformed request: " + texts.error};
  }
  const auto member = [&](std::string_view name) -> std::optional<std::string> {
    const auto found = texts.members.find(name);
    if (found == texts.members.end()) return std::nullopt;
    return found->second;
  };
  const std::string id_json = member("id").value_or("null");
  // A missing cmd parses as null and fails the string check below.
  const json cmd = json::parse(member("cmd").value_or("null"));
  if (!cmd.is_string()) return {std::nullopt, id_json, "malformed request: \"cmd\" is no text"};
  return {Request{id_json, cmd.get<std::string>(), member("args").value_or("{}")}, id_json, {}};
}

}  // namespace quorvane
