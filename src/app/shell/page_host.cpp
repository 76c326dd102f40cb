/*
 * Makes and releases the window's web view as the window is shown and hidden. PageSchedule only
 * decides: it turns each event into a Step and touches no GTK, while PageHost feeds it the events
 * and carries the steps out in apply(). A hide starts a timer; when it ends, the page is asked by
 * script for its state, held back while it has work, and released once the state is stored. Timers
 * and script callbacks carry a bare pointer to the host, which therefore has to outlive them.
 */
#include "app/shell/page_host.h"

#include "app/shell/main_loop.h"
#include "common/log.h"
#include "platform/memory_release.h"

namespace tarnel::app::shell {

PageSchedule::Step PageSchedule::ready() {
  ready_ = true;
  // The kept view already exists by now, made by PageHost's constructor, and only its page is
  // still to be loaded.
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
  leaving_ = false;
  ++turn_;  // the delay of an earlier hide no longer counts
  if (ready_ && !made_) {
    made_ = true;
    return Step::Make;
  }
  return Step::Nothing;
}

// Shows and hides share one counter: a first hide answers 1, a show moves it to 2 and the next
// hide answers 3, so waited(1) no longer matches and does nothing.
uint64_t PageSchedule::hidden() {
  visible_ = false;
  return ++turn_;
}

PageSchedule::Step PageSchedule::waited(uint64_t turn) {
  if (keep_ || turn != turn_ || visible_ || rested_) return Step::Nothing;
  // Set before the page has agreed to go, so a second waited() for the same hide does not start
  // another leave; only shown() clears it.
  rested_ = true;
  if (!made_) return Step::Rest;
  leaving_ = true;
  return Step::Leave;
}

// shown() clears leaving_, so an answer that arrives after the window is back releases nothing.
// Clearing made_ lets the next show make a fresh view.
PageSchedule::Step PageSchedule::left() {
  if (!leaving_) return Step::Nothing;
  leaving_ = false;
  made_ = false;
  return Step::Release;
}

namespace {

struct Wait {
  PageHost* host;
  uint64_t turn;
};

// The page's answer (state/handover.ts in the page), or null from a page
// that offers none (still loading, or not the program's page).
constexpr const char* kAskScript =
    "typeof window.__TARNEL_HANDOVER__ === 'function' ? window.__TARNEL_HANDOVER__() : null";

log::Logger page_log() {
  return log::get("tarnel_lib::webview");
}

}  // namespace

// One question to the page, with the timer that gives up on its answer.
struct PageHost::Asking {
  PageHost* host;
  GCancellable* cancel;
  unsigned limit_source = 0;
};

PageHost::PageHost(MainWindow& window, Bridge& bridge, Drops& drops, PageMemory& memory,
                   const WebView::Options& options)
    : window_(window),
      bridge_(bridge),
      drops_(drops),
      memory_(memory),
      options_(options),
      schedule_(options.automation) {
  TARNEL_ASSERT_MAIN_THREAD("PageHost");
  // Only an automated start has a view here; its page is not loaded until ready().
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
  // The running delay is left alone: when it ends, its waited() finds the rest already done and
  // answers Nothing.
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
        // The source ends with this callback, so its id is forgotten first; otherwise a later
        // g_source_remove() would be given a dead id.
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
    case PageSchedule::Step::Leave:
      // A new leave may log its first hold again.
      held_ = false;
      ask_to_leave();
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

// Each view's crash handler remembers its own number: if view 1 crashes and view 2 replaces it
// before the posted reload runs, 1 no longer equals 2 and the reload is dropped. The page is not
// loaded here, so that the bridge and the drop handler are attached before it starts.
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

void PageHost::ask_to_leave() {
  // A question or a retry already pending serves this leave too. If the window is shown and hidden
  // again for the full delay meanwhile, the earlier question's answer counts for the new leave.
  if (asking_ || hold_source_ != 0 || !schedule_.leaving() || !view_) return;
  if (bridge_.calls_in_flight() > 0) {
    hold("a call of the page is not answered yet");
    return;
  }
  asking_ = true;
  // Shared by the time limit and the script callback. The callback runs after a cancel as well, so
  // it alone removes the timer and frees this; the timer merely zeroes its id and cancels.
  auto* asking = new Asking{this, g_cancellable_new()};
  asking->limit_source = g_timeout_add_seconds(
      static_cast<guint>(kAnswerLimit.count()),
      [](gpointer data) -> gboolean {
        auto* asking = static_cast<Asking*>(data);
        asking->limit_source = 0;
        g_cancellable_cancel(asking->cancel);
        return G_SOURCE_REMOVE;
      },
      asking);
  webkit_web_view_evaluate_javascript(
      view_->view(), kAskScript, -1, nullptr, nullptr, asking->cancel,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* asking = static_cast<Asking*>(data);
        if (asking->limit_source != 0) g_source_remove(asking->limit_source);
        g_object_unref(asking->cancel);
        PageHost* host = asking->host;
        delete asking;
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
        host->asking_ = false;
        if (value == nullptr) {
          page_log()->warn(
              "the page did not answer before its release ({}); it goes without its state",
              error != nullptr ? log::error_text(error->message) : log::error_text("no reason given"));
          if (error != nullptr) g_error_free(error);
          host->on_answer(nullptr);
          return;
        }
        // The script yields null when the page offers no handover function; that is passed on as
        // no answer, not as the text "null".
        char* text = jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        g_object_unref(value);
        host->on_answer(text);
        g_free(text);
      },
      asking);
}

// A missing or unreadable answer leaves the handover at its defaults, so a page that hangs or
// fails does not block its own release.
void PageHost::on_answer(const char* answer) {
  // Shown meanwhile: the page stays as it is.
  if (!schedule_.leaving()) return;
  PageHandover handover;
  if (answer != nullptr) {
    auto read = read_handover(answer);
    if (read.ok()) {
      handover = std::move(read).value();
    } else {
      page_log()->warn("the page's state is not kept ({}); the next page starts afresh", read.error());
    }
  }
  if (handover.working) {
    hold("the page's work is under way");
    return;
  }
  // Stored before left(), whose Release step destroys the view, so the state is there for the next
  // page.
  memory_.keep(std::move(handover.state));
  apply(schedule_.left());
}

// Retries by a one-shot timer that ask_to_leave() arms again through here while the page stays
// busy; only the first hold of a leave is logged. If the window is shown meanwhile, the retry
// finds no leave under way and the chain ends.
void PageHost::hold(log::Own why) {
  if (!held_) page_log()->info("the page's release waits: {}", why);
  held_ = true;
  hold_source_ = g_timeout_add_seconds(
      static_cast<guint>(kHoldRetry.count()),
      [](gpointer data) -> gboolean {
        auto* host = static_cast<PageHost*>(data);
        // Zeroed before asking again, since ask_to_leave() returns at once while a retry is
        // pending.
        host->hold_source_ = 0;
        host->ask_to_leave();
        return G_SOURCE_REMOVE;
      },
      this);
}

void PageHost::release() {
  page_log()->info("the window has been hidden for a while: the page is released");
  // The bridge outlives the view, so it lets go of it before the view is destroyed.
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
