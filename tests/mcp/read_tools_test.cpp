// The read tools on a real database: the search's filters and limits, rows
// another writer damaged, the review queue's limit, one file in full, and
// the summary.
#include "mcp/read_tools.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "connector_db.h"
#include "mcp/server.h"

namespace tarnel::mcp {
namespace {

using test::ConnectorDb;
using test::fields_json;
using test::SeedJob;

// Returns the ids in the order the answer lists them, so comparing with an expected list checks
// the order as well as the members. The count check is an EXPECT, so a wrong "count" is reported
// and the ids still come back to the caller.
std::vector<int64_t> ids(const Json& list) {
  std::vector<int64_t> out;
  for (const auto& file : list["files"]) out.push_back(file["id"]);
  EXPECT_EQ(list["count"], out.size());
  return out;
}

// Builds the text stored in a job's details column: the given members go through fields_json and
// sit under "fields".
std::string details(const Json& set) {
  return Json{{"fields", fields_json(set)}}.dump();
}
// A part left out is stored as JSON null, not dropped: date(2024, 5) gives year 2024, month 5 and
// a null day. Both branches are wrapped in Json because the conditional needs one common type.
Json date(int y, std::optional<int> m = {}, std::optional<int> d = {}) {
  return {{"year", y}, {"month", m ? Json(*m) : Json()}, {"day", d ? Json(*d) : Json()}};
}

// Seven jobs, each there to tell one filter rule from another. GoogleTest builds a new fixture for
// each test, so rows one test damages are not seen by the next.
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
    // Its type contains "Invoice" without being equal to it, so a document_type filter of
    // "INVOICE" has to leave it out. The date has no day, yet it still falls inside a range from
    // 2024-05 to 2024-05.
    db.insert_job({.id = 2,
                   .original_path = dir + "copy.pdf",
                   .details = details({{"documentType", "Invoice Copy"}, {"date", date(2024, 5)}})});
    // Dated by year alone, which places it before 2024-05: date_to 2024-05 finds it and date_from
    // 2024-05 does not.
    db.insert_job(
        {.id = 3,
         .status = "review",
         .original_path = dir + "lease.pdf",
         .proposed_name = "2024_Maple_Lease.pdf",
         .details = details({{"documentType", "Lease"}, {"vendor", "Maple Realty"}, {"date", date(2024)}})});
    // The name would match the query "acme", but a job still being processed stays out of the
    // results.
    db.insert_job({.id = 4, .status = "processing", .original_path = dir + "acme_new.pdf"});
    db.insert_job({.id = 5, .status = "skipped", .original_path = dir + "notes.txt"});
    // "Telus" stands only in the details, not in the file name, so finding it shows that the
    // vendor is searched. The last day of the year checks that date_to 2024 reaches to the end of
    // December.
    db.insert_job({.id = 6,
                   .original_path = dir + "dec.pdf",
                   .details = details(
                       {{"documentType", "Invoice"}, {"vendor", "Telus"}, {"date", date(2024, 12, 31)}})});
    // Has a date but no document type or vendor, so searching and filtering must cope with missing
    // fields. As the newest job it comes first wherever it matches.
    db.insert_job({.id = 7,
                   .status = "failed",
                   .original_path = dir + "old.pdf",
                   .details = details({{"date", date(2023, 1, 2)}})});
  }
  ConnectorDb db;
};

// Calls search_files directly, without the argument check a tool call goes through, so wrong
// values reach the search itself: "Renamed" matches no status, and a limit of 0 is raised to 1.
// The limit counts matches, not jobs looked at: with limit 2 and type invoice, job 7 is passed
// over and the answer is still 6 and 1.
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
      {R"({"query":"acme_invoice"})", {1}},  // the name as shown: underscores are blanks on both sides
      {R"({"query":"Acme_Invoice_2024.pdf"})", {1}},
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
    // Stops the test here, since the next line dereferences the result.
    ASSERT_TRUE(found) << c.args;
    EXPECT_EQ(ids(*found), c.expected) << c.args;
  }
  // Job 1 is the one match, and its record is the short form with 12 members; the review queue's
  // records have 21.
  auto found = search_files(db.store(), Json::parse(R"({"query":"acme"})"));
  EXPECT_EQ((*found)["files"][0].size(), 12u);  // short records
}

