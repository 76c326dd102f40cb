// When a rise in the review queue earns a desktop notification: only a
// strict rise over the count at the last look, only with the setting on, at
// most once every 900 whole seconds on the monotonic clock, and never while
// the user is looking at the main window. Every look records the new count,
// so a rise that was not announced then is never announced later.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

namespace tarnel::app {

using MonotonicClock = std::chrono::steady_clock;

inline constexpr std::chrono::seconds kReviewNotifyInterval{900};

class ReviewNotifyState {
 public:
  explicit ReviewNotifyState(int64_t baseline) : last_review_count_(baseline) {}

  // One look at the queue: records `current` and answers whether to notify
  // now (then the notification time moves to `now`). `focused` is asked only
  // when the other checks pass. One look at a time, from any thread.
  bool take_rise(int64_t current, bool notifications_on, MonotonicClock::time_point now,
                 const std::function<bool()>& focused);

  int64_t last_review_count() const;

 private:
  mutable std::mutex mutex_;
  int64_t last_review_count_;
  std::optional<MonotonicClock::time_point> last_notified_;
};

}  // namespace tarnel::app
