// The naming preview: names, folders and review notes for the sample
// documents under edited rules, and the row's JSON form.
#include "naming/preview.h"

#include <gtest/gtest.h>

namespace tarnel::naming {
namespace {

using store::NamingRules;

// Rules by type stay empty, so the default template and folder apply to each sample unless a test
// adds a rule itself.
NamingRules rules_with(std::string default_template, std::string default_folder = "") {
  NamingRules r;
  r.profile = "general";
  r.default_template = std::move(default_template);
  r.default_folder = std::move(default_folder);
  return r;
}

// The tests depend on the order of this list: 0 is the invoice, 1 the bank statement, 2 the
// purchase agreement and 3 the vehicle sale.
const PreviewSample& sample(size_t i) {
  return preview_sample_documents()[i];
}

// Leaving out base means there is no base folder, and the row then has no folder. The extension is
// fixed to "pdf", which is why the expected names end in .pdf.
NamingPreviewRow preview(const NamingRules& rules, size_t i, std::optional<std::filesystem::path> base = {},
                         bool digits = false) {
  return preview_naming_rows(rules, digits, std::string(sample(i).source), true, sample(i).fields, "pdf",
                             base);
}

TEST(NamingPreview, NamesAndFirstDetailNotes) {
  struct Case {
    const char* what;
    NamingRules rules;
    size_t sample;
    // The two are independent: a row can have a name and a note, just one of them, or neither.
    std::optional<std::string> name, note;
  };
  NamingRules client_rule = rules_with("{vendor}_{date}");
  // The rule says "invoice" and the sample's type is "Invoice", so types match whatever their
  // case. The sample has no client, but vendor and date are two details: the name is still made,
  // and the note tells what was missing.
  client_rule.by_type = {{"invoice", "{client_last}_{vendor}_{date}", ""}};
  const Case cases[] = {
      {"two details", rules_with("{vendor}_{date}"), 0, "Telus_2026-10-18.pdf", std::nullopt},
      {"one detail is not enough", rules_with("{vendor}"), 0, std::nullopt, std::nullopt},
      {"one detail, the first missing", rules_with("{mls}_{vendor}"), 0, std::nullopt,
       "MLS number not found; would wait in Review."},
      {"rule for the type", client_rule, 0, "Telus_2026-10-18.pdf",
       "Client last name not found; would wait in Review."},
      {"real-estate sample", rules_with("{address}_{buyer_last}_{date}"), 2,
       "123_Maple_St_Smith_2026-10-12.pdf", std::nullopt},
      {"vehicle sample", rules_with("{vehicle}_{stock_number}"), 3, "2024_Honda_Civic_A1234.pdf",
       std::nullopt},
      {"the agreement's people", rules_with("{buyer}_{seller_last}"), 2,
       "John_Smith_and_Jane_Smith_Jones.pdf", std::nullopt},
      {"the sale's buyer", rules_with("{client_last}_{buyer}"), 3, "Zuvu_Zive_Zuvu.pdf", std::nullopt},
  };
  for (const auto& c : cases) {
    const NamingPreviewRow row = preview(c.rules, c.sample);
    EXPECT_EQ(row.name, c.name) << c.what;
    EXPECT_EQ(row.note, c.note) << c.what;
    EXPECT_EQ(row.folder, std::nullopt) << c.what;  // no base folder: no folders
  }
}

TEST(NamingPreview, StatementDigitsOnlyWhenTheTemplateLacksThem) {
  // A copy, because the test sets a type key and an account that the shared sample must not get.
  store::DocFields statement = sample(1).fields;
  EXPECT_EQ(preview(rules_with("{vendor}_{description}"), 1, {}, true).name, "RBC_Chequing.pdf");  // no key
  statement.type_key = "Statement";
  statement.account = "4821";
  auto row = [&](const char* tmpl) {
    return preview_naming_rows(rules_with(tmpl), true, "s.pdf", false, statement, "pdf", std::nullopt).name;
  };
  // The template does not ask for the account, so its digits join the description: "Chequing" and
  // "4821" give "Chequing_4821".
  EXPECT_EQ(row("{vendor}_{description}"), "RBC_Chequing_4821.pdf");
  // Here the template places the digits itself; adding them to the description too would give
  // "Chequing_4821_4821".
  EXPECT_EQ(row("{description}_{account_last4}"), "Chequing_4821.pdf");
  EXPECT_EQ(statement.description, "Chequing");  // the caller's fields are not changed
}

TEST(NamingPreview, FoldersAgainstTheBaseFolder) {
  const std::filesystem::path base = "/media/Inbox";
  // A backslash in the rule separates levels like a slash, and a folder below the base is shown
  // relative to it. One outside the base, as in the next check, is shown in full.
  EXPECT_EQ(preview(rules_with("{vendor}_{date}", "{year}\\{vendor}"), 0, base).folder, "2026/Telus");
  EXPECT_EQ(preview(rules_with("{vendor}_{date}", "/media/Archive/{year}"), 0, base).folder,
            "/media/Archive/2026");
  // This is the base folder itself in other letter case, so there is no folder to show.
  EXPECT_EQ(preview(rules_with("{vendor}_{date}", "/MEDIA/inbox"), 0, base).folder, std::nullopt);

  // The purchase agreement has no vendor: both notes, the name's first.
  const NamingPreviewRow row = preview(rules_with("{vendor}_{date}", "{year}/{vendor}"), 2, base);
  EXPECT_EQ(row.folder, std::nullopt);
  // The date alone is left, and one detail is not enough for a name.
  EXPECT_EQ(row.name, std::nullopt);
  EXPECT_EQ(
      row.note,
      "Organization not found; would wait in Review. The folder rule needs organization, which wasn't found. "
      "Would wait in Review.");
}

TEST(NamingPreview, RowJsonKeepsKeyOrder) {
  // Comparing the dumped text checks the order of the keys too, and that an absent note is written
  // as null instead of being left out.
  const NamingPreviewRow row = preview(rules_with("{vendor}_{date}", "{year}"), 0, "/media/Inbox");
  EXPECT_EQ(
      preview_row_json(row).dump(),
      R"({"source":"Sample invoice","sample":true,"documentType":"Invoice","template":"{vendor}_{date}",)"
      R"("name":"Telus_2026-10-18.pdf","folder":"2026","note":null})");
}

}  // namespace
}  // namespace tarnel::naming
