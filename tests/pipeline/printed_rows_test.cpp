// What the analysis reads from documents laid out as programs print them: a
// PDF's rows as printed (a table's label and its figure on one line, a
// two-column letterhead, a receipt, a document over two pages), and a
// workbook whose sheet has a name before its rows.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

#include "documents.h"
#include "pipeline/job_details.h"
#include "rules/dates.h"
#include "temp_dir.h"
#include "xls_writer.h"

namespace tarnel::pipeline {
namespace {

using test::PlacedText;

// Holds both what a case expects and what was read back, so the two compare field by field. An
// empty member means that the analysis found no such value.
struct Expected {
  std::optional<std::string> amount;  // with its currency
  std::optional<std::string> vendor;
  std::optional<std::string> date;
};

// Runs the whole analysis on a real file and reduces it to the three compared values. If the
// analysis fails, the failure is recorded and an empty result returned. EXPECT with an explicit
// return is needed because a fatal ASSERT cannot be used in a function that returns a value.
Expected read_back(const std::filesystem::path& path, extract::FileKind kind) {
  const FileAnalysis result =
      analyze_file(path, kind, std::filesystem::file_size(path), std::span<const store::CustomType>());
  const auto* a = std::get_if<rules::DocAnalysis>(&result);
  EXPECT_NE(a, nullptr) << path;
  if (!a) return {};
  std::string said;
  for (const std::string& r : a->reasons) said += "\n  reason: " + r;
  for (const std::string& c : a->concerns) said += "\n  concern: " + c;
  SCOPED_TRACE(said);
  const store::DocFields& f = a->fields;
  Expected out;
  // The currency is added only when one was found: "132.60" with GBP becomes "132.60 GBP", while a
  // receipt without a currency gives just "5.20".
  if (f.amount) out.amount = *f.amount + (f.currency ? " " + *f.currency : std::string());
  out.vendor = f.vendor;
  if (f.date) out.date = rules::date_text(*f.date);
  return out;
}

// A table invoice: the sender and the invoice's details in two columns at
// the top, the lines with quantity, unit price and amount, the totals with
// their labels in the middle column.
std::vector<PlacedText> table_invoice(const std::vector<std::string>& sender,
                                      const std::vector<std::string>& head,
                                      const std::vector<std::string>& to,
                                      const std::vector<std::array<std::string, 3>>& lines,
                                      const std::vector<std::array<std::string, 3>>& totals) {
  // Each entry is x, y and text, with y falling down the page. Texts with the same y form one
  // printed row, whatever the order in which they are added.
  std::vector<PlacedText> page;
  // Sender and head both start at y 790 with a step of 14, so their lines share rows, and a reader
  // that joins a row sees the sender's name next to the word "INVOICE". The cast keeps the
  // arithmetic signed.
  for (size_t i = 0; i < sender.size(); ++i) page.push_back({40, 790 - 14 * static_cast<int>(i), sender[i]});
  for (size_t i = 0; i < head.size(); ++i) page.push_back({360, 790 - 14 * static_cast<int>(i), head[i]});
  // The recipient starts at 700, so a sender or head block may have up to seven lines, the last at
  // 706, before it runs into this one.
  for (size_t i = 0; i < to.size(); ++i) page.push_back({40, 700 - 14 * static_cast<int>(i), to[i]});
  int y = 620;
  for (const auto& [what, price, amount] : lines) {
    // The three cells share one y, which makes them a single row with columns at 40, 300 and 480.
    page.insert(page.end(), {{40, y, what}, {300, y, price}, {480, y, amount}});
    y -= 16;
  }
  // Leaves a wider gap before the totals. With three table lines at 620, 604 and 588, y is then
  // 572, and the first total is placed at 562.
  y -= 10;
  for (const auto& [label, middle, amount] : totals) {
    page.push_back({200, y, label});
    // The middle cell is optional. It holds the currency in "Total due", "GBP", "132.60", but the
    // figure itself in "Gesamtbetrag", "131,50", "EUR", so the amount can stand on either side of
    // its currency.
    if (!middle.empty()) page.push_back({300, y, middle});
    page.push_back({480, y, amount});
    y -= 16;
  }
  return page;
}

// The pages hold rival values that must not be picked: subtotals and tax beside the total, the
// recipient beside the sender, and a delivery date after the invoice date in the German case.
TEST(PrintedRows, ATablesTotalLetterheadAndDateAreReadFromItsRows) {
  test::TempDir dir;
  struct Case {
    std::string name;
    std::vector<std::vector<PlacedText>> pages;
    int size;
    Expected expected;
  };
  // The figures add up: 48.00 and 62.50 make the subtotal of 110.50, 20% VAT adds 22.10, and the
  // total is 132.60.
  const std::vector<std::array<std::string, 3>> en_lines = {{"Description", "Qty x Price", "Amount"},
                                                            {"Paper A4, box of 5", "2 x 24.00", "48.00"},
                                                            {"Toner cartridge", "1 x 62.50", "62.50"}};
  // Expected values are in normal form: "131,50" becomes "131.50", "05.06.2018" is read day first
  // as 2018-06-05, and "Ltd" is dropped from the vendor. In the two-page case the first page has
  // the sender and date but no totals, and the second has the total, so both pages must be read.
  const Case cases[] = {
      {"table-en.pdf",
       {table_invoice(
           {"Northwind Traders Ltd", "12 Harbour Road", "Bristol BS1 4QA", "Tel. 0117 496 0000"},
           {"INVOICE", "Invoice No: INV-2024-0117", "Invoice date: 12 March 2024"},
           {"Bill to:", "Contoso Design", "4 Mill Lane, Bath"}, en_lines,
           {{"Subtotal", "", "110.50"}, {"VAT 20%", "", "22.10"}, {"Total due", "GBP", "132.60"}})},
       10,
       {"132.60 GBP", "Northwind Traders", "2024-03-12"}},
      {"table-de.pdf",
       {table_invoice(
           {"Nordwind Bürobedarf", "Hafenstraße 12", "20457 Hamburg"},
           {"RECHNUNG", "Handelsrechnung Nr. 471102 vom 05.06.2018",
            "Liefer- und Leistungsdatum: 03.06.2018"},
           {"Rechnungsempfänger:", "Muster Design", "Mühlenweg 4, Kiel"},
           {{"Beschreibung", "Menge x Preis", "Betrag"},
            {"Papier A4, 5 Pakete", "2 x 24,00", "48,00"},
            {"Tonerkartusche", "1 x 62,50", "62,50"}},
           {{"Zwischensumme", "", "110,50"}, {"MwSt. 19%", "", "21,00"}, {"Gesamtbetrag", "131,50", "EUR"}})},
       10,
       {"131.50 EUR", "Nordwind Bürobedarf", "2018-06-05"}},
      {"letterhead.pdf",
       {{{40, 790, "Harbour Lights Consulting"},
         {40, 776, "7 Quay Street"},
         {40, 762, "Cork T12 X8Y2"},
         {380, 790, "Invoice"},
         {380, 776, "Invoice No. 2024-051"},
         {380, 762, "Date: 4 April 2024"},
         {40, 700, "Consulting services in March, 8 days"},
         {40, 680, "Total: 840.00 EUR"},
         {40, 660, "Payable within 30 days."}}},
       10,
       {"840.00 EUR", "Harbour Lights Consulting", "2024-04-04"}},
      {"receipt.pdf",
       {{{40, 790, "Corner Bakery"},
         {40, 776, "3 Market Square, York"},
         {40, 750, "Receipt"},
         {40, 736, "14/03/2024 09:12"},
         {40, 710, "2 x Croissant"},
         {200, 710, "2.40"},
         {40, 696, "1 x Coffee"},
         {200, 696, "2.80"},
         {40, 676, "TOTAL"},
         {200, 676, "5.20"},
         {40, 662, "Card"},
         {200, 662, "5.20"},
         {40, 640, "Thank you for your visit"}}},
       9,
       {"5.20", "Corner Bakery", "2024-03-14"}},
      {"two-pages.pdf",
       {table_invoice({"Northwind Traders Ltd", "12 Harbour Road", "Bristol BS1 4QA", "Tel. 0117 496 0000"},
                      {"INVOICE", "Invoice No: INV-2024-0118", "Invoice date: 19 March 2024"},
                      {"Bill to:", "Contoso Design", "4 Mill Lane, Bath"},
                      {{"Description", "Qty x Price", "Amount"},
                       {"Paper A4, box of 5", "2 x 24.00", "48.00"},
                       {"Stapler", "4 x 12.00", "48.00"}},
                      {}),
        {{40, 790, "Page 2"},
         {200, 770, "Subtotal"},
         {480, 770, "96.00"},
         {200, 754, "VAT 20%"},
         {480, 754, "19.20"},
         {200, 738, "Total due"},
         {300, 738, "GBP"},
         {480, 738, "115.20"}}},
       10,
       {"115.20 GBP", "Northwind Traders", "2024-03-19"}},
  };
  for (const Case& c : cases) {
    // Names the PDF in the message of any check that fails in this round.
    SCOPED_TRACE(c.name);
    const auto pdf = test::make_placed_pdf(dir.path(), c.name, c.pages, c.size);
    const Expected got = read_back(pdf, extract::FileKind::Pdf);
    EXPECT_EQ(got.amount, c.expected.amount);
    EXPECT_EQ(got.vendor, c.expected.vendor);
    EXPECT_EQ(got.date, c.expected.date);
  }
}

// A workbook's text begins with its sheet's name: the name is never the
// sender, and the sheet's rows are read as the same rows in a text file are,
// its title row a letterhead like any first line.
TEST(SheetText, TheSheetsNameIsNoLetterheadAndItsRowsReadAsText) {
  // "Budget" is the sheet name both of a household table, where no vendor may be found, and of an
  // invoice, where the vendor comes from the first row. The sheet name therefore cannot decide the
  // result.
  test::TempDir dir;
  struct Case {
    std::string sheet;
    std::vector<std::vector<std::string>> rows;
    std::optional<std::string> vendor;
  };
  const Case cases[] = {
      {"Budget",
       {{"Household budget 2024"}, {"January", "2400", "950"}, {"February", "2400", "950"}},
       std::nullopt},
      {"Haushalt",
       {{"Haushaltsbuch 2024"}, {"Januar", "2400", "950"}, {"Februar", "2400", "950"}},
       std::nullopt},
      {"Presupuesto",
       {{"Presupuesto familiar 2024"}, {"Enero", "2400", "950"}, {"Febrero", "2400", "950"}},
       std::nullopt},
      {"Budget",
       {{"Harbour Lights Consulting"},
        {"Invoice"},
        {"Consulting services", "840.00"},
        {"Total", "840.00 EUR"}},
       "Harbour Lights Consulting"},
      {"Rechnung",
       {{"Nordwind Bürobedarf"}, {"Rechnung"}, {"Papier", "48,00"}, {"Gesamtbetrag", "48,00 EUR"}},
       "Nordwind Bürobedarf"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sheet);
    // Both are built from the same cells: records for the workbook, text for the plain file it is
    // compared with.
    std::string records, text;
    for (size_t r = 0; r < c.rows.size(); ++r) {
      for (size_t col = 0; col < c.rows[r].size(); ++col) {
        records += test::xls::label(static_cast<uint16_t>(r), static_cast<uint16_t>(col), c.rows[r][col]);
        // The tab goes before each cell except the first, so a row reads "Total", tab, "840.00
        // EUR" with no tab at its end.
        text += (col ? "\t" : "") + c.rows[r][col];
      }
      text += "\n";
    }
    const auto book = dir / ("book" + std::to_string(n) + ".xls");
    // The counter goes up only here, after the workbook's name has used it, so both files of a
    // case get the same number. Numbering also keeps the two "Budget" cases from writing to the
    // same path.
    const auto rows = dir / ("rows" + std::to_string(n++) + ".txt");
    test::xls::write(book, {{c.sheet, records, static_cast<uint16_t>(c.rows.size()), 3}});
    test::write_file(rows, text);
    const Expected sheet = read_back(book, extract::FileKind::Spreadsheet);
    EXPECT_EQ(sheet.vendor, c.vendor);
    // The first check fixes the value and this one ties it to the plain text, which has no sheet
    // name. A sheet name taken for the sender would fail both. Amounts and dates are not compared
    // here.
    EXPECT_EQ(sheet.vendor, read_back(rows, extract::FileKind::Text).vendor);
  }
}

}  // namespace
}  // namespace tarnel::pipeline
