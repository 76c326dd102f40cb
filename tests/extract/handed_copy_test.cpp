// The copies of a user's files that readers are handed: bounded by the
// length of the descriptor that is copied, before anything is copied, and
// refused by kind, never by a signal.
#include "extract/handed_copy.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "extract/extract.h"
#include "extract/reader_client.h"
#include "platform/sealed_copy.h"
#include "temp_dir.h"

namespace tarnel::extract {
namespace {

constexpr uint64_t MiB = 1ull << 20;

// A file of `bytes` that takes no room: a head, then a hole.
std::filesystem::path sparse(const test::TempDir& dir, const std::string& name, uint64_t bytes,
                             const std::string& head = "\xFF\xD8\xFF\xE0") {
  const auto path = dir / name;
  test::write_file(path, head);
  std::filesystem::resize_file(path, bytes);
  return path;
}

platform::OpenedFile opened(const std::filesystem::path& path) {
  auto file = platform::open_for_parsing(path);
  EXPECT_TRUE(file.ok()) << path;
  return std::move(*file);
}

uint64_t length_of(const platform::UniqueFd& fd) {
  auto size = platform::opened_size(fd);
  EXPECT_TRUE(size.ok());
  return size.ok() ? *size : 0;
}

TEST(HandedCopy, TheBoundIsTheOpenFilesLengthNowAndAHeadIsCutToIt) {
  test::TempDir dir;
  // A sparse 8 GiB photo costs nothing on disk and would cost 8 GiB copied.
  const auto huge = opened(sparse(dir, "photo.jpg", 8ull << 30));
  const auto length = handed_length(huge.fd, {40 * MiB});
  ASSERT_TRUE(std::holds_alternative<CopyRefusal>(length));
  EXPECT_EQ(std::get<CopyRefusal>(length).kind, CopyRefusal::Kind::TooLarge);
  // Its head is copied as far as the bound, and begins as the file does.
  auto head = hand_files(std::span(&huge, 1), {40 * MiB, true}, READER_MAX_HANDED_BYTES);
  ASSERT_TRUE(std::holds_alternative<HandedFiles>(head));
  const auto& copies = std::get<HandedFiles>(head).copies;
  ASSERT_EQ(copies.size(), 1u);
  EXPECT_EQ(length_of(copies[0]), 40 * MiB);
  EXPECT_TRUE(platform::is_sealed_copy(copies[0].get()));
  char begins[4] = {};
  ASSERT_EQ(::pread(copies[0].get(), begins, 4, 0), 4);
  EXPECT_EQ(std::string(begins, 4), "\xFF\xD8\xFF\xE0");

  // A file that grew after it was measured and opened is refused as it is
  // now, before anything is copied.
  const auto path = sparse(dir, "grown.pdf", 10, "%PDF-1.4\n");
  const auto grown = opened(path);
  EXPECT_EQ(std::get<uint64_t>(handed_length(grown.fd, {PDF_SIZE_LIMIT})), 10u);
  std::filesystem::resize_file(path, PDF_SIZE_LIMIT + 1);
  auto refused = hand_files(std::span(&grown, 1), {PDF_SIZE_LIMIT}, READER_MAX_HANDED_BYTES);
  ASSERT_TRUE(std::holds_alternative<CopyRefusal>(refused));
  EXPECT_EQ(std::get<CopyRefusal>(refused).kind, CopyRefusal::Kind::TooLarge);
}

TEST(HandedCopy, ARequestHoldsNoMoreThanItsBoundInAllAndACopyIsNotCopiedAgain) {
  test::TempDir dir;
  std::vector<platform::OpenedFile> files;
  for (int i = 0; i < 3; ++i) files.push_back(opened(sparse(dir, std::to_string(i) + ".png", 50 * MiB)));
  // Each within its bound, three together past the request's.
  auto all = hand_files(files, {64 * MiB}, READER_MAX_HANDED_BYTES);
  ASSERT_TRUE(std::holds_alternative<CopyRefusal>(all));
  EXPECT_EQ(std::get<CopyRefusal>(all).kind, CopyRefusal::Kind::TooLarge);
  auto two = hand_files(std::span(files).first(2), {64 * MiB}, READER_MAX_HANDED_BYTES);
  ASSERT_TRUE(std::holds_alternative<HandedFiles>(two));
  EXPECT_EQ(std::get<HandedFiles>(two).copies.size(), 2u);

  // One document handed to one reader after another is copied once.
  auto sealed = sealed_for_readers(files[0], {64 * MiB});
  ASSERT_TRUE(std::holds_alternative<platform::OpenedFile>(sealed));
  const auto& copy = std::get<platform::OpenedFile>(sealed);
  EXPECT_EQ(copy.name, files[0].name);
  auto again = hand_files(std::span(&copy, 1), {64 * MiB}, READER_MAX_HANDED_BYTES);
  ASSERT_TRUE(std::holds_alternative<HandedFiles>(again));
  EXPECT_TRUE(std::get<HandedFiles>(again).copies.empty());
  EXPECT_EQ(std::get<HandedFiles>(again).fds, std::vector<int>{copy.fd.get()});
}

TEST(HandedCopy, RefusalsByTheSystemsCode) {
  const std::pair<int, CopyRefusal::Kind> cases[] = {
      {ENOMEM, CopyRefusal::Kind::Short},        {ENOSPC, CopyRefusal::Kind::Short},
      {EMFILE, CopyRefusal::Kind::Short},        {ENFILE, CopyRefusal::Kind::Short},
      {EFBIG, CopyRefusal::Kind::FileSizeLimit}, {EIO, CopyRefusal::Kind::Unreadable},
      {EACCES, CopyRefusal::Kind::Unreadable},
  };
  for (const auto& [code, kind] : cases) EXPECT_EQ(copy_refusal(code).kind, kind) << code;
}

// What a child process that ran `body` ended with: its exit code, or 128
// and the signal that ended it.
template <class Body>
int in_child(Body body) {
  const pid_t pid = ::fork();
  if (pid == 0) ::_exit(body());
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(HandedCopy, AFileSizeLimitIsTheCopysErrorAndNoSignal) {
  test::TempDir dir;
  const auto path = sparse(dir, "big.pdf", 4 * MiB, "%PDF-1.4\n");
  // Under ulimit -f of 1 MiB, as a user's shell may start the connector.
  const int ended = in_child([&] {
    const rlimit one{MiB, MiB};
    if (::setrlimit(RLIMIT_FSIZE, &one) != 0) return 10;
    const auto file = opened(path);
    auto copy = platform::sealed_copy(file.fd, 4 * MiB);
    if (copy.ok() || copy.error().os_code() != EFBIG) return 11;
    auto handed = hand_files(std::span(&file, 1), {PDF_SIZE_LIMIT}, READER_MAX_HANDED_BYTES);
    if (!std::holds_alternative<CopyRefusal>(handed) ||
        std::get<CopyRefusal>(handed).kind != CopyRefusal::Kind::FileSizeLimit)
      return 12;
    // Nothing of the signal is left to end the process later.
    sigset_t pending;
    sigpending(&pending);
    if (sigismember(&pending, SIGXFSZ)) return 13;
    return 0;
  });
  EXPECT_EQ(ended, 0);
}

TEST(HandedCopy, MemoryRefusedForNowIsAPassingFailureWithTheProgramsSentence) {
  test::TempDir dir;
  test::write_file(dir / "a.docx", "PK");
  // No descriptor left for the copy (memfd_create refused): the pool tries
  // again for as long as its time-out, then says so in its own words, and
  // the file is marked to be read again.
  const int ended = in_child([&] {
    ReaderPool pool({.argv = {TARNEL_STAND_IN_READER}, .timeout = std::chrono::milliseconds(600)});
    const int lowest_free = ::dup(0);
    if (lowest_free < 0) return 10;
    ::close(lowest_free);
    // The file takes the last descriptor there is.
    const rlimit files{rlim_t(lowest_free) + 1, rlim_t(lowest_free) + 1};
    if (::setrlimit(RLIMIT_NOFILE, &files) != 0) return 11;
    auto o = extract_text(dir / "a.docx", FileKind::Word, 2, pool);
    const auto* failed = std::get_if<ExtractFailure>(&o);
    if (!failed) return 12;
    if (failed->message != MEMORY_SHORT_MESSAGE) return 13;
    if (!failed->passes) return 14;
    return 0;
  });
  EXPECT_EQ(ended, 0);
}

TEST(HandedCopy, ThePoolHandsOnlyWhatTheRequestsBoundsAllow) {
  test::TempDir dir;
  ReaderPool pool({.argv = {TARNEL_STAND_IN_READER}, .ready_ahead = 0});
  const auto photo = sparse(dir, "photo.jpg", 8ull << 30);
  auto ask = [&](bool head) {
    ReaderRequest request{.op = "photo_metadata", .file_bound = 40 * MiB, .file_head = head};
    request.files.push_back(opened(photo));
    return pool.call(request, std::chrono::seconds(30));
  };
  // A photo's camera data needs only its head.
  auto answer = ask(true);
  ASSERT_TRUE(std::holds_alternative<ReaderResponse>(answer));
  EXPECT_EQ(std::get<ReaderResponse>(answer).result["handed"], nlohmann::json::array({40 * MiB}));
  // Anything else past its bound reaches no reader.
  auto refused = ask(false);
  ASSERT_TRUE(std::holds_alternative<ReaderBreakdown>(refused));
  EXPECT_EQ(std::get<ReaderBreakdown>(refused).kind, ReaderBreakdown::Kind::NotHanded);
  EXPECT_EQ(std::get<ReaderBreakdown>(refused).refused, CopyRefusal::Kind::TooLarge);
  // Extraction says it with the kind's sentence, whatever size the caller
  // recorded for the file.
  EXPECT_EQ(std::get<ExtractFailure>(extract_text(photo, FileKind::Image, 10, pool)).message,
            "The image is too large to read.");
}

}  // namespace
}  // namespace tarnel::extract
