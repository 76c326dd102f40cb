// What the dialogs make of the page's options and answers, and which paths
// a dropped uri-list yields.
#include <gtest/gtest.h>

#include "app/shell/dialogs.h"
#include "app/shell/drops.h"

namespace tarnel::app::shell {
namespace {

// Both calls go through one reader, whose first argument tells a save dialog from an open one. The
// unknown member in the first object is passed over, not refused.
TEST(DialogOptions, ReadsThePagesOptions) {
  auto open = read_dialog_options(
      false, json::Value::parse(R"({"title":"Choose files to convert","multiple":true,"directory":false,
        "filters":[{"name":"JSON","extensions":["json",".Csv"]}],"unknown":1})"));
  ASSERT_TRUE(open.ok());
  EXPECT_EQ(open->title, "Choose files to convert");
  EXPECT_TRUE(open->multiple);
  ASSERT_EQ(open->filters.size(), 1u);
  // The extension ".Csv" loses its leading dot and each letter becomes a two-case class, giving
  // "*.[cC][sS][vV]".
  EXPECT_EQ(open->filters[0].patterns, (std::vector<std::string>{"*.[jJ][sS][oO][nN]", "*.[cC][sS][vV]"}));

  // A save dialog has no folder or multiple choice.
  auto save = read_dialog_options(
      true, json::Value::parse(R"({"defaultPath":"tarnel-naming.json","multiple":true})"));
  ASSERT_TRUE(save.ok());
  EXPECT_FALSE(save->multiple);
  EXPECT_EQ(save->default_path, "tarnel-naming.json");

  // A member of the wrong type fails the whole read instead of falling back to a default. The last
  // text parses as JSON but is an array, not an object.
  for (const char* bad :
       {R"({"title":3})", R"({"multiple":"yes"})", R"({"filters":{}})", R"({"filters":[{"name":"x"}]})",
        R"({"filters":[{"name":"x","extensions":[1]}]})", "[]"}) {
    EXPECT_FALSE(read_dialog_options(false, json::Value::parse(bad)).ok()) << bad;
  }
}

TEST(DialogOptions, PatternsMatchAnyCase) {
  EXPECT_EQ(case_free_pattern("pdf"), "*.[pP][dD][fF]");
  EXPECT_EQ(case_free_pattern("*.tar.gz"), "*.[tT][aA][rR].[gG][zZ]");
  EXPECT_EQ(case_free_pattern("7z"), "*.7[zZ]");
  EXPECT_EQ(case_free_pattern(""), "*");
  // A bare "[" would open a character class in a glob, so it is wrapped as "[[]" and matches
  // itself.
  EXPECT_EQ(case_free_pattern("a[b"), "*.[aA][[][bB]");
}

TEST(DialogOptions, Answers) {
  DialogOptions single;
  DialogOptions several;
  several.multiple = true;
  // An empty path list means nothing was chosen, which a single choice reports as JSON null.
  EXPECT_EQ(dialog_answer(single, {}).json, "null");
  EXPECT_TRUE(dialog_answer(several, {}).ok);
  EXPECT_EQ(dialog_answer(single, {"/home/a/ü.pdf"}).json, R"("/home/a/ü.pdf")");
  EXPECT_EQ(dialog_answer(several, {"/a", "/b"}).json, R"(["/a","/b"])");
  // The byte 0xFF cannot occur in UTF-8. One such path fails the whole answer, the good "/a"
  // included, and json then carries the message.
  auto bad = dialog_answer(several, {"/a", "/bad\xff"});
  EXPECT_FALSE(bad.ok);
  EXPECT_NE(bad.json.find("not valid UTF-8"), std::string::npos);
}

TEST(UriList, LocalPathsOnly) {
  struct Case {
    const char* list;
    std::vector<std::string> paths;
  };
  const Case cases[] = {
      {"file:///home/a/My%20File.pdf\r\n", {"/home/a/My File.pdf"}},
      {"file:///a\r\nfile:///b", {"/a", "/b"}},
      {"# a comment\r\n\r\nfile:///a\r\n", {"/a"}},
      {"file://localhost/a%C3%BC", {"/aü"}},
      {"https://example.com/x.pdf\r\nfile:///a", {"/a"}},
      {"file://server/share/x.pdf", {}},
      {"file:///bad%FF.pdf\r\nfile:///ok", {"/ok"}},
      {"not a uri", {}},
      {"", {}},
  };
  // Lines may end in CRLF or LF. An empty host or localhost counts as local, another host does
  // not. "%FF" decodes to invalid UTF-8, which drops that line alone and keeps "/ok".
  for (const Case& c : cases) EXPECT_EQ(paths_from_uri_list(c.list), c.paths) << c.list;
  EXPECT_EQ(drag_drop_payload("drop", {"/a b"}), R"({"type":"drop","paths":["/a b"]})");
}

}  // namespace
}  // namespace tarnel::app::shell
