#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>

namespace quorvane {

// The batches of events on their way to a page that confirms each. A reload
// replaces the page at any moment: what the old document did not confirm may
// never have reached it (a web view drops what is posted while it navigates, and
// says nothing). Such a batch goes again, in order, to the next document once
// that one listens; nothing is posted before then. A batch leaves only when a
// document confirms it, so every batch reaches a page once and in order, however
// often the page is replaced. UI thread only.
class PageBatches {
 public:
  // Hands `text`, the batch numbered `number`, to the page. The text is shared,
  // not copied: a web view may hold on to it while it goes across.
  using Text = std::shared_ptr<const std::string>;
  using Post = std::function<void(std::uint64_t number, const Text& text)>;

  explicit PageBatches(Post post) : post_(std::move(post)) {}

  // The number the next batch added will carry.
  std::uint64_t next_number() const { return next_number_; }
  // Adds the batch numbered next_number(), posting it if a page listens;
  // `taken` runs once a page has confirmed it.
  void add(std::string text, std::function<void()> taken);
  // A page confirmed the batch `number` (an old document's late confirmation
  // counts too: it did run the batch). False for a number not waiting here.
  bool confirm(std::uint64_t number);
  // A new document listens: every batch not yet confirmed goes to it, in order.
  void page_listening();
  // The document is being replaced or its process has ended.
  void page_gone() { listening_ = false; }

  std::size_t unconfirmed() const { return batches_.size(); }

 private:
  struct Batch {
    std::uint64_t number;
    Text text;
    std::function<void()> taken;
  };
  Post post_;
  std::uint64_t next_number_ = 1;
  bool listening_ = false;
  std::deque<Batch> batches_;
};

}  // namespace quorvane
