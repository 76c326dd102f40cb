// Converting one file into temporary outputs: the branch for each kind and
// target.
#include "convert/convert_file.h"

#include <fmt/format.h>

#include <algorithm>
#include <string>
#include <variant>

#include "common/unicode.h"
#include "common/utf8.h"
#include "convert/images.h"
#include "convert/pdf_pages.h"
#include "convert/table.h"
#include "convert/text_convert.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWrongTarget = "This file can't be converted to that format.";

AppError message(std::string text) {
  return AppError::invalid(std::move(text));
}

// The one output of a conversion that makes a single file.
Result<std::vector<TempOutput>> single_output(OutputSet& set, std::string_view bytes, ConvertFormat target) {
  fs::path path = new_temp_output(set);
  TRY(set.write(path, bytes));
  return std::vector<TempOutput>{TempOutput{std::move(path), {}, target, false}};
}

// The output of a document's text, said to be cut when the text is.
Result<std::vector<TempOutput>> document_output(OutputSet& set, const DocumentText& text,
                                                ConvertFormat target) {
  TRY_ASSIGN(auto outputs, single_output(set, text.text, target));
  outputs.front().cut = text.cut;
  return outputs;
}

Result<std::vector<TempOutput>> single_output(OutputSet& set, const std::vector<uint8_t>& bytes,
                                              ConvertFormat target) {
  return single_output(set, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                       target);
}

// The file name without its last extension, as text; the page title of a
// converted text or Markdown file.
std::string title_of(const fs::path& source) {
  return utf8_lossy(source.stem().native());
}

}  // namespace

Result<std::vector<TempOutput>> convert_file(const fs::path& source, ConvertKind kind, CurrentFormat current,
                                             ConvertFormat target, OutputSet& set) {
  const auto allowed = target_formats(kind, current);
  if (std::find(allowed.begin(), allowed.end(), target) == allowed.end())
    return message(std::string(kWrongTarget));
  // Each road checks the size limit of its kind on the file it opens.
  const uint64_t limit = convert_size_limit(kind);
  // Whatever the source becomes is as private as the source.
  set.follow_mode_of(source);

  switch (kind) {
    case ConvertKind::Image: {
      if (target == ConvertFormat::Pdf) {
        TRY_ASSIGN(auto pdf, images_to_pdf(std::span(&source, 1)));
        return single_output(set, pdf, target);
      }
      TRY_ASSIGN(auto bytes, convert_image(source, target));
      return single_output(set, bytes, target);
    }
    case ConvertKind::Pdf: {
      if (target == ConvertFormat::Txt) {
        TRY_ASSIGN(std::string text, pdf_text(source, limit));
        return single_output(set, text, target);
      }
      return pdf_to_images(source, target, set);
    }
    case ConvertKind::Spreadsheet: {
      TRY_ASSIGN(auto sheets, read_table(source, current));
      if (target == ConvertFormat::Csv) return write_csv_sheets(sheets, set);
      TRY_ASSIGN(const std::filesystem::path scratch, set.scratch_folder());
      TRY_ASSIGN(auto workbook, write_xlsx(sheets, scratch));
      return single_output(set, workbook, target);
    }
    case ConvertKind::Document: {
      // The target table only lets docx and odt through; anything else here
      // would be a new kind of document nobody wrote a reader for.
      if (current == ConvertFormat::Docx) {
        TRY_ASSIGN(DocumentText text, docx_text(source));
        return document_output(set, text, target);
      }
      if (current == ConvertFormat::Odt) {
        TRY_ASSIGN(DocumentText text, read_odt_text(source));
        return document_output(set, text, target);
      }
      return message(std::string(kWrongTarget));
    }
    case ConvertKind::WebPage: {
      TRY_ASSIGN(std::string html, read_text_file(source));
      return single_output(set, html_to_text(html), target);
    }
    case ConvertKind::Text: {
      TRY_ASSIGN(std::string text, read_text_file(source));
      return single_output(set, html_document(title_of(source), text_to_html(text)), target);
    }
    case ConvertKind::Markdown: {
      TRY_ASSIGN(std::string text, read_text_file(source));
      if (target == ConvertFormat::Html) {
        TRY_ASSIGN(std::string body, markdown_to_html(text));
        return single_output(set, html_document(title_of(source), body), target);
      }
      TRY_ASSIGN(std::string plain, markdown_to_text(text));
      return single_output(set, plain, target);
    }
  }
  return message(std::string(kWrongTarget));
}

}  // namespace tarnel::convert
