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
#include "platform/fork_server.h"
#include "platform/os_error.h"
#include "platform/program_files.h"
#include "platform/threads.h"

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
  // A forked reader is made ahead too: the fork and its narrowing then run
  // while the document before it is read, not on the next one's path.
  options_.ready_ahead = std::min(options_.ready_ahead, options_.max_readers);
  if (options_.layers.seccomp) {
    // The launcher's copy lets the one execve of the reader through, and
    // a fork server's forks.
    if (auto built = platform::build_reader_filter({.allow_exec = true, .allow_fork = options_.fork}))
      filter_ = std::move(*built);
    else
      log::get("tarnel_lib::extract")
          ->warn("the file reader's system-call filter was not built: {}", built.error());
  }
}

ReaderPool::~ReaderPool() {
  shut_down();
}

void ReaderPool::shut_down() {
  {
    std::unique_lock lock(mutex_);
    closed_ = true;
    for (auto& r : idle_) discard(r);
    idle_.clear();
    // The calls under way meet a reader that ended, and return.
    for (const auto& [pid, handle] : busy_) {
      if (pid < 0)
        platform::kill_forked(handle);
      else
        platform::kill_by_handle(handle);
    }
    ahead_.notify_all();
    available_.notify_all();
  }
  if (thread_.joinable()) thread_.join();
  {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return busy_.empty() && starting_ == 0; });
    // The calls that returned since have left theirs here.
    reap_ended(lock, Reap::All);
  }
  {
    std::lock_guard lock(server_mutex_);
    end_server();
  }
  errors_.stop();
}

size_t ReaderPool::live_readers() const {
  std::lock_guard lock(mutex_);
  return live_;
}

bool ReaderPool::wait_readers_gone(std::chrono::milliseconds limit) {
  const auto until = std::chrono::steady_clock::now() + limit;
  {
    std::unique_lock lock(mutex_);
    if (!available_.wait_until(
            lock, until, [this] { return live_ == 0 && starting_ == 0 && ended_.empty() && reaping_ == 0; }))
      return false;
  }
  // The fork server's error output stays open while it runs; its children
  // write to it.
  if (options_.fork) return true;
  return errors_.wait_closed(std::chrono::duration_cast<std::chrono::milliseconds>(
      std::max(until - std::chrono::steady_clock::now(), std::chrono::steady_clock::duration::zero())));
}

namespace {

// A reader's whole life: its one document's time-out, a warm-up before it,
// and as much again for a file's second try; past it the kernel ends it.
uint64_t lifetime_cpu_seconds(std::chrono::milliseconds timeout) {
  return static_cast<uint64_t>(2 * std::chrono::ceil<std::chrono::seconds>(timeout).count()) + 30;
}

}  // namespace

namespace {

ReaderBreakdown unavailable(int code) {
  return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, platform::os_error_text(code), code};
}

}  // namespace

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::spawn() {
  if (options_.fork) return fork_child();
  return spawn_process(false);
}

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::spawn_process(bool server) {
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
  if (server) command.argv.push_back("--fork-server");
  command.argv.push_back("--memory-limit=" + std::to_string(options_.memory_limit));
  command.argv.push_back("--resident-bound=" + std::to_string(options_.resident_bound));
  command.env = reader_environment();
  command.readable = reader_readable();
  command.socket_fd = fds[1];
  command.error_fd = errors[1];
  command.memory_limit = options_.memory_limit;
  command.cpu_seconds = lifetime_cpu_seconds(options_.timeout);
  // A child may be handed as many files as a request holds; it lowers the
  // limit to those it got (src/reader/main.cpp).
  if (server) {
    command.descriptor_limit = READER_MAX_FILES + 64;
    // What each child narrows its reading to.
    for (const auto& place : platform::confined_read_places(command))
      command.argv.push_back("--read-place=" + place);
  }
  command.layers = options_.layers;
  command.filter = filter_ ? &*filter_ : nullptr;
  auto started = platform::start_confined(command);
  ::close(fds[1]);
  ::close(errors[1]);
  if (!started) {
    ::close(fds[0]);
    ::close(errors[0]);
    // The reason only: the program's own path is no business of the
    // sentence a user reads.
    return unavailable(started.error().os_code());
  }
  log_missing_layers(started->state);
  Reader reader{*started, fds[0], -1, false, std::nullopt};
  if (!errors_.add(errors[0], reader.process.handle)) {
    ::close(errors[0]);
    std::lock_guard lock(mutex_);
    ++live_;  // discard counts it out again
    discard(reader);
    return unavailable(EAGAIN);
  }
  return reader;
}

