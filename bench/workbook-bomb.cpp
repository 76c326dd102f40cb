// workbook-bomb [--rounds N] [--keep DIR] [--only NAME]: what a workbook
// costs whose parts ask for far more than they hold. bomb.xlsx: 200 rows of
// 16,384 cells, each naming one shared string of 32,000 characters (some
// 170 KB of file, 105 GB of text), and bomb.ods, the same cells as one
// repeated cell. row.xlsx: one row of 12 million cells. strings.xlsx: one
// cell, and a shared-strings part of 50 million empty entries. cells.ods:
// 3 million distinct cells. utf16.xlsx: 3 million cells in a sheet in
// UTF-16. dense.xlsx: a sheet past the part limit. rows.answer: a reader's
// answer of some 20 million empty rows, decoded as the main process does,
// its own 76 MiB counted in the peak. Each is read in a
// process of its own (this program again), the way a reader reads it for a
// conversion (its answer written as the table is read) and for filing (the
// first sheet's text): the time of the read, the process's peak resident
// memory and the answer. An idle process's peak is printed beside them.
// Prints each round, then the medians. The workbooks are written by a
// process of its own too: a process started from one that has held much
// memory counts that peak as its own.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "convert/table.h"
#include "extract/extract.h"
#include "platform/file_read.h"
#include "platform/ocr.h"
#include "run_command.h"
#include "timing.h"
#include "zip_writer.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRows = 200, kCols = 16384;

// A string of `count` copies of `unit`.
std::string repeated(std::string_view unit, size_t count) {
  std::string out;
  out.reserve(unit.size() * count);
  for (size_t i = 0; i < count; ++i) out += unit;
  return out;
}

