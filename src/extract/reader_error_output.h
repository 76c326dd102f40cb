// The readers' standard error: each reader writes it into a pipe of its
// own, and one thread of the pool reads every such pipe as it fills, so a
// reader that writes a lot never blocks on a full pipe (and a library's
// warnings never make a sound file run out of time). What a reader writes
// is logged line by line as a marked value, never as the program's own
// words, up to kReaderErrorRecords records and kReaderErrorBytes per
// reader, each record counted with what it costs the log (its line and
// the words around it); the rest is counted, dropped, and its size logged
// when the reader's pipe closes. A reader that writes kReaderFloodBytes
// past its cap is ended: it costs this process a core for as long as it
// writes, and no parser that is well writes that much.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel::extract {

inline constexpr size_t kReaderErrorBytes = 4096;
inline constexpr size_t kReaderErrorRecords = 16;
// What a record adds to its line in the log: the time, the level, the
// logger's name and the sentence around the reader's words.
inline constexpr size_t kReaderErrorRecordCost = 96;
inline constexpr uint64_t kReaderFloodBytes = 1u << 20;

class ReaderErrorOutput {
 public:
  ReaderErrorOutput();
  ~ReaderErrorOutput();  // stop()
  ReaderErrorOutput(const ReaderErrorOutput&) = delete;
  ReaderErrorOutput& operator=(const ReaderErrorOutput&) = delete;

  // Takes the read end of a reader's error pipe, which is closed once the
  // reader's end is (the reader and its init gone), and a process handle of
  // the reader's init (platform/confined_start.h; copied here, -1: none),
  // by which a flooding reader is ended. False when the thread could not be
  // started: the caller closes `fd` and starts no reader.
  bool add(int fd, int process_handle);

  // Reads what the ended readers left in their pipes, logs it, and joins
  // the thread; once stopped, add() takes nothing more.
  void stop();

  // Waits until every pipe taken is closed (its reader ended and what it
  // wrote is logged), for at most `limit`; false when some are still open.
  bool wait_closed(std::chrono::milliseconds limit);

 private:
  void run();
  void closed(size_t n);

  std::mutex mutex_;
  std::condition_variable closed_;
  size_t open_ = 0;                         // pipes taken and not yet closed
  std::vector<std::pair<int, int>> added_;  // (pipe, handle)
  int wake_[2] = {-1, -1};
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarnel::extract
