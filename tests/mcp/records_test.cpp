// File records built from jobs in memory: the two forms, what a job without
// readable details gives, the date text and the confidence.
#include "mcp/records.h"

#include <cmath>
#include <limits>

#include <gtest/gtest.h>

namespace tarnel::mcp {
namespace {

// Starting job for the cases: a file neither renamed nor moved, so both names and both paths agree
// until a case changes them. Passing std::nullopt gives a job with no details at all, which
// differs from details that hold an empty or odd value.
store::Job job_with(std::optional<Json> details) {
  store::Job job;
  job.id = 12;
  job.status = store::JobStatus::Review;
  job.original_path = "/home/u/Downloads/scan 1.pdf";
  job.current_path = "/home/u/Downloads/scan 1.pdf";
  job.original_name = job.current_name = "scan 1.pdf";
  job.updated_at = "2024-06-01T10:00:00Z";
  job.details = std::move(details);
  return job;
}

// Compares the whole written text, so it pins the key order as well as the values. Details that
// are missing must appear as null rather than be left out, and the stored "vendor" comes out as
// "organization".
TEST(FileRecord, ShortFormInKeyOrder) {
  Json details = {
      {"fields",
       {{"vendor", "Acme"}, {"amount", "12.50"}, {"date", {{"year", 2024}, {"month", 3}, {"day", 9}}}}}};
  EXPECT_EQ(write_compact(mcp_file_record_json(job_with(details), false)),
            R"({"address":null,"amount":"12.50","client":null,"currency":null,"date":"2024-03-09",)"
            R"("documentType":null,"id":12,"name":"scan 1.pdf","organization":"Acme",)"
            R"("path":"/home/u/Downloads/scan 1.pdf","status":"review","updatedAt":"2024-06-01T10:00:00Z"})");
}

// Bad details never make the record smaller: each row must still give the full set of members.
// Reasons and concerns are read apart from the fields, so a broken "fields" value does not cost
// the reasons, and a concerns value that is a plain string comes back as that string.
TEST(FileRecord, DetailsThatCannotBeRead) {
  struct Case {
    const char* name;
    std::optional<Json> details;
    Json reasons, concerns;
  } cases[] = {
      {"no details", std::nullopt, Json::array(), Json::array()},
      {"details not an object", Json::array({1, 2}), Json::array(), Json::array()},
      {"fields a number", Json{{"fields", 5}, {"reasons", {"Looks like X"}}}, Json{"Looks like X"},
       Json::array()},
      {"fields of wrong types", Json{{"fields", {{"vendor", 7}}}, {"concerns", "odd"}}, Json::array(),
       Json("odd")},
  };
  for (const auto& c : cases) {
    Json record = mcp_file_record_json(job_with(c.details), true);
    // The size is checked before the lookups below because indexing a non-const Json adds a
    // missing key as null. A member that was left out would then pass the null checks, and only
    // this count would show it. Adding a member to the full form means changing the number.
    EXPECT_EQ(record.size(), 21u) << c.name;
    for (const char* key :
         {"address", "amount", "client", "currency", "date", "documentType", "organization"})
      EXPECT_TRUE(record[key].is_null()) << c.name << " " << key;
    EXPECT_EQ(record["fields"].size(), 17u) << c.name;
    for (const auto& [key, value] : record["fields"].items())
      EXPECT_TRUE(value.is_null()) << c.name << " " << key;
    EXPECT_EQ(record["reasons"], c.reasons) << c.name;
    EXPECT_EQ(record["concerns"], c.concerns) << c.name;
    EXPECT_FALSE(record.contains("vendor"));
  }
}

// The job is renamed and moved here, so the current and original values differ and a mix-up
// between them shows.
TEST(FileRecord, FullFormMembers) {
  store::Job job = job_with(Json{{"fields", {{"vendor", "Acme"}, {"vin", "1HGCM"}}}});
  job.current_path = "/home/u/Bills/2024_Acme.pdf";
  job.current_name = "2024_Acme.pdf";
  job.proposed_name = "2024_Acme.pdf";
  job.proposed_dir = "Bills";
  job.reason = "Waiting for your approval.";
  job.confidence = 1.0;
  Json record = mcp_file_record_json(job, true);
  EXPECT_EQ(record["name"], "2024_Acme.pdf");
  EXPECT_EQ(record["originalName"], "scan 1.pdf");
  EXPECT_EQ(record["originalPath"], "/home/u/Downloads/scan 1.pdf");
  EXPECT_EQ(record["suggestedFolder"], "Bills");
  EXPECT_EQ(record["reason"], "Waiting for your approval.");
  EXPECT_EQ(record["fields"]["vin"], "1HGCM");
  EXPECT_EQ(record["fields"]["vendor"], "Acme");
  // Compared as text because the numbers 1 and 1.0 are equal as Json values; only the written form
  // shows that the decimal is kept.
  EXPECT_EQ(write_compact(record["confidence"]), "1.0");
  // A stored float widened to double reads as the page shows it, to whole
  // percent: not 0.8999999761581421.
  for (const auto& [stored, shown] :
       {std::pair{static_cast<double>(0.9f), "0.9"}, std::pair{static_cast<double>(0.45f), "0.45"},
        std::pair{0.996, "1.0"}, std::pair{0.004, "0.0"}}) {
    // Rounding can reach either end of the range: 0.996 is 99.6 percent and gives 1.0, while 0.004
    // is 0.4 percent and gives 0.0.
    job.confidence = stored;
    EXPECT_EQ(write_compact(mcp_file_record_json(job, true)["confidence"]), shown) << stored;
  }

  // JSON has no way to write NaN or infinity, so both must become null.
  for (double bad : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    job.confidence = bad;
    EXPECT_TRUE(mcp_file_record_json(job, true)["confidence"].is_null());
  }
}

TEST(FileRecord, StoredDatePartsOutOfRangeAreAbsent) {
  // 4294967295 is the largest 32-bit unsigned value and would turn into -1 if narrowed to a signed
  // int. Only the day is lost; year and month stay.
  Json details = {{"fields", {{"date", {{"year", 2024}, {"month", 4}, {"day", 4294967295u}}}}}};
  EXPECT_EQ(mcp_file_record_json(job_with(details), true)["date"], "2024-04");
  // Month 13 is dropped, and the valid day 2 goes with it, since a day needs a month: only "2024"
  // is left.
  details["fields"]["date"] = {{"year", 2024}, {"month", 13}, {"day", 2}};
  EXPECT_EQ(mcp_file_record_json(job_with(details), true)["date"], "2024");
}

// The widths are minimums: year 987 is padded to "0987", while 12345 is not cut. mcp_date_text
// does no range check of its own, as month 123 shows; out-of-range parts are dropped earlier, when
// the stored details are read.
TEST(FileRecord, DateText) {
  struct Case {
    store::DocDate date;
    const char* text;
  } cases[] = {
      {{2024, 3, std::nullopt}, "2024-03"},
      {{2024, 11, 5}, "2024-11-05"},
      {{987, std::nullopt, std::nullopt}, "0987"},
      {{2024, std::nullopt, 17}, "2024"},  // a day without a month is ignored
      {{12345, 123, 456}, "12345-123-456"},
  };
  for (const auto& c : cases) EXPECT_EQ(mcp_date_text(c.date), c.text);
}

}  // namespace
}  // namespace tarnel::mcp
