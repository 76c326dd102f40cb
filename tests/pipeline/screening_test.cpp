// Screening: which files the pipeline may touch and what kind they are, from
// metadata, recorded size and first bytes; and the kind of a file as a
// conversion source.
#include "pipeline/screening.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "temp_dir.h"

namespace tarnel::pipeline {
namespace {

namespace fs = std::filesystem;
using convert::ConvertFormat;
using convert::ConvertKind;
using extract::FileKind;
using test::TempDir;
using test::write_file;

// Takes the bytes as ints so that zeros and values above 0x7F can be listed without escapes. A
// plain literal given as `tail` ends at its first zero byte, because the view is built from a C
// string; a tail that holds zeros needs a view with an explicit length, as `utf16` below has.
std::string bytes(std::initializer_list<int> list, std::string_view tail = {}) {
  std::string s;
  for (int b : list) s += static_cast<char>(b);
  return s + std::string(tail);
}

// Nine bytes long. The sizes recorded in the ScreenFile table count on it: 9 for the hidden file,
// 13 for the invoice with "body" appended.
const std::string kPdf = "%PDF-1.7\n";
const std::string kPng = bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A});
const std::string kJpeg = bytes({0xFF, 0xD8, 0xFF, 0xE0});
const std::string kZip = bytes({'P', 'K', 3, 4}, "rest");
// The first six bytes of the eight-byte signature that opens an OLE compound file, the container
// of the older Office formats and of password-protected newer ones.
const std::string kCompound = bytes({0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1});
// An ISO media file opens with a four-byte big-endian box size, here 0x18, then "ftyp" and the
// four-letter brand, which therefore sits at bytes 8 to 11.
const std::string kHeic = bytes({0, 0, 0, 0x18}, "ftypheic\0\0\0\0");

// The label of the accepted kind, or "refused:" and the refused label.
std::string outcome(const char* name, std::string_view head) {
  // Folds both alternatives of the result into one string, so that a table row can expect either
  // an accepted kind or a refusal. The prefix keeps the two apart even where the labels might
  // agree.
  auto r = screen_file_kind(name, head);
  if (auto* kind = std::get_if<FileKind>(&r)) return std::string(extract::label(*kind));
  return "refused:" + std::get<extract::FileKindRejection>(r).label;
}

// Content that identifies itself wins over the name: a PDF called setup.exe is a PDF, and PNG
// bytes called report.pdf are refused. The extension decides where the bytes are shared, so the
// same zip head gives Excel, Word, PowerPoint, Office or Archive. Extensions match in either case,
// as tool.JS and data.CSV show.
TEST(ScreenFileKind, ContentFirstThenExtension) {
  const std::string pdf_at_1000 = std::string(1000, ' ') + kPdf;
  // The marker "%PDF-" would fill bytes 1020 to 1024, and the last of these is already the 1025th
  // byte. At offset 1000 it ends at byte 1004, well inside the window.
  const std::string pdf_at_1020 = std::string(1020, ' ') + kPdf;
  // The explicit length of 4 keeps the zero bytes of the UTF-16 letters. With the byte order mark
  // in front, zeros are accepted as text; the "ab\0cd" row has no mark and is refused.
  const std::string utf16 = bytes({0xFF, 0xFE}, std::string_view("h\0i\0", 4));
  const std::tuple<const char*, std::string, const char*> cases[] = {
      {"setup.exe", pdf_at_1000, "PDF"},
      {"report.pdf", pdf_at_1020, "refused:Unknown"},  // not wholly within 1024 bytes
      {"report.pdf", "MZ\x90", "refused:Program"},
      {"report.pdf", kPng, "refused:Unknown"},
      {"tool.JS", "alert(1)", "refused:Program"},
      {"budget.ods", kZip, "Excel"},
      {"budget.xlsm", kZip, "Excel"},
      {"letter.docx", kZip, "Word"},
      {"deck.pptx", kZip, "PowerPoint"},
      {"deck.pptm", kZip, "PowerPoint"},
      {"letter.odt", kZip, "refused:Office"},
      {"slides.odp", kZip, "refused:Office"},
      {"photos.zip", kZip, "refused:Archive"},
      {"old.xls", kCompound, "Excel"},
      {"old.doc", kCompound, "refused:Office"},
      // Saved with a password: the reader says so.
      {"locked.xlsx", kCompound, "Excel"},
      {"locked.docx", kCompound, "Word"},
      {"locked.pptx", kCompound, "PowerPoint"},
      {"locked.pptm", kCompound, "PowerPoint"},
      {"slides.ppt", kCompound, "refused:Office"},
      {"IMG_1.heic", kHeic, "Image"},
      {"scan.dat", kJpeg, "Image"},
      {"notes.txt", utf16 + std::string(50, '\0'), "Text"},
      {"notes.txt", std::string("ab\0cd", 5), "refused:Unknown"},
      {"data.CSV", "a,b\n1,2\n", "CSV"},
      {"a.txt", "x", "Text"},
      {"README", "plain text", "refused:Unknown"},
      {".txt", "plain text", "refused:Unknown"},
      {"backup.tar", "ustar", "refused:Archive"},
      {"song.mp3", "ID3", "refused:Unknown"},
  };
  for (const auto& [name, head, want] : cases) EXPECT_EQ(outcome(name, head), want) << name;

  // The .doc and .odt rows both end in "refused:Office", so only the message shows that the two
  // refusals are told apart.
  auto r = screen_file_kind("old.doc", kCompound);
  EXPECT_EQ(std::get<extract::FileKindRejection>(r).message,
            "Older Office formats (.doc, .ppt) are not supported; left unchanged.");
  // An OpenDocument text is no archive: it is told as what it is.
  EXPECT_EQ(std::get<extract::FileKindRejection>(screen_file_kind("letter.odt", kZip)).message,
            "OpenDocument text and slides (.odt, .odp) are not supported; left unchanged.");
}

