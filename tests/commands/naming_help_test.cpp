// The naming help commands: the compiled tables as the page receives them,
// and the preview on seeded jobs and watched folders.
#include <gtest/gtest.h>

#include <algorithm>

#include "commands/naming_help.h"
#include "state_fixture.h"

namespace tarnel::commands::testing {
namespace {

// Calls the naming help commands through the fixture's call() and parses the JSON they answer. The
// table test compares the answers' text and key order, while the preview tests first seed jobs or
// watched folders and then read rows by position. Rows for recent documents come first, newest at
// the top, and the four built-in samples follow, so with nothing seeded row 0 is the sample
// invoice. Whatever a test seeds must therefore be in place before it calls preview().
class NamingHelpTest : public StateTest {
 protected:
  // Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a refusal
  // the caller gets a null JSON value, whose size is 0, so a size check that follows fails as
  // well.
  nlohmann::json preview(const nlohmann::json& rules) {
    auto answer = call("preview_naming", nlohmann::json{{"rules", rules}}.dump());
    EXPECT_TRUE(answer && answer->ok) << *answer;
    return answer && answer->ok ? nlohmann::json::parse(answer->json) : nlohmann::json();
  }
  // The date is given in parts and the amount as text, so a name built from these fields reads
  // 2025-01-02_Telus_Invoice_10.00.
  static nlohmann::json invoice(const std::string& vendor) {
    return {{"fields",
             {{"vendor", vendor},
              {"documentType", "Invoice"},
              {"amount", "10.00"},
              {"date", {{"year", 2025}, {"month", 1}, {"day", 2}}}}}};
  }
  // Adds the folder through the real command and returns the id from its answer. Ids matter to the
  // callers because the lowest one decides how sample folders are shown.
  int64_t add_folder_row(const fs::path& path) {
    fs::create_directories(path);
    auto answer = call("add_folder", nlohmann::json{{"path", path.string()}}.dump());
    EXPECT_TRUE(answer && answer->ok);
    return nlohmann::json::parse(answer->json)["id"].get<int64_t>();
  }
};

TEST_F(NamingHelpTest, Tables) {
  // ordered_json keeps the keys in the order they were sent, so the dump below also pins the key
  // order. Plain json would sort them.
  auto presets = nlohmann::ordered_json::parse(call("get_naming_presets")->json);
  ASSERT_EQ(presets.size(), 4u);
  EXPECT_EQ(
      presets[1].dump(),
      R"({"id":"dateFirst","label":"Date first","template":"{date}_{vendor}_{description}_{document_type}","example":"2026-10_RBC_Chequing_Statement.pdf"})");
  auto variables = nlohmann::json::parse(call("get_template_variables")->json);
  ASSERT_EQ(variables.size(), 21u);
  // Plain json sorts its keys, which is why example comes first here. The x in the raw string's
  // delimiter is needed because the label ends in a parenthesis followed by a quote, which would
  // close an ordinary raw string early.
  EXPECT_EQ(variables[0].dump(),
            R"x({"example":"2026-10-18","label":"Date (as precise as the document)","name":"date"})x");
  // Checks the order lost in parsing: in the raw text, name comes before label.
  EXPECT_EQ(call("get_template_variables")->json.rfind(R"([{"name":"date","label":)", 0), 0u);
  const std::pair<const char*, const char*> people[] = {{"buyer", "John_Smith"},  {"buyer_last", "Smith"},
                                                        {"seller", "Mary_Jones"}, {"seller_last", "Jones"},
                                                        {"client", "John_Smith"}, {"client_last", "Smith"}};
  for (const auto& [name, example] : people) {
    const auto row =
        std::find_if(variables.begin(), variables.end(), [&](const auto& v) { return v["name"] == name; });
    // Must be an ASSERT, since the next line dereferences the iterator.
    ASSERT_NE(row, variables.end()) << name;
    EXPECT_EQ((*row)["example"], example) << name;
  }
  auto profiles = nlohmann::json::parse(call("get_profiles")->json);
  std::vector<std::string> ids;
  for (const auto& p : profiles) ids.push_back(p["id"]);
  EXPECT_EQ(ids,
            (std::vector<std::string>{"general", "real-estate-address", "real-estate-client", "dealership"}));
  // Position 1 is just after the opening bracket, so this pins both the first profile and id
  // coming before name.
  EXPECT_EQ(call("get_profiles")->json.find(R"({"id":"general","name":)"), 1u);
  EXPECT_EQ(profiles[0]["rules"]["profile"], "general");
}

TEST_F(NamingHelpTest, WithNothingStoredOnlyTheSamplesShow) {
  auto rows = preview(nlohmann::json::object());
  ASSERT_EQ(rows.size(), 4u);
  const char* titles[] = {"Sample invoice", "Sample bank statement", "Sample purchase agreement",
                          "Sample bill of sale"};
  for (size_t i = 0; i < 4; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(rows[i]["source"], titles[i]);
    EXPECT_EQ(rows[i]["sample"], true);
    EXPECT_TRUE(rows[i]["folder"].is_null());
    // A name may be null when a sample lacks a detail its template needs, so the extension is
    // checked just for names that are strings.
    if (rows[i]["name"].is_string()) {
      EXPECT_TRUE(rows[i]["name"].get<std::string>().ends_with(".pdf"));
    }
  }
  EXPECT_EQ(rows[0]["name"], "2026-10-18_Telus_Invoice_84.99.pdf");
}

TEST_F(NamingHelpTest, SamplesUseTheLowestFolderEvenWhenDisabled) {
  const int64_t first = add_folder_row(docs_ / "First");
  add_folder_row(docs_ / "Second");
  ASSERT_TRUE(call("set_folder_enabled", R"({"id":)" + std::to_string(first) + R"(,"enabled":false})")->ok);
  // An empty byType leaves no type rule to override defaultFolder for the samples.
  const auto no_types = nlohmann::json::array();
  auto rows = preview({{"defaultFolder", (docs_ / "First").string() + "/{year}"}, {"byType", no_types}});
  ASSERT_EQ(rows.size(), 4u);
  // The folder is shown relative to First, the lowest id, although First is disabled: First/2026
  // becomes 2026.
  EXPECT_EQ(rows[0]["folder"], "2026");
  rows = preview({{"defaultFolder", (docs_ / "Second").string() + "/{year}"}, {"byType", no_types}});
  // Second is enabled but is not the base, and its path lies outside First, so the full path is
  // shown.
  EXPECT_EQ(rows[0]["folder"], (docs_ / "Second" / "2026").string());
}

TEST_F(NamingHelpTest, RecentDocuments) {
  // Ten jobs with the same source path collapse into a single row.
  for (int i = 0; i < 10; ++i) seed_job("renamed", docs_ / "In" / "same.pdf", invoice("Telus"));
  seed_job("review", docs_ / "In" / "untyped.pdf", {{"fields", {{"vendor", "Telus"}}}});
  seed_job("failed", docs_ / "In" / "nodetails.pdf", nullptr);
  seed_job("renamed", docs_ / "In" / "noext", invoice("Rogers"));
  auto rows = preview(nlohmann::json::object());
  // Two recent rows, noext and same.pdf, plus four samples. The job without a document type and
  // the one without details add no row.
  ASSERT_EQ(rows.size(), 6u) << rows.dump();
  EXPECT_EQ(rows[0]["source"], "noext");
  EXPECT_EQ(rows[0]["sample"], false);
  // The source has no extension, so the proposed name gets none either.
  EXPECT_EQ(rows[0]["name"], "2025-01-02_Rogers_Invoice_10.00");
  EXPECT_EQ(rows[1]["source"], "same.pdf");
  EXPECT_EQ(rows[1]["name"], "2025-01-02_Telus_Invoice_10.00.pdf");
  EXPECT_EQ(rows[2]["source"], "Sample invoice");

  // Only six recent rows are ever shown.
  for (int i = 0; i < 8; ++i)
    seed_job("renamed", docs_ / "In" / ("f" + std::to_string(i) + ".pdf"), invoice("X"));
  // Ten different files now qualify, but six recent rows and four samples make 10.
  EXPECT_EQ(preview(nlohmann::json::object()).size(), 10u);
}

// What the preview says of a recent file is what processing would do with
// it: one below the review threshold is left unchanged, whatever the rules.
TEST_F(NamingHelpTest, ARecentFileBelowTheReviewThresholdIsSaidToBeLeftUnchanged) {
  const int64_t low = seed_job("skipped", docs_ / "In" / "receipt.pdf", invoice("Edeka"));
  const int64_t sure = seed_job("renamed", docs_ / "In" / "sure.pdf", invoice("Telus"));
  {
    // The inner block releases the store lock before preview() runs a command that reads the same
    // store.
    auto lock = store_->lock();
    ASSERT_TRUE(lock->exec("UPDATE jobs SET confidence = 0.25 WHERE id = " + std::to_string(low)).ok());
    ASSERT_TRUE(lock->exec("UPDATE jobs SET confidence = 0.95 WHERE id = " + std::to_string(sure)).ok());
  }
  // Neither invoice has an MLS number, so both would miss a detail. The 0.25 job still gets the
  // confidence note, which shows that the threshold, 0.45 by default, is looked at first.
  nlohmann::json only_mls = {{"defaultTemplate", "{mls}_{vendor}"}, {"byType", nlohmann::json::array()}};
  auto rows = preview(only_mls);
  ASSERT_GE(rows.size(), 2u);
  EXPECT_EQ(rows[0]["source"], "sure.pdf");
  EXPECT_EQ(rows[0]["note"], "MLS number not found; would wait in Review.");
  EXPECT_EQ(rows[1]["source"], "receipt.pdf");
  EXPECT_EQ(rows[1]["note"], "Low confidence (25%); left unchanged.");
}

TEST_F(NamingHelpTest, MissingDetailsAndRefusedRules) {
  nlohmann::json only_mls = {{"defaultTemplate", "{mls}_{vendor}"}, {"byType", nlohmann::json::array()}};
  auto rows = preview(only_mls);
  EXPECT_EQ(rows[0]["note"], "MLS number not found; would wait in Review.");
  EXPECT_TRUE(rows[0]["name"].is_null());
  EXPECT_EQ(rows[0]["template"], "{mls}_{vendor}");

  // A name made of the vendor alone is not offered, and no note explains it. The unknown key
  // sparkle does not make the rules refused.
  nlohmann::json one_detail = {
      {"defaultTemplate", "{vendor}"}, {"byType", nlohmann::json::array()}, {"sparkle", 1}};
  rows = preview(one_detail);
  EXPECT_TRUE(rows[0]["name"].is_null());
  EXPECT_TRUE(rows[0]["note"].is_null());

  auto refused = call("preview_naming", R"({"rules":"general"})");
  ASSERT_TRUE(refused && !refused->ok);
  // The error is itself a JSON string, hence the leading quote. Only the prefix is compared, which
  // leaves the wording of the reason free.
  EXPECT_EQ(refused->json.rfind("\"invalid args `rules` for command `preview_naming`: ", 0), 0u)
      << refused->json;
}

}  // namespace
}  // namespace tarnel::commands::testing
