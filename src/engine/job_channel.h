// The bounded queue between the engine's producers (stabilizer, start-up
// recovery, folder scan, the retry command) and the one worker. Its capacity
// is what keeps a burst of files or a large scan from queueing without
// limit: blocking producers wait for the worker, the others are told "full".
// It also counts the messages sent and not yet finished by the receiver, so
// the status can tell files waiting for the worker or in its hands.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace tarnel::engine {

enum class SendStatus { Sent, Full, Closed };

template <class T>
class BoundedChannel {
 public:
  explicit BoundedChannel(size_t capacity) : capacity_(capacity) {}

  // Never waits. On Full or Closed the message is handed back in `message`.
  SendStatus try_send(T& message) {
    std::lock_guard lock(mutex_);
    if (closed_) return SendStatus::Closed;
    if (queue_.size() >= capacity_) return SendStatus::Full;
    queue_.push_back(std::move(message));
    unfinished_ += 1;
    not_empty_.notify_one();
    return SendStatus::Sent;
  }

  // Waits while the channel is full; false only when it is (or becomes)
  // closed, and then the message is dropped.
  bool send(T message) {
    std::unique_lock lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || queue_.size() < capacity_; });
    if (closed_) return false;
    queue_.push_back(std::move(message));
    unfinished_ += 1;
    not_empty_.notify_one();
    return true;
  }

  // Waits at most `timeout` for a message. None on a time-out, or when the
  // channel is closed and empty (see closed()).
  std::optional<T> receive_for(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    not_empty_.wait_for(lock, timeout, [&] { return closed_ || !queue_.empty(); });
    if (queue_.empty()) return std::nullopt;
    T message = std::move(queue_.front());
    queue_.pop_front();
    not_full_.notify_one();
    return message;
  }

  // Ends the channel for producers and, once drained, for the receiver.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

  bool closed() const {
    std::lock_guard lock(mutex_);
    return closed_;
  }

  size_t size() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
  }

  // The receiver is done with one message it took.
  void finished() {
    std::lock_guard lock(mutex_);
    if (unfinished_ > 0) unfinished_ -= 1;
  }

  // Messages sent and not yet finished: queued, or taken and still worked on.
  size_t unfinished() const {
    std::lock_guard lock(mutex_);
    return unfinished_;
  }

 private:
  const size_t capacity_;
  mutable std::mutex mutex_;
  std::condition_variable not_empty_;
  std::condition_variable not_full_;
  std::deque<T> queue_;
  size_t unfinished_ = 0;
  bool closed_ = false;
};

}  // namespace tarnel::engine