// Screening takes five ISO media brands as images; heim and hevc (which the
// photo readers still know) are not among them.
TEST(ScreenFileKind, IsoMediaBrandsThatAreImages) {
  // The brand is compared exactly: "heic" is an image and "HEIC" is not. Each row uses the name
  // IMG_1.heic, so the extension cannot rescue a brand that is not accepted.
  const std::pair<const char*, const char*> cases[] = {
      {"avif", "Image"},           {"mif1", "Image"},           {"msf1", "Image"},
      {"heic", "Image"},           {"heix", "Image"},           {"heim", "refused:Unknown"},
      {"hevc", "refused:Unknown"}, {"mp42", "refused:Unknown"}, {"HEIC", "refused:Unknown"},
  };
  for (const auto& [brand, want] : cases) {
    const std::string head = bytes({0, 0, 0, 0x18}, "ftyp") + brand + std::string(4, '\0');
    EXPECT_EQ(outcome("IMG_1.heic", head), want) << brand;
    // `want` is a plain pointer; the view makes this compare the characters instead of two
    // addresses.
    EXPECT_EQ(looks_like_image(head), std::string_view(want) == "Image") << brand;
  }
  // Twelve bytes are the least that hold the brand.
  EXPECT_TRUE(looks_like_image(bytes({0, 0, 0, 0x18}, "ftypheic")));
  // Eleven bytes, one short of a full brand.
  EXPECT_FALSE(looks_like_image(bytes({0, 0, 0, 0x18}, "ftyphei")));
}

// The extension comes back in lower case and without its dot, and only the last part of the path
// counts. A dot that opens the name does not start an extension, so .bashrc has none, while in
// "..txt" the last dot is the second character and gives "txt".
TEST(FileExtension, LastDotOfTheName) {
  const std::pair<const char*, const char*> cases[] = {
      {"/a/b/Report.PDF", "pdf"},
      {"archive.tar.GZ", "gz"},
      {".bashrc", ""},
      {"name.", ""},
      {"noext", ""},
      {"/a/b/", ""},
      {"..txt", "txt"},
  };
  for (const auto& [path, want] : cases) EXPECT_EQ(file_extension(path), want) << path;
}

TEST(ScreenFile, MetadataSizeAndHeadInOrder) {
  TempDir dir;
  write_file(dir / "invoice.pdf", kPdf + "body");
  write_file(dir / ".hidden.pdf", kPdf);
  write_file(dir / "empty.pdf", "");
  write_file(dir / "renamed.pdf", kZip);
  // The target is a valid PDF, so the refusal can come only from the link itself; a check that
  // followed the link would accept it.
  fs::create_symlink(dir / "invoice.pdf", dir / "link.pdf");
  fs::create_directory(dir / "folder.pdf");
  // An ordinary open of a FIFO for reading blocks until a writer appears, and there is none here.
  // The file type therefore has to be checked before the head is read, or this test would hang.
  ASSERT_EQ(::mkfifo((dir / "pipe.pdf").c_str(), 0600), 0);

  struct Case {
    const char* name;
    // The size handed to `screen_file` as the recorded one, not measured from the file.
    // invoice.pdf appears with 13 and with 0 to show the difference.
    uint64_t size;
    std::optional<FileKind> kind;
    const char* reason;
    // Set only when the refusal comes from the content; refusals from metadata or size carry a
    // reason without a label.
    std::optional<std::string> label;
  };
  const Case cases[] = {
      {"invoice.pdf", 13, FileKind::Pdf, "", std::nullopt},
      {"link.pdf", 13, std::nullopt, "The file is a symbolic link; left unchanged.", std::nullopt},
      {"folder.pdf", 4096, std::nullopt, "The file is not a regular file; left unchanged.", std::nullopt},
      {"pipe.pdf", 1, std::nullopt, "The file is not a regular file; left unchanged.", std::nullopt},
      {".hidden.pdf", 9, std::nullopt, "The file is hidden or a system file; left unchanged.", std::nullopt},
      {"empty.pdf", 0, std::nullopt, "The file is empty.", std::nullopt},
      // The recorded size decides, not the current one.
      {"invoice.pdf", 0, std::nullopt, "The file is empty.", std::nullopt},
      {"renamed.pdf", 8, std::nullopt, "Named .pdf but the content is not a PDF; left unchanged.", "Unknown"},
  };
  for (const auto& c : cases) {
    auto r = screen_file(dir / c.name, c.size);
    // A refused file is still a successful result, with no kind and a reason.
    ASSERT_TRUE(r) << c.name << ": " << r.error().debug();
    EXPECT_EQ(r->kind, c.kind) << c.name;
    EXPECT_EQ(r->reason, c.reason) << c.name;
    EXPECT_EQ(r->label, c.label) << c.name;
  }
  // A file that is gone is an error and not a refusal, so the caller can tell "left unchanged"
  // from "could not be looked at".
  auto missing = screen_file(dir / "gone.pdf", 10);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message(), "No such file or directory (os error 2)");
}

