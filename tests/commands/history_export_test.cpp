// The history export, byte for byte: the cell rule, the confidence, the row
// order, the empty database, and that the file the user exported before is
// only ever replaced by a complete one.
#include <gtest/gtest.h>

#include <filesystem>

#include "command_fixture.h"
#include "commands/exports.h"
#include "file_size_limit.h"
#include "job_rows.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;
using store::JobStatus;

// Starts the expected files: the UTF-8 byte order mark, then the column names without quotes,
// unlike the cells below them, and a CRLF line end.
const std::string kHead =
    "\xEF\xBB\xBF"
    "processed_at,original_name,current_name,status,document_type,confidence,reason,current_location,"
    "original_location\r\n";

TEST(CsvCell, QuotesEveryCellAndDisarmsFormulas) {
  // Text that starts with =, @, +, -, a tab or a carriage return gets an apostrophe in front,
  // inside the quotes, so a spreadsheet does not run it as a formula. Only the first character
  // counts, so " =1" stays as it is. Quotes are doubled as well: -"x" becomes '-""x"" between the
  // outer quotes.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", R"("")"},
      {"plain", R"("plain")"},
      {"=1+2", R"("'=1+2")"},
      {"@SUM(A1)", R"x("'@SUM(A1)")x"},
      {"+31 20", R"("'+31 20")"},
      {"-5", R"("'-5")"},
      {"\t=1", "\"'\t=1\""},
      {"\r=1", "\"'\r=1\""},
      {" =1", R"(" =1")"},
      {"é=1", R"("é=1")"},
      {"a,b", R"("a,b")"},
      {R"(say "hi")", R"("say ""hi""")"},
      {R"(-"x")", R"("'-""x""")"},
      {"two\r\nlines", "\"two\r\nlines\""},
  };
  for (const auto& [text, cell] : cases) EXPECT_EQ(csv_cell(text), cell) << text;
}

class HistoryExportTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_state();
  }
  Answer export_to(const fs::path& path) {
    // value() throws if the command was not handled, so a missing answer cannot pass for an error
    // answer.
    return call("export_history", nlohmann::json{{"path", path.string()}}.dump()).value();
  }
  test::TempDir out_;
};

TEST_F(HistoryExportTest, AnEmptyDatabaseGivesTheHeaderAlone) {
  // The answer is the number of jobs written; the header line is not counted.
  EXPECT_EQ(export_to(out_ / "h.csv"), ok("0"));
  EXPECT_EQ(test::read_file(out_ / "h.csv"), kHead);
}

TEST_F(HistoryExportTest, EveryJobIsOneLineNewestFirst) {
  add_job(*store_, {.original = "/docs/new.pdf", .status = JobStatus::Processing});
  // The time of this job is older than that of the job added before it, yet its line is expected
  // above that one. The order therefore follows the adding of the jobs and not the processed_at
  // column.
  add_job(*store_, {.original = "/docs/scan1.pdf",
                    .current = "/docs/Invoices/ACME 2024-03.pdf",
                    .reason = std::string("Total \"1,200.00\"\nfrom the footer"),
                    .doc_type = std::string("Invoice"),
                    .confidence = 0.87,
                    .updated_at = "2024-03-05T10:11:12Z"});
  add_job(*store_, {.original = "/docs/b.pdf",
                    .status = JobStatus::Review,
                    .reason = std::string("=HYPERLINK(\"x\")"),
                    .doc_type = std::string("@x"),
                    .confidence = 1.0});
  // A confidence of 0.0 is written as 0%, whereas the job without any confidence gets an empty
  // cell.
  add_job(*store_, {.original = "/docs/c.pdf",
                    .status = JobStatus::Skipped,
                    .reason = std::string(" =1"),
                    .confidence = 0.0});
  // 0.125 is 12.5 percent and is written as 12%, while the 0.135 of the next job is 13.5 percent
  // and is written as 14%: halves go to the even neighbour.
  add_job(*store_, {.original = "/docs/d.pdf",
                    .status = JobStatus::Failed,
                    .reason = std::string("\tcmd"),
                    .doc_type = std::string("+1"),
                    .confidence = 0.125});
  add_job(*store_, {.original = "/docs/e.pdf",
                    .status = JobStatus::Rejected,
                    .reason = std::string("\r=1"),
                    .doc_type = std::string("-2"),
                    .confidence = 0.135});

  EXPECT_EQ(export_to(out_ / "h.csv"), ok("6"));
  // The time that add_job gives to rows that set none of their own.
  const std::string t = "\"2026-01-02T03:04:05Z\"";
  // A job without a current path shows its original name and location in both pairs of columns.
  // The line break inside the reason of scan1.pdf stays a bare line feed within the quotes, while
  // each record ends in CRLF.
  EXPECT_EQ(test::read_file(out_ / "h.csv"),
            kHead +                                                                                       //
                t + R"(,"e.pdf","e.pdf","rejected","'-2","14%",)" + "\"'\r=1\"" +                         //
                R"(,"/docs/e.pdf","/docs/e.pdf")" + "\r\n" +                                              //
                t + R"(,"d.pdf","d.pdf","failed","'+1","12%",)" + "\"'\tcmd\"" +                          //
                R"(,"/docs/d.pdf","/docs/d.pdf")" + "\r\n" +                                              //
                t + R"(,"c.pdf","c.pdf","skipped","","0%"," =1","/docs/c.pdf","/docs/c.pdf")" + "\r\n" +  //
                t + R"x(,"b.pdf","b.pdf","review","'@x","100%","'=HYPERLINK(""x"")","/docs/b.pdf",)x" +   //
                R"("/docs/b.pdf")" + "\r\n" +                                                             //
                R"("2024-03-05T10:11:12Z","scan1.pdf","ACME 2024-03.pdf","renamed","Invoice","87%",)" +   //
                "\"Total \"\"1,200.00\"\"\nfrom the footer\"" +                                           //
                R"(,"/docs/Invoices/ACME 2024-03.pdf","/docs/scan1.pdf")" + "\r\n" +                      //
                t + R"(,"new.pdf","new.pdf","processing","","","","/docs/new.pdf","/docs/new.pdf")" + "\r\n");
}

TEST_F(HistoryExportTest, ASecondExportReplacesTheFirstAndLeavesNothingBeside) {
  add_job(*store_, {.original = "/docs/a.pdf"});
  ASSERT_EQ(export_to(out_ / "h.csv"), ok("1"));
  add_job(*store_, {.original = "/docs/b.pdf"});
  ASSERT_EQ(export_to(out_ / "h.csv"), ok("2"));
  const std::string text = test::read_file(out_ / "h.csv");
  EXPECT_NE(text.find("b.pdf"), std::string::npos);
  // A single entry means that no temporary file was left beside the export.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
  // The export does not create a missing parent folder; the system's error is passed on.
  EXPECT_EQ(export_to(out_ / "missing" / "h.csv"), error("No such file or directory (os error 2)"));
}

TEST_F(HistoryExportTest, AWriteThatFailsHalfwayKeepsTheFileExportedBefore) {
  // The reasons alone come to 200 times 120, or 24,000 bytes, far past the limit of 4096, so the
  // write is sure to fail before it is complete.
  for (int i = 0; i < 200; ++i)
    add_job(*store_, {.original = fmt::format("/docs/{:03}.pdf", i), .reason = std::string(120, 'r')});
  test::write_file(out_ / "h.csv", "the export of last year");
  const fs::path db = db_dir_ / "tarnel.db";
  const std::string outcome = run_with_file_size_limit(4096, [&](const std::function<void()>& limit) {
    // The child opens the database for itself, and before the limit is set, so that opening it
    // cannot be what fails.
    auto store = store::open_store(db);
    if (!store) return store.error().display();
    limit();
    // The environment is built by hand and the export called directly, because a forked child has
    // only the thread that called fork; threads of a pool in the parent do not exist there.
    CommandEnv env{"export_history", host_, std::make_shared<const AppState>(AppState{*store, engine_})};
    auto written = export_history(env, PathArgs{(out_ / "h.csv").string()});
    return written ? *written : written.error().display();
  });
  // Error 27 is EFBIG, which shows that the export failed at the size limit and not for some other
  // reason.
  EXPECT_EQ(outcome, "File too large (os error 27)");
  EXPECT_EQ(test::read_file(out_ / "h.csv"), "the export of last year");
  // The incomplete output must be gone as well, leaving only the old file.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace tarnel::commands::testing
