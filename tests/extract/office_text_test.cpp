// Word and slide text from real ZIP archives: runs, paragraph ends, entities,
// missing parts, the entry and part caps and the UTF-8 check.
#include "extract/office_text.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

std::string word_xml(const std::string& body) {
  return "<?xml version=\"1.0\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

std::variant<std::string, OfficeFailure> read_word(const std::filesystem::path& p) {
  return read_office_text(p, {"word/document.xml"}, "w:t", "w:p");
}

std::string text_of(const std::variant<std::string, OfficeFailure>& r) {
  if (auto* f = std::get_if<OfficeFailure>(&r)) return "FAIL: " + f->message;
  return std::get<std::string>(r);
}

TEST(OfficeText, WordRunsAndParagraphs) {
  test::TempDir dir;
  auto path = dir / "a.docx";
  test::write_zip(path,
                  {{"word/document.xml",
                    word_xml("<w:p><w:r><w:t>Hello</w:t></w:r></w:p><w:p><w:r><w:t>World</w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>In</w:t></w:r><w:r><w:tab/><w:t\nxml:space=\"preserve\">voice"
                             "</w:t></w:r><w:r><w:t/></w:r></w:p>"
                             "<w:p><w:r><w:t xml:space=\"preserve\"> A &amp; B </w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>&#0;x</w:t></w:r></w:p>")}});
  std::string text = text_of(read_word(path));
  EXPECT_EQ(text, std::string("Hello\nWorld\nInvoice\n A & B \n\0x\n\n", 32));
}

TEST(OfficeText, SlidesInOrderSkippingMissingOnes) {
  test::TempDir dir;
  auto slide = [](const std::string& t) {
    return "<p:sld xmlns:a=\"a\" xmlns:p=\"p\"><a:p><a:r><a:t>" + t + "</a:t></a:r></a:p></p:sld>";
  };
  auto path = dir / "deck.pptx";
  test::write_zip(path, {{"ppt/slides/slide3.xml", slide("Three")},
                         {"ppt/slides/slide1.xml", slide("One")},
                         {"ppt/slides/slide4.xml", slide("Four")}});
  auto r = read_office_text(path, {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml", "ppt/slides/slide3.xml"},
                            "a:t", "a:p");
  EXPECT_EQ(text_of(r), "One\n\nThree\n\n");
}

TEST(OfficeText, Failures) {
  test::TempDir dir;
  test::write_file(dir / "plain.docx", "not a zip archive");
  test::write_zip(dir / "other.docx", {{"word/other.xml", word_xml("")}});
  // The first part is fine, the second not UTF-8: the whole call fails.
  test::write_zip(dir / "bad.pptx",
                  {{"ppt/slides/slide1.xml", "<a:t>ok</a:t>"}, {"ppt/slides/slide2.xml", "<a:t>\xFF</a:t>"}});
  EXPECT_EQ(text_of(read_word(dir / "plain.docx")), "FAIL: The document is damaged or not an Office file.");
  EXPECT_EQ(text_of(read_word(dir / "other.docx")),
            "FAIL: The document is damaged or not the format its name says.");
  EXPECT_EQ(text_of(read_word(dir / "missing.docx")),
            "FAIL: could not read file: No such file or directory (os error 2)");
  EXPECT_EQ(text_of(read_office_text(dir / "bad.pptx", {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"},
                                     "a:t", "a:p")),
            "FAIL: The document is damaged and could not be read.");
}

TEST(OfficeText, EntryCapIsCheckedBeforeAnyPart) {
  test::TempDir dir;
  for (size_t total : {size_t(5000), size_t(5001)}) {
    test::ZipMembers members{{"word/document.xml", word_xml("<w:p><w:r><w:t>x</w:t></w:r></w:p>")}};
    for (size_t i = 1; i < total; ++i) members.emplace_back("f/" + std::to_string(i), "");
    auto path = dir / ("n" + std::to_string(total) + ".docx");
    test::write_zip(path, members);
    EXPECT_EQ(text_of(read_word(path)), total == 5000
                                            ? "x\n\n"
                                            : "FAIL: The document has an unusual structure (too many "
                                              "parts); left unchanged.");
  }
}

// A part longer than the limit is read up to it, less the unfinished
// character the limit may fall inside, and is said to be cut: a long
// document is no damaged one. A part of exactly the limit is whole.
TEST(OfficeText, APartPastTheLimitIsReadUpToItAndSaidToBeCut) {
  test::TempDir dir;
  const std::string end = "</w:p>";
  struct Case {
    const char* name;
    std::string part;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      // The limit falls between the two bytes of "é".
      {"inside.docx", end + std::string(OFFICE_PART_LIMIT - end.size() - 1, ' ') + "\xC3\xA9" + end, "\n\n",
       true},
      {"between.docx", end + std::string(OFFICE_PART_LIMIT, ' ') + end, "\n\n", true},
      {"whole.docx", end + std::string(OFFICE_PART_LIMIT - 2 * end.size(), ' ') + end, "\n\n\n", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_zip(dir / c.name, {{"word/document.xml", c.part}});
    auto file = platform::open_for_parsing(dir / c.name);
    ASSERT_TRUE(file.ok());
    bool cut = false;
    EXPECT_EQ(text_of(read_office_text(*file, {"word/document.xml"}, "w:t", "w:p", &cut)), c.text);
    EXPECT_EQ(cut, c.cut);
    // Without the question, the same text.
    EXPECT_EQ(text_of(read_word(dir / c.name)), c.text);
  }
}

TEST(DecodeXmlEntities, References) {
  const std::pair<std::string, std::string> cases[] = {
      {"&#65;&#x42;&#x1F600;", "AB\xF0\x9F\x98\x80"},
      {"a&#xD800;b&#99999999999999999999999;c", "abc"},
      {"&#x110000;&#0065;", "A"},
      {"&#X41;&AMP;&amp", "&#X41;&AMP;&amp"},
      {"&amp;lt; &lt;&gt;&quot;&apos;", "&lt; <>\"'"},
      {"& &#; &#x; &#12a;", "& &#; &#x; &#12a;"},
      {"&#xaB;", "\xC2\xAB"},
      {"no refs", "no refs"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(decode_xml_entities(in), out) << in;
  EXPECT_EQ(decode_xml_entities("&#0;"), std::string(1, '\0'));
}

}  // namespace
}  // namespace tarnel::extract
