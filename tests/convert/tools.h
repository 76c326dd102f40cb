// Running the independent tools the conversion tests check outputs with
// (qpdf, pdfinfo, pdftotext, pdfimages, identify, unzip).
#pragma once

#include <cstdio>
#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/result.h"
#include "platform/file_read.h"
#include "temp_dir.h"

namespace tarnel::convert::testing {

struct Ran {
  int status;
  std::string out;
};

// Runs a shell command line built from the test's own constant parts and
// temporary paths; stderr is merged into the output.
inline Ran run(const std::string& cmd) {
  Ran r{-1, {}};
  FILE* p = popen((cmd + " 2>&1").c_str(), "r");
  if (!p) return r;
  char buf[4096];
  while (size_t n = fread(buf, 1, sizeof buf, p)) r.out.append(buf, n);
  r.status = pclose(p);
  return r;
}

inline void save(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  test::write_file(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The same conversion through a tarnel-reader process and in this process:
// both succeed with equal values (by `same`), or both fail with the same
// sentence. The reader must never change what the user gets.
template <class T, class Same = std::equal_to<>>
void expect_reader_agrees(const Result<T>& routed, const Result<T>& here, const std::string& what,
                          Same same = {}) {
  ASSERT_EQ(routed.ok(), here.ok()) << what << ": "
                                    << (routed.ok() ? here.error().message() : routed.error().message());
  if (routed.ok())
    EXPECT_TRUE(same(*routed, *here)) << what;
  else
    EXPECT_EQ(routed.error().message(), here.error().message()) << what;
}

// expect_reader_agrees for `here` run on the file at `path`, opened as the
// main process opens what it hands a reader. A file that does not open
// reaches no reader: `routed` must fail for it.
template <class T, class Here, class Same = std::equal_to<>>
void expect_reader_agrees_on(const Result<T>& routed, const std::filesystem::path& path, Here here,
                             const std::string& what, Same same = {}) {
  auto file = platform::open_for_parsing(path);
  if (!file) {
    EXPECT_FALSE(routed.ok()) << what << " does not open, yet was read";
    return;
  }
  expect_reader_agrees(routed, Result<T>(here(*file)), what, same);
}

// The file at `path` opened for a `_here` function; a test's own file opens.
inline platform::OpenedFile opened(const std::filesystem::path& path) {
  auto file = platform::open_for_parsing(path);
  EXPECT_TRUE(file.ok()) << path;
  return file ? std::move(*file) : platform::OpenedFile{{}, path.filename()};
}

inline std::string text_of(std::span<const uint8_t> bytes) {
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace tarnel::convert::testing
