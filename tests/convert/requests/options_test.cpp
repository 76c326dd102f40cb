// The conversion offers for a selection, from real files: each file's kind
// and formats, the formats common to all, and the one-PDF offer.
#include "convert/options.h"

#include <gtest/gtest.h>

#include "request_fixture.h"

namespace tarnel::convert::testing {
namespace {

namespace fs = std::filesystem;

std::string ids(const std::vector<TargetFormat>& list) {
  std::string out;
  for (const auto& t : list) out += (out.empty() ? "" : ",") + std::string(t.ext);
  return out;
}

TEST(ConvertOptions, CommonTargetsOfSelections) {
  test::TempDir dir;
  make_png(dir / "a.png", 4, 4);
  ASSERT_EQ(run_tool("convert -size 4x4 xc:red '" + (dir / "b.jpg").string() + "'"), 0);
  test::write_file(dir / "doc.pdf", "%PDF-1.4\n");
  test::write_file(dir / "t.csv", "a,b\n1,2\n");
  test::write_file(dir / "w.xlsx", std::string("PK\x03\x04", 4) + std::string(40, '\0'));
  test::write_file(dir / "old.doc",
                   std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + std::string(40, '\0'));
  test::write_file(dir / "prog.bin", std::string("\x7f"
                                                 "ELF\0\0\0",
                                                 7));
  struct Case {
    std::vector<std::string> names;
    std::string common;
    bool one_pdf;
  };
  const std::vector<Case> cases = {
      {{"a.png"}, "pdf,jpg,webp,tiff", false},
      {{"b.jpg", "a.png"}, "pdf,jpg,png,webp,tiff", true},
      {{"doc.pdf", "a.png"}, "pdf,jpg,png", false},
      {{"t.csv", "w.xlsx"}, "xlsx,csv", false},
      {{"a.png", "prog.bin"}, "", false},
      {{"a.png", "gone.png"}, "", false},
      {{"old.doc"}, "", false},
      {{}, "", false},
  };
  for (const auto& c : cases) {
    std::vector<fs::path> paths;
    for (const auto& name : c.names) paths.push_back(dir / name);
    const auto options = convert_options(paths);
    EXPECT_EQ(ids(options.common), c.common) << ::testing::PrintToString(c.names);
    EXPECT_EQ(options.one_pdf, c.one_pdf) << ::testing::PrintToString(c.names);
    ASSERT_EQ(options.files.size(), c.names.size());
  }

  const std::vector<fs::path> doc = {dir / "old.doc", dir / "gone.png"};
  const auto options = convert_options(doc);
  EXPECT_EQ(options.files[0].kind, ConvertKind::Document);
  EXPECT_TRUE(options.files[0].formats.empty());
  EXPECT_EQ(options.files[1].kind, std::nullopt);
}

// A file without a kind says why, so that the page never advises converting
// separately what is not there or not a file at all.
TEST(ConvertOptions, WhyAFileHasNoKind) {
  test::TempDir dir;
  make_png(dir / "a.png", 4, 4);
  test::write_file(dir / "prog.bin", std::string("\x7f"
                                                 "ELF\0\0\0",
                                                 7));
  fs::create_directory(dir / "Scans");
  fs::create_directory_symlink(dir / "Scans", dir / "link-to-scans");
  fs::create_symlink(dir / "gone.png", dir / "dangling.png");
  const std::vector<std::pair<std::string, NotConvertible>> cases = {
      {"a.png", NotConvertible::None},
      {"gone.png", NotConvertible::Gone},
      // A name below a file names nothing either.
      {"a.png/b.png", NotConvertible::Gone},
      {"Scans", NotConvertible::Folder},
      {"prog.bin", NotConvertible::Other},
      // A link is never followed to read a kind, so it is not what it
      // points to either: it is no file to convert, whatever is behind it.
      {"link-to-scans", NotConvertible::Other},
      {"dangling.png", NotConvertible::Other},
  };
  std::vector<fs::path> paths;
  for (const auto& c : cases) paths.push_back(dir / c.first);
  const auto options = convert_options(paths);
  ASSERT_EQ(options.files.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(options.files[i].why, cases[i].second) << cases[i].first;
    EXPECT_EQ(options.files[i].kind.has_value(), cases[i].second == NotConvertible::None) << cases[i].first;
  }
  const auto json = convert_options_json(options);
  std::vector<std::string> problems;
  for (const auto& file : json["files"]) problems.push_back(file["problem"].dump());
  EXPECT_EQ(problems, (std::vector<std::string>{"null", "\"gone\"", "\"gone\"", "\"folder\"", "\"other\"",
                                                "\"other\"", "\"other\""}));
}

TEST(ConvertOptions, JsonShapeForThePage) {
  test::TempDir dir;
  make_png(dir / "a.png", 4, 4);
  const std::vector<fs::path> paths = {dir / "a.png", dir / "gone"};
  const std::string a = (dir / "a.png").string();
  const std::string gone = (dir / "gone").string();
  const auto json = convert_options_json(convert_options(paths));
  EXPECT_EQ(
      json.dump(),
      "{\"files\":[{\"path\":\"" + a +
          "\",\"name\":\"a.png\",\"kind\":\"Image\",\"formats\":[{\"id\":\"pdf\",\"label\":\"PDF\",\"ext\":"
          "\"pdf\"},{\"id\":\"jpg\",\"label\":\"JPG\",\"ext\":\"jpg\"},{\"id\":\"webp\",\"label\":\"WebP\","
          "\"ext\":\"webp\"},{\"id\":\"tiff\",\"label\":\"TIFF\",\"ext\":\"tiff\"}],\"problem\":null},{"
          "\"path\":\"" +
          gone +
          "\",\"name\":\"gone\",\"kind\":null,\"formats\":[],\"problem\":\"gone\"}],\"common\":[],\"onePdf\":"
          "false}");
}

}  // namespace
}  // namespace tarnel::convert::testing
