// The line loop. Reads go straight to the descriptor rather than through
// stdio so that an answer is never held in a buffer while the next request
// is awaited, and a write error (the client went away) is seen at once.
#include "mcp/message_loop.h"

#include <cerrno>
#include <string>

#include <unistd.h>

#include "common/log.h"
#include "common/unicode.h"
#include "common/utf8.h"
#include "mcp/rpc.h"
#include "platform/stop_signals.h"

namespace tarnel::mcp {
namespace {

enum class Read { Line, TooLong, End };

// Reads the next line into `line` without its LF. A line longer than
// kMaxMessageBytes is read to its LF and dropped as it comes, so that no
// more than one read's worth of it is ever held (TooLong, `line` empty).
// End at end of input with nothing read, and on a read error.
class LineReader {
 public:
  explicit LineReader(int fd) : fd_(fd) {}

  Read next(std::string& line) {
    line.clear();
    bool too_long = false;
    for (;;) {
      if (pos_ < buf_.size()) {
        const size_t lf = buf_.find('\n', pos_);
        const size_t end = lf == std::string::npos ? buf_.size() : lf;
        if (!too_long && line.size() + (end - pos_) > kMaxMessageBytes) {
          too_long = true;
          std::string().swap(line);
        }
        if (!too_long) line.append(buf_, pos_, end - pos_);
        if (lf != std::string::npos) {
          pos_ = lf + 1;
          return too_long ? Read::TooLong : Read::Line;
        }
      }
      buf_.clear();
      pos_ = 0;
      if (eof_) return too_long ? Read::TooLong : line.empty() ? Read::End : Read::Line;
      // A stop signal held back while the last request was answered ends
      // the loop here, between two requests, never inside one.
      if (platform::wait_readable(fd_) == platform::WaitOutcome::Stop) {
        buf_.clear();
        return Read::End;
      }
      buf_.resize(64 * 1024);
      ssize_t n;
      do {
        n = ::read(fd_, buf_.data(), buf_.size());
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        buf_.clear();
        return Read::End;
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
  // Lines already read wait too once a stop was asked for.
  for (Read read; !platform::stop_requested() && (read = reader.next(line)) != Read::End;) {
    std::optional<Json> answer;
    if (read == Read::TooLong) {
      // The client is told its message went unread and may go on; what the
      // line held is gone, so the answer cannot name its request.
      log::get("tarnel_lib::mcp")->warn("dropped an input line longer than {} bytes", kMaxMessageBytes);
      answer = mcp_error_without_id(kInvalidRequest, "Message too long");
    } else if (!is_valid_utf8(line)) {
      // No JSON text holds such a line; the client is told, as for any
      // other line that does not parse, and its next request is read.
      answer = mcp_error_without_id(kParseError, "Parse error");
    } else {
      std::string_view text = line;
      if (text.ends_with('\r')) text.remove_suffix(1);
      if (is_blank(text)) continue;
      answer = handle(text);
    }
    if (!answer) continue;
    std::string out = write_compact(*answer);
    out.push_back('\n');
    // A client that stopped reading must not hold a stop back: the answer
    // is dropped then, as the client asked the connector to end.
    if (platform::write_unless_stopped(out_fd, out) != platform::WriteOutcome::Written) return;
  }
}

}  // namespace tarnel::mcp
