// The readers' standard error: each reader writes it into a pipe of its
// own, and one thread of the pool reads every such pipe as it fills, so a
// reader that writes a lot never blocks on a full pipe (and a library's
// warnings never make a sound file run out of time). What a reader writes
// is logged line by line as a marked value, never as the program's own
// words, up to kReaderErrorBytes per reader; the rest is counted, dropped,
// and its size logged when the reader's pipe closes.
#pragma once

#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

namespace tarnel::extract {

inline constexpr size_t kReaderErrorBytes = 4096;

class ReaderErrorOutput {
 public:
  ReaderErrorOutput();
  // Reads what the ended readers left in their pipes, logs it, and stops
  // the thread.
  ~ReaderErrorOutput();
  ReaderErrorOutput(const ReaderErrorOutput&) = delete;
  ReaderErrorOutput& operator=(const ReaderErrorOutput&) = delete;

  // Takes the read end of a reader's error pipe, which is closed once the
  // reader's end is (the reader and its init gone). False when the thread
  // could not be started: the caller closes `fd` and starts no reader.
  bool add(int fd);

 private:
  void run();

  std::mutex mutex_;
  std::vector<int> added_;
  int wake_[2] = {-1, -1};
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace tarnel::extract
