// The command pool's threads: each takes queued jobs in order and ends after
// an idle spell or when the pool stops with nothing left to do.
#include "commands/pool.h"

#include <exception>
#include <thread>

#include "common/log.h"
#include "common/panic_hook.h"
#include "platform/threads.h"

namespace tarnel::commands {

BlockingPool::BlockingPool(size_t max_threads, std::chrono::milliseconds idle_timeout)
    : max_threads_(max_threads == 0 ? 1 : max_threads),
      idle_timeout_(idle_timeout),
      shared_(std::make_shared<Shared>()) {}

BlockingPool::~BlockingPool() {
  std::unique_lock lock(shared_->mutex);
  shared_->stopping = true;
  shared_->work.notify_all();
  shared_->ended.wait(lock, [&] { return shared_->threads == 0; });
}

void BlockingPool::post(std::function<void()> job) {
  std::lock_guard lock(shared_->mutex);
  shared_->queue.push_back(std::move(job));
  // Idle threads that have not yet woken for earlier jobs are spoken for.
  if (shared_->idle >= shared_->queue.size() || shared_->threads >= max_threads_) {
    shared_->work.notify_one();
    return;
  }
  ++shared_->threads;
  platform::start_program_thread([shared = shared_, idle = idle_timeout_] { run(shared, idle); }).detach();
}

size_t BlockingPool::thread_count() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

void BlockingPool::run(std::shared_ptr<Shared> shared, std::chrono::milliseconds idle_timeout) {
  platform::set_current_thread_name("tarnel-command");
  std::unique_lock lock(shared->mutex);
  while (true) {
    if (shared->queue.empty()) {
      if (shared->stopping) break;
      ++shared->idle;
      const bool woke = shared->work.wait_for(lock, idle_timeout,
                                              [&] { return !shared->queue.empty() || shared->stopping; });
      --shared->idle;
      if (!woke) break;
      continue;
    }
    std::function<void()> job = std::move(shared->queue.front());
    shared->queue.pop_front();
    lock.unlock();
    try {
      job();
    } catch (const std::exception& failure) {
      report_escaped_exception();
      log::get("tarnel_lib::commands")
          ->error("a command job ended in an exception: {}", log::error_text(failure.what()));
    } catch (...) {
      report_escaped_exception();
      log::get("tarnel_lib::commands")->error("a command job ended in an unknown exception");
    }
    job = nullptr;  // its captures go before the thread counts as free
    lock.lock();
  }
  --shared->threads;
  shared->ended.notify_all();
}

}  // namespace tarnel::commands
