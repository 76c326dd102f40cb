#include <gtest/gtest.h>

#include "extract/reader_protocol.h"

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

}  // namespace
}  // namespace tarnel
