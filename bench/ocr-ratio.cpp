// ocr-ratio: OCR of a 300 dpi A4 page (an invoice drawn by Ghostscript)
// through the warm reader, the user's language English, against the
// `tesseract PAGE - -l eng` command with OMP_THREAD_LIMIT=1, in turns so both
// sides share the machine's load. Prints the medians and their ratio;
// target: at most 0.8.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "extract/extract.h"
#include "run_command.h"
#include "timing.h"

namespace {

using tarnel::bench::median;
using tarnel::bench::ms;

using tarnel::bench::run_quiet;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A full A4 page of invoice text in PostScript.
std::string page_postscript() {
  std::string ps = "%!PS\n<< /PageSize [595 842] >> setpagedevice\n";
  ps +=
      "/Helvetica-Bold findfont 18 scalefont setfont 50 790 moveto (Example Trading Ltd - INVOICE 2024-042) "
      "show\n";
  ps += "/Times-Roman findfont 11 scalefont setfont\n";
  ps += "50 770 moveto (1 High Street, London SW1A 1AA - Invoice date: 5 March 2024) show\n";
  ps += "50 755 moveto (Bill to: Jane Smith, Globex Corporation, 45 Oak Avenue, Springfield) show\n";
  const char* items[] = {"Consulting hours", "Travel expenses", "Annual licence", "Support plan",
                         "Hardware rental",  "Training day",    "Printing",       "Shipping"};
  double y = 720;
  for (int r = 0; r < 40; ++r, y -= 16)
    ps += fmt::format("50 {} moveto ({} {}   quantity {}   unit price {}.00   amount {}.00) show\n", y,
                      items[r % 8], r + 1, r % 5 + 1, 10 + (r * 13) % 90, (r % 5 + 1) * (10 + (r * 13) % 90));
  ps += fmt::format(
      "/Helvetica-Bold findfont 12 scalefont setfont 350 {} moveto (Total due: GBP 4,321.50) show\n", y - 10);
  return ps + "showpage\n";
}

}  // namespace

int main() {
  // The reader inherits these: the user's language is English, one OpenMP
  // thread (the reader sets that itself too) on both sides.
  setenv("LANG", "en_US.UTF-8", 1);
  unsetenv("LANGUAGE");
  unsetenv("LC_ALL");
  unsetenv("LC_MESSAGES");
  setenv("OMP_THREAD_LIMIT", "1", 1);
  char tmpl[] = "/tmp/ocr-ratio-XXXXXX";
  if (!mkdtemp(tmpl)) return 1;
  const fs::path dir = tmpl, ps = dir / "page.ps", png = dir / "page.png";
  std::ofstream(ps) << page_postscript();
  if (run_quiet({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pnggray", "-r300", "-o",
                 png.string(), ps.string()}) != 0) {
    std::fprintf(stderr, "ocr-ratio: ghostscript is needed to draw the page\n");
    return 1;
  }
  const uint64_t size = fs::file_size(png);
  // Warm: the reader's start and its engines are not counted.
  auto first = tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size);
  run_quiet({"tesseract", png.string(), "-", "-l", "eng"});
  constexpr int kTurns = 5;
  std::vector<double> ours, theirs;
  for (int t = 0; t < kTurns; ++t) {
    auto a = Clock::now();
    tarnel::extract::extract_text(png, tarnel::extract::FileKind::Image, size);
    auto b = Clock::now();
    run_quiet({"tesseract", png.string(), "-", "-l", "eng"});
    auto c = Clock::now();
    ours.push_back(ms(a, b));
    theirs.push_back(ms(b, c));
  }
  size_t chars = 0;
  if (auto* text = std::get_if<tarnel::extract::ExtractedText>(&first)) chars = text->text.size();
  std::printf(
      "A4 at 300 dpi (2480x3508), %zu chars read: reader %.0f ms, tesseract %.0f ms, ratio %.3f "
      "(target <= 0.8)\n",
      chars, median(ours), median(theirs), median(ours) / median(theirs));
  fs::remove_all(dir);
  return 0;
}
