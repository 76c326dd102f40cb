// Framing of reader messages over a socket, with deadlines.
#include "extract/reader_protocol.h"

#include <limits>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "common/hex.h"
#include "common/json_parse.h"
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

// The kernel passes at most this many descriptors in one message.
constexpr size_t kFilesPerMessage = 250;

// Sends the first bytes of a frame one by one, each carrying the next
// kFilesPerMessage of `handed`; returns how many bytes went.
std::variant<size_t, FrameError> send_handed(int fd, const char* data, size_t size,
                                             std::span<const int> handed, Clock::time_point deadline) {
  size_t sent = 0;
  while (!handed.empty()) {
    if (sent >= size) return FrameError::Malformed;  // more descriptors than a header has bytes
    const size_t count = std::min(handed.size(), kFilesPerMessage);
    std::vector<char> control(CMSG_SPACE(sizeof(int) * count), 0);
    iovec iov{const_cast<char*>(data + sent), 1};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.data();
    msg.msg_controllen = control.size();
    cmsghdr* c = CMSG_FIRSTHDR(&msg);
    c->cmsg_level = SOL_SOCKET;
    c->cmsg_type = SCM_RIGHTS;
    c->cmsg_len = CMSG_LEN(sizeof(int) * count);
    std::memcpy(CMSG_DATA(c), handed.data(), sizeof(int) * count);
    if (auto e = wait_ready(fd, POLLOUT, deadline)) return *e;
    ssize_t n = ::sendmsg(fd, &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == EPIPE || errno == ECONNRESET ? FrameError::Closed : FrameError::Io;
    }
    sent += static_cast<size_t>(n);
    handed = handed.subspan(count);
  }
  return sent;
}

// Where descriptors that come with a frame go, and how many may.
struct Received {
  std::vector<platform::UniqueFd>& files;
  size_t max_files;
};

// Takes the descriptors of one received message into `into`; false when
// they are more than it may hold or were cut (all of them are closed then,
// by the kernel or by the UniqueFd that holds each).
bool take_files(msghdr& msg, Received& into) {
  bool fits = (msg.msg_flags & MSG_CTRUNC) == 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
    const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (size_t i = 0; i < count; ++i) {
      int received = -1;
      std::memcpy(&received, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
      into.files.emplace_back(received);
    }
  }
  if (into.files.size() > into.max_files) fits = false;
  if (!fits) into.files.clear();
  return fits;
}

// Reads exactly `size` bytes. `at_start`: a close before any byte is Closed,
// later it is Malformed (a cut frame). Every read takes what descriptors
// came with it, so none is left in the socket for a later read to miss.
std::optional<FrameError> read_all(int fd, char* data, size_t size, Clock::time_point deadline, bool at_start,
                                   Received& received) {
  size_t done = 0;
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 253)];
  while (done < size) {
    if (auto e = wait_ready(fd, POLLIN, deadline)) return e;
    iovec iov{data + done, size - done};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof control;
    ssize_t n = ::recvmsg(fd, &msg, MSG_DONTWAIT | MSG_CMSG_CLOEXEC);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return errno == ECONNRESET ? FrameError::Closed : FrameError::Io;
    }
    if (!take_files(msg, received)) return FrameError::Malformed;
    if (n == 0) return at_start && done == 0 ? FrameError::Closed : FrameError::Malformed;
    done += static_cast<size_t>(n);
  }
  return std::nullopt;
}

// Reads `size` bytes into `out`, growing it only as they arrive: a length
// field is the sender's claim, and a reader that claims a gigabyte and then
// sends ten bytes or dies must not cost the main process a gigabyte.
std::optional<FrameError> read_claimed(int fd, std::string& out, uint64_t size, Clock::time_point deadline,
                                       Received& received) {
  constexpr uint64_t kStep = 1 << 20;
  out.clear();
  while (out.size() < size) {
    size_t at = out.size();
    size_t n = static_cast<size_t>(std::min<uint64_t>(kStep, size - at));
    out.resize(at + n);
    if (auto e = read_all(fd, out.data() + at, n, deadline, false, received)) return e;
  }
  return std::nullopt;
}

}  // namespace

// A file name is any bytes and JSON text is UTF-8: names travel in
// hexadecimal so they arrive byte for byte.
nlohmann::json request_header(const ReaderRequest& r) {
  nlohmann::json names = nlohmann::json::array();
  for (const auto& file : r.files) names.push_back(hex_encode(file.name.native()));
  return {{"op", r.op}, {"params", r.params}, {"names_hex", names}, {"max_payload", r.max_payload}};
}

