// Processing one file end to end with a real store and real files: a
// text-layer invoice renamed and filed, uncertain documents waiting or left
// alone, files found by a scan, screening and extraction refusals, the next
// document of a trusted sender, an analysis that breaks down, and the rename
// step's names.
#include "pipeline/process_file.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "documents.h"
#include "file_rights.h"
#include "job_fixture.h"
#include "pipeline/approve.h"
#include "pipeline/proposal.h"
#include "sanitizers.h"
#include "store/settings.h"
#include "store/settings_store.h"

namespace tarnel::pipeline::test {
namespace {

using store::AutomationLevel;
using tarnel::test::make_text_pdf;
using tarnel::test::read_file;
using tarnel::test::write_file;

// Analysed as an invoice of ACME Supplies with confidence 0.8.
const char* kShortInvoice = "ACME Supplies Ltd\nInvoice\nDate: 2024-03-07\nTotal: 120.00\n";
const char* kInvoiceName = "2024-03-07_ACME_Supplies_Invoice_1250.00";

class ProcessTest : public JobTest {
 protected:
  void SetUp() override {
    JobTest::SetUp();
    settings.automation_level = AutomationLevel::ReviewUncertain;
    settings.auto_threshold = 0.75f;
    settings.review_threshold = 0.45f;
  }
  // Processes the file as the worker would: job created, facts recorded.
  int64_t process(const fs::path& path, bool from_scan = false) {
    const int64_t id = new_job(path);
    auto r = process_file(*db, settings, id, path, facts_of(path), from_scan);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return id;
  }
  nlohmann::json details(int64_t id) { return nlohmann::json::parse(column(id, "details").value_or("null")); }
  void set_invoice_folder(const std::string& rule) {
    for (auto& r : settings.naming.by_type)
      if (r.document_type == "Invoice") r.folder = rule;
  }
  store::Settings settings;
};

TEST_F(ProcessTest, TextLayerInvoiceIsRenamedAndFiled) {
  set_invoice_folder("{year}/{vendor}");
  const fs::path pdf = make_text_pdf(docs.path(), "scan0001.pdf", kInvoice);
  const std::string bytes = read_file(pdf);
  const int64_t id = process(pdf);

  const fs::path filed = docs / "2024" / "ACME_Supplies" / (std::string(kInvoiceName) + ".pdf");
  EXPECT_EQ(read_file(filed), bytes);
  EXPECT_FALSE(fs::exists(pdf));
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "reason"), std::nullopt);
  EXPECT_EQ(column(id, "file_kind"), "PDF");
  EXPECT_EQ(column(id, "doc_type"), "Invoice");
  EXPECT_EQ(column(id, "current_path"), filed.string());
  EXPECT_EQ(column(id, "proposed_dir"), (docs / "2024" / "ACME_Supplies").string());
  EXPECT_EQ(column(id, "target_path"), std::nullopt);
  EXPECT_EQ(column(id, "file_id"), platform::file_identity(filed));

  // The stored details: the "rules" form with its keys in byte order.
  const std::string text = column(id, "details").value();
  EXPECT_TRUE(text.starts_with(R"({"concerns":[],"convert":null,"fields":{)")) << text;
  const auto d = details(id);
  EXPECT_EQ(d["method"], "rules");
  EXPECT_EQ(d["template"], "{date}_{vendor}_{document_type}_{amount}");
  EXPECT_EQ(d["folder"], "{year}/{vendor}");
  EXPECT_EQ(d["fields"]["vendor"], "ACME Supplies");
  EXPECT_EQ(d["fields"]["date"], (nlohmann::json{{"year", 2024}, {"month", 3}, {"day", 7}}));
  EXPECT_EQ(d["fields"].size(), 17u);
}

