// The Office text readers (Word documents, presentations, OpenDocument
// texts) and their entity decoder. Input as for the workbook target: a ZIP
// archive as it stands, or a text of named parts zipped. A reader gives text
// or a sentence for the user, never more text than the parts it read, and
// the entity decoder never makes a text longer.
#include "extract/office_text.h"
#include "fuzz_support.h"

using namespace tarnel::extract;

namespace {

void check(const std::variant<std::string, OfficeFailure>& r, size_t parts) {
  if (auto* f = std::get_if<OfficeFailure>(&r)) {
    FUZZ_CHECK(!f->message.empty(), "");
    return;
  }
  FUZZ_CHECK(std::get<std::string>(r).size() <= parts * (OFFICE_PART_LIMIT + 1), "");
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
  check(read_office_text(path, OfficeDocument::Word), 1);
  check(read_office_text(path, OfficeDocument::Slides), 3);
  if (auto file = tarnel::platform::open_for_parsing(path); file.ok()) check(read_odf_text(*file), 1);
  return 0;
}
