// tarnel-reader: the helper process that parses outside files (PDF, Office,
// workbooks, images, EXIF) for tarnel. It serves one request at a time on the
// socket it was given, under the memory limit it was started with and a CPU
// limit per request; it reads only the files a request hands it as open
// descriptors, keeps its answer within the bound the request states, and
// ends when tarnel closes the socket or dies. Before its first request it
// gives up every right but reading files and using what it holds
// (platform/read_only_filter.h). Idle for a while, it gives back what its
// OCR engines hold and its code pages (platform/memory_release.h), and
// stays ready. One file's parser must not change what the next file gets:
// a reader that has grown past its resident bound after a request ends
// after answering, and a request refused memory at the limit says so, so
// that tarnel tries a fresh reader rather than calling the file damaged.
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/fork_server.h"
#include "platform/memory_release.h"
#include "platform/process_memory.h"
#include "platform/read_only_filter.h"
#include "reader/operations.h"

namespace {

bool starts_with(const char* arg, const char* prefix, const char** rest) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(arg, prefix, n) != 0) return false;
  *rest = arg + n;
  return true;
}

// Lets the current request use `seconds` more CPU time; past that the kernel
// ends the reader with SIGXCPU.
void limit_cpu(long seconds) {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  rlim_t used = static_cast<rlim_t>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec);
  rlimit current{};
  getrlimit(RLIMIT_CPU, &current);
  rlimit next{used + static_cast<rlim_t>(seconds) + 1, current.rlim_max};
  if (current.rlim_max != RLIM_INFINITY && next.rlim_cur > current.rlim_max) next.rlim_cur = current.rlim_max;
  setrlimit(RLIMIT_CPU, &next);
}

// Long enough that the pages of one batch of scans share their engines;
// after it, a reader that stays up all day costs its libraries and little
// more.
constexpr int kRestAfterMs = 300'000;

// Waits until the socket has something to read (a request, or its end);
// false when `ms` passed first.
bool wait_readable(int fd, int ms) {
  pollfd p{fd, POLLIN, 0};
  while (true) {
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    return n != 0;  // an error is left to the read that follows
  }
}

// What the reader learns of itself after a request.
struct AfterRequest {
  bool near_limit = false;  // its address space came within limit_margin() of the limit
  bool overgrown = false;   // holds more than its resident bound, even after giving back
};

// An allocation refused at the limit leaves no trace of its own in most
// libraries (they report the file damaged); a peak this close to the limit
// is taken for one. A reader that came this close ends after the request
// either way, so the peak, which only grows, is this request's.
uint64_t limit_margin(uint64_t limit) {
  return limit / 8;
}

AfterRequest look_at_self(uint64_t memory_limit, uint64_t resident_bound) {
  AfterRequest after;
  auto use = tarnel::platform::own_memory_use();
  if (!use) return after;
  if (memory_limit > 0)
    after.near_limit = use->peak_address_space + limit_margin(memory_limit) >= memory_limit;
  if (resident_bound > 0 && use->resident > resident_bound) {
    // Freed blocks the allocator kept count as resident: give them back
    // before judging.
    tarnel::platform::return_free_memory();
    use = tarnel::platform::own_memory_use();
    after.overgrown = !use || use->resident > resident_bound;
  }
  return after;
}

// Serves requests on `fd` until it closes, or only one (a forked reader,
// which reads one document and ends).
int serve(int fd, tarnel::reader::ReaderContext& context, unsigned long long memory_limit,
          unsigned long long resident_bound, int unfiltered_errno, bool one_request) {
  while (true) {
    if (!one_request && !wait_readable(fd, kRestAfterMs)) {
      context.ocr.release();
      tarnel::platform::unmap_code_pages();
    }
    // The files come as descriptors with the request: the reader opens none.
    auto frame =
        tarnel::extract::read_frame(fd, std::chrono::steady_clock::time_point::max(),
                                    {tarnel::extract::READER_MAX_HEADER, tarnel::extract::READER_MAX_PAYLOAD,
                                     tarnel::extract::READER_MAX_FILES});
    if (auto* e = std::get_if<tarnel::extract::FrameError>(&frame))
      return *e == tarnel::extract::FrameError::Closed ? 0 : 3;
    auto request = tarnel::extract::request_from_frame(std::get<tarnel::extract::Frame>(std::move(frame)));
    // What it holds now is all it reads: no more descriptors than those.
    if (one_request) tarnel::platform::hold_descriptors_to(request.files.size());
    if (auto cpu = request.params.find("cpu_seconds");
        cpu != request.params.end() && cpu->is_number_unsigned())
      limit_cpu(static_cast<long>(std::min<uint64_t>(cpu->get<uint64_t>(), 86400)));

    tarnel::extract::ReaderResponse response;
    bool broke_down = false;
    bool refused_memory = false;
    try {
      auto handler = tarnel::reader::find_operation(request.op);
      if (handler) {
        response = handler(request, context);
      } else {
        response.ok = false;
        response.message = "unknown reader operation: " + request.op;
      }
    } catch (const std::bad_alloc&) {
      // Refused memory: a fresh reader, with nothing of earlier files in
      // it, gets the file once more.
      response = {};
      response.ok = false;
      broke_down = true;
      refused_memory = true;
    } catch (...) {
      // A library that threw on a hostile file may have left its state
      // broken: answer "broke down" and leave, so a fresh reader takes over.
      response = {};
      response.ok = false;
      broke_down = true;
    }
    // An answer past the bound the caller keeps would be refused unread;
    // saying so is shorter.
    if (response.payload.size() > request.max_payload) {
      response = {};
      response.ok = false;
    }
    request.files.clear();  // closes them
    const AfterRequest after = look_at_self(memory_limit, resident_bound);
    response.memory_refused = !response.ok && (refused_memory || after.near_limit);
    response.retire = broke_down || after.near_limit || after.overgrown;
    response.unfiltered_errno = unfiltered_errno;
    auto wrote = tarnel::extract::write_frame(fd, tarnel::extract::response_header(response),
                                              response.payload, std::chrono::steady_clock::time_point::max());
    if (broke_down || std::holds_alternative<tarnel::extract::FrameError>(wrote)) return 4;
    if (response.retire || one_request) return 0;
  }
}

