// Starting, using and replacing reader processes.
#include "extract/reader_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string_view>

#include "common/log.h"
#include "platform/executable_path.h"
#include "platform/os_error.h"
#include "platform/program_files.h"

extern char** environ;

namespace tarnel::extract {

std::string reader_unavailable_message(const ReaderBreakdown& breakdown) {
  return "The file reader could not be started: " + breakdown.detail;
}

std::filesystem::path reader_executable() {
  if (const char* env = std::getenv("TARNEL_READER"); env && *env) return env;
  auto self = platform::running_executable_path();
  if (!self) return platform::kReaderProgram;
  auto beside = self->parent_path() / platform::kReaderProgram;
  // The build tree's test and benchmark programs sit one folder below it.
  auto above = self->parent_path().parent_path() / platform::kReaderProgram;
  std::error_code ec;
  if (!std::filesystem::exists(beside, ec) && std::filesystem::exists(above, ec)) return above;
  return beside;
}

namespace {

bool starts_with(const char* text, std::string_view prefix) {
  return std::strncmp(text, prefix.data(), prefix.size()) == 0;
}

// The environment the reader's libraries need, and nothing of the user's
// session (its bus, its runtime folder, its home).
std::vector<std::string> reader_environment() {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* v = *e;
    bool keep = starts_with(v, "LANG=") || starts_with(v, "LANGUAGE=") || starts_with(v, "LC_") ||
                starts_with(v, "TESSDATA_PREFIX=");
#if defined(__SANITIZE_ADDRESS__)
    keep = keep || starts_with(v, "ASAN_OPTIONS=") || starts_with(v, "LSAN_OPTIONS=") ||
           starts_with(v, "UBSAN_OPTIONS=");
#endif
    if (keep) env.emplace_back(v);
  }
  // One OpenMP thread per recogniser: the pool, not Tesseract, decides how
  // many cores reading takes.
  env.emplace_back("OMP_THREAD_LIMIT=1");
  return env;
}

// What the reader reads besides the system data: the OCR data named by
// TESSDATA_PREFIX and a sanitizer build's suppressions. Never a user's
// folder: each file is handed over open.
std::vector<std::filesystem::path> reader_readable() {
  std::vector<std::filesystem::path> readable;
  if (const char* tess = std::getenv("TESSDATA_PREFIX"); tess && *tess) readable.emplace_back(tess);
#if defined(__SANITIZE_ADDRESS__)
  if (const char* lsan = std::getenv("LSAN_OPTIONS")) {
    std::string_view options(lsan);
    if (auto at = options.find("suppressions="); at != std::string_view::npos) {
      auto value = options.substr(at + 13);
      readable.emplace_back(std::string(value.substr(0, value.find_first_of(": "))));
    }
  }
#endif
  return readable;
}

// Said once per process and layer: every reader started would say it again.
void log_missing_layers(const platform::ConfinementState& state) {
  static std::atomic<bool> said[4] = {};
  const std::pair<const platform::LayerState*, log::Own> layers[] = {
      {&state.namespaces, log::own("its own namespaces and file-system view")},
      {&state.landlock, log::own("Landlock")},
      {&state.landlock_scopes, log::own("Landlock's signal and socket scopes")},
      {&state.seccomp, log::own("its system-call filter from the start")},
  };
  for (size_t i = 0; i < 4; ++i) {
    const auto& [layer, what] = layers[i];
    if (layer->held || layer->missing_errno == 0 || said[i].exchange(true)) continue;
    log::get("tarnel_lib::extract")
        ->warn("the file reader runs without {}: {}", what, platform::os_error(layer->missing_errno));
  }
}

}  // namespace

ReaderPool::ReaderPool(Options options) : options_(std::move(options)) {
  if (options_.argv.empty()) options_.argv.push_back(reader_executable().string());
  if (options_.max_readers == 0) options_.max_readers = 1;
  if (options_.layers.seccomp) {
    // The launcher's copy lets the one execve of the reader through.
    if (auto built = platform::build_reader_filter({.allow_exec = true}))
      filter_ = std::move(*built);
    else
      log::get("tarnel_lib::extract")
          ->warn("the file reader's system-call filter was not built: {}", built.error());
  }
}

