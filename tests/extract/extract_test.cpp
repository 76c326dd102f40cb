// extract_text by file kind on real files: size limits at their exact byte
// counts, the PDF text layer against OCR, text decoding limits, the sheet
// walk and OCR of images (a scan whose second page fails included), in this
// process and through the reader.
#include "extract/extract.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <optional>

#include "documents.h"
#include "extract/ocr_input.h"
#include "extract/reader_client.h"
#include "platform/ocr.h"
#include "temp_dir.h"
#include "xls_writer.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

std::string outcome_text(const ExtractOutcome& o) {
  if (auto* f = std::get_if<ExtractFailure>(&o)) return "FAIL: " + f->message;
  return std::get<ExtractedText>(o).text;
}

bool used_ocr(const ExtractOutcome& o) {
  auto* t = std::get_if<ExtractedText>(&o);
  return t && t->used_ocr;
}

// Files are read through the reader process, as the pipeline reads them
// (where OCR also gets its one OpenMP thread).
class Extract : public ::testing::Test {
 protected:
  ExtractOutcome here(const std::filesystem::path& p, FileKind kind) {
    std::error_code ec;
    auto size = std::filesystem::file_size(p, ec);
    return extract_text(p, kind, ec ? 0 : size);
  }
  test::TempDir dir_;
  platform::OcrEngines engines_;  // for the size checks, which never reach OCR
};

TEST_F(Extract, SizeLimitsAtTheirExactByteCounts) {
  // A missing file shows which side of the limit a size falls on: at the
  // limit the file is opened (and not found), one byte over it is refused;
  // so does the reader's side, on a file opened for it.
  auto missing = dir_ / "missing";
  test::write_file(dir_ / "empty", "");
  const auto empty = platform::open_for_parsing(dir_ / "empty");
  ASSERT_TRUE(empty.ok());
  const std::string no_file = "No such file or directory (os error 2)";
  struct Case {
    FileKind kind;
    uint64_t limit;
    std::string at_limit, over;
  };
  const Case cases[] = {
      {FileKind::Pdf, 67'108'864, "could not read file: " + no_file,
       "PDF is larger than 64 MB; skipped to protect performance."},
      {FileKind::Word, 41'943'040, "could not read file: " + no_file,
       "The file is larger than 40 MB; skipped to protect performance."},
      {FileKind::Presentation, 41'943'040, "could not read file: " + no_file,
       "The file is larger than 40 MB; skipped to protect performance."},
      {FileKind::Spreadsheet, 41'943'040, "The spreadsheet is damaged or not the format its name says.",
       "The file is larger than 40 MB; skipped to protect performance."},
      {FileKind::Image, 41'943'040, no_file, "The image is too large to read."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome_text(extract_text(missing, c.kind, c.limit)), "FAIL: " + c.at_limit);
    EXPECT_EQ(outcome_text(extract_text_here(*empty, c.kind, c.limit + 1, engines_)), "FAIL: " + c.over);
    // The main process refuses an oversized file without starting a reader.
    EXPECT_EQ(outcome_text(extract_text(missing, c.kind, c.limit + 1)), "FAIL: " + c.over);
  }
  // Text and CSV have no limit: they are read to their first MiB.
  EXPECT_EQ(outcome_text(extract_text(missing, FileKind::Text, ~0ull)),
            "FAIL: could not read file: " + no_file);
}

TEST_F(Extract, WhatIsNoRegularFileOrHasGrownIsRefused) {
  auto fifo = dir_ / "pipe.txt";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (FileKind kind : {FileKind::Text, FileKind::Pdf, FileKind::Word})
    EXPECT_EQ(outcome_text(here(fifo, kind)), "FAIL: could not read file: Invalid argument (os error 22)");
  // The caller measured a small file, but it has grown past the limit since:
  // it is refused after reading one byte more than the limit, never whole.
  auto grown = dir_ / "grown.pdf";
  test::write_file(grown, "%PDF-1.4\n");
  std::filesystem::resize_file(grown, PDF_SIZE_LIMIT + 1);
  EXPECT_EQ(outcome_text(extract_text(grown, FileKind::Pdf, 10)),
            "FAIL: PDF is larger than 64 MB; skipped to protect performance.");
  std::filesystem::resize_file(grown, OFFICE_SIZE_LIMIT + 1);
  EXPECT_EQ(outcome_text(extract_text(grown, FileKind::Image, 10)), "FAIL: The image is too large to read.");
}

