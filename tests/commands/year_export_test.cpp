// The year export on a real tree of documents: the selection, the years,
// the folder and file numbering, the type folders made from document text,
// missing originals (a FIFO among them), the index byte for byte, and what
// a copy that fails halfway leaves behind.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "command_fixture.h"
#include "commands/exports.h"
#include "documents_dir.h"
#include "file_size_limit.h"
#include "job_rows.h"
#include "opener_stub.h"

namespace tarnel::commands::testing {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Starts with the UTF-8 byte order mark and ends its line with CRLF. The mark is a literal of its
// own because a hex escape takes as many hex digits as follow: joined to "file", the last escape
// would swallow the "f".
const std::string kIndexHead =
    "\xEF\xBB\xBF"
    "file,document_type,date,company,amount,currency,document_number,original_name,location\r\n";

// Wraps the fields in the shape of a job's details, where the export looks for type, date and
// amounts.
json details(json fields) {
  return json{{"method", "rules"}, {"fields", std::move(fields)}};
}

// A part that is left out is written as null, not omitted: dated(2024, 3) gives year 2024, month 3
// and day null. Nothing is range-checked, which lets a test pass month 13 and day 40.
json dated(int year, std::optional<int> month = std::nullopt, std::optional<int> day = std::nullopt) {
  return json{{"year", year}, {"month", month ? json(*month) : json()}, {"day", day ? json(*day) : json()}};
}

// Documents live under docs_ and exports go to out_, so a test can look at the export folder
// without meeting the originals. opener_ records what the command asks the desktop to show.
class YearExportTest : public CommandTest {
 protected:
  void SetUp() override {
    CommandTest::SetUp();
    register_state();
  }
  // A renamed document now at `docs_/rel` with these details.
  std::string document(const std::string& rel, json fields, std::string content = "%PDF-1.4 body") {
    // Only the base name of rel goes into the inbox path, while its folders remain in the current
    // path. Two documents can therefore share a name and differ in location.
    const fs::path path = docs_ / "filed" / rel;
    test::write_file(path, content);
    // Nothing is written at the original path; the file exists at the current one alone. Later
    // calls make newer jobs, and both the selection and the numbering of copies depend on that
    // order.
    add_job(*store_, {.original = (docs_ / "inbox" / path.filename()).string(),
                      .current = path.string(),
                      .details = details(std::move(fields))});
    return path.string();
  }
  // value() throws when the command gives no answer at all, which fails the test at once.
  Answer export_year(int year) {
    return call("export_year", json{{"year", year}, {"parent", out_.path().string()}}.dump()).value();
  }
  // Answers are compared as text, so the members have to keep the order folder, copied, missing.
  std::string result(const fs::path& folder, int copied, int missing) {
    return nlohmann::ordered_json{{"folder", folder.string()}, {"copied", copied}, {"missing", missing}}
        .dump();
  }

