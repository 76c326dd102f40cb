// Converting one file into temporary outputs, on real files: the target and
// size checks that come first, the PDF text layer as a text file, the text
// of an OpenDocument file, and the page title of converted text.
#include "convert/convert_file.h"

#include <gtest/gtest.h>

#include <tuple>

#include "temp_dir.h"
#include "tools.h"

namespace tarnel::convert {
namespace {

namespace fs = std::filesystem;
using testing::run;

// A one-page PDF showing `text` in Helvetica, made by ghostscript.
fs::path text_pdf(const fs::path& dir, const std::string& name, const std::string& text) {
  // The text is pasted into a PostScript string inside a single-quoted shell argument, so it must
  // hold no single quote, backslash or unbalanced parenthesis.
  const fs::path out = dir / name;
  const auto made =
      run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o '" + out.string() +
          "' -c '/Helvetica findfont 20 scalefont setfont 72 700 moveto (" + text + ") show showpage'");
  EXPECT_EQ(made.status, 0) << made.out;
  return out;
}

// A ZIP holding `entries` (name, content), made by python's zipfile.
fs::path zip_of(const fs::path& dir, const std::string& name,
                const std::vector<std::pair<std::string, std::string>>& entries) {
  // Contents pass through files entry0, entry1 and so on, which spares the XML any quoting. The
  // entry names do land in Python string literals and must hold no quote or backslash. A later
  // call in the same folder overwrites the entry files and zip.py, but not an archive of another
  // name.
  const fs::path out = dir / name;
  for (size_t i = 0; i < entries.size(); ++i)
    test::write_file(dir / ("entry" + std::to_string(i)), entries[i].second);
  std::string script = "import zipfile,sys\nz=zipfile.ZipFile(sys.argv[1],'w')\n";
  for (size_t i = 0; i < entries.size(); ++i)
    script += "z.write(sys.argv[2]+'/entry" + std::to_string(i) + "','" + entries[i].first + "')\n";
  test::write_file(dir / "zip.py", script);
  const auto made =
      run("python3 '" + (dir / "zip.py").string() + "' '" + out.string() + "' '" + dir.string() + "'");
  EXPECT_EQ(made.status, 0) << made.out;
  return out;
}

// A document's text, which none of the small documents here has cut.
Result<std::string> uncut_text(Result<DocumentText> r) {
  // Passes a refusal on unchanged, so the callers can still compare its sentence. The result is
  // taken by value so that its text or error can be moved out.
  if (!r) return std::move(r.error());
  EXPECT_FALSE(r->cut);
  return std::move(r->text);
}

// Converts and reads the output back while set is still in scope, so callers handle only the text.
// It fits conversions with a single output, which carries no suffix and has the target's format. A
// refusal by convert_file goes back to the caller as the error.
Result<std::string> convert_to_text(const fs::path& source, ConvertKind kind, CurrentFormat current,
                                    ConvertFormat target, const fs::path& folder) {
  OutputSet set(folder, 1);
  TRY_ASSIGN(auto outputs, convert_file(source, kind, current, target, set));
  EXPECT_EQ(outputs.size(), 1u);
  EXPECT_EQ(outputs[0].suffix, "");
  EXPECT_EQ(outputs[0].format, target);
  return test::read_file(outputs[0].path);
}

TEST(ConvertFile, TargetIsCheckedBeforeTheSize) {
  test::TempDir dir;
  const fs::path big = dir / "huge.png";
  {
    test::write_file(big, "\x89PNG");
    // 40 MB is 41,943,040 bytes, so this is the smallest file over the limit. Growing it by resize
    // spares writing the content; four bytes of signature are enough, as neither call gets as far
    // as decoding the image.
    fs::resize_file(big, 41'943'041);
  }
  OutputSet set(dir.path(), 1);
  // The file is too large for both calls, so the sentence about the format here shows that the
  // target is checked first. With Jpg, a target an image can have, the size is what remains to be
  // refused.
  auto wrong = convert_file(big, ConvertKind::Image, ConvertFormat::Png, ConvertFormat::Txt, set);
  ASSERT_FALSE(wrong.ok());
  EXPECT_EQ(wrong.error().message(), "This file can't be converted to that format.");
  auto large = convert_file(big, ConvertKind::Image, ConvertFormat::Png, ConvertFormat::Jpg, set);
  ASSERT_FALSE(large.ok());
  EXPECT_EQ(large.error().message(), "The file is larger than 40 MB, too large to convert.");
  // A Word 97 document is a Document, but nothing converts it.
  auto doc =
      convert_file(dir / "old.doc", ConvertKind::Document, ConvertFormat::Doc, ConvertFormat::Txt, set);
  // old.doc was never written. The answer is still the one about the format and not about a
  // missing file, so the target is refused before the file is needed.
  ASSERT_FALSE(doc.ok());
  EXPECT_EQ(doc.error().message(), "This file can't be converted to that format.");
}

TEST(ConvertFile, PdfTextLayerNeedsThreeLetters) {
  test::TempDir dir;
  struct Case {
    std::string shown;
    std::optional<std::string> saved;  // none: the "looks scanned" message
  };
  // Letters are counted over the whole text and need not be adjacent: "a1b2c" has three and is
  // saved, "ab 12" has two and counts as scanned, as does "1234 567" with none. Blanks around the
  // text do not reach the saved file.
  const std::vector<Case> cases = {
      {"   Hello   ", "Hello"}, {"1234 567", std::nullopt}, {"ab 12", std::nullopt}, {"a1b2c", "a1b2c"}};
  int n = 0;
  for (const auto& c : cases) {
    const auto pdf = text_pdf(dir.path(), "p" + std::to_string(n++) + ".pdf", c.shown);
    auto text = convert_to_text(pdf, ConvertKind::Pdf, ConvertFormat::Pdf, ConvertFormat::Txt, dir.path());
    if (c.saved) {
      ASSERT_TRUE(text.ok()) << c.shown << ": " << text.error().message();
      EXPECT_EQ(*text, *c.saved);
    } else {
      ASSERT_FALSE(text.ok()) << c.shown;
      EXPECT_EQ(text.error().message(), "This PDF has no text to save (it looks scanned).");
    }
  }
  // A page of drawing only has no text layer at all.
  ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o '" + (dir / "scan.pdf").string() +
                "' -c '72 72 moveto 300 300 lineto stroke showpage'")
                .status,
            0);
  auto scanned =
      convert_to_text(dir / "scan.pdf", ConvertKind::Pdf, ConvertFormat::Pdf, ConvertFormat::Txt, dir.path());
  ASSERT_FALSE(scanned.ok());
  EXPECT_EQ(scanned.error().message(), "This PDF has no text to save (it looks scanned).");
}

