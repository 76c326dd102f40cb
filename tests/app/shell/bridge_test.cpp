// The bridge's gate over the real dispatcher: who may call, and what a
// refused, unknown or shell name answers.
#include "app/shell/bridge.h"

#include <gtest/gtest.h>

#include <optional>

namespace tarnel::app::shell {
namespace {

class QuietHost : public commands::CommandHost {
 public:
  void emit(std::string_view, std::string_view) override {}
  void refresh_tray() override {}
};

constexpr std::string_view kKey = "k3y.k3y.k3y.k3y.k3y.";

struct Answer {
  commands::Reply reply;
  std::optional<bool> dialog_save;  // set when a dialog was asked for
};

Answer send(std::string_view message, std::string_view page = "tarnel://app/") {
  QuietHost host;
  commands::Commands commands(host, 1);
  Answer answer;
  int replies = 0;
  handle_page_message(
      commands, kKey, page, message,
      [&](bool save, const json::Value&, commands::Responder respond) {
        answer.dialog_save = save;
        respond({true, "null"});
      },
      [&](commands::Reply reply) {
        ++replies;
        answer.reply = std::move(reply);
      });
  EXPECT_EQ(replies, 1) << message;
  return answer;
}

std::string with_key(std::string_view key, std::string_view cmd) {
  return R"({"key":")" + std::string(key) + R"(","cmd":")" + std::string(cmd) + R"(","args":{}})";
}

TEST(BridgeGate, RoutesEachCallOnce) {
  struct Case {
    std::string message;
    std::string page;
    std::string rejection;  // "" when the call goes through
  };
  const Case cases[] = {
      {with_key(kKey, "get_product_info"), "tarnel://app/", ""},
      {with_key(kKey, "get_product_info"), "tarnel://app/review", ""},
      {with_key(kKey, "no_such_command"), "tarnel://app/", "\"Command no_such_command not found\""},
      {with_key(kKey, "Get_Product_Info"), "tarnel://app/", "\"Command Get_Product_Info not found\""},
      {with_key(kKey, "shell:window.set_title"), "tarnel://app/",
       "\"Command shell:window.set_title not allowed by ACL\""},
      {with_key(kKey, "shell:opener.open_url"), "tarnel://app/",
       "\"Command shell:opener.open_url not allowed by ACL\""},
      // The wrong key, no key, or another page: refused before anything runs.
      {with_key("guessed", "get_product_info"), "tarnel://app/",
       "\"Command get_product_info not allowed by ACL\""},
      {R"({"cmd":"get_product_info","args":{}})", "tarnel://app/",
       "\"Command get_product_info not allowed by ACL\""},
      {with_key(kKey, "get_product_info"), "about:blank", "\"Command get_product_info not allowed by ACL\""},
      {with_key(kKey, "get_product_info"), "tarnel://app.example/",
       "\"Command get_product_info not allowed by ACL\""},
      {with_key(kKey, "shell:dialog.open"), "http://127.0.0.1/",
       "\"Command shell:dialog.open not allowed by ACL\""},
      {"not json", "tarnel://app/", "\"Command  not allowed by ACL\""},
  };
  for (const Case& c : cases) {
    Answer answer = send(c.message, c.page);
    if (c.rejection.empty()) {
      // Dispatched: the command's own answer, whatever it is.
      EXPECT_EQ(answer.reply.json.find("not allowed by ACL"), std::string::npos) << c.message;
      EXPECT_EQ(answer.reply.json.find("not found"), std::string::npos) << c.message;
    } else {
      EXPECT_FALSE(answer.reply.ok) << c.message;
      EXPECT_EQ(answer.reply.json, c.rejection) << c.message << " on " << c.page;
    }
    EXPECT_FALSE(answer.dialog_save.has_value()) << c.message;
  }
}

TEST(BridgeGate, DialogNamesReachTheDialogs) {
  Answer open = send(with_key(kKey, "shell:dialog.open"));
  EXPECT_EQ(open.dialog_save, std::optional<bool>(false));
  EXPECT_TRUE(open.reply.ok);
  Answer save = send(with_key(kKey, "shell:dialog.save"));
  EXPECT_EQ(save.dialog_save, std::optional<bool>(true));
}

TEST(BridgeKey, Z85AndFreshKeys) {
  // The encoding's reference vector.
  const unsigned char hello[] = {0x86, 0x4F, 0xD2, 0x6F, 0xB5, 0x59, 0xF7, 0x5B};
  EXPECT_EQ(z85_encode(std::string_view(reinterpret_cast<const char*>(hello), sizeof hello)), "HelloWorld");
  const std::string a = make_launch_key();
  EXPECT_EQ(a.size(), 20u);
  EXPECT_NE(a, make_launch_key());
  // The key sits in the script once, as a string literal, and nowhere global.
  const std::string script = bridge_script(a);
  EXPECT_NE(script.find("const key = \"" + a + "\""), std::string::npos);
}

}  // namespace
}  // namespace tarnel::app::shell