TEST_F(Extract, TextLayerNeedsThirtyLetters) {
  // 29 letters (digits and punctuation do not count) go to OCR; 30 are kept.
  auto few = test::make_text_pdf(dir_.path(), "few.pdf", "ABCDEFGHIJKLMNOPQRSTUVWXYZabc 0123456789 ... 42");
  auto enough = test::make_text_pdf(dir_.path(), "enough.pdf", "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd 0123456789");
  auto r29 = here(few, FileKind::Pdf);
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(r29)) << outcome_text(r29);
  EXPECT_TRUE(used_ocr(r29));
  auto r30 = here(enough, FileKind::Pdf);
  EXPECT_FALSE(used_ocr(r30));
  EXPECT_EQ(outcome_text(r30), "ABCDEFGHIJKLMNOPQRSTUVWXYZabcd 0123456789\n");
}

TEST_F(Extract, ScannedPdfIsReadByOcrFirstTwoPagesOnly) {
  std::string pages;
  for (auto word : {"INVOICE", "RECEIPT", "CONTRACT"}) {
    auto png = test::make_text_image(dir_.path(), std::string(word) + ".png", word, 60);
    pages += " " + png.string();
  }
  auto pdf = dir_ / "scan.pdf";
  test::run("img2pdf -o " + pdf.string() + pages);
  auto r = here(pdf, FileKind::Pdf);
  ASSERT_TRUE(used_ocr(r)) << outcome_text(r);
  // Each page's text ends with a line feed and is followed by one more.
  EXPECT_EQ(outcome_text(r), "INVOICE\n\nRECEIPT\n\n");
  // What was read of how many pages, for a caller that must say the text
  // ends before the document does; the reader's answer carries it across.
  const auto& text = std::get<ExtractedText>(r);
  EXPECT_EQ(std::pair(text.pages_read, text.page_count), std::pair(2, 3));
  auto through_reader = extract_text(pdf, FileKind::Pdf, std::filesystem::file_size(pdf));
  ASSERT_TRUE(std::holds_alternative<ExtractedText>(through_reader)) << outcome_text(through_reader);
  EXPECT_EQ(std::pair(std::get<ExtractedText>(through_reader).pages_read,
                      std::get<ExtractedText>(through_reader).page_count),
            std::pair(2, 3));
}

TEST_F(Extract, PdfFailuresComeFromOcr) {
  auto plain = test::make_text_pdf(dir_.path(), "plain.pdf", "Some text that is long enough to be a layer.");
  auto locked = dir_ / "locked.pdf";
  test::run("qpdf --encrypt secret owner 256 -- " + plain.string() + " " + locked.string());
  EXPECT_EQ(outcome_text(here(locked, FileKind::Pdf)), "FAIL: The PDF is password-protected.");
  test::write_file(dir_ / "fake.pdf", "%PDF-1.4 and then nothing a PDF needs");
  auto fake = outcome_text(here(dir_ / "fake.pdf", FileKind::Pdf));
  EXPECT_TRUE(fake.starts_with("FAIL: OCR failed: ")) << fake;
}

// A scan whose second page cannot be read after the first was recognised:
// the failure, and nothing of the first page's text.
TEST_F(Extract, ASecondScannedPageThatFailsDiscardsTheFirst) {
  auto png = test::make_text_image(dir_.path(), "page.png", "INVOICE", 60);
  auto scan = dir_ / "scan.pdf";
  test::run("img2pdf -o " + scan.string() + " " + png.string() + " " + png.string());
  auto whole = here(scan, FileKind::Pdf);
  ASSERT_EQ(outcome_text(whole), "INVOICE\n\nINVOICE\n\n");
  // In the editable form qpdf writes, the page list's second entry is made
  // to name an integer (the length of a stream) instead of a page.
  auto qdf = dir_ / "scan.qdf";
  test::run("qpdf --qdf --object-streams=disable " + scan.string() + " " + qdf.string());
  std::string text = test::read_file(qdf);
  const size_t kids = text.find("/Kids [");
  const size_t length = text.find("/Length ");
  ASSERT_NE(kids, std::string::npos);
  ASSERT_NE(length, std::string::npos);
  const std::string length_ref = text.substr(length + 8, text.find('\n', length) - length - 8);
  const size_t second = text.find(" 0 R", text.find(" 0 R", kids) + 4);
  const size_t second_start = text.rfind(' ', second - 1) + 1;
  text.replace(second_start, second + 4 - second_start, length_ref);
  test::write_file(qdf, text);
  auto broken = dir_ / "broken.pdf";
  test::run("fix-qdf " + qdf.string() + " | tee " + broken.string());
  EXPECT_EQ(outcome_text(here(broken, FileKind::Pdf)), "FAIL: OCR failed: the page cannot be read");
}

