#include "settings_json.h"

#include <set>
#include <vector>

#include "json_string.h"

namespace quorvane {

using nlohmann::json;

namespace {

// Builds the value tree from nlohmann's SAX events, which lets it see what a DOM
// parse hides: a repeated record key (a std::map keeps only the last) and depth.
// `record_key` empty: the outermost object is the record; otherwise the record is
// that member of the outermost object.
class TreeBuilder {
 public:
  explicit TreeBuilder(std::string_view record_key) : record_key_(record_key) {}

  json& root() { return root_; }
  const std::string& error() const { return error_; }

  bool null() { return place(nullptr); }
  bool boolean(bool value) { return place(value); }
  bool number_integer(json::number_integer_t value) { return place(value); }
  bool number_unsigned(json::number_unsigned_t value) { return place(value); }
  bool number_float(json::number_float_t value, const json::string_t&) { return place(value); }
  bool string(json::string_t& value) { return place(std::move(value)); }
  bool binary(json::binary_t&) { return fail("binary values are not JSON"); }

  bool start_object(std::size_t) { return open(json::object()); }
  bool start_array(std::size_t) { return open(json::array()); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(json::string_t& name) {
    Frame& frame = open_.back();
    if (frame.is_record && is_cfg_key(name) && !frame.record_keys_seen.insert(name).second) {
      return fail("duplicate field `" + name + "`");
    }
    pending_key_ = std::move(name);
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& error) {
    // Drop nlohmann's "[json.exception.parse_error.101] " prefix; the rest says
    // what and where.
    std::string text = error.what();
    if (const auto end = text.find("] "); text.starts_with("[json.") && end != std::string::npos) {
      text.erase(0, end + 2);
    }
    return fail(text);
  }

 private:
  struct Frame {
    json* container;
    bool is_record;
    std::set<std::string, std::less<>> record_keys_seen;
  };

  bool fail(std::string text) {
    if (error_.empty()) error_ = std::move(text);
    return false;
  }

  json* place(json value) {
    if (open_.empty()) {
      root_ = std::move(value);
      return &root_;
    }
    json& container = *open_.back().container;
    if (container.is_array()) {
      container.push_back(std::move(value));
      return &container.back();
    }
    // A key repeated inside an object keeps its last value.
    json& member = container[pending_key_];
    member = std::move(value);
    return &member;
  }

  bool open(json empty) {
    if (static_cast<int>(open_.size()) >= max_json_depth) {
      return fail("nesting deeper than " + std::to_string(max_json_depth) + " levels");
    }
    const bool is_record =
        empty.is_object() &&
        (record_key_.empty() ? open_.empty()
                             : open_.size() == 1 && open_.front().container->is_object() &&
                                   pending_key_ == record_key_);
    // Open containers are always the last element of their parent, so their
    // addresses stay valid until they close.
    json* container = place(std::move(empty));
    open_.push_back({container, is_record, {}});
    return true;
  }

  bool close() {
    open_.pop_back();
    return true;
  }

  std::string record_key_;
  json root_;
  std::vector<Frame> open_;
  std::string pending_key_;
  std::string error_;
};

struct ParsedJson {
  std::optional<json> value;
  std::string error;
};

ParsedJson parse_json(std::string_view text, std::string_view record_key) {
  // nlohmann skips a byte-order mark on its own; the settings file must not have one.
  if (text.starts_with("\xEF\xBB\xBF")) return {std::nullopt, "byte-order mark at the start"};
  // nlohmann takes a NUL byte for the end of the input and would accept what follows.
  if (text.find('\0') != std::string_view::npos) return {std::nullopt, "NUL byte in the text"};
  TreeBuilder builder(record_key);
  const bool parsed = json::sax_parse(text.begin(), text.end(), &builder,
                                      json::input_format_t::json, /*strict=*/true);
  if (!parsed) return {std::nullopt, builder.error()};
  return {std::move(builder.root()), {}};
}

enum class Layout { pretty, compact };

void append_line_break(std::string& out, int level, Layout layout) {
  if (layout == Layout::compact) return;
  out += '\n';
  out.append(2 * static_cast<std::size_t>(level), ' ');
}

void append_value(std::string& out, const json& value, int level, Layout layout);

// One "key": value member of an object whose members stand at `level`.
void append_member(std::string& out, bool first, std::string_view key, const json& value, int level,
                   Layout layout) {
  if (!first) out += ',';
  append_line_break(out, level, layout);
  append_json_string(out, key);
  out += layout == Layout::pretty ? ": " : ":";
  append_value(out, value, level, layout);
}

void append_value(std::string& out, const json& value, int level, Layout layout) {
  switch (value.type()) {
    case json::value_t::object: {
      if (value.empty()) {
        out += "{}";
        return;
      }
      out += '{';
      bool first = true;
      for (const auto& [key, member] : value.items()) {
        append_member(out, first, key, member, level + 1, layout);
        first = false;
      }
      append_line_break(out, level, layout);
      out += '}';
      return;
    }
    case json::value_t::array: {
      if (value.empty()) {
        out += "[]";
        return;
      }
      out += '[';
      bool first = true;
      for (const json& element : value) {
        if (!first) out += ',';
        append_line_break(out, level + 1, layout);
        append_value(out, element, level + 1, layout);
        first = false;
      }
      append_line_break(out, level, layout);
      out += ']';
      return;
    }
    case json::value_t::string:
      append_json_string(out, value.get_ref<const std::string&>());
      return;
    default:
      // null, booleans and numbers; doubles in the shortest form that reads back
      // as the same double.
      out += value.dump();
      return;
  }
}

std::string write_cfg(const Cfg& cfg, Layout layout) {
  const json texts[] = {cfg.crew, cfg.crew_name, cfg.token, cfg.base,
                        cfg.log_path ? json(*cfg.log_path) : json(nullptr)};
  std::string out = "{";
  for (std::size_t i = 0; i < std::size(texts); ++i) {
    append_member(out, i == 0, cfg_keys[i], texts[i], 1, layout);
  }
  // brand last, referenced rather than copied
  append_member(out, false, cfg_keys[5], cfg.brand, 1, layout);
  append_line_break(out, 0, layout);
  out += '}';
  return out;
}

CfgReading read_record(ParsedJson parsed, std::string_view key) {
  if (!parsed.value) return {std::nullopt, std::move(parsed.error)};
  return read_cfg(key.empty() ? *parsed.value : parsed.value->at(std::string(key)));
}

}  // namespace

CfgReading read_settings_file_text(std::string_view text) {
  return read_record(parse_json(text, {}), {});
}

std::optional<CfgReading> read_cfg_argument(std::string_view args_json, std::string_view key) {
  ParsedJson parsed = parse_json(args_json, key);
  if (parsed.value && !(parsed.value->is_object() && parsed.value->contains(key))) {
    return std::nullopt;
  }
  return read_record(std::move(parsed), key);
}

std::string write_settings_file_text(const Cfg& cfg) { return write_cfg(cfg, Layout::pretty); }

std::string write_cfg_compact(const Cfg& cfg) { return write_cfg(cfg, Layout::compact); }

}  // namespace quorvane
