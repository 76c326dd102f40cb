// Word, slide and OpenDocument text from real ZIP archives: runs, paragraph
// ends, tabs and breaks, entities, what a document does not show, the main
// part its package names, password-protected files, missing parts, the
// entry and part caps and the UTF-8 check.
#include "extract/office_text.h"

#include <gtest/gtest.h>

#include "temp_dir.h"
#include "xls_writer.h"
#include "zip_writer.h"

namespace tarnel::extract {
namespace {

std::string word_xml(const std::string& body) {
  return "<?xml version=\"1.0\"?><w:document "
         "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body>" +
         body + "</w:body></w:document>";
}

std::variant<std::string, OfficeFailure> read_word(const std::filesystem::path& p) {
  return read_office_text(p, OfficeDocument::Word);
}

std::variant<std::string, OfficeFailure> read_odt(const std::filesystem::path& p) {
  auto file = platform::open_for_parsing(p);
  if (!file.ok()) return OfficeFailure{"could not open"};
  return read_odf_text(*file);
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
                             "<w:p><w:r><w:t>In</w:t></w:r><w:r><w:t\nxml:space=\"preserve\">voice"
                             "</w:t></w:r><w:r><w:t/></w:r></w:p>"
                             "<w:p><w:r><w:t xml:space=\"preserve\"> A &amp; B </w:t></w:r></w:p>"
                             "<w:p><w:r><w:t>&#0;x</w:t></w:r></w:p>")}});
  std::string text = text_of(read_word(path));
  EXPECT_EQ(text, std::string("Hello\nWorld\nInvoice\n A & B \n\0x\n\n", 32));
}

TEST(OfficeText, SlidesInOrderSkippingMissingOnes) {
  test::TempDir dir;
  auto slide = [](const std::string& t) {
    return "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:p=\"p\"><a:p><a:r>"
           "<a:t>" +
           t + "</a:t></a:r></a:p></p:sld>";
  };
  auto path = dir / "deck.pptx";
  test::write_zip(path, {{"ppt/slides/slide3.xml", slide("Three")},
                         {"ppt/slides/slide1.xml", slide("One")},
                         {"ppt/slides/slide4.xml", slide("Four")}});
  EXPECT_EQ(text_of(read_office_text(path, OfficeDocument::Slides)), "One\n\nThree\n\n");
}

