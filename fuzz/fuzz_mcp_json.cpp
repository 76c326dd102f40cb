// The connector's JSON on the wire. A line that reads as a message writes
// back, compact and pretty, as valid UTF-8 JSON that reads as the same value;
// the line loop answers every message line with one valid JSON line.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>

#include "common/utf8.h"
#include "fuzz_support.h"
#include "mcp/json_text.h"
#include "mcp/message_loop.h"

using namespace tarnel;
using namespace tarnel::mcp;

namespace {

void check_written(const std::string& text, const Json& value) {
  FUZZ_CHECK(is_valid_utf8(text), text);
  auto back = parse_message(text);
  FUZZ_CHECK(back.has_value(), text);
  FUZZ_CHECK(*back == value, text);
}

int memory_file(std::string_view bytes) {
  int fd = memfd_create("fuzz", MFD_CLOEXEC);
  if (fd < 0) fuzz::fail("memfd_create");
  if (!bytes.empty() && ::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
    fuzz::fail("write");
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view line = fuzz::as_text(data, size);

  if (auto value = parse_message(line)) {
    check_written(write_compact(*value), *value);
    check_written(write_pretty(*value), *value);
  }

  // The whole input as the connector's standard input; every answer line is
  // the compact form of one message that was read, or the loop's own error
  // for a line it does not hand on (not UTF-8, or too long).
  int in = memory_file(line);
  int out = memory_file({});
  size_t answered = 0;
  for (size_t pos = 0; pos < line.size();) {
    const size_t lf = std::min(line.find('\n', pos), line.size());
    const std::string_view each = line.substr(pos, lf - pos);
    if (each.size() > kMaxMessageBytes || !is_valid_utf8(each)) ++answered;
    pos = lf + 1;
  }
  run_message_loop(in, out, [&](std::string_view message) -> std::optional<Json> {
    FUZZ_CHECK(message.find('\n') == std::string_view::npos, message);
    FUZZ_CHECK(!is_blank(message), message);
    ++answered;
    auto value = parse_message(message);
    if (!value) return Json{{"error", "parse"}};
    return value;
  });
  off_t length = lseek(out, 0, SEEK_END);
  std::string written(static_cast<size_t>(length), '\0');
  if (length > 0 && pread(out, written.data(), written.size(), 0) != length) fuzz::fail("pread");
  close(in);
  close(out);

  size_t lines = 0;
  for (size_t pos = 0; pos < written.size();) {
    size_t end = written.find('\n', pos);
    FUZZ_CHECK(end != std::string::npos, written);
    std::string_view answer(written.data() + pos, end - pos);
    FUZZ_CHECK(is_valid_utf8(answer), answer);
    FUZZ_CHECK(parse_message(answer).has_value(), answer);
    ++lines;
    pos = end + 1;
  }
  FUZZ_CHECK(lines == answered, written);
  return 0;
}