TEST_F(Extract, TextFilesAreDecodedAndCapped) {
  // More than the 1 MiB read: the result is the cap's 200,000 characters.
  test::write_file(dir_ / "big.txt", std::string(2 << 20, 'x'));
  auto big = outcome_text(here(dir_ / "big.txt", FileKind::Text));
  EXPECT_EQ(big.size(), 200'000u);
  EXPECT_EQ(big.find_first_not_of('x'), std::string::npos);
  test::write_file(dir_ / "u16.csv", std::string("\xFF\xFE"
                                                 "a\0;\0b\0",
                                                 8));
  EXPECT_EQ(outcome_text(here(dir_ / "u16.csv", FileKind::Csv)), "a;b");
}

TEST_F(Extract, FirstSheetWalk) {
  std::string rows;
  // Row 1: text, spaces, number, a bool; row 2 blank (still counts);
  // row 3: 31 cells from column B (the left edge); row 4: only a cell past
  // the 30th column of the range; rows 5..205 numbered.
  rows +=
      "<row r=\"1\"><c r=\"C1\" t=\"inlineStr\"><is><t>Name</t></is></c><c r=\"D1\" t=\"inlineStr\"><is><t "
      "xml:space=\"preserve\">  </t></is></c><c r=\"E1\"><v>3.50</v></c><c r=\"F1\" "
      "t=\"b\"><v>0</v></c></row>";
  rows += "<row r=\"3\">";
  for (int c = 0; c < 31; ++c) {
    std::string col = c < 25 ? std::string(1, char('B' + c)) : "A" + std::string(1, char('A' + c - 25));
    rows += "<c r=\"" + col + "3\"><v>" + std::to_string(c + 1) + "</v></c>";
  }
  rows += "</row><row r=\"4\"><c r=\"AF4\"><v>99</v></c></row>";
  for (int r = 5; r <= 205; ++r)
    rows += "<row r=\"" + std::to_string(r) + "\"><c r=\"B" + std::to_string(r) + "\"><v>" +
            std::to_string(r) + "</v></c></row>";
  test::write_zip(dir_ / "b.xlsx", test::xlsx_members({{"Data", rows}, {"Other", ""}}));
  std::string expected = "Data\nName\t  \t3.5\tfalse\n";
  for (int c = 1; c <= 30; ++c) expected += std::to_string(c) + (c < 30 ? "\t" : "\n");
  for (int r = 5; r <= 200; ++r) expected += std::to_string(r) + "\n";
  EXPECT_EQ(outcome_text(here(dir_ / "b.xlsx", FileKind::Spreadsheet)), expected);

  test::write_zip(dir_ / "empty.xlsx", test::xlsx_members({{"Leer", ""}}));
  EXPECT_EQ(outcome_text(here(dir_ / "empty.xlsx", FileKind::Spreadsheet)), "Leer\n");
  EXPECT_EQ(outcome_text(here(test::fixtures_dir() / "extract/book.xls", FileKind::Spreadsheet)),
            "Ums\xC3\xA4tze\nRechnung\t3.5\t42\t45356\nlinks\n");
  test::write_zip(dir_ / "bad.xlsx", {{"x", "y"}});
  EXPECT_EQ(outcome_text(here(dir_ / "bad.xlsx", FileKind::Spreadsheet)),
            "FAIL: The spreadsheet is damaged or not the format its name says.");
  // An encrypted workbook says so, as a protected PDF does.
  test::xls::Book locked{{{"Geheim", test::xls::number(0, 0, 1), 1, 1}}};
  locked.encrypted = true;
  test::xls::write(dir_ / "locked.xls", locked);
  EXPECT_EQ(outcome_text(here(dir_ / "locked.xls", FileKind::Spreadsheet)),
            "FAIL: The spreadsheet is password-protected.");
}

TEST_F(Extract, ImagesAreReadByOcr) {
  auto png = test::make_text_image(dir_.path(), "note.png", "Invoice number 4711\nTotal amount 99.50 EUR");
  auto r = here(png, FileKind::Image);
  ASSERT_TRUE(used_ocr(r)) << outcome_text(r);
  EXPECT_EQ(outcome_text(r), "Invoice number 4711\nTotal amount 99.50 EUR\n");
  // Every container the decoders take, HEIF through libheif. (Leptonica
  // reads uncompressed BMP only, which is what BMP files nearly always are.)
  for (auto ext : {"jpg", "tif", "webp", "heic", "bmp", "gif"}) {
    auto other = dir_ / (std::string("note.") + ext);
    test::run("convert " + png.string() + (ext == std::string("bmp") ? " -type TrueColor " : " ") +
              other.string());
    EXPECT_EQ(outcome_text(here(other, FileKind::Image)), "Invoice number 4711\nTotal amount 99.50 EUR\n")
        << ext;
  }
  test::write_file(dir_ / "noise.png", "not an image");
  auto bad = outcome_text(here(dir_ / "noise.png", FileKind::Image));
  EXPECT_TRUE(bad.starts_with("FAIL: OCR failed: ")) << bad;
  // A photo cut off in its data is damaged, not a grey picture to read.
  const std::string jpeg = test::read_file(dir_ / "note.jpg");
  test::write_file(dir_ / "cut.jpg", jpeg.substr(0, jpeg.size() / 2));
  EXPECT_EQ(outcome_text(here(dir_ / "cut.jpg", FileKind::Image)),
            "FAIL: OCR failed: the image appears to be damaged and could not be read");
}

TEST_F(Extract, OcrEnginesLetGoReadAsBefore) {
  // The reader lets its engines go when idle and makes them again for the
  // next page: that page reads as the first did.
  auto png = test::make_text_image(dir_.path(), "again.png", "Invoice number 4711\nTotal amount 99.50 EUR");
  const std::string bytes = test::read_file(png);
  platform::OcrEngines engines;
  for (int round = 0; round < 2; ++round) {
    auto text = ocr_image(bytes, engines);
    ASSERT_TRUE(std::holds_alternative<std::string>(text)) << round;
    EXPECT_EQ(std::get<std::string>(text), "Invoice number 4711\nTotal amount 99.50 EUR\n") << round;
    engines.release();
  }
}

TEST_F(Extract, TheUsersLanguageReadsFirstAndWinsTies) {
  // English and French read this picture with the same number of letters;
  // the earlier engine wins the tie. For a French user that is the French
  // engine, with its accents; without a user language it is English.
  // Readers take the environment they are started with.
  auto png = test::make_text_image(dir_.path(), "fr.png", "Reçu numéro 2024\nMontant à régler été", 36);
  const std::pair<const char*, const char*> cases[] = {
      {"fr_FR", "Reçu numéro 2024\nMontant à régler été\n"},
      {nullptr, "Recu numéro 2024\nMontant a régler été\n"},
  };
  for (auto [language, expected] : cases) {
    std::vector<std::pair<std::string, std::optional<std::string>>> saved;
    for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
      const char* v = std::getenv(var);
      saved.emplace_back(var, v ? std::optional<std::string>(v) : std::nullopt);
      unsetenv(var);
    }
    if (language) setenv("LANGUAGE", language, 1);
    ReaderPool pool({});
    auto o = extract_text(png, FileKind::Image, std::filesystem::file_size(png), pool);
    for (const auto& [var, value] : saved) {
      if (value)
        setenv(var.c_str(), value->c_str(), 1);
      else
        unsetenv(var.c_str());
    }
    EXPECT_EQ(outcome_text(o), expected) << (language ? language : "no language");
  }
}