std::optional<ReaderBreakdown> ReaderPool::start_server(std::chrono::steady_clock::time_point deadline) {
  auto started = spawn_process(true);
  if (auto* failed = std::get_if<ReaderBreakdown>(&started)) return *failed;
  auto& reader = std::get<Reader>(started);
  server_ = reader.process;
  control_ = reader.fd;
  // It loads its libraries and warms them before it says so.
  if (auto ready = platform::await_fork_server(control_, deadline); !ready) {
    end_server();
    return unavailable(ready.error().os_code() == ETIMEDOUT ? ETIMEDOUT : EPIPE);
  }
  return std::nullopt;
}

void ReaderPool::end_server() {
  {
    // A child forked ahead by this parent ends with it, not at the next
    // request that would find it gone.
    std::lock_guard lock(mutex_);
    for (size_t i = idle_.size(); i-- > 0;) {
      if (idle_[i].pidfd < 0) continue;
      discard(idle_[i]);
      idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
    }
    available_.notify_all();
  }
  if (control_ >= 0) ::close(control_);
  control_ = -1;
  if (server_) platform::end_confined(*server_);
  server_.reset();
}

// The longest a fork server takes to load and warm its libraries (and,
// once warm, to answer a fork), where a request's own time-out is shorter:
// that time counts from when a reader takes the request.
constexpr std::chrono::seconds kServerStartBound{30};

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::fork_child() {
  const auto deadline = std::chrono::steady_clock::now() +
                        std::max<std::chrono::milliseconds>(options_.timeout, kServerStartBound);
  std::lock_guard lock(server_mutex_);
  // A parent that ended (its CPU limit, a crash) or answers out of turn is
  // started again, once per request.
  for (int attempt = 0;; ++attempt) {
    if (!server_)
      if (auto failed = start_server(deadline)) return *failed;
    auto forked = platform::fork_reader(control_, deadline);
    if (forked) return Reader{{}, forked->socket, forked->pidfd, false, std::nullopt};
    const int code = forked.error().os_code();
    if (!platform::fork_server_broken(code)) return unavailable(code);
    log::get("tarnel_lib::extract")
        ->warn("the file readers' parent stopped answering and is started again: {}",
               platform::os_error(code));
    end_server();
    if (attempt > 0) return unavailable(code);
  }
}

void ReaderPool::discard(Reader& reader) {
  if (reader.fd >= 0) ::close(reader.fd);
  if (reader.pidfd >= 0) {
    // A forked reader ends at once: it has no namespaces of its own to
    // tear down, and its parent waits for it.
    platform::kill_forked(reader.pidfd);
    ::close(reader.pidfd);
  }
  // Ends the reader and whatever it started.
  platform::end_confined(reader.process);
  reader = {};
  if (live_ > 0) --live_;
}

ReaderCallResult ReaderPool::call(const ReaderRequest& request) {
  return call(request, options_.timeout);
}

