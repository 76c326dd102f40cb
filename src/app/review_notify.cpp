/*
 * Decides under one mutex whether a grown count earns a notification, storing the count before any
 * check can return.
 */
#include "app/review_notify.h"

namespace tarnel::app {

bool ReviewNotifyState::take_rise(int64_t current, bool notifications_on, MonotonicClock::time_point now,
                                  const std::function<bool()>& focused) {
  std::lock_guard lock(mutex_);
  const int64_t previous = last_review_count_;
  last_review_count_ = current;
  if (current <= previous) return false;
  if (!notifications_on) return false;
  if (last_notified_) {
    if (now < *last_notified_) return false;
    auto waited = std::chrono::duration_cast<std::chrono::seconds>(now - *last_notified_);
    // The wait is cut to whole seconds: 899.9 s counts as 899 and is still too soon.
    if (waited < kReviewNotifyInterval) return false;
  }
  // Runs with mutex_ held, so the callback must not call back into this object.
  if (focused()) return false;
  last_notified_ = now;
  return true;
}

int64_t ReviewNotifyState::last_review_count() const {
  std::lock_guard lock(mutex_);
  return last_review_count_;
}

}  // namespace tarnel::app
