// Framing of reader messages over a socket, with deadlines.
#include "extract/reader_protocol.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "common/hex.h"
#include "common/utf8.h"

namespace tarnel::extract {

namespace {

using Clock = std::chrono::steady_clock;

// Waits until `fd` is ready for `events` or the deadline passes.
std::optional<FrameError> wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    int timeout = -1;
    if (deadline != Clock::time_point::max()) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      if (left <= 0) return FrameError::TimedOut;
      timeout = static_cast<int>(std::min<long long>(left, 1 << 30));
    }
    pollfd p{fd, events, 0};
    int rc = ::poll(&p, 1, timeout);
    if (rc < 0) {
      if (errno == EINTR) continue;
      return FrameError::Io;
    }
    if (rc == 0) return FrameError::TimedOut;
    return std::nullopt;
  }
}

std::optional<FrameError> write_all(int fd, const char* data, size_t size, Clock::time_point deadline) {
  while (size > 0) {
    if (auto e = wait_ready(fd, POLLOUT, deadline)) return e;
    ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == EPIPE || errno == ECONNRESET ? FrameError::Closed : FrameError::Io;
    }
    data += n;
    size -= static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Reads exactly `size` bytes. `at_start`: a close before any byte is Closed,
// later it is Malformed (a cut frame).
std::optional<FrameError> read_all(int fd, char* data, size_t size, Clock::time_point deadline,
                                   bool at_start) {
  size_t done = 0;
  while (done < size) {
    if (auto e = wait_ready(fd, POLLIN, deadline)) return e;
    ssize_t n = ::recv(fd, data + done, size - done, MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == ECONNRESET ? FrameError::Closed : FrameError::Io;
    }
    if (n == 0) return at_start && done == 0 ? FrameError::Closed : FrameError::Malformed;
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Reads `size` bytes into `out`, growing it only as they arrive: a length
// field is the sender's claim, and a reader that claims a gigabyte and then
// sends ten bytes or dies must not cost the main process a gigabyte.
std::optional<FrameError> read_claimed(int fd, std::string& out, uint64_t size, Clock::time_point deadline) {
  constexpr uint64_t kStep = 1 << 20;
  out.clear();
  while (out.size() < size) {
    size_t at = out.size();
    size_t n = static_cast<size_t>(std::min<uint64_t>(kStep, size - at));
    out.resize(at + n);
    if (auto e = read_all(fd, out.data() + at, n, deadline, false)) return e;
  }
  return std::nullopt;
}

}  // namespace

// A Linux path is any bytes; JSON text is UTF-8. A path that is not UTF-8
// travels as hexadecimal so it arrives byte for byte.
nlohmann::json request_header(const ReaderRequest& r) {
  nlohmann::json h = {{"op", r.op}, {"params", r.params}};
  if (is_valid_utf8(r.path)) {
    h["path"] = r.path;
  } else {
    h["path_hex"] = hex_encode(r.path);
  }
  return h;
}

ReaderRequest request_from_frame(Frame frame) {
  ReaderRequest r;
  const auto& h = frame.header;
  if (h.is_object()) {
    if (auto it = h.find("op"); it != h.end() && it->is_string()) r.op = *it;
    if (auto it = h.find("path"); it != h.end() && it->is_string()) r.path = *it;
    if (auto it = h.find("path_hex"); it != h.end() && it->is_string()) {
      // A damaged text names no file rather than a made-up one.
      r.path = hex_decode(it->get_ref<const std::string&>()).value_or("");
    }
    if (auto it = h.find("params"); it != h.end() && it->is_object()) r.params = *it;
  }
  r.payload = std::move(frame.payload);
  return r;
}

nlohmann::json response_header(const ReaderResponse& r) {
  nlohmann::json h = r.ok ? nlohmann::json{{"ok", true}, {"result", r.result}}
                          : nlohmann::json{{"ok", false}, {"message", r.message}};
  if (r.memory_refused) h["memory_refused"] = true;
  if (r.retire) h["retire"] = true;
  if (r.unfiltered_errno != 0) h["unfiltered"] = r.unfiltered_errno;
  return h;
}

bool is_true_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return false;
  const auto it = object.find(key);
  return it != object.end() && it->is_boolean() && it->get<bool>();
}

ReaderResponse response_from_frame(Frame frame) {
  ReaderResponse r;
  const auto& h = frame.header;
  r.ok = is_true_member(h, "ok");
  if (r.ok) {
    if (auto it = h.find("result"); it != h.end()) r.result = *it;
  } else if (h.is_object()) {
    if (auto it = h.find("message"); it != h.end() && it->is_string()) r.message = *it;
  }
  r.memory_refused = is_true_member(h, "memory_refused");
  r.retire = is_true_member(h, "retire");
  if (h.is_object())
    if (auto it = h.find("unfiltered"); it != h.end() && it->is_number_integer())
      r.unfiltered_errno = static_cast<int>(std::clamp<int64_t>(it->get<int64_t>(), 0, 4095));
  r.payload = std::move(frame.payload);
  return r;
}

std::variant<std::monostate, FrameError> write_frame(int fd, const nlohmann::json& header,
                                                     const std::string& payload, Clock::time_point deadline) {
  std::string text = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > READER_MAX_HEADER || payload.size() > READER_MAX_PAYLOAD) return FrameError::Malformed;
  std::string head(4, '\0');
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  head += text;
  uint64_t n = payload.size();
  for (int i = 0; i < 8; ++i) head += static_cast<char>((n >> (8 * i)) & 0xFF);
  if (auto e = write_all(fd, head.data(), head.size(), deadline)) return *e;
  if (auto e = write_all(fd, payload.data(), payload.size(), deadline)) return *e;
  return std::monostate{};
}

std::variant<Frame, FrameError> read_frame(int fd, Clock::time_point deadline) {
  unsigned char len4[4];
  if (auto e = read_all(fd, reinterpret_cast<char*>(len4), 4, deadline, true)) return *e;
  uint32_t hlen = len4[0] | (len4[1] << 8) | (len4[2] << 16) | (uint32_t(len4[3]) << 24);
  if (hlen > READER_MAX_HEADER) return FrameError::Malformed;
  std::string text;
  if (auto e = read_claimed(fd, text, hlen, deadline)) return *e;
  unsigned char len8[8];
  if (auto e = read_all(fd, reinterpret_cast<char*>(len8), 8, deadline, false)) return *e;
  uint64_t plen = 0;
  for (int i = 7; i >= 0; --i) plen = (plen << 8) | len8[i];
  if (plen > READER_MAX_PAYLOAD) return FrameError::Malformed;
  Frame frame;
  frame.header = nlohmann::json::parse(text, nullptr, false);
  if (frame.header.is_discarded()) return FrameError::Malformed;
  if (auto e = read_claimed(fd, frame.payload, plen, deadline)) return *e;
  return frame;
}

}  // namespace tarnel::extract
