// When the page's web view is made and released and the program rests:
// never before the shared state is there, never while the window is shown,
// never by the delay of a hide that a later show has overtaken, never
// before the page has let it go, and once per hide.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/shell/page_host.h"

namespace tarnel::app::shell {
namespace {

using Step = PageSchedule::Step;

// One thing that happens to the window, and the step it must give. `hide`
// numbers the hides of a script from 1; `Waited` names the hide whose delay
// ends.
struct Event {
  enum Kind { Ready, Shown, Hidden, Waited, WaitedNow, Left } kind;
  // Only Waited reads this. It must then be at least 1, because the loop looks up hide - 1 with
  // at(), which throws when out of range.
  int hide = 0;
  // Rows that leave this out still check something: a bare Shown must give Nothing. A Hidden row
  // has to keep the default, since hidden() returns a number and no step.
  Step expect = Step::Nothing;
};

struct Script {
  std::string name;
  // Handed to the constructor of the schedule. When true, ready() answers Load where an unkept,
  // shown window gets Make, and the later waits give Nothing.
  bool keep = false;
  std::vector<Event> events;
};

const char* step_name(Step step) {
  // There is no default case, so a compiler that checks enum switches can point out a Step added
  // later without a name here.
  switch (step) {
    case Step::Nothing:
      return "Nothing";
    case Step::Make:
      return "Make";
    case Step::Load:
      return "Load";
    case Step::Leave:
      return "Leave";
    case Step::Release:
      return "Release";
    case Step::Rest:
      return "Rest";
  }
  return "?";
}

TEST(PageSchedule, MakesAndReleasesTheViewOnlyWhenItShould) {
  using E = Event;
  // Letting a view go takes two steps. The end of the delay gives Leave, which asks the page, and
  // only left() then gives Release. A show between the two cancels the release, so the Left that
  // follows gives Nothing and the next hide has to start with Leave again. Where no view was made,
  // the delay leads straight to Rest.
  const Script scripts[] = {
      {"started minimised: no view, a rest once the delay is over, a view at the first show",
       false,
       {{E::Ready, 0, Step::Nothing},
        {E::Hidden},
        {E::Waited, 1, Step::Rest},
        {E::Waited, 1, Step::Nothing},
        {E::Shown, 0, Step::Make}}},
      {"shown during set-up: the view waits for the shared state",
       false,
       {{E::Shown, 0, Step::Nothing}, {E::Ready, 0, Step::Make}, {E::Shown, 0, Step::Nothing}}},
      {"hidden through the delay: released once the page lets go, and the next show makes a new one",
       false,
       {{E::Shown},
        {E::Ready, 0, Step::Make},
        {E::Hidden},
        {E::Waited, 1, Step::Leave},
        {E::Waited, 1, Step::Nothing},
        {E::Left, 0, Step::Release},
        {E::Left, 0, Step::Nothing},
        {E::Shown, 0, Step::Make}}},
      {"shown while the page still holds its view: the view stays, and the next hide asks again",
       false,
       {{E::Shown},
        {E::Ready, 0, Step::Make},
        {E::Hidden},
        {E::Waited, 1, Step::Leave},
        {E::Shown, 0, Step::Nothing},
        {E::Left, 0, Step::Nothing},
        {E::Hidden},
        {E::Waited, 2, Step::Leave},
        {E::Left, 0, Step::Release}}},
      {"shown again within the delay: the page stays",
       false,
       {{E::Shown}, {E::Ready, 0, Step::Make}, {E::Hidden}, {E::Shown}, {E::Waited, 1, Step::Nothing}}},
      {"the delay of an overtaken hide never cuts the later one short",
       false,
       {{E::Shown},
        {E::Ready, 0, Step::Make},
        {E::Hidden},
        {E::Shown},
        {E::Hidden},
        {E::Waited, 1, Step::Nothing},
        {E::Waited, 2, Step::Leave}}},
      {"cut short: only while hidden, and only once",
       false,
       {{E::Shown},
        {E::Ready, 0, Step::Make},
        {E::WaitedNow, 0, Step::Nothing},
        {E::Hidden},
        {E::WaitedNow, 0, Step::Leave},
        {E::WaitedNow, 0, Step::Nothing}}},
      {"shown and hidden again after a rest: the view made meanwhile is released",
       false,
       {{E::Ready},
        {E::Hidden},
        {E::WaitedNow, 0, Step::Rest},
        {E::Shown, 0, Step::Make},
        {E::Hidden},
        {E::Waited, 2, Step::Leave},
        {E::Left, 0, Step::Release}}},
      {"kept (WebDriver's view): made at the start, loaded when ready, never released",
       true,
       {{E::Shown},
        {E::Ready, 0, Step::Load},
        {E::Hidden},
        {E::Waited, 1, Step::Nothing},
        {E::WaitedNow, 0, Step::Nothing},
        {E::Left, 0, Step::Nothing},
        {E::Shown, 0, Step::Nothing}}},
  };
  for (const Script& script : scripts) {
    // Each script gets a fresh schedule, so no step depends on the script before it.
    PageSchedule schedule(script.keep);
    // Holds what hidden() returned, in order, so hide 1 of a script is at index 0. The numbers
    // themselves are never compared, which leaves the schedule free to count as it likes.
    std::vector<uint64_t> hides;
    int at = 0;
    for (const Event& event : script.events) {
      Step got = Step::Nothing;
      switch (event.kind) {
        case Event::Ready:
          got = schedule.ready();
          break;
        case Event::Shown:
          got = schedule.shown();
          break;
        case Event::Hidden:
          hides.push_back(schedule.hidden());
          break;
        case Event::Waited:
          // Passing back the number of one particular hide is what lets the schedule spot a stale
          // delay. In the overtaken script, Hidden, Shown, Hidden stores two numbers: waiting on
          // the first gives Nothing, on the second Leave.
          got = schedule.waited(hides.at(event.hide - 1));
          break;
        case Event::WaitedNow:
          // Takes no hide number: it ends the delay of whichever hide is current, and gives
          // Nothing while the window is shown or once that delay has already ended.
          got = schedule.waited_now();
          break;
        case Event::Left:
          got = schedule.left();
          break;
      }
      // The position counts from 0 within the script, and the name printed is the step that came
      // back, not the expected one.
      EXPECT_EQ(got, event.expect) << script.name << ", event " << at << ": " << step_name(got);
      ++at;
    }
  }
}

}  // namespace
}  // namespace tarnel::app::shell
