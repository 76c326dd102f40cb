#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/unicode.h"
#include "documents.h"

namespace tarnel::unicode {
namespace {

TEST(Unicode, FullCaseMappingChangesLengths) {
  struct Case {
    const char* text;
    const char* lower;
    const char* upper;
  } cases[] = {
      {"Invoice", "invoice", "INVOICE"},
      {"Straße", "straße", "STRASSE"},
      {"ẞ", "ß", "ẞ"},
      {"İstanbul", "i̇stanbul", "İSTANBUL"},  // root locale: I with dot keeps its dot
      {"ΟΔΟΣ", "οδος", "ΟΔΟΣ"},              // final sigma
      {"Émetteur", "émetteur", "ÉMETTEUR"},
      {"請求書", "請求書", "請求書"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(to_lower(c.text), c.lower) << c.text;
    EXPECT_EQ(to_upper(c.text), c.upper) << c.text;
  }
}

TEST(Unicode, Properties) {
  struct Case {
    char32_t cp;
    bool alpha, numeric, space;
  } cases[] = {
      {U'a', true, false, false},       {U'7', false, true, false},      {U' ', false, false, true},
      {U'é', true, false, false},       {U'請', true, false, false},     {U'ー', true, false, false},
      {U'²', false, true, false},       {U'Ⅻ', true, true, false},       {U'\u3000', false, false, true},
      {U'\u00a0', false, false, true},  {U'\u202f', false, false, true}, {U'_', false, false, false},
      {U'\u200b', false, false, false},  // zero-width space is not White_Space
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_alphabetic(c.cp), c.alpha) << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(is_numeric(c.cp), c.numeric) << static_cast<uint32_t>(c.cp);
    EXPECT_EQ(is_white_space(c.cp), c.space) << static_cast<uint32_t>(c.cp);
  }
  EXPECT_TRUE(is_lowercase(U'ß'));
  EXPECT_FALSE(is_lowercase(U'請'));
  EXPECT_TRUE(is_uppercase(U'É'));
}

TEST(Unicode, DecodingAndBoundaries) {
  std::string s = "aé請😀";
  EXPECT_EQ(char_count(s), 4u);
  EXPECT_EQ(decode(s, 1).cp, U'é');
  EXPECT_EQ(decode(s, 3).len, 3u);
  EXPECT_EQ(decode_before(s, s.size()).cp, U'😀');
  EXPECT_EQ(decode_before(s, 3).cp, U'é');
  EXPECT_FALSE(is_char_boundary(s, 2));
  EXPECT_TRUE(is_char_boundary(s, 3));
  EXPECT_FALSE(is_char_boundary(s, 99));
  EXPECT_EQ(decode("\xFFx", 0).cp, 0xFFFDu);
  std::string out;
  for (char32_t cp : {U'a', U'é', U'請', U'😀'}) append_utf8(out, cp);
  EXPECT_EQ(out, s);
}

TEST(Unicode, LetterCountInAnyScript) {
  EXPECT_EQ(letter_count("Ab 12,3 -- !"), 2u);
  EXPECT_EQ(letter_count("\xD0\x90\xD0\xB1"), 2u);   // Cyrillic
  EXPECT_EQ(letter_count("\xC3\xA9t\xC3\xA9"), 3u);  // été
  EXPECT_EQ(letter_count("\xC2\xAA"), 1u);           // U+00AA counts
  EXPECT_EQ(letter_count("\xC2\xB2\xC2\xBD \xE2\x82\xAC"), 0u);
  EXPECT_EQ(letter_count("\xE6\x97\xA5\xE6\x9C\xAC"), 2u);  // 日本
}

TEST(Unicode, TrimAndSplitOnUnicodeWhiteSpace) {
  EXPECT_EQ(trim("\u3000 a b\u00a0\t"), "a b");
  EXPECT_EQ(trim(" \u2003 "), "");
  std::vector<std::string_view> words = split_white(" one\u00a0two  three\u3000");
  EXPECT_EQ(words, (std::vector<std::string_view>{"one", "two", "three"}));
  EXPECT_TRUE(split_white("  ").empty());
}

// Every direction control shown as the visible mark, and nothing else
// changed: the other invisible characters (a joiner, a soft hyphen) and
// right-to-left letters keep their place.
TEST(Unicode, DirectionControlsAreConfinedToAVisibleMark) {
  const std::string mark = "\uFFFD";
  struct Case {
    std::string text, shown;
  } cases[] = {
      {"Invoice_\u202Efdp.exe", "Invoice_" + mark + "fdp.exe"},
      {"\u202A\u202B\u202C\u202D\u202E\u2066\u2067\u2068\u2069\u200E\u200F\u061C",
       [&] {
         std::string all;
         for (int i = 0; i < 12; ++i) all += mark;
         return all;
       }()},
      {"a\u200Db\u00ADc \u05E9\u05DC\u05D5\u05DD", "a\u200Db\u00ADc \u05E9\u05DC\u05D5\u05DD"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(confine_direction_controls(c.text), c.shown) << c.text;
}

// The ranges of code points `invisible` takes, as the shared list writes
// them ("00AD", "115F..1160").
std::vector<std::string> invisible_ranges(bool (*invisible)(char32_t)) {
  std::vector<std::string> out;
  const auto hex = [](uint32_t cp) {
    std::ostringstream s;
    s << std::uppercase << std::hex;
    s.width(4);
    s.fill('0');
    s << cp;
    return s.str();
  };
  int64_t start = -1;
  for (uint32_t cp = 0; cp <= 0x110000; ++cp) {
    const bool taken = cp < 0x110000 && !(cp >= 0xD800 && cp <= 0xDFFF) && invisible(cp);
    if (taken && start < 0) start = cp;
    if (!taken && start >= 0) {
      const uint32_t first = static_cast<uint32_t>(start);
      out.push_back(first == cp - 1 ? hex(first) : hex(first) + ".." + hex(cp - 1));
      start = -1;
    }
  }
  return out;
}

// The back end's rule is the page's: both are held against one list of the
// code points they take, so a character one side hides and the other shows
// (or writes raw into a log mark) fails here or in the page's tests.
TEST(Unicode, TheInvisibleCharactersAreTheListThePageHoldsToo) {
  std::ifstream in(tarnel::test::fixtures_dir() / "unicode" / "invisible_characters.txt");
  ASSERT_TRUE(in.good());
  std::vector<std::string> listed;
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line[0] != '#') listed.push_back(line);
  EXPECT_EQ(invisible_ranges(is_invisible_character), listed);
}

// The invisible characters are the format characters, the other
// default-ignorable ones and the line and paragraph separators; a format
// character with a glyph, a blank and a variation selector are drawn and
// stay.
TEST(Unicode, InvisibleCharactersAreConfinedToAVisibleMarkAndCounted) {
  const std::string mark = "\uFFFD";
  struct Case {
    std::string text, shown;
    size_t count;
  } cases[] = {
      {"Ac\u200Bme\u2060 Corp", "Ac" + mark + "me" + mark + " Corp", 2},
      {"Invoice.pdf\u2029.exe a\u2028b", "Invoice.pdf" + mark + ".exe a" + mark + "b", 2},
      {"\uFEFF\u200C\u200D\u00AD\u180E\u2064\u206F\uFFFB", std::string(), 8},
      {"\U000E0001\U000E0041\U000E007F\U0001D173\U0001BCA0", std::string(), 5},
      {"\u034F\u3164\u115F\u1160\uFFA0\u17B4", std::string(), 6},
      {"Invoice_\u202Efdp.exe", "Invoice_" + mark + "fdp.exe", 1},
      {"\u0600\u06DD\u0661 \u00A0 \u2764\uFE0F \u05E9\u05DC\u05D5\u05DD", "", 0},
      {"", "", 0},
  };
  for (Case& c : cases) {
    if (c.shown.empty() && c.count > 0)
      for (size_t i = 0; i < c.count; ++i) c.shown += mark;
    if (c.count == 0) c.shown = c.text;
    EXPECT_EQ(confine_invisible_characters(c.text), c.shown) << c.text;
    EXPECT_EQ(count_invisible_characters(c.text), c.count) << c.text;
  }
  // The rule for rules' texts stays the direction controls alone.
  EXPECT_EQ(confine_direction_controls("a\u200Bb"), "a\u200Bb");
}

}  // namespace
}  // namespace tarnel::unicode
