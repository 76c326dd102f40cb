// A stand-in for tarnel-reader that the pool and the worker are tested
// with where the real one cannot be made to behave on cue. It speaks the
// reader's protocol on descriptor 3 and answers "extract_text" with the
// text "read <file name>" (the name of the file handed over) and "ping" with
// nothing, and:
//   --hang-on=TEXT       takes a request whose file name holds TEXT and
//                        answers it only once the file given by --release
//                        exists (a parser stuck until then)
//   --release=PATH       that file
//   --refuse-memory      answers every request as refused memory at its
//                        limit
//   --unfiltered=ERRNO   says in every answer that it runs without its
//                        system-call filter, for that reason
//   --answer-bytes=N     answers "extract_text" with N bytes, sent as they
//                        are made (a reader taken over by a file, sending
//                        far more than the caller keeps)
//   --attach-fd          sends a descriptor of its own with every answer
// Started by a name that ends in "-chatty" (a link to it, for a pool that
// takes no arguments of the caller's), it writes its error output without
// end once it has answered its first request; by one that ends in
// "-broken", it ends without an answer at every request, as a reader that
// crashed on the file would.
// Started with --fork-server (as a pool that forks its readers starts
// the reader), it serves forks (platform/fork_server.h), and each child
// serves as above. The other arguments the pool adds (--serve-fd,
// --memory-limit, ...) are ignored.
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

#include "extract/reader_protocol.h"
#include "platform/fork_server.h"

namespace {

bool starts_with(const std::string& arg, const std::string& prefix, std::string* rest) {
  if (arg.rfind(prefix, 0) != 0) return false;
  *rest = arg.substr(prefix.size());
  return true;
}

// The socket it serves on: 3, or a forked child's own.
int channel = 3;

bool send_all(const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::send(channel, data, size, MSG_NOSIGNAL);
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// An ok answer whose payload of `bytes` bytes is made while it is sent.
bool send_huge_answer(uint64_t bytes) {
  const std::string header = tarnel::extract::response_header({}).dump();
  std::string head;
  for (int i = 0; i < 4; ++i) head += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  head += header;
  for (int i = 0; i < 8; ++i) head += static_cast<char>((bytes >> (8 * i)) & 0xFF);
  if (!send_all(head.data(), head.size())) return false;
  const std::string chunk(1 << 20, 'x');
  for (uint64_t sent = 0; sent < bytes; sent += chunk.size())
    if (!send_all(chunk.data(), static_cast<size_t>(std::min<uint64_t>(chunk.size(), bytes - sent))))
      return false;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string hang_on, release, rest;
  bool refuse = false, attach = false, fork_server = false;
  int unfiltered = 0;
  uint64_t answer_bytes = 0;
  for (int i = 1; i < argc; ++i) {
    if (starts_with(argv[i], "--hang-on=", &rest)) hang_on = rest;
    if (starts_with(argv[i], "--release=", &rest)) release = rest;
    if (std::string(argv[i]) == "--refuse-memory") refuse = true;
    if (std::string(argv[i]) == "--attach-fd") attach = true;
    if (starts_with(argv[i], "--unfiltered=", &rest)) unfiltered = std::stoi(rest);
    if (starts_with(argv[i], "--answer-bytes=", &rest)) answer_bytes = std::stoull(rest);
    if (std::string(argv[i]) == "--fork-server") fork_server = true;
  }
  const std::string self = argv[0];
  if (fork_server) {
    if (!tarnel::platform::fork_server_ready(3)) return 0;
    const bool parent_ends = self.ends_with("-parent-ends");
    int forks = 0;
    channel = tarnel::platform::serve_forks(
        3, std::chrono::hours(1), [] {}, [] {},
        [&](pid_t) {
          if (parent_ends && ++forks == 2) std::_Exit(0);
        });
    if (channel < 0) return 0;
  }
  const bool chatty = self.ends_with("-chatty");
  const bool broken = self.ends_with("-broken");
  using namespace tarnel::extract;
  while (true) {
    auto frame =
        read_frame(channel, std::chrono::steady_clock::time_point::max(), {.max_files = READER_MAX_FILES});
    if (std::holds_alternative<FrameError>(frame)) return 0;
    if (broken) return 1;
    ReaderRequest request = request_from_frame(std::get<Frame>(std::move(frame)));
    const std::string name = request.files.empty() ? "" : request.files[0].name.string();
    if (!hang_on.empty() && name.find(hang_on) != std::string::npos) {
      std::error_code ec;
      while (!std::filesystem::exists(release, ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (answer_bytes > 0 && request.op == "extract_text") {
      if (!send_huge_answer(answer_bytes)) return 0;
      continue;
    }
    ReaderResponse response;
    if (refuse) {
      response.ok = false;
      response.message = "The spreadsheet is damaged and could not be read.";
      response.memory_refused = true;
    } else if (request.op == "extract_text") {
      response.payload = "read " + name;
    } else if (request.op == "photo_metadata") {
      // What it was handed, for the tests of the bounds on the copies.
      nlohmann::json handed = nlohmann::json::array();
      for (const auto& file : request.files) {
        struct stat st {};
        handed.push_back(::fstat(file.fd.get(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1);
      }
      response.result = {{"found", false}, {"handed", handed}};
    } else if (request.op != "ping") {
      response.ok = false;
      response.message = "unknown reader operation: " + request.op;
    }
    response.unfiltered_errno = unfiltered;
    const int own[] = {1};
    auto wrote = write_frame(channel, response_header(response), response.payload,
                             std::chrono::steady_clock::time_point::max(),
                             attach ? std::span<const int>(own) : std::span<const int>());
    if (std::holds_alternative<FrameError>(wrote)) return 0;
    if (chatty)
      while (::write(2, "a library warns\n", 16) > 0) {
      }
  }
}
