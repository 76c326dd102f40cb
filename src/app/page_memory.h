// What the page of the window "main" leaves when its web view is let go
// (shell/page_host.h): the drafts the user typed, the page shown and its
// scroll, as one JSON text that the page itself wrote. It is kept in the
// program's memory only, never in the database or a file, until the next
// page of the window takes it back with the command take_page_state; a new
// start of the program begins without it.
//
// The shell asks the page just before the view goes; the page answers
// {"working": bool, "state": "<its state as JSON text>"}. While "working" is
// true the page drives work of its own (a batch of conversions, one command
// after the other) and its view must stay.
#pragma once

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "common/result.h"

namespace tarnel::app {

// The most of the page's answer that is read and kept: drafts are small, a
// Convert selection of ten thousand files with long paths fits, and a page
// gone wrong must not make the program at rest hold more than this.
inline constexpr size_t kMaxPageState = size_t{4} << 20;

struct PageHandover {
  bool working = false;
  // The text of "state", for the next page; empty when there is none
  // (null or absent).
  std::string state;
};

// The page's answer, checked: at most kMaxPageState bytes, a JSON object
// whose "working" is a boolean and whose "state" is a string, each when
// present. An answer it refuses is an error whose text says why, for the
// log ("not a JSON object"); the view may then go without a state.
Result<PageHandover> read_handover(std::string_view answer);

// The one kept state. Any thread.
class PageMemory {
 public:
  // Keeps `state` (empty for none) in place of the one kept.
  void keep(std::string state);
  // The answer of take_page_state: the state kept as a JSON string, or
  // "null" when there is none. What was kept is forgotten, so it comes back
  // to one page only.
  std::string take();

 private:
  std::mutex mutex_;
  std::optional<std::string> state_;
};

}  // namespace tarnel::app
