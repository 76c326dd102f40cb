// Reading, capping and logging the readers' error output.
#include "extract/reader_error_output.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "common/log.h"
#include "platform/confined_start.h"
#include "platform/threads.h"

namespace tarnel::extract {

namespace {

struct Source {
  int fd;
  int handle;  // the reader's init, for ending a flood; -1: none
  std::string line;
  size_t spent = 0;    // of kReaderErrorBytes, records counted with their cost
  size_t records = 0;  // logged
  uint64_t dropped = 0;
  bool ended = false;
};

// What may still be logged of the line being read: its bytes, once the
// cost of its record is set aside.
size_t room(const Source& s) {
  if (s.records >= kReaderErrorRecords || s.spent + kReaderErrorRecordCost >= kReaderErrorBytes) return 0;
  return kReaderErrorBytes - s.spent - kReaderErrorRecordCost;
}

void log_line(Source& s) {
  if (s.line.empty()) return;
  if (room(s) >= s.line.size()) {
    s.spent += s.line.size() + kReaderErrorRecordCost;
    ++s.records;
    log::get("tarnel_lib::extract")->warn("the file reader wrote: {}", log::error_text(s.line));
  } else {
    s.dropped += s.line.size();
  }
  s.line.clear();
}

void take(Source& s, const char* data, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (data[i] == '\n') {
      // An empty line costs a record as well as any: counted, not logged.
      if (s.line.empty()) ++s.dropped;
      log_line(s);
      continue;
    }
    // Past the cap nothing more is kept: a line is never held longer
    // than what may still be logged of it.
    if (s.line.size() < room(s))
      s.line.push_back(data[i]);
    else
      ++s.dropped;
  }
  if (s.dropped > kReaderFloodBytes && !s.ended && s.handle >= 0) {
    s.ended = true;
    platform::kill_by_handle(s.handle);
    log::get("tarnel_lib::extract")->warn("a file reader that kept writing error output was ended");
  }
}

void finish(Source& s) {
  log_line(s);
  if (s.dropped > 0)
    log::get("tarnel_lib::extract")
        ->warn("the file reader's further {} bytes of error output were dropped", s.dropped);
  ::close(s.fd);
  if (s.handle >= 0) ::close(s.handle);
}

}  // namespace

ReaderErrorOutput::ReaderErrorOutput() {
  if (::pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) wake_[0] = wake_[1] = -1;
}

ReaderErrorOutput::~ReaderErrorOutput() {
  stop();
  for (int fd : wake_)
    if (fd >= 0) ::close(fd);
}

void ReaderErrorOutput::stop() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  if (wake_[1] >= 0) [[maybe_unused]]
    auto n = ::write(wake_[1], "x", 1);
  if (thread_.joinable()) thread_.join();
  std::lock_guard lock(mutex_);
  for (auto [fd, handle] : added_) {
    ::close(fd);
    if (handle >= 0) ::close(handle);
  }
  added_.clear();
  open_ = 0;
  closed_.notify_all();
}

bool ReaderErrorOutput::wait_closed(std::chrono::milliseconds limit) {
  std::unique_lock lock(mutex_);
  return closed_.wait_for(lock, limit, [this] { return open_ == 0; });
}

void ReaderErrorOutput::closed(size_t n) {
  std::lock_guard lock(mutex_);
  open_ -= std::min(n, open_);
  closed_.notify_all();
}

bool ReaderErrorOutput::add(int fd, int process_handle) {
  std::lock_guard lock(mutex_);
  if (wake_[0] < 0 || stop_) return false;
  if (!thread_.joinable()) {
    try {
      thread_ = platform::start_program_thread([this] { run(); });
    } catch (const std::system_error&) {
      return false;
    }
  }
  const int handle = process_handle >= 0 ? ::fcntl(process_handle, F_DUPFD_CLOEXEC, 3) : -1;
  added_.emplace_back(fd, handle);
  ++open_;
  [[maybe_unused]] auto n = ::write(wake_[1], "x", 1);
  return true;
}

void ReaderErrorOutput::run() {
  std::vector<Source> sources;
  std::vector<pollfd> polled;
  char buffer[4096];
  while (true) {
    bool stopping = false;
    {
      std::lock_guard lock(mutex_);
      stopping = stop_;
      for (auto [fd, handle] : added_) sources.push_back(Source{fd, handle, {}});
      added_.clear();
    }
    // Stopping, the readers have ended and each pipe ends once what they
    // wrote is read; one that something else still holds open is given a
    // moment, not forever.
    if (stopping && sources.empty()) break;
    polled.assign(1, pollfd{wake_[0], POLLIN, 0});
    for (const auto& s : sources) polled.push_back({s.fd, POLLIN, 0});
    const int ready = ::poll(polled.data(), polled.size(), stopping ? 2000 : -1);
    if (ready < 0) continue;
    if (ready == 0) break;
    if (polled[0].revents != 0)
      while (::read(wake_[0], buffer, sizeof buffer) > 0) {
      }
    for (size_t i = sources.size(); i-- > 0;) {
      if (polled[i + 1].revents == 0) continue;
      ssize_t n = ::read(sources[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        take(sources[i], buffer, static_cast<size_t>(n));
      } else if (n == 0 || (errno != EINTR && errno != EAGAIN)) {
        finish(sources[i]);
        sources.erase(sources.begin() + static_cast<std::ptrdiff_t>(i));
        closed(1);
      }
    }
  }
  for (auto& s : sources) finish(s);
  closed(sources.size());
}

}  // namespace tarnel::extract