// A presentation's slides are those its main part lists, in its order and
// whatever their parts are called: the first three entries of the list,
// one whose part is missing giving nothing, the fourth never read.
TEST(OfficeText, SlidesAreThoseThePresentationListsInItsOrder) {
  test::TempDir dir;
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const auto slide = [](const std::string& t) {
    return "<p:sld xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" xmlns:p=\"p\"><a:p><a:r>"
           "<a:t>" +
           t + "</a:t></a:r></a:p></p:sld>";
  };
  // The deck's main part, listing its slides by relationship id in the
  // order shown.
  const auto deck = [&](const std::vector<std::string>& ids) {
    std::string list;
    for (size_t i = 0; i < ids.size(); ++i)
      list += "<p:sldId id=\"" + std::to_string(256 + i) + "\" r:id=\"" + ids[i] + "\"/>";
    return "<p:presentation xmlns:p=\"http://schemas.openxmlformats.org/presentationml/2006/main\" "
           "xmlns:r=\"" +
           rel +
           "\"><p:sldMasterIdLst><p:sldMasterId id=\"2147483648\" r:id=\"rIdM\"/></p:sldMasterIdLst>"
           "<p:sldIdLst>" +
           list + "</p:sldIdLst></p:presentation>";
  };
  const auto rels = [&](const std::vector<std::pair<std::string, std::string>>& targets) {
    std::string out =
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (const auto& [id, target] : targets)
      out += "<Relationship Id=\"" + id + "\" Type=\"" + rel + (id == "rIdM" ? "/slideMaster" : "/slide") +
             "\" Target=\"" + target + "\"/>";
    return out + "</Relationships>";
  };
  const std::string package =
      "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\"><Relationship "
      "Id=\"rId1\" Type=\"" +
      rel + "/officeDocument\" Target=\"ppt/deck.xml\"/></Relationships>";
  const test::ZipMembers slides = {
      {"ppt/slides/intro.xml", slide("Intro")},     {"ppt/slides/slide1.xml", slide("Second")},
      {"ppt/slides/slide5.xml", slide("Third")},    {"ppt/slides/slide2.xml", slide("Fourth")},
      {"ppt/slides/slide3.xml", slide("Unlisted")}, {"ppt/slideMasters/slideMaster1.xml", slide("Master")}};
  const auto deck_rels = rels({{"rIdM", "slideMasters/slideMaster1.xml"},
                               {"rId1", "slides/slide1.xml"},
                               {"rId2", "/ppt/slides/slide5.xml"},
                               {"rId3", "slides/intro.xml"},
                               {"rId4", "slides/slide2.xml"},
                               {"rId5", "slides/gone.xml"}});
  struct Case {
    const char* name;
    std::vector<std::string> order;
    std::string text;
  };
  const Case cases[] = {
      {"reordered", {"rId3", "rId1", "rId2", "rId4"}, "Intro\n\nSecond\n\nThird\n\n"},
      {"a listed part missing", {"rId1", "rId5", "rId4", "rId2"}, "Second\n\nFourth\n\n"},
      {"an entry naming the master", {"rIdM", "rId4", "rId2", "rId1"}, "Fourth\n\nThird\n\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::ZipMembers members = slides;
    members.emplace_back("_rels/.rels", package);
    members.emplace_back("ppt/deck.xml", deck(c.order));
    members.emplace_back("ppt/_rels/deck.xml.rels", deck_rels);
    test::write_zip(dir / "deck.pptx", members);
    EXPECT_EQ(text_of(read_office_text(dir / "deck.pptx", OfficeDocument::Slides)), c.text);
  }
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
  EXPECT_EQ(text_of(read_office_text(dir / "bad.pptx", OfficeDocument::Slides)),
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
  const std::string start = "<w:body><w:p/>", end = "<w:p/>";
  struct Case {
    const char* name;
    std::string part;
    std::string text;
    bool cut;
  };
  const Case cases[] = {
      // The limit falls between the two bytes of "é".
      {"inside.docx", start + std::string(OFFICE_PART_LIMIT - start.size() - 1, ' ') + "\xC3\xA9" + end,
       "\n\n", true},
      {"between.docx", start + std::string(OFFICE_PART_LIMIT - start.size(), ' ') + end, "\n\n", true},
      {"whole.docx", start + std::string(OFFICE_PART_LIMIT - start.size() - end.size(), ' ') + end, "\n\n\n",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::write_zip(dir / c.name, {{"word/document.xml", c.part}});
    auto file = platform::open_for_parsing(dir / c.name);
    ASSERT_TRUE(file.ok());
    bool cut = false;
    EXPECT_EQ(text_of(read_office_text(*file, OfficeDocument::Word, &cut)), c.text);
    EXPECT_EQ(cut, c.cut);
    // Without the question, the same text.
    EXPECT_EQ(text_of(read_word(dir / c.name)), c.text);
  }
}

// What a Word paragraph shows: a tab or a break keeps the words on either
// side apart, a paragraph's tab stops are no tabs, a text box reads once
// (not again from the copy kept for older programs) on a line of its own,
// and tracked deletions, moved-away text and field instructions are left
// out.
TEST(OfficeText, WordTextIsWhatTheDocumentShows) {
  const std::string box = "<w:p><w:r><w:t>Boxed</w:t></w:r></w:p>";
  const std::pair<std::string, std::string> cases[] = {
      {"<w:p><w:r><w:t>Total due:</w:t><w:tab/><w:t>GBP 120.00</w:t></w:r></w:p>",
       "Total due:\tGBP 120.00\n"},
      {"<w:p><w:r><w:t>17,54</w:t><w:br/><w:t>232,00</w:t><w:cr/><w:t>3,50</w:t>"
       "<w:br w:type=\"page\"/></w:r></w:p>",
       "17,54\n232,00\n3,50\n\n"},
      {"<w:p><w:pPr><w:tabs><w:tab w:val=\"left\" "
       "w:pos=\"720\"/></w:tabs></w:pPr><w:r><w:t>A</w:t></w:r></w:p>",
       "A\n"},
      {"<w:p><w:r><w:t>Before</w:t></w:r><w:r><mc:AlternateContent><mc:Choice Requires=\"wps\"><w:drawing>"
       "<wps:txbx><w:txbxContent>" +
           box +
           "</w:txbxContent></wps:txbx></w:drawing></mc:Choice><mc:Fallback><w:pict><v:textbox>"
           "<w:txbxContent>" +
           box +
           "</w:txbxContent></v:textbox></w:pict></mc:Fallback></mc:AlternateContent></w:r>"
           "<w:r><w:t>after</w:t></w:r></w:p>",
       "Before\nBoxed\nafter\n"},
      {"<w:p><w:ins><w:r><w:t>new</w:t></w:r></w:ins><w:del><w:r><w:delText>old</w:delText></w:r></w:del>"
       "<w:moveFrom><w:r><w:t>moved</w:t></w:r></w:moveFrom><w:r><w:instrText>PAGE</w:instrText></w:r>"
       "<w:r><w:t> 3</w:t></w:r></w:p><w:p><w:moveTo><w:r><w:t>moved</w:t></w:r></w:moveTo></w:p>",
       "new 3\nmoved\n"},
  };
  for (const auto& [body, text] : cases) EXPECT_EQ(word_part_text(word_xml(body)), text) << body;
  // The namespace decides, not the prefix a writer chose.
  EXPECT_EQ(
      word_part_text("<x:document xmlns:x=\"http://schemas.openxmlformats.org/wordprocessingml/2006/"
                     "main\"><x:body><x:p><x:r><x:t>Hi</x:t><x:tab/></x:r></x:p></x:body></x:document>"),
      "Hi\t\n");
}

// The body is the part the package's relationships name; without them, or
// when they name a part that is not there, the usual one.
TEST(OfficeText, WordBodyIsThePartThePackageNames) {
  test::TempDir dir;
  const auto rels = [](const std::string& target) {
    return "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
           "<Relationship Id=\"rId2\" Type=\"http://schemas.openxmlformats.org/package/2006/relationships/"
           "metadata/core-properties\" Target=\"docProps/core.xml\"/>"
           "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
           "relationships/officeDocument\" Target=\"" +
           target + "\"/></Relationships>";
  };
  const auto body = [](const std::string& t) {
    return word_xml("<w:p><w:r><w:t>" + t + "</w:t></w:r></w:p>");
  };
  test::write_zip(dir / "renamed.docx", {{"_rels/.rels", rels("word/document2.xml")},
                                         {"word/document2.xml", body("Main")},
                                         {"word/document.xml", body("Stale")}});
  test::write_zip(dir / "absolute.docx",
                  {{"_rels/.rels", rels("/word/main.xml")}, {"word/main.xml", body("Abs")}});
  test::write_zip(dir / "dangling.docx",
                  {{"_rels/.rels", rels("word/gone.xml")}, {"word/document.xml", body("Usual")}});
  EXPECT_EQ(text_of(read_word(dir / "renamed.docx")), "Main\n\n");
  EXPECT_EQ(text_of(read_word(dir / "absolute.docx")), "Abs\n\n");
  EXPECT_EQ(text_of(read_word(dir / "dangling.docx")), "Usual\n\n");
}

// A part is read as written: a markup fault keeps what came before it and
// what can be read after it, a part in another encoding is decoded as it
// declares, and a package whose main part is no Word body says so.
TEST(OfficeText, PartsAreReadAsWritten) {
  test::TempDir dir;
  const std::string para = "<w:p><w:r><w:t>";
  test::write_zip(
      dir / "fault.docx",
      {{"word/document.xml", word_xml(para + "before</w:t></w:r></w:p>" + para +
                                      "x</w:tt></w:r></w:p><w:p><w:r><w:t>after</w:t></w:r></w:p>")}});
  EXPECT_EQ(text_of(read_word(dir / "fault.docx")), "before\nx\nafter\n\n");
  test::write_zip(
      dir / "latin.docx",
      {{"word/document.xml",
        "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><w:document "
        "xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r>"
        "<w:t>M\xFCller Gr\xF6\xDF"
        "e</w:t></w:r></w:p></w:body></w:document>"}});
  EXPECT_EQ(text_of(read_word(dir / "latin.docx")), "M\u00FCller Gr\u00F6\u00DFe\n\n");
  const std::string types =
      "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Override "
      "PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument.";
  test::write_zip(dir / "theme.docx", {{"[Content_Types].xml", types + "theme+xml\"/></Types>"},
                                       {"word/document.xml",
                                        "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
                                        "main\"><a:themeElements/></a:theme>"}});
  test::write_zip(dir / "drawing.docx",
                  {{"word/document.xml",
                    "<a:theme xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/"
                    "main\"><a:t>no body</a:t></a:theme>"}});
  test::write_zip(dir / "typed.docx",
                  {{"[Content_Types].xml", types + "wordprocessingml.document.main+xml\"/></Types>"},
                   {"word/document.xml", word_xml(para + "typed</w:t></w:r></w:p>")}});
  for (const char* name : {"theme.docx", "drawing.docx"})
    EXPECT_EQ(text_of(read_word(dir / name)),
              "FAIL: The document is damaged or not the format its name says.")
        << name;
  EXPECT_EQ(text_of(read_word(dir / "typed.docx")), "typed\n\n");

  const std::string odf_start =
      "<office:document-content xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body><office:text>";
  EXPECT_EQ(odf_content_text(odf_start + "<text:p>one</text:p><text:p>two</text:q><text:p>three</text:p>" +
                                 "</office:text></office:body></office:document-content>",
                             1 << 20),
            "one\ntwo\nthree\n\n");
  // Spaces count against the bound as they are added, whatever the part's
  // size: the words before them stay.
  std::string many;
  for (int i = 0; i < 1000; ++i) many += "<text:s text:c=\"1000000000\"/>";
  bool cut = false;
  const std::string spaced =
      odf_content_text(odf_start + "<text:p>words" + many + "</text:p></office:text>", 100, &cut);
  EXPECT_EQ(spaced, "words" + std::string(95, ' '));
  EXPECT_TRUE(cut);
}

// What an OpenDocument text shows: spaces as many as text:s counts, tabs
// and line breaks; no tracked changes (their authors, dates and deleted
// text), no comments, no picture names; a footnote on its own line after
// its paragraph; a frame's text on a line of its own.
TEST(OfficeText, OdfTextIsWhatTheDocumentShows) {
  const std::string content =
      "<?xml version=\"1.0\"?><office:document-content "
      "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
      "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
      "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
      "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" "
      "xmlns:dc=\"http://purl.org/dc/elements/1.1/\"><office:body><office:text>\n  "
      "<text:tracked-changes><text:changed-region text:id=\"c1\"><text:deletion><office:change-info>"
      "<dc:creator>Reviewer Ann</dc:creator><dc:date>2024-05-01T10:00:00</dc:date></office:change-info>"
      "<text:p>deleted words</text:p></text:deletion></text:changed-region></text:tracked-changes>\n  "
      "<text:h>Total<text:s text:c=\"3\"/>due:<text:tab/>GBP 120.00</text:h>\n  "
      "<text:p>See the footnote<text:note "
      "text:note-class=\"footnote\"><text:note-citation>1</text:note-citation>"
      "<text:note-body><text:p>A footnote?</text:p></text:note-body></text:note> here"
      "<office:annotation><dc:creator>Bob</dc:creator><text:p>a comment</text:p></office:annotation>"
      "<text:change text:change-id=\"c1\"/>.<text:line-break/>Next   line</text:p>\n  "
      "<text:p>Logo<draw:frame draw:name=\"Image1\"><draw:image><svg:title>logo.png</svg:title>"
      "<office:binary-data>iVBORw0KGgo=</office:binary-data></draw:image></draw:frame>"
      "<draw:frame><draw:text-box><text:p>Framed</text:p></draw:text-box></draw:frame> end</text:p>"
      "</office:text></office:body></office:document-content>";
  EXPECT_EQ(
      odf_content_text(content, 1 << 20),
      "Total   due:\tGBP 120.00\nSee the footnote here.\nNext line\n1 A footnote?\nLogo\nFramed\nend\n");
  // Counted spaces never make the text longer than allowed.
  bool cut = false;
  const std::string spaces = "<office:text><text:p>a<text:s text:c=\"99999999\"/>b</text:p></office:text>";
  EXPECT_EQ(odf_content_text(spaces, 10, &cut), "a" + std::string(9, ' '));
  EXPECT_TRUE(cut);
}

// A document saved with a password says so: an Office Open XML one is a
// compound file of the encrypted package, an OpenDocument one's manifest
// marks its content as encrypted. A compound file that is no such package
// is no Office Open XML file.
TEST(OfficeText, PasswordProtectedDocumentsSayTheyAre) {
  test::TempDir dir;
  test::xls::write_two_streams(dir / "locked.docx", {"EncryptionInfo", std::string(200, '\x04')},
                               {"EncryptedPackage", std::string(5000, '\x5A')});
  test::xls::write_two_streams(dir / "locked.pptm", {"EncryptionInfo", std::string(200, '\x04')},
                               {"EncryptedPackage", std::string(5000, '\x5A')});
  test::xls::write_two_streams(dir / "word97.docm", {"WordDocument", std::string(600, '\x01')},
                               {"1Table", std::string(100, '\x02')});
  test::xls::write_two_streams(dir / "deck97.pptx", {"PowerPoint Document", std::string(600, '\x01')},
                               {"Current User", std::string(100, '\x02')});
  test::xls::write_two_streams(dir / "other.docx", {"Contents", std::string(600, '\x01')},
                               {"1Table", std::string(100, '\x02')});
  const std::string manifest =
      "<manifest:manifest xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"application/"
      "vnd.oasis.opendocument.text\"/><manifest:file-entry manifest:full-path=\"content.xml\" "
      "manifest:media-type=\"text/xml\"><manifest:encryption-data manifest:checksum-type=\"SHA1/1K\" "
      "manifest:checksum=\"x\"><manifest:algorithm manifest:algorithm-name=\"Blowfish CFB\" "
      "manifest:initialisation-vector=\"y\"/></manifest:encryption-data></manifest:file-entry>"
      "</manifest:manifest>";
  test::write_zip(dir / "locked.odt", {{"mimetype", "application/vnd.oasis.opendocument.text"},
                                       {"META-INF/manifest.xml", manifest},
                                       {"content.xml", "\x8F\x13 encrypted bytes \xF1"}});
  EXPECT_EQ(text_of(read_word(dir / "locked.docx")), "FAIL: The document is password-protected.");
  EXPECT_EQ(text_of(read_odt(dir / "locked.odt")), "FAIL: The document is password-protected.");
  EXPECT_EQ(text_of(read_office_text(dir / "locked.pptm", OfficeDocument::Slides)),
            "FAIL: The document is password-protected.");
  // An older document under a newer name is told as what it is.
  EXPECT_EQ(text_of(read_word(dir / "word97.docm")), "FAIL: " + std::string(OLDER_OFFICE_MESSAGE));
  EXPECT_EQ(text_of(read_office_text(dir / "deck97.pptx", OfficeDocument::Slides)),
            "FAIL: " + std::string(OLDER_OFFICE_MESSAGE));
  EXPECT_EQ(text_of(read_word(dir / "other.docx")), "FAIL: The document is damaged or not an Office file.");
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
