#include "page_batches.h"

#include <algorithm>
#include <utility>

namespace quorvane {

void PageBatches::add(std::string_view event, std::string payload_lines,
                      std::function<void()> taken) {
  const std::string number = std::to_string(next_number_);
  std::string text;
  text.reserve(event.size() + number.size() + 2 + payload_lines.size());
  text.append(event).append("\n").append(number).append("\n").append(payload_lines);
  // Freed before the web view takes the text: a megabyte batch would otherwise
  // be held twice over while it goes across.
  std::string().swap(payload_lines);
  batches_.push_back({next_number_++, std::string(event),
                      std::make_shared<const std::string>(std::move(text)), std::move(taken)});
  if (listening_) post_(batches_.back().number, batches_.back().text);
}

bool PageBatches::confirm(std::uint64_t number) {
  auto batch = std::find_if(batches_.begin(), batches_.end(),
                            [number](const Batch& entry) { return entry.number == number; });
  if (batch == batches_.end()) return false;
  std::function<void()> taken = std::move(batch->taken);
  batches_.erase(batch);
  // May add the next batch at once.
  taken();
  return true;
}

// Everything unconfirmed, also when a page already listened: a document can
// announce itself late, after the next navigation has begun, and what was posted
// to it then is lost. A repeat costs little (the bridge script runs a batch once
// per document); waiting for a confirmation that cannot come would stop the
// batches for good.
void PageBatches::page_listening() {
  listening_ = true;
  if (listened_before_) {
    for (const Owner& owner : replaced_) {
      std::erase_if(batches_, [&owner](const Batch& batch) { return batch.event == owner.event; });
    }
    for (const Owner& owner : replaced_) owner.replaced();
  }
  listened_before_ = true;
  for (const Batch& batch : batches_) post_(batch.number, batch.text);
}

}  // namespace quorvane
