#include "serial_worker.h"

#include <utility>

namespace quorvane {

SerialWorker::SerialWorker() : thread_([this] { run(); }) {}

// A plain flag under the queue's mutex wakes the thread, not a stop token: the
// MinGW-w64 build's condition_variable_any lost the stop request's wake-up now
// and then, and the join then waited for ever.
SerialWorker::~SerialWorker() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  posted_.notify_one();
  thread_.join();
}

void SerialWorker::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
  }
  posted_.notify_one();
}

void SerialWorker::run() {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next();
  }
}

}  // namespace quorvane
