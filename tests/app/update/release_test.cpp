// Semantic versions as the updater compares them, and the release
// description as it is read: what counts as newer and which descriptions
// are refused with which sentence.
#include <gtest/gtest.h>

#include "app/update/update_version.h"
#include "app/update/updater.h"

namespace tarnel::app {
namespace {

TEST(SemVerTest, ParsesOnlySemanticVersions) {
  struct Case {
    const char* text;
    bool valid;
  };
  // A leading zero is refused in the main numbers and in a numeric pre-release part: "1.0.0-01"
  // fails while "1.0.0-0.3.7" passes. Empty parts fail, as in "1.0.0-a..b". The last row has a
  // number too large for 64 bits, which must be refused and not wrap round. Slashes are refused
  // too, which matters because the installer uses the version as a folder name.
  const Case cases[] = {
      {"0.1.7", true},       {"10.20.30", true},      {"1.0.0-alpha.1", true},
      {"1.0.0-0.3.7", true}, {"1.0.0+build.5", true}, {"1.0.0-rc.1+exp.sha.5114f85", true},
      {"1.0", false},        {"1.0.0.0", false},      {"01.0.0", false},
      {"1.0.0-01", false},   {"1.0.0-", false},       {"1.0.0+", false},
      {"1.0.0-a..b", false}, {"v1.0.0", false},       {"", false},
      {"../../x", false},    {"1.0.0/..", false},     {"1.0.0-a/b", false},
      {"1.0.0 ", false},     {"-1.0.0", false},       {"99999999999999999999.0.0", false},
  };
  for (const Case& c : cases) EXPECT_EQ(parse_semver(c.text).has_value(), c.valid) << c.text;
}

TEST(SemVerTest, PrecedenceFollowsTheRules) {
  // Each is below the next.
  const char* ordered[] = {"0.1.7-alpha",  "0.1.7-alpha.1", "0.1.7-alpha.beta", "0.1.7-beta",
                           "0.1.7-beta.2", "0.1.7-beta.11", "0.1.7-rc.1",       "0.1.7",
                           "0.1.8",        "0.2.0",         "0.10.0",           "1.0.0"};
  // Comparing neighbours covers the whole order. Numeric parts compare as numbers, so beta.2 is
  // below beta.11 and 0.2.0 below 0.10.0, though text order would say otherwise. A number ranks
  // below a word, and a pre-release below its release.
  for (size_t i = 0; i + 1 < std::size(ordered); ++i) {
    auto a = parse_semver(ordered[i]);
    auto b = parse_semver(ordered[i + 1]);
    ASSERT_TRUE(a && b);
    EXPECT_LT(compare_semver(*a, *b), 0) << ordered[i] << " < " << ordered[i + 1];
    // The reversed call catches a comparison that is right in one direction only.
    EXPECT_GT(compare_semver(*b, *a), 0) << ordered[i + 1] << " > " << ordered[i];
  }
  // Build metadata takes no part in precedence, so versions that differ only after the "+" compare
  // as equal.
  EXPECT_EQ(compare_semver(*parse_semver("1.0.0+a"), *parse_semver("1.0.0+b")), 0);
}

TEST(ReleaseDescriptionTest, ReadsTheEntryOfThePlatform) {
  auto read = read_release_description(
      R"({"version":"0.2.0","notes":"Faster <b>OCR</b>","pub_date":"2026-01-01T00:00:00Z",
          "platforms":{"linux-x86_64":{"url":"https://h/p.tar.gz","signature":"c2ln"},
                       "windows-x86_64":{"url":"https://h/w.exe","signature":"dw=="}}})",
      "linux-x86_64");
  ASSERT_TRUE(read.ok()) << read.error().display();
  EXPECT_EQ(read->version, "0.2.0");
  // Notes come through as plain text with the markup untouched, so whoever shows them has to treat
  // the tags as text.
  EXPECT_EQ(read->notes, "Faster <b>OCR</b>");
  EXPECT_EQ(read->url, "https://h/p.tar.gz");
  // The signature is still in its Base64 form here; reading a description neither decodes nor
  // checks it.
  EXPECT_EQ(read->signature, "c2ln");

  // The first round leaves the notes member out, the second sets it to null. Both must read as no
  // value, while a number such as 7 is refused in the test below.
  for (const char* notes : {"", R"("notes":null,)"}) {
    auto without = read_release_description(
        std::string("{") + notes +
            R"("version":"0.2.0","platforms":{"p":{"url":"https://h","signature":"s"}}})",
        "p");
    ASSERT_TRUE(without.ok()) << notes;
    EXPECT_FALSE(without->notes.has_value()) << notes;
  }
}

TEST(ReleaseDescriptionTest, RefusesBrokenDescriptions) {
  const std::string invalid(kInvalidReleaseText);
  struct Case {
    std::string body;
    std::string error;
  };
  // Every row but the last gets the same general sentence, whether the text is no JSON, a member
  // is missing or has the wrong type, or the version is not a semantic one. In the last row the
  // description is well formed but only has an entry for "q", so the error names the key that was
  // looked for, "p".
  const Case cases[] = {
      {"", invalid},
      // Nested past the bound that every JSON text from outside is held to.
      {R"({"version":"0.2.0","platforms":{"p":{"url":"https://h","signature":"s"}},"x":)" +
           std::string(200, '[') + std::string(200, ']') + "}",
       invalid},
      {"{\"version\":", invalid},
      {"[]", invalid},
      {R"({"platforms":{"p":{"url":"https://h","signature":"s"}}})", invalid},
      {R"({"version":"0.2.0"})", invalid},
      {R"({"version":2,"platforms":{"p":{"url":"https://h","signature":"s"}}})", invalid},
      {R"({"version":"0.2","platforms":{"p":{"url":"https://h","signature":"s"}}})", invalid},
      {R"({"version":"../0.2.0","platforms":{"p":{"url":"https://h","signature":"s"}}})", invalid},
      {R"({"version":"0.2.0","notes":7,"platforms":{"p":{"url":"https://h","signature":"s"}}})", invalid},
      {R"({"version":"0.2.0","platforms":{"p":{"signature":"s"}}})", invalid},
      {R"({"version":"0.2.0","platforms":{"p":{"url":"https://h"}}})", invalid},
      {R"({"version":"0.2.0","platforms":{"p":"https://h"}})", invalid},
      {R"({"version":"0.2.0","platforms":{"q":{"url":"https://h","signature":"s"}}})",
       "the platform `p` was not found in the response `platforms` object"},
  };
  for (const Case& c : cases) {
    auto read = read_release_description(c.body, "p");
    ASSERT_FALSE(read.ok()) << c.body;
    EXPECT_EQ(read.error().display(), c.error) << c.body;
  }
}

TEST(ReleaseDescriptionTest, PlatformKeyNamesTheBuildsArchitecture) {
#if defined(__x86_64__)
  // The exact key is fixed for x86-64 builds only; on other architectures just the "linux-" prefix
  // is checked.
  EXPECT_EQ(platform_key(), "linux-x86_64");
#else
  EXPECT_TRUE(platform_key().starts_with("linux-"));
#endif
}

}  // namespace
}  // namespace tarnel::app
