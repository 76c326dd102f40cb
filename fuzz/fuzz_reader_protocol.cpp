// The reader-process protocol, as the main process reads what a reader sends:
// a frame is read or refused (never a read past the header and payload
// limits), a frame that was read writes back as the same frame, and the sheet
// payload decodes to tables that encode and decode to themselves.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

#include "convert/table.h"
#include "extract/reader_protocol.h"
#include "fuzz_support.h"

using namespace tarnel;
using namespace tarnel::extract;

namespace {

struct SocketPair {
  int fd[2] = {-1, -1};
  SocketPair() {
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd) != 0) fuzz::fail("socketpair");
    // Room for a whole input and its rewritten frame, so one thread can
    // write and then read.
    int size = 4 << 20;
    setsockopt(fd[0], SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    setsockopt(fd[1], SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
  }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
};

std::chrono::steady_clock::time_point soon() {
  return std::chrono::steady_clock::now() + std::chrono::seconds(1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view bytes = fuzz::as_text(data, size);

  // Bytes of a sheet reading as they come back from a reader.
  if (auto sheets = convert::decode_table(bytes)) {
    std::string again = convert::encode_table(*sheets);
    auto back = convert::decode_table(again);
    FUZZ_CHECK(back.has_value(), "");
    FUZZ_CHECK(back->size() == sheets->size(), "");
    for (size_t i = 0; i < sheets->size(); ++i) {
      FUZZ_CHECK((*back)[i].name == (*sheets)[i].name, "");
      FUZZ_CHECK((*back)[i].rows.size() == (*sheets)[i].rows.size(), "");
    }
    FUZZ_CHECK(convert::encode_table(*back) == again, "");
  }

  SocketPair wire;
  if (size && send(wire.fd[0], bytes.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size))
    fuzz::fail("send");
  shutdown(wire.fd[0], SHUT_WR);
  auto read = read_frame(wire.fd[1], soon());
  if (std::holds_alternative<FrameError>(read)) return 0;
  Frame frame = std::get<Frame>(std::move(read));
  FUZZ_CHECK(frame.payload.size() <= READER_MAX_PAYLOAD, "");

  ReaderRequest request = request_from_frame({frame.header, frame.payload, {}});
  ReaderResponse response = response_from_frame({frame.header, frame.payload, {}});
  (void)request_header(request);
  (void)response_header(response);

  SocketPair back;
  auto wrote = write_frame(back.fd[0], frame.header, frame.payload, soon());
  FUZZ_CHECK(std::holds_alternative<std::monostate>(wrote), "");
  auto reread = read_frame(back.fd[1], soon());
  FUZZ_CHECK(std::holds_alternative<Frame>(reread), "");
  FUZZ_CHECK(std::get<Frame>(reread).header == frame.header, frame.header.dump());
  FUZZ_CHECK(std::get<Frame>(reread).payload == frame.payload, "");
  return 0;
}
