// The one free-name search: counters, links that hold a name, the path
// budget and Linux's 255 bytes per name.
#include "naming/free_name.h"

#include <gtest/gtest.h>

#include "common/file_names.h"
#include "naming/template.h"
#include "temp_dir.h"

namespace tarnel::naming {
namespace {

namespace fs = std::filesystem;

std::string repeat(std::string_view s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

TEST(FindFreeName, CountsUpPastTakenNamesAndLinks) {
  test::TempDir dir;
  EXPECT_EQ(find_free_name(dir.path(), "Invoice", "txt"), dir / "Invoice.txt");
  test::write_file(dir / "Invoice.txt", "a");
  EXPECT_EQ(find_free_name(dir.path(), "Invoice", "txt"), dir / "Invoice (2).txt");
  test::write_file(dir / "Invoice (2).txt", "b");
  EXPECT_EQ(find_free_name(dir.path(), "Invoice", "txt"), dir / "Invoice (3).txt");
  // The file being renamed may keep a name it already has.
  EXPECT_EQ(find_free_name(dir.path(), "Invoice", "txt",
                           [&](const fs::path& p) { return p == dir / "Invoice (2).txt"; }),
            dir / "Invoice (2).txt");
  // A dangling link still holds its name.
  fs::create_symlink(dir / "nowhere", dir / "Link.txt");
  EXPECT_EQ(find_free_name(dir.path(), "Link", "txt"), dir / "Link (2).txt");
  EXPECT_EQ(find_free_name(dir.path(), "README", ""), dir / "README");
}

TEST(FindFreeName, PathBudgetAndNameBytes) {
  // 240 characters of folder leave less than 8 for a name with ".txt".
  const fs::path deep = "/" + std::string(239, 'd');
  EXPECT_EQ(find_free_name(deep, "Invoice", "txt"), std::nullopt);
  // A long name is cut to the room left: 250 - (folder + 3 + 8).
  const fs::path mid = "/" + std::string(199, 'm');
  const auto cut = find_free_name(mid, std::string(30, 'x') + "_" + std::string(30, 'y'), "txt");
  ASSERT_TRUE(cut);
  EXPECT_EQ(cut->filename().string(), std::string(30, 'x') + ".txt");

  // 200 two-byte characters fit the character limit but not Linux's 255
  // bytes per name: cut between characters, room kept for a counter, and
  // every counted name can be made.
  test::TempDir dir;
  const std::string accents = repeat("é", 200);
  const auto bytes = find_free_name(dir.path(), accents, "txt");
  ASSERT_TRUE(bytes);
  EXPECT_EQ(bytes->filename().string(), accents.substr(0, 244) + ".txt");
  EXPECT_EQ(bytes->filename().string(), join_file_name(accents, "txt"));
  test::write_file(*bytes, "fits");
  const auto counted = find_free_name(dir.path(), accents, "txt");
  ASSERT_TRUE(counted);
  EXPECT_EQ(counted->filename().string(), accents.substr(0, 244) + " (2).txt");
  test::write_file(*counted, "fits too");
  test::write_file(dir / (accents.substr(0, 244) + " (999).txt"), "the longest counter fits as well");
  EXPECT_LE((accents.substr(0, 244) + " (999).txt").size(), kMaxFileNameBytes);
}

TEST(FindFreeName, TheWayBackOfAMoveNumbersANameAsTheSearchDoes) {
  // A document given back beside its own name (common/file_names.h) takes
  // the very name the search would give a second file of that name: one
  // rule for names too long in bytes for a counter, and for a cut that
  // leaves a reserved device name. (The search also keeps folder and name
  // within 250 characters, which a name given back beside itself needs not.)
  const std::pair<std::string, std::string> names[] = {
      {"Invoice", "pdf"},
      {repeat("請", 82), "pdf"},
      {"CON." + repeat("請", 81), "pdf"},
      {repeat("é", 126), ""},
  };
  for (const auto& [stem, extension] : names) {
    const std::string name = extension.empty() ? stem : stem + "." + extension;
    SCOPED_TRACE(name.size());
    ASSERT_LE(name.size(), kMaxFileNameBytes);
    test::TempDir dir;
    test::write_file(dir / name, "the document");
    // A stem cut to fit makes a first name of its own: taken too.
    auto second = find_free_name(dir.path(), stem, extension);
    ASSERT_TRUE(second);
    if (second->filename() == join_file_name(stem, extension) && second->filename() != name) {
      test::write_file(*second, "a second file");
      second = find_free_name(dir.path(), stem, extension);
      ASSERT_TRUE(second);
    }
    EXPECT_EQ(second->filename().string(), numbered_file_name(name, 2));
    EXPECT_LE(second->filename().string().size(), kMaxFileNameBytes);
  }
}

}  // namespace
}  // namespace tarnel::naming