TEST_F(ProcessTest, UncertainInvoiceWaitsAndIsApprovedLater) {
  settings.auto_threshold = 0.9f;
  write_file(docs / "short.txt", kShortInvoice);
  const int64_t id = process(docs / "short.txt");
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"),
            "Confidence 80% is below the automatic threshold. Very little text to work with.");
  EXPECT_EQ(column(id, "confidence"), "0.800000011920929");  // the float, widened
  EXPECT_EQ(column(id, "proposed_name"), "2024-03-07_ACME_Supplies_Invoice_120.00.txt");
  EXPECT_TRUE(fs::exists(docs / "short.txt"));

  ASSERT_TRUE(approve_review_item(*db, id, std::nullopt, false).ok());
  EXPECT_TRUE(fs::exists(docs / "2024-03-07_ACME_Supplies_Invoice_120.00.txt"));
  EXPECT_EQ(column(id, "reason"), "Approved.");
}

TEST_F(ProcessTest, TrustedSenderIsRenamedWithoutReview) {
  settings.auto_threshold = 0.9f;
  settings.trusted_senders = {{"acme   SUPPLIES", "invoice"}};
  write_file(docs / "short.txt", kShortInvoice);
  const int64_t id = process(docs / "short.txt");
  EXPECT_EQ(status(id), "renamed");
  EXPECT_EQ(column(id, "confidence"), "1.0");
  const auto reasons = details(id)["reasons"];
  EXPECT_EQ(reasons.back(), "You trusted ACME Supplies for invoice documents");
}

TEST_F(ProcessTest, ApproveAndTrustThenTheNextFileFromThatSender) {
  settings.auto_threshold = 0.9f;
  ASSERT_TRUE(store::save_settings(*db, settings).ok());
  write_file(docs / "march.txt", kShortInvoice);
  const int64_t first = process(docs / "march.txt");
  ASSERT_EQ(status(first), "review");
  ASSERT_TRUE(approve_and_trust(*db, first, std::nullopt).ok());
  EXPECT_EQ(column(first, "reason"), "Approved; ACME Supplies is now trusted for invoice.");

  // The worker loads the settings for every file.
  settings = *store::load_settings(*db);
  write_file(docs / "april.txt", "ACME Supplies Ltd\nInvoice\nDate: 2024-04-02\nTotal: 80.00\n");
  const int64_t next = process(docs / "april.txt");
  EXPECT_EQ(status(next), "renamed");
  EXPECT_TRUE(fs::exists(docs / "2024-04-02_ACME_Supplies_Invoice_80.00.txt"));
  EXPECT_EQ(details(next)["reasons"].back(), "You trusted ACME Supplies for invoice documents");
}

TEST_F(ProcessTest, CompanyNameReplacesTheVendor) {
  settings.company_names = {{"Acme supplies", "  Acme  "}};
  write_file(docs / "invoice.txt", kInvoice);
  const int64_t id = process(docs / "invoice.txt");
  EXPECT_TRUE(fs::exists(docs / "2024-03-07_Acme_Invoice_1250.00.txt"));
  EXPECT_EQ(details(id)["reasons"].back(), "“ACME Supplies” named “Acme” (your company names)");
  EXPECT_EQ(details(id)["fields"]["vendor"], "Acme");
}

TEST_F(ProcessTest, ScanAndPreviewWaitRefusedFolderToo) {
  write_file(docs / "a.txt", kInvoice);
  int64_t id = process(docs / "a.txt", true);
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), "Found by a folder scan; waiting for your approval.");
  EXPECT_TRUE(fs::exists(docs / "a.txt"));

  settings.automation_level = AutomationLevel::PreviewAll;
  id = process(docs / "a.txt");
  EXPECT_EQ(column(id, "reason"), "Waiting for your approval (preview mode).");

  // A folder rule that needs a missing detail: the file stays and waits.
  settings.automation_level = AutomationLevel::FullyAutomatic;
  set_invoice_folder("{year}/{client}");
  id = process(docs / "a.txt");
  EXPECT_EQ(status(id), "review");
  EXPECT_TRUE(
      column(id, "reason")
          ->starts_with(
              "Waiting for your approval; approving renames the file where it is. The folder rule needs"))
      << *column(id, "reason");
  EXPECT_EQ(column(id, "proposed_dir"), std::nullopt);
  EXPECT_TRUE(fs::exists(docs / "a.txt"));
}

