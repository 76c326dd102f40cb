// The read tools on a real database: the search's filters and limits, rows
// another writer damaged, the review queue's limit, one file in full, and
// the summary.
#include "mcp/read_tools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connector_db.h"

namespace tarnel::mcp {
namespace {

using test::ConnectorDb;
using test::fields_json;
using test::SeedJob;

std::vector<int64_t> ids(const Json& list) {
  std::vector<int64_t> out;
  for (const auto& file : list["files"]) out.push_back(file["id"]);
  EXPECT_EQ(list["count"], out.size());
  return out;
}

std::string details(const Json& set) {
  return Json{{"fields", fields_json(set)}}.dump();
}
Json date(int y, std::optional<int> m = {}, std::optional<int> d = {}) {
  return {{"year", y}, {"month", m ? Json(*m) : Json()}, {"day", d ? Json(*d) : Json()}};
}

class SearchFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string dir = "/home/u/Documents/";
    db.insert_job({.id = 1,
                   .original_path = dir + "scan1.pdf",
                   .current_path = dir + "Acme_Invoice_2024.pdf",
                   .details = details({{"documentType", "Invoice"},
                                       {"vendor", "Acme"},
                                       {"currency", "EUR"},
                                       {"date", date(2024, 5, 17)}})});
    db.insert_job({.id = 2,
                   .original_path = dir + "copy.pdf",
                   .details = details({{"documentType", "Invoice Copy"}, {"date", date(2024, 5)}})});
    db.insert_job(
        {.id = 3,
         .status = "review",
         .original_path = dir + "lease.pdf",
         .proposed_name = "2024_Maple_Lease.pdf",
         .details = details({{"documentType", "Lease"}, {"vendor", "Maple Realty"}, {"date", date(2024)}})});
    db.insert_job({.id = 4, .status = "processing", .original_path = dir + "acme_new.pdf"});
    db.insert_job({.id = 5, .status = "skipped", .original_path = dir + "notes.txt"});
    db.insert_job({.id = 6,
                   .original_path = dir + "dec.pdf",
                   .details = details(
                       {{"documentType", "Invoice"}, {"vendor", "Telus"}, {"date", date(2024, 12, 31)}})});
    db.insert_job({.id = 7,
                   .status = "failed",
                   .original_path = dir + "old.pdf",
                   .details = details({{"date", date(2023, 1, 2)}})});
  }
  ConnectorDb db;
};

TEST_F(SearchFiles, Filters) {
  struct Case {
    std::string args;
    std::vector<int64_t> expected;
  } cases[] = {
      {"{}", {7, 6, 5, 3, 2, 1}},  // the job being processed is never listed
      {"[]", {7, 6, 5, 3, 2, 1}},
      {R"({"query":5,"status":true})", {7, 6, 5, 3, 2, 1}},  // wrong types count as absent
      {R"({"query":"acme  INVOICE"})", {1}},
      {R"({"query":"2024.pdf"})", {1}},
      {R"({"query":"acme_invoice"})", {}},  // underscores become blanks in the searched text
      {R"({"query":"telus"})", {6}},        // the vendor is searched
      {R"({"query":"eur"})", {}},           // the currency is not
      {R"({"query":"maple lease"})", {3}},  // the proposed name is searched
      {R"({"status":"renamed"})", {6, 2, 1}},
      {R"({"status":"Renamed"})", {}},
      {R"({"status":"processing"})", {}},
      {R"({"status":""})", {}},
      {R"({"document_type":"INVOICE"})", {6, 1}},
      {R"({"date_from":"2024-05","date_to":"2024-05"})", {2, 1}},
      {R"({"date_to":"2024-05"})", {7, 3, 2, 1}},
      {R"({"date_to":"2024"})", {7, 6, 3, 2, 1}},
      {R"({"date_from":"2024-05"})", {6, 2, 1}},
      {R"({"date_from":"","date_to":""})", {7, 6, 5, 3, 2, 1}},
      {R"({"limit":0})", {7}},
      {R"({"limit":2,"document_type":"invoice"})", {6, 1}},
  };
  for (const auto& c : cases) {
    auto found = search_files(db.store(), Json::parse(c.args));
    ASSERT_TRUE(found) << c.args;
    EXPECT_EQ(ids(*found), c.expected) << c.args;
  }
  auto found = search_files(db.store(), Json::parse(R"({"query":"acme"})"));
  EXPECT_EQ((*found)["files"][0].size(), 12u);  // short records
}

// Another writer stored bytes that are not UTF-8 in one row's paths: the
// search and the review queue still answer, with U+FFFD in their place.
TEST_F(SearchFiles, ARowWhoseTextIsNotUtf8HidesNoOther) {
  db.exec(
      "UPDATE jobs SET original_path = original_path || CAST(X'FF' AS TEXT), current_path = "
      "replace(current_path, 'dec', 'd' || CAST(X'C3' AS TEXT) || 'c') WHERE id = 6");
  db.exec("UPDATE jobs SET proposed_name = proposed_name || CAST(X'FE' AS TEXT) WHERE id = 3");
  auto all = search_files(db.store(), Json::parse("{}"));
  ASSERT_TRUE(all) << all.error().display();
  EXPECT_EQ(ids(*all), (std::vector<int64_t>{7, 6, 5, 3, 2, 1}));
  auto telus = search_files(db.store(), Json::parse(R"({"query":"telus"})"));
  ASSERT_TRUE(telus) << telus.error().display();
  ASSERT_EQ(ids(*telus), std::vector<int64_t>{6});
  EXPECT_EQ((*telus)["files"][0]["name"], "d\uFFFDc.pdf");
  auto queue = list_review_queue(db.store(), Json::object());
  ASSERT_TRUE(queue) << queue.error().display();
  ASSERT_EQ(ids(*queue), std::vector<int64_t>{3});
  EXPECT_EQ((*queue)["files"][0]["suggestedName"], "2024_Maple_Lease.pdf\uFFFD");
}