ReaderPool::~ReaderPool() {
  std::lock_guard lock(mutex_);
  for (auto& r : idle_) discard(r);
  idle_.clear();
}

size_t ReaderPool::live_readers() const {
  std::lock_guard lock(mutex_);
  return live_;
}

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::spawn() {
  auto unavailable = [](int code) {
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, platform::os_error_text(code)};
  };
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return unavailable(errno);
  int errors[2];
  if (::pipe2(errors, O_CLOEXEC) != 0) {
    const int e = errno;
    ::close(fds[0]);
    ::close(fds[1]);
    return unavailable(e);
  }

  platform::ConfinedCommand command;
  command.argv = options_.argv;
  command.argv.push_back("--serve-fd=3");
  command.argv.push_back("--memory-limit=" + std::to_string(options_.memory_limit));
  command.argv.push_back("--resident-bound=" + std::to_string(options_.resident_bound));
  command.env = reader_environment();
  command.readable = reader_readable();
  command.socket_fd = fds[1];
  command.error_fd = errors[1];
  command.memory_limit = options_.memory_limit;
  command.layers = options_.layers;
  command.filter = filter_ ? &*filter_ : nullptr;
  auto started = platform::start_confined(command);
  ::close(fds[1]);
  ::close(errors[1]);
  if (!started) {
    ::close(fds[0]);
    ::close(errors[0]);
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable,
                           options_.argv[0] + ": " + platform::os_error_text(started.error().os_code())};
  }
  log_missing_layers(started->state);
  Reader reader{started->pid, fds[0], started->own_pid_namespace};
  if (!errors_.add(errors[0])) {
    ::close(errors[0]);
    std::lock_guard lock(mutex_);
    ++live_;  // discard counts it out again
    discard(reader);
    return unavailable(EAGAIN);
  }
  return reader;
}

void ReaderPool::discard(Reader& reader) {
  if (reader.fd >= 0) ::close(reader.fd);
  // Ends the reader and whatever it started.
  platform::ConfinedProcess process{reader.pid, reader.own_pid_namespace, {}};
  platform::end_confined(process);
  reader = {};
  if (live_ > 0) --live_;
}

ReaderCallResult ReaderPool::call(const ReaderRequest& request) {
  return call(request, options_.timeout);
}

namespace {

// An idle reader writes nothing: a readable or hung-up socket, or a process
// that has ended, is a reader that died while it waited.
bool found_dead(int pid, int fd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return true;
  siginfo_t info{};
  return ::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid != 0;
}

// Said once per process: every reader of a kernel without the filter
// would say it again.
void log_unfiltered(int code) {
  static std::atomic<bool> said{false};
  if (code == 0 || said.exchange(true)) return;
  log::get("tarnel_lib::extract")
      ->warn("the file reader runs without its system-call filter: {}", platform::os_error(code));
}

}  // namespace

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::take(bool fresh) {
  {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || live_ < options_.max_readers; });
    if (!idle_.empty()) {
      auto it = std::prev(idle_.end());
      if (fresh) it = std::find_if(idle_.begin(), idle_.end(), [](const Reader& r) { return !r.served; });
      if (it != idle_.end()) {
        Reader reader = *it;
        idle_.erase(it);
        return reader;
      }
      if (live_ >= options_.max_readers) {
        discard(idle_.back());
        idle_.pop_back();
      }
    }
    ++live_;  // reserve the slot while starting outside the lock
  }
  auto started = spawn();
  if (std::holds_alternative<ReaderBreakdown>(started)) {
    std::lock_guard lock(mutex_);
    --live_;
    available_.notify_one();
  }
  return started;
}

void ReaderPool::replace(Reader& reader) {
  {
    std::lock_guard lock(mutex_);
    discard(reader);
  }
  // Replace the dead reader at once so the next file finds one waiting.
  auto fresh = spawn();
  std::lock_guard lock(mutex_);
  if (auto* r = std::get_if<Reader>(&fresh)) {
    ++live_;
    if (live_ <= options_.max_readers)
      idle_.push_back(*r);
    else
      discard(*r);  // counts it out again
  }
  available_.notify_one();
}

