/*
 * Parses one tab-separated fixture table into rows, reporting a malformed row as a test failure
 * and going on with the next.
 */
#include "ordinary_lines.h"

#include <gtest/gtest.h>

#include <fstream>

#include "documents.h"

namespace tarnel::test {

std::vector<OrdinaryLine> read_ordinary_lines(const std::string& family) {
  const auto path = fixtures_dir() / "ordinary-lines" / (family + ".tsv");
  std::ifstream in(path);
  EXPECT_TRUE(in) << "cannot read " << path;
  std::vector<OrdinaryLine> rows;
  std::string line;
  // Skipped lines count too, so the number matches the line in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    if (line.empty() || line.starts_with("#")) continue;
    // With no tab at all, a + 1 wraps round to 0 and b is npos as well.
    const size_t a = line.find('\t'), b = line.find('\t', a + 1);
    if (a == std::string::npos || b == std::string::npos || line.find('\t', b + 1) != std::string::npos) {
      ADD_FAILURE() << path << ":" << number << ": not three tab-separated columns";
      continue;
    }
    OrdinaryLine row{number, line.substr(0, a), "", line.substr(b + 1)};
    for (size_t i = a + 1; i < b; ++i) {
      // The extra step passes over the "n", so the four characters a\nb become three.
      if (line.compare(i, 2, "\\n") == 0) {
        row.text += '\n';
        ++i;
      } else {
        row.text += line[i];
      }
    }
    rows.push_back(std::move(row));
  }
  return rows;
}

}  // namespace tarnel::test
