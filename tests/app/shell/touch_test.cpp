// One finger at a time reaches the web view, so no pinch can start.
#include <gtest/gtest.h>

#include "app/shell/webview.h"

namespace tarnel::app::shell {
namespace {

using Phase = SingleTouch::Phase;

TEST(SingleTouch, PassesTheFirstFingerOnly) {
  int one = 0;
  int two = 0;
  SingleTouch touch;
  // One finger drags: everything passes, and again after it lifts.
  EXPECT_TRUE(touch.pass(Phase::Begin, &one));
  EXPECT_TRUE(touch.pass(Phase::Update, &one));
  // A second finger lands: a pinch, which never reaches the view.
  EXPECT_FALSE(touch.pass(Phase::Begin, &two));
  EXPECT_FALSE(touch.pass(Phase::Update, &two));
  EXPECT_TRUE(touch.pass(Phase::Update, &one));
  EXPECT_TRUE(touch.pass(Phase::End, &one));
  // The second finger, still down after the first lifted, stays held out
  // until it lifts; a new touch then passes.
  EXPECT_FALSE(touch.pass(Phase::Update, &two));
  EXPECT_FALSE(touch.pass(Phase::End, &two));
  EXPECT_TRUE(touch.pass(Phase::Begin, &two));
  EXPECT_TRUE(touch.pass(Phase::End, &two));
  // A stray end or update with no touch down is not passed on.
  EXPECT_FALSE(touch.pass(Phase::End, &one));
  EXPECT_FALSE(touch.pass(Phase::Update, &one));
}

}  // namespace
}  // namespace tarnel::app::shell
