// xls-read [--keep DIR]: reading a legacy workbook of one 65,535 x 20 sheet
// (ten columns of numbers in MULRK rows, ten of shared strings), written by
// the tests' BIFF8 writer: the time to open it and read its sheet whole, and
// the reading process's peak memory (the sheet's 1,310,700 cells built as
// the callers get them included). Each of 5 rounds reads in a process of
// its own (this program again), so its peak is the reading's alone; an
// idle process's peak is printed beside it.
//
// Then a workbook of 50 sheets of 250 cells each naming one shared string of
// 32,000 characters (a file of some 200 KiB): the peak of the process that
// reads it as a table and encodes the answer, as a reader does, and of the
// one that decodes that answer, as the program does, with what each got.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "convert/table.h"
#include "extract/workbook.h"
#include "platform/file_read.h"
#include "run_command.h"
#include "timing.h"
#include "xls_writer.h"

namespace {

namespace fs = std::filesystem;
namespace xls = tarnel::test::xls;
using Clock = std::chrono::steady_clock;

constexpr uint16_t kRows = 65535, kCols = 20;

void write_book(const fs::path& path) {
  xls::Book book;
  for (int i = 0; i < 1000; ++i)
    book.shared_strings.push_back("Item " + std::to_string(i) + " of the ledger");
  std::string records;
  for (uint16_t r = 0; r < kRows; ++r) {
    std::vector<double> numbers;
    for (int c = 0; c < kCols / 2; ++c) numbers.push_back(r * 10 + c + 0.5);
    records += xls::mul_rk(r, 0, numbers);
    for (uint16_t c = kCols / 2; c < kCols; ++c) records += xls::label_sst(r, c, (r * 7u + c) % 1000);
  }
  book.sheets.push_back({"Ledger", records, kRows, kCols});
  xls::write(path, book);
}

constexpr int kSheets = 50, kNamings = 250;

void write_sheets(const fs::path& path) {
  xls::Book book;
  book.shared_strings.push_back(std::string(32000, 'x'));
  std::string records;
  for (uint16_t r = 0; r < kNamings; ++r) records += xls::label_sst(r, 0, 0);
  for (int i = 0; i < kSheets; ++i)
    book.sheets.push_back({"Sheet" + std::to_string(i + 1), records, kNamings, 1});
  xls::write(path, book);
}

// The reader's part: the table of the workbook, encoded into `out`; prints
// the sheets and the answer's size, or the refusal.
int table_once(const char* path, const char* out) {
  auto file = tarnel::platform::open_for_parsing(path);
  if (!file) {
    std::printf("could not open: %s\n", file.error().message().c_str());
    return 1;
  }
  auto table = tarnel::convert::read_table_here(*file, std::nullopt);
  if (!table) {
    std::printf("refused: %s\n", table.error().message().c_str());
    return 0;
  }
  const std::string bytes = tarnel::convert::encode_table(*table);
  FILE* f = std::fopen(out, "wb");
  if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) return 1;
  std::fclose(f);
  std::printf("%zu sheets, an answer of %.1f MiB\n", table->size(), bytes.size() / 1048576.0);
  return 0;
}

// The program's part: the answer decoded.
int decode_once(const char* in) {
  std::string bytes;
  FILE* f = std::fopen(in, "rb");
  if (!f) return 1;
  char buffer[1 << 16];
  size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  auto sheets = tarnel::convert::decode_table(bytes);
  std::printf("%s\n", sheets ? (std::to_string(sheets->size()) + " sheets decoded").c_str() : "refused");
  return 0;
}

// The child's part: open, read the sheet, print the milliseconds and the
// cells read.
int read_once(const char* path) {
  const auto start = Clock::now();
  auto opened = tarnel::extract::Workbook::open(path);
  if (auto* e = std::get_if<tarnel::extract::WorkbookError>(&opened)) {
    std::fprintf(stderr, "xls-read: %s\n", e->detail.c_str());
    return 1;
  }
  const auto opened_at = Clock::now();
  auto sheet = std::get<tarnel::extract::Workbook>(opened).read_sheet(0);
  if (!std::holds_alternative<tarnel::extract::Sheet>(sheet)) return 1;
  size_t cells = 0;
  for (const auto& row : std::get<tarnel::extract::Sheet>(sheet).rows) cells += row.cells.size();
  std::printf("%.1f %.1f %zu\n", tarnel::bench::ms(start, Clock::now()), tarnel::bench::ms(start, opened_at),
              cells);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "--read") == 0) return read_once(argv[2]);
  if (argc == 2 && std::strcmp(argv[1], "--idle") == 0) return 0;
  if (argc == 4 && std::strcmp(argv[1], "--table") == 0) return table_once(argv[2], argv[3]);
  if (argc == 3 && std::strcmp(argv[1], "--decode") == 0) return decode_once(argv[2]);
  fs::path dir;
  bool keep = false;
  if (argc == 3 && std::strcmp(argv[1], "--keep") == 0) {
    dir = argv[2];
    keep = true;
    fs::create_directories(dir);
  } else {
    dir = fs::temp_directory_path() / ("tarnel-xls-read-" + std::to_string(getpid()));
    fs::create_directories(dir);
  }
  const fs::path path = dir / "ledger.xls";
  write_book(path);
  std::printf("workbook: %u x %u, %.1f MiB\n", kRows, kCols, fs::file_size(path) / 1048576.0);
  std::string idle_out;
  long idle_kib = 0;
  tarnel::bench::run_self({"xls-read", "--idle"}, idle_out, idle_kib);
  std::vector<double> times, open_times, peaks;
  for (int round = 0; round < 5; ++round) {
    std::string out;
    long peak = 0;
    if (!tarnel::bench::run_self({"xls-read", "--read", path.string()}, out, peak)) {
      std::fprintf(stderr, "xls-read: round %d failed\n", round);
      return 1;
    }
    double ms = 0, open_ms = 0;
    size_t cells = 0;
    std::sscanf(out.c_str(), "%lf %lf %zu", &ms, &open_ms, &cells);
    std::printf("round %d: %.1f ms (%.1f of them opening), %zu cells, peak %.1f MiB\n", round + 1, ms,
                open_ms, cells, peak / 1024.0);
    times.push_back(ms);
    open_times.push_back(open_ms);
    peaks.push_back(peak / 1024.0);
  }
  std::printf("median: %.1f ms (%.1f opening), peak %.1f MiB (an idle process: %.1f MiB)\n",
              tarnel::bench::median(times), tarnel::bench::median(open_times), tarnel::bench::median(peaks),
              idle_kib / 1024.0);

  const fs::path sheets = dir / "sheets.xls", answer = dir / "answer.bin";
  write_sheets(sheets);
  std::printf("workbook: %d sheets of %d cells naming one string, %.1f KiB\n", kSheets, kNamings,
              fs::file_size(sheets) / 1024.0);
  std::string out;
  long peak = 0;
  if (!tarnel::bench::run_self({"xls-read", "--table", sheets.string(), answer.string()}, out, peak))
    return 1;
  std::printf("reading its table: %s  peak %.1f MiB\n", out.substr(0, out.find('\n')).c_str(), peak / 1024.0);
  if (fs::exists(answer)) {
    out.clear();
    if (!tarnel::bench::run_self({"xls-read", "--decode", answer.string()}, out, peak)) return 1;
    std::printf("decoding the answer: %s  peak %.1f MiB\n", out.substr(0, out.find('\n')).c_str(),
                peak / 1024.0);
  }
  if (!keep) fs::remove_all(dir);
  return 0;
}
