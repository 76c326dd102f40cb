// PDFs of placed texts made with ghostscript, without the test framework:
// the tests and the benchmarks build such documents alike.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tarnel::test {

// A text shown on a PDF page, starting at (x, y) points from the page's
// bottom left corner.
struct PlacedText {
  int x;
  int y;
  std::string text;  // UTF-8 of Latin-1 letters and the euro sign
};

// Writes a PDF of A4 pages, each showing its texts where they are placed, in
// Helvetica of `size` points, with a real text layer, at `dir`/`name`; only
// the PDF is left in `dir`. Returns what went wrong (a text that is not
// Latin-1, ghostscript failing), empty on success.
std::string write_placed_pdf(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::vector<PlacedText>>& pages, int size = 10);

// Runs ghostscript on the PostScript program `ps`, writing `dir`/`name`;
// the program's file is removed again. Returns what went wrong, or empty.
std::string pdf_from_postscript(const std::filesystem::path& dir, const std::string& name,
                                const std::string& ps);

}  // namespace tarnel::test