TEST_F(ProcessTest, RefusalsWrittenAsOutcomes) {
  // Hidden, found by a scan: only the reason.
  write_file(docs / ".hidden.txt", kInvoice);
  int64_t id = process(docs / ".hidden.txt", true);
  EXPECT_EQ(status(id), "skipped");
  EXPECT_EQ(column(id, "reason"), "The file is hidden or a system file; left unchanged.");
  for (const char* c : {"file_kind", "doc_type", "confidence", "details", "proposed_name", "proposed_dir"})
    EXPECT_EQ(column(id, c), std::nullopt) << c;

  // Recorded empty, grown since.
  write_file(docs / "empty.txt", "");
  id = new_job(docs / "empty.txt");
  auto e = facts_of(docs / "empty.txt");
  { std::ofstream(docs / "empty.txt") << kInvoice; }
  ASSERT_TRUE(process_file(*db, settings, id, docs / "empty.txt", e, false).ok());
  EXPECT_EQ(column(id, "reason"), "The file is empty.");

  // Text that cannot be extracted: the message with a capital letter.
  write_file(docs / "broken.pdf", "%PDF-1.4\nthis is not really a PDF\n");
  id = process(docs / "broken.pdf");
  EXPECT_EQ(status(id), "skipped");
  EXPECT_EQ(column(id, "file_kind"), "PDF");
  const std::string reason = column(id, "reason").value_or("");
  ASSERT_FALSE(reason.empty());
  EXPECT_TRUE(std::isupper(static_cast<unsigned char>(reason[0]))) << reason;
  EXPECT_EQ(column(id, "confidence"), std::nullopt);
  EXPECT_EQ(column(id, "details"), std::nullopt);

  // Already named as proposed, other letter case, no move.
  const fs::path named = docs / "2024-03-07_acme_supplies_INVOICE_1250.00.txt";
  write_file(named, kInvoice);
  id = process(named);
  EXPECT_EQ(column(id, "reason"), "Already has the suggested name.");
  EXPECT_TRUE(column(id, "proposed_name").has_value());
}

// A file this user may not read (a mode-000 file of one's own, another
// user's 0600 file) is not a file in use: its job fails at once with a
// sentence that says why, nothing of it read or moved.
TEST_F(ProcessTest, AFileThisUserMayNotReadFailsWithTheReason) {
  struct Case {
    const char* name;
    fs::perms mode;
    bool other_owner;
  };
  for (const Case& c : {Case{"mine.txt", fs::perms::none, false},
                        Case{"theirs.txt", fs::perms::owner_read | fs::perms::owner_write, true}}) {
    SCOPED_TRACE(c.name);
    const fs::path file = docs / c.name;
    write_file(file, kInvoice);
    fs::permissions(file, c.mode);
    // Only root can give a file to another user; as anyone else, the case
    // of one's own unreadable file stands for both.
    if (c.other_owner && ::chown(file.c_str(), 65534, 65534) != 0) continue;
    const int64_t id = new_job(file);
    Result<void> r;
    const auto facts = facts_of(file);
    ASSERT_TRUE(tarnel::test::without_root_file_rights(
        [&] { r = process_file(*db, settings, id, file, facts, false); }));
    ASSERT_TRUE(r.ok()) << r.error().display();
    EXPECT_EQ(status(id), "failed");
    EXPECT_EQ(column(id, "reason"), std::string(kNoPermissionToRead));
    EXPECT_TRUE(fs::exists(file));
  }
}

