#include "page_batches.h"

#include <algorithm>
#include <utility>

namespace quorvane {

void PageBatches::add(std::string text, std::function<void()> taken) {
  batches_.push_back(
      {next_number_++, std::make_shared<const std::string>(std::move(text)), std::move(taken)});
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
// to it then is lost. A repeat costs little; waiting for a confirmation that
// cannot come would stop the batches for good.
void PageBatches::page_listening() {
  listening_ = true;
  for (const Batch& batch : batches_) post_(batch.number, batch.text);
}

}  // namespace quorvane
