// Building the table's documents and judging what their analysis gave.
#include "whole_documents.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include <unicode/ucnv.h>

#include "common/markup.h"
#include "placed_pdf.h"
#include "rules/dates.h"
#include "xls_writer.h"
#include "zip_writer.h"

namespace tarnel::test {

namespace {

using nlohmann::json;

// `text` (UTF-8) in the legacy code page `charset` ("windows-1252"), as an
// export of an older program writes it; empty `error` when it converted.
std::string in_code_page(const std::string& text, const std::string& charset, std::string& error) {
  UErrorCode status = U_ZERO_ERROR;
  // Room for four bytes per input byte, and a few more so that an empty text still has a buffer.
  std::string out(text.size() * 4 + 4, '\0');
  const int32_t n = ucnv_convert(charset.c_str(), "UTF-8", out.data(), static_cast<int32_t>(out.size()),
                                 text.data(), static_cast<int32_t>(text.size()), &status);
  // ICU's warnings pass this check; a buffer that is too small counts as a failure and is
  // reported.
  if (U_FAILURE(status)) {
    error = "cannot write the text in " + charset + ": " + u_errorName(status);
    return {};
  }
  out.resize(static_cast<size_t>(n));
  return out;
}

// The length is compared first, since the subtraction would wrap round for a name shorter than the
// tail.
bool ends_with(std::string_view s, std::string_view tail) {
  return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// A page's rows from the top down, 14 points apart: a row is a text at the
// left margin, or [x, text, x, text, ...] for a row printed in columns.
std::string pdf_pages(const json& source, std::vector<std::vector<PlacedText>>& pages) {
  if (!source.contains("pages") || !source["pages"].is_array()) return "a PDF row needs \"pages\"";
  for (const json& page : source["pages"]) {
    std::vector<PlacedText>& placed = pages.emplace_back();
    // Rows sit at 790, 776, 762 and so on; the 57th is at 6, the last one above the bottom edge of
    // the page.
    int y = 790;
    for (const json& row : page) {
      if (row.is_string()) {
        // An empty text places nothing, yet y still moves down below, so "" in the table is a
        // blank line.
        if (!row.get<std::string>().empty()) placed.push_back({40, y, row.get<std::string>()});
      } else if (row.is_array() && row.size() % 2 == 0) {
        // [40, "Total", 300, "12.50"] places two texts at the same height. An empty array passes
        // too and leaves a blank line.
        for (size_t i = 0; i < row.size(); i += 2) {
          if (!row[i].is_number_integer() || !row[i + 1].is_string()) return "a column is [x, text]";
          placed.push_back({row[i].get<int>(), y, row[i + 1].get<std::string>()});
        }
      } else {
        return "a PDF row is a text or [x, text, ...]";
      }
      y -= 14;
    }
  }
  return {};
}

// A stream prints six significant digits by default and drops trailing zeros, so 57.60 in the
// table becomes 57.6. Both XML workbook writers use this; write_xls() hands over the double
// itself.
std::string number_text(const json& cell) {
  std::ostringstream s;
  s << cell.get<double>();
  return s.str();
}

// Turns each sheet into the XML of its rows and leaves the rest of the package to xlsx_members().
// A cell of an unsupported kind ends the work before any file is written.
std::string write_xlsx(const json& sheets, const std::filesystem::path& path) {
  std::vector<std::pair<std::string, std::string>> parts;
  for (const json& sheet : sheets) {
    std::string data;
    int r = 0;
    for (const json& row : sheet["rows"]) {
      // Counted up before use, because rows in cell references start at 1.
      ++r;
      data += "<row r=\"" + std::to_string(r) + "\">";
      int c = 0;
      for (const json& cell : row) {
        // The column is a single letter, so a row may hold at most 26 cells, A to Z. The count
        // moves on for null as well: ["a", null, 5] in the first row fills A1 and C1 and leaves B1
        // out.
        const std::string ref = std::string(1, static_cast<char>('A' + c++)) + std::to_string(r);
        if (cell.is_string())
          data += "<c r=\"" + ref + "\" t=\"inlineStr\"><is><t xml:space=\"preserve\">" +
                  escape_markup(cell.get<std::string>()) + "</t></is></c>";
        else if (cell.is_number())
          data += "<c r=\"" + ref + "\"><v>" + number_text(cell) + "</v></c>";
        else if (!cell.is_null())
          return "an .xlsx cell is a text, a number or null";
      }
      data += "</row>";
    }
    parts.emplace_back(escape_markup(sheet["name"].get<std::string>()), data);
  }
  return write_zip_file(path, xlsx_members(parts));
}

// Cells here carry no reference; their place follows from their order alone. That is why a null
// must still write an empty cell, where write_xlsx() can simply leave it out.
std::string write_ods(const json& sheets, const std::filesystem::path& path) {
  std::string tables;
  for (const json& sheet : sheets) {
    tables += "<table:table table:name=\"" + escape_markup(sheet["name"].get<std::string>()) + "\">";
    for (const json& row : sheet["rows"]) {
      tables += "<table:table-row>";
      for (const json& cell : row) {
        // A number is written twice, as the typed value and as the text shown in the cell; a text
        // needs only its paragraph.
        if (cell.is_string())
          tables += "<table:table-cell office:value-type=\"string\"><text:p>" +
                    escape_markup(cell.get<std::string>()) + "</text:p></table:table-cell>";
        else if (cell.is_number())
          tables += "<table:table-cell office:value-type=\"float\" office:value=\"" + number_text(cell) +
                    "\"><text:p>" + number_text(cell) + "</text:p></table:table-cell>";
        else
          tables += "<table:table-cell/>";
      }
      tables += "</table:table-row>";
    }
    tables += "</table:table>";
  }
  return write_zip_file(path, ods_members(tables));
}

// A legacy workbook of text and number cells.
std::string write_xls(const json& sheets, const std::filesystem::path& path) {
  std::vector<xls::Sheet> out;
  for (const json& sheet : sheets) {
    xls::Sheet& s = out.emplace_back();
    s.name = sheet["name"].get<std::string>();
    // cols starts at 1 and rows is raised to at least 1 below, so a sheet without cells is still
    // declared as one by one.
    uint16_t r = 0, cols = 1;
    for (const json& row : sheet["rows"]) {
      uint16_t c = 0;
      for (const json& cell : row) {
        if (cell.is_string())
          s.records += xls::label(r, c, cell.get<std::string>());
        else if (cell.is_number())
          s.records += xls::number(r, c, cell.get<double>());
        else if (!cell.is_null())
          return "an .xls cell is a text, a number or null";
        // Moves on after a null too, which keeps the later cells in their columns and counts the
        // gap in the width.
        ++c;
      }
      cols = std::max(cols, c);
      ++r;
    }
    s.rows = std::max<uint16_t>(r, 1);
    s.cols = cols;
  }
  xls::write(path, out);
  return {};
}

// A Word document of paragraphs; a tab or a line feed in a paragraph's text
// is the document's tab or line break.
std::string write_docx(const json& paragraphs, const std::filesystem::path& path) {
  std::string body;
  for (const json& p : paragraphs) {
    body += "<w:p><w:r>";
    std::string run;
    // Closes the text gathered so far. Empty pieces are dropped, so two tabs in a row give no
    // empty text element between them; xml:space keeps spaces at the ends of a piece.
    auto flush = [&] {
      if (!run.empty()) body += "<w:t xml:space=\"preserve\">" + escape_markup(run) + "</w:t>";
      run.clear();
    };
    // "a\tb" becomes the text a, a tab element and the text b, all in one run. Going byte by byte
    // is fine for UTF-8, as no byte of a longer character equals a tab or a line feed.
    for (char c : p.get<std::string>()) {
      if (c == '\t' || c == '\n') {
        flush();
        body += c == '\t' ? "<w:tab/>" : "<w:br/>";
      } else {
        run += c;
      }
    }
    // The text after the last tab or line feed has not been written yet.
    flush();
    body += "</w:r></w:p>";
  }
  const std::string document =
      "<?xml version=\"1.0\"?><w:document "
      "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
      body + "</w:body></w:document>";
  return write_zip_file(path,
                        {{"[Content_Types].xml",
                          "<?xml version=\"1.0\"?><Types "
                          "xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
                          "PartName=\"/word/document.xml\" ContentType=\"application/"
                          "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
                         {"word/document.xml", document}});
}

// Fills `out` from one entry of "expect" and returns an error text, empty on success. For null
// both members stay empty, which judge() takes as "no value may be found".
std::string read_expectation(const json& e, FieldExpectation& out) {
  if (e.is_null()) return {};
  if (e.is_string()) {
    out.value = e.get<std::string>();
    return {};
  }
  // An empty list is turned down because judge() knows this form only by `refused` having entries;
  // without any it would read as null.
  if (e.is_object() && e.size() == 1 && e.contains("not") && e["not"].is_array() && !e["not"].empty()) {
    for (const json& v : e["not"]) {
      // Stopping early leaves `refused` shorter than the list, so the size check below fails and
      // the error is returned.
      if (!v.is_string()) break;
      out.refused.push_back(v.get<std::string>());
    }
    if (out.refused.size() == e["not"].size()) return {};
  }
  return "an expectation is a text, null or {\"not\": [text, ...]}";
}

}  // namespace

std::string_view field_key(DocField field) {
  switch (field) {
    case DocField::Kind:
      return "kind";
    case DocField::Date:
      return "date";
    case DocField::Amount:
      return "amount";
    case DocField::Vendor:
      return "vendor";
    case DocField::Number:
      return "number";
  }
  return "";
}

std::filesystem::path whole_documents_file() {
  const char* env = std::getenv("TARNEL_FIXTURES");
  // Without the variable the path is relative, so the program must be started from the folder that
  // holds tests/.
  const std::filesystem::path fixtures = env ? env : "tests/fixtures";
  return fixtures / "whole-documents" / "documents.json";
}

// Parses the table and checks each row before any document is built. The first bad row stops the
// reading, and the rows gathered before it are dropped, so a caller never gets half a table.
std::vector<WholeDocument> read_whole_documents(const std::filesystem::path& path, std::string& error) {
  std::ifstream f(path, std::ios::binary);
  if (!f) {
    error = "cannot open " + path.string();
    return {};
  }
  json table;
  try {
    table = json::parse(f);
  } catch (const json::exception& e) {
    error = path.string() + ": " + e.what();
    return {};
  }
  std::vector<WholeDocument> docs;
  // A table without "documents" gives an empty list and no error.
  for (const json& row : table.value("documents", json::array())) {
    WholeDocument& doc = docs.emplace_back();
    doc.name = row.value("name", "");
    doc.language = row.value("language", "");
    doc.note = row.value("note", "");
    // The whole row is kept, since the keys that describe the content depend on the extension and
    // are read only in write_whole_document().
    doc.source = row;
    if (doc.name.empty() || !row.contains("expect")) {
      error = "a row needs a \"name\" and an \"expect\": " + row.dump();
      return {};
    }
    // Every field must be named, even if only with null, so a forgotten key is not mistaken for a
    // field expected to be absent.
    for (size_t i = 0; i < kDocFields.size(); ++i) {
      const std::string key(field_key(kDocFields[i]));
      if (!row["expect"].contains(key)) {
        error = doc.name + ": \"expect\" needs \"" + key + "\"";
        return {};
      }
      if (std::string e = read_expectation(row["expect"][key], doc.expected[i]); !e.empty()) {
        error = doc.name + ": " + key + ": " + e;
        return {};
      }
    }
  }
  return docs;
}

// Picks the builder by the name's extension, compared with case. at() and get() throw when a key
// is missing or has the wrong type, and the catch below turns that into a message with the
// document's name.
std::string write_whole_document(const WholeDocument& doc, const std::filesystem::path& dir) {
  const std::filesystem::path path = dir / doc.name;
  const json& s = doc.source;
  try {
    if (ends_with(doc.name, ".pdf")) {
      std::vector<std::vector<PlacedText>> pages;
      if (std::string e = pdf_pages(s, pages); !e.empty()) return doc.name + ": " + e;
      return write_placed_pdf(dir, doc.name, pages, s.value("size", 10));
    }
    if (ends_with(doc.name, ".xlsx")) return write_xlsx(s.at("sheets"), path);
    if (ends_with(doc.name, ".ods")) return write_ods(s.at("sheets"), path);
    // The order of these checks doesn't matter: "a.xlsx" does not end in ".xls".
    if (ends_with(doc.name, ".xls")) return write_xls(s.at("sheets"), path);
    if (ends_with(doc.name, ".docx")) return write_docx(s.at("paragraphs"), path);
    if (ends_with(doc.name, ".txt") || ends_with(doc.name, ".csv")) {
      // "encoding" names the code page the file is written in; UTF-8 else.
      std::string text = s.at("text").get<std::string>();
      if (s.contains("encoding")) {
        std::string error;
        text = in_code_page(text, s.at("encoding").get<std::string>(), error);
        if (!error.empty()) return doc.name + ": " + error;
      }
      std::ofstream f(path, std::ios::binary);
      f << text;
      // The flush pushes the buffered bytes out, so a failed write shows here and not unseen when
      // the stream closes.
      return f.flush() ? std::string() : "cannot write " + path.string();
    }
  } catch (const json::exception& e) {
    return doc.name + ": " + e.what();
  }
  return doc.name + ": no builder for this extension";
}

// The slots follow kDocFields, as WholeDocument::expected does, so the same index gives both sides
// for judge(). A new field must be added at the same place in both.
std::array<std::optional<std::string>, 5> field_values(const rules::DocAnalysis& analysis) {
  const store::DocFields& f = analysis.fields;
  std::array<std::optional<std::string>, 5> out;
  out[0] = f.type_key;
  if (f.date) out[1] = rules::date_text(*f.date);
  // An amount without a currency stands alone, with no space after it.
  if (f.amount) out[2] = *f.amount + (f.currency ? " " + *f.currency : std::string());
  out[3] = f.vendor;
  out[4] = f.document_number;
  return out;
}

// The refused form is decided first and never looks at `value`. With "not": ["A"], a found "A" is
// Wrong, "B" is Right and nothing is Absent, which passes() still accepts.
Verdict judge(const FieldExpectation& expected, const std::optional<std::string>& got) {
  if (!expected.refused.empty()) {
    if (!got) return Verdict::Absent;
    return std::find(expected.refused.begin(), expected.refused.end(), *got) != expected.refused.end()
               ? Verdict::Wrong
               : Verdict::Right;
  }
  // Two empty optionals are equal, so finding nothing where null was expected is Right. Otherwise
  // a value found is Wrong, also where none was expected, and a missing one is Absent.
  if (got == expected.value) return Verdict::Right;
  return got ? Verdict::Wrong : Verdict::Absent;
}

}  // namespace tarnel::test
