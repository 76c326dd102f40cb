// The PDF-to-images conversion of the main process, which has the pages
// drawn by tarnel-reader; the drawing itself is pdf_pages_render.cpp.
#include "convert/pdf_pages.h"

#include <fmt/format.h>

#include "convert/formats.h"

namespace tarnel::convert {

std::string page_save_error(int index) {
  return fmt::format("Page {} of the PDF couldn't be saved.", index + 1);
}

std::string file_read_error(const AppError& error) {
  return fmt::format("Couldn't read the file: {}", error.message());
}

Result<std::vector<TempOutput>> pdf_to_images_with(const std::filesystem::path& path, ConvertFormat target,
                                                   OutputSet& set, const PdfBatchMaker& make_batch) {
  std::vector<TempOutput> outputs;
  int count = 0;
  do {
    const int first = int(outputs.size());
    TRY_ASSIGN(auto batch, make_batch(path, target, first));
    count = batch.page_count;
    if (first < count && batch.pages.empty()) return sentence(page_save_error(first));
    for (const auto& page : batch.pages) {
      // Each page goes to its file before the next batch is asked for.
      const auto temp = set.next_path();
      TRY(set.write(temp, page));
      outputs.push_back({temp, {}, target});
    }
  } while (int(outputs.size()) < count);
  if (outputs.size() > 1)
    for (size_t i = 0; i < outputs.size(); ++i) outputs[i].suffix = fmt::format(" - page {}", i + 1);
  return outputs;
}

}  // namespace tarnel::convert
