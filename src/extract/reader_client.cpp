// Starting, using and replacing reader processes.
#include "extract/reader_client.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <optional>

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

ReaderPool::ReaderPool(Options options) : options_(std::move(options)) {
  if (options_.argv.empty()) options_.argv.push_back(reader_executable().string());
  if (options_.max_readers == 0) options_.max_readers = 1;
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
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, platform::os_error_text(errno)};
  // The child's end goes to descriptor 3. Moving it above 10 first makes
  // sure the dup2 really copies it (dup2 onto itself would keep CLOEXEC).
  int child = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[1]);
  if (child < 0) {
    ::close(fds[0]);
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, platform::os_error_text(errno)};
  }

  std::vector<std::string> args = options_.argv;
  args.push_back("--serve-fd=3");
  args.push_back("--memory-limit=" + std::to_string(options_.memory_limit));
  args.push_back("--resident-bound=" + std::to_string(options_.resident_bound));
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // One OpenMP thread per recogniser: the pool, not Tesseract, decides how
  // many cores reading takes.
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "OMP_THREAD_LIMIT=", 17) != 0) env_store.emplace_back(*e);
  env_store.emplace_back("OMP_THREAD_LIMIT=1");
  std::vector<char*> envp;
  for (auto& e : env_store) envp.push_back(e.data());
  envp.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, child, 3);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // Whatever a library prints lands in our stderr, never on the socket.
  posix_spawn_file_actions_adddup2(&actions, 2, 1);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  ::close(child);
  if (rc != 0) {
    ::close(fds[0]);
    return ReaderBreakdown{ReaderBreakdown::Kind::Unavailable, args[0] + ": " + platform::os_error_text(rc)};
  }
  return Reader{pid, fds[0]};
}

void ReaderPool::discard(Reader& reader) {
  if (reader.fd >= 0) ::close(reader.fd);
  if (reader.pid > 0) {
    ::kill(reader.pid, SIGKILL);
    int status = 0;
    while (::waitpid(reader.pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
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

std::variant<ReaderPool::Reader, ReaderBreakdown> ReaderPool::take() {
  {
    std::unique_lock lock(mutex_);
    available_.wait(lock, [&] { return !idle_.empty() || live_ < options_.max_readers; });
    if (!idle_.empty()) {
      Reader reader = idle_.back();
      idle_.pop_back();
      return reader;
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
  for (int attempt = 0;; ++attempt) {
    auto taken = take();
    if (auto* b = std::get_if<ReaderBreakdown>(&taken)) return *b;
    Reader reader = std::get<Reader>(taken);
    if (!started) started = std::chrono::steady_clock::now();
    const auto deadline = *started + timeout;
    const bool last = attempt > 0;
    if (found_dead(reader.pid, reader.fd)) {
      replace(reader);
      if (last) return breakdown(FrameError::Closed);
      continue;
    }
    auto wrote = write_frame(reader.fd, header, request.payload, deadline, handed);
    if (auto* e = std::get_if<FrameError>(&wrote)) {
      replace(reader);
      // Time out while writing: the reader is alive but not reading.
      if (last || *e == FrameError::TimedOut) return breakdown(*e);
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
      if (last || *e != FrameError::Closed) return breakdown(*e);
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
      return breakdown(FrameError::Closed);
    }
    if (response.retire) {
      replace(reader);
      return response;
    }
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
