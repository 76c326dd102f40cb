// Re-proposal of the review queue after the user teaches a company name:
// which jobs change, how the proposal is rendered again from the job's own
// template and folder rule, and what is left alone.
#include "pipeline/reproposal.h"

#include <gtest/gtest.h>

#include "job_fixture.h"
#include "store/settings_store.h"

namespace tarnel::pipeline::test {
namespace {

using tarnel::test::write_file;

class ReproposalTest : public JobTest {
 protected:
  void set_company_names(std::vector<store::CompanyName> names) {
    store::Settings s;
    s.company_names = std::move(names);
    ASSERT_TRUE(store::save_settings(*db, s).ok());
  }
  // A job in review for a file named `file`, with the fields and rules the
  // pipeline stored for it.
  int64_t waiting(const std::string& file, const std::string& vendor, const std::string& folder_rule = "",
                  const char* convert = "null", std::optional<fs::path> proposed_dir = std::nullopt) {
    write_file(docs / file, file);
    nlohmann::json fields = {{"vendor", vendor},
                             {"documentType", "Invoice"},
                             {"typeKey", "Invoice"},
                             {"date", {{"year", 2024}, {"month", 3}, {"day", 1}}}};
    nlohmann::json details = {{"method", "rules"},
                              {"fields", fields},
                              {"reasons", {"Looks like an invoice"}},
                              {"concerns", {"kept as is"}},
                              {"template", "{date}_{vendor}_{document_type}"},
                              {"folder", folder_rule},
                              {"convert", nlohmann::json::parse(convert)}};
    return review_job(docs / file, "old name.pdf", details.dump(), proposed_dir);
  }
  int64_t repropose() {
    auto r = repropose_job(*db);
    EXPECT_TRUE(r.ok()) << r.error().display();
    return r.ok() ? *r : -1;
  }
  nlohmann::json details(int64_t id) { return nlohmann::json::parse(*column(id, "details")); }
};

TEST_F(ReproposalTest, CompanyNameRendersTheProposalAgain) {
  set_company_names({{"Acme Corp", "Acme"}});
  const int64_t id = waiting("scan.pdf", "ACME  CORP");
  const int64_t other = waiting("other.pdf", "Globex");
  EXPECT_EQ(repropose(), 1);
  EXPECT_EQ(column(id, "proposed_name"), "2024-03-01_Acme_Invoice.pdf");
  const auto d = details(id);
  EXPECT_EQ(d["fields"]["vendor"], "Acme");
  EXPECT_EQ(d["reasons"],
            (nlohmann::json{"Looks like an invoice", "“ACME  CORP” named “Acme” (your company names)"}));
  EXPECT_EQ(d["concerns"], nlohmann::json{"kept as is"});
  EXPECT_EQ(status(id), "review");
  EXPECT_EQ(column(id, "reason"), "Confidence 60% is below the automatic threshold.");
  EXPECT_EQ(column(other, "proposed_name"), "old name.pdf");
  // Applied once: the vendor already is the entry's name.
  EXPECT_EQ(repropose(), 0);
}

TEST_F(ReproposalTest, NothingChangesWithoutANewName) {
  set_company_names({{"Acme", "Acme "}});
  const int64_t id = waiting("scan.pdf", "Acme");
  exec("UPDATE jobs SET updated_at = 'old'");
  EXPECT_EQ(repropose(), 0);
  EXPECT_EQ(column(id, "updated_at"), "old");
  EXPECT_EQ(column(id, "proposed_name"), "old name.pdf");
}

TEST_F(ReproposalTest, ConversionExtensionAndFolderRules) {
  set_company_names({{"Acme Corp", "Acme"}});
  const int64_t photo = waiting("IMG_1.jpg", "Acme Corp", "", R"("pdf")");
  const int64_t moved = waiting("a.pdf", "Acme Corp", "{vendor}");
  const int64_t kept = waiting("b.pdf", "Acme Corp", "{client}", "null", docs / "Before");
  EXPECT_EQ(repropose(), 3);
  EXPECT_EQ(column(photo, "proposed_name"), "2024-03-01_Acme_Invoice.pdf");
  EXPECT_EQ(column(moved, "proposed_dir"), (docs / "Acme").string());
  // The rule now refuses (no client): the previous folder stays.
  EXPECT_EQ(column(kept, "proposed_dir"), (docs / "Before").string());
}

// The card's word on a second copy speaks of the proposal's own target: a
// new name whose file holds the same content gets it, a new name without
// such a file loses it, and the rest of the reason stays.
TEST_F(ReproposalTest, TheSecondCopyNoteFollowsTheNewName) {
  set_company_names({{"Acme Corp", "Acme"}});
  const int64_t id = waiting("scan.pdf", "Acme Corp");
  write_file(docs / "2024-03-01_Acme_Invoice.pdf", "scan.pdf");
  EXPECT_EQ(repropose(), 1);
  EXPECT_EQ(column(id, "reason"),
            "Same content as “2024-03-01_Acme_Invoice.pdf”, which is already there: approving leaves this "
            "copy unchanged. Confidence 60% is below the automatic threshold.");
  EXPECT_EQ(details(id)["secondCopyOf"], "2024-03-01_Acme_Invoice.pdf");

  set_company_names({{"Acme", "Globex"}});
  EXPECT_EQ(repropose(), 1);
  EXPECT_EQ(column(id, "proposed_name"), "2024-03-01_Globex_Invoice.pdf");
  EXPECT_EQ(column(id, "reason"), "Confidence 60% is below the automatic threshold.");
  EXPECT_FALSE(details(id).contains("secondCopyOf"));
}

TEST_F(ReproposalTest, JobsNotInReviewOrWithoutFieldsArePassedOver) {
  set_company_names({{"Acme Corp", "Acme"}});
  const int64_t done = waiting("a.pdf", "Acme Corp");
  exec("UPDATE jobs SET status = 'renaming' WHERE id = " + std::to_string(done));
  const int64_t broken = waiting("b.pdf", "Acme Corp");
  exec("UPDATE jobs SET details = '{\"fields\": 5}' WHERE id = " + std::to_string(broken));
  EXPECT_EQ(repropose(), 0);
  EXPECT_EQ(column(done, "proposed_name"), "old name.pdf");
}

}  // namespace
}  // namespace tarnel::pipeline::test
