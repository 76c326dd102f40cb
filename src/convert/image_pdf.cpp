// The PDF built from images. No PDF library: the document is a fixed text
// frame around each page's JPEG data, so its bytes are exactly known — one
// catalog, one page tree, and per image a page, its content stream and the
// image itself, then a classic cross-reference table.
#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

#include <fmt/format.h>

#include "convert/images.h"
#include "platform/file_read.h"

namespace tarnel::convert {

namespace {

void append(std::vector<uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

}  // namespace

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

Result<PdfImage> image_pdf_page(const std::filesystem::path& path) {
  TRY_ASSIGN(auto image, load_image_limited(path, true));
  PdfImage page;
  page.width = image.width;
  page.height = image.height;
  TRY_ASSIGN(page.jpeg, encode_jpeg(image, PDF_PAGE_QUALITY));
  return page;
}

namespace {

// How many pages may be made at once. JPEG photos are decoded straight to
// about the fitted size, so each needs little memory and more of them can
// run; any other image may need up to the decoder's limit while it loads.
size_t page_threads(std::span<const std::filesystem::path> paths) {
  for (const auto& p : paths) {
    auto head = platform::read_file_head(p, 3);
    if (!head || *head != "\xFF\xD8\xFF") return 4;
  }
  return 8;
}

}  // namespace

Result<std::vector<uint8_t>> images_to_pdf_with(std::span<const std::filesystem::path> paths,
                                                const PdfPageMaker& make_page) {
  // Pages are made on a few threads at once (decoding dominates, and every
  // page is independent); the order of the pages and the rule that the
  // first failing image in that order decides the message stay.
  const size_t n = paths.size();
  std::vector<std::optional<Result<PdfImage>>> pages(n);
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failure{n};
  auto work = [&] {
    while (true) {
      const size_t i = next.fetch_add(1);
      if (i >= n || i > first_failure.load()) return;
      Result<PdfImage> page = AppError::invalid("This image couldn't be opened.");
      try {
        page = make_page(paths[i]);
      } catch (...) {
        // A page that cannot be made for want of memory is a failed page.
      }
      if (!page.ok()) {
        size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
      pages[i] = std::move(page);
    }
  };
  const size_t threads =
      std::min<size_t>({n, std::max(1u, std::thread::hardware_concurrency()), page_threads(paths)});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::vector<PdfImage> done;
  done.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    if (!pages[i]->ok()) return std::move(*pages[i]).error();
    done.push_back(std::move(*pages[i]).value());
  }
  return assemble_image_pdf(done);
}

Result<std::vector<uint8_t>> images_to_pdf_here(std::span<const std::filesystem::path> paths) {
  return images_to_pdf_with(paths, image_pdf_page);
}

}  // namespace tarnel::convert
