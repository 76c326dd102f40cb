// Appends that race the end of a move to another file system. Each round a
// source of --mib MiB in --from is moved to --to, while a second thread waits
// for the copy's final name to appear in --to and at once appends a marker
// to the source by its name, as a program logging into the document would.
// After the round the marker is looked for in every file of both folders.
//
//   move-late-append [--rounds N] [--mib M] [--from DIR] [--to DIR]
//
// --from defaults to /dev/shm and --to to ~/.cache (or /home for root); the
// two must be on different file systems. Prints one JSON line: rounds,
// appends the appending program was told succeeded, how many of those were
// kept (at the source's name or a name beside it), lost (told success and
// found in no file), moves done, moves refused. Lost must be 0.
#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include <fmt/format.h>

#include "folders.h"
#include "platform/fsops.h"
#include "platform/move_seams.h"

namespace fs = std::filesystem;
using namespace tarnel;

namespace {

[[noreturn]] void fail(const std::string& message) {
  std::fprintf(stderr, "move-late-append: %s\n", message.c_str());
  std::exit(2);
}

std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

bool holds(const fs::path& folder, const std::string& marker) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file() && read_all(entry.path()).find(marker) != std::string::npos) return true;
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 20000;
  size_t mib = 1;
  fs::path from_root = "/dev/shm";
  fs::path to_root;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) fail("usage: move-late-append [--rounds N] [--mib M] [--from DIR] [--to DIR]");
    const std::string value = argv[++i];
    if (arg == "--rounds")
      rounds = std::stoi(value);
    else if (arg == "--mib")
      mib = std::stoul(value);
    else if (arg == "--from")
      from_root = value;
    else if (arg == "--to")
      to_root = value;
    else
      fail("unknown option " + arg);
  }
  const bench::CrossDevice folders = bench::cross_device_folders(from_root, to_root, "tarnel-late-append");
  if (!folders.error.empty()) fail(folders.error);
  const fs::path& from = folders.from;
  const fs::path& to = folders.to;

  const std::string content(mib << 20, 'd');
  int told = 0, kept = 0, lost = 0, moved = 0, refused = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int round = 0; round < rounds; ++round) {
    const fs::path source = from / "log.txt";
    const fs::path target = to / "Filed.txt";
    std::ofstream(source, std::ios::binary) << content;
    const int in = ::inotify_init1(IN_CLOEXEC);
    if (in < 0 || ::inotify_add_watch(in, to.c_str(), IN_MOVED_TO) < 0) fail("inotify");
    const std::string marker = fmt::format("\nmarker {}\n", round);
    std::atomic<bool> success{false};
    std::thread appender([&] {
      struct pollfd p {
        in, POLLIN, 0
      };
      if (::poll(&p, 1, 10000) != 1) return;
      const int fd = ::open(source.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC);
      if (fd < 0) return;
      success = ::write(fd, marker.data(), marker.size()) == static_cast<ssize_t>(marker.size());
      ::close(fd);
    });
    auto r = platform::move_file(source, target);
    appender.join();
    ::close(in);
    if (!r.ok())
      fail("move failed: " + r.error().display());
    else if (r->moved())
      ++moved;
    else if (platform::is_changed_while_moved(*r->why))
      ++refused;
    else
      fail("move failed: " + r->why->display());
    if (success) {
      ++told;
      if (holds(from, marker) || holds(to, marker))
        ++kept;
      else
        ++lost;
    }
    for (const fs::path& folder : {from, to})
      for (const auto& entry : fs::directory_iterator(folder)) fs::remove(entry.path());
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf(
      "{\"rounds\":%d,\"appends_told_success\":%d,\"kept\":%d,\"lost\":%d,\"moved\":%d,\"refused\":%d,"
      "\"seconds\":%.1f}\n",
      rounds, told, kept, lost, moved, refused, seconds);
  fs::remove_all(from);
  fs::remove_all(to);
  return lost == 0 ? 0 : 1;
}