ReaderCallResult ReaderPool::call(const ReaderRequest& request, std::chrono::milliseconds timeout) {
  // The time counts from when a reader takes the request: waiting for one
  // that other files keep busy is no fault of this file.
  std::optional<std::chrono::steady_clock::time_point> started;
  auto header = request_header(request);
  header["params"]["cpu_seconds"] = std::max<int64_t>(1, (timeout.count() + 999) / 1000);
  std::vector<int> handed;
  for (const auto& file : request.files) handed.push_back(file.fd.get());
  // The answer is read only as far as the caller keeps it; a reader has no
  // descriptor to give back, and one that sends any is taken over.
  const FrameBounds answer_bounds{READER_MAX_ANSWER_HEADER, request.max_payload, 0};
  auto breakdown = [](FrameError e) {
    if (e == FrameError::TimedOut)
      return ReaderBreakdown{ReaderBreakdown::Kind::TimedOut, "no answer in time"};
    if (e == FrameError::Malformed)
      return ReaderBreakdown{ReaderBreakdown::Kind::Crashed, "the reader sent an answer out of bounds"};
    return ReaderBreakdown{ReaderBreakdown::Kind::Crashed, "the reader stopped"};
  };
  if (handed.size() > READER_MAX_FILES)
    return ReaderBreakdown{ReaderBreakdown::Kind::Crashed, "too many files for one request"};
  bool own_time = false;  // the next try gets the whole time-out
  for (int attempt = 0;; ++attempt) {
    // The second try is always a fresh reader's.
    auto taken = take(attempt > 0);
    if (auto* b = std::get_if<ReaderBreakdown>(&taken)) return *b;
    Reader reader = std::get<Reader>(taken);
    if (!started || own_time) started = std::chrono::steady_clock::now();
    const auto deadline = *started + timeout;
    const bool last = attempt > 0;
    // A reader that served earlier requests may break down for its own
    // reasons (stopped while idle, worn by earlier files): that is no
    // verdict on this file, whose second try then has time of its own.
    const bool served_before = reader.served;
    own_time = served_before;
    if (found_dead(reader.pid, reader.fd)) {
      replace(reader);
      if (last) return breakdown(FrameError::Closed);
      continue;
    }
    auto wrote = write_frame(reader.fd, header, request.payload, deadline, handed);
    if (auto* e = std::get_if<FrameError>(&wrote)) {
      replace(reader);
      // Time out while writing: the reader is alive but not reading.
      if (last || (*e == FrameError::TimedOut && !served_before)) return breakdown(*e);
      continue;
    }
    auto frame = read_frame(reader.fd, deadline, answer_bounds);
    if (auto* e = std::get_if<FrameError>(&frame)) {
      replace(reader);
      // A reader that ended without a byte of answer may have died just
      // before the request reached it (killed, or gone while idle between
      // the check above and the write, which the socket still took): the
      // file gets a second reader, and only a second such end counts
      // against it.
      if (last || (*e != FrameError::Closed && !served_before)) return breakdown(*e);
      continue;
    }
    ReaderResponse response = response_from_frame(std::get<Frame>(std::move(frame)));
    log_unfiltered(response.unfiltered_errno);
    if (response.memory_refused) {
      // The reader may have been refused only for what earlier files left
      // in it: a fresh one decides.
      replace(reader);
      if (last) return ReaderBreakdown{ReaderBreakdown::Kind::MemoryLimit, "refused memory at its limit"};
      continue;
    }
    if (!response.ok && response.message.empty()) {
      replace(reader);
      if (last || !served_before) return breakdown(FrameError::Closed);
      continue;
    }
    if (response.retire) {
      replace(reader);
      return response;
    }
    reader.served = true;
    std::lock_guard lock(mutex_);
    idle_.push_back(reader);
    available_.notify_one();
    return response;
  }
}

bool ReaderPool::warm_up() {
  auto answer = call(ReaderRequest{.op = "warm_up"});
  auto* response = std::get_if<ReaderResponse>(&answer);
  return response && response->ok;
}

ReaderPool& default_reader_pool() {
  // Never destroyed: the engine's warm-up thread may still be talking to a
  // reader while the process exits. The readers end on their own when the
  // process goes and their end of the socket closes.
  static ReaderPool* pool = new ReaderPool(ReaderPool::Options{});
  return *pool;
}

}  // namespace tarnel::extract
