// Several images into one PDF through a request: pages in the order given,
// every image kept as an original (also one from another file system, whose
// new identity is recorded so undo still knows it), and the refusals.
#include "convert/combine.h"

#include <gtest/gtest.h>

#include "../tools.h"
#include "convert/requests.h"
#include "pipeline/undo.h"
#include "platform/file_identity.h"
#include "request_fixture.h"

namespace tarnel::convert::testing {
namespace {

namespace fs = std::filesystem;
using store::ConversionRole;

class Combine : public RequestTest {
 protected:
  Result<ConvertOutcome> request(std::vector<fs::path> paths) {
    return convert_on_request(*store_, paths, ConvertFormat::Pdf);
  }
};

TEST_F(Combine, ThreeImagesInOrderWithOneFromAnotherFileSystem) {
  ShmDir shm;
  if (!shm.ok()) GTEST_SKIP() << "no /dev/shm";
  const fs::path dir = docs_ / "Scans";
  fs::create_directories(dir);
  make_png(dir / "receipt.png", 30, 10);
  make_png(shm / "middle.png", 10, 10);
  make_png(dir / "last.png", 20, 10);
  test::write_file(dir / "receipt.pdf", "an older PDF");
  keep_originals_beside(false);
  const std::string middle_bytes = test::read_file(shm / "middle.png");

  auto r = request({dir / "receipt.png", shm / "middle.png", dir / "last.png"});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(r->outputs, std::vector<std::string>{"receipt (2).pdf"});
  EXPECT_EQ(r->original, (dir / "Originals" / "receipt.png").string());
  EXPECT_EQ(test::read_file(dir / "receipt.pdf"), "an older PDF");

  // One page per image, in the order of the request.
  const auto listed =
      run("pdfimages -list '" + (dir / "receipt (2).pdf").string() + "' | awk 'NR>2 {print $1\":\"$4}'");
  EXPECT_EQ(listed.out, "1:30\n2:10\n3:20\n");

  // The image from tmpfs went to the first image's Originals, not its own.
  EXPECT_EQ(names_in(dir / "Originals"), (std::vector<std::string>{"last.png", "middle.png", "receipt.png"}));
  EXPECT_EQ(names_in(shm.path()), std::vector<std::string>{});
  const int64_t job = *r->job_id;
  const auto recorded = rows(job);
  ASSERT_EQ(recorded.size(), 4u);
  EXPECT_EQ(recorded[0].role, ConversionRole::Output);
  EXPECT_EQ(recorded[2].home, (shm / "middle.png").string());
  EXPECT_EQ(recorded[2].path, (dir / "Originals" / "middle.png").string());
  // Copied across file systems, it is a new file: its row names that one.
  EXPECT_EQ(recorded[2].file_id, platform::file_identity(dir / "Originals" / "middle.png"));

  auto undone = pipeline::undo_job_change(*store_, job);
  ASSERT_TRUE(undone.ok()) << undone.error().display();
  EXPECT_EQ(test::read_file(shm / "middle.png"), middle_bytes);
  EXPECT_TRUE(fs::exists(dir / "receipt.png"));
  EXPECT_TRUE(fs::exists(dir / "last.png"));
  EXPECT_FALSE(fs::exists(dir / "receipt (2).pdf"));
}

TEST_F(Combine, ImagesInAFolderNamedOriginalsStayWhereTheyAre) {
  const fs::path dir = docs_ / "Originals";
  fs::create_directories(dir);
  make_png(dir / "a.png", 4, 4);
  make_png(dir / "b.png", 4, 4);
  auto r = request({dir / "a.png", dir / "b.png"});
  ASSERT_TRUE(r.ok()) << r.error().display();
  EXPECT_EQ(names_in(dir), (std::vector<std::string>{"a.pdf", "a.png", "b.png"}));
  const auto recorded = rows(*r->job_id);
  ASSERT_EQ(recorded.size(), 3u);
  for (size_t i = 1; i < 3; ++i) EXPECT_EQ(recorded[i].path, recorded[i].home);
}

TEST_F(Combine, ANonImageOrAnOversizedImageBuildsNothing) {
  const fs::path dir = docs_.path();
  make_png(dir / "a.png", 4, 4);
  test::write_file(dir / "notes.txt", "hello");
  make_png(dir / "huge.png", 4, 4);
  fs::resize_file(dir / "huge.png", 45ull << 20);
  const auto before = names_in(dir);
  const std::vector<std::pair<std::vector<fs::path>, std::string>> cases = {
      {{dir / "a.png", dir / "notes.txt"}, "Only images can be combined into one PDF."},
      {{dir / "a.png", dir / "huge.png"}, "“huge.png”: The file is larger than 40 MB, too large to convert."},
  };
  for (const auto& [paths, message] : cases) {
    auto r = request(paths);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message(), message);
  }
  EXPECT_EQ(names_in(dir), before);
  EXPECT_TRUE(jobs().empty());
}

// A later image whose path the jobs can't record is refused like the others,
// before the PDF is placed or the first image moves into Originals.
TEST_F(Combine, AnImageWithAPathThatIsNotUtf8LastMovesNothing) {
  const fs::path dir = docs_.path();
  make_png(dir / "a.png", 4, 4);
  make_png(dir / "b\xff.png", 4, 4);
  keep_originals_beside(false);
  const auto before = names_in(dir);
  auto r = request({dir / "a.png", dir / "b\xff.png"});
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().kind(), AppError::Kind::Db);
  EXPECT_NE(r.error().display().find("not valid UTF-8"), std::string::npos) << r.error().display();
  EXPECT_EQ(names_in(dir), before);
  EXPECT_FALSE(fs::exists(dir / "Originals"));
  EXPECT_TRUE(jobs().empty());
}

}  // namespace
}  // namespace tarnel::convert::testing