ReaderRequest request_from_frame(Frame frame) {
  ReaderRequest r;
  const auto& h = frame.header;
  std::vector<std::filesystem::path> names;
  if (h.is_object()) {
    if (auto it = h.find("op"); it != h.end() && it->is_string()) r.op = *it;
    if (auto it = h.find("params"); it != h.end() && it->is_object()) r.params = *it;
    if (auto it = h.find("max_payload"); it != h.end() && it->is_number_unsigned())
      r.max_payload = std::min<uint64_t>(it->get<uint64_t>(), READER_MAX_PAYLOAD);
    if (auto it = h.find("names_hex"); it != h.end() && it->is_array()) {
      for (const auto& item : *it) {
        // A damaged name names no file rather than a made-up one.
        auto name = item.is_string() ? hex_decode(item.get_ref<const std::string&>()) : std::nullopt;
        names.emplace_back(name.value_or(""));
      }
    }
  }
  if (names.size() == frame.files.size())
    for (size_t i = 0; i < names.size(); ++i)
      r.files.push_back({std::move(frame.files[i]), std::move(names[i])});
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

int page_number_member(const nlohmann::json& object, const char* key) {
  if (!object.is_object()) return 0;
  const auto it = object.find(key);
  if (it == object.end() || !it->is_number_integer()) return 0;
  if (it->is_number_unsigned()) {
    const uint64_t n = it->get<uint64_t>();
    return n <= static_cast<uint64_t>(std::numeric_limits<int>::max()) ? static_cast<int>(n) : 0;
  }
  const int64_t n = it->get<int64_t>();
  return n >= 0 && n <= std::numeric_limits<int>::max() ? static_cast<int>(n) : 0;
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
                                                     const std::string& payload, Clock::time_point deadline,
                                                     std::span<const int> handed) {
  std::string text = header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
  if (text.size() > READER_MAX_HEADER || payload.size() > READER_MAX_PAYLOAD ||
      handed.size() > READER_MAX_FILES)
    return FrameError::Malformed;
  std::string head(4, '\0');
  for (int i = 0; i < 4; ++i) head[i] = static_cast<char>((text.size() >> (8 * i)) & 0xFF);
  head += text;
  uint64_t n = payload.size();
  for (int i = 0; i < 8; ++i) head += static_cast<char>((n >> (8 * i)) & 0xFF);
  auto sent = send_handed(fd, head.data(), head.size(), handed, deadline);
  if (auto* e = std::get_if<FrameError>(&sent)) return *e;
  const size_t at = std::get<size_t>(sent);
  if (auto e = write_all(fd, head.data() + at, head.size() - at, deadline)) return *e;
  if (auto e = write_all(fd, payload.data(), payload.size(), deadline)) return *e;
  return std::monostate{};
}

std::variant<Frame, FrameError> read_frame(int fd, Clock::time_point deadline, const FrameBounds& bounds) {
  Frame frame;
  Received received{frame.files, bounds.max_files};
  unsigned char len4[4];
  if (auto e = read_all(fd, reinterpret_cast<char*>(len4), 4, deadline, true, received)) return *e;
  uint32_t hlen = len4[0] | (len4[1] << 8) | (len4[2] << 16) | (uint32_t(len4[3]) << 24);
  if (hlen > std::min(bounds.max_header, READER_MAX_HEADER)) return FrameError::Malformed;
  std::string text;
  if (auto e = read_claimed(fd, text, hlen, deadline, received)) return *e;
  unsigned char len8[8];
  if (auto e = read_all(fd, reinterpret_cast<char*>(len8), 8, deadline, false, received)) return *e;
  uint64_t plen = 0;
  for (int i = 7; i >= 0; --i) plen = (plen << 8) | len8[i];
  // Refused on the claim alone: an answer past what the caller keeps is
  // never read into memory.
  if (plen > std::min(bounds.max_payload, READER_MAX_PAYLOAD)) return FrameError::Malformed;
  // The header comes from a process that parsed an outside file: a value
  // nested past the bound is refused unparsed (its copies would recurse once
  // a level).
  frame.header = json::parse_whole(text);
  if (frame.header.is_discarded()) return FrameError::Malformed;
  if (auto e = read_claimed(fd, frame.payload, plen, deadline, received)) return *e;
  return frame;
}

}  // namespace tarnel::extract