TEST_F(Extract, ThroughTheReaderProcess) {
  test::write_zip(dir_ / "a.docx",
                  {{"word/document.xml", "<w:p><w:r><w:t>Hello &#0;reader</w:t></w:r></w:p>"}});
  auto r = extract_text(dir_ / "a.docx", FileKind::Word, std::filesystem::file_size(dir_ / "a.docx"));
  // The NUL from "&#0;" survives the trip between the processes.
  EXPECT_EQ(outcome_text(r), std::string("Hello \0reader\n\n", 15));
  auto png = test::make_text_image(dir_.path(), "n.png", "Reader OCR works");
  auto o = extract_text(png, FileKind::Image, std::filesystem::file_size(png));
  EXPECT_TRUE(used_ocr(o));
  EXPECT_EQ(outcome_text(o), "Reader OCR works\n");
  test::write_file(dir_ / "t.txt", "\xEF\xBB\xBFplain");
  EXPECT_EQ(outcome_text(extract_text(dir_ / "t.txt", FileKind::Text, 8)), "plain");
  // Saved with a password, a Word document and a workbook say so.
  for (const auto& [name, kind, sentence] :
       {std::tuple{"locked.docx", FileKind::Word, "FAIL: The document is password-protected."},
        std::tuple{"locked.xlsx", FileKind::Spreadsheet, "FAIL: The spreadsheet is password-protected."}}) {
    test::xls::write_two_streams(dir_ / name, {"EncryptionInfo", std::string(300, '\x04')},
                                 {"EncryptedPackage", std::string(9000, '\x77')});
    EXPECT_EQ(outcome_text(extract_text(dir_ / name, kind, std::filesystem::file_size(dir_ / name))),
              sentence);
  }
}

}  // namespace
}  // namespace tarnel::extract

