// The Office text reader (Word documents, presentations) and its entity
// decoder. Input as for the workbook target: a ZIP archive as it stands, or a
// text of named parts zipped. The reader gives text or a sentence for the
// user, never more text than the parts it read, and the entity decoder never
// makes a text longer.
#include "extract/office_text.h"
#include "fuzz_support.h"

using namespace tarnel::extract;

namespace {

void read_doc(const std::filesystem::path& path, const std::vector<std::string>& parts, std::string_view tag,
              std::string_view paragraph) {
  auto r = read_office_text(path, parts, tag, paragraph);
  if (auto* f = std::get_if<OfficeFailure>(&r)) {
    FUZZ_CHECK(!f->message.empty(), path.string());
    return;
  }
  FUZZ_CHECK(std::get<std::string>(r).size() <= parts.size() * (OFFICE_PART_LIMIT + 1), "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);

  std::string decoded = decode_xml_entities(bytes);
  FUZZ_CHECK(decoded.size() <= bytes.size(), decoded);
  if (bytes.find('&') == std::string_view::npos) FUZZ_CHECK(decoded == bytes, decoded);

  const auto path = fuzz::scratch_dir() / "in.docx";
  if (bytes.starts_with("PK")) {
    fuzz::write_file(path, bytes);
  } else {
    fuzz::write_zip(path, fuzz::split_parts(bytes));
  }
  read_doc(path, {"word/document.xml"}, "w:t", "w:p");
  read_doc(path, {"ppt/slides/slide1.xml", "ppt/slides/slide2.xml"}, "a:t", "a:p");
  return 0;
}
