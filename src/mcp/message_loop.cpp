// The line loop. Reads go straight to the descriptor rather than through
// stdio so that an answer is never held in a buffer while the next request
// is awaited, and a write error (the client went away) is seen at once.
#include "mcp/message_loop.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "common/unicode.h"
#include "common/utf8.h"
#include "mcp/rpc.h"
#include "platform/file_write.h"

namespace tarnel::mcp {
namespace {

// Reads the next line into `line` without its LF. False at end of input
// with nothing read, and on a read error.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  bool next(std::string& line) {
    line.clear();
    for (;;) {
      if (pos_ < buf_.size()) {
        size_t lf = buf_.find('\n', pos_);
        if (lf != std::string::npos) {
          line.append(buf_, pos_, lf - pos_);
          pos_ = lf + 1;
          return true;
        }
        line.append(buf_, pos_, std::string::npos);
      }
      buf_.clear();
      pos_ = 0;
      if (eof_) return !line.empty();
      buf_.resize(64 * 1024);
      ssize_t n;
      do {
        n = ::read(fd_, buf_.data(), buf_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        buf_.clear();
        return false;
      }
      buf_.resize(static_cast<size_t>(n));
      if (n == 0) eof_ = true;
    }
  }

 private:
  int fd_;
  std::string buf_;
  size_t pos_ = 0;
  bool eof_ = false;
};

}  // namespace

bool is_blank(std::string_view text) {
  for (size_t pos = 0; pos < text.size();) {
    auto [cp, len] = unicode::decode(text, pos);
    if (!unicode::is_white_space(cp)) return false;
    pos += len;
  }
  return true;
}

void run_message_loop(int in_fd, int out_fd, const MessageHandler& handle) {
  LineReader reader(in_fd);
  std::string line;
  while (reader.next(line)) {
    std::optional<Json> answer;
    if (!is_valid_utf8(line)) {
      // No JSON text holds such a line; the client is told, as for any
      // other line that does not parse, and its next request is read.
      answer = mcp_error_response(nullptr, kParseError, "Parse error");
    } else {
      std::string_view text = line;
      if (text.ends_with('\r')) text.remove_suffix(1);
      if (is_blank(text)) continue;
      answer = handle(text);
    }
    if (!answer) continue;
    std::string out = write_compact(*answer);
    out.push_back('\n');
    if (!platform::write_all(out_fd, out).ok()) return;
  }
}

}  // namespace tarnel::mcp
