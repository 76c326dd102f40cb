// HTML, Markdown and text conversions, and reading a text file.
#include "convert/text_convert.h"

#include <gtest/gtest.h>

#include "temp_dir.h"

namespace tarnel::convert {
namespace {

// Pins the exact output of the conversions among HTML, Markdown and plain text, and what
// read_text_file makes of a file's bytes. Most tests hold a table of input and expected output,
// run each row through one function and print the input of a row that differs, so a new case is
// one more row. The HTML helpers return their strings directly, while the Markdown conversions and
// read_text_file return a result that is dereferenced for its value. The file test first writes
// its own bytes into a temporary directory.
TEST(HtmlToText, Cases) {
  struct Case {
    std::string html, text;
  } cases[] = {
      {"<P>One&nbsp;two</P><BR>", "One two\n"},
      {"<table><tr><td>a</td><td>b</td></tr><tr><td>c</td><td>d</td></tr></table>", "a b\n\nc d\n"},
      {"<html><head><title>T</title><style>p{}</style></head><body><script>x<y</script>Hi</body>", "Hi\n"},
      {"<HEAD><TITLE>t</TITLE></HeAd>text", "text\n"},
      {"before<style>p { color: red }<p>all gone", "before\n"},
      {"keep this < and not this", "keep this\n"},
      {"&amp;lt;b&amp;gt;", "&lt;b&gt;\n"},
      {"&lt;b&gt;bold?&lt;/b&gt;", "<b>bold?</b>\n"},
      {"one<p></p><p></p><p></p>two", "one\n\ntwo\n"},
      {"<p>  <br>  </p>", "\n"},
      {"", "\n"},
      {"<ul><li>x</li><li>y</li></ul>", "x\n\ny\n"},
      {"a \t\u00A0 b\r\nc", "a b\nc\n"},
      {"<!-- note -->Text<span>more</span>", "Textmore\n"},
      {"&#72;&#x49; &copy;", "HI &copy;\n"},
  };
  // Entities are decoded once, so an escaped ampersand followed by "lt;" gives the text "&lt;" and
  // not a bracket. The output ends in a newline even for empty input.
  for (const auto& c : cases) EXPECT_EQ(html_to_text(c.html), c.text) << c.html;
}

// One newline becomes a line break and two or more part paragraphs, so one and three blank lines
// between a and b give the same two paragraphs. CRLF counts as a newline but a lone CR stays in
// the text. A block of spaces alone yields no paragraph.
TEST(TextToHtml, ParagraphsAndEscaping) {
  struct Case {
    std::string text, html;
  } cases[] = {
      {"one\ntwo", "<p>one<br>\ntwo</p>"},
      {"a\n\nb", "<p>a</p>\n<p>b</p>"},
      {"a\n\n\nb", "<p>a</p>\n<p>b</p>"},
      {"a\n\n\n\nb", "<p>a</p>\n<p>b</p>"},
      {"a\r\n\r\nb\rc", "<p>a</p>\n<p>b\rc</p>"},
      {"5 < 6 & \"x\" > 'y'", "<p>5 &lt; 6 &amp; &quot;x&quot; &gt; 'y'</p>"},
      {"  spaced  \n\n   \n\n", "<p>  spaced  </p>"},
      {"", ""},
      {"\n\n\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(text_to_html(c.text), c.html) << c.text;
}

TEST(HtmlDocument, ExactFrame) {
  // The title is escaped but the body goes in as given, its bare ampersand included, so a caller
  // passes finished HTML there.
  EXPECT_EQ(
      html_document("A & B", "<p>x & y</p>"),
      "<!DOCTYPE html>\n<html>\n<head>\n<meta charset=\"utf-8\">\n<title>A &amp; B</title>\n</head>\n<body>\n"
      "<p>x & y</p>\n</body>\n</html>\n");
  // Text already escaped is escaped again, so each text must pass through here exactly once.
  EXPECT_EQ(escape_html("&lt;\"'"), "&amp;lt;&quot;'");
}

// Tables and strikethrough keep their source characters here. A raw HTML block vanishes with its
// content, while inline tags vanish alone and leave the words between them.
TEST(Markdown, ToText) {
  struct Case {
    std::string md, text;
  } cases[] = {
      {"# Title\n\nSome *emphasis* and **strong** text.\n", "Title\nSome emphasis and strong text.\n"},
      {"a\nb\n\nc", "a\nb\nc\n"},
      {"| a | b |\n|---|---|\n| 1 | 2 |\n", "| a | b |\n|---|---|\n| 1 | 2 |\n"},
      {"~~gone~~ stays", "~~gone~~ stays\n"},
      {"See [the site](https://example.com) ![pic](x.png)", "See the site pic\n"},
      {"- one\n- two\n\n> quoted", "one\ntwo\nquoted\n"},
      {"```\ncode line\n  indented\n```\nafter", "code line\n  indented\n\nafter\n"},
      {"<div>raw</div>\n\ntext <b>in</b>line", "text inline\n"},
      {"---\n\n`code` &amp; more", "code & more\n"},
      {"&copy; 2024 &euro;5 &#x41; &nosuchentity;", "\u00A9 2024 \u20AC5 A &nosuchentity;\n"},
      {"", "\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(*markdown_to_text(c.md), c.text) << c.md;
}

TEST(Markdown, ToHtmlWithTablesStrikethroughAndNoRawHtml) {
  const std::string table = *markdown_to_html("| a | b |\n|---|---|\n| 1 | 2 |\n");
  EXPECT_NE(table.find("<table>"), std::string::npos) << table;
  EXPECT_NE(table.find("<td>1</td>"), std::string::npos) << table;
  EXPECT_EQ(*markdown_to_html("~~gone~~"), "<p><del>gone</del></p>\n");
  // The script stands as a block of its own and the bold tag inside a line, so both kinds of raw
  // HTML are covered.
  const std::string raw = *markdown_to_html("<script>alert(1)</script>\n\nhi <b>x</b>");
  EXPECT_EQ(raw.find("<script>"), std::string::npos) << raw;
  EXPECT_EQ(raw.find("<b>"), std::string::npos) << raw;
  // Only the two extensions: no autolinks, no task lists.
  EXPECT_EQ(*markdown_to_html("www.example.com"), "<p>www.example.com</p>\n");
  EXPECT_EQ(markdown_to_html("- [ ] task")->find("checkbox"), std::string::npos);
}

// A refused target loses its link or image but keeps the visible text. The scheme is compared
// without regard to case and after entities are decoded, so "&#58;" counts as the colon. In
// "a/b:c" the colon follows a slash, so it ends no scheme and the target stays relative.
TEST(Markdown, ToHtmlWritesOnlySafeLinkTargets) {
  struct Case {
    std::string md, html;
  } cases[] = {
      {"[x](javascript:alert(1))", "<p>x</p>\n"},
      {"[x](JavaScript:alert(1) \"t\")", "<p>x</p>\n"},
      {"[x](javascript&#58;alert(1))", "<p>x</p>\n"},
      {"<javascript:alert(1)>", "<p>javascript:alert(1)</p>\n"},
      {"[*a* b](data:text/html,x) and [c](vbscript:x)", "<p><em>a</em> b and c</p>\n"},
      {"![pic](javascript:x)", "<p>pic</p>\n"},
      {"[![pic](data:image/png,x)](file:///etc/passwd)", "<p>pic</p>\n"},
      {"[x](https://a.example/p?q=1)", "<p><a href=\"https://a.example/p?q=1\">x</a></p>\n"},
      {"[x](HTTP://a.example)", "<p><a href=\"HTTP://a.example\">x</a></p>\n"},
      {"<mail@a.example>", "<p><a href=\"mailto:mail@a.example\">mail@a.example</a></p>\n"},
      {"[x](../doc.md#top)", "<p><a href=\"../doc.md#top\">x</a></p>\n"},
      {"[x](a/b:c)", "<p><a href=\"a/b:c\">x</a></p>\n"},
      {"![pic](img.png)", "<p><img src=\"img.png\" alt=\"pic\"></p>\n"},
      {"[x](javascript:y) [z](https://a.example)", "<p>x <a href=\"https://a.example\">z</a></p>\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(*markdown_to_html(c.md), c.html) << c.md;
}

TEST(ReadTextFile, DecodesAndReportsFailures) {
  test::TempDir dir;
  auto utf16 = dir / "u16.txt";
  // The length is given because the bytes hold NULs, at which a plain C string would end. The
  // literal is split after the mark because A is a hex digit and would be read as part of the
  // escape before it.
  test::write_file(utf16, std::string("\xFF\xFE"
                                      "A\0\xE9\0",
                                      6));
  auto r = read_text_file(utf16);
  ASSERT_TRUE(r.ok());
  // The mark FF FE declares little-endian UTF-16 and is not part of the text; 41 00 and E9 00
  // become A and U+00E9, the latter two bytes in UTF-8.
  EXPECT_EQ(*r, "A\xC3\xA9");
  // Bytes that are not UTF-8 and declare nothing are read in a legacy code
  // page; a UTF-8 mark declares UTF-8, where they become U+FFFD.
  auto legacy = dir / "legacy.txt";
  test::write_file(legacy, "ok\xFFok");
  EXPECT_EQ(*read_text_file(legacy), "ok\xC3\xBFok");
  auto bad = dir / "bad.txt";
  test::write_file(bad, "\xEF\xBB\xBFok\xFFok");
  EXPECT_EQ(*read_text_file(bad), "ok\xEF\xBF\xBDok");
  auto missing = read_text_file(dir / "missing.txt");
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().message(), "Couldn't read the file: No such file or directory (os error 2)");
  // 16 MiB are read whole; a larger file, as it is when it is opened, is
  // too large to convert rather than converted cut short.
  auto big = dir / "big.txt";
  test::write_file(big, std::string(MAX_TEXT_READ, 'x'));
  EXPECT_EQ(read_text_file(big)->size(), MAX_TEXT_READ);
  // Growing the file in place puts it 10 bytes over the limit without building a second large
  // string.
  std::filesystem::resize_file(big, MAX_TEXT_READ + 10);
  auto over = read_text_file(big);
  ASSERT_FALSE(over.ok());
  EXPECT_EQ(over.error().message(), "The file is larger than 16 MB, too large to convert.");
}

}  // namespace
}  // namespace tarnel::convert