// The clean parent (platform/fork_server.h): below the program's priority,
// it loads and warms what needs no document (the PDF library and the fonts
// of its small document, the OCR engine of the user's language), puts
// itself under the filter that lets it fork and nothing more, and forks a
// reader per document. Each child narrows itself and serves one request on
// its own socket.
int serve_as_fork_server(int control, unsigned long long memory_limit, unsigned long long resident_bound,
                         const std::vector<std::string>& places) {
  tarnel::platform::lower_own_priority();
  tarnel::reader::ReaderContext context;
  auto warm = [&] {
    (void)tarnel::reader::handle_warm_up({}, context);
    context.ocr.warm();
  };
  warm();
  // The children's filter, compiled here: a child has nothing to build it
  // with once it reads.
  auto child_filter = tarnel::platform::build_reader_filter({});
  int unfiltered_errno = child_filter ? 0 : EINVAL;
  if (auto own = tarnel::platform::build_reader_filter({.allow_fork = true}); !own) {
    unfiltered_errno = EINVAL;
  } else if (int e = own->load(getpid()); e != 0) {
    unfiltered_errno = e;
  }
  if (!tarnel::platform::fork_server_ready(control)) return 0;
  const int fd = tarnel::platform::serve_forks(
      control, std::chrono::milliseconds(kRestAfterMs),
      [&] {
        context.ocr.release();
        tarnel::platform::unmap_code_pages();
      },
      warm);
  if (fd < 0) return 0;
  if (child_filter) {
    auto narrowed = tarnel::platform::narrow_forked_child(*child_filter, places);
    if (narrowed.filter_errno != 0) unfiltered_errno = narrowed.filter_errno;
  }
  return serve(fd, context, memory_limit, resident_bound, unfiltered_errno, true);
}

}  // namespace

int main(int argc, char** argv) {
  int fd = -1;
  unsigned long long memory_limit = 0;
  unsigned long long resident_bound = 0;
  bool fork_server = false;
  std::vector<std::string> places;  // what a forked child may read
  for (int i = 1; i < argc; ++i) {
    const char* rest = nullptr;
    if (starts_with(argv[i], "--serve-fd=", &rest)) {
      fd = std::atoi(rest);
    } else if (std::strcmp(argv[i], "--fork-server") == 0) {
      fork_server = true;
    } else if (starts_with(argv[i], "--read-place=", &rest)) {
      places.emplace_back(rest);
    } else if (starts_with(argv[i], "--memory-limit=", &rest)) {
      memory_limit = std::strtoull(rest, nullptr, 10);
    } else if (starts_with(argv[i], "--resident-bound=", &rest)) {
      resident_bound = std::strtoull(rest, nullptr, 10);
    } else {
      std::fprintf(stderr, "tarnel-reader: unknown argument %s\n", argv[i]);
      return 2;
    }
  }
  if (fd < 0) {
    std::fprintf(stderr,
                 "usage: tarnel-reader --serve-fd=N [--memory-limit=BYTES] [--resident-bound=BYTES]\n");
    return 2;
  }
  // No PR_SET_PDEATHSIG: it fires when the *thread* that started the reader
  // ends, and readers are started from short-lived threads. When tarnel goes
  // away its end of the socket closes, and the reader ends at its next read
  // or write.
#if defined(__SANITIZE_ADDRESS__)
  // AddressSanitizer reserves terabytes of address space for its shadow
  // memory, so an address-space limit stops a sanitizer build's reader
  // (make test-sanitize) before its first file; such a reader runs without.
  memory_limit = 0;
#endif
  if (memory_limit > 0) {
    rlimit as{static_cast<rlim_t>(memory_limit), static_cast<rlim_t>(memory_limit)};
    setrlimit(RLIMIT_AS, &as);
  }
  std::signal(SIGPIPE, SIG_IGN);
  if (fork_server) return serve_as_fork_server(fd, memory_limit, resident_bound, places);
  // Where the kernel has no filter the reader reads as before, and every
  // answer says why, for tarnel to log once.
  int unfiltered_errno = 0;
  if (auto filtered = tarnel::platform::install_read_only_filter(); !filtered)
    unfiltered_errno = filtered.error().os_code() != 0 ? filtered.error().os_code() : EINVAL;
  tarnel::reader::ReaderContext context;
  return serve(fd, context, memory_limit, resident_bound, unfiltered_errno, false);
}
