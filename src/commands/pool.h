// The one pool of threads for the commands' blocking work: approvals, undo,
// conversions, the report upload, the update check. The page's requests
// arrive on the window's thread, which must never wait for a file moved
// across devices or a network round trip, so that work runs here.
//
// Threads are started on demand, up to `max_threads`, and are named
// "tarnel-command". A thread with nothing to do for `idle_timeout` ends.
// With every thread busy a new job waits in order until one is free: an
// approval across devices can take minutes, so the cap is set well above
// what a user starts at once, and still bounds the threads a stuck mount
// can tie up.
//
// A job is expected to catch its own failures (the dispatcher answers every
// request itself); an exception that still escapes a job is logged and the
// thread goes on with the next one.
//
// The destructor waits for every queued and running job to finish.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

namespace tarnel::commands {

class BlockingPool {
 public:
  static constexpr size_t kDefaultMaxThreads = 16;
  static constexpr std::chrono::milliseconds kDefaultIdleTimeout{10'000};

  explicit BlockingPool(size_t max_threads = kDefaultMaxThreads,
                        std::chrono::milliseconds idle_timeout = kDefaultIdleTimeout);
  ~BlockingPool();
  BlockingPool(const BlockingPool&) = delete;
  BlockingPool& operator=(const BlockingPool&) = delete;

  // Queues `job`; starts a thread when none is idle and the cap allows.
  // Callable from any thread, also from a job.
  void post(std::function<void()> job);

  // Threads alive now (for tests and diagnostics).
  size_t thread_count() const;

 private:
  // Shared with the threads, so a thread that ends after the last job never
  // touches a destroyed pool.
  struct Shared {
    std::mutex mutex;
    std::condition_variable work;   // a job was queued, or the pool stops
    std::condition_variable ended;  // a thread ended
    std::deque<std::function<void()>> queue;
    size_t threads = 0;
    size_t idle = 0;
    bool stopping = false;
  };
  static void run(std::shared_ptr<Shared> shared, std::chrono::milliseconds idle_timeout);

  size_t max_threads_;
  std::chrono::milliseconds idle_timeout_;
  std::shared_ptr<Shared> shared_;
};

}  // namespace tarnel::commands