namespace {

// An idle reader writes nothing: a readable or hung-up socket, or a process
// that has ended, is a reader that died while it waited.
bool found_dead(int pid, int fd, int pidfd) {
  pollfd p{fd, POLLIN, 0};
  if (::poll(&p, 1, 0) != 0) return true;
  if (pidfd >= 0) return platform::forked_ended(pidfd);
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

// A start that failed for want of something the system may soon have
// again, or while the program's file was being replaced.
bool is_transient(const ReaderBreakdown& b) {
  switch (b.os_code) {
    case EAGAIN:
    case ENOMEM:
    case ENFILE:
    case EMFILE:
    case ETXTBSY:
    case EINTR:
      return true;
    default:
      return false;
  }
}

// CPU an idle reader may use before it is taken for one that a document
// took over: more than finishing its last answer and giving back memory.
constexpr uint64_t kIdleCpuMs = 500;
// How often the idle readers' CPU is looked at.
constexpr std::chrono::seconds kIdleCheck{1};
// The longest the pool's thread waits before it tries a failed start again.
constexpr std::chrono::seconds kMostStartBackoff{30};

}  // namespace

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::take(
    bool fresh, bool document, std::optional<std::chrono::steady_clock::time_point> give_up) {
  {
    std::unique_lock lock(mutex_);
    // Once documents come, the next one should find a reader started.
    if (document) ahead_wanted_ = true;
    if (!used_) {
      used_ = true;
      if (!thread_.joinable()) {
        try {
          thread_ = platform::start_program_thread([this] { run_ahead(); });
        } catch (const std::system_error&) {
          // Without it each document waits for its own start, and an idle
          // reader is looked at only when it is taken.
        }
      }
    }
    // A child being forked ahead is nearer than a fork of this call's own,
    // which would wait behind it for the parent.
    available_.wait(lock, [&] {
      return closed_ || !idle_.empty() || (live_ < options_.max_readers && !(options_.fork && starting_ > 0));
    });
    if (closed_) return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, "the program is ending"};
    if (!idle_.empty()) {
      auto it = std::prev(idle_.end());
      if (fresh) it = std::find_if(idle_.begin(), idle_.end(), [](const Reader& r) { return !r.served; });
      if (it != idle_.end()) {
        Reader reader = *it;
        idle_.erase(it);
        mark_busy(reader);
        ahead_.notify_one();  // one more to start ahead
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
  // A start that fails for a moment (no process, memory or descriptor left,
  // the program being replaced) is the program's, not the file's: the file
  // waits, and the start is tried again, less often the longer it fails.
  for (uint32_t failures = 1;; ++failures) {
    const auto* failed = std::get_if<ReaderBreakdown>(&started);
    if (!failed || !is_transient(*failed)) break;
    if (failures == 1)
      log::get("tarnel_lib::extract")
          ->warn("a file reader could not be started for now and is tried again: {}",
                 platform::os_error(failed->os_code));
    {
      std::unique_lock lock(mutex_);
      auto pause = std::min<std::chrono::steady_clock::duration>(
          kMostStartBackoff, std::chrono::milliseconds(50 << std::min(failures, 9u)));
      if (give_up) {
        const auto left = *give_up - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) break;
        pause = std::min(pause, left);
      }
      if (available_.wait_for(lock, pause, [&] { return closed_; })) break;
    }
    started = spawn();
  }
  std::lock_guard lock(mutex_);
  if (auto* reader = std::get_if<Reader>(&started); reader && closed_) {
    discard(*reader);
    available_.notify_all();
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, "the program is ending"};
  }
  if (auto* reader = std::get_if<Reader>(&started)) {
    mark_busy(*reader);
  } else {
    --live_;
    available_.notify_all();  // a waiter for a slot, or for the readers to be gone
  }
  return started;
}

void ReaderPool::mark_busy(const Reader& reader) {
  if (reader.pidfd >= 0)
    busy_.emplace_back(-1, reader.pidfd);
  else
    busy_.emplace_back(reader.process.pid, reader.process.handle);
}

void ReaderPool::not_busy(const Reader& reader) {
  busy_.erase(std::remove_if(busy_.begin(), busy_.end(),
                             [&](const auto& b) {
                               return reader.pidfd >= 0 ? b.second == reader.pidfd
                                                        : b.first == reader.process.pid;
                             }),
              busy_.end());
}

void ReaderPool::retire(Reader& reader) {
  std::lock_guard lock(mutex_);
  not_busy(reader);
  if (!reaper_running_ || reader.pidfd >= 0) {
    // No thread to wait for it later, or nothing to wait for.
    discard(reader);
  } else {
    if (reader.fd >= 0) ::close(reader.fd);
    platform::stop_confined(reader.process);
    ended_.push_back(reader.process);
    reader = {};
    if (live_ > 0) --live_;
  }
  available_.notify_all();
  ahead_.notify_one();
}

void ReaderPool::reap_ended(std::unique_lock<std::mutex>& lock, Reap how) {
  // Those the kernel is done with, without waiting.
  const size_t before = ended_.size();
  ended_.erase(std::remove_if(ended_.begin(), ended_.end(),
                              [](platform::ConfinedProcess& p) { return platform::end_confined_if_gone(p); }),
               ended_.end());
  if (ended_.size() != before) available_.notify_all();  // a waiter for the readers to be gone
  if (how == Reap::Gone || (how == Reap::One && ended_.size() != before)) return;
  while (!ended_.empty()) {
    auto process = ended_.front();
    ended_.erase(ended_.begin());
    ++reaping_;
    lock.unlock();
    platform::end_confined(process);
    lock.lock();
    --reaping_;
    available_.notify_all();
    if (how == Reap::One) return;
  }
}

void ReaderPool::keep(Reader& reader) {
  reader.served = true;
  reader.idle_since_cpu = platform::program_cpu_ms(reader.process);
  std::lock_guard lock(mutex_);
  not_busy(reader);
  if (closed_) {
    discard(reader);
  } else {
    idle_.push_back(reader);
  }
  available_.notify_all();
  ahead_.notify_one();  // its CPU is watched from now on
}

std::optional<ReaderPool::Reader> ReaderPool::spawn_warm() {
  auto started = spawn();
  auto* reader = std::get_if<Reader>(&started);
  if (!reader) return std::nullopt;
  // A forked child comes warm from its parent and serves one request: it
  // waits for its document, narrowed, holding nothing of one.
  if (reader->pidfd >= 0) return *reader;
  {
    // Out on its warm-up, it is ended by shut_down() as a busy one is.
    std::lock_guard lock(mutex_);
    busy_.emplace_back(reader->process.pid, reader->process.handle);
    if (closed_) platform::kill_by_handle(reader->process.handle);
  }
  ReaderRequest request{.op = "warm_up"};
  auto header = request_header(request);
  header["params"]["cpu_seconds"] = std::max<int64_t>(1, (options_.timeout.count() + 999) / 1000);
  const auto deadline = std::chrono::steady_clock::now() + options_.timeout;
  auto wrote = write_frame(reader->fd, header, request.payload, deadline);
  std::optional<ReaderResponse> answer;
  if (std::holds_alternative<std::monostate>(wrote)) {
    auto frame = read_frame(reader->fd, deadline, FrameBounds{READER_MAX_ANSWER_HEADER, 0, 0});
    if (auto* f = std::get_if<Frame>(&frame)) answer = response_from_frame(std::move(*f));
  }
  std::lock_guard lock(mutex_);
  not_busy(*reader);
  if (!answer || !answer->ok || answer->retire) {
    ++live_;  // discard counts it out again
    discard(*reader);
    return std::nullopt;
  }
  log_unfiltered(answer->unfiltered_errno);
  // Warmed, it has read no file yet: it counts as fresh.
  reader->idle_since_cpu = platform::program_cpu_ms(reader->process);
  return *reader;
}

void ReaderPool::end_spinning_idle(std::unique_lock<std::mutex>&) {
  for (size_t i = idle_.size(); i-- > 0;) {
    if (idle_[i].pidfd >= 0) continue;
    auto cpu = platform::program_cpu_ms(idle_[i].process);
    if (!cpu) continue;
    if (!idle_[i].idle_since_cpu) idle_[i].idle_since_cpu = cpu;
    if (*cpu <= *idle_[i].idle_since_cpu + kIdleCpuMs) continue;
    log::get("tarnel_lib::extract")->warn("an idle file reader used CPU and was ended");
    discard(idle_[i]);
    idle_.erase(idle_.begin() + static_cast<std::ptrdiff_t>(i));
    available_.notify_all();
  }
}

void ReaderPool::run_ahead() {
  platform::set_current_thread_name("tarnel-readers");
  std::unique_lock lock(mutex_);
  reaper_running_ = true;
  uint32_t failures = 0;
  auto next_try = std::chrono::steady_clock::now();
  while (!closed_) {
    reap_ended(lock, Reap::Gone);
    const bool want =
        ahead_wanted_ && idle_.size() + starting_ < options_.ready_ahead && live_ < options_.max_readers;
    if (want && std::chrono::steady_clock::now() >= next_try) {
      // A stream of documents keeps this thread starting readers: those
      // ended meanwhile are waited for first, so that no more than
      // max_readers are being torn down at once.
      if (ended_.size() >= options_.max_readers) {
        reap_ended(lock, Reap::One);
        continue;
      }
      ++live_;
      ++starting_;
      lock.unlock();
      auto reader = spawn_warm();
      lock.lock();
      --starting_;
      if (reader && !closed_) {
        idle_.push_back(*reader);
        failures = 0;
      } else if (reader) {
        discard(*reader);
      } else {
        --live_;
        // A start that failed (no process left for a moment) is tried
        // again later, less often the longer it fails.
        ++failures;
        next_try = std::chrono::steady_clock::now() +
                   std::min<std::chrono::milliseconds>(
                       kMostStartBackoff, std::chrono::milliseconds(100 << std::min(failures, 9u)));
      }
      available_.notify_all();
      continue;
    }
    if (!ended_.empty()) {
      // After a start ahead, which a document may be waiting for.
      reap_ended(lock, Reap::One);
      continue;
    }
    end_spinning_idle(lock);
    // A forked child waits blocked for its one request and has read
    // nothing: there is no CPU of a document to watch.
    const bool watch = std::any_of(idle_.begin(), idle_.end(), [](const Reader& r) { return r.pidfd < 0; });
    if (!watch && !want)
      ahead_.wait(lock);
    else
      ahead_.wait_for(lock, want ? std::min<std::chrono::steady_clock::duration>(
                                       kIdleCheck, next_try - std::chrono::steady_clock::now())
                                 : kIdleCheck);
  }
  // What is still to be waited for, shut_down() waits for.
  reaper_running_ = false;
}

std::variant<HandedFiles, ReaderBreakdown> ReaderPool::copies_to_hand(const ReaderRequest& request,
                                                                      std::chrono::milliseconds timeout) {
  const HandedBound bound{request.file_bound, request.file_head};
  const auto until = std::chrono::steady_clock::now() + timeout;
  auto handed = hand_files(request.files, bound, READER_MAX_HANDED_BYTES);
  // Memory the system refuses for now is the program's, not the file's:
  // the file waits, and is copied again, less often the longer it fails.
  for (uint32_t failures = 1;; ++failures) {
    const auto* refused = std::get_if<CopyRefusal>(&handed);
    if (!refused || refused->kind != CopyRefusal::Kind::Short) break;
    if (failures == 1)
      log::get("tarnel_lib::extract")
          ->warn("a file could not be copied for its reader for now and is tried again: {}",
                 platform::os_error(refused->os_code));
    const auto pause = std::min<std::chrono::milliseconds>(
        kMostStartBackoff, std::chrono::milliseconds(50 << std::min(failures, 9u)));
    if (std::chrono::steady_clock::now() + pause >= until) break;
    {
      std::unique_lock lock(mutex_);
      if (available_.wait_for(lock, pause, [&] { return closed_; }))
        return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, "the program is ending"};
    }
    handed = hand_files(request.files, bound, READER_MAX_HANDED_BYTES);
  }
  if (auto* refused = std::get_if<CopyRefusal>(&handed))
    return ReaderBreakdown{ReaderBreakdown::Kind::NotHanded, platform::os_error_text(refused->os_code),
                           refused->os_code, refused->kind};
  return std::get<HandedFiles>(std::move(handed));
}

