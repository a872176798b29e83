#include "serial_worker.h"

#include <utility>

namespace quorvane {

SerialWorker::SerialWorker() : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

// The jthread asks the thread to stop, which wakes it, and joins it.
SerialWorker::~SerialWorker() = default;

void SerialWorker::post(std::function<void()> task) {
  {
    const std::lock_guard lock(mutex_);
    waiting_.push_back(std::move(task));
  }
  posted_.notify_one();
}

void SerialWorker::run(std::stop_token stop) {
  for (;;) {
    std::function<void()> next;
    {
      std::unique_lock lock(mutex_);
      posted_.wait(lock, stop, [this] { return !waiting_.empty(); });
      if (stop.stop_requested()) return;
      next = std::move(waiting_.front());
      waiting_.pop_front();
    }
    next();
  }
}

}  // namespace quorvane
