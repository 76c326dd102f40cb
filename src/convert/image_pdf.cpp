// The pages of the PDF built from images, made on a few threads at once;
// the document around them is image_pdf_document.cpp's.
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
#include "platform/threads.h"

namespace tarnel::convert {

Result<PdfImage> image_pdf_page(const platform::OpenedFile& file) {
  TRY_ASSIGN(auto image, load_image_limited(file, true));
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

// What making the page of `file` may take: its decoded pixels as the header
// announces them, and as much again for the scaled copy and the encoder. A
// JPEG is decoded straight to about the fitted size (at most twice its side).
// A header that cannot be read counts as a page to make alone.
uint64_t page_weight(const platform::OpenedFile& file) {
  auto head = platform::read_opened(file, 64 * 1024);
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
bool make_into(PageSlot& slot, const PdfPageMaker& make_page, const platform::OpenedFile& file) {
  try {
    slot.page = make_page(file);
    return false;
  } catch (const std::bad_alloc&) {
    slot.page = AppError::invalid("The image is too large to convert.");
    return true;
  } catch (...) {
    slot.page = AppError::invalid("This image couldn't be opened.");
    return false;
  }
}

// The failure of the page of `path` as the document's failure.
AppError document_failure(const std::filesystem::path& path, AppError error, size_t images) {
  if (images < 2) return error;
  std::string named = naming_the_image(path, error.message());
  switch (error.kind()) {
    case AppError::Kind::Invalid:
      return AppError::invalid(std::move(named));
    case AppError::Kind::Io:
      return AppError::io(std::move(named), error.os_code());
    default:
      return error;
  }
}

}  // namespace

void make_in_order(size_t n, size_t threads, const std::function<bool(size_t)>& make) {
  std::atomic<size_t> next{0};
  std::atomic<size_t> first_failure{n};
  auto work = [&] {
    while (true) {
      const size_t i = next.fetch_add(1);
      if (i >= n || i > first_failure.load()) return;
      if (!make(i)) {
        size_t seen = first_failure.load();
        while (i < seen && !first_failure.compare_exchange_weak(seen, i)) {
        }
      }
    }
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(n, threads); ++t) pool.push_back(platform::start_program_thread(work));
  work();
  for (auto& t : pool) t.join();
}

Result<std::vector<PdfImage>> image_pdf_pages_with(std::span<const platform::OpenedFile> files,
                                                   const PdfPageMaker& make_page, size_t images) {
  // Pages are made on a few threads at once (decoding dominates, and every
  // page is independent), as many as their announced memory allows; the
  // order of the pages and the rule that the first failing image in that
  // order decides the message do not depend on how many ran together.
  const size_t n = files.size();
  std::vector<uint64_t> weights(n);
  for (size_t i = 0; i < n; ++i) weights[i] = page_weight(files[i]);
  std::vector<PageSlot> slots(n);
  PageBudget budget;
  const size_t threads =
      std::min<size_t>({n, std::max(1u, std::thread::hardware_concurrency()), kMaxPageThreads});
  make_in_order(n, threads, [&](size_t i) {
    budget.acquire(weights[i]);
    slots[i].out_of_memory = make_into(slots[i], make_page, files[i]);
    budget.release(weights[i]);
    // A page short of memory may still work alone, so it does not end the run yet.
    return slots[i].page->ok() || slots[i].out_of_memory;
  });
  std::vector<PdfImage> done;
  done.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    // Every thread has ended: a page made again now has the memory to itself.
    if (slots[i].out_of_memory) (void)make_into(slots[i], make_page, files[i]);
    if (!slots[i].page->ok())
      return document_failure(files[i].name, std::move(*slots[i].page).error(), std::max(n, images));
    done.push_back(std::move(*slots[i].page).value());
  }
  return done;
}

Result<std::vector<uint8_t>> images_to_pdf_with(std::span<const platform::OpenedFile> files,
                                                const PdfPageMaker& make_page) {
  TRY_ASSIGN(auto pages, image_pdf_pages_with(files, make_page, files.size()));
  return assemble_image_pdf(pages);
}

Result<std::vector<uint8_t>> images_to_pdf_here(std::span<const platform::OpenedFile> files) {
  return images_to_pdf_with(files, image_pdf_page);
}

}  // namespace tarnel::convert
