// Placed texts to PostScript to PDF.
#include "placed_pdf.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace tarnel::test {

namespace {

// `s` (UTF-8) as a PostScript string of Latin-1 bytes: a font re-encoded to
// ISOLatin1Encoding shows them, and a PDF reader reads back the letters.
// That encoding names the hyphen at 0xAD (0x2D is its minus sign); the
// font's encoding puts the euro sign at 0x80, which Latin-1 leaves to
// control characters. False when `s` holds another character.
bool ps_latin1_string(const std::string& s, std::string& out) {
  out = "(";
  bool latin1 = true;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    unsigned cp = c;
    size_t len = 1;
    if (c >= 0xC0 && c < 0xE0 && i + 1 < s.size()) {
      cp = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
      len = 2;
    } else if (s.compare(i, 3, "€") == 0) {
      cp = 0x80;
      len = 3;
    }
    i += len;
    if (!(cp < 0x100 && (len >= 2 || c < 0x80))) latin1 = false;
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
  out += ")";
  return latin1;
}

}  // namespace

std::string pdf_from_postscript(const std::filesystem::path& dir, const std::string& name,
                                const std::string& ps) {
  const auto ps_path = dir / (name + ".ps");
  {
    std::ofstream f(ps_path, std::ios::binary);
    f << ps;
    if (!f.flush()) return "cannot write " + ps_path.string();
  }
  const std::string command = "gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -sOutputFile='" +
                              (dir / name).string() + "' '" + ps_path.string() + "' >/dev/null 2>&1";
  const int status = std::system(command.c_str());
  // A watched or scanned test folder must hold only the document.
  std::error_code ec;
  std::filesystem::remove(ps_path, ec);
  return status == 0 ? std::string() : "ghostscript failed: " + command;
}

std::string write_placed_pdf(const std::filesystem::path& dir, const std::string& name,
                             const std::vector<std::vector<PlacedText>>& pages, int size) {
  std::string ps =
      "%!PS\n<< /PageSize [595 842] >> setpagedevice\n"
      "/Helvetica findfont dup length dict begin { 1 index /FID ne { def } { pop pop } ifelse } forall\n"
      "/Encoding ISOLatin1Encoding 256 array copy dup 128 /Euro put def currentdict end\n"
      "/Helvetica-Latin1 exch definefont pop\n";
  for (const auto& page : pages) {
    ps += "/Helvetica-Latin1 findfont " + std::to_string(size) + " scalefont setfont\n";
    for (const PlacedText& t : page) {
      std::string shown;
      if (!ps_latin1_string(t.text, shown)) return "not Latin-1: " + t.text;
      ps += std::to_string(t.x) + " " + std::to_string(t.y) + " moveto " + shown + " show\n";
    }
    ps += "showpage\n";
  }
  return pdf_from_postscript(dir, name, ps);
}

}  // namespace tarnel::test
