// Bounded sealed copies of the files handed to readers.
#include "extract/handed_copy.h"

#include <cerrno>

#include "platform/sealed_copy.h"

namespace tarnel::extract {

// Measures opened files against a bound and makes sealed copies of them for readers. Lengths come
// from the open descriptor, not from a name. A copy made by sealed_for_readers can later go
// through hand_files, which passes it on without copying it again.
std::variant<uint64_t, CopyRefusal> handed_length(const platform::UniqueFd& file, HandedBound bound) {
  auto size = platform::opened_size(file);
  if (!size.ok()) return CopyRefusal{CopyRefusal::Kind::Unreadable, size.error().os_code()};
  if (*size <= bound.bytes) return *size;
  // With a bound of 40 MiB, a 50 MiB file is cut to its first 40 MiB here, but refused when `head`
  // is not set.
  if (bound.head) return bound.bytes;
  return CopyRefusal{CopyRefusal::Kind::TooLarge};
}

CopyRefusal copy_refusal(int os_code) {
  switch (os_code) {
    case ENOMEM:
    case ENOSPC:  // memory files count against the system's commit limit
    case EMFILE:
    case ENFILE:
    case EAGAIN:
      // extract_text reports Short as a failure that passes, so a code listed here leads to
      // another try.
      return {CopyRefusal::Kind::Short, os_code};
    case EFBIG:
      return {CopyRefusal::Kind::FileSizeLimit, os_code};
    default:
      return {CopyRefusal::Kind::Unreadable, os_code};
  }
}

std::variant<HandedFiles, CopyRefusal> hand_files(std::span<const platform::OpenedFile> files,
                                                  HandedBound bound, uint64_t total) {
  std::vector<uint64_t> lengths;
  uint64_t sum = 0;
  // All lengths are checked before the first copy, so a file refused for its size costs no memory.
  // A sum equal to `total` is still accepted.
  for (const auto& file : files) {
    auto length = handed_length(file.fd, bound);
    if (auto* refused = std::get_if<CopyRefusal>(&length)) return *refused;
    sum += std::get<uint64_t>(length);
    if (sum > total) return CopyRefusal{CopyRefusal::Kind::TooLarge};
    lengths.push_back(std::get<uint64_t>(length));
  }
  HandedFiles handed;
  for (size_t i = 0; i < files.size(); ++i) {
    if (platform::is_sealed_copy(files[i].fd.get())) {
      // This descriptor still belongs to `files`, which must therefore outlive the result.
      handed.fds.push_back(files[i].fd.get());
      continue;
    }
    auto copy = platform::sealed_copy(files[i].fd, lengths[i]);
    if (!copy.ok()) return copy_refusal(copy.error().os_code());
    // The number is taken before the move empties `copy`; `copies` then keeps the descriptor open,
    // and `fds` stays in the order of `files`.
    handed.fds.push_back(copy->get());
    handed.copies.push_back(std::move(*copy));
  }
  return handed;
}

std::variant<platform::OpenedFile, CopyRefusal> sealed_for_readers(const platform::OpenedFile& file,
                                                                   HandedBound bound) {
  auto length = handed_length(file.fd, bound);
  if (auto* refused = std::get_if<CopyRefusal>(&length)) return *refused;
  auto copy = platform::sealed_copy(file.fd, std::get<uint64_t>(length));
  if (!copy.ok()) return copy_refusal(copy.error().os_code());
  return platform::OpenedFile{std::move(*copy), file.name};
}

}  // namespace tarnel::extract
