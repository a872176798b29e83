#pragma once

#include <functional>
#include <string>

#include "core/history_import.h"
#include "web_view_backend.h"

namespace quorvane {

// Carries an import's batches ("history-lines") and progress ("history-import")
// from the import's thread to the page, through the same batches as the log's
// lines: a reloaded page gets what the old one had not taken. The import itself
// keeps only a few batches with the page.
class HistoryLineEvents final : public HistoryImportSink {
 public:
  explicit HistoryLineEvents(WebViewBackend& backend) : backend_(backend) {}
  void deliver_lines(ImportedLines batch, std::function<void()> taken) override;
  void deliver_progress(std::string payload_json) override;

 private:
  WebViewBackend& backend_;
};

// The batch as the page gets it: the text log_lines_text makes of its lines,
// its header also naming the log's "path" and "channel", its place "index" of
// "logs", and whether it is the log's "last" batch. The bridge script turns it
// into the listeners' payload.
std::string history_lines_text(const ImportedLines& batch);

}  // namespace quorvane
