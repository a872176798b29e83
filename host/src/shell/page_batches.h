#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quorvane {

// The batches of events on their way to a page that confirms each, once its
// listeners have run and kept what they made of the batch. Nothing is posted
// before a document listens. A reload replaces the page at any moment: what the
// old document did not confirm may never have reached it (a web view drops what
// is posted while it navigates, and says nothing), or reached it and died with
// it before its reports were kept. So such a batch goes again, in order, to the
// next document once that one listens, unless its event's owner makes the new
// page's batches afresh (the log's lines, from the log's first byte): those are
// dropped, and the owner is told. UI thread only.
class PageBatches {
 public:
  // Hands `text`, the batch numbered `number`, to the page. The text is shared,
  // not copied: a web view may hold on to it while it goes across.
  using Text = std::shared_ptr<const std::string>;
  using Post = std::function<void(std::uint64_t number, const Text& text)>;

  explicit PageBatches(Post post) : post_(std::move(post)) {}

  // Adds a batch of `event`, posting it if a page listens; `taken` runs once a
  // page has confirmed it. The page gets "<event>\n<number>\n<payload lines>":
  // the number lets the bridge script run a batch posted twice only once.
  void add(std::string_view event, std::string payload_lines, std::function<void()> taken);
  // A page confirmed the batch `number` (an old document's late confirmation
  // counts too: it did keep the batch). False for a number not waiting here.
  bool confirm(std::uint64_t number);
  // A document listens: every batch not yet confirmed goes to it, in order,
  // but for one that replaces another those of the events with an owner set
  // below: they are dropped, their `taken` never run, and the owner's
  // `replaced` runs.
  void page_listening();
  // The document is being replaced or its process has ended.
  void page_gone() { listening_ = false; }
  void on_page_replaced(std::string event, std::function<void()> replaced) {
    replaced_.push_back({std::move(event), std::move(replaced)});
  }

  std::size_t unconfirmed() const { return batches_.size(); }

 private:
  struct Batch {
    std::uint64_t number;
    std::string event;
    Text text;
    std::function<void()> taken;
  };
  struct Owner {
    std::string event;
    std::function<void()> replaced;
  };
  Post post_;
  std::vector<Owner> replaced_;
  std::uint64_t next_number_ = 1;
  bool listening_ = false;
  bool listened_before_ = false;
  std::deque<Batch> batches_;
};

}  // namespace quorvane