TEST(ConvertFile, DocumentText) {
  test::TempDir dir;
  // Each piece of markup has its mark in the expected text: &amp; becomes &, the end of a
  // paragraph a newline, text:tab a tab, text:s with a count of 3 three spaces, and
  // text:line-break a newline within the paragraph. The span adds nothing of its own, so E and F
  // stay together.
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content><office:body><office:text>"
      "<text:p text:style-name=\"P1\">A&amp;B</text:p>"
      "<text:p>C<text:tab/>D<text:s text:c=\"3\"/>E<text:span>F</text:span><text:line-break/>G</text:p>"
      "</office:text></office:body></office:document-content>";
  const auto odt =
      zip_of(dir.path(), "letter.odt",
             {{"mimetype", "application/vnd.oasis.opendocument.text"}, {"content.xml", content}});
  auto text = convert_to_text(odt, ConvertKind::Document, ConvertFormat::Odt, ConvertFormat::Txt, dir.path());
  ASSERT_TRUE(text.ok()) << text.error().message();
  // As many spaces as text:s counts.
  EXPECT_EQ(*text, "A&B\nC\tD   EF\nG");

  // A Word document: its paragraphs, trimmed at both ends.
  const auto docx = zip_of(dir.path(), "letter.docx",
                           {{"word/document.xml",
                             "<w:document><w:body><w:p><w:r><w:t>  Dear Ann,</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>Thanks.</w:t></w:r></w:p></w:body></w:document>"}});
  auto word =
      convert_to_text(docx, ConvertKind::Document, ConvertFormat::Docx, ConvertFormat::Txt, dir.path());
  ASSERT_TRUE(word.ok()) << word.error().message();
  EXPECT_EQ(*word, "Dear Ann,\nThanks.");

  // Three faults are told apart: an archive without content.xml is not the format its name says, a
  // missing file gives the system's own error, and plain.odt below, which is no archive at all, is
  // not an Office file.
  const std::vector<std::pair<fs::path, std::string>> failures = {
      {zip_of(dir.path(), "empty.odt", {{"styles.xml", "<x/>"}}),
       "The document is damaged or not the format its name says."},
      {dir / "missing.odt", "could not read file: No such file or directory (os error 2)"},
  };
  test::write_file(dir / "plain.odt", "not a zip at all");
  OutputSet set(dir.path(), 1);
  for (const auto& [path, message] : failures) {
    auto r = read_odt_text(path);
    ASSERT_FALSE(r.ok()) << path;
    EXPECT_EQ(r.error().message(), message);
  }
  auto plain = read_odt_text(dir / "plain.odt");
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().message(), "The document is damaged or not an Office file.");
}

