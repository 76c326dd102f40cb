// The page's life in the window "main", and the program's rest in the tray.
// A web view with its web and network processes costs well over 100 MB,
// which a window in the tray has no use for: the view is made when the
// window is first shown (a start with "--minimized" makes none) and
// released, processes and all, once the window has stayed hidden for
// kRestDelay. Showing the window again makes a fresh view, and the page
// loads as at any start, reading the state fresh; what happened meanwhile
// is in it. An open window keeps its page.
//
// The release never cuts the user's work off. While a call of the page is
// not answered, or the page says it drives work of its own (a batch of
// conversions), the view stays and the page is asked again every
// kHoldRetry. Just before the view goes, the page hands over what the user
// typed and where they were (app/page_memory.h); the next page of the
// window takes it back and looks as this one was left.
//
// Hidden that long (also from a start with "--minimized"), the program
// rests: it gives back the heap it freed and the code pages it mapped
// (platform/memory_release.h), most of which ran only to start it or to
// show the page.
//
// The bridge and the drop handler outlive every view and follow the current
// one. The view driven by WebDriver (the end-to-end build) is made at once,
// as the driver's session needs its context from the start, and is kept.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "app/page_memory.h"
#include "app/shell/bridge.h"
#include "app/shell/drops.h"
#include "app/shell/webview.h"
#include "app/shell/window.h"
#include "common/log.h"

namespace tarnel::app::shell {

// Long enough that closing the window and opening it again soon after finds
// the page as it was left; short enough that a day in the tray costs little.
inline constexpr std::chrono::seconds kRestDelay{300};
// How often a release held by the page's work asks again.
inline constexpr std::chrono::seconds kHoldRetry{1};
// How long the page has to answer before its view goes without its state
// (a page that hangs must not keep the program from its rest).
inline constexpr std::chrono::seconds kAnswerLimit{5};

// What to do with the view, as a function of what happened to the window;
// PageHost does it. Main thread.
class PageSchedule {
 public:
  enum class Step {
    Nothing,
    Make,     // make a view and load the page in it
    Load,     // load the page in the view made at the start
    Leave,    // ask the page to let its view go; `left` once it has
    Release,  // release the view, then rest
    Rest,     // rest (there is no view)
  };
  // `keep`: the view is made at the start and never released, and the
  // program never rests.
  explicit PageSchedule(bool keep) : keep_(keep), made_(keep) {}

  // The shared state is registered: the page may load from now on.
  Step ready();
  Step shown();
  // The window was hidden, or found hidden once ready (a start with
  // "--minimized"); answers the number to hand to `waited` once kRestDelay
  // is over.
  uint64_t hidden();
  // The delay of the hide numbered `turn` is over: when the window has
  // stayed hidden since, Leave if there is a view, else Rest; once per
  // hide.
  Step waited(uint64_t turn);
  // The delay of the latest hide is cut short (the end-to-end hooks).
  Step waited_now() { return waited(turn_); }
  // The page has let its view go: Release, unless the window was shown
  // since the Leave (the view then stays).
  Step left();

  bool made() const { return made_; }
  // A Leave is under way: neither left nor overtaken by a show.
  bool leaving() const { return leaving_; }

 private:
  const bool keep_;
  bool ready_ = false;
  bool visible_ = false;
  bool made_;
  bool rested_ = false;  // since the last show
  bool leaving_ = false;
  uint64_t turn_ = 0;
};

class PageHost {
 public:
  // Main thread. Listens to `window`'s shows and hides; all five must
  // outlive it. What the page hands over before its view goes is kept in
  // `memory`.
  PageHost(MainWindow& window, Bridge& bridge, Drops& drops, PageMemory& memory,
           const WebView::Options& options);
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // Main thread, once the set-up step has registered the shared state: the
  // page's first calls find it.
  void ready();

  // Main thread: when the window is hidden, does now what the end of the
  // delay would (the end-to-end hooks).
  void release_if_hidden();

  // The current view, or null while there is none.
  WebView* view() const { return view_.get(); }

 private:
  void apply(PageSchedule::Step step);
  void make();
  // Asks the page for its state and whether it may go; releases it when it
  // may, else asks again after kHoldRetry.
  void ask_to_leave();
  void on_answer(const char* answer);
  void hold(log::Own why);
  void release();
  void rest();
  void on_visibility(bool visible);
  // Counts the delay of the latest hide.
  void wait();

  struct Asking;

  MainWindow& window_;
  Bridge& bridge_;
  Drops& drops_;
  PageMemory& memory_;
  WebView::Options options_;
  PageSchedule schedule_;
  std::unique_ptr<WebView> view_;
  unsigned wait_source_ = 0;
  unsigned hold_source_ = 0;
  bool asking_ = false;  // an answer of the page is awaited
  bool held_ = false;    // this leave was held once already (logged)
  // Counts the views made, so a reload asked for by a view's crash never
  // reaches the view after it.
  uint64_t generation_ = 0;
};

}  // namespace tarnel::app::shell