// The analysis breaking down (here: out of memory, in a child process
// whose address space is capped) fails the job with the fixed sentence; the
// file is left as it was and nothing else is written.
TEST_F(ProcessTest, AnAnalysisThatBreaksDownFailsTheJob) {
#ifdef TARNEL_UNDER_ASAN
  // AddressSanitizer's allocator never throws std::bad_alloc: a failed
  // allocation ends the process with a report, which inside the cap cannot
  // be written either (it hangs on the symbolizer's lock).
  GTEST_SKIP() << "under AddressSanitizer an allocation that fails ends the process instead of throwing "
                  "std::bad_alloc, and the sanitizer cannot run inside a capped address space";
#endif
  const fs::path file = docs / "invoice.txt";
  write_file(file, kShortInvoice);
  const int64_t id = new_job(file);
  const ExpectedIdentity facts = facts_of(file);
  // A custom type of 96 phrases of 1 MiB: the analysis lower-cases the
  // phrases of a type together, which the cap below leaves no room for,
  // while reading and saving a short text file take far less.
  store::CustomType huge{"Huge", {}};
  for (int i = 0; i < 96; ++i) huge.phrases.push_back(std::string(1 << 20, 'Q'));
  settings.naming.custom_types.push_back(std::move(huge));

  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // A connection of its own: an open one must not cross a fork.
    auto store = store::open_store(db_dir / "tarnel.db");
    if (!store.ok()) ::_exit(2);
    std::ifstream statm("/proc/self/statm");
    uint64_t pages = 0;
    statm >> pages;
    rlimit limit{};
    ::getrlimit(RLIMIT_AS, &limit);
    const rlimit capped{pages * static_cast<uint64_t>(::sysconf(_SC_PAGESIZE)) + (32ull << 20),
                        limit.rlim_max};
    if (::setrlimit(RLIMIT_AS, &capped) != 0) ::_exit(3);
    // Whatever happens, the child ends here, never back in the test runner.
    try {
      auto r = process_file(**store, settings, id, file, facts, false);
      ::_exit(r.ok() ? 0 : 4);
    } catch (...) {
      ::_exit(5);
    }
  }
  int wait_status = 0;
  ASSERT_EQ(::waitpid(child, &wait_status, 0), child);
  ASSERT_TRUE(WIFEXITED(wait_status)) << "the child ended by signal " << WTERMSIG(wait_status);
  ASSERT_EQ(WEXITSTATUS(wait_status), 0);

  EXPECT_EQ(status(id), "failed");
  EXPECT_EQ(column(id, "reason"), kInternalAnalysisError);
  EXPECT_EQ(column(id, "file_kind"), "Text");
  for (const char* c : {"doc_type", "confidence", "details", "proposed_name", "proposed_dir"})
    EXPECT_EQ(column(id, c), std::nullopt) << c;
  EXPECT_EQ(read_file(file), kShortInvoice);

  // Without the cap the same file and settings are analysed.
  write_file(docs / "again.txt", kShortInvoice);
  const int64_t next = process(docs / "again.txt");
  EXPECT_NE(status(next), "failed") << column(next, "reason").value_or("");
}

TEST_F(ProcessTest, PhotoNamedFromItsCameraData) {
  const fs::path photo = docs / "IMG_0001.jpg";
  const std::string make = "convert -size 48x48 xc:white '" + photo.string() +
                           "' && exiv2 -M'set Exif.Photo.DateTimeOriginal 2024:03:07 10:30:00' -M'set "
                           "Exif.Image.Model Pixel 8' '" +
                           photo.string() + "' >/dev/null 2>&1";
  ASSERT_EQ(std::system(make.c_str()), 0);
  const int64_t id = process(photo);
  EXPECT_EQ(status(id), "renamed") << column(id, "reason").value_or("");
  EXPECT_EQ(column(id, "doc_type"), "Photo");
  EXPECT_EQ(column(id, "file_kind"), "Image");
  EXPECT_EQ(column(id, "current_path"), (docs / "2024-03-07_10-30-00_Photo.jpg").string());
  EXPECT_EQ(details(id)["reasons"],
            (nlohmann::json{"Date taken 2024-03-07 from the camera's photo data", "Camera: Pixel 8"}));
  EXPECT_EQ(details(id)["convert"], nullptr);  // a photo is never converted
}

