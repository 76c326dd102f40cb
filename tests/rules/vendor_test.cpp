/*
 * Checks how the name of the organization behind a document is found, from the cleaning of a
 * single name up to the step that writes it into the analysis. The name helpers are tested alone,
 * then extract_vendor through vendor_of, which shows the name, where it was found and whether the
 * find is strong. The last test runs find_vendor, where the kind of document also decides whether
 * a name is kept and how much confidence it adds.
 */
#include <gtest/gtest.h>

#include "common/unicode.h"
#include "rules/vendor.h"

namespace tarnel::rules {
namespace {

// The result must stay parallel to the input, one lowered line for each line, because the vendor
// functions are given both lists together.
std::vector<std::string> lowered(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const auto& l : lines) out.push_back(unicode::to_lower(l));
  return out;
}

// Capitals are turned to title case only in longer names: “ACME 7” stays, while “ACME CO”, one
// character longer, becomes “Acme CO”. Some legal forms such as LLC keep their capitals then, but
// GMBH becomes “Gmbh”. Quotes, dashes and a final full stop around the name are removed, and runs
// of spaces shrink to one.
TEST(OrgNames, CleaningAndPlausibility) {
  struct Case {
    const char* raw;
    const char* clean;
  } cases[] = {
      {"ACME WIDGETS LLC", "Acme Widgets LLC"},
      {"IBM", "IBM"},
      {"ACME", "ACME"},
      {"BMW AG", "BMW AG"},
      {"ACME CO", "Acme CO"},
      {"ACME 7", "ACME 7"},
      {"“Acme Corp.”", "Acme Corp"},
      {"  -- Acme   Corp --", "Acme Corp"},
      {"MÜLLER GMBH", "Müller Gmbh"},
      // The rules whose pattern read the label take the name as it stands.
      {"Re:Store GmbH", "Re:Store GmbH"},
      {"Name: Lieferant", "Name: Lieferant"},
  };
  for (const auto& c : cases) EXPECT_EQ(clean_org_name(c.raw), c.clean) << c.raw;

  EXPECT_TRUE(is_plausible_org_name("Acme Corp"));
  EXPECT_FALSE(is_plausible_org_name(""));
  EXPECT_FALSE(is_plausible_org_name("A"));
  // Seven words are too many for a name, as one letter is too few.
  EXPECT_FALSE(is_plausible_org_name("one two three four five six seven"));
  EXPECT_FALSE(is_plausible_org_name("Authorized Signatory"));
  EXPECT_FALSE(is_acceptable_org_name("Acme Invoice Services"));  // a common word
  EXPECT_FALSE(is_acceptable_org_name("Rechnung Meier"));         // a title phrase
  EXPECT_TRUE(mentions_payroll_provider("ADP Inc."));
  EXPECT_TRUE(mentions_payroll_provider("Gusto Payroll"));
  // The provider's name must stand as a word of its own; a longer word that begins with it does
  // not count.
  EXPECT_FALSE(mentions_payroll_provider("Adpro"));
}

// A label before a colon is not part of the name; a label alone, text
// before a colon that is no label, and a colon inside a name stay. A colon
// without a blank after it ends a label only when the rules know the label.
TEST(OrgNames, NameAfterLabel) {
  // The three words of “Nom du fournisseur” are taken off as a label, but four words, or a label
  // with a digit such as “Office 12”, stay. Only one label is removed: “Firma:Re:Store GmbH” loses
  // “Firma:” and keeps the colon in the name.
  struct Case {
    const char* text;
    const char* name;
  } cases[] = {
      {"Name: Lieferant", "Lieferant"},
      {"発行元：東京電力サービス株式会社", "東京電力サービス株式会社"},
      {"発行元: 東京電力サービス株式会社", "東京電力サービス株式会社"},
      // The full-width colon as the analysis lines have it, made ASCII.
      {"発行元:東京電力サービス株式会社", "東京電力サービス株式会社"},
      {"발행처:한빛상사", "한빛상사"},
      {"Nom du fournisseur : Dupont SARL", "Dupont SARL"},
      {"Proveedor:\tAcme S.L.", "Acme S.L."},
      {"Firma: Re:Store GmbH", "Re:Store GmbH"},
      {"Re:Store GmbH", "Re:Store GmbH"},
      {"Name:Lieferant GmbH", "Lieferant GmbH"},
      {"Absender:Müller Haustechnik GmbH", "Müller Haustechnik GmbH"},
      {"Abs.:Müller GmbH", "Müller GmbH"},
      {"Firma:Re:Store GmbH", "Re:Store GmbH"},
      {"Service:Technik GmbH", "Service:Technik GmbH"},
      {"Name:", "Name:"},
      {"Office 12: Acme Corp", "Office 12: Acme Corp"},
      {"One Two Three Four: Acme", "One Two Three Four: Acme"},
  };
  for (const auto& c : cases) EXPECT_EQ(name_after_label(c.text), c.name) << c.text;
}

struct Found {
  std::string name;
  bool strong;
  std::string evidence;
};

// The lowered lines are a temporary that is gone after the first statement, so the result of
// extract_vendor must not point into them. Found holds its own strings and can be returned freely.
std::optional<Found> vendor_of(const std::vector<std::string>& lines) {
  auto v = extract_vendor(lines, lowered(lines));
  if (!v) return std::nullopt;
  return Found{v->name, v->strong, v->evidence};
}

// Where several rules could apply, the rows fix which one wins: the sender line above an address
// beats a company name on the line after it, and “sold by” still counts inside the recipient zone,
// where a bare company name does not.
TEST(ExtractVendor, Rules) {
  struct Case {
    // Position matters as much as wording. The bank name is found on the second line but not on
    // the sixth, and a company above a street and city is the sender at the top of the page but
    // the addressee under a title.
    std::vector<std::string> lines;
    // The company-name rule drops a Western legal form at the end, so “Acme Widgets Inc.” gives
    // “Acme Widgets”. The sender line, “sold by” and label rules keep it, as in “Initech Ltd”.
    std::optional<std::string> name;
    // Not compared in rows without a name, and neither is strong.
    const char* evidence;
    // False only in the rows that rest on the letterhead, where the first line is taken with no
    // label or company word to back it.
    bool strong;
  } cases[] = {
      {{"Acme Widgets Inc.", "Invoice"}, "Acme Widgets", "from the company name", true},
      {{"Brief", "Müller GmbH · Hauptstr. 5 · 10115 Berlin", "Acme Widgets Inc."},
       "Müller GmbH",
       "from the sender line above the address",
       true},
      {{"Bill to:", "Globex Corporation", "x", "y"}, std::nullopt, "", true},  // recipient zone
      {{"Bill to:", "Globex Corporation", "Sold by Initech Ltd."}, "Initech Ltd", "from “sold by”", true},
      {{"Vendor:", "(see attached)", "Acme Corp"}, "Acme Corp", "from “Vendor”", true},
      {{"Service provider", "Acme Corp"}, "Acme Corp", "from “Service Provider”", true},
      {{"Issued by: Acme Corp"}, "Acme Corp", "from “Issued By”", true},
      {{"Issued by Acme Corp 55"}, std::nullopt, "", true},  // no separator, and digits for the letterhead
      {{"Émetteur : Société Dupont"}, "Société Dupont", "from “Émetteur”", true},
      {{"発行者株式会社サンプル"}, "株式会社サンプル", "from “発行者”", true},
      {{"株式会社サンプル商店"}, "株式会社サンプル商店", "from the company name", true},
      {{"㈜한빛상사"}, "한빛상사", "from the company name", true},
      {{"サンプル商店"},
       "サンプル商店",
       "from the letterhead (first line)",
       false},  // no company word: not rule 7
      {{"Your monthly statement"}, std::nullopt, "", true},
      {{"Your Hydro One bill"}, "Hydro One", "from “Your … bill”", true},
      {{"Your hydro bill is ready", "2024"}, std::nullopt, "", true},
      {{"Welcome", "First National Bank"}, "First National Bank", "from the bank name", true},
      {{"a1", "b2", "c3", "d4", "e5", "First National Bank"}, std::nullopt, "", true},
      {{"Jane Smith"}, "Jane Smith", "from the letterhead (first line)", false},
      {{"Account holder: Jane Doe, IBAN DE00"}, "Jane Doe", "from the bank account holder", true},
      {{"Acme is a trade name of Foo Corp"}, "Acme", "from “is a trade name of”", true},
      {{"Acme Invoice Services"}, std::nullopt, "", true},
      {{}, std::nullopt, "", true},
      // The first address block at the top of the page is the sender's;
      // one under the title, or marked by a label, is the addressee's.
      {{"Müller GmbH", "Hauptstraße 5", "10115 Berlin"}, "Müller", "from the company name", true},
      {{"Rechnung", "Müller GmbH", "Hauptstraße 5", "10115 Berlin"}, std::nullopt, "", true},
      // A name with a character that could not be read is no name.
      {{"B\uFFFDckerei M\uFFFDller GmbH", "Rechnung"}, std::nullopt, "", true},
      {{"Atelier R\uFFFDgional"}, std::nullopt, "", true},
      {{"Rechnungsempfänger:", "Müller GmbH", "Hauptstraße 5", "10115 Berlin"}, std::nullopt, "", true},
      {{"Müller GmbH", "Hauptstraße 5", "10115 Berlin", "Tel. 030 1234"},
       "Müller",
       "from the company name",
       true},
      // A colon inside a name keeps it whole; the rules that read a line's
      // text as the name leave out a label before it.
      {{"Re:Store GmbH", "Rechnung"}, "Re:Store", "from the company name", true},
      {{"Name:Lieferant GmbH", "Rechnung"}, "Lieferant", "from the company name", true},
      {{"Name: Lieferant GmbH", "Rechnung"}, "Lieferant", "from the company name", true},
      {{"Firma: Re:Store GmbH", "Rechnung"}, "Re:Store GmbH", "from “Firma”", true},
      {{"Nom du fournisseur : Dupont SARL", "Facture"}, "Dupont", "from the company name", true},
      {{"発行元: 東京電力サービス株式会社", "請求書"},
       "東京電力サービス株式会社",
       "from the company name",
       true},
      {{"発行元:東京電力サービス株式会社", "請求書"},
       "東京電力サービス株式会社",
       "from the company name",
       true},
      {{"Brief", "Re:Store GmbH · Hauptstr. 5 · 10115 Berlin"},
       "Re:Store GmbH",
       "from the sender line above the address",
       true},
      {{"Brief", "Abs.: Müller GmbH · Hauptstr. 5 · 10115 Berlin"},
       "Müller GmbH",
       "from the sender line above the address",
       true},
      {{"Vendor:", "Name: Acme Corp"}, "Acme Corp", "from “Vendor”", true},
      {{"Issued by: Re:Store GmbH"}, "Re:Store GmbH", "from “Issued By”", true},
      {{"Sold by Re:Store GmbH"}, "Re:Store GmbH", "from “sold by”", true},
  };
  for (const auto& c : cases) {
    // The table has a row without lines, for which lines[0] would read past the end.
    SCOPED_TRACE(c.lines.empty() ? "(empty)" : c.lines[0]);
    auto v = vendor_of(c.lines);
    // Must be an ASSERT: if a vendor turned up where none is expected, the code below would
    // dereference an empty c.name. A mismatch therefore ends the whole test, and the message shows
    // what was found.
    ASSERT_EQ(v.has_value(), c.name.has_value()) << (v ? v->name + " " + v->evidence : "");
    if (!v) continue;
    EXPECT_EQ(v->name, *c.name);
    EXPECT_EQ(v->evidence, c.evidence);
    EXPECT_EQ(v->strong, c.strong);
  }
}

TEST(ExtractVendor, RecipientZone) {
  std::vector<std::string> lines = {"株式会社テスト御中", "Ship to: X", "a", "b", "c", "d", "e"};
  auto zone = recipient_zone(lines, lowered(lines));
  // Two markers overlap here. The marked stretch ends four lines after the last one, “Ship to” at
  // index 1, so index 5 is still inside and index 6 is free again.
  EXPECT_EQ(zone, (std::vector<bool>{true, true, true, true, true, true, false}));
}

// On a pay stub the organization sought is the employer. A payroll provider is refused even behind
// the “Employer” label, and the person named after “Pay to” is not taken either.
TEST(VendorStep, PayStubs) {
  struct Case {
    std::vector<std::string> lines;
    std::optional<std::string> vendor;
    // The reason shows the label in title case, so “Datore di lavoro” is expected as “Datore Di
    // Lavoro”. It is read only for rows with a vendor.
    const char* reason;
    float delta;
  } cases[] = {
      {{"Employer: Acme Widgets", "Pay date 2024-03-15"},
       "Acme Widgets",
       "Organization “Acme Widgets” from “Employer”",
       0.2f},
      {{"Datore di lavoro: Rossi Srl"},
       "Rossi Srl",
       "Organization “Rossi Srl” from “Datore Di Lavoro”",
       0.2f},
      {{"Employer: ADP"}, std::nullopt, "", 0.0f},
      {{"Jane Smith"}, std::nullopt, "", 0.0f},  // weak results are dropped for pay stubs
      {{"Pay to: Jane Smith Consulting"}, std::nullopt, "", 0.0f},
      {{"Gusto Payroll Inc."}, std::nullopt, "", 0.0f},
  };
  for (const auto& c : cases) {
    DocAnalysis a;
    // Analysis and confidence are new for each row, so a vendor or a delta cannot carry over from
    // the row before.
    float conf = 0.0f;
    find_vendor(DocKind::PayStub, c.lines, lowered(c.lines), a, conf);
    EXPECT_EQ(a.fields.vendor, c.vendor) << c.lines[0];
    if (c.vendor) {
      EXPECT_EQ(a.reasons, std::vector<std::string>{c.reason});
    }
    EXPECT_FLOAT_EQ(conf, c.delta) << c.lines[0];
  }
  // The same single line that gives nothing on a pay stub gives a vendor on an invoice: the kind
  // of document decides whether a weak find is kept.
  DocAnalysis a;
  float conf = 0.0f;
  std::vector<std::string> weak = {"Jane Smith"};
  find_vendor(DocKind::Invoice, weak, lowered(weak), a, conf);
  EXPECT_EQ(a.reasons,
            std::vector<std::string>{"Organization “Jane Smith” from the letterhead (first line)"});
  // A weak find adds half of the 0.2 that the employer label gives.
  EXPECT_FLOAT_EQ(conf, 0.1f);
}

}  // namespace
}  // namespace tarnel::rules
