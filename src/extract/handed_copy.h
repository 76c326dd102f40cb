// What a reader is handed of a user's file: a sealed copy in memory
// (platform/sealed_copy.h) that never holds more than the bound of the
// file's kind. The bound is checked on the descriptor that is copied (its
// length now, by fstat), before anything is copied: what a name said when
// the file was found, or when a job was recorded, may be long out of date
// (a sparse 8 GiB photo costs nothing on disk and 8 GiB in memory).
//
// A copy the system refuses for want of memory or descriptors passes: the
// file waits and is tried again. A file-size limit the process runs under
// (ulimit -f) is no signal that ends it but the file's error.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "platform/file_read.h"

namespace tarnel::extract {

// How much of a file its copy may hold.
struct HandedBound {
  uint64_t bytes = 0;
  // A larger file gives its first `bytes` rather than being refused: for a
  // reader that needs only a file's head (a photo's camera data).
  bool head = false;
};

struct CopyRefusal {
  enum class Kind {
    TooLarge,       // longer than the bound, and not a head
    Short,          // memory or descriptors refused for now: passes
    FileSizeLimit,  // the process's file-size limit is below the copy
    Unreadable,     // the file could not be read (os_code)
  };
  Kind kind;
  int os_code = 0;
};

// What a copy under `bound` holds of the open `file`, by its length now:
// the whole file, its head, or TooLarge; Unreadable when fstat fails.
std::variant<uint64_t, CopyRefusal> handed_length(const platform::UniqueFd& file, HandedBound bound);

// The descriptors a request hands for `files`: a sealed copy of each under
// `bound`, copied one after another while their lengths together stay
// within `total` (more is TooLarge, before anything is copied). A file that
// is a sealed copy already (one document handed to reader after reader) is
// handed as it is, never copied again. `fds` are what to send, in order;
// `copies` own those made here.
struct HandedFiles {
  std::vector<platform::UniqueFd> copies;
  std::vector<int> fds;
};
std::variant<HandedFiles, CopyRefusal> hand_files(std::span<const platform::OpenedFile> files,
                                                  HandedBound bound, uint64_t total);

// A sealed copy of `file` under `bound`, to hand to one reader after
// another: a document read in several requests is copied once.
std::variant<platform::OpenedFile, CopyRefusal> sealed_for_readers(const platform::OpenedFile& file,
                                                                   HandedBound bound);

// The refusal a copy's system error is.
CopyRefusal copy_refusal(int os_code);

// The program's own sentences: Short's, and FileSizeLimit's.
inline constexpr std::string_view MEMORY_SHORT_MESSAGE =
    "The system has too little memory free to read the file just now.";
inline constexpr std::string_view FILE_SIZE_LIMIT_MESSAGE =
    "The file is larger than the file-size limit the program runs under.";

}  // namespace tarnel::extract
