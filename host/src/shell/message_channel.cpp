/*
 * Parses what the page posts and routes it: calls go to the handler, whose answers return through
 * the port, while "ready" and "taken" drive the event batches. Events from the host stay in those
 * batches until they are confirmed or dropped. A generation counter, raised when the page goes,
 * ties each answer to the document that asked.
 */
#include "message_channel.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cctype>
#include <utility>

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

// At most 15 digits, so 999999999999999 is the largest: std::stoull cannot overflow, and a
// JavaScript number holds the value exactly.
bool is_number(std::string_view text) {
  return !text.empty() && text.size() <= 15 && std::all_of(text.begin(), text.end(), [](char c) {
    return std::isdigit(static_cast<unsigned char>(c));
  });
}

}  // namespace

MessageChannel::MessageChannel(CallHandler handle_call, PagePort& port)
    : handle_call_(std::move(handle_call)),
      port_(port),
      // A post the web view refuses leaves the batch for the next document, as
      // one lost in a navigation does.
      batches_([this](std::uint64_t, const PageBatches::Text& text) { port_.post_text(text); }) {}

void MessageChannel::page_message(std::string_view page_uri, std::string_view message) {
  if (message == "ready") {
    batches_.page_listening();
    return;
  }
  std::string_view kind;
  std::string_view number;
  if (!take_field(message, kind)) return;
  if (kind == "taken") {
    if (is_number(message)) batches_.confirm(std::stoull(std::string(message)));
    return;
  }
  if (kind != "call" || !take_field(message, number) || !is_number(number)) return;
  // Of "call\n7\nname\n{}" the two fields taken leave "name\n{}" for the handler. The number is
  // copied because the answer may come after the message's buffer is gone.
  handle_call_(page_uri, message,
               [this, generation = page_generation_, id = std::string(number)](const Reply& reply) {
                 if (generation != page_generation_) return;
                 std::string answer = "{\"id\":" + id;
                 if (reply.kind == Reply::Kind::ok) {
                   // The body goes in unquoted and unchecked, so it must already be JSON text.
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
  batches_.add(event, std::move(payload_lines), std::move(taken));
}

void MessageChannel::on_page_replaced(std::string event, std::function<void()> replaced) {
  batches_.on_page_replaced(std::move(event), std::move(replaced));
}

void MessageChannel::page_gone() {
  // A call made in generation 0 and answered after this finds 1 and posts nothing.
  ++page_generation_;
  batches_.page_gone();
}

}  // namespace quorvane
