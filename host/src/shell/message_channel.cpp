#include "message_channel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>


namespace quorvane {

namespace {

// Splits off the text up to the next line feed; false when there is none.
bool take_field(std::string_view& rest, std::string_view& field) {
  const std::size_t end = rest.find('\n');
  if (end == std::string_view::npos) return false;
  field = rest.substr(0, end);
  rest.remove_prefix(end + 1);
  return true;
}

bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 15 &&
         std::all_of(text.begin(), text.end(),
                     [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

}  // namespace

void MessageChannel::page_message(std::string_view page_uri, std::string_view message) {
  std::string_view kind;
  std::string_view number;
  if (!take_field(message, kind)) return;
  if (kind == "taken") {
    number = message;
    auto batch = std::find_if(batches_with_page_.begin(), batches_with_page_.end(),
                              [number](const auto& entry) {
                                return std::to_string(entry.first) == number;
                              });
    if (batch == batches_with_page_.end()) return;  // a page gone since
    std::function<void()> taken = std::move(batch->second);
    batches_with_page_.erase(batch);
    taken();
    return;
  }
  if (kind != "call" || !take_field(message, number) || !is_number(number)) return;
  handle_call_(page_uri, message,
               [this, generation = page_generation_, id = std::string(number)](const Reply& reply) {
                 if (generation != page_generation_) return;
                 std::string answer = "{\"id\":" + id;
                 if (reply.kind == Reply::Kind::ok) {
                   answer += ",\"ok\":" + reply.body + "}";
                 } else {
                   // Error texts come from the system too: not always UTF-8.
                   answer += ",\"err\":" +
                             nlohmann::json(reply.body)
                                 .dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) +
                             "}";
                 }
                 port_.post_json(answer);
               });
}

void MessageChannel::emit_event(std::string_view event, std::string payload_lines,
                                std::function<void()> taken) {
  const std::uint64_t batch = next_batch_++;
  batches_with_page_.emplace_back(batch, std::move(taken));
  std::string text;
  text.reserve(event.size() + 24 + payload_lines.size());
  text.append(event).append("\n").append(std::to_string(batch)).append("\n").append(payload_lines);
  payload_lines = {};
  if (!port_.post_text(text)) {
    // Never with the page: the queue sends the next batch instead of waiting.
    std::function<void()> not_taken = std::move(batches_with_page_.back().second);
    batches_with_page_.pop_back();
    not_taken();
  }
}

void MessageChannel::page_gone() {
  ++page_generation_;
  // Taken callbacks may emit again (the queue drains on): take them all first.
  auto lost = std::move(batches_with_page_);
  batches_with_page_.clear();
  for (auto& [batch, taken] : lost) taken();
}

}  // namespace quorvane
