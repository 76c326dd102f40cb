// A tarnel-reader that breaks down on every file: each text reader of
// conversion gives that file's damaged sentence, and the caller carries on.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "convert/convert_file.h"
#include "temp_dir.h"

namespace tarnel::convert {
namespace {

namespace fs = std::filesystem;

// Set before the reader pool first starts a reader: the stand-in, by a name
// that makes every reader it forks end without an answer, as a reader that
// crashed on the file would.
const bool kBrokenReader = [] {
  static test::TempDir dir;
  const auto link = dir / "reader-broken";
  fs::create_symlink(TARNEL_STAND_IN_READER, link);
  setenv("TARNEL_READER", link.c_str(), 1);
  return true;
}();

TEST(BrokenReader, TextReadersGiveTheDamagedSentence) {
  ASSERT_TRUE(kBrokenReader);
  test::TempDir dir;
  // In process these would give "not an Office file" and "no text" sentences
  // of their own; only the breakdown decides the answers here.
  test::write_file(dir / "a.pdf", "%PDF-1.4\n");
  test::write_file(dir / "a.docx", "PK");
  test::write_file(dir / "a.odt", "PK");
  const auto error_of = [](const auto& result) {
    return result.ok() ? std::optional<AppError>() : std::optional<AppError>(result.error());
  };
  const std::pair<std::optional<AppError>, const char*> cases[] = {
      {error_of(pdf_text(dir / "a.pdf", 1 << 20)), "This PDF has no text to save (it looks scanned)."},
      {error_of(docx_text(dir / "a.docx")), "The document is damaged and could not be read."},
      {error_of(read_odt_text(dir / "a.odt")), "The document is damaged and could not be read."},
  };
  for (const auto& [error, sentence] : cases) {
    ASSERT_TRUE(error) << sentence;
    EXPECT_EQ(error->kind(), AppError::Kind::Invalid);
    EXPECT_EQ(error->message(), sentence);
  }
}

}  // namespace
}  // namespace tarnel::convert