TEST_F(ProcessTest, SecondCopyAndNameTaken) {
  write_file(docs / "in" / "first.txt", kInvoice);
  const int64_t first = process(docs / "in" / "first.txt");
  const fs::path filed = docs / "in" / (std::string(kInvoiceName) + ".txt");
  ASSERT_TRUE(fs::exists(filed));
  EXPECT_EQ(status(first), "renamed");

  write_file(docs / "in" / "copy.txt", kInvoice);
  const int64_t copy = process(docs / "in" / "copy.txt");
  EXPECT_EQ(status(copy), "skipped");
  EXPECT_EQ(column(copy, "reason"),
            "Same content as “" + filed.filename().string() +
                "”, which is already there: this is a second copy, so it was left unchanged.");
  EXPECT_TRUE(fs::exists(docs / "in" / "copy.txt"));

  write_file(docs / "in" / "other.txt", std::string(kInvoice) + "Thank you for your order.\n");
  const int64_t other = process(docs / "in" / "other.txt");
  EXPECT_EQ(status(other), "renamed");
  EXPECT_TRUE(fs::exists(docs / "in" / (std::string(kInvoiceName) + " (2).txt")));
}

// A second copy that waits for review says so on its card, before an
// approval finds it out; a file of other content under the same name does
// not, nor one already at its own name.
TEST_F(ProcessTest, ASecondCopyWaitingForReviewSaysSoFirst) {
  write_file(docs / "first.txt", kShortInvoice);
  ASSERT_EQ(status(process(docs / "first.txt")), "renamed");
  const std::string filed = "2024-03-07_ACME_Supplies_Invoice_120.00.txt";
  ASSERT_TRUE(fs::exists(docs / filed));

  settings.auto_threshold = 0.9f;
  write_file(docs / "copy.txt", kShortInvoice);
  const int64_t copy = process(docs / "copy.txt");
  EXPECT_EQ(status(copy), "review");
  EXPECT_EQ(
      column(copy, "reason"),
      "Same content as “" + filed +
          "”, which is already there: approving leaves this copy unchanged. Confidence 80% is below the "
          "automatic threshold. Very little text to work with.");
  EXPECT_EQ(column(copy, "proposed_name"), filed);
  // Kept with the job, so that a new proposal can say it again or no longer.
  EXPECT_EQ(nlohmann::json::parse(column(copy, "details").value_or("{}")).value("secondCopyOf", ""), filed);

  write_file(docs / "other.txt", std::string(kShortInvoice) + "Thank you.\n");
  const int64_t other = process(docs / "other.txt");
  EXPECT_EQ(status(other), "review");
  EXPECT_EQ(column(other, "reason").value_or("").find("Same content"), std::string::npos);

  // Approving the copy leaves it, as the card said.
  EXPECT_FALSE(approve_review_item(*db, copy, std::nullopt, false).ok());
  EXPECT_EQ(status(copy), "skipped");
  EXPECT_TRUE(fs::exists(docs / "copy.txt"));
}

TEST_F(ProcessTest, FileChangedDuringAnalysisIsLeftAlone) {
  write_file(docs / "a.txt", kInvoice);
  const int64_t id = new_job(docs / "a.txt");
  auto e = facts_of(docs / "a.txt");
  e.modified_ns -= 1'000'000'000;  // as if it was written again after the job was taken
  ASSERT_TRUE(process_file(*db, settings, id, docs / "a.txt", e, false).ok());
  EXPECT_EQ(status(id), "skipped");
  EXPECT_EQ(column(id, "reason"), "The file changed while it was being analyzed; left unchanged.");
  EXPECT_TRUE(fs::exists(docs / "a.txt"));
}

