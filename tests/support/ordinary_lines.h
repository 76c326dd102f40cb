// The tables of ordinary lines under tests/fixtures/ordinary-lines: one row
// a line, three tab-separated columns (language, text, what the row's rule
// must give), "\n" in the text ending a line, "#" starting a comment line.
#pragma once

#include <string>
#include <vector>

namespace tarnel::test {

struct OrdinaryLine {
  int line;  // in the file, for the failure message
  std::string language;
  std::string text;
  std::string value;  // as written in the table
};

// The rows of `family`.tsv; a row that is not three columns is a failure of
// the calling test and is left out.
std::vector<OrdinaryLine> read_ordinary_lines(const std::string& family);

}  // namespace tarnel::test
