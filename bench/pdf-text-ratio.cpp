// pdf-text-ratio [--keep DIR]: the text layer of PDFs through the warm reader
// against the `pdftotext FILE -` command on the same file (its process start
// included), as a ratio per file, measured in turns so both sides share the
// machine's load. The corpus is made here, like real mail: invoices of 1 to 3
// pages with a logo image, a table, and an attached XML file (qpdf
// --add-attachment), half written by Ghostscript (embedded Type 1 fonts) and
// half by cairo through rsvg-convert (embedded TrueType fonts).
// Prints one line per file and the median and worst ratios; target: median
// at most 0.4.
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
#include "extract/reader_client.h"
#include "run_command.h"
#include "timing.h"

namespace {

using tarnel::bench::median;
using tarnel::bench::ms;

using tarnel::bench::run_quiet;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The stream is a temporary, so the file is flushed and closed when this statement ends, before
// gs, rsvg-convert or qpdf opens it by name.
void write_file(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Both page generators index this with (r + n) % 8, so the 8 there has to follow the number of
// entries here. Adding n makes each invoice start its table at a different item.
const char* const kItems[] = {"Consulting hours", "Travel expenses", "Licence, annual", "Support plan",
                              "Hardware rental",  "Training day",    "Printing",        "Shipping"};

// The day and total use the same formulas as the printed pages, so the attachment agrees with its
// PDF. n % 28 + 1 stays within 1 to 28, a valid day of March: n = 30 gives 2024-03-03 and a total
// of 310.50.
std::string invoice_xml(int n) {
  return fmt::format(
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Invoice><ID>INV-{0:04}</ID>"
      "<IssueDate>2024-03-{1:02}</IssueDate><Total currency=\"EUR\">{2}.50</Total></Invoice>\n",
      n, n % 28 + 1, 100 + n * 7);
}

// PostScript for Ghostscript: Type 1 fonts, a drawn logo (an image), a
// ruled table.
std::string postscript(int n, int pages, int rows) {
  std::string ps = "%!PS\n";
  for (int p = 0; p < pages; ++p) {
    // PostScript puts the origin at the bottom left, so y shrinks down the page: the heading sits
    // at 790 of 842 and the table starts at 650.
    ps += "<< /PageSize [595 842] >> setpagedevice\n";
    // An 8x8 grey image, scaled up: the logo.
    ps +=
        "gsave 50 760 translate 60 60 scale 8 8 8 [8 0 0 -8 0 8] "
        "{<"
        "00204060a0c0e0ff20406080c0e0ff0040608090e0ff00206080a0c0ff00204060a0c0e0ff20406080c0e0ff0040608090e0"
        "ff00206080a0c0ff0020406080a0c0e0ff20406080a0c0e0ff>} "
        "image grestore\n";
    ps += "/Helvetica-Bold findfont 18 scalefont setfont 130 790 moveto (Example Trading GmbH) show\n";
    ps += "/Times-Roman findfont 10 scalefont setfont\n";
    ps +=
        fmt::format("130 775 moveto (Hauptstrasse {}, 10115 Berlin - VAT DE1234567{}) show\n", n + 1, n % 10);
    ps += fmt::format(
        "50 720 moveto /Helvetica-Bold findfont 14 scalefont setfont (INVOICE INV-{:04}) show\n", n);
    ps += "/Times-Roman findfont 10 scalefont setfont\n";
    ps += fmt::format("50 700 moveto (Invoice date: 2024-03-{:02}   Page {} of {}) show\n", n % 28 + 1, p + 1,
                      pages);
    ps += "50 685 moveto (Bill to: Jane Smith, Globex Corporation, 45 Oak Avenue, Springfield) show\n";
    double y = 650;
    ps += "0.5 setlinewidth\n";
    // Each row draws the rule above itself, 12 points over its baseline. When the loop ends, y is
    // one step below the last row; the column lines and the total rely on that. With 12 rows y
    // ends at 458, so the column lines run from 662 down to 470.
    for (int r = 0; r < rows; ++r, y -= 16) {
      ps += fmt::format("newpath 50 {0} moveto 545 {0} lineto stroke\n", y + 12);
      ps += fmt::format("55 {} moveto ({} {}) show\n", y, kItems[(r + n) % 8], r + 1);
      ps += fmt::format("330 {} moveto ({}) show\n", y, r % 5 + 1);
      ps += fmt::format("400 {} moveto ({}.00) show\n", y, 10 + (r * 13 + n) % 90);
      // The amount repeats the quantity and unit price expressions, so all three must change
      // together. For n = 2, r = 3: quantity 4, price 10 + 41 % 90 = 51, amount 204.
      ps += fmt::format("480 {} moveto ({}.00) show\n", y, (r % 5 + 1) * (10 + (r * 13 + n) % 90));
    }
    for (double x : {50.0, 320.0, 390.0, 470.0, 545.0})
      ps += fmt::format("newpath {0} {1} moveto {0} {2} lineto stroke\n", x, 662, y + 12);
    // Only the last page carries the total. It is a formula of n, as in the XML, and not the sum
    // of the rows.
    if (p + 1 == pages)
      ps += fmt::format(
          "/Helvetica-Bold findfont 11 scalefont setfont 380 {} moveto (Total due: EUR {}.50) show\n", y - 20,
          100 + n * 7);
    ps += "showpage\n";
  }
  return ps;
}

// One SVG page for cairo: TrueType text (DejaVu), an embedded PNG logo, a
// table.
std::string svg_page(int n, int page, int pages, int rows, const std::string& logo_base64) {
  // The viewBox maps one user unit to one point, so coordinates read as on the PostScript page,
  // except that y grows downwards. With no XML declaration the file is taken as UTF-8, which the
  // accents and euro signs depend on.
  std::string s =
      "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
      "width=\"595pt\" height=\"842pt\" viewBox=\"0 0 595 842\" font-family=\"DejaVu Sans\">\n";
  // The logo travels inside the SVG as a data URI, so the page refers to no other file.
  s += "<image x=\"50\" y=\"30\" width=\"60\" height=\"60\" xlink:href=\"data:image/png;base64," +
       logo_base64 + "\"/>\n";
  s += "<text x=\"130\" y=\"55\" font-size=\"18\" font-weight=\"bold\">Société Exemple SARL</text>\n";
  s += fmt::format(
      "<text x=\"130\" y=\"72\" font-size=\"9\" font-family=\"DejaVu Serif\">{} rue de la Paix, "
      "75002 Paris — TVA FR{:02}123456789</text>\n",
      n + 3, n % 100);
  s += fmt::format(
      "<text x=\"50\" y=\"130\" font-size=\"14\" font-weight=\"bold\">FACTURE N° F-{:05}</text>\n", n);
  s += fmt::format(
      "<text x=\"50\" y=\"150\" font-size=\"10\">Date de facture : {:02}/03/2024 — page {} / {}</text>\n",
      n % 28 + 1, page + 1, pages);
  s += "<text x=\"50\" y=\"165\" font-size=\"10\">Facturé à : Jean Dupont, 12 avenue Victor Hugo, "
       "Lyon</text>\n";
  // Rows step down by adding 16. The longest table, 27 rows, leaves y at 632 and puts the total at
  // 652, well inside the 842 point page.
  double y = 200;
  for (int r = 0; r < rows; ++r, y += 16) {
    s += fmt::format(
        "<line x1=\"50\" y1=\"{0}\" x2=\"545\" y2=\"{0}\" stroke=\"black\" stroke-width=\"0.5\"/>\n", y - 12);
    s += fmt::format("<text x=\"55\" y=\"{}\" font-size=\"10\">{} {}</text>", y, kItems[(r + n) % 8], r + 1);
    s += fmt::format("<text x=\"330\" y=\"{}\" font-size=\"10\">{}</text>", y, r % 5 + 1);
    s += fmt::format("<text x=\"400\" y=\"{}\" font-size=\"10\">{},00 €</text>", y, 10 + (r * 11 + n) % 90);
    s += fmt::format("<text x=\"480\" y=\"{}\" font-size=\"10\">{},00 €</text>\n", y,
                     (r % 5 + 1) * (10 + (r * 11 + n) % 90));
  }
  if (page + 1 == pages)
    s += fmt::format(
        "<text x=\"380\" y=\"{}\" font-size=\"11\" font-weight=\"bold\">Total TTC : {},50 €</text>\n", y + 20,
        100 + n * 7);
  s += "</svg>\n";
  return s;
}

// Standard Base64 with padding: three bytes become four characters, so "Man" gives "TWFu". Empty
// input gives an empty string.
std::string base64(const std::string& bytes) {
  static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  size_t i = 0;
  // Written as i + 2 < size because size() is unsigned: size() - 2 would wrap round for inputs
  // under two bytes. The loop leaves zero, one or two bytes for the branches below.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts matter where char is signed: a byte of 0x80 or more would be sign-extended, and v
    // >> 18 would then index past the 64 characters of the table.
    unsigned v =
        (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8 | (unsigned char)bytes[i + 2];
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
  }
  // One byte left fills two characters, the second padded with zero bits: "M" gives "TQ==".
  if (i + 1 == bytes.size()) {
    unsigned v = (unsigned char)bytes[i] << 16;
    out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
  } else if (i + 2 == bytes.size()) {
    // Two bytes left fill three characters: "Ma" gives "TWE=".
    unsigned v = (unsigned char)bytes[i] << 16 | (unsigned char)bytes[i + 1] << 8;
    out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
  }
  return out;
}

// Binary mode keeps the PNG bytes unchanged. A file that cannot be opened reads as an empty
// string.
std::string read_all(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// The corpus: `count` PDFs, alternately Ghostscript and cairo, each with
// the XML attached. Empty when a tool is missing.
std::vector<fs::path> make_corpus(const fs::path& dir, int count) {
  std::vector<fs::path> out;
  const fs::path logo = dir / "logo.png";
  if (run_quiet({"convert", "-size", "96x96", "gradient:navy-orange", "-fill", "white", "-draw",
                 "circle 48,48 48,20", logo.string()}) != 0) {
    std::fprintf(stderr, "pdf-text-ratio: ImageMagick's convert is needed for the logo\n");
    return {};
  }
  const std::string logo64 = base64(read_all(logo));
  for (int n = 0; n < count; ++n) {
    // Page counts cycle through 1, 2, 3 and row counts through 12, 17, 22, 27. Since the tool
    // alternates with n, Ghostscript files get 12 or 22 rows and cairo files 17 or 27, while both
    // get every page count. For n = 7: 2 pages of 27 rows each.
    const int pages = n % 3 + 1, rows = 12 + (n * 5) % 20;
    const fs::path plain = dir / fmt::format("plain-{:02}.pdf", n);
    const fs::path final = dir / fmt::format("{}-{:02}.pdf", n % 2 ? "cairo" : "gs", n);
    int rc;
    if (n % 2 == 0) {
      const fs::path ps = dir / fmt::format("page-{:02}.ps", n);
      write_file(ps, postscript(n, pages, rows));
      rc = run_quiet({"gs", "-q", "-dNOPAUSE", "-dBATCH", "-dSAFER", "-sDEVICE=pdfwrite",
                      "-dPDFSETTINGS=/prepress", "-dEmbedAllFonts=true", "-o", plain.string(), ps.string()});
    } else {
      std::vector<std::string> args = {"rsvg-convert", "-f", "pdf", "-o", plain.string()};
      // rsvg-convert takes one SVG per page and joins them in argument order into one PDF, so the
      // files must be pushed in page order.
      for (int p = 0; p < pages; ++p) {
        const fs::path svg = dir / fmt::format("page-{:02}-{}.svg", n, p);
        write_file(svg, svg_page(n, p, pages, rows, logo64));
        args.push_back(svg.string());
      }
      rc = run_quiet(args);
    }
    if (rc != 0) {
      std::fprintf(stderr, "pdf-text-ratio: %s failed (is %s installed?)\n", plain.c_str(),
                   n % 2 ? "rsvg-convert (librsvg2-bin)" : "ghostscript");
      // Files already made are dropped, so the caller sees either the whole corpus or an empty
      // list.
      return {};
    }
    const fs::path xml = dir / fmt::format("invoice-{:02}.xml", n);
    write_file(xml, invoice_xml(n));
    // The first "--" ends the options of --add-attachment; the output name has to come after it.
    if (run_quiet({"qpdf", plain.string(), "--add-attachment", xml.string(), "--", final.string()}) != 0) {
      std::fprintf(stderr, "pdf-text-ratio: qpdf --add-attachment failed\n");
      return {};
    }
    out.push_back(final);
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path dir;
  // Only exactly "--keep DIR" counts; any other command line works in a temporary directory that
  // is removed at the end.
  bool keep = argc == 3 && std::string(argv[1]) == "--keep";
  if (keep) {
    dir = argv[2];
    fs::create_directories(dir);
  } else {
    // mkdtemp writes the chosen name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/pdf-text-ratio-XXXXXX";
    if (!mkdtemp(tmpl)) return 1;
    dir = tmpl;
  }
  const auto files = make_corpus(dir, 32);
  if (files.empty()) return 1;

  constexpr int kTurns = 9;
  std::vector<double> ratios;
  double worst = 0;
  fs::path worst_file;
  for (const auto& f : files) {
    const uint64_t size = fs::file_size(f);
    // Warm: the first extraction of each file is not counted, on either side.
    tarnel::extract::extract_text(f, tarnel::extract::FileKind::Pdf, size);
    // Run once untimed so that both sides start with the file and their programs already in the
    // system's cache.
    run_quiet({"pdftotext", f.string(), "-"});
    std::vector<double> ours, theirs;
    size_t chars = 0;
    for (int t = 0; t < kTurns; ++t) {
      // b both ends the reader's time and starts the command's, so nothing else may go between the
      // two calls. The outcome is looked at after c, outside both times.
      auto a = Clock::now();
      auto outcome = tarnel::extract::extract_text(f, tarnel::extract::FileKind::Pdf, size);
      auto b = Clock::now();
      run_quiet({"pdftotext", f.string(), "-"});
      auto c = Clock::now();
      // When the outcome holds no text, chars keeps its value, so a 0 in the output means no turn
      // gave text. The turn's time counts either way.
      if (auto* text = std::get_if<tarnel::extract::ExtractedText>(&outcome)) chars = text->text.size();
      ours.push_back(ms(a, b));
      theirs.push_back(ms(b, c));
    }
    // This divides the two medians instead of taking the median of per-turn ratios, so one slow
    // turn on either side has little effect. 3 ms against 10 ms gives 0.3; below 1 the reader is
    // faster.
    const double r = median(ours) / median(theirs);
    ratios.push_back(r);
    if (r > worst) worst = r, worst_file = f;
    std::printf("%-16s %7zu bytes %6zu chars  reader %7.2f ms  pdftotext %7.2f ms  ratio %.3f\n",
                f.filename().c_str(), size_t(size), chars, median(ours), median(theirs), r);
  }
  // The target is only printed: the exit status is 0 whether or not the median meets it.
  std::printf("files %zu  median ratio %.3f  worst %.3f (%s)  target median <= 0.4\n", ratios.size(),
              median(ratios), worst, worst_file.filename().c_str());
  if (!keep) fs::remove_all(dir);
  return 0;
}