// Another writer stored bytes that are not UTF-8 in one row's paths: the
// search and the review queue still answer, with U+FFFD in their place.
TEST_F(SearchFiles, ARowWhoseTextIsNotUtf8HidesNoOther) {
  // The cast puts raw bytes into a text column. X'FF' can't occur in UTF-8, and X'C3' opens a
  // two-byte character that the following "c" does not complete. One mark therefore replaces the
  // C3 and the "c" survives, which gives the name expected below.
  db.exec(
      "UPDATE jobs SET original_path = original_path || CAST(X'FF' AS TEXT), current_path = "
      "replace(current_path, 'dec', 'd' || CAST(X'C3' AS TEXT) || 'c') WHERE id = 6");
  db.exec("UPDATE jobs SET proposed_name = proposed_name || CAST(X'FE' AS TEXT) WHERE id = 3");
  auto all = search_files(db.store(), Json::parse("{}"));
  ASSERT_TRUE(all) << all.error().display();
  // The same six ids in the same order as for the undamaged rows.
  EXPECT_EQ(ids(*all), (std::vector<int64_t>{7, 6, 5, 3, 2, 1}));
  // The vendor in the details was not damaged, so the row can still be found by it.
  auto telus = search_files(db.store(), Json::parse(R"({"query":"telus"})"));
  ASSERT_TRUE(telus) << telus.error().display();
  ASSERT_EQ(ids(*telus), std::vector<int64_t>{6});
  EXPECT_EQ((*telus)["files"][0]["name"], "d\uFFFDc.pdf");
  auto queue = list_review_queue(db.store(), Json::object());
  ASSERT_TRUE(queue) << queue.error().display();
  ASSERT_EQ(ids(*queue), std::vector<int64_t>{3});
  EXPECT_EQ((*queue)["files"][0]["suggestedName"], "2024_Maple_Lease.pdf\uFFFD");
}

// Names as the assistant is shown them, and queries in either Unicode form:
// both sides are compared composed (NFC), with invisible characters as the
// mark the answer shows in their place.
TEST(SearchFilesText, ComposedFormsAndShownNamesMatch) {
  ConnectorDb db;
  // Two spellings that look alike but differ in bytes: one code point for the umlaut letter, or a
  // plain "u" followed by a combining mark.
  const std::string composed = "Z\u00FCrich", decomposed = "Zu\u0308rich";
  db.insert_job({.id = 1, .original_path = "/d/Rechnung_" + composed + ".pdf"});
  db.insert_job({.id = 2, .original_path = "/d/Miete_" + decomposed + ".pdf"});
  db.insert_job({.id = 3, .original_path = "/d/Invoice_\u202Efdp.exe"});
  db.insert_job({.id = 4, .original_path = "/d/Ac\u200Bme_Corp.pdf"});
  // The file name gives no hint of the type, which is stored decomposed. The upper-case composed
  // filter finds it only if both the Unicode form and the letter case are evened out.
  db.insert_job({.id = 5,
                 .original_path = "/d/scan.pdf",
                 .details = details({{"documentType", "Re\u0301sume\u0301"}})});
  // Escapes inside the raw strings are left alone by the compiler and decoded by Json::parse.
  // Words of a query may stand in any order: "zürich miete" finds job 2, whose name has them the
  // other way round.
  struct Case {
    std::string args;
    std::vector<int64_t> expected;
  } cases[] = {
      {R"({"query":")" + composed + R"("})", {2, 1}},
      {R"({"query":")" + decomposed + R"("})", {2, 1}},
      {R"({"query":"z\u00FCrich miete"})", {2}},
      {R"({"query":"ZU\u0308RICH RECHNUNG"})", {1}},
      // As shown: the direction control is the mark U+FFFD in the answer.
      {R"({"query":"Invoice_\uFFFDfdp.exe"})", {3}},
      {R"({"query":"invoice_\u202Efdp"})", {3}},  // the raw character reads as its mark
      {R"({"query":"Ac\uFFFDme_Corp.pdf"})", {4}},
      {R"({"query":"acme"})", {}},  // the hidden character is not dropped
      {R"({"document_type":"R\u00C9SUM\u00C9"})", {5}},
  };
  for (const auto& c : cases) {
    auto found = search_files(db.store(), Json::parse(c.args));
    ASSERT_TRUE(found) << c.args;
    EXPECT_EQ(ids(*found), c.expected) << c.args;
  }
  // Through the tool call, what the answer shows finds the file again.
  db.set_switches(true, false, false);
  Session session;
  auto shown = handle_message(
      db.store(), session,
      R"({"jsonrpc":"2.0","id":1,"method":"tools/call","params":{"name":"get_file","arguments":{"id":3}}})");
  ASSERT_TRUE(shown);
  // The tool's record is JSON text inside the first content part, so it is parsed a second time.
  // Its name holds U+FFFD where the stored path has the direction control, and that shown form is
  // what the next search must match.
  const Json record = Json::parse(std::string((*shown)["result"]["content"][0]["text"]));
  auto again = search_files(db.store(), Json{{"query", record["name"]}});
  ASSERT_TRUE(again);
  EXPECT_EQ(ids(*again), std::vector<int64_t>{3}) << record["name"];
}

