// The PDF built from images. No PDF library: the document is a fixed text
// frame around each page's JPEG data, so its bytes are exactly known — one
// catalog, one page tree, and per image a page, its content stream and the
// image itself, then a classic cross-reference table.
#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <new>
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

// Memory the pages being made at once may announce together, and the
// announced size above which a page is made alone. The reader runs under an
// address-space limit of a few GiB; four 10000 × 11000 PNGs at once went past
// it where one at a time fits.
constexpr uint64_t kPageBudget = 1536ull << 20;
constexpr uint64_t kAloneAbove = 512ull << 20;
constexpr size_t kMaxPageThreads = 8;

// What making the page of `path` may take: its decoded pixels as the header
// announces them, and as much again for the scaled copy and the encoder. A
// JPEG is decoded straight to about the fitted size (at most twice its side).
// A header that cannot be read counts as a page to make alone.
uint64_t page_weight(const std::filesystem::path& path) {
  auto head = platform::read_file_head(path, 64 * 1024);
  if (!head) return kPageBudget;
  const auto* bytes = reinterpret_cast<const uint8_t*>(head->data());
  const auto header = platform::read_image_header({bytes, head->size()});
  if (!header) return kPageBudget;
  uint64_t pixels = uint64_t(header->width) * header->height;
  if (head->starts_with("\xFF\xD8")) pixels = std::min<uint64_t>(pixels, 4ull * PDF_FIT_SIDE * PDF_FIT_SIDE);
  const uint64_t weight = 2 * pixels * header->pixel_bytes;
  return weight > kAloneAbove ? kPageBudget : weight;
}

// Lets pages start while their weights fit in the budget together; a page
// always starts when nothing else runs, so one over the budget runs alone.
class PageBudget {
 public:
  void acquire(uint64_t weight) {
    std::unique_lock lock(mutex_);
    freed_.wait(lock, [&] { return running_ == 0 || in_use_ + weight <= kPageBudget; });
    in_use_ += weight;
    ++running_;
  }
  void release(uint64_t weight) {
    {
      std::lock_guard lock(mutex_);
      in_use_ -= weight;
      --running_;
    }
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  uint64_t in_use_ = 0;
  size_t running_ = 0;
};

struct PageSlot {
  std::optional<Result<PdfImage>> page;
  bool out_of_memory = false;  // failed for want of memory alone: made again, alone
};

// Makes one page; true when it failed for want of memory alone.
bool make_into(PageSlot& slot, const PdfPageMaker& make_page, const std::filesystem::path& path) {
  try {
    slot.page = make_page(path);
    return false;
  } catch (const std::bad_alloc&) {
    slot.page = AppError::invalid("The image is too large to convert.");
    return true;
  } catch (...) {
    slot.page = AppError::invalid("This image couldn't be opened.");
    return false;
  }
}

}  // namespace

Result<std::vector<uint8_t>> images_to_pdf_with(std::span<const std::filesystem::path> paths,
                                                const PdfPageMaker& make_page) {
  // Pages are made on a few threads at once (decoding dominates, and every
  // page is independent), as many as their announced memory allows; the
  // order of the pages and the rule that the first failing image in that
  // order decides the message do not depend on how many ran together.
  const size_t n = paths.size();
  std::vector<uint64_t> weights(n);
  for (size_t i = 0; i < n; ++i) weights[i] = page_weight(paths[i]);
  std::vector<PageSlot> slots(n);
  PageBudget budget;
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failure{n};
  auto work = [&] {
    while (true) {
      const size_t i = next.fetch_add(1);
      if (i >= n || i > first_failure.load()) return;
      budget.acquire(weights[i]);
      slots[i].out_of_memory = make_into(slots[i], make_page, paths[i]);
      budget.release(weights[i]);
      // A page short of memory may still work alone, so it does not end the run yet.
      if (!slots[i].page->ok() && !slots[i].out_of_memory) {
        size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  const size_t threads =
      std::min<size_t>({n, std::max(1u, std::thread::hardware_concurrency()), kMaxPageThreads});
  std::vector<std::thread> pool;
  for (size_t t = 1; t < threads; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
  std::vector<PdfImage> done;
  done.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Every thread has ended: a page made again now has the memory to itself.
    if (slots[i].out_of_memory) (void)make_into(slots[i], make_page, paths[i]);
    if (!slots[i].page->ok()) return std::move(*slots[i].page).error();
    done.push_back(std::move(*slots[i].page).value());
  }
  return assemble_image_pdf(done);
}

Result<std::vector<uint8_t>> images_to_pdf_here(std::span<const std::filesystem::path> paths) {
  return images_to_pdf_with(paths, image_pdf_page);
}

}  // namespace tarnel::convert