TEST(SearchFilesLimits, LimitsAndTheNewestFiveThousand) {
  ConnectorDb db;
  db.insert_job({.id = 1, .original_path = "/d/oldest.pdf"});
  db.insert_job({.id = 2, .original_path = "/d/second.pdf"});
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
      "INSERT INTO jobs (id, status, original_path, current_path) SELECT i, 'renamed', '/d/f' || i || "
      "'.pdf', "
      "'/d/f' || i || '.pdf' FROM n");
  struct Case {
    std::string args;
    size_t count;
  } cases[] = {
      {"{}", 20},
      {R"({"limit":500})", 100},
      {R"({"limit":18446744073709551615})", 100},
      {R"({"limit":"5"})", 20},
      {R"({"limit":5.0})", 20},
      {R"({"limit":-1})", 20},
      {R"({"limit":7})", 7},
      {R"({"query":"oldest"})", 0},
      {R"({"query":"second"})", 1},
  };
  for (const auto& c : cases)
    EXPECT_EQ((*search_files(db.store(), Json::parse(c.args)))["count"], c.count) << c.args;
}

TEST(ReviewQueue, LimitAndFullRecords) {
  ConnectorDb db;
  EXPECT_EQ(write_compact(*list_review_queue(db.store(), Json::object())), R"({"count":0,"files":[]})");
  for (int64_t id = 1; id <= 30; ++id)
    db.insert_job({.id = id, .status = id == 30 ? "renamed" : "review", .original_path = "/d/r.pdf"});
  struct Case {
    std::string args;
    std::vector<int64_t> first_ids;
    size_t count;
  } cases[] = {
      {"{}", {29, 28}, 25},
      {R"({"limit":-1})", {29}, 1},
      {R"({"limit":1})", {29}, 1},
      {R"({"limit":2})", {29, 28}, 2},
      {R"({"limit":2.5})", {29, 28}, 25},
      {R"({"limit":1000})", {29, 28}, 29},
  };
  for (const auto& c : cases) {
    auto queue = *list_review_queue(db.store(), Json::parse(c.args));
    auto got = ids(queue);
    EXPECT_EQ(got.size(), c.count) << c.args;
    for (size_t i = 0; i < c.first_ids.size(); ++i) EXPECT_EQ(got[i], c.first_ids[i]) << c.args;
    EXPECT_EQ(queue["files"][0].size(), 21u);
  }
}

TEST(GetFile, AnyStatusAndUnknownIds) {
  ConnectorDb db;
  db.insert_job({.id = 4, .status = "processing", .original_path = "/d/new.pdf"});
  auto record = *get_file(db.store(), 4);
  EXPECT_EQ(record["status"], "processing");
  EXPECT_TRUE(record["suggestedName"].is_null());
  EXPECT_TRUE(record["confidence"].is_null());
  auto missing = get_file(db.store(), -1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "job -1");
}

TEST(GetSummary, CountsFoldersAndSettings) {
  ConnectorDb db;
  EXPECT_EQ(
      write_compact(*get_summary(db.store())),
      R"({"failed":0,"leftUnchanged":0,"monitoringPaused":true,"namingProfile":"general","processed":0,)"
      R"("renamed":0,"waitingForReview":0,"watchedFolders":[]})");

  int64_t id = 0;
  for (const char* status :
       {"processing", "renaming", "renamed", "renamed", "review", "skipped", "rejected", "undone", "failed"})
    db.insert_job({.id = ++id, .status = status, .original_path = "/d/x.pdf"});
  std::filesystem::create_directory(db.dir() / "watched");
  db.insert_folder(1, (db.dir() / "watched").string(), true);
  db.insert_folder(2, (db.dir() / "gone").string(), true);
  db.insert_folder(3, db.dir().string(), false);
  db.set_settings_text(R"({"monitoringPaused":false,"naming":{"profile":"dealership"}})");

  Json summary = *get_summary(db.store());
  EXPECT_EQ(summary["processed"], 7);
  EXPECT_EQ(summary["renamed"], 2);
  EXPECT_EQ(summary["waitingForReview"], 1);
  EXPECT_EQ(summary["leftUnchanged"], 3);
  EXPECT_EQ(summary["failed"], 1);
  EXPECT_EQ(summary["monitoringPaused"], false);
  EXPECT_EQ(summary["namingProfile"], "dealership");
  EXPECT_EQ(write_compact(summary["watchedFolders"]),
            R"([{"active":true,"path":")" + (db.dir() / "watched").string() +
                R"("},{"active":false,"path":")" + (db.dir() / "gone").string() +
                R"("},{"active":false,"path":")" + db.dir().string() + R"("}])");
}

}  // namespace
}  // namespace tarnel::mcp