ReaderCallResult ReaderPool::call(const ReaderRequest& request, std::chrono::milliseconds timeout) {
  // The time counts from when a reader takes the request: waiting for one
  // that other files keep busy is no fault of this file.
  std::optional<std::chrono::steady_clock::time_point> started;
  auto header = request_header(request);
  header["params"]["cpu_seconds"] = std::max<int64_t>(1, (timeout.count() + 999) / 1000);
  if (request.files.size() > READER_MAX_FILES)
    return ReaderBreakdown{ReaderBreakdown::Kind::Crashed, "too many files for one request"};
  // What the reader gets of each file: a sealed copy, through which the
  // user's file can be neither changed nor locked, nor held open.
  auto handed = copies_to_hand(request, timeout);
  if (auto* b = std::get_if<ReaderBreakdown>(&handed)) return *b;
  const std::vector<int>& fds = std::get<HandedFiles>(handed).fds;
  const bool document = !fds.empty();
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
  bool own_time = false;  // the next try gets the whole time-out
  std::optional<std::chrono::steady_clock::time_point> give_up;
  if (options_.bounded_start_wait) give_up = std::chrono::steady_clock::now() + timeout;
  for (int attempt = 0;; ++attempt) {
    // The second try is always a fresh reader's.
    auto taken = take(attempt > 0, document, give_up);
    if (auto* b = std::get_if<ReaderBreakdown>(&taken)) return *b;
    Reader reader = std::get<Reader>(taken);
    if (!started || own_time) started = std::chrono::steady_clock::now();
    const auto deadline = *started + timeout;
    const bool last = attempt > 0;
    // A reader that served earlier requests may break down for its own
    // reasons (stopped while idle, worn by what it did before): that is no
    // verdict on this file, whose second try then has time of its own.
    const bool served_before = reader.served;
    own_time = served_before;
    if (found_dead(reader.process.pid, reader.fd, reader.pidfd)) {
      retire(reader);
      if (last) return breakdown(FrameError::Closed);
      continue;
    }
    auto wrote = write_frame(reader.fd, header, request.payload, deadline, fds);
    if (auto* e = std::get_if<FrameError>(&wrote)) {
      retire(reader);
      // Time out while writing: the reader is alive but not reading.
      if (last || (*e == FrameError::TimedOut && !served_before)) return breakdown(*e);
      continue;
    }
    auto frame = read_frame(reader.fd, deadline, answer_bounds);
    if (auto* e = std::get_if<FrameError>(&frame)) {
      retire(reader);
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
      // The reader may have been refused only for what earlier requests
      // left in it: a fresh one decides.
      retire(reader);
      if (last) return ReaderBreakdown{ReaderBreakdown::Kind::MemoryLimit, "refused memory at its limit"};
      continue;
    }
    if (!response.ok && response.message.empty()) {
      retire(reader);
      if (last || !served_before) return breakdown(FrameError::Closed);
      continue;
    }
    // A reader that was handed a document has read it: it serves no other.
    if (document || response.retire || options_.fork)
      retire(reader);
    else
      keep(reader);
    return response;
  }
}