// The text readers run in tarnel-reader; each answers exactly as its
// in-process twin, text and sentences alike.
TEST(ConvertFile, TextReadersThroughTheReaderAsInProcess) {
  test::TempDir dir;
  const auto pdf = text_pdf(dir.path(), "memo.pdf", "Quarterly memo");
  ASSERT_EQ(run("gs -q -dNOPAUSE -dBATCH -sDEVICE=pdfwrite -o '" + (dir / "scan.pdf").string() +
                "' -c '0 0 moveto 100 100 lineto stroke showpage'")
                .status,
            0);
  // Starts like a PDF but has no objects or page behind the header, so both routes have to refuse
  // it.
  test::write_file(dir / "fake.pdf", "%PDF-1.4 and nothing else");
  const auto docx = zip_of(dir.path(), "a.docx",
                           {{"word/document.xml", "<w:p><w:r><w:t> Dear Ann, </w:t></w:r></w:p><w:p/>"}});
  const auto odt = zip_of(dir.path(), "a.odt", {{"content.xml", "<office:text><text:p>Hi&lt;</text:p>"}});
  const auto no_content = zip_of(dir.path(), "b.odt", {{"styles.xml", "<x/>"}});
  // The byte C3 opens a two-byte UTF-8 sequence and "(" cannot continue it, so this content is not
  // valid text and must be refused.
  const auto bad = zip_of(dir.path(), "c.odt", {{"content.xml", "<text:p>\xC3(</text:p>"}});
  test::write_file(dir / "plain.docx", "not a zip at all");

  using Reader = Result<std::string> (*)(const fs::path&);
  using Here = Result<std::string> (*)(const platform::OpenedFile&);
  // Binds the limit of 1 << 20 bytes, 1 MB, so that the PDF readers fit the same one-argument
  // function pointers as the document readers. The lambdas must capture nothing, or they would not
  // convert to Reader and Here.
  const auto pdf_reader = [](const fs::path& p) { return pdf_text(p, 1 << 20); };
  const auto pdf_here = [](const platform::OpenedFile& f) { return pdf_text_here(f, 1 << 20); };
  // The local name hides the function it wraps, so the call inside needs convert:: in front;
  // without it the name would mean this very variable. The same holds for the three wrappers
  // below.
  const Reader docx_text = [](const fs::path& p) { return uncut_text(convert::docx_text(p)); };
  const Here docx_text_here = [](const platform::OpenedFile& f) {
    return uncut_text(convert::docx_text_here(f));
  };
  const Reader read_odt_text = [](const fs::path& p) { return uncut_text(convert::read_odt_text(p)); };
  const Here read_odt_text_here = [](const platform::OpenedFile& f) {
    return uncut_text(convert::read_odt_text_here(f));
  };
  // A null last member means that the file must be refused. The sentence is not spelled out here,
  // as the check is that both routes answer alike. gone.pdf and gone.odt are never written and
  // stand for missing files.
  const std::tuple<fs::path, Reader, Here, const char*> cases[] = {
      {pdf, pdf_reader, pdf_here, "Quarterly memo"},
      {dir / "scan.pdf", pdf_reader, pdf_here, nullptr},
      {dir / "fake.pdf", pdf_reader, pdf_here, nullptr},
      {dir / "gone.pdf", pdf_reader, pdf_here, nullptr},
      {docx, docx_text, docx_text_here, "Dear Ann,"},
      {dir / "plain.docx", docx_text, docx_text_here, nullptr},
      {odt, read_odt_text, read_odt_text_here, "Hi<"},
      {no_content, read_odt_text, read_odt_text_here, nullptr},
      {bad, read_odt_text, read_odt_text_here, nullptr},
      {dir / "gone.odt", read_odt_text, read_odt_text_here, nullptr},
  };
  for (const auto& [path, through_reader, here, want] : cases) {
    const auto a = through_reader(path);
    testing::expect_reader_agrees_on(a, path, here, path.string());
    // Agreement alone would also hold if both routes failed on a good file, so the outcome is
    // checked against the table too. It must stop the test here, because the text is read from the
    // result next.
    ASSERT_EQ(a.ok(), want != nullptr) << path;
    if (want) {
      EXPECT_EQ(*a, want) << path;
    }
  }
  // A file that grew past the limit after the size check is refused whole,
  // as the page images refuse it, not read cut short.
  fs::copy_file(pdf, dir / "grown.pdf");
  // One byte over the limit of 1,048,576. The added zeros follow a whole, readable PDF, so the
  // size is the only thing that has changed, and the copy leaves memo.pdf as it was.
  fs::resize_file(dir / "grown.pdf", (1 << 20) + 1);
  const auto grown = pdf_text(dir / "grown.pdf", 1 << 20);
  testing::expect_reader_agrees(grown, pdf_text_here(testing::opened(dir / "grown.pdf"), 1 << 20),
                                "grown.pdf");
  ASSERT_FALSE(grown.ok());
  EXPECT_EQ(grown.error().message(), "The file is larger than 1 MB, too large to convert.");
}