TEST(DetectConvertKind, Table) {
  TempDir dir;
  using Want = std::optional<ConvertSource>;
  // The outer optional is empty when the file is no conversion source; an empty format inside a
  // source means that the kind is known but no format is named for it, as for GIF or .ods. The
  // answers differ from screening: .odt and .doc are refused there but are documents here. Content
  // still leads, so RTF text called letter.txt is a document.
  const std::tuple<const char*, std::string, Want> cases[] = {
      {"scan.bin", kPdf, ConvertSource{ConvertKind::Pdf, ConvertFormat::Pdf}},
      {"p.jpeg", kJpeg, ConvertSource{ConvertKind::Image, ConvertFormat::Jpg}},
      {"p.png", kPng, ConvertSource{ConvertKind::Image, ConvertFormat::Png}},
      {"p.tif", bytes({'M', 'M', 0, '*'}), ConvertSource{ConvertKind::Image, ConvertFormat::Tiff}},
      {"p.webp", bytes({'R', 'I', 'F', 'F', 0x10, 0, 0, 0}, "WEBPVP8 "),
       ConvertSource{ConvertKind::Image, ConvertFormat::Webp}},
      {"p.heic", kHeic, ConvertSource{ConvertKind::Image, std::nullopt}},
      {"p.gif", "GIF89a", ConvertSource{ConvertKind::Image, std::nullopt}},
      {"l.odt", kZip, ConvertSource{ConvertKind::Document, ConvertFormat::Odt}},
      {"l.docm", kZip, ConvertSource{ConvertKind::Document, ConvertFormat::Docx}},
      {"b.xlsx", kZip, ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Xlsx}},
      {"b.ods", kZip, ConvertSource{ConvertKind::Spreadsheet, std::nullopt}},
      {"a.zip", kZip, std::nullopt},
      {"o.xls", kCompound, ConvertSource{ConvertKind::Spreadsheet, std::nullopt}},
      {"o.doc", kCompound, ConvertSource{ConvertKind::Document, ConvertFormat::Doc}},
      {"o.ppt", kCompound, std::nullopt},
      {"o.xlsx", kCompound, ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Xlsx}},
      {"o.docx", kCompound, ConvertSource{ConvertKind::Document, ConvertFormat::Docx}},
      {"notes.txt", std::string("a\0b", 3), std::nullopt},
      {"wide.txt", bytes({0xFE, 0xFF, 0, 'a'}), ConvertSource{ConvertKind::Text, ConvertFormat::Txt}},
      {"letter.txt", "{\\rtf1\\ansi", ConvertSource{ConvertKind::Document, ConvertFormat::Rtf}},
      {"page.htm", "<p>hi", ConvertSource{ConvertKind::WebPage, ConvertFormat::Html}},
      {"readme.markdown", "# hi", ConvertSource{ConvertKind::Markdown, std::nullopt}},
      {"t.csv", "a,b", ConvertSource{ConvertKind::Spreadsheet, ConvertFormat::Csv}},
      {"README", "text", std::nullopt},
  };
  for (const auto& [name, content, want] : cases) {
    // The detector takes only a path and reads the file itself, so each row needs its bytes on
    // disk.
    write_file(dir / name, content);
    EXPECT_EQ(detect_convert_kind(dir / name), want) << name;
  }
  // Unlike `screen_file`, a missing file gives an empty answer here and no error.
  EXPECT_EQ(detect_convert_kind(dir / "missing.pdf"), std::nullopt);
}

}  // namespace
}  // namespace tarnel::pipeline
