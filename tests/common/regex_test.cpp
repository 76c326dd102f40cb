/*
 * Checks the regex wrapper from compilation through single and repeated matching to its use by
 * several threads. Patterns that must compile go through one helper and plain yes-or-no matches
 * through another; the tests of limits and refusals look at the returned results themselves, since
 * there an error is the expected answer. Texts are UTF-8 and positions are byte offsets, which
 * matters wherever a letter takes more than one byte.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <thread>

#include "common/regex.h"

namespace tarnel {
namespace {

// For patterns that have to compile. The expectation records a failure but does not stop, and the
// value is taken regardless, so a pattern meant to be refused must call Regex::compile itself.
Regex re(std::string_view pattern) {
  auto r = Regex::compile(pattern);
  EXPECT_TRUE(r.ok()) << pattern << ": " << (r.ok() ? "" : r.error().message());
  return std::move(r).value();
}

// An error while matching fails the test as well as giving false, so a case that expects no match
// cannot pass because the match broke down.
bool matches(const Regex& r, std::string_view text) {
  auto m = r.is_match(text);
  EXPECT_TRUE(m.ok());
  return m.ok() && *m;
}

TEST(Regex, UnicodeClassesBoundariesAndCaseFolding) {
  struct Case {
    const char* pattern;
    const char* text;
    bool match;
  } cases[] = {
      {"\\bdate\\b", "update", false},
      {"\\bdate\\b", "(date)", true},
      {"\\bcafé\\b", "un café noir", true},
      {"\\bcaf\\b", "café", false},  // é is a word character
      {"^\\d+$", "٣٤", true},        // Arabic-Indic digits are \d
      {"a\\sb", "a\u00a0b", true},   // no-break space is \s
      {"a\\sb", "a\u3000b", true},
      {"(?i)^école$", "ÉCOLE", true},
      {"(?i)^straße$", "STRASSE", false},  // simple folding only
      {"(?i)^δ$", "Δ", true},
      {"[A-Z]", "a", false},  // case-sensitive by default
      {"\\x{202f}", "1\u202f234", true},
      {"\\p{Lu}\\p{L}", "Berlin", true},
      {"\\p{Lu}\\p{L}", "berlin", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(matches(re(c.pattern), c.text), c.match) << c.pattern << " / " << c.text;
}

TEST(Regex, ExtendedModeCompilesAsWritten) {
  // Blanks and # comments in the pattern are ignored, and a comment runs to the end of its line.
  // Without the \n after "# Canada" the US alternative would become part of that comment.
  Regex r =
      re("(?x)\n"
         "  \\b[A-Z]\\d[A-Z]\\s?\\d[A-Z]\\d\\b   # Canada\n"
         "| \\b[A-Z]{2}\\s+\\d{5}(?:-\\d{4})?\\b # US\n");
  EXPECT_TRUE(matches(r, "Ottawa ON K1A 0B1"));
  EXPECT_TRUE(matches(r, "NY 10001-1234"));
  EXPECT_FALSE(matches(r, "k1a 0b1"));
}

TEST(Regex, CapturesAndAbsentGroups) {
  Regex r = re("(\\d+)(?:-(x))?(y)?");
  auto m = r.find(std::string_view("ab 12-x"));
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->has_value());
  const RegexMatch& g = **m;
  // In "ab 12-x" the match "12-x" starts at byte 3 and ends before byte 7. Group 3 took no part,
  // so it is absent rather than empty, yet it still counts among the three groups.
  EXPECT_EQ(g.start(), 3u);
  EXPECT_EQ(g.end(), 7u);
  EXPECT_EQ(g.str(1), "12");
  EXPECT_EQ(g.group(2), std::optional<std::string_view>("x"));
  EXPECT_FALSE(g.has(3));
  EXPECT_EQ(g.group(3), std::nullopt);
  EXPECT_EQ(r.capture_count(), 3u);
}

TEST(Regex, FindAllIsLeftmostFirstAndNonOverlapping) {
  struct Case {
    const char* pattern;
    const char* text;
    std::vector<std::string> found;
  } cases[] = {
      {"sep|september", "september sep", {"sep", "sep"}},  // first alternative wins
      {"september|sep", "september sep", {"september", "sep"}},
      {"aa", "aaaaa", {"aa", "aa"}},
      {"(?:^|\\D)(\\d)(?:\\D|$)", "1 2 3", {"1 ", " 3"}},  // the guard consumed the space before 2
      {"x*", "axb", {"", "x", "", ""}},                    // empty matches advance by a character
      {"é*", "aé", {"", "é", ""}},
  };
  // For "x*" on "axb" the matches are empty at 0, "x" at 1, empty at 2 before the b, and empty at
  // the end, 3. For the guarded digit, "1 " ends at byte 2, where the 2 has neither the start nor
  // an unused non-digit before it, so the next match is " 3".
  for (const auto& c : cases) {
    auto all = re(c.pattern).find_all(std::string_view(c.text));
    ASSERT_TRUE(all.ok());
    std::vector<std::string> got;
    for (const auto& m : *all) got.emplace_back(m.str());
    EXPECT_EQ(got, c.found) << c.pattern << " / " << c.text;
  }
}

TEST(Regex, StartOffsetSeesPrecedingText) {
  Regex r = re("\\bcat");
  auto m = r.find(std::string_view("concat cat"), 3);
  ASSERT_TRUE(m.ok());
  ASSERT_TRUE(m->has_value());
  EXPECT_EQ((*m)->start(), 7u);                         // "cat" at 3 follows a letter: no boundary
  EXPECT_FALSE(r.find(std::string_view("é"), 1).ok());  // inside a character
}

TEST(Regex, LimitsAreErrorsNotMisses) {
  // Nested repeats over forty a's and a final b can be split in exponentially many ways before the
  // match fails. The limits end that search with an error, which must not be mistaken for "no
  // match".
  auto r = Regex::compile("^(a+)+$", RegexLimits{.match_limit = 10'000, .depth_limit = 1'000});
  ASSERT_TRUE(r.ok());
  std::string text(40, 'a');
  text += 'b';
  auto m = r->is_match(std::string_view(text));
  ASSERT_FALSE(m.ok());
  EXPECT_NE(m.error().message().find("limit"), std::string::npos) << m.error().message();
  // The same regex still answers small inputs.
  auto small = r->is_match(std::string_view("aaa"));
  ASSERT_TRUE(small.ok());
  EXPECT_TRUE(*small);
}

TEST(Regex, RefusesBadPatternAndBadText) {
  auto bad = Regex::compile("(unclosed");
  ASSERT_FALSE(bad.ok());
  // "(unclosed" is nine bytes long, so offset 9 is the pattern's end, where the missing
  // parenthesis shows.
  EXPECT_NE(bad.error().message().find("offset 9"), std::string::npos) << bad.error().message();
  auto m = re("a").is_match(std::string_view("a\xFF"));
  EXPECT_FALSE(m.ok());
  EXPECT_FALSE(Utf8View::check("a\xFF").has_value());
}

TEST(Regex, EscapeMakesTextLiteral) {
  for (std::string text : {"a.b", "(x)|[y]", "1+1=2?", "c:\\dir", "a b#c", "été"}) {
    // Extended mode makes the test stricter: an unescaped blank in "a b#c" would be dropped, and
    // the # would turn the rest, the closing $ included, into a comment.
    Regex r = re("(?x)^" + regex_escape(text) + "$");
    EXPECT_TRUE(matches(r, text)) << text;
  }
  EXPECT_FALSE(matches(re("^" + regex_escape("a.b") + "$"), "axb"));
}

TEST(Regex, SharedBetweenThreads) {
  // One compiled Regex serves four threads with no lock around it. Every search must succeed and
  // read its own captures, which gives 4 x 2000 = 8000 hits.
  Regex r = re("(?i)\\b(\\d{4})-(\\d{2})\\b");
  std::vector<std::thread> threads;
  std::atomic<int> hits{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) {
        auto m = r.find(std::string_view("on 2024-03 and"));
        if (m.ok() && *m && (*m)->str(1) == "2024") ++hits;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(hits.load(), 8000);
}

// A match from a destructor that runs after the thread's own scratch is gone
// (as the crash report of a failure at exit does) once read freed memory;
// the sanitizer build catches that.
TEST(Regex, MatchesLateInTheThreadsExit) {
  Regex r = re("a+b");
  std::optional<bool> late;
  std::thread([&] {
    // Holds pointers into the test's frame. That works because join returns only after the
    // thread's thread_local objects are destroyed, while r and late still exist.
    struct AtExit {
      const Regex* r;
      std::optional<bool>* out;
      ~AtExit() {
        auto m = r->is_match(std::string_view("caab"));
        *out = m.ok() && *m;
      }
    };
    // Made before the scratch, so destroyed after it.
    thread_local AtExit at_exit{&r, &late};
    EXPECT_TRUE(matches(*at_exit.r, "ab"));
  }).join();
  // late is empty until the destructor assigns it, so this also proves that the late match ran.
  EXPECT_EQ(late, true);
}

}  // namespace
}  // namespace tarnel
