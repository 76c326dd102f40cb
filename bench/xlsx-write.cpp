// xlsx-write [exact|round] [CELLS]: the time of writing one sheet of CELLS
// numbers (a million by default) to an XLSX workbook, numbers that need
// all 17 significant digits ("exact") or fewer ("round"). Run it under
// /usr/bin/time -v for the process's peak memory; the table itself is
// built before the clock starts.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "convert/table.h"
#include "timing.h"

using Clock = std::chrono::steady_clock;
using namespace tarnel;

int main(int argc, char** argv) {
  const bool exact = argc > 1 && std::strcmp(argv[1], "exact") == 0;
  const size_t cells = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 1'000'000;
  convert::TableSheet sheet{"Numbers", {}};
  const size_t width = 100;
  std::vector<convert::TableCell> row;
  for (size_t i = 0; i < cells; ++i) {
    // 0.1 + k/3 needs 17 digits; k + 0.25 needs few.
    const double k = static_cast<double>(i);
    row.push_back(convert::TableCell::number(exact ? 0.1 + k / 3 : k + 0.25));
    if (row.size() == width || i + 1 == cells) sheet.rows.push_back(std::exchange(row, {}));
  }
  const auto start = Clock::now();
  auto bytes = convert::write_xlsx({sheet});
  if (!bytes) {
    std::fprintf(stderr, "%s\n", bytes.error().message().c_str());
    return 1;
  }
  std::printf("%zu %s numbers: %.0f ms, %zu KiB\n", cells, exact ? "17-digit" : "short",
              bench::ms(start, Clock::now()), bytes->size() >> 10);
  return 0;
}
