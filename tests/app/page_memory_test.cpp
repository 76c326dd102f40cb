// What the page leaves when its web view goes: its answer read strictly and
// capped, the state kept in memory and given back once through the command
// take_page_state.
#include "app/page_memory.h"

#include <gtest/gtest.h>

#include <optional>

#include "app/desktop_app.h"
#include "fake_desktop.h"

namespace tarnel::app {
namespace {

TEST(PageHandover, TheAnswerIsReadStrictlyAndCapped) {
  struct Case {
    const char* name;
    std::string answer;
    bool working;
    std::string state;
    std::string error;  // empty: read
  };
  const std::string big_state(kMaxPageState, 'x');
  const Case cases[] = {
      {"a state to keep", R"({"working":false,"state":"{\"values\":{\"view.page\":\"naming\"}}"})", false,
       R"({"values":{"view.page":"naming"}})", ""},
      {"work under way", R"({"working":true,"state":"{}"})", true, "{}", ""},
      {"neither given", "{}", false, "", ""},
      {"both null", R"({"working":null,"state":null})", false, "", ""},
      {"unknown members are no fault", R"({"state":"{}","later":1})", false, "{}", ""},
      {"not an object", "[]", false, "", "not a JSON object"},
      {"not JSON", "{\"working\":", false, "", "not a JSON object"},
      {"working given as text", R"({"working":"no"})", false, "", "\"working\" is not true or false"},
      // The state goes back exactly as the page wrote it: only a text will do.
      {"state given as an object", R"({"state":{"values":{}}})", false, "", "\"state\" is not a text"},
      {"over the cap", R"({"state":")" + big_state + R"("})", false, "",
       "4194316 bytes, more than the 4194304 kept"},
  };
  for (const Case& c : cases) {
    auto read = read_handover(c.answer);
    if (!c.error.empty()) {
      ASSERT_FALSE(read.ok()) << c.name;
      EXPECT_EQ(read.error().display(), c.error) << c.name;
      continue;
    }
    ASSERT_TRUE(read.ok()) << c.name << ": " << read.error().display();
    EXPECT_EQ(read->working, c.working) << c.name;
    EXPECT_EQ(read->state, c.state) << c.name;
  }
  // Exactly at the cap is still read.
  std::string at_cap = R"({"state":")";
  at_cap += std::string(kMaxPageState - at_cap.size() - 2, 'x') + "\"}";
  ASSERT_EQ(at_cap.size(), kMaxPageState);
  EXPECT_TRUE(read_handover(at_cap).ok());
}

// The command the next page asks, answered by the desktop program's memory.
std::optional<commands::Reply> take(DesktopApp& app) {
  std::optional<commands::Reply> got;
  commands::Request request{"take_page_state", json::Value::object(),
                            [&](commands::Reply reply) { got = std::move(reply); }};
  EXPECT_TRUE(commands::dispatch_command(app.commands(), std::move(request)));
  return got;
}

TEST(PageMemory, TheStateComesBackOnceAsAStringAndALaterOneReplacesIt) {
  auto app = DesktopApp::create(std::make_shared<test::FakeDesktop>(), {"tarnel", "--minimized"});
  // Nothing kept (a first start): null.
  auto none = take(*app);
  ASSERT_TRUE(none && none->ok);
  EXPECT_EQ(none->json, "null");

  app->page_memory().keep(R"({"values":{"naming.draft":"a"}})");
  app->page_memory().keep(R"({"values":{"view.page":"naming"}})");
  auto kept = take(*app);
  ASSERT_TRUE(kept && kept->ok);
  EXPECT_EQ(kept->json, R"("{\"values\":{\"view.page\":\"naming\"}}")");
  EXPECT_EQ(take(*app)->json, "null");

  // A page that left nothing clears what an earlier one left.
  app->page_memory().keep("{}");
  app->page_memory().keep("");
  EXPECT_EQ(take(*app)->json, "null");

  // Text that is not UTF-8 still makes a JSON answer.
  app->page_memory().keep("\"\xff\"");
  EXPECT_EQ(take(*app)->json, "\"\\\"\xEF\xBF\xBD\\\"\"");
}

}  // namespace
}  // namespace tarnel::app
