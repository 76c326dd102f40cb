#include "app/shell/page_host.h"

#include "app/shell/main_loop.h"
#include "common/log.h"
#include "platform/memory_release.h"

namespace tarnel::app::shell {

PageSchedule::Step PageSchedule::ready() {
  ready_ = true;
  if (keep_) return Step::Load;
  if (visible_ && !made_) {
    made_ = true;
    return Step::Make;
  }
  return Step::Nothing;
}

PageSchedule::Step PageSchedule::shown() {
  visible_ = true;
  rested_ = false;
  ++turn_;  // the delay of an earlier hide no longer counts
  if (ready_ && !made_) {
    made_ = true;
    return Step::Make;
  }
  return Step::Nothing;
}

uint64_t PageSchedule::hidden() {
  visible_ = false;
  return ++turn_;
}

PageSchedule::Step PageSchedule::waited(uint64_t turn) {
  if (keep_ || turn != turn_ || visible_ || rested_) return Step::Nothing;
  rested_ = true;
  if (!made_) return Step::Rest;
  made_ = false;
  return Step::Release;
}

namespace {

struct Wait {
  PageHost* host;
  uint64_t turn;
};

}  // namespace

PageHost::PageHost(MainWindow& window, Bridge& bridge, Drops& drops, const WebView::Options& options)
    : window_(window), bridge_(bridge), drops_(drops), options_(options), schedule_(options.automation) {
  TARNEL_ASSERT_MAIN_THREAD("PageHost");
  if (schedule_.made()) make();
  window_.on_visibility_change([this](bool visible) { on_visibility(visible); });
}

void PageHost::ready() {
  TARNEL_ASSERT_MAIN_THREAD("PageHost::ready");
  apply(schedule_.ready());
  // Started hidden: at rest from now on, as after a hide.
  if (!window_.visible()) wait();
}

void PageHost::release_if_hidden() {
  TARNEL_ASSERT_MAIN_THREAD("PageHost::release_if_hidden");
  apply(schedule_.waited_now());
}

void PageHost::on_visibility(bool visible) {
  if (wait_source_ != 0) {
    g_source_remove(wait_source_);
    wait_source_ = 0;
  }
  if (visible) {
    // Still inside the window's show, before its first frame: the view is
    // in place when the window is first drawn.
    apply(schedule_.shown());
    return;
  }
  wait();
}

void PageHost::wait() {
  if (wait_source_ != 0) g_source_remove(wait_source_);
  auto* wait = new Wait{this, schedule_.hidden()};
  wait_source_ = g_timeout_add_seconds_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kRestDelay.count()),
      [](gpointer data) -> gboolean {
        auto* wait = static_cast<Wait*>(data);
        wait->host->wait_source_ = 0;
        wait->host->apply(wait->host->schedule_.waited(wait->turn));
        return G_SOURCE_REMOVE;
      },
      wait, [](gpointer data) { delete static_cast<Wait*>(data); });
}

void PageHost::apply(PageSchedule::Step step) {
  switch (step) {
    case PageSchedule::Step::Nothing:
      return;
    case PageSchedule::Step::Make:
      make();
      view_->load_page();
      return;
    case PageSchedule::Step::Load:
      view_->load_page();
      return;
    case PageSchedule::Step::Release:
      release();
      rest();
      return;
    case PageSchedule::Step::Rest:
      rest();
      return;
  }
}

void PageHost::make() {
  const uint64_t generation = ++generation_;
  WebView::Options options = options_;
  options.on_crash = [this, generation] {
    // A later turn: the view finishes its own clean-up first.
    post_to_main_later([this, generation] {
      if (view_ && generation == generation_) view_->load_page();
    });
  };
  view_ = std::make_unique<WebView>(window_, std::move(options));
  bridge_.attach(view_->view(), view_->content());
  drops_.attach(GTK_WIDGET(view_->view()));
}

void PageHost::release() {
  log::get("tarnel_lib::webview")->info("the window has been hidden for a while: the page is released");
  bridge_.detach();
  view_.reset();
}

void PageHost::rest() {
  // Later: a released view's own clean-up runs on the main loop's next turn.
  post_to_main_later([] {
    platform::return_free_memory();
    platform::unmap_code_pages();
  });
}

}  // namespace tarnel::app::shell