namespace tarnel::extract {
namespace {

// A sheet whose first cell holds more text than a filing text keeps gives
// that text up to the bound, never the sheet's name alone.
TEST_F(Extract, ASheetCellPastTheBoundIsCutThere) {
  const std::string big(1 << 20, 'w');
  test::write_zip(
      dir_ / "big.xlsx",
      test::xlsx_members({{"Big", "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" + big +
                                      "</t></is></c><c r=\"B1\" t=\"inlineStr\"><is><t>small</t></is>"
                                      "</c></row>"}}));
  const std::string text = outcome_text(here(dir_ / "big.xlsx", FileKind::Spreadsheet));
  ASSERT_EQ(text.size(), MAX_EXTRACTED_CHARS);
  EXPECT_EQ(text, "Big\n" + big.substr(0, MAX_EXTRACTED_CHARS - 4));
}

}  // namespace
}  // namespace tarnel::extract

namespace tarnel::extract {
namespace {

// Parts in encodings of ICU's tables are decoded inside the confined reader
// as in this process.
TEST_F(Extract, SheetsInDeclaredEncodingsReadThroughTheReader) {
  const std::pair<const char*, std::string> cases[] = {
      {"windows-1252", "\x80 5"},
      {"Shift_JIS", "\x93\xFA\x96\x7B"},
  };
  const std::pair<const char*, const char*> wants[] = {{"windows-1252", "\xE2\x82\xAC 5"},
                                                       {"Shift_JIS", "\xE6\x97\xA5\xE6\x9C\xAC"}};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [encoding, text] = cases[i];
    SCOPED_TRACE(encoding);
    auto members = test::xlsx_members({{"S", ""}});
    for (auto& [name, content] : members)
      if (name == "xl/worksheets/sheet1.xml")
        content =
            std::string("<?xml version=\"1.0\" encoding=\"") + encoding +
            "\"?><worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData>"
            "<row r=\"1\"><c r=\"A1\" t=\"inlineStr\"><is><t>" +
            text + "</t></is></c></row></sheetData></worksheet>";
    const auto path = dir_ / (std::string(encoding) + ".xlsx");
    test::write_zip(path, members);
    EXPECT_EQ(outcome_text(here(path, FileKind::Spreadsheet)), std::string("S\n") + wants[i].second + "\n");
  }
}

}  // namespace
}  // namespace tarnel::extract
