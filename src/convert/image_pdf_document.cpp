// The PDF built from images. No PDF library: the document is a fixed text
// frame around each page's JPEG data, so its bytes are exactly known — one
// catalog, one page tree, and per image a page, its content stream and the
// image itself, then a classic cross-reference table.
#include <fmt/format.h>

#include "common/quoted.h"
#include "convert/images.h"

namespace tarnel::convert {

namespace {

void append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

// Here rather than beside the pages' making (image_pdf.cpp), which runs in
// the reader only: the program names an image in the reader's sentences
// too, and must not link the image decoders and encoders for that.
std::string naming_the_image(const std::filesystem::path& path, std::string_view sentence) {
  return fmt::format("{}: {}", quoted_value(path.filename().string()), sentence);
}

std::vector<uint8_t> assemble_image_pdf(std::span<const PdfImage> images) {
  const size_t n = images.size();
  const size_t objects = 2 + 3 * n;
  std::string kids;
  for (size_t i = 0; i < n; ++i) {
    if (i) kids += ' ';
    kids += fmt::format("{} 0 R", 3 * i + 3);
  }
  size_t total = 4096 + 512 * n;
  for (const PdfImage& img : images) total += img.jpeg.size();
  std::vector<uint8_t> out;
  out.reserve(total);
  append(out, "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n");
  std::vector<size_t> offsets;
  offsets.reserve(objects);
  auto begin_object = [&](size_t number) {
    offsets.push_back(out.size());
    append(out, fmt::format("{} 0 obj\n", number));
  };
  auto end_object = [&] { append(out, "\nendobj\n"); };

  begin_object(1);
  append(out, "<< /Type /Catalog /Pages 2 0 R >>");
  end_object();
  begin_object(2);
  append(out, fmt::format("<< /Type /Pages /Kids [{}] /Count {} >>", kids, n));
  end_object();
  for (size_t i = 0; i < n; ++i) {
    const PdfImage& img = images[i];
    // 150 dots per inch: 72 points an inch.
    const std::string w = fmt::format("{:.2f}", img.width * 72.0 / 150.0);
    const std::string h = fmt::format("{:.2f}", img.height * 72.0 / 150.0);
    begin_object(3 * i + 3);
    append(out,
           fmt::format("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 {} {}] /Contents {} 0 R /Resources << "
                       "/XObject << /Im{} {} 0 R >> >> >>",
                       w, h, 3 * i + 4, i, 3 * i + 5));
    end_object();
    const std::string content = fmt::format("q {} 0 0 {} 0 0 cm /Im{} Do Q", w, h, i);
    begin_object(3 * i + 4);
    append(out, fmt::format("<< /Length {} >>\nstream\n{}\nendstream", content.size(), content));
    end_object();
    begin_object(3 * i + 5);
    append(out, fmt::format("<< /Type /XObject /Subtype /Image /Width {} /Height {} /ColorSpace /DeviceRGB "
                            "/BitsPerComponent 8 /Filter /DCTDecode /Length {} >>\nstream\n",
                            img.width, img.height, img.jpeg.size()));
    out.insert(out.end(), img.jpeg.begin(), img.jpeg.end());
    append(out, "\nendstream");
    end_object();
  }
  const size_t xref = out.size();
  append(out, fmt::format("xref\n0 {}\n0000000000 65535 f \n", objects + 1));
  for (size_t off : offsets) append(out, fmt::format("{:010} 00000 n \n", off));
  append(out,
         fmt::format(
             "trailer\n<< /Size {} /Root 1 0 R /Info << /Producer (tarnel) >> >>\nstartxref\n{}\n%%EOF\n",
             objects + 1, xref));
  return out;
}

}  // namespace tarnel::convert
