// Name templates: variable values, cleaning, rendering, the finishing step of
// every stem and file names built from a stem and an extension.
#include "naming/template.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarnel::naming {
namespace {

using store::DocDate;
using store::DocFields;

DocFields invoice() {
  DocFields f;
  f.document_type = "Invoice";
  f.vendor = "Telus";
  f.document_number = "INV-1042";
  f.amount = "84.99";
  f.date = DocDate{2026, 10, 18};
  return f;
}

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(TemplateVariables, TableHasEveryVariableOnceAndLookupIsExact) {
  for (const auto& v : TEMPLATE_VARIABLES) EXPECT_EQ(find_template_variable(v.name), &v);
  EXPECT_EQ(find_template_variable("Date"), nullptr);
  EXPECT_EQ(find_template_variable(" date"), nullptr);
  EXPECT_EQ(find_template_variable("typeKey"), nullptr);
  EXPECT_EQ(find_template_variable("vendor")->label, "Organization");
}

TEST(TemplateValue, DatesFollowTheirPrecision) {
  struct Case {
    DocDate date;
    std::optional<std::string> full, year, month;
  };
  const Case cases[] = {
      {{2026, 10, 18}, "2026-10-18", "2026", "2026-10"},
      {{2026, 3, std::nullopt}, "2026-03", "2026", "2026-03"},
      {{2026, std::nullopt, 18}, "2026", "2026", std::nullopt},  // a day without a month is ignored
      {{812, 1, 2}, "0812-01-02", "0812", "0812-01"},
  };
  for (const auto& c : cases) {
    DocFields f;
    f.date = c.date;
    EXPECT_EQ(template_value(f, "date"), c.full);
    EXPECT_EQ(template_value(f, "year"), c.year);
    EXPECT_EQ(template_value(f, "month"), c.month);
  }
  EXPECT_EQ(template_value(DocFields{}, "date"), std::nullopt);
}

TEST(TemplateValue, MembersAsStoredAndUnknownNames) {
  DocFields f = invoice();
  f.account = "4821";
  f.stock_number = " A1 ";
  EXPECT_EQ(template_value(f, "vendor"), "Telus");
  EXPECT_EQ(template_value(f, "account_last4"), "4821");
  EXPECT_EQ(template_value(f, "stock_number"), " A1 ");
  EXPECT_EQ(template_value(f, "mls"), std::nullopt);
  EXPECT_EQ(template_value(f, "total"), std::nullopt);
  EXPECT_EQ(template_value(f, "typeKey"), std::nullopt);
}

TEST(LastName, PeopleAndCompanies) {
  const std::pair<const char*, std::optional<std::string>> cases[] = {
      {"Alex Doe and Sam Doe", "Doe"},
      {"Doe, Alex", "Doe"},
      {"Alex Roe Jr.", "Roe"},
      {"Maple Holdings Ltd.", "Maple"},
      {"Acme Corp and Partners", "Acme"},
      {"Jr.", std::nullopt},
      {"  ", std::nullopt},
      {"Anne-Marie O'Neil III", "O'Neil"},
      {"Jean & Paul Martin", "Jean"},
      {"\"Zoë Müller\"", "Müller"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(last_name_of(in), want) << in;
  DocFields f;
  f.buyer = "Jr.";
  EXPECT_FALSE(template_variable_has_value(f, "buyer_last"));
  f.buyer = "Alex Doe";
  EXPECT_EQ(template_value(f, "buyer_last"), "Doe");
}

TEST(CleanNamePart, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"ACME, Inc.", "ACME_Inc"},
      {"123 Maple St.", "123_Maple_St"},
      {"A/B Testing", "A_B_Testing"},
      {"a..b...c", "a.b.c"},
      {"---", ""},
      {"(*)", ""},
      {"R&D #5 $+%'", "R&D_5"},
      {"Café\u00A0Noël 🎉", "Café_Noël"},  // no-break space is white space, emoji go
      {"東京 電力", "東京_電力"},
      {"x\t\ny", "x_y"},
      {"½ Ⅻ", "½_Ⅻ"},  // No and Nl numbers stay
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(clean_name_part(in), want) << in;
}

TEST(TemplateVariablesScan, NamesInOrder) {
  using V = std::vector<std::string>;
  EXPECT_EQ(template_variables("{vendor}_{date}_{vendor}"), (V{"vendor", "date", "vendor"}));
  EXPECT_EQ(template_variables("{{date}}"), (V{"{date"}));
  EXPECT_EQ(template_variables("{}x{a"), (V{""}));
  EXPECT_EQ(template_variables("plain"), V{});
}

TEST(RenderNameTemplate, Table) {
  DocFields f = invoice();
  struct Case {
    const char* tmpl;
    std::optional<RenderedName> want;
  };
  const Case cases[] = {
      {"{vendor}_{description}_{document_type}_{date}", RenderedName{"Telus_Invoice_2026-10-18", 3}},
      {"{vendor}_{mls}_{date}", RenderedName{"Telus_2026-10-18", 2}},
      {"{vendor}:{date}", RenderedName{"Telus2026-10-18", 2}},
      {"scan_{total}", std::nullopt},
      {"{vendor}_x{y", RenderedName{"Telus_x{y", 1}},
      {"{document_type}_invoice_{year}", RenderedName{"Invoice_2026", 2}},
      {"{document_type}_{vendor}_Invoice", RenderedName{"Invoice_Telus_Invoice", 2}},
      {"{vendor} {document_number}", RenderedName{"Telus INV-1042", 2}},
      {"  __{vendor}__  ", RenderedName{"Telus", 1}},
      {"{mls}", std::nullopt},
      {"{{vendor}}", std::nullopt},  // names the unknown variable "{vendor"
  };
  for (const auto& c : cases) EXPECT_EQ(render_name_template(c.tmpl, f), c.want) << c.tmpl;

  DocFields punct;
  punct.vendor = "---";
  punct.amount = "(*)";
  EXPECT_EQ(render_name_template("{vendor}{amount}", punct), std::nullopt);
  EXPECT_FALSE(template_variable_has_value(punct, "vendor"));
}

TEST(RenderNameTemplate, ReservedDeviceNamesGetSuffix) {
  const std::pair<const char*, const char*> cases[] = {
      {"NUL", "NUL_file"}, {"lpt0", "lpt0_file"},  {"Aux.2026", "Aux.2026_file"},
      {"con", "con_file"}, {"Nullify", "Nullify"}, {"COM10", "COM10"},
      {"LPT", "LPT"},
  };
  for (const auto& [vendor, want] : cases) {
    DocFields f;
    f.vendor = vendor;
    auto r = render_name_template("{vendor}", f);
    ASSERT_TRUE(r) << vendor;
    EXPECT_EQ(r->stem, want) << vendor;
  }
  // The device-name test trims white space before the first dot.
  EXPECT_EQ(finish_name_stem(" Prn .x"), "Prn .x_file");
}

TEST(TruncateAtSeparator, CutsAtLateUnderscoreOnly) {
  // 130 characters, last underscore at character 80: cut there.
  std::string late = std::string(80, 'a') + "_" + std::string(49, 'b');
  EXPECT_EQ(truncate_at_separator(late, 100), std::string(80, 'a'));
  // Last underscore at character 30: keep exactly 100 characters.
  std::string early = std::string(30, 'a') + "_" + std::string(99, 'b');
  EXPECT_EQ(truncate_at_separator(early, 100), early.substr(0, 100));
  EXPECT_EQ(truncate_at_separator("short_name", 100), "short_name");
}

TEST(TruncateAtSeparator, ComparesByteOffsetWithHalfTheLimit) {
  // The underscore stands after 20 CJK characters, at byte 60 > 50: the cut
  // happens there although only 20 characters remain.
  std::string cjk = repeat("東", 20) + "_" + repeat("京", 100);
  EXPECT_EQ(truncate_at_separator(cjk, 100), repeat("東", 20));
  // At character 16 (byte 48) it is too early: 100 characters are kept.
  std::string cjk_early = repeat("東", 16) + "_" + repeat("京", 100);
  EXPECT_EQ(truncate_at_separator(cjk_early, 100), repeat("東", 16) + "_" + repeat("京", 83));
}

TEST(FinishNameStem, LongStemsStayWithinCharacterAndByteLimits) {
  EXPECT_EQ(finish_name_stem(std::string(130, 'x')), std::string(100, 'x'));
  EXPECT_EQ(finish_name_stem(std::string(80, 'a') + "_" + std::string(49, 'b')), std::string(80, 'a'));
  // 100 CJK characters are 300 bytes: cut at a character boundary to fit
  // the 255-byte name limit.
  std::string stem = finish_name_stem(repeat("東", 120));
  EXPECT_EQ(stem, repeat("東", 85));
  // The device-name suffix survives a cut.
  std::string reserved = finish_name_stem("con." + repeat("東", 95));
  EXPECT_LE(reserved.size(), kMaxFileNameBytes);
  EXPECT_TRUE(reserved.ends_with("_file"));
  EXPECT_TRUE(reserved.starts_with("con."));
}

TEST(MakeFileName, Table) {
  struct Case {
    const char* stem;
    const char* ext;
    const char* want;  // or the message
    bool ok;
  };
  const Case cases[] = {
      {" .pdf ", "pdf", "the filename is empty", false},
      {"a<b>", "", "ab", true},
      {"x/y", "", "a filename cannot contain \\ or /", false},
      {"x\\y", "pdf", "a filename cannot contain \\ or /", false},
      {"invoice.PDF", "pdf", "invoice.pdf", true},
      {"a.pdf.pdf", "pdf", "a.pdf.pdf", true},
      {"  My: \"Report\"  ", "PDF", "My Report.PDF", true},
      {"nul", "txt", "nul_file.txt", true},
      {"???", "pdf", "the filename is empty", false},
      {"_-Budget-_", "xlsx", "Budget.xlsx", true},
  };
  for (const auto& c : cases) {
    auto r = make_file_name(c.stem, c.ext);
    ASSERT_EQ(r.ok(), c.ok) << c.stem;
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want) << c.stem;
  }
}

// The bidirectional controls only reorder what is shown ("Invoice_\u202Efdp.exe"
// shows as "Invoice_exe.pdf") and the other invisible characters hide in a
// name or break its line, so every name drops them as it drops other
// control characters: names a user types, folder levels and template text.
TEST(MakeFileName, BidirectionalControlsAndInvisibleCharactersAreDropped) {
  struct Case {
    std::string stem;
    const char* ext;
    const char* want;
  };
  std::vector<Case> cases = {
      {"Invoice_\u202Efdp.exe", "", "Invoice_fdp.exe"},
      {"Invoice_\u202Efdp.exe", "pdf", "Invoice_fdp.exe.pdf"},
      {"\u2067Acme\u2069 bill", "pdf", "Acme bill.pdf"},
      {"\u202E.pdf", "pdf", "the filename is empty"},
      {"Invoice.pdf\u2029.exe", "txt", "Invoice.pdf.exe.txt"},
      {"a\u2028b", "txt", "ab.txt"},
      {"\U000E0001\U000E0069Invoice", "pdf", "Invoice.pdf"},
      {"\u200B\uFEFF.pdf", "pdf", "the filename is empty"},
      // A replacement character stands for text that could not be read.
      {"Atelier R\uFFFDgional", "txt", "Atelier Rgional.txt"},
  };
  for (const char* control :
       {"\u202A",     "\u202B",     "\u202C",     "\u202D", "\u202E",    "\u2066", "\u2067",
        "\u2068",     "\u2069",     "\u200E",     "\u200F", "\u061C",    "\u200B", "\u200C",
        "\u200D",     "\u2060",     "\uFEFF",     "\u00AD", "\u180E",    "\u2028", "\u2029",
        "\U000E0001", "\U000E0041", "\U000E007F", "\uFFF9", "\U0001D173"})
    cases.push_back({std::string("a") + control + "b", "txt", "ab.txt"});
  for (const auto& c : cases) {
    auto r = make_file_name(c.stem, c.ext);
    EXPECT_EQ(r.ok() ? *r : r.error().message(), c.want) << c.stem;
  }
  // Neighbours that are drawn stay: an Arabic letter, the Arabic number
  // sign (a format character with a glyph), a no-break space and a
  // variation selector.
  EXPECT_EQ(*make_file_name("a\u0627\u0600\u0661 b\u00A0c \u2764\uFE0F", ""),
            "a\u0627\u0600\u0661 b\u00A0c \u2764\uFE0F");

  DocFields f;
  f.vendor = "Ac\u200Bme\u202E";
  f.document_number = "\u2066 42";
  auto rendered = render_name_template("{vendor}\u202E_{document_number}\u200F", f);
  ASSERT_TRUE(rendered);
  EXPECT_EQ(rendered->stem, "Acme_42");
}

TEST(MakeFileName, LongNameKeepsExtensionAndACounterWithin255Bytes) {
  auto r = make_file_name(repeat("報告", 60), "docx");
  ASSERT_TRUE(r);
  EXPECT_TRUE(r->ends_with(".docx"));
  // 244 bytes of stem, whole characters: room for " (999)" as well.
  EXPECT_EQ(*r, repeat("報告", 40) + "報.docx");
  EXPECT_LE(r->size() + kMaxCounterBytes, kMaxFileNameBytes);
  // A rendered stem joined with its extension obeys the same limit.
  EXPECT_EQ(join_file_name(repeat("報告", 42), "docx"), *r);
  EXPECT_EQ(join_file_name("Telus_2026", "pdf"), "Telus_2026.pdf");
  EXPECT_EQ(join_file_name("README", ""), "README");
  // A device name whose suffix a cut would drop keeps it.
  const std::string device = join_file_name("con." + repeat("東", 84), "pdf");
  EXPECT_TRUE(device.ends_with("_file.pdf")) << device;
  EXPECT_LE(device.size() + kMaxCounterBytes, kMaxFileNameBytes);
}

TEST(AppendStatementAccount, OnlyForStatementsWithAccount) {
  DocFields f;
  f.type_key = "Statement";
  f.account = "4821";
  f.description = "Chequing";
  append_statement_account(f);
  EXPECT_EQ(f.description, "Chequing 4821");
  append_statement_account(f);
  EXPECT_EQ(f.description, "Chequing 4821");  // already ends with the digits

  DocFields bare = f;
  bare.description.reset();
  append_statement_account(bare);
  EXPECT_EQ(bare.description, "4821");

  DocFields other = f;
  other.type_key = "statement";
  other.description = "Chequing";
  append_statement_account(other);
  EXPECT_EQ(other.description, "Chequing");
}

}  // namespace
}  // namespace tarnel::naming
