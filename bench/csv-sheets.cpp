// csv-sheets [SHEETS]: where the time of converting a workbook of many
// one-cell sheets to CSV goes: the table read, the CSV files written (each
// synced), and placing them (a recorded row and a move each), timed apart
// on a real store and a real folder in the temporary folder.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "convert/output_set.h"
#include "convert/placing.h"
#include "convert/table.h"
#include "platform/file_read.h"
#include "store/jobs.h"
#include "store/store.h"
#include "timing.h"
#include "zip_writer.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace tarnel;

int main(int argc, char** argv) {
  const int sheets = argc > 1 ? std::atoi(argv[1]) : 4900;
  const fs::path dir = fs::temp_directory_path() / ("tarnel-csv-sheets-" + std::to_string(::getpid()));
  fs::create_directories(dir / "out");
  std::vector<std::pair<std::string, std::string>> list;
  for (int i = 0; i < sheets; ++i)
    list.push_back(
        {"S" + std::to_string(i), "<row r=\"1\"><c r=\"A1\"><v>" + std::to_string(i) + "</v></c></row>"});
  const fs::path book = dir / "many.xlsx";
  if (auto failed = test::write_zip_file(book, test::xlsx_members(list)); !failed.empty()) {
    std::fprintf(stderr, "%s\n", failed.c_str());
    return 1;
  }
  auto store = store::open_store(dir / "tarnel.db");
  if (!store) return 1;
  auto job = store::insert_job(**store, std::nullopt, book, store::FileFacts{});
  if (!job) return 1;

  const auto start = Clock::now();
  auto file = platform::open_for_parsing(book);
  auto table = convert::read_table_here(*file, std::nullopt);
  if (!table) return 1;
  const auto read = Clock::now();
  double write_ms = 0;
  auto result = convert::run_conversion(
      **store, *job, book,
      [&](convert::OutputSet& set) {
        const auto before = Clock::now();
        auto written = convert::write_csv_sheets(*table, set);
        write_ms = bench::ms(before, Clock::now());
        return written;
      },
      dir / "out", "many", true);
  const auto done = Clock::now();
  std::printf("%d sheets: read %.0f ms, CSV files written %.0f ms, placed %.0f ms, total %.0f ms\n", sheets,
              bench::ms(start, read), write_ms, bench::ms(read, done) - write_ms, bench::ms(start, done));
  fs::remove_all(dir);
  return std::holds_alternative<convert::ConvertedFiles>(result) ? 0 : 1;
}