void write_shapes(const fs::path& dir) {
  using tarnel::test::write_zip_file;
  using tarnel::test::xlsx_members;
  write_zip_file(dir / "row.xlsx",
                 xlsx_members({{"S", "<row r=\"1\">" + repeated("<c><v>1</v></c>", 12'000'000) + "</row>"}}));
  {
    auto members = xlsx_members({{"S", "<row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c></row>"}});
    for (auto& [name, content] : members)
      if (name == "xl/sharedStrings.xml")
        content =
            "<?xml version=\"1.0\"?><sst xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/"
            "main\"><si><t>first</t></si>" +
            repeated("<si/>", 50'000'000) + "</sst>";
    write_zip_file(dir / "strings.xlsx", members);
  }
  {
    std::string rows;
    for (int r = 0; r < 3000; ++r) {
      rows += "<table:table-row>";
      for (int c = 0; c < 1000; ++c)
        rows += "<table:table-cell office:value-type=\"float\" office:value=\"" +
                std::to_string(r * 1000 + c) + "\"/>";
      rows += "</table:table-row>";
    }
    write_zip_file(dir / "cells.ods",
                   tarnel::test::ods_members("<table:table table:name=\"S\">" + rows + "</table:table>"));
  }
  {
    auto members = xlsx_members({{"S", ""}});
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-16\"?><worksheet "
        "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>";
    for (int r = 1; r <= 100; ++r)
      xml += "<row r=\"" + std::to_string(r) + "\">" + repeated("<c><v>1</v></c>", 30'000) + "</row>";
    xml += "</sheetData></worksheet>";
    std::string utf16 = "\xFF\xFE";
    utf16.reserve(2 * xml.size() + 2);
    for (char c : xml) utf16 += c, utf16 += '\0';
    for (auto& [name, content] : members)
      if (name == "xl/worksheets/sheet1.xml") content = std::move(utf16);
    write_zip_file(dir / "utf16.xlsx", members);
  }
  {
    std::string rows;
    for (int r = 1; r <= 20'000; ++r)
      rows += "<row r=\"" + std::to_string(r) + "\">" + repeated("<c><v>12</v></c>", 1000) + "</row>";
    write_zip_file(dir / "dense.xlsx", xlsx_members({{"S", rows}}));
  }
}

void write_books(const fs::path& dir) {
  const std::string wide(32000, 'w');
  std::string rows;
  for (int r = 1; r <= kRows; ++r) {
    rows += "<row r=\"" + std::to_string(r) + "\">";
    for (int c = 0; c < kCols; ++c) rows += "<c t=\"s\"><v>0</v></c>";
    rows += "</row>";
  }
  tarnel::test::write_zip_file(dir / "bomb.xlsx", tarnel::test::xlsx_members({{"S", rows}}, {wide}));
  write_shapes(dir);
  tarnel::test::write_zip_file(
      dir / "bomb.ods", tarnel::test::ods_members(
                            "<table:table table:name=\"S\"><table:table-row table:number-rows-repeated=\"" +
                            std::to_string(kRows) +
                            "\"><table:table-cell office:value-type=\"string\" "
                            "table:number-columns-repeated=\"" +
                            std::to_string(kCols) + "\"><text:p>" + wide +
                            "</text:p></table:table-cell></table:table-row></table:table>"));
}

// The child's part: one read, then the milliseconds and what it gave.
int read_once(const char* road, const char* path) {
  auto file = tarnel::platform::open_for_parsing(path);
  if (!file) {
    std::printf("could not open: %s\n", file.error().message().c_str());
    return 1;
  }
  const auto start = Clock::now();
  std::string answer;
  if (std::strcmp(road, "--table") == 0) {
    auto bytes = tarnel::convert::read_table_answer_here(*file, std::nullopt, SIZE_MAX);
    if (bytes) {
      uint32_t sheets = 0;
      std::memcpy(&sheets, bytes->data(), 4);  // the answer's first word, little-endian here
      answer = std::to_string(sheets) + " sheets, " + std::to_string(bytes->size() >> 10) + " KiB";
    } else {
      answer = bytes.error().message();
    }
  } else {
    tarnel::platform::OcrEngines engines;
    auto text = tarnel::extract::extract_text_here(*file, tarnel::extract::FileKind::Spreadsheet,
                                                   fs::file_size(path), engines);
    if (auto* t = std::get_if<tarnel::extract::ExtractedText>(&text))
      answer = std::to_string(t->text.size()) + " bytes of text";
    else
      answer = std::get<tarnel::extract::ExtractFailure>(text).message;
  }
  std::printf("%.1f %s\n", tarnel::bench::ms(start, Clock::now()), answer.c_str());
  return 0;
}

// An answer of some 20 million empty rows in one sheet, inside the answer
// bound, decoded as the main process decodes a reader's answer.
int decode_empty_rows() {
  constexpr uint32_t kEmptyRows = 19'999'000;
  std::string answer("\x01\0\0\0\x01\0\0\0S", 9);
  answer.reserve(answer.size() + 4 + 4 * size_t(kEmptyRows));
  for (int i = 0; i < 4; ++i) answer += char(kEmptyRows >> (8 * i));
  answer.append(4 * size_t(kEmptyRows), '\0');
  const auto start = Clock::now();
  const auto table = tarnel::convert::decode_table(answer);
  std::printf("%.1f %s of %zu KiB\n", tarnel::bench::ms(start, Clock::now()),
              table ? (std::to_string((*table)[0].rows.size()) + " rows").c_str() : "refused",
              answer.size() >> 10);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--decode") == 0) return decode_empty_rows();
  if (argc == 3 && (std::strcmp(argv[1], "--table") == 0 || std::strcmp(argv[1], "--text") == 0))
    return read_once(argv[1], argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) return 0;
  if (argc == 3 && std::strcmp(argv[1], "--write") == 0) {
    write_books(argv[2]);
    return 0;
  }
  int rounds = 3;
  fs::path dir;
  bool keep = false;
  std::string only;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--rounds") == 0) rounds = std::atoi(argv[i + 1]);
    if (std::strcmp(argv[i], "--only") == 0) only = argv[i + 1];
    if (std::strcmp(argv[i], "--keep") == 0) dir = argv[i + 1], keep = true;
  }
  if (dir.empty()) dir = fs::temp_directory_path() / ("tarnel-workbook-bomb-" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::string idle_out;
  long idle_kib = 0;
  if (!tarnel::bench::run_self({"workbook-bomb", "--write", dir.string()}, idle_out, idle_kib)) return 1;
  tarnel::bench::run_self({"workbook-bomb", "--idle"}, idle_out, idle_kib);
  const std::vector<std::string> books = {"bomb.xlsx", "bomb.ods",   "row.xlsx",  "strings.xlsx",
                                          "cells.ods", "utf16.xlsx", "dense.xlsx"};
  for (const auto& book : books)
    std::printf("%s %.0f KiB; ", book.c_str(), fs::file_size(dir / book) / 1024.0);
  std::printf("an idle process's peak %.1f MiB\n", idle_kib / 1024.0);
  std::map<std::string, std::vector<double>> times, peaks;
  std::vector<std::string> order;
  for (int round = 0; round < rounds; ++round) {
    if (only.empty() || only == "rows.answer") {
      std::string out;
      long peak = 0;
      if (!tarnel::bench::run_self({"workbook-bomb", "--decode"}, out, peak)) return 1;
      const std::string key = "rows.answer decode";
      std::printf("round %d, %-15s %8.1f ms, peak %7.1f MiB: %s", round + 1, key.c_str(),
                  std::atof(out.c_str()), peak / 1024.0, out.substr(out.find(' ') + 1).c_str());
      if (!times.count(key)) order.push_back(key);
      times[key].push_back(std::atof(out.c_str()));
      peaks[key].push_back(peak / 1024.0);
    }
    for (const auto& book : books) {
      if (!only.empty() && book != only) continue;
      for (const char* road : {"--table", "--text"}) {
        const std::string key = book + (std::strcmp(road, "--table") == 0 ? " table" : " text");
        std::string out;
        long peak = 0;
        if (!tarnel::bench::run_self({"workbook-bomb", road, (dir / book).string()}, out, peak)) {
          std::fprintf(stderr, "workbook-bomb: %s failed: %s\n", key.c_str(), out.c_str());
          return 1;
        }
        double ms = 0;
        std::sscanf(out.c_str(), "%lf", &ms);
        const std::string answer = out.substr(out.find(' ') + 1, out.find('\n') - out.find(' ') - 1);
        std::printf("round %d, %-15s %8.1f ms, peak %7.1f MiB: %s\n", round + 1, key.c_str(), ms,
                    peak / 1024.0, answer.c_str());
        if (!times.count(key)) order.push_back(key);
        times[key].push_back(ms);
        peaks[key].push_back(peak / 1024.0);
      }
    }
  }
  for (const auto& key : order)
    std::printf("median %-15s %8.1f ms, peak %7.1f MiB\n", key.c_str(), tarnel::bench::median(times[key]),
                tarnel::bench::median(peaks[key]));
  if (!keep) fs::remove_all(dir);
  return 0;
}