TEST(SearchFilesLimits, LimitsAndTheNewestFiveThousand) {
  ConnectorDb db;
  db.insert_job({.id = 1, .original_path = "/d/oldest.pdf"});
  db.insert_job({.id = 2, .original_path = "/d/second.pdf"});
  // The recursion yields 3 to 5001, which with the two jobs above makes 5001, one more than the
  // search looks at. Only job 1 lies past the bound; job 2 is the last one within it.
  db.exec(
      "WITH RECURSIVE n(i) AS (SELECT 3 UNION ALL SELECT i + 1 FROM n WHERE i < 5001) "
      "INSERT INTO jobs (id, status, original_path, current_path) SELECT i, 'renamed', '/d/f' || i || "
      "'.pdf', "
      "'/d/f' || i || '.pdf' FROM n");
  const std::string bound =
      "Only the newest 5000 jobs were searched; older jobs were not, so a file not found here "
      "may still exist.";
  // The note for a search that stopped because its answer was full; "searched" is the number of
  // jobs looked at until then.
  const auto full = [](int limit, int searched) {
    return "The answer reached its limit of " + std::to_string(limit) + " files within the newest " +
           std::to_string(searched) + " jobs; older jobs were not searched.";
  };
  // The limit is 20 by default and at most 100. A negative, fractional or string value falls back
  // to 20, while the largest unsigned 64-bit number is capped at 100 rather than wrapping round to
  // -1, which would give 20.
  struct Case {
    std::string args;
    size_t count;
    int searched = 0;
    std::string note{};
  } cases[] = {
      {"{}", 20, 20, full(20, 20)},
      {R"({"limit":500})", 100, 100, full(100, 100)},
      {R"({"limit":18446744073709551615})", 100, 100, full(100, 100)},
      {R"({"limit":"5"})", 20, 20, full(20, 20)},
      {R"({"limit":5.0})", 5, 5, full(5, 5)},  // a whole number, however written
      {R"({"limit":5.5})", 20, 20, full(20, 20)},
      {R"({"limit":-1})", 20, 20, full(20, 20)},
      {R"({"limit":7})", 7, 7, full(7, 7)},
      // The oldest job lies past the bound: not found, and the answer says
      // it did not look there.
      {R"({"query":"oldest"})", 0, 5000, bound},
      {R"({"query":"second"})", 1, 5000, bound},
      {R"({"query":"f5001.pdf","limit":1})", 1, 1, full(1, 1)},
  };
  for (const auto& c : cases) {
    auto found = *search_files(db.store(), Json::parse(c.args));
    EXPECT_EQ(found["count"], c.count) << c.args;
    EXPECT_EQ(found["searchedJobs"], c.searched) << c.args;
    // Holds for every case here, whether the search stopped at its limit or at the 5000-job bound,
    // since job 1 is not reached either way.
    EXPECT_EQ(found["olderJobsNotSearched"], true) << c.args;
    EXPECT_EQ(found["note"], c.note) << c.args;
  }
  // Once the oldest jobs are within the bound, every job is searched and
  // nothing is said.
  db.exec("DELETE FROM jobs WHERE id > 4000");
  // 4000 jobs remain, so the search runs through to job 1 and finds it.
  auto all = *search_files(db.store(), Json::parse(R"({"query":"oldest"})"));
  EXPECT_EQ(all["count"], 1);
  EXPECT_EQ(all["searchedJobs"], 4000);
  EXPECT_EQ(all["olderJobsNotSearched"], false);
  EXPECT_FALSE(all.contains("note"));
  // Full at the oldest job: nothing older was left out.
  auto last = *search_files(db.store(), Json::parse(R"({"query":"oldest","limit":1})"));
  // The limit of 1 is reached exactly at the last job there is. A full answer alone does not bring
  // the note; an older job must have been left unsearched.
  EXPECT_EQ(last["olderJobsNotSearched"], false);
  EXPECT_FALSE(last.contains("note"));
}

