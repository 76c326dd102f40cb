// How long another program's save waits while a document is being moved to
// another file system. The move holds a read lease on the source, so a
// program that opens the source for writing waits in its open until the move
// lets go of it. Two moments are measured: an open in the move's last steps
// (a few milliseconds after the copy has been written, where a move that
// syncs its whole copy at the end keeps the program waiting longest), and an
// open halfway through the copy. The program appends a few bytes once its
// open returns, as a save would; each run checks that they are in the
// source afterwards (the move is then refused) or that the move had ended
// before the program came.
//
//   move-writer-wait [--sizes 64,512,2048] [--runs N] [--delay-ms D] [--from DIR] [--to DIR]
//
// The source is written in a new folder under --from (default /dev/shm) and
// moved to a new folder under --to (default ~/.cache, or /home for root),
// which must be on another file system. Prints one JSON line per size and
// moment: MiB, moment ("end" or "copy"), runs, the program's median and
// longest wait in its open in ms, how many moves were refused, and how many
// had ended before the program's open (it then found no file to open).
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "folders.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"
#include "timing.h"

namespace fs = std::filesystem;
using namespace tarnel;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "move-writer-wait: %s\n", message.c_str());
  std::exit(2);
}

void write_source(const fs::path& path, size_t mib) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot create " + path.string());
  std::string block(1 << 20, '\0');
  for (size_t i = 0; i < mib; ++i) {
    for (size_t j = 0; j < block.size(); j += 4096) block[j] = static_cast<char>(i + j);
    if (::write(fd, block.data(), block.size()) != static_cast<ssize_t>(block.size())) fail("write failed");
  }
  ::close(fd);
}

std::vector<size_t> parse_sizes(const std::string& text) {
  std::vector<size_t> sizes;
  size_t start = 0;
  while (start < text.size()) {
    size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    sizes.push_back(std::stoul(text.substr(start, comma - start)));
    start = comma + 1;
  }
  return sizes;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<size_t> sizes{64, 512, 2048};
  int runs = 3;
  int delay_ms = 3;
  fs::path from_root = "/dev/shm";
  fs::path to_root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc)
      fail(
          "usage: move-writer-wait [--sizes 64,512,2048] [--runs N] [--delay-ms D] "
          "[--from DIR] [--to DIR]");
    const std::string value = argv[++i];
    if (arg == "--sizes")
      sizes = parse_sizes(value);
    else if (arg == "--runs")
      runs = std::stoi(value);
    else if (arg == "--delay-ms")
      delay_ms = std::stoi(value);
    else if (arg == "--from")
      from_root = value;
    else if (arg == "--to")
      to_root = value;
    else
      fail("unknown option " + arg);
  }
  const bench::CrossDevice folders = bench::cross_device_folders(from_root, to_root, "tarnel-writer-wait");
  if (!folders.error.empty()) fail(folders.error);
  const fs::path& from = folders.from;
  const fs::path& to = folders.to;

  for (size_t mib : sizes) {
    for (const std::string moment : {"end", "copy"}) {
      std::vector<double> waits;
      int refused = 0, ended = 0;
      for (int run = 0; run < runs; ++run) {
        const fs::path source = from / "document.pdf";
        const fs::path target = to / "Filed.pdf";
        write_source(source, mib);
        std::atomic<double> wait{-1};
        std::atomic<bool> opened{false};
        std::atomic<bool> copied{false};
        const auto save = [&] {
          const auto t0 = Clock::now();
          const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
          wait = bench::ms(t0, Clock::now());
          opened = fd >= 0;
          if (fd >= 0) {
            if (::write(fd, "save", 4) != 4) fail("the save failed");
            ::close(fd);
          }
        };
        std::thread writer;
        if (moment == "copy") {
          // Halfway: once the hidden copy in the target folder holds half the bytes.
          writer = std::thread([&] {
            while (!copied) {
              for (const auto& entry : fs::directory_iterator(to)) {
                std::error_code ec;
                if (entry.path().filename().string().starts_with(".tarnel-move-") &&
                    entry.file_size(ec) >= (mib << 20) / 2) {
                  save();
                  return;
                }
              }
              std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
          });
        }
        platform::set_move_step_hook([&, at_end = moment == "end"](platform::MoveStep step) {
          if (step != platform::MoveStep::Copied) return;
          copied = true;
          if (at_end)
            writer = std::thread([&] {
              std::this_thread::sleep_for(std::chrono::milliseconds(delay_ms));
              save();
            });
        });
        auto moved = platform::move_file(source, target);
        copied = true;
        if (writer.joinable()) writer.join();
        platform::set_move_step_hook(nullptr);
        const bool came = wait >= 0;  // not when the copy was over before it was seen halfway
        if (came) waits.push_back(wait);
        if (!moved.ok()) {
          fail("move failed: " + moved.error().display());
        } else if (!came) {
          if (!moved->moved()) fail("move failed: " + moved->why->display());
        } else if (!moved->moved() && platform::is_changed_while_moved(*moved->why)) {
          ++refused;
          if (fs::file_size(source) != (mib << 20) + 4) fail("the save is not in the source");
        } else if (!moved->moved()) {
          fail("move failed: " + moved->why->display());
        } else if (opened) {
          fail("the move went through after a save");
        }
        if (came && !opened) ++ended;
        std::error_code ec;
        fs::remove(source, ec);
        fs::remove(target, ec);
      }
      if (waits.empty()) continue;
      std::vector<double> sorted = waits;
      std::sort(sorted.begin(), sorted.end());
      std::printf(
          "{\"mib\":%zu,\"moment\":\"%s\",\"runs\":%zu,\"median_ms\":%.1f,\"max_ms\":%.1f,\"refused\":%d,"
          "\"ended_first\":%d}\n",
          mib, moment.c_str(), waits.size(), bench::median(waits), sorted.back(), refused, ended);
      std::fflush(stdout);
    }
  }
  fs::remove_all(from);
  fs::remove_all(to);
  return 0;
}
