// Every label the back end sends for display is a key of the page's
// translation tables, character for character: one changed character and the
// page shows it in English in every language.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>

#include "common/product.h"
#include "convert/formats.h"
#include "extract/file_kind.h"
#include "pipeline/screening.h"
#include "state_fixture.h"

namespace tarnel::commands::testing {
namespace {

// The page's keys, read from the file the page's tables are checked against.
std::set<std::string> page_keys() {
  const char* fixtures = std::getenv("TARNEL_FIXTURES");
  if (fixtures == nullptr) ADD_FAILURE() << "TARNEL_FIXTURES is not set";
  const fs::path file =
      fs::path(fixtures ? fixtures : ".") / ".." / ".." / "ui" / "src" / "i18n" / "keys.json";
  std::ifstream in(file);
  if (!in) {
    ADD_FAILURE() << "cannot read " << file;
    return {};
  }
  std::stringstream text;
  text << in.rdbuf();
  const auto keys = nlohmann::json::parse(text.str());
  return {keys.begin(), keys.end()};
}

class DisplayLabelsTest : public StateTest {
 protected:
  nlohmann::json answer(const std::string& command, const std::string& args = "{}") {
    auto reply = call(command, args);
    EXPECT_TRUE(reply && reply->ok) << command;
    return reply && reply->ok ? nlohmann::json::parse(reply->json) : nlohmann::json::array();
  }
  // Every text of `member` in the rows of a command's answer.
  void add_member(const std::string& command, const std::string& member, const std::string& args = "{}") {
    const auto rows = answer(command, args);
    EXPECT_FALSE(rows.empty()) << command;
    for (const auto& row : rows) {
      const std::string text = row.value(member, "");
      if (!text.empty()) sent.emplace_back(command + " " + member, text);
    }
  }
  std::vector<std::pair<std::string, std::string>> sent;
};

TEST_F(DisplayLabelsTest, EveryLabelSentForDisplayIsAPageKey) {
  add_member("get_profiles", "name");
  add_member("get_profiles", "description");
  add_member("get_naming_presets", "label");
  add_member("get_template_variables", "label");
  add_member("get_capabilities", "label");
  add_member("get_capabilities", "note");
  // The sample rows of the preview, with nothing stored.
  add_member("preview_naming", "source", R"({"rules":{}})");
  sent.emplace_back("get_product_info tagline", answer("get_product_info").value("tagline", ""));
  sent.emplace_back("tagline", std::string(kTagline));

  for (const auto kind :
       {convert::ConvertKind::Image, convert::ConvertKind::Pdf, convert::ConvertKind::Spreadsheet,
        convert::ConvertKind::Document, convert::ConvertKind::WebPage, convert::ConvertKind::Text,
        convert::ConvertKind::Markdown})
    sent.emplace_back("conversion kind", std::string(convert::kind_label(kind)));
  for (const auto format : convert::ALL_FORMATS)
    sent.emplace_back("format label", std::string(convert::format_label(format)));
  for (int kind = 0; kind <= static_cast<int>(extract::FileKind::Image); ++kind)
    sent.emplace_back("file kind", std::string(extract::label(static_cast<extract::FileKind>(kind))));
  // The kinds of refused files, as screening records them for a job.
  const std::pair<const char*, std::string_view> refused[] = {{"setup.exe", "MZ\x90\x00"},
                                                              {"photos.zip", "PK\x03\x04"},
                                                              {"old.doc", "\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1"},
                                                              {"data.bin", "\x01\x02\x03\x04"}};
  for (const auto& [name, head] : refused) {
    const auto screened = pipeline::screen_file_kind(name, head);
    ASSERT_TRUE(std::holds_alternative<extract::FileKindRejection>(screened)) << name;
    sent.emplace_back(std::string("refused ") + name, std::get<extract::FileKindRejection>(screened).label);
  }

  const std::set<std::string> keys = page_keys();
  ASSERT_GT(keys.size(), 400u);
  std::set<std::string> kinds;
  for (const auto& [where, text] : sent) {
    kinds.insert(where);
    EXPECT_TRUE(keys.count(text)) << where << ": \"" << text << "\" is not a key of ui/src/i18n/keys.json";
  }
  // Each source gave texts: a command that stopped answering a member would
  // otherwise pass here by sending nothing.
  EXPECT_EQ(kinds.size(), 12u + 4u);
}

}  // namespace
}  // namespace tarnel::commands::testing