TEST(ReviewQueue, LimitAndFullRecords) {
  ConnectorDb db;
  EXPECT_EQ(write_compact(*list_review_queue(db.store(), Json::object())), R"({"count":0,"files":[]})");
  // The newest job, 30, is not waiting for review, so the queue must start at 29 and hold 29 files
  // in all.
  for (int64_t id = 1; id <= 30; ++id)
    db.insert_job({.id = id, .status = id == 30 ? "renamed" : "review", .original_path = "/d/r.pdf"});
  // first_ids checks only the front of the answer and count its whole length. The rules differ
  // from the search: the default is 25, and a limit of -1 is raised to 1 instead of falling back
  // to the default.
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

// Unlike the search, get_file also returns a job that is still being processed. A negative id gets
// the same "no file" answer as one that is merely unknown.
TEST(GetFile, AnyStatusAndUnknownIds) {
  ConnectorDb db;
  db.insert_job({.id = 4, .status = "processing", .original_path = "/d/new.pdf"});
  auto record = *get_file(db.store(), 4);
  EXPECT_EQ(record["status"], "processing");
  EXPECT_TRUE(record["suggestedName"].is_null());
  EXPECT_TRUE(record["confidence"].is_null());
  auto missing = get_file(db.store(), -1);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "There is no file with id -1.");
}

TEST(GetSummary, CountsFoldersAndSettings) {
  ConnectorDb db;
  // With no jobs, folders or settings stored, the counts are zero and the settings show their
  // defaults: monitoring paused and the "general" profile.
  EXPECT_EQ(
      write_compact(*get_summary(db.store())),
      R"({"failed":0,"leftUnchanged":0,"monitoringPaused":true,"namingProfile":"general","processed":0,)"
      R"("renamed":0,"waitingForReview":0,"watchedFolders":[]})");

  // Nine jobs, of which "processing" and "renaming" are unfinished and not counted as processed.
  // The other seven split into 2 renamed, 1 in review, 3 left unchanged (skipped, rejected,
  // undone) and 1 failed.
  int64_t id = 0;
  for (const char* status :
       {"processing", "renaming", "renamed", "renamed", "review", "skipped", "rejected", "undone", "failed"})
    db.insert_job({.id = ++id, .status = status, .original_path = "/d/x.pdf"});
  std::filesystem::create_directory(db.dir() / "watched");
  // A folder is active only if it is switched on and exists on disk: the first is both, "gone" is
  // switched on but never created, and the third exists but is switched off.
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
