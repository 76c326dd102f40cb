// Test helpers that make real documents with the installed tools: PDFs from
// PostScript (ghostscript), images of text (ImageMagick), tagged photos
// (exiv2). Each returns the path it wrote.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "placed_pdf.h"

namespace tarnel::test {

// Runs a shell command line built by a test from fixed text and temp paths;
// fails the test when it does not succeed.
void run(const std::string& command);

// A PDF whose pages show `lines` (one page; lines separated by "\n") in
// Helvetica, with a real text layer. Only the PDF is left in `dir`.
std::filesystem::path make_text_pdf(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& lines);

// A PDF of A4 pages, each showing its texts where they are placed, in
// Helvetica of `size` points, with a real text layer: tables, columns and
// letterheads as a program lays them out. Only the PDF is left in `dir`.
std::filesystem::path make_placed_pdf(const std::filesystem::path& dir, const std::string& name,
                                      const std::vector<std::vector<PlacedText>>& pages, int size = 10);

// `text` in single quotes for an ImageMagick text argument (label:,
// -annotate), "\n" written as the line-break escape ImageMagick reads.
std::string quoted_label(const std::string& text);

// A PNG of black `text` (lines separated by "\n") on white, readable by OCR;
// missing folders of `dir` are made.
std::filesystem::path make_text_image(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& text, int pointsize = 28);

// The folder of the kept fixtures (tests/fixtures).
std::filesystem::path fixtures_dir();

}  // namespace tarnel::test
