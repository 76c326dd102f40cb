#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "extract/photo_metadata.h"
#include "extract/reader_protocol.h"
#include "platform/file_read.h"
#include "sanitizers.h"
#include "temp_dir.h"

namespace tarnel {
namespace {

// A frame as a reader might send it: the header's length field, the header,
// the payload's length field (what it claims), then `sent` payload bytes.
std::string frame_bytes(std::string header, uint64_t claimed, std::string sent) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  out += header;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((claimed >> (8 * i)) & 0xFF);
  return out + sent;
}

struct SocketPair {
  SocketPair() { EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fd), 0); }
  ~SocketPair() {
    close(fd[0]);
    close(fd[1]);
  }
  int fd[2] = {-1, -1};
};

// Descriptors open in this process now.
size_t open_descriptors() {
  size_t n = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) ++n;
  return n;
}

// A request hands its files over as descriptors: the header names each by
// its last component only (any bytes), never by a path, and the descriptor
// that arrives reads the file that was opened, whatever its name is now.
TEST(ReaderProtocol, RequestHandsItsFilesOverNeverAPath) {
  test::TempDir dir;
  const std::string names[] = {"Caf\xC3\xA9.pdf", "bad\xFF.pdf"};
  extract::ReaderRequest request{.op = "extract_text", .max_payload = 800'000};
  for (const auto& name : names) {
    test::write_file(dir / name, "bytes of " + name);
    request.files.push_back(*platform::open_for_parsing(dir / name));
  }
  const auto header = extract::request_header(request);
  EXPECT_EQ(header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace).find(dir.path().string()),
            std::string::npos)
      << header.dump();
  EXPECT_FALSE(header.contains("path"));
  // Gone from the folder before the reader reads: read through the descriptor.
  for (const auto& name : names) std::filesystem::remove(dir / name);

  SocketPair wire;
  const int handed[] = {request.files[0].fd.get(), request.files[1].fd.get()};
  ASSERT_TRUE(std::holds_alternative<std::monostate>(extract::write_frame(
      wire.fd[0], header, "", std::chrono::steady_clock::now() + std::chrono::seconds(5), handed)));
  auto frame = extract::read_frame(wire.fd[1], std::chrono::steady_clock::now() + std::chrono::seconds(5),
                                   {.max_files = extract::READER_MAX_FILES});
  ASSERT_TRUE(std::holds_alternative<extract::Frame>(frame));
  auto got = extract::request_from_frame(std::get<extract::Frame>(std::move(frame)));
  EXPECT_EQ(got.max_payload, 800'000u);
  ASSERT_EQ(got.files.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    EXPECT_EQ(got.files[i].name.native(), names[i]);
    EXPECT_NE(got.files[i].fd.get(), request.files[i].fd.get());
    EXPECT_EQ(*platform::read_opened(got.files[i], 100), "bytes of " + names[i]);
  }

  // As many names as descriptors, or no files at all; a damaged name names
  // no file rather than a made-up one.
  extract::Frame fewer{{{"op", "x"}, {"names_hex", {"61", "62"}}}, {}, {}};
  fewer.files.emplace_back(dup(0));
  EXPECT_TRUE(extract::request_from_frame(std::move(fewer)).files.empty());
  extract::Frame damaged{{{"op", "x"}, {"names_hex", {"2f7"}}}, {}, {}};
  damaged.files.emplace_back(dup(0));
  auto one = extract::request_from_frame(std::move(damaged));
  ASSERT_EQ(one.files.size(), 1u);
  EXPECT_EQ(one.files[0].name, "");
}

// An answer is read within the caller's bounds: a payload claimed past its
// bound is refused on the claim, before a byte of it is read (the reader
// here sends none), and descriptors that come with a frame that may carry
// none are closed at once and make it Malformed.
TEST(ReaderProtocol, AnswersOutOfBoundsAreRefusedOnArrival) {
  const auto soon = [] { return std::chrono::steady_clock::now() + std::chrono::seconds(30); };
  {
    SocketPair wire;
    const std::string bytes = frame_bytes(R"({"ok":true,"result":{}})", extract::READER_MAX_PAYLOAD, "");
    ASSERT_EQ(send(wire.fd[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    const auto started = std::chrono::steady_clock::now();
    auto read = extract::read_frame(wire.fd[1], soon(), {.max_payload = 1000});
    ASSERT_TRUE(std::holds_alternative<extract::FrameError>(read));
    EXPECT_EQ(std::get<extract::FrameError>(read), extract::FrameError::Malformed);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
  }
  {
    SocketPair wire;
    const std::string bytes = frame_bytes(R"({"ok":true,"result":{}})", 1001, std::string(1001, 'x'));
    ASSERT_EQ(send(wire.fd[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    auto at = extract::read_frame(wire.fd[1], soon(), {.max_payload = 1001});
    ASSERT_TRUE(std::holds_alternative<extract::Frame>(at));
  }
  for (size_t sent : {1u, 3u, 300u}) {
    SCOPED_TRACE(sent);
    SocketPair wire;
    std::vector<int> handed(sent, 0);  // this process's standard input, many times
    const size_t before = open_descriptors();
    ASSERT_TRUE(std::holds_alternative<std::monostate>(
        extract::write_frame(wire.fd[0], {{"ok", true}}, "payload", soon(), handed)));
    auto read = extract::read_frame(wire.fd[1], soon(), {.max_files = 2});
    if (sent <= 2) {
      ASSERT_TRUE(std::holds_alternative<extract::Frame>(read));
      EXPECT_EQ(std::get<extract::Frame>(read).files.size(), sent);
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<extract::FrameError>(read));
    EXPECT_EQ(std::get<extract::FrameError>(read), extract::FrameError::Malformed);
    EXPECT_EQ(open_descriptors(), before);
  }
}

// A header nested past the bound is refused before it is parsed: half a
// million levels fit in an answer's header, and the copy of its result
// would recurse once a level. Brackets inside strings are text.
TEST(ReaderProtocol, HeadersNestedPastTheBoundAreRefused) {
  const auto nested = [](int depth) {
    return R"({"ok":true,"result":)" + std::string(depth - 1, '[') + std::string(depth - 1, ']') + "}";
  };
  const std::pair<std::string, bool> cases[] = {
      {nested(128), true},
      {nested(129), false},
      {R"({"ok":true,"result":")" + std::string(1000, '[') + R"("})", true},
  };
  for (const auto& [header, read] : cases) {
    SCOPED_TRACE(header.substr(0, 40));
    SocketPair wire;
    const std::string bytes = frame_bytes(header, 0, "");
    ASSERT_EQ(send(wire.fd[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    auto frame =
        extract::read_frame(wire.fd[1], std::chrono::steady_clock::now() + std::chrono::seconds(30), {});
    if (read) {
      EXPECT_TRUE(std::holds_alternative<extract::Frame>(frame));
      continue;
    }
    ASSERT_TRUE(std::holds_alternative<extract::FrameError>(frame));
    EXPECT_EQ(std::get<extract::FrameError>(frame), extract::FrameError::Malformed);
  }
}

// Whatever header a reader sends, the answer is read without throwing; only
// an "ok" of true is a success.
TEST(ReaderProtocol, ResponseHeaderOfAnyShapeIsRead) {
  const std::pair<const char*, bool> cases[] = {
      {R"({"ok":true,"result":{"text":"a"}})", true},
      {R"({"ok":"exPract","path":"/docs/a.pdf"})", false},
      {R"({"ok":1})", false},
      {R"({"ok":null,"message":7})", false},
      {R"({"ok":false,"message":"the PDF is damaged"})", false},
      {R"([true])", false},
      {R"("ok")", false},
  };
  for (const auto& [header, ok] : cases) {
    extract::Frame frame{nlohmann::json::parse(header), "p", {}};
    const extract::ReaderResponse response = extract::response_from_frame(std::move(frame));
    EXPECT_EQ(response.ok, ok) << header;
    EXPECT_EQ(response.payload, "p") << header;
  }
  extract::Frame failed{nlohmann::json::parse(R"({"ok":false,"message":"the PDF is damaged"})"), {}, {}};
  EXPECT_EQ(extract::response_from_frame(std::move(failed)).message, "the PDF is damaged");
  // The results read the same way.
  for (const char* result : {R"({"found":"yes","year":2024,"month":3,"day":1})", R"({"found":1})", "[]"})
    EXPECT_FALSE(extract::photo_metadata_from_json(nlohmann::json::parse(result)).has_value()) << result;
  EXPECT_TRUE(extract::photo_metadata_from_json(
                  nlohmann::json::parse(R"({"found":true,"year":2024,"month":3,"day":1})"))
                  .has_value());
}

// A reader that claims far more than it sends (a hostile file took it over,
// or it died mid-frame) costs only what arrived: the cut frame is Malformed
// in a process whose address space could never hold the claim.
TEST(ReaderProtocol, CutFrameCostsOnlyWhatArrived) {
#ifdef TARNEL_UNDER_ASAN
  GTEST_SKIP() << "the address-space limit does not apply under AddressSanitizer";
#else
  const struct {
    std::string header;
    uint64_t claimed;
  } cases[] = {
      {R"({"ok":true,"result":{}})", extract::READER_MAX_PAYLOAD},
      {R"({"ok":true,"result":{}})", extract::READER_MAX_PAYLOAD / 2},
  };
  for (const auto& c : cases) {
    int fds[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
    std::string bytes = frame_bytes(c.header, c.claimed, "0123456789");
    ASSERT_EQ(send(fds[0], bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
    close(fds[0]);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      long pages = 0;
      if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld", &pages) != 1) pages = 0;
        std::fclose(f);
      }
      rlim_t limit = static_cast<rlim_t>(pages) * sysconf(_SC_PAGESIZE) + (256ull << 20);
      rlimit rl{limit, limit};
      setrlimit(RLIMIT_AS, &rl);
      auto read = extract::read_frame(fds[1], std::chrono::steady_clock::now() + std::chrono::seconds(5));
      auto* error = std::get_if<extract::FrameError>(&read);
      _exit(error && *error == extract::FrameError::Malformed ? 0 : 1);
    }
    close(fds[1]);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
        << "claimed " << c.claimed << ", status " << status;
  }
#endif
}

}  // namespace
}  // namespace tarnel
