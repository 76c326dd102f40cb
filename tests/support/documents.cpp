// Real documents made with the installed tools, for any test program.
#include "documents.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include "temp_dir.h"

namespace tarnel::test {

namespace {

std::string ps_string(const std::string& s) {
  std::string out = "(";
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out + ")";
}

// `s` (UTF-8) as a PostScript string of Latin-1 bytes: a font re-encoded to
// ISOLatin1Encoding shows them, and a PDF reader reads back the letters.
// That encoding names the hyphen at 0xAD (0x2D is its minus sign).
std::string ps_latin1_string(const std::string& s) {
  std::string out = "(";
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    unsigned cp = c;
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    }
    i += len;
    EXPECT_TRUE(cp < 0x100 && (len == 2 || c < 0x80)) << "not Latin-1: " << s;
    if (cp == '-') cp = 0xAD;
    if (cp == '(' || cp == ')' || cp == '\\') {
      out += '\\';
      out += static_cast<char>(cp);
    } else if (cp >= 0x80) {
      char octal[8];
      std::snprintf(octal, sizeof octal, "\\%03o", cp);
      out += octal;
    } else {
      out += static_cast<char>(cp);
    }
  }
  return out + ")";
}

void pdf_from_ps(const std::filesystem::path& dir, const std::string& name, const std::string& ps) {
  auto ps_path = dir / (name + ".ps");
  write_file(ps_path, ps);
  run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" + (dir / name).string() + "' '" +
      ps_path.string() + "'");
  // A watched or scanned test folder must hold only the document.
  std::filesystem::remove(ps_path);
}

}  // namespace

void run(const std::string& command) {
  ASSERT_EQ(std::system((command + " >/dev/null 2>&1").c_str()), 0) << command;
}

std::filesystem::path make_text_pdf(const std::filesystem::path& dir, const std::string& name,
                                    const std::string& lines) {
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n/Helvetica findfont 14 scalefont setfont\n";
  int y = 780;
  size_t start = 0;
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
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
      "/Helvetica findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding ISOLatin1Encoding def currentdict end /Helvetica-Latin1 exch definefont pop\n";
  for (const auto& page : pages) {
    ps += "/Helvetica-Latin1 findfont " + std::to_string(size) + " scalefont setfont\n";
    for (const PlacedText& t : page)
      ps +=
          std::to_string(t.x) + " " + std::to_string(t.y) + " moveto " + ps_latin1_string(t.text) + " show\n";
    ps += "showpage\n";
  }
  pdf_from_ps(dir, name, ps);
  return dir / name;
}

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
