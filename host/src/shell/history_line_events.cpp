/*
 * Sends an import's batches and progress to the page as events, each through a task dispatched to
 * the backend. A batch's text is built before that, on the calling thread, so the task only moves
 * it on.
 */
#include "history_line_events.h"

#include <utility>

#include "core/json_string.h"
#include "log_line_queue.h"

namespace quorvane {

std::string history_lines_text(const ImportedLines& batch) {
  std::string text = log_lines_text({batch.lines});
  std::string more = R"(,"path":)";
  append_json_string(more, batch.log.path);
  more += R"(,"channel":)";
  append_json_string(more, batch.log.channel);
  more += R"(,"index":)" + std::to_string(batch.index) + R"(,"logs":)" +
          std::to_string(batch.count) + R"(,"last":)" + (batch.last ? "true" : "false");
  // Into the header, the text's first line, before its closing brace.
  const std::size_t header_end = text.find('\n');
  // A batch without lines has no line feed: the brace is then the text's last character.
  text.insert((header_end == std::string::npos ? text.size() : header_end) - 1, more);
  return text;
}

void HistoryLineEvents::deliver_lines(ImportedLines batch, std::function<void()> taken) {
  backend_.dispatch([this, text = history_lines_text(batch), taken = std::move(taken)]() mutable {
    backend_.emit_event("history-lines", std::move(text), std::move(taken));
  });
}

void HistoryLineEvents::deliver_progress(std::string payload_json) {
  backend_.dispatch([this, payload = std::move(payload_json)]() mutable {
    // `taken` does nothing but must not be empty: PageBatches::confirm calls it unchecked.
    backend_.emit_event("history-import", std::move(payload), [] {});
  });
}

}  // namespace quorvane
