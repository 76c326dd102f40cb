#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>

#include "extract/photo_metadata.h"
#include "extract/reader_protocol.h"
#include "sanitizers.h"

namespace tarnel {
namespace {

TEST(ReaderProtocol, ReaderRequestCarriesAnyPathByteForByte) {
  for (std::string path : {std::string("/docs/Caf\xC3\xA9.pdf"), std::string("/docs/bad\xFF.pdf")}) {
    extract::Frame frame{extract::request_header({"extract", path, {}, {}}), {}};
    EXPECT_EQ(extract::request_from_frame(std::move(frame)).path, path);
  }
  // A damaged hexadecimal path names no file at all, not a made-up one.
  extract::Frame damaged{{{"op", "extract"}, {"path_hex", "2f7"}}, {}};
  EXPECT_EQ(extract::request_from_frame(std::move(damaged)).path, "");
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
    extract::Frame frame{nlohmann::json::parse(header), "p"};
    const extract::ReaderResponse response = extract::response_from_frame(std::move(frame));
    EXPECT_EQ(response.ok, ok) << header;
    EXPECT_EQ(response.payload, "p") << header;
  }
  extract::Frame failed{nlohmann::json::parse(R"({"ok":false,"message":"the PDF is damaged"})"), {}};
  EXPECT_EQ(extract::response_from_frame(std::move(failed)).message, "the PDF is damaged");
  // The results read the same way.
  for (const char* result : {R"({"found":"yes","year":2024,"month":3,"day":1})", R"({"found":1})", "[]"})
    EXPECT_FALSE(extract::photo_metadata_from_json(nlohmann::json::parse(result)).has_value()) << result;
  EXPECT_TRUE(extract::photo_metadata_from_json(
                  nlohmann::json::parse(R"({"found":true,"year":2024,"month":3,"day":1})"))
                  .has_value());
}

// A frame as a reader might send it: the header's length field, the header,
// the payload's length field (what it claims), then `sent` payload bytes.
std::string frame_bytes(std::string header, uint64_t claimed, std::string sent) {
  std::string out;
  for (int i = 0; i < 4; ++i) out += static_cast<char>((header.size() >> (8 * i)) & 0xFF);
  out += header;
  for (int i = 0; i < 8; ++i) out += static_cast<char>((claimed >> (8 * i)) & 0xFF);
  return out + sent;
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