  test::DocumentsDir docs_;
  test::DocumentsDir out_;
  test::OpenerStub opener_;
};

// Of the jobs set up here only b.pdf and c.pdf qualify. The others fall out one by one: for a
// newer job without a date, for being a photo, for having no type, for a status other than
// renamed, and for unreadable fields.
TEST_F(YearExportTest, TheNewestRenamedJobOfAPathWithADateAndATypeIsSelected) {
  document("a.pdf", {{"documentType", "Invoice"}, {"date", dated(2023, 5, 1)}});
  // The same path again, newer: it speaks for the file, and without a date
  // leaves it out altogether.
  add_job(*store_, {.original = "/x",
                    .current = (docs_ / "filed" / "a.pdf").string(),
                    .details = details({{"documentType", "Invoice"}})});
  // A typeKey without a documentType is enough to count as typed, and a year without month or day
  // is enough as a date.
  document("b.pdf", {{"typeKey", "Receipt"}, {"date", dated(2025)}});
  document("c.pdf", {{"documentType", "Contract"}, {"date", dated(2023)}});
  document("photo.jpg", {{"documentType", "Photo"}, {"typeKey", "Photo"}, {"date", dated(2025)}});
  document("untyped.pdf", {{"date", dated(2025)}});
  add_job(*store_, {.original = "/docs/review.pdf",
                    .status = store::JobStatus::Review,
                    .details = details({{"documentType", "Invoice"}, {"date", dated(2024)}})});
  // Here "fields" is a string where an object belongs. The job is passed over and does not make
  // the call fail.
  add_job(*store_, {.original = "/docs/broken.pdf", .details = json{{"fields", "not fields"}}});

  // The years are listed newest first, but the documents below come by newest job: c.pdf from 2023
  // stands before b.pdf from 2025 because it was added later.
  EXPECT_EQ(call("export_years"), ok(R"([{"year":2025,"documents":1},{"year":2023,"documents":1}])"));
  const auto selected = collect_export_documents(*store_).value();
  ASSERT_EQ(selected.size(), 2u);
  EXPECT_EQ(selected[0].job.current_name, "c.pdf");
  EXPECT_EQ(selected[1].job.current_name, "b.pdf");
  // The only job dated 2024 is the one still in review, so the year has nothing to export. The
  // refusal comes before any folder is made, as the empty out_ shows.
  EXPECT_EQ(export_year(2024), error("No renamed documents from 2024."));
  EXPECT_TRUE(fs::is_empty(out_.path()));
}

// Ten documents are dated 2024. Seven are copied; the deleted file, the FIFO and the directory
// make up the 3 missing. The 2023 invoice counts in neither number.
TEST_F(YearExportTest, CopiesIntoTypeFoldersAndWritesTheIndexLast) {
  const std::string first = document("one/invoice.pdf",
                                     {{"documentType", "Invoice"},
                                      {"date", dated(2024, 3, 9)},
                                      {"vendor", "ACME, Inc."},
                                      {"amount", "1,200.00"},
                                      {"currency", "EUR"},
                                      {"documentNumber", "=A-17"}},
                                     "first invoice");
  // Being newer, this one is copied first and gets the plain name invoice.pdf; the older file of
  // the same name becomes "invoice (2).pdf".
  document("two/invoice.pdf", {{"documentType", "Invoice"}, {"date", dated(2024, 3)}}, "second invoice");
  // The typeKey decides the folder, with the underscore turned into a space. The index shows the
  // documentType instead, so this row says "Statement" and the next document, which has none, gets
  // an empty cell.
  document("report", {{"typeKey", "Bank_Statement"}, {"documentType", "Statement"}, {"date", dated(2024)}});
  // A month and day outside the calendar are dropped, leaving 2024 as the date in the index.
  document("other/report", {{"typeKey", "Bank_Statement"}, {"date", dated(2024, 13, 40)}});
  // The type text becomes a single folder name: "../x" gives "x", "a/b" gives "a b", and "***",
  // with nothing usable left, gives "Other". The index still shows the text as it was.
  document("up.pdf", {{"documentType", "../x"}, {"date", dated(2024)}});
  document("slash.pdf", {{"documentType", "a/b"}, {"date", dated(2024)}});
  document("stars.pdf", {{"documentType", "***"}, {"date", dated(2024)}});
  const std::string gone = document("gone.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}});
  fs::remove(gone);
  const std::string fifo = (docs_ / "filed" / "pipe.pdf").string();
  // A FIFO exists but is no regular file, and opening one for reading would wait for a writer. It
  // has to be counted as missing without being opened that way.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  add_job(*store_,
          {.original = fifo, .details = details({{"documentType", "Invoice"}, {"date", dated(2024)}})});
  const std::string folder = (docs_ / "filed" / "folder.pdf").string();
  // A directory with a document's name is missing in the same sense: the path exists, but there is
  // no file to copy.
  fs::create_directories(folder);
  add_job(*store_,
          {.original = folder, .details = details({{"documentType", "Invoice"}, {"date", dated(2024)}})});
  document("old.pdf", {{"documentType", "Invoice"}, {"date", dated(2023)}});

  const fs::path target = out_ / "2024 documents";
  EXPECT_EQ(export_year(2024), ok(result(target, 7, 3)));
  EXPECT_EQ(test::read_file(target / "Invoice" / "invoice.pdf"), "second invoice");
  EXPECT_EQ(test::read_file(target / "Invoice" / "invoice (2).pdf"), "first invoice");
  EXPECT_TRUE(fs::is_regular_file(target / "Bank Statement" / "report"));
  EXPECT_TRUE(fs::is_regular_file(target / "Bank Statement" / "report (2)"));
  EXPECT_TRUE(fs::is_regular_file(target / "x" / "up.pdf"));
  EXPECT_TRUE(fs::is_regular_file(target / "a b" / "slash.pdf"));
  EXPECT_TRUE(fs::is_regular_file(target / "Other" / "stars.pdf"));
  const std::string filed = (docs_ / "filed").string();
  // Builds the expected lines with the same append_csv_row that the program offers, so the quoting
  // rules need not be repeated in each row.
  const auto row = [](std::initializer_list<std::string_view> cells) {
    std::string line;
    append_csv_row(line, cells);
    return line;
  };
  // Rows follow the order of copying, newest job first. The three missing documents have no row,
  // and the last column is the folder the original lies in, not the folder of the copy.
  EXPECT_EQ(
      test::read_file(target / "2024 documents.csv"),
      kIndexHead +  //
          row({"Other/stars.pdf", "***", "2024", "", "", "", "", "stars.pdf", filed}) +
          row({"a b/slash.pdf", "a/b", "2024", "", "", "", "", "slash.pdf", filed}) +
          row({"x/up.pdf", "../x", "2024", "", "", "", "", "up.pdf", filed}) +
          row({"Bank Statement/report", "", "2024", "", "", "", "", "report", filed + "/other"}) +
          row({"Bank Statement/report (2)", "Statement", "2024", "", "", "", "", "report", filed}) +
          row({"Invoice/invoice.pdf", "Invoice", "2024-03", "", "", "", "", "invoice.pdf", filed + "/two"}) +
          row({"Invoice/invoice (2).pdf", "Invoice", "2024-03-09", "ACME, Inc.", "1,200.00", "EUR", "=A-17",
               "invoice.pdf", filed + "/one"}));
  // Checked as literal text, since the rows above come from append_csv_row itself. The apostrophe
  // makes a spreadsheet take "=A-17" as text and not as a formula.
  EXPECT_NE(test::read_file(target / "2024 documents.csv").find(R"("'=A-17")"), std::string::npos);
  // The finished export is shown: without a file manager, its parent folder.
  EXPECT_EQ(opener_.arguments(1), std::vector<std::string>{out_.path().string()});
  EXPECT_EQ(test::read_file(first), "first invoice");  // originals stay
}

// Each copy has its own original's bits; the folders and the index, which
// list every document, those of the most private original. An export of
// documents open to all stays open to all, as the umask leaves it.
TEST_F(YearExportTest, CopiesAreNoMoreOpenThanTheirOriginals) {
  // The umask belongs to the whole process and shapes each mode expected below, so it is fixed for
  // the two exports and put back after them.
  const mode_t umask_before = ::umask(022);
  const std::string secret = document("secret.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}});
  const std::string open = document("open.pdf", {{"documentType", "Receipt"}, {"date", dated(2024)}});
  document("older.pdf", {{"documentType", "Receipt"}, {"date", dated(2023)}});
  // Permissions are set after the files are written because a chmod is not subject to the umask:
  // the originals really have 0600 and 0664.
  fs::permissions(secret, fs::perms(0600));
  fs::permissions(open, fs::perms(0664));
  const fs::path target = out_ / "2024 documents";
  const fs::path open_target = out_ / "2023 documents";
  EXPECT_EQ(export_year(2024), ok(result(target, 2, 0)));
  EXPECT_EQ(export_year(2023), ok(result(open_target, 1, 0)));
  ::umask(umask_before);
  const auto mode = [](const fs::path& path) { return fs::status(path).permissions(); };
  EXPECT_EQ(mode(target / "Invoice" / "secret.pdf"), fs::perms(0600));
  // The copy of a 0664 original loses the group's write bit to the umask: 0664 without 022 is
  // 0644.
  EXPECT_EQ(mode(target / "Receipt" / "open.pdf"), fs::perms(0644));
  EXPECT_EQ(mode(target / "2024 documents.csv"), fs::perms(0600));
  EXPECT_EQ(mode(target), fs::perms(0700));
  EXPECT_EQ(mode(target / "Invoice"), fs::perms(0700));
  // This folder holds only the open document and is 0700 all the same, because one private
  // original closes every folder of its export.
  EXPECT_EQ(mode(target / "Receipt"), fs::perms(0700));
  EXPECT_EQ(mode(open_target / "Receipt" / "older.pdf"), fs::perms(0644));
  // The 2023 export has no private original, so the umask alone decides: 0644 for the index and
  // 0755 for the folder.
  EXPECT_EQ(mode(open_target / "2023 documents.csv"), fs::perms(0644));
  EXPECT_EQ(mode(open_target), fs::perms(0755));
}

// The plain name is taken beforehand, so the first export gets number 2.
TEST_F(YearExportTest, FolderNamesAreNumberedUntilTheyRunOut) {
  document("a.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}});
  fs::create_directory(out_ / "2024 documents");
  EXPECT_EQ(export_year(2024), ok(result(out_ / "2024 documents (2)", 1, 0)));
  // Starts at 3 because the export above has just made number 2. After the loop the plain name and
  // the numbers 2 to 999 are all in use.
  for (int n = 3; n <= 999; ++n) fs::create_directory(out_ / fmt::format("2024 documents ({})", n));
  EXPECT_EQ(export_year(2024), error("Too many export folders with this name already."));
  // The plain folder and the 998 numbered ones make 999, so the refused export added nothing.
  EXPECT_EQ(std::distance(fs::directory_iterator(out_.path()), fs::directory_iterator()), 999);
}

// The name has 254 bytes, just within the usual limit of 255. Adding " (2)" would make 258, so the
// stem has to be shortened first.
TEST_F(YearExportTest, ANumberedNameStaysWithinWhatTheFileSystemTakes) {
  std::string stem;
  for (int i = 0; i < 125; ++i) stem += "é";  // 250 bytes
  const std::string name = stem + ".pdf";
  document("a/" + name, {{"documentType", "Invoice"}, {"date", dated(2024)}});
  document("b/" + name, {{"documentType", "Invoice"}, {"date", dated(2024)}});
  ASSERT_EQ(export_year(2024), ok(result(out_ / "2024 documents", 2, 0)));
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(out_ / "2024 documents" / "Invoice"))
    names.push_back(entry.path().filename().string());
  // A directory is listed in no particular order, hence the sort. The numbered name comes first
  // because its space sorts below the first byte of "é".
  std::sort(names.begin(), names.end());
  // Cut between two characters, as every numbered name of the program is,
  // so that " (999)" would fit too: 122 of them, then the number.
  EXPECT_EQ(names, (std::vector<std::string>{stem.substr(0, 244) + " (2).pdf", name}));
}

// A document for 2024 exists, so the refusal can only be about the parent: an empty text, a
// regular file, or a path that does not exist.
TEST_F(YearExportTest, ExportsIntoAnExistingFolderOnly) {
  document("a.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}});
  test::write_file(out_ / "file", "x");
  for (const std::string& parent : {std::string(), (out_ / "file").string(), (out_ / "missing").string()}) {
    EXPECT_EQ(call("export_year", json{{"year", 2024}, {"parent", parent}}.dump()),
              error("Choose an existing folder to export into."))
        << parent;
  }
}

// Documents were selected, so this is no error, unlike a year without any: the folder and its
// index are still made, and both files count as missing.
TEST_F(YearExportTest, WhenEveryOriginalIsGoneTheIndexHasItsHeaderAlone) {
  fs::remove(document("a.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}}));
  fs::remove(document("b.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}}));
  EXPECT_EQ(export_year(2024), ok(result(out_ / "2024 documents", 0, 2)));
  EXPECT_EQ(test::read_file(out_ / "2024 documents" / "2024 documents.csv"), kIndexHead);
}

TEST_F(YearExportTest, ACopyThatFailsHalfwayIsRemovedAndNoIndexIsWritten) {
  document("small.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}}, "small");
  // Added last, so it is copied first. At 64 KiB it runs into the 16 KiB limit, and the export
  // stops before small.pdf is reached.
  document("large.pdf", {{"documentType", "Invoice"}, {"date", dated(2024)}}, std::string(64 * 1024, 'x'));
  const fs::path db = db_dir_ / "tarnel.db";
  // The callback opens its own store on the test's database and calls limit() only afterwards, so
  // opening the database is not held to the limit. The outcome is handed back as text, whether it
  // is an answer or an error.
  const std::string outcome = run_with_file_size_limit(16 * 1024, [&](const std::function<void()>& limit) {
    auto store = store::open_store(db);
    if (!store) return store.error().display();
    limit();
    CommandEnv env{"export_year", host_, std::make_shared<const AppState>(AppState{*store, engine_})};
    // Called directly and not through call(), so that the command works with the store opened in
    // this callback.
    auto done = commands::export_year(env, ExportYearArgs{2024, out_.path().string()});
    return done ? *done : done.error().display();
  });
  EXPECT_EQ(outcome, "File too large (os error 27)");
  const fs::path target = out_ / "2024 documents";
  std::vector<std::string> left;
  for (const auto& entry : fs::recursive_directory_iterator(target))
    left.push_back(fs::relative(entry.path(), target).string());
  // Only the empty type folder remains: no part of large.pdf, and no index that would make the
  // export look finished.
  EXPECT_EQ(left, std::vector<std::string>{"Invoice"});
}

}  // namespace
}  // namespace tarnel::commands::testing