bool ReaderPool::warm_up() {
  if (options_.fork) {
    // The parent warms as it starts; its children are forked warm.
    std::lock_guard lock(server_mutex_);
    return server_ || !start_server(std::chrono::steady_clock::now() +
                                    std::max<std::chrono::milliseconds>(options_.timeout, kServerStartBound));
  }
  auto answer = call(ReaderRequest{.op = "warm_up"});
  auto* response = std::get_if<ReaderResponse>(&answer);
  return response && response->ok;
}

namespace {

std::mutex default_pool_mutex;
ReaderPool* default_pool = nullptr;
bool default_pool_ended = false;
bool default_pool_bounded = false;

}  // namespace

ReaderPool& default_reader_pool() {
  std::lock_guard lock(default_pool_mutex);
  if (!default_pool) {
    default_pool = new ReaderPool(ReaderPool::Options{.bounded_start_wait = default_pool_bounded});
    // Shut down once the program calls for it; after that, a late caller
    // (a thread the program did not wait for) gets an ended pool rather
    // than a new one.
    if (default_pool_ended) default_pool->shut_down();
  }
  return *default_pool;
}

void bound_default_reader_waits() {
  std::lock_guard lock(default_pool_mutex);
  default_pool_bounded = true;
}

void shut_down_default_reader_pool() {
  ReaderPool* pool = nullptr;
  {
    std::lock_guard lock(default_pool_mutex);
    default_pool_ended = true;
    pool = default_pool;
  }
  // Never deleted: a thread that still holds it may call it, and is
  // answered Unavailable.
  if (pool) pool->shut_down();
}

}  // namespace tarnel::extract
