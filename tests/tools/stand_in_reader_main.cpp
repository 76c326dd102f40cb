// A stand-in for tarnel-reader that the pool and the worker are tested
// with where the real one cannot be made to behave on cue. It speaks the
// reader's protocol on descriptor 3 and answers "extract_text" with the
// text "read <file name>" and "ping" with nothing, and:
//   --hang-on=TEXT       takes a request whose path holds TEXT and answers
//                        it only once a file named "release" exists in the
//                        folder of that path (a parser stuck until then)
//   --refuse-memory      answers every request as refused memory at its
//                        limit
//   --unfiltered=ERRNO   says in every answer that it runs without its
//                        system-call filter, for that reason
// The arguments the pool adds (--serve-fd, --memory-limit, ...) are
// ignored.
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "extract/reader_protocol.h"

namespace {

bool starts_with(const std::string& arg, const std::string& prefix, std::string* rest) {
  if (arg.rfind(prefix, 0) != 0) return false;
  *rest = arg.substr(prefix.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string hang_on, rest;
  bool refuse = false;
  int unfiltered = 0;
  for (int i = 1; i < argc; ++i) {
    if (starts_with(argv[i], "--hang-on=", &rest)) hang_on = rest;
    if (std::string(argv[i]) == "--refuse-memory") refuse = true;
    if (starts_with(argv[i], "--unfiltered=", &rest)) unfiltered = std::stoi(rest);
  }
  using namespace tarnel::extract;
  while (true) {
    auto frame = read_frame(3, std::chrono::steady_clock::time_point::max());
    if (std::holds_alternative<FrameError>(frame)) return 0;
    ReaderRequest request = request_from_frame(std::get<Frame>(std::move(frame)));
    const std::filesystem::path path = request.path;
    if (!hang_on.empty() && request.path.find(hang_on) != std::string::npos) {
      std::error_code ec;
      while (!std::filesystem::exists(path.parent_path() / "release", ec))
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ReaderResponse response;
    if (refuse) {
      response.ok = false;
      response.message = "The spreadsheet is damaged and could not be read.";
      response.memory_refused = true;
    } else if (request.op == "extract_text") {
      response.payload = "read " + path.filename().string();
    } else if (request.op != "ping") {
      response.ok = false;
      response.message = "unknown reader operation: " + request.op;
    }
    response.unfiltered_errno = unfiltered;
    auto wrote = write_frame(3, response_header(response), response.payload,
                             std::chrono::steady_clock::time_point::max());
    if (std::holds_alternative<FrameError>(wrote)) return 0;
  }
}
