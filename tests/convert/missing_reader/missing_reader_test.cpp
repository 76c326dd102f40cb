// No tarnel-reader can be started: every conversion that parses an outside
// file says so, in extraction's sentence, instead of blaming the user's file.
#include <gtest/gtest.h>

#include <cstdlib>

#include "convert/convert_file.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "convert/table.h"
#include "temp_dir.h"

namespace tarnel::convert {
namespace {

namespace fs = std::filesystem;

constexpr const char* kMissing = "/nonexistent/tarnel-reader";

// Set before the reader pool first starts a reader.
const bool kMissingReader = [] {
  setenv("TARNEL_READER", kMissing, 1);
  return true;
}();

TEST(MissingReader, ConversionsSayTheReaderCouldNotStart) {
  ASSERT_TRUE(kMissingReader);
  test::TempDir dir;
  test::write_file(dir / "a.pdf", "%PDF-1.4\n");
  test::write_file(dir / "a.docx", "PK");
  test::write_file(dir / "a.odt", "PK");
  test::write_file(dir / "a.png", "\x89PNG");
  test::write_file(dir / "a.xlsx", "PK");
  const fs::path images[] = {dir / "a.png", dir / "a.png"};
  OutputSet set(dir.path(), 1);
  auto error_of = [](const auto& result) {
    return result.ok() ? std::string("(ok)") : result.error().message();
  };
  const std::pair<std::string, const char*> cases[] = {
      {error_of(pdf_text(dir / "a.pdf", 1 << 20)), "pdf_text"},
      {error_of(docx_text(dir / "a.docx")), "docx_text"},
      {error_of(read_odt_text(dir / "a.odt")), "read_odt_text"},
      {error_of(convert_image(dir / "a.png", ConvertFormat::Jpg)), "convert_image"},
      {error_of(images_to_pdf(images)), "images_to_pdf"},
      {error_of(pdf_to_images(dir / "a.pdf", ConvertFormat::Png, set)), "pdf_to_images"},
      {error_of(read_table(dir / "a.xlsx", ConvertFormat::Xlsx)), "read_table"},
  };
  // The system's reason; the program's own path is not the user's business.
  for (const auto& [message, call] : cases)
    EXPECT_EQ(message, "The file reader could not be started: No such file or directory (os error 2)")
        << call;
}

}  // namespace
}  // namespace tarnel::convert