TEST(Decision, Table) {
  using Kind = Decision::Kind;
  struct Case {
    AutomationLevel level;
    float c;
    bool scan;
    bool refused;
    Kind kind;
    std::string reason;
  };
  const std::vector<std::string> concerns = {"No date found."};
  const Case cases[] = {
      {AutomationLevel::ReviewUncertain, 0.49f, false, false, Kind::Skipped,
       "Low confidence (49%); left unchanged. No date found."},
      {AutomationLevel::ReviewUncertain, 0.5f, false, false, Kind::Review,
       "Confidence 50% is below the automatic threshold. No date found."},
      {AutomationLevel::ReviewUncertain, 0.8f, false, false, Kind::Automatic, ""},
      {AutomationLevel::FullyAutomatic, 0.5f, false, false, Kind::Skipped,
       "Confidence 50% is below the automatic threshold; fully automatic mode leaves uncertain files "
       "unchanged. No "
       "date found."},
      {AutomationLevel::FullyAutomatic, 0.8f, false, false, Kind::Automatic, ""},
      {AutomationLevel::PreviewAll, 0.95f, false, false, Kind::Review,
       "Waiting for your approval (preview mode)."},
      {AutomationLevel::FullyAutomatic, 0.95f, true, false, Kind::Review,
       "Found by a folder scan; waiting for your approval."},
      {AutomationLevel::FullyAutomatic, 0.1f, true, false, Kind::Skipped,
       "Low confidence (10%); left unchanged. No date found."},
      {AutomationLevel::PreviewAll, 0.95f, false, true, Kind::Review,
       "Waiting for your approval; approving renames the file where it is. No date found."},
  };
  store::Settings s;
  s.review_threshold = 0.5f;
  s.auto_threshold = 0.8f;
  for (const auto& c : cases) {
    s.automation_level = c.level;
    const Decision d = decide(s, c.c, c.scan, c.refused, concerns);
    EXPECT_EQ(d.kind, c.kind) << c.c;
    EXPECT_EQ(d.reason, c.reason);
  }
}

TEST(Proposal, AutomaticConversionAndExtension) {
  rules::DocAnalysis receipt;
  receipt.fields.type_key = "Receipt";
  rules::DocAnalysis photo;
  photo.fields.type_key = "Photo";
  using convert::ConvertFormat;
  using extract::FileKind;
  EXPECT_EQ(automatic_convert_format(true, false, FileKind::Image, "IMG.JPG", receipt), ConvertFormat::Pdf);
  EXPECT_EQ(automatic_convert_format(true, false, FileKind::Image, "IMG.JPG", photo), std::nullopt);
  EXPECT_EQ(automatic_convert_format(false, false, FileKind::Image, "IMG.JPG", receipt), std::nullopt);
  EXPECT_EQ(automatic_convert_format(false, true, FileKind::Spreadsheet, "budget.XLS", receipt),
            ConvertFormat::Xlsx);
  EXPECT_EQ(automatic_convert_format(false, true, FileKind::Spreadsheet, "budget.ods", receipt),
            ConvertFormat::Xlsx);
  EXPECT_EQ(automatic_convert_format(false, true, FileKind::Spreadsheet, "budget.xlsx", receipt),
            std::nullopt);
  EXPECT_EQ(proposed_extension(ConvertFormat::Pdf, "IMG.JPG"), "pdf");
  EXPECT_EQ(proposed_extension(std::nullopt, "IMG.JPG"), "JPG");
  EXPECT_EQ(proposed_extension(std::nullopt, ".profile"), "");
}

TEST(Proposal, FirstVariableCheckAndEmptyTemplate) {
  store::Settings s;
  s.naming.default_template = "{vendor}_{date}";
  s.naming.by_type.clear();
  rules::DocAnalysis a;
  a.confidence = 0.9f;
  a.fields.date = store::DocDate{2024, 3, 7};
  const Proposal p = propose(s, extract::FileKind::Pdf, "/home/u/a.pdf", "/home/u", a);
  ASSERT_EQ(a.concerns.size(), 1u);
  EXPECT_EQ(a.concerns[0], "Organization not found, and the naming pattern starts with it.");
  EXPECT_NEAR(a.confidence, 0.7f, 1e-6);
  EXPECT_EQ(p.extension, "pdf");
}

}  // namespace
}  // namespace tarnel::pipeline::test