TEST(ConvertFile, TextAndMarkdownPagesAreTitledByTheStem) {
  test::TempDir dir;
  test::write_file(dir / "a.b.md", "# Head\n\nBody *x*\n");
  test::write_file(dir / "Notes.txt", "line one\n\nline two\n");
  // Only the last extension is dropped, so a.b.md is titled "a.b". Markdown is passed with no
  // current format, unlike the text file below, which names Txt.
  auto md =
      convert_to_text(dir / "a.b.md", ConvertKind::Markdown, std::nullopt, ConvertFormat::Html, dir.path());
  ASSERT_TRUE(md.ok());
  EXPECT_NE(md->find("<title>a.b</title>"), std::string::npos) << *md;
  EXPECT_NE(md->find("<h1>Head</h1>"), std::string::npos);
  auto txt = convert_to_text(dir / "Notes.txt", ConvertKind::Text, ConvertFormat::Txt, ConvertFormat::Html,
                             dir.path());
  ASSERT_TRUE(txt.ok());
  EXPECT_NE(txt->find("<title>Notes</title>"), std::string::npos) << *txt;
}

TEST(ConvertFile, ImageConversionLeavesTheSourceAlone) {
  test::TempDir dir;
  const fs::path png = dir / "photo.png";
  ASSERT_EQ(run("convert -size 30x20 xc:red '" + png.string() + "'").status, 0);
  // Keeps the source's bytes for the comparison at the end, since the output is written into the
  // same folder.
  const std::string before = test::read_file(png);
  OutputSet set(dir.path(), 3);
  auto outputs = convert_file(png, ConvertKind::Image, ConvertFormat::Png, ConvertFormat::Jpg, set);
  ASSERT_TRUE(outputs.ok()) << outputs.error().message();
  ASSERT_EQ(outputs->size(), 1u);
  EXPECT_EQ((*outputs)[0].path.parent_path(), dir.path());
  // The 3 in the name is the number given to the OutputSet above, so the two have to change
  // together.
  EXPECT_TRUE((*outputs)[0].path.filename().string().starts_with(".tarnel-convert-3-"));
  // identify reads the format from the content, so a PNG merely given another name would not pass.
  // The size shows that the picture was not scaled.
  EXPECT_EQ(run("identify -format %m:%wx%h '" + (*outputs)[0].path.string() + "'").out, "JPEG:30x20");
  EXPECT_EQ(test::read_file(png), before);
}

}  // namespace
}  // namespace tarnel::convert
