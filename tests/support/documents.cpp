// Real documents made with the installed tools, for any test program.
#include "documents.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace tarnel::test {

namespace {

// Makes a PostScript string literal: a(b becomes (a\(b), so a parenthesis in the text can't end
// the literal early or leave it open.
std::string ps_string(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// ASSERT_EQ needs a function that returns void, so the fatal check sits here; the caller goes on
// and returns its path even after a failure.
void pdf_from_ps(const std::filesystem::path& dir, const std::string& name, const std::string& ps) {
  const std::string error = pdf_from_postscript(dir, name, ps);
  ASSERT_EQ(error, "");
}

}  // namespace

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::filesystem::path make_text_pdf(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& lines) {
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 14 scalefont setfont\n";
  // The first baseline is at 780 on a page 842 high and each line drops 20, so the 40th line lands
  // on y = 0 and later ones fall off the page.
  int y = 780;
  size_t start = 0;
  // With <=, an empty text still gives one empty line, and "a\n" gives two: "a" and an empty one.
  while (start <= lines.size()) {
    size_t nl = lines.find('\n', start);
    std::string line = lines.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    ps += "40 " + std::to_string(y) + " moveto " + ps_string(line) + " show\n";
    y -= 20;
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  ps += "showpage\n";
  pdf_from_ps(dir, name, ps);
  return dir / name;
}

std::filesystem::path make_placed_pdf(const std::filesystem::path& dir, const std::string& name,
                                      const std::vector<std::vector<PlacedText>>& pages, int size) {
  const std::string error = write_placed_pdf(dir, name, pages, size);
  EXPECT_EQ(error, "");
  return dir / name;
}

// The shell has no escape inside single quotes, so a quote closes the string, adds an escaped
// quote and opens it again: it's becomes 'it'\''s'.
std::string quoted_label(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) {
    if (c == '\n')
      quoted += "\\n";
    else if (c == '\'')
      quoted += "'\\''";
    else
      quoted += c;
  }
  return quoted + "'";
}

std::filesystem::path make_text_image(const std::filesystem::path& dir, const std::string& name,
                                      const std::string& text, int pointsize) {
  std::filesystem::create_directories(dir);
  auto out = dir / name;
  run("convert -background white -fill black -font DejaVu-Sans -pointsize " + std::to_string(pointsize) +
      " -bordercolor white -border 40 label:" + quoted_label(text) + " '" + out.string() + "'");
  return out;
}

std::filesystem::path fixtures_dir() {
  const char* env = std::getenv("TARNEL_FIXTURES");
  return env ? std::filesystem::path(env) : std::filesystem::path("tests/fixtures");
}

}  // namespace tarnel::test
