// Combining images into one PDF: the checks of every image, the one
// temporary output, then the placing and keeping of placing.h.
#include "convert/combine.h"

#include "convert/images.h"

namespace tarnel::convert {

namespace fs = std::filesystem;

ConversionResult combine_images_to_pdf(store::Store& store, int64_t job_id, std::span<const fs::path> paths,
                                       const fs::path& folder, std::string_view stem, bool keep_beside) {
  std::vector<fs::path> outputs;
  {
    OutputSet set = new_output_set(store, folder, job_id);
    for (const fs::path& path : paths) {
      const auto source = detect_convert_kind(path);
      if (!source || source->kind != ConvertKind::Image)
        return ConvertError::from_message("Only images can be combined into one PDF.");
    }
    // images_to_pdf checks each image's size on the file it opens.
    // One PDF made of several images is as private as the most private.
    set.follow_mode_of(paths);
    const fs::path temp = new_temp_output(set);
    auto pdf = images_to_pdf(paths);
    if (!pdf) return ConvertError::from_message(pdf.error().message());
    if (auto written = write_output_file(set, temp, *pdf); !written)
      return ConvertError::from_message(written.error().message());
    const TempOutput output{temp, {}, ConvertFormat::Pdf};
    auto placed = place_outputs(store, job_id, std::span(&output, 1), folder, stem);
    if (auto* error = std::get_if<ConvertError>(&placed)) return std::move(*error);
    outputs = std::move(std::get<std::vector<fs::path>>(placed));
  }
  // keep_originals keeps everything beside when `folder` is itself named
  // Originals; an image from another folder still goes to this one's.
  auto kept = keep_originals(store, job_id, paths, folder, keep_beside);
  if (auto* error = std::get_if<ConvertError>(&kept)) return std::move(*error);
  KeptOriginals& originals = std::get<KeptOriginals>(kept);
  return ConvertedFiles{std::move(outputs), std::move(originals.paths), std::move(originals.note)};
}

}  // namespace tarnel::convert
